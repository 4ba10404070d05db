#pragma once
// Shared helpers of the raw-disk and card tests: a private temporary folder, sparse image files,
// loop devices that are always detached again, outside tools run with their output captured, and
// a per-sector fingerprint of an image to prove which sectors a tool wrote.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/disk/DriveMap.h"
#include "platform/disk/RawDisk.h"
#include "platform/system/Md5.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

namespace disktest {

struct CommandResult {
    int status = -1;
    std::string output;  // stdout and stderr together
};

inline CommandResult Run(const std::string& command) {
    CommandResult r;
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
    int st = ::pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

inline bool HaveTool(const std::string& name) {
    return Run("command -v " + name + " >/dev/null").status == 0;
}

inline bool MakeSparseImage(const std::string& path, uint64_t bytes) {
    int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = ::ftruncate(fd, static_cast<off_t>(bytes)) == 0;
    ::close(fd);
    return ok;
}

inline bool WriteFileBytes(const std::string& path, uint64_t offset, const void* data, size_t n) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::pwrite(fd, data, n, static_cast<off_t>(offset)) == static_cast<ssize_t>(n);
    ::close(fd);
    return ok;
}

// The drive map holds one drive: the card image (or device node) behind the letter.
inline void MapDrive(char letter, const std::string& path, bool image = true) {
    kxp::DriveEntry e;
    e.letter = letter;
    e.diskPath = path;
    e.volumePath = path;
    e.isImage = image;
    kxp::DriveMap::Instance().SetEntries({e});
}

inline std::vector<uint8_t> ReadFileBytes(const std::string& path, uint64_t offset, size_t n) {
    std::vector<uint8_t> out(n);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    ssize_t got = ::pread(fd, out.data(), n, static_cast<off_t>(offset));
    ::close(fd);
    if (got != static_cast<ssize_t>(n)) return {};
    return out;
}

// A loop device over a file (or over another block device, from offset on), detached when the
// object goes. Empty Path() with a reason when the machine cannot make one.
class LoopDevice {
public:
    explicit LoopDevice(const std::string& file, bool readOnly = false, uint64_t offset = 0) {
        if (!HaveTool("losetup")) {
            m_reason = "losetup is not installed";
            return;
        }
        CommandResult r =
            Run(std::string("losetup ") + (readOnly ? "-r " : "") +
                (offset ? "-o " + std::to_string(offset) + " " : "") + "-f --show '" + file + "'");
        std::string dev = r.output.substr(0, r.output.find('\n'));
        if (r.status != 0 || dev.rfind("/dev/loop", 0) != 0) {
            m_reason = "cannot attach a loop device: " + r.output;
            return;
        }
        m_path = dev;
        // The kernel sizes a new loop device a moment after it is attached; a machine busy with
        // other tests may take a while (a device that never gets one fails the test that uses it).
        kxtest::WaitUntil([this] { return SizeOf(m_path) != 0; });
    }
    ~LoopDevice() { Detach(); }
    // Detaches the device now (a test that takes the card away). Its number is free then, and
    // another test may attach it: the device is not detached again when this object goes.
    CommandResult Detach() {
        CommandResult r;
        if (m_path.empty()) return r;
        r = Run("losetup -d " + m_path);
        m_path.clear();
        return r;
    }
    LoopDevice(const LoopDevice&) = delete;
    LoopDevice& operator=(const LoopDevice&) = delete;
    const std::string& Path() const { return m_path; }
    const std::string& Reason() const { return m_reason; }

private:
    static uint64_t SizeOf(const std::string& path) {
        uint64_t size = 0;
        const kxp::RawDiskPtr disk = kxp::OpenBlockDevice(path, kxp::DiskAccess::Read, nullptr);
        return disk && disk->QuerySize(&size) ? size : 0;
    }

