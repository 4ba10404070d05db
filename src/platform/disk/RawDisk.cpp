#include "platform/disk/RawDisk.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

#include "platform/disk/CardMounts.h"
#include "platform/system/DebugLog.h"

namespace kxp {

const char* DiskErrorText(DiskError e) {
    switch (e) {
        case DiskError::None:
            return "no error";
        case DiskError::NotFound:
            return "the drive or its medium is not present";
        case DiskError::AccessDenied:
            return "no privilege to open the device";
        case DiskError::ReadOnly:
            return "the card is write-protected";
        case DiskError::Unaligned:
            return "transfer not in whole 512-byte sectors";
        case DiskError::OutOfRange:
            return "transfer beyond the end of the disk";
        case DiskError::Mounted:
            return "the card is mounted and could not be unmounted";
        case DiskError::Revoked:
            return "the handle was closed";
        case DiskError::Io:
            return "device I/O error";
    }
    return "unknown error";
}

bool RawDisk::Fail(DiskError e, int err) {
    m_error.store(e);
    m_errno.store(err);
    return false;
}

bool RawDisk::Check(uint64_t offset, size_t count) {
    if (m_revoked.load()) return Fail(DiskError::Revoked);
    if (count == 0 || offset % kSectorSize || count % kSectorSize) {
        return Fail(DiskError::Unaligned);
    }
    uint64_t size = 0;
    if (!DoQuerySize(&size)) return false;
    if (offset > size || count > size - offset) return Fail(DiskError::OutOfRange);
    return true;
}

bool RawDisk::ReadAt(uint64_t offset, void* buffer, size_t count) {
    return Check(offset, count) && DoRead(offset, buffer, count);
}

bool RawDisk::WriteAt(uint64_t offset, const void* buffer, size_t count) {
    if (!Check(offset, count)) return false;
    if (m_readOnly) return Fail(DiskError::ReadOnly, EROFS);
    if (!PrepareForWrites()) return false;
    return DoWrite(offset, buffer, count);
}

bool RawDisk::PrepareForWrites() {
    if (m_revoked.load()) return Fail(DiskError::Revoked);
    if (m_readOnly) return true;
    int err = 0;
    if (!DoPrepareWrites(&err)) return Fail(DiskError::Mounted, err);
    return true;
}

bool RawDisk::Flush() {
    if (m_revoked.load()) return Fail(DiskError::Revoked);
    return DoFlush();
}

bool RawDisk::QuerySize(uint64_t* bytes) {
    if (m_revoked.load()) return Fail(DiskError::Revoked);
    return DoQuerySize(bytes);
}

namespace {

DiskError ErrorOfErrno(int err) {
    switch (err) {
        case EACCES:
        case EPERM:
            return DiskError::AccessDenied;
        case ENOENT:
        case ENXIO:
        case ENODEV:
        case ENOMEDIUM:
            return DiskError::NotFound;
        case EROFS:
            return DiskError::ReadOnly;
        case EBUSY:  // the kernel keeps a mounted disk from other writers
            return DiskError::Mounted;
        default:
            return DiskError::Io;
    }
}

#ifdef BLKGETDISKSEQ
constexpr unsigned long kGetDiskSeq = BLKGETDISKSEQ;
#else
constexpr unsigned long kGetDiskSeq = _IOR(0x12, 128, uint64_t);
#endif

// A descriptor-backed disk: image files and block devices share the transfer loops.
class FdDisk : public RawDisk {
public:
    FdDisk(std::string path, int fd, bool readOnly, bool direct)
        : RawDisk(std::move(path), readOnly), m_fd(fd), m_direct(direct) {}
    ~FdDisk() override { ::close(m_fd); }
    bool IsDirect() const override { return m_direct; }
    bool DropCache() override {
        if (!Flush()) return false;
        // Best effort: without the privilege for BLKFLSBUF the advice alone still helps.
        posix_fadvise(m_fd, 0, 0, POSIX_FADV_DONTNEED);
        return true;
    }

protected:
    bool DoRead(uint64_t offset, void* buffer, size_t count) override {
        return Transfer(offset, buffer, count, false);
    }
    bool DoWrite(uint64_t offset, const void* buffer, size_t count) override {
        return Transfer(offset, const_cast<void*>(buffer), count, true);
    }
    bool DoFlush() override {
        if (::fdatasync(m_fd) != 0 && errno != EINVAL) return Fail(ErrorOfErrno(errno), errno);
        return true;
    }
    bool DoPrepareWrites(int* err) override {
        std::lock_guard<std::mutex> g(m_mountLock);
        // The watch is asked first, so that a mount made during the check shows next time.
        const bool changed = m_mountWatch.Changed();
        if (m_mountsClear && !changed) return true;
        m_mountsClear = false;
        const std::optional<CardId> card = CardIdOfFd(m_fd);
        if (!card) {
            *err = errno;
            return false;
        }
        if (MountsReadingCard(*card).empty()) {
            m_mountsClear = true;
            return true;
        }
        std::string why;
        if (!UnmountCard(*card, &why, err)) {
            DebugTrace("RawDisk - %s stays mounted, raw write refused: %s\n", Path().c_str(),
                       why.c_str());
            return false;
        }
        DebugTrace("RawDisk - unmounted what read %s before writing to it\n", Path().c_str());
        // What we read before may be older than what the file systems wrote back as they went.
        ::posix_fadvise(m_fd, 0, 0, POSIX_FADV_DONTNEED);
        m_mountsClear = true;
        return true;
    }
    int m_fd;

private:
    // O_DIRECT wants aligned memory; callers' buffers go through an aligned bounce buffer.
    static constexpr size_t kAlign = 4096;

