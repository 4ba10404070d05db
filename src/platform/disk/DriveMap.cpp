#include "platform/disk/DriveMap.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "platform/disk/SysBlock.h"
#include "platform/system/DebugLog.h"

namespace kxp {

using namespace sysblock;

namespace {

bool IsFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

bool ValidLetter(char c) {
    return c >= 'B' && c <= 'Z';
}

bool IsMmcCard(const std::string& name) {
    return name.rfind("mmcblk", 0) == 0 && name.find("boot") == std::string::npos &&
           name.find("rpmb") == std::string::npos;
}

// Removable disks and SD cards. A fixed disk is never offered: a slip in a drive list must not
// aim a format at it.
bool IsOfferableDisk(const std::string& name) {
    if (name.rfind("sr", 0) == 0) return false;  // optical drives are removable but hold no card
    return IsMmcCard(name) || Trim(ReadLine("/sys/block/" + name + "/removable")) == "1";
}

}  // namespace

std::string PhysicalDrivePath(int physical) {
    return "\\\\.\\PhysicalDrive" + std::to_string(physical);
}

DriveMap& DriveMap::Instance() {
    static DriveMap map;
    return map;
}

std::vector<DriveEntry> DriveMap::ParseDriveList(const std::string& text) {
    std::vector<DriveEntry> entries;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ';')) {
        item = Trim(item);
        size_t eq = item.find('=');
        if (eq == std::string::npos) continue;
        std::string letter = Trim(item.substr(0, eq));
        std::string path = Trim(item.substr(eq + 1));
        if (letter.size() == 2 && letter[1] == ':') letter.resize(1);
        if (letter.size() != 1 || path.empty()) continue;
        char c = static_cast<char>(std::toupper(static_cast<unsigned char>(letter[0])));
        if (!ValidLetter(c)) continue;
        bool used = std::any_of(entries.begin(), entries.end(),
                                [&](const DriveEntry& e) { return e.letter == c; });
        if (used) continue;
        DriveEntry e;
        e.letter = c;
        e.diskPath = path;
        e.volumePath = path;
        struct stat st;
        e.isImage = !(::stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode));
        if (!e.isImage) {
            // A partition named stands for its whole disk, which is what raw access works on.
            e.diskPath = WholeDiskOf(path);
            std::string name = e.diskPath.substr(e.diskPath.find_last_of('/') + 1);
            // Loop devices named in the list stand for card images.
            if (!IsOfferableDisk(name) && name.rfind("loop", 0) != 0) {
                DebugTrace("DriveMap - %s is a fixed disk and is not offered\n", path.c_str());
                continue;
            }
            std::vector<std::string> parts = PartitionsOf(name);
            e.volumePath = e.diskPath;
            if (!parts.empty()) {
                e.partition = 1;
                e.volumePath = "/dev/" + parts.front();
            }
        }
        entries.push_back(e);
    }
    return entries;
}

std::vector<DriveEntry> DriveMap::Discover() {
    std::vector<DriveEntry> found;
    for (const std::string& name : ListDir("/sys/block")) {
        if (!IsOfferableDisk(name)) continue;
        DriveEntry e;
        e.diskPath = "/dev/" + name;
        e.volumePath = e.diskPath;
        std::vector<std::string> parts = PartitionsOf(name);
        if (!parts.empty()) {
            e.partition = 1;
            e.volumePath = "/dev/" + parts.front();
        }
        found.push_back(e);
    }
    return found;
}

void DriveMap::Number() {
    for (size_t i = 0; i < m_entries.size(); ++i) m_entries[i].physical = static_cast<int>(i);
}

void DriveMap::Reload() {
    std::vector<DriveEntry> entries;
    if (const char* env = std::getenv("KXPLAY_DRIVES")) entries = ParseDriveList(env);
    char next = 'D';
    for (DriveEntry& e : Discover()) {
        bool listed = std::any_of(entries.begin(), entries.end(),
                                  [&](const DriveEntry& x) { return x.diskPath == e.diskPath; });
        if (listed) continue;
        while (next <= 'Z' && std::any_of(entries.begin(), entries.end(),
                                          [&](const DriveEntry& x) { return x.letter == next; })) {
            ++next;
        }
        if (next > 'Z') break;
        e.letter = next++;
        entries.push_back(e);
    }
    for (DriveEntry& e : entries) {
        if (e.isImage) continue;
        std::vector<std::string> points = MountPointsOfDisk(e.diskPath);
        if (!points.empty()) e.mountPoint = points.front();
    }
    std::lock_guard<std::mutex> g(m_lock);
    m_entries = std::move(entries);
    Number();
    m_loaded = true;
}

std::optional<DriveEntry> DriveMap::ByMountedPath(const std::string& path) const {
    std::optional<DriveEntry> best;
    for (const DriveEntry& e : Entries()) {
        const std::string& m = e.mountPoint;
        if (m.empty() || path.compare(0, m.size(), m) != 0) continue;
        bool boundary = path.size() == m.size() || m.back() == '/' || path[m.size()] == '/';
        if (boundary && (!best || m.size() > best->mountPoint.size())) best = e;
    }
    return best;
}

void DriveMap::SetEntries(std::vector<DriveEntry> entries) {
    std::lock_guard<std::mutex> g(m_lock);
    m_entries = std::move(entries);
    for (DriveEntry& e : m_entries) {
        if (e.memory) e.isImage = true;
    }
    Number();
    m_loaded = true;
}

