#include "platform/disk/CardMounts.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/disk/SysBlock.h"

extern char** environ;

namespace kxp {

using namespace sysblock;

namespace {

std::string DevText(dev_t d) {
    return std::to_string(major(d)) + ":" + std::to_string(minor(d));
}

std::string UnescapeMountField(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size() && std::isdigit(s[i + 1]) && std::isdigit(s[i + 2]) &&
            std::isdigit(s[i + 3])) {
            out.push_back(
                static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0')));
            i += 3;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

struct MountRecord {
    std::string devNumber;
    CardMount mount;
};

std::vector<MountRecord> ReadMounts() {
    std::vector<MountRecord> mounts;
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, parent, dev, root, point, word;
        fields >> id >> parent >> dev >> root >> point;
        // The file-system type and the mount source follow the "-" separator.
        std::string type, source;
        while (fields >> word && word != "-") {
        }
        fields >> type >> source;
        mounts.push_back({dev, {UnescapeMountField(point), UnescapeMountField(source), type}});
    }
    return mounts;
}

// One block device as sysfs shows it.
struct BlockNode {
    std::string name;
    std::string dev;      // "7:1"
    std::string parent;   // the whole disk of a partition
    std::string backing;  // a loop device's backing file
    std::vector<std::string> holders;
};

std::vector<BlockNode> ReadBlockNodes() {
    std::vector<BlockNode> nodes;
    for (const std::string& name : ListDir("/sys/class/block")) {
        const std::string sys = "/sys/class/block/" + name;
        BlockNode n;
        n.name = name;
        n.dev = Trim(ReadLine(sys + "/dev"));
        if (n.dev.empty()) continue;
        if (!ReadLine(sys + "/partition").empty()) {
            char resolved[PATH_MAX];
            if (::realpath(sys.c_str(), resolved)) {
                std::string path = resolved;
                path = path.substr(0, path.find_last_of('/'));
                n.parent = path.substr(path.find_last_of('/') + 1);
            }
        }
        n.backing = Trim(ReadLine(sys + "/loop/backing_file"));
        n.holders = ListDir(sys + "/holders");
        nodes.push_back(std::move(n));
    }
    return nodes;
}

// Whether a path names the card itself or one of the devices in devs.
bool NamesReader(const std::string& path, const CardId& card, const std::set<std::string>& devs) {
    if (path.empty() || path[0] != '/') return false;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return false;
    if (S_ISBLK(st.st_mode)) return devs.count(DevText(st.st_rdev)) != 0;
    return S_ISREG(st.st_mode) && !card.isBlock && st.st_dev == card.dev && st.st_ino == card.ino;
}

// Device numbers of everything that reads the card, grown until nothing new joins.
std::set<std::string> ReaderDevices(const CardId& card) {
    const std::vector<BlockNode> nodes = ReadBlockNodes();
    std::set<std::string> names, devs;
    const auto add = [&](const BlockNode& n) {
        names.insert(n.name);
        devs.insert(n.dev);
    };
    if (card.isBlock) {
        // Raw access works on the whole disk: everything on it counts, whichever node was named.
        const std::string own = DevText(card.rdev);
        devs.insert(own);
        for (const BlockNode& n : nodes) {
            if (n.dev != own) continue;
            const std::string whole = n.parent.empty() ? n.name : n.parent;
            for (const BlockNode& m : nodes)
                if (m.name == whole) add(m);
        }
    }
    for (bool grew = true; grew;) {
        grew = false;
        for (const BlockNode& n : nodes) {
            if (names.count(n.name)) continue;
            bool reads = !n.parent.empty() && names.count(n.parent);
            if (!reads && !n.backing.empty()) reads = NamesReader(n.backing, card, devs);
            for (const std::string& r : names) {
                if (reads) break;
                for (const BlockNode& m : nodes) {
                    if (m.name == r &&
                        std::find(m.holders.begin(), m.holders.end(), n.name) != m.holders.end())
                        reads = true;
                }
            }
            if (reads) {
                add(n);
                grew = true;
            }
        }
    }
    return devs;
}

bool RunQuietly(const std::vector<std::string>& args) {
    // A fixed argument vector and no shell: a mount point's name cannot change what runs.
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) return false;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// What a user without the privilege to unmount may still do: a FUSE mount of one's own, or
// a mount that the desktop's disk service made.
bool UnmountAsUser(const CardMount& m) {
    if (m.type.rfind("fuse", 0) == 0) {
        return RunQuietly({"fusermount", "-u", "--", m.point}) ||
               RunQuietly({"fusermount3", "-u", "--", m.point});
    }
    if (m.source.rfind("/dev/", 0) == 0) {
        return RunQuietly({"udisksctl", "unmount", "--no-user-interaction", "-b", m.source});
    }
    return false;
}

}  // namespace

namespace {
CardId CardIdOfStat(const struct stat& st) {
    CardId id;
    id.isBlock = S_ISBLK(st.st_mode);
    id.rdev = st.st_rdev;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    return id;
}
}  // namespace

std::optional<CardId> CardIdOfPath(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return CardIdOfStat(st);
}

std::optional<CardId> CardIdOfFd(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return std::nullopt;
    return CardIdOfStat(st);
}

std::vector<CardMount> MountsReadingCard(const CardId& card) {
    const std::set<std::string> devs = ReaderDevices(card);
    std::vector<CardMount> found;
    for (const MountRecord& r : ReadMounts()) {
        if (devs.count(r.devNumber) || NamesReader(r.mount.source, card, devs))
            found.push_back(r.mount);
    }
    return found;
}

bool UnmountCard(const CardId& card, std::string* error, int* errnum) {
    std::string why;
    int firstErr = 0;
    const std::vector<CardMount> mounts = MountsReadingCard(card);
    // Later mounts may sit on top of earlier ones: take them down first. Never lazily: a mount
    // detached while in use would keep writing to the card behind our back.
    for (auto it = mounts.rbegin(); it != mounts.rend(); ++it) {
        if (::umount2(it->point.c_str(), UMOUNT_NOFOLLOW) == 0) continue;
        const int err = errno;
        if ((err == EPERM || err == EACCES) && UnmountAsUser(*it)) continue;
        if (err == EINVAL) continue;  // gone already (a mount below it went first)
        if (why.empty()) {
            why = it->point + ": " + std::strerror(err);
            firstErr = err;
        }
    }
    const std::vector<CardMount> left = MountsReadingCard(card);
    if (left.empty()) return true;
    if (why.empty()) {
        why = left.front().point + " is still mounted";
        firstErr = EBUSY;
    }
    if (error) *error = why;
    if (errnum) *errnum = firstErr;
    return false;
}

std::vector<std::string> MountPointsOfDisk(const std::string& diskNode) {
    std::set<std::string> numbers;
    const std::string own = DevNumberOf(diskNode);
    if (own.empty()) return {};
    numbers.insert(own);
    const std::string name = diskNode.substr(diskNode.find_last_of('/') + 1);
    for (const std::string& part : PartitionsOf(name)) {
        std::string dev = Trim(ReadLine("/sys/block/" + name + "/" + part + "/dev"));
        if (!dev.empty()) numbers.insert(dev);
    }
    std::vector<std::string> points;
    for (const MountRecord& m : ReadMounts()) {
        if (numbers.count(m.devNumber)) points.push_back(m.mount.point);
    }
    return points;
}

MountTableWatch::~MountTableWatch() {
    if (m_fd >= 0) ::close(m_fd);
}

bool MountTableWatch::Changed() {
    if (m_fd < 0) {
        // The kernel remembers the table's state at the open; the first answer is always yes.
        m_fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
        return true;
    }
    pollfd p{m_fd, POLLPRI, 0};
    const int n = ::poll(&p, 1, 0);
    if (n < 0) return true;
    return n > 0 && (p.revents & (POLLERR | POLLPRI)) != 0;
}

}  // namespace kxp