    std::string m_path;
    std::string m_reason;
};

// Digests of every sector of an image that is not all zero (sparse images stay cheap): sector
// number -> MD5. Two fingerprints differ exactly in the sectors that changed.
using SectorPrint = std::map<uint64_t, kxp::Md5Digest>;

inline SectorPrint Fingerprint(const std::string& path) {
    SectorPrint print;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return print;
    struct stat st;
    ::fstat(fd, &st);
    off_t end = st.st_size;
    std::vector<uint8_t> buf(1 << 20);
    // Walk only the allocated extents of a sparse file.
    off_t pos = ::lseek(fd, 0, SEEK_DATA);
    while (pos >= 0 && pos < end) {
        off_t hole = ::lseek(fd, pos, SEEK_HOLE);
        if (hole < 0) hole = end;
        pos -= pos % 512;
        while (pos < hole) {
            size_t want = static_cast<size_t>(std::min<off_t>(hole - pos, buf.size()));
            want = (want + 511) / 512 * 512;
            ssize_t n = ::pread(fd, buf.data(), want, pos);
            if (n <= 0) break;
            for (ssize_t i = 0; i + 512 <= n; i += 512) {
                bool zero = true;
                for (int j = 0; j < 512 && zero; ++j) zero = buf[i + j] == 0;
                if (!zero) kxp::Md5(buf.data() + i, 512, &print[(pos + i) / 512]);
            }
            pos += n;
        }
        pos = ::lseek(fd, hole, SEEK_DATA);
    }
    ::close(fd);
    return print;
}

// Sector numbers whose contents differ between two fingerprints.
inline std::vector<uint64_t> ChangedSectors(const SectorPrint& a, const SectorPrint& b) {
    std::vector<uint64_t> changed;
    for (const auto& [s, d] : a) {
        auto it = b.find(s);
        if (it == b.end() || it->second != d) changed.push_back(s);
    }
    for (const auto& [s, d] : b) {
        if (!a.count(s)) changed.push_back(s);
    }
    std::sort(changed.begin(), changed.end());
    return changed;
}

}  // namespace disktest

