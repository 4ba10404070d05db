#pragma once
// One raw handle on a physical drive (a whole card), moved in whole sectors. Seeks ask the disk
// for its size every time, so a pulled card makes the next seek fail, and positions beyond the
// end are refused. The base of the card tools and of the group jobs.
#include <cstdint>

#include "platform/disk/RawDisk.h"

// Move methods of SeekDevice.
enum : int { FILE_BEGIN = 0, FILE_CURRENT = 1, FILE_END = 2 };

class CStoReader {
public:
    CStoReader() = default;
    virtual ~CStoReader();
    CStoReader(const CStoReader&) = delete;
    CStoReader& operator=(const CStoReader&) = delete;

    // Opens the whole disk behind a physical drive number of the drive map. A handle must not
    // already be open. A write-protected card opens read-only (its writes fail).
    bool OpenDevice(int drive, kxp::DiskAccess access = kxp::DiskAccess::ReadWrite);
    // Positions the handle; fails beyond the disk's size (equal is accepted) and rounds down to
    // a sector. After a failed seek, reads and writes fail until the next good seek.
    bool SeekDevice(uint64_t address, int moveMethod = FILE_BEGIN, uint64_t* newPosition = nullptr);
    // Exactly count bytes at the position (whole sectors), then the position moves on.
    bool ReadDevice(void* buffer, uint32_t count);
    bool WriteDevice(const void* buffer, uint32_t count);
    // Flushes and closes.
    void CloseDevice();
    // Takes the card away from every file system that has it mounted, before a tool or a job
    // reads what it will write back; false when a mount stays (DeviceError() Mounted), and then
    // nothing may be written. Every write checks this again.
    bool DismountVolume();

    bool IsDeviceOpen() const { return m_hDevice != nullptr; }
    bool IsDeviceReadOnly() const { return m_hDevice && m_hDevice->IsReadOnly(); }
    // Why the last open, seek or transfer failed.
    kxp::DiskError DeviceError() const { return m_error; }
    // Size of the open disk in bytes, asked of the device; false when it does not answer.
    bool DeviceSize(uint64_t* bytes);
    // The handle itself (tests, and tools that need the size or direct I/O).
    const kxp::RawDiskPtr& Device() const { return m_hDevice; }

protected:
    // Opens with O_DIRECT where the device supports it (the speed test).
    bool OpenDeviceDirect(int drive);

private:
    bool Open(int drive, kxp::DiskAccess access, bool direct);

    kxp::RawDiskPtr m_hDevice;
    uint64_t m_position = 0;
    bool m_positionValid = false;
    kxp::DiskError m_error = kxp::DiskError::None;
};

// Closes a tool's device on every way out of the tool.
class DeviceCloser {
public:
    explicit DeviceCloser(CStoReader* reader) : m_reader(reader) {}
    ~DeviceCloser() { m_reader->CloseDevice(); }
    DeviceCloser(const DeviceCloser&) = delete;
    DeviceCloser& operator=(const DeviceCloser&) = delete;

private:
    CStoReader* m_reader;
};