std::vector<DriveEntry> DriveMap::Entries() const {
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (m_loaded) return m_entries;
    }
    const_cast<DriveMap*>(this)->Reload();
    std::lock_guard<std::mutex> g(m_lock);
    return m_entries;
}

std::optional<DriveEntry> DriveMap::ByLetter(char letter) const {
    char c = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    for (const DriveEntry& e : Entries()) {
        if (e.letter == c) return e;
    }
    return std::nullopt;
}

std::optional<DriveEntry> DriveMap::ByPhysical(int physical) const {
    std::vector<DriveEntry> entries = Entries();
    if (physical < 0 || physical >= static_cast<int>(entries.size())) return std::nullopt;
    return entries[physical];
}

std::optional<DriveEntry> DriveMap::Resolve(const std::string& devicePath) const {
    std::string p = devicePath;
    if (p.rfind("\\\\.\\", 0) == 0) p = p.substr(4);
    std::string lower = p;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    const std::string prefix = "physicaldrive";
    if (lower.rfind(prefix, 0) == 0) {
        std::string digits = p.substr(prefix.size());
        if (digits.empty() || digits.size() > 6 ||
            !std::all_of(digits.begin(), digits.end(), ::isdigit)) {
            return std::nullopt;
        }
        return ByPhysical(std::atoi(digits.c_str()));
    }
    if ((p.size() == 2 || (p.size() == 3 && (p[2] == '\\' || p[2] == '/'))) && p[1] == ':' &&
        std::isalpha(static_cast<unsigned char>(p[0]))) {
        return ByLetter(p[0]);
    }
    return std::nullopt;
}

bool DriveMap::QueryDrive(char letter, DriveInfo* info, DiskError* err) const {
    std::optional<DriveEntry> e = ByLetter(letter);
    if (!e) {
        if (err) *err = DiskError::NotFound;
        return false;
    }
    info->physical = e->physical;
    info->partition = e->partition;
    // Like a volume query, the size needs no privilege to open the disk itself.
    DiskError why = DiskError::None;
    if (e->memory) {
        e->memory->QuerySize(&info->sizeBytes, &why);
    } else if (e->isImage) {
        struct stat st;
        if (::stat(e->diskPath.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            info->sizeBytes = static_cast<uint64_t>(st.st_size) / kSectorSize * kSectorSize;
        } else {
            why = DiskError::NotFound;
        }
    } else {
        std::string name = e->diskPath.substr(e->diskPath.find_last_of('/') + 1);
        std::string sectors = Trim(ReadLine("/sys/block/" + name + "/size"));
        if (!sectors.empty()) {
            info->sizeBytes = std::strtoull(sectors.c_str(), nullptr, 10) * kSectorSize;
        } else {
            RawDiskPtr disk = OpenPhysical(e->physical, DiskAccess::Read, &why);
            if (disk && !disk->QuerySize(&info->sizeBytes)) why = disk->LastError();
        }
    }
    if (why == DiskError::None && info->sizeBytes == 0) why = DiskError::NotFound;
    if (err) *err = why;
    return why == DiskError::None;
}

RawDiskPtr DriveMap::OpenPhysical(int physical, DiskAccess access, DiskError* err,
                                  bool directIo) const {
    std::optional<DriveEntry> e = ByPhysical(physical);
    if (!e) {
        if (err) *err = DiskError::NotFound;
        return nullptr;
    }
    if (e->memory) return e->memory->Open(access, err);
    if (e->isImage) return OpenImageFile(e->diskPath, access, err, directIo);
    return OpenBlockDevice(e->diskPath, access, err, directIo);
}

RawDiskPtr DriveMap::OpenPath(const std::string& devicePath, DiskAccess access,
                              DiskError* err) const {
    std::optional<DriveEntry> e = Resolve(devicePath);
    if (!e) {
        if (err) *err = DiskError::NotFound;
        return nullptr;
    }
    bool volume = devicePath.find(':') != std::string::npos;
    if (!volume || e->partition == 0 || e->memory || e->isImage) {
        return OpenPhysical(e->physical, access, err);
    }
    return OpenBlockDevice(e->volumePath, access, err);
}

std::string WholeDiskOf(const std::string& node) {
    std::string dev = DevNumberOf(node);
    if (dev.empty()) return node;
    std::string sys = "/sys/dev/block/" + dev;
    if (!IsFile(sys + "/partition")) return node;
    char resolved[PATH_MAX];
    if (!::realpath(sys.c_str(), resolved)) return node;
    std::string path = resolved;
    path = path.substr(0, path.find_last_of('/'));
    return "/dev/" + path.substr(path.find_last_of('/') + 1);
}

void EjectDisk(const DriveEntry& drive) {
    if (drive.memory || drive.isImage) return;
    int fd = ::open(drive.diskPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::ioctl(fd, BLKFLSBUF, 0);
    // The kernel reads the new layout, then the reader lets the medium go (START STOP UNIT with
    // the load/eject bit); card readers that do not know the command just ignore it.
    ::ioctl(fd, BLKRRPART, 0);
    unsigned char cdb[6] = {0x1B, 0, 0, 0, 0x02, 0};
    unsigned char sense[32] = {};
    sg_io_hdr_t io{};
    io.interface_id = 'S';
    io.cmd_len = sizeof(cdb);
    io.cmdp = cdb;
    io.dxfer_direction = SG_DXFER_NONE;
    io.mx_sb_len = sizeof(sense);
    io.sbp = sense;
    io.timeout = 10000;
    ::ioctl(fd, SG_IO, &io);
    ::close(fd);
}

}  // namespace kxp