namespace disktest {

// Copies [offset, offset + length) of a sparse file into a new sparse file, moving only the
// allocated extents (a card volume cut out for fsck.fat without reading gigabytes of holes).
inline bool CopyRangeSparse(const std::string& src, uint64_t offset, uint64_t length,
                            const std::string& dst) {
    int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    int out = ::open(dst.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = ::ftruncate(out, static_cast<off_t>(length)) == 0;
    std::vector<uint8_t> buf(1 << 20);
    off_t end = static_cast<off_t>(offset + length);
    off_t pos = ::lseek(in, static_cast<off_t>(offset), SEEK_DATA);
    while (ok && pos >= 0 && pos < end) {
        off_t hole = ::lseek(in, pos, SEEK_HOLE);
        if (hole < 0 || hole > end) hole = end;
        while (ok && pos < hole) {
            size_t want = static_cast<size_t>(std::min<off_t>(hole - pos, buf.size()));
            ssize_t n = ::pread(in, buf.data(), want, pos);
            ok = n > 0 && ::pwrite(out, buf.data(), n, pos - static_cast<off_t>(offset)) == n;
            pos += n;
        }
        pos = ::lseek(in, hole, SEEK_DATA);
    }
    ::close(in);
    ::close(out);
    return ok;
}

}  // namespace disktest

namespace disktest {

// A mount of a block device, undone when the object goes (even when a test fails midway).
class Mount {
public:
    Mount(const std::string& device, const std::string& type, const std::string& point)
        : m_point(point) {
        ::mkdir(point.c_str(), 0700);
        CommandResult r = Run("mount -t " + type + " " + device + " '" + point + "'");
        if (r.status == 0) {
            m_mounted = true;
        } else {
            m_reason = "cannot mount here: " + r.output;
        }
    }
    ~Mount() { Unmount(); }
    Mount(const Mount&) = delete;
    Mount& operator=(const Mount&) = delete;
    void Unmount() {
        if (m_mounted) Run("umount '" + m_point + "'");
        m_mounted = false;
    }
    bool Mounted() const { return m_mounted; }
    const std::string& Reason() const { return m_reason; }

private:
    std::string m_point;
    std::string m_reason;
    bool m_mounted = false;
};

}  // namespace disktest

namespace disktest {

// An image of the given size holding an ext2 volume, attached to a loop device and mounted at
// DIR/mnt: a card that the kernel has mounted. Empty Device() with a reason where the machine
// cannot do it (not root, no mkfs.ext2, no loop devices, no mounting).
class MountedCard {
public:
    MountedCard(const kxtest::TempDir& dir, uint64_t bytes)
        : m_image(dir.File("mounted.img")), m_point(dir.File("mnt")) {
        if (::geteuid() != 0) {
            m_reason = "mounting a loop device needs root";
        } else if (!HaveTool("mkfs.ext2")) {
            m_reason = "mkfs.ext2 is not installed";
        } else if (!MakeSparseImage(m_image, bytes) ||
                   Run("mkfs.ext2 -q -F '" + m_image + "'").status != 0) {
            m_reason = "cannot make an ext2 image";
        } else {
            m_loop = std::make_unique<LoopDevice>(m_image);
            if (m_loop->Path().empty()) {
                m_reason = m_loop->Reason();
            } else {
                m_mount = std::make_unique<Mount>(m_loop->Path(), "ext2", m_point);
                if (!m_mount->Mounted()) m_reason = m_mount->Reason();
            }
        }
    }
    ~MountedCard() {
        m_mount.reset();  // unmount before the loop device goes
        m_loop.reset();
    }
    // The loop device, empty unless mounted.
    std::string Device() const { return m_reason.empty() ? m_loop->Path() : std::string(); }
    const std::string& Image() const { return m_image; }
    const std::string& MountPoint() const { return m_point; }
    const std::string& Reason() const { return m_reason; }

private:
    std::string m_image;
    std::string m_point;
    std::string m_reason;
    std::unique_ptr<LoopDevice> m_loop;
    std::unique_ptr<Mount> m_mount;
};

}  // namespace disktest

namespace disktest {

// The card volume of a card (an image file or its loop device) mounted as another system would
// see it: a loop device set up at the volume's offset, 128 MiB into the card, and the FAT volume
// on it mounted through FUSE (this kernel has no vfat) as a block-device mount, so that the
// kernel shows the loop device as the mount's device. Unmounted and detached when the object
// goes; empty Device() with a reason where the machine cannot do it.
class MountedCardVolume {
public:
    MountedCardVolume(const kxtest::TempDir& dir, const std::string& card)
        : m_point(dir.File("volume-mnt")) {
        if (::geteuid() != 0) {
            m_reason = "mounting a loop device needs root";
        } else if (!HaveTool("fusefat")) {
            m_reason = "fusefat is not installed";
        } else if (::access("/dev/fuse", R_OK | W_OK) != 0) {
            m_reason = "this machine has no /dev/fuse";
        } else {
            m_loop = std::make_unique<LoopDevice>(card, false, 128ull << 20);
            if (m_loop->Path().empty()) {
                m_reason = m_loop->Reason();
                return;
            }
            ::mkdir(m_point.c_str(), 0700);
            const std::string dev = m_loop->Path();
            CommandResult r =
                Run("fusefat -o rw+,blkdev,fsname=" + dev + " " + dev + " '" + m_point + "'");
            if (r.status != 0 || !IsMounted()) m_reason = "cannot mount with fusefat: " + r.output;
        }
    }
    ~MountedCardVolume() {
        Unbusy();
        // Whatever the test did, nothing of it may stay behind.
        if (IsMounted()) Run("umount '" + m_point + "' || fusermount -u '" + m_point + "'");
        m_loop.reset();
    }
    MountedCardVolume(const MountedCardVolume&) = delete;
    MountedCardVolume& operator=(const MountedCardVolume&) = delete;

    // The loop device at the volume's offset; empty unless mounted.
    std::string Device() const { return m_reason.empty() ? m_loop->Path() : std::string(); }
    const std::string& MountPoint() const { return m_point; }
    const std::string& Reason() const { return m_reason; }
    // Whether the kernel lists the mount.
    bool IsMounted() const {
        std::ifstream in("/proc/self/mountinfo");
        std::string line;
        while (std::getline(in, line)) {
            if (line.find(" " + m_point + " ") != std::string::npos) return true;
        }
        return false;
    }
    // A program with the volume's root open: the mount cannot go until Unbusy.
    bool Busy() {
        if (m_busy < 0) m_busy = ::open(m_point.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        return m_busy >= 0;
    }
    void Unbusy() {
        if (m_busy >= 0) ::close(m_busy);
        m_busy = -1;
    }

private:
    std::string m_point;
    std::string m_reason;
    std::unique_ptr<LoopDevice> m_loop;
    int m_busy = -1;
};

}  // namespace disktest