    bool Transfer(uint64_t offset, void* buffer, size_t count, bool write) {
        if (m_direct && reinterpret_cast<uintptr_t>(buffer) % kAlign) {
            void* bounce = nullptr;
            if (posix_memalign(&bounce, kAlign, count) != 0) return Fail(DiskError::Io, ENOMEM);
            if (write) std::memcpy(bounce, buffer, count);
            bool ok = Loop(offset, static_cast<uint8_t*>(bounce), count, write);
            if (ok && !write) std::memcpy(buffer, bounce, count);
            std::free(bounce);
            return ok;
        }
        return Loop(offset, static_cast<uint8_t*>(buffer), count, write);
    }

    bool Loop(uint64_t offset, uint8_t* p, size_t count, bool write) {
        size_t done = 0;
        while (done < count) {
            ssize_t n = write ? ::pwrite(m_fd, p + done, count - done, offset + done)
                              : ::pread(m_fd, p + done, count - done, offset + done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return Fail(ErrorOfErrno(errno), errno);
            if (n == 0) return Fail(DiskError::Io, 0);  // the disk ended under us
            done += static_cast<size_t>(n);
        }
        return true;
    }

    bool m_direct;
    std::mutex m_mountLock;
    MountTableWatch m_mountWatch;
    bool m_mountsClear = false;
};

class ImageFileDisk : public FdDisk {
public:
    using FdDisk::FdDisk;
    uint64_t MediumId() const override {
        struct stat st;
        if (::fstat(m_fd, &st) != 0) return 0;
        return (static_cast<uint64_t>(st.st_dev) << 40) ^ static_cast<uint64_t>(st.st_ino) ^ 1;
    }

protected:
    bool DoQuerySize(uint64_t* bytes) override {
        struct stat st;
        if (::fstat(m_fd, &st) != 0) return Fail(ErrorOfErrno(errno), errno);
        // A card image is whole sectors; a ragged tail is not addressable.
        *bytes = static_cast<uint64_t>(st.st_size) / kSectorSize * kSectorSize;
        return true;
    }
};

class BlockDeviceDisk : public FdDisk {
public:
    using FdDisk::FdDisk;
    uint64_t MediumId() const override {
        // Kernels before 5.15 do not number their media: 0, and the caller cannot tell.
        uint64_t seq = 0;
        if (::ioctl(m_fd, kGetDiskSeq, &seq) != 0) return 0;
        return seq;
    }

protected:
    bool DoQuerySize(uint64_t* bytes) override {
        uint64_t size = 0;
        if (::ioctl(m_fd, BLKGETSIZE64, &size) != 0) return Fail(ErrorOfErrno(errno), errno);
        // An empty card reader slot answers 0: no medium.
        if (size == 0) return Fail(DiskError::NotFound, ENOMEDIUM);
        *bytes = size;
        return true;
    }
};

int OpenFd(const std::string& path, DiskAccess access, bool direct, bool* readOnly) {
    int flags = O_CLOEXEC | (direct ? O_DIRECT : 0);
    *readOnly = access == DiskAccess::Read;
    int fd = ::open(path.c_str(), flags | (*readOnly ? O_RDONLY : O_RDWR));
    if (fd < 0 && !*readOnly && (errno == EROFS || errno == EACCES)) {
        // A write-protected card still opens for reading; its writes then fail.
        int saved = errno;
        fd = ::open(path.c_str(), flags | O_RDONLY);
        if (fd < 0) errno = saved;
        *readOnly = fd >= 0;
        if (fd >= 0 && saved == EACCES) {
            // On a block device that is not write-protected, no write permission is missing
            // privilege; image files fall back silently.
            struct stat st;
            int ro = 0;
            if (::fstat(fd, &st) == 0 && S_ISBLK(st.st_mode) &&
                !(::ioctl(fd, BLKROGET, &ro) == 0 && ro)) {
                ::close(fd);
                errno = EACCES;
                return -1;
            }
        }
    }
    return fd;
}

}  // namespace

namespace {

// Opens with O_DIRECT when asked, falling back to a buffered descriptor where the file system
// does not support it (tmpfs).
int OpenMaybeDirect(const std::string& path, DiskAccess access, bool* direct, bool* readOnly) {
    int fd = OpenFd(path, access, *direct, readOnly);
    if (fd < 0 && *direct && errno == EINVAL) {
        *direct = false;
        fd = OpenFd(path, access, false, readOnly);
    }
    return fd;
}

}  // namespace

RawDiskPtr OpenImageFile(const std::string& path, DiskAccess access, DiskError* err,
                         bool directIo) {
    bool readOnly = false;
    bool direct = directIo;
    int fd = OpenMaybeDirect(path, access, &direct, &readOnly);
    if (fd < 0) {
        if (err) *err = ErrorOfErrno(errno);
        return nullptr;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        if (err) *err = DiskError::NotFound;
        return nullptr;
    }
    if (err) *err = DiskError::None;
    return std::make_shared<ImageFileDisk>(path, fd, readOnly, direct);
}

RawDiskPtr OpenBlockDevice(const std::string& path, DiskAccess access, DiskError* err,
                           bool directIo) {
    bool readOnly = false;
    bool direct = directIo;
    int fd = OpenMaybeDirect(path, access, &direct, &readOnly);
    if (fd < 0) {
        if (err) *err = ErrorOfErrno(errno);
        return nullptr;
    }
    struct stat st;
    int sectorSize = 0;
    int ro = 0;
    if (::fstat(fd, &st) != 0 || !S_ISBLK(st.st_mode) || ::ioctl(fd, BLKSSZGET, &sectorSize) != 0 ||
        sectorSize != static_cast<int>(kSectorSize)) {
        // Cards with 4 KiB logical sectors do not carry the camera's layout.
        DebugTrace("RawDisk - %s is not a 512-byte-sector block device\n", path.c_str());
        ::close(fd);
        if (err) *err = DiskError::Io;
        return nullptr;
    }
    if (::ioctl(fd, BLKROGET, &ro) == 0 && ro) readOnly = true;
    if (err) *err = DiskError::None;
    return std::make_shared<BlockDeviceDisk>(path, fd, readOnly, direct);
}

RawDiskPtr OpenDiskPath(const std::string& path, DiskAccess access, DiskError* err, bool directIo) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        if (err) *err = ErrorOfErrno(errno);
        return nullptr;
    }
    if (S_ISBLK(st.st_mode)) return OpenBlockDevice(path, access, err, directIo);
    return OpenImageFile(path, access, err, directIo);
}

}  // namespace kxp
