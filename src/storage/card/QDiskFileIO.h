#pragma once
// The byte stream over one recording file of the raw camera card: a contiguous byte range of the
// physical drive, found by name through the card system (QDiskSystem::OpenEntry).
//
// Every device access moves whole 512-byte sectors on sector boundaries; a one-sector cache
// serves the recording reader's many small reads inside one sector. A read of several sectors
// that does not begin and end on sector boundaries goes through a buffer of the stream's, page-
// aligned and kept from read to read, so that a picture after picture lands in memory that is
// already the process's, not in pages fetched and zeroed anew for each. Reads and writes stay
// inside the file's range: a request that would cross its end fails and touches nothing, so a fault
// of ours can never read or overwrite a neighbouring recording, the FAT or the root directory.
//
// The card system may revoke a stream's device handle from another thread when the card is
// closed: the handle is then never closed under the stream, only made to refuse every further
// transfer; the stream's own Close releases it.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "platform/disk/RawDisk.h"
#include "storage/stream/FileIOInstance.h"

class QDiskSystem;

// Move methods of the device file pointer (only the start of the device is used).
constexpr int kFileBegin = 0;

class QDiskFileIO : public FileIOInstance {
public:
    QDiskFileIO();
    ~QDiskFileIO() override;
    QDiskFileIO(const QDiskFileIO&) = delete;
    QDiskFileIO& operator=(const QDiskFileIO&) = delete;

    // FileIOInstance. Open takes a card file name ("PICT0003.AVI") and a mode beginning with 'r'
    // or 'w'; it returns the device handle, or null.
    void* Open(const char* name, const char* mode) override;
    uint32_t Read(void* buffer, uint32_t count) override;
    // Writes count bytes (whole sectors) at the position, which SeekForWrite set; the position
    // does not move. count, 0 for count 0, -1 on failure (nothing written).
    int64_t Write(const void* buffer, uint32_t count) override;
    int64_t Seek(int64_t offset, int whence) override;
    int64_t Position(int kind) override;
    int Close() override;
    bool IsOpen() const override;
    int64_t Tell() override;
    int GetError() override;
    int IsEof() override { return 0; }
    // Card files are never enciphered.
    bool SetCipher(uint32_t, const char*) override { return false; }
    CryptoI* GetCipher() override { return nullptr; }
    uint32_t LoadCryptWindow1(int64_t, uint32_t, uint32_t) override { return 0; }
    uint32_t LoadCryptWindow2(int64_t, uint32_t, uint32_t) override { return 0; }
    int64_t EncryptRegion(int64_t, uint32_t) override { return 0; }
    uint8_t* GetCryptWindow1() override { return nullptr; }
    uint8_t* GetCryptWindow2() override { return nullptr; }

    // The file's range on the device; the position goes to 0 and the cache is dropped.
    void SetExtent(uint64_t base, uint32_t size);
    // Reads that miss the cache then fill a window of up to `bytes` (whole sectors, inside the
    // file) with one device read and are served from it: for a caller that reads a file from
    // end to end, where a card's cost per request outweighs its cost per byte. 0, the default,
    // keeps the one-sector cache alone.
    void SetReadAhead(uint32_t bytes);
    // Moves the position and the device file pointer to offset when base + offset is
    // sector-aligned and offset lies inside the file; otherwise changes nothing and fails.
    bool SeekForWrite(int64_t offset, int moveMethod = kFileBegin);
    uint64_t GetDeviceAddress() const { return m_base + static_cast<uint64_t>(m_position); }

    // Device operations on the whole physical drive.
    bool OpenDevice(int drive, kxp::DiskAccess access);
    bool ReadDevice(void* buffer, uint32_t count);
    bool WriteDevice(const void* buffer, uint32_t count);
    // Rounds the address down to a sector and moves the device file pointer there.
    bool SeekDevice(uint64_t address, int moveMethod = kFileBegin, uint64_t* newPosition = nullptr);
    void CloseDevice();

    // Called by the card system when the card is closed under an open stream (any thread).
    void RevokeDevice();
    // Called by the card system when it takes the stream into its open list.
    void SetOwner(QDiskSystem* owner) { m_owner.store(owner); }

    // The medium behind the open device handle (see kxp::RawDisk::MediumId), 0 without one.
    uint64_t DeviceMediumId() const { return m_hDevice ? m_hDevice->MediumId() : 0; }

    // The last failure's system error of this stream (errno, 0 = none).
    int LastSystemError() const { return m_lastError; }

protected:
    // The largest bounce buffer a stream keeps; a larger read takes one for itself alone.
    static constexpr uint32_t kKeptBounceBytes = 1u << 20;

    bool HasDevice() const { return m_hDevice != nullptr; }
    bool NoteFailure(const char* trace);
    // A page-aligned buffer of at least bytes for one read, the kept one when it is large enough
    // to keep; null when memory is short. temp receives a buffer that is not kept.
    uint8_t* BounceBuffer(uint32_t bytes, std::unique_ptr<uint8_t, void (*)(void*)>* temp);
    void DropCaches();
    // Serves the read at device address a from the read-ahead window, filling it first when
    // needed; false when it cannot (the caller then reads as without one).
    bool ReadThroughWindow(uint64_t a, void* buffer, uint32_t count);

    kxp::RawDiskPtr m_hDevice;
    uint64_t m_devicePointer = 0;  // the device file pointer of the handle
    uint64_t m_base = 0;
    int64_t m_position = 0;
    uint32_t m_size = 0;
    uint8_t m_cache[kxp::kSectorSize] = {};
    int64_t m_cachedAddress = -1;
    struct FreeDeleter {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<uint8_t, FreeDeleter> m_bounce;  // page-aligned, m_bounceBytes bytes
    uint32_t m_bounceBytes = 0;
    uint32_t m_readAhead = 0;
    std::unique_ptr<uint8_t, FreeDeleter> m_window;  // page-aligned, m_readAhead bytes
    uint64_t m_windowAddress = 0;                    // device address of its first byte
    uint32_t m_windowBytes = 0;                      // bytes it holds, 0 when empty
    int m_lastError = 0;
    kxp::DiskError m_openError = kxp::DiskError::None;  // why the last OpenDevice failed
    std::atomic<QDiskSystem*> m_owner{nullptr};         // the card system that lists this stream
};
