#pragma once
// Raw disks of the stand-in layer: one opened handle on a whole card (an image file, a block device
// such as /dev/sdX, /dev/mmcblkN or a loop device, or a memory disk in tests).
//
// Every transfer moves an exact number of whole 512-byte sectors at a sector-aligned offset, as a
// raw disk handle of the camera's home platform demands; anything else is refused before the
// device is touched, so an addressing fault can never hide behind a forgiving backend. Transfers
// that would run past the end of the disk are refused too. A handle opened for writing on a
// write-protected card still opens, read-only: reads work and every write fails.
//
// Before anything is written through a handle, every mount that reads the card is unmounted
// (CardMounts.h), and the write is refused when one stays: a file system with the card's
// volume mounted would later write its cached sectors back over ours.
//
// A handle can be revoked by another thread (the card system does this when a card is closed):
// afterwards every transfer through it fails, while the descriptor itself stays open until the
// handle is destroyed, so a descriptor number can never be reused under a late transfer.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace kxp {

constexpr uint32_t kSectorSize = 512;

enum class DiskError {
    None = 0,
    NotFound,      // no such drive, or the medium is gone (ENOENT, ENXIO, ENOMEDIUM, ENODEV)
    AccessDenied,  // the process may not open the device (EACCES, EPERM)
    ReadOnly,      // a write on a write-protected card or a read-only handle
    Unaligned,     // offset or length not a multiple of 512
    OutOfRange,    // the transfer runs past the end of the disk
    Mounted,       // something that reads the card stays mounted (it could not be unmounted)
    Revoked,       // the handle was revoked or closed
    Io,            // the device reported an error, or moved fewer bytes than asked
};

const char* DiskErrorText(DiskError e);

enum class DiskAccess { Read, ReadWrite };

class RawDisk {
public:
    virtual ~RawDisk() = default;
    RawDisk(const RawDisk&) = delete;
    RawDisk& operator=(const RawDisk&) = delete;

    // Exactly count bytes at offset; both multiples of 512 and inside the disk. False otherwise,
    // with LastError() telling why. A write first makes sure that nothing reading the card is
    // mounted (PrepareForWrites).
    bool ReadAt(uint64_t offset, void* buffer, size_t count);
    bool WriteAt(uint64_t offset, const void* buffer, size_t count);
    // Unmounts every mount that reads the card; false with Mounted (and the unmount's errno)
    // when one stays. A tool calls it before it reads what it will write back, so that it reads
    // what the unmounted file system left on the card. Later calls cost a poll of the mount
    // table unless it changed. Read-only handles never write and leave the mounts alone.
    bool PrepareForWrites();
    // Pushes written data to the medium (fdatasync).
    bool Flush();
    // Size in bytes, asked of the device on every call: a removed card fails here.
    bool QuerySize(uint64_t* bytes);
    bool IsReadOnly() const { return m_readOnly; }
    DiskError LastError() const { return m_error.load(); }
    // The errno behind the last failure (0 when none), for traces.
    int LastErrno() const { return m_errno.load(); }
    // From now on every transfer, flush and size query fails with Revoked. Safe from any thread.
    void Revoke() { m_revoked.store(true); }
    bool IsRevoked() const { return m_revoked.load(); }
    // Flushes and asks the kernel to forget its cached copy of the disk, so that timing reads
    // reach the medium even where O_DIRECT is not available.
    virtual bool DropCache() { return Flush(); }
    // Whether transfers bypass the page cache (O_DIRECT, or no cache at all).
    virtual bool IsDirect() const { return false; }
    // Which medium is behind the handle: a card put in again, or a loop device attached anew to
    // another image, answers with a new value (the kernel's disk sequence number; an image
    // file's device and inode). 0 when the backend cannot tell.
    virtual uint64_t MediumId() const { return 0; }
    // What is behind the handle ("/dev/sdc", "/tmp/card.img", "memory"), for traces.
    const std::string& Path() const { return m_path; }

protected:
    RawDisk(std::string path, bool readOnly) : m_path(std::move(path)), m_readOnly(readOnly) {}
    // Backends see only checked, aligned, in-range requests.
    virtual bool DoRead(uint64_t offset, void* buffer, size_t count) = 0;
    virtual bool DoWrite(uint64_t offset, const void* buffer, size_t count) = 0;
    virtual bool DoFlush() = 0;
    virtual bool DoQuerySize(uint64_t* bytes) = 0;
    // Unmounts what reads the card, unless nothing changed since the last time it was clear;
    // err gets the errno of a failure. Memory disks have no mounts.
    virtual bool DoPrepareWrites(int* /*err*/) { return true; }
    bool Fail(DiskError e, int err = 0);

private:
    bool Check(uint64_t offset, size_t count);

    std::string m_path;
    bool m_readOnly;
    std::atomic<bool> m_revoked{false};
    std::atomic<DiskError> m_error{DiskError::None};
    std::atomic<int> m_errno{0};
};

using RawDiskPtr = std::shared_ptr<RawDisk>;

// An image file of a whole card. ReadWrite opens it for writing (falling back to read-only when
// the file cannot be written); err tells why an open failed.
RawDiskPtr OpenImageFile(const std::string& path, DiskAccess access, DiskError* err,
                         bool directIo = false);

// A block device (/dev/sdX, /dev/mmcblkN, /dev/loopN). Sector size must be 512. ReadWrite on a
// write-protected card (EROFS, or BLKROGET set) opens read-only.
// directIo asks for O_DIRECT (the speed test), falling back to a buffered handle.
RawDiskPtr OpenBlockDevice(const std::string& path, DiskAccess access, DiskError* err,
                           bool directIo = false);

// A regular file is opened as an image, a block device as a block device.
RawDiskPtr OpenDiskPath(const std::string& path, DiskAccess access, DiskError* err,
                        bool directIo = false);

}  // namespace kxp
