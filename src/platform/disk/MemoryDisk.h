#pragma once
// The memory disk of the stand-in layer, for tests: a sparse card of any declared size (sectors
// never written read as zeros) that many handles can open at once, like handles on one real
// card. It keeps a log of every transfer that reached it and can be told to fail: the Nth
// transfer from now (or every one from it on), every write (a write-protected card), every open
// (a card the process may not open), or everything (the card was pulled out).
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/disk/RawDisk.h"

namespace kxp {

struct DiskIoRecord {
    enum Kind { Read, Write, Flush } kind;
    uint64_t offset;
    uint64_t count;
    bool ok;
};

class MemoryMedium : public std::enable_shared_from_this<MemoryMedium> {
public:
    explicit MemoryMedium(uint64_t sizeBytes) : m_size(sizeBytes) {}
    static std::shared_ptr<MemoryMedium> Create(uint64_t sizeBytes) {
        return std::make_shared<MemoryMedium>(sizeBytes);
    }

    // A new handle on this medium; null (with err) when opening is made to fail or it is removed.
    RawDiskPtr Open(DiskAccess access, DiskError* err);

    // Fault injection. n counts reads and writes from now, 1 = the next one.
    void FailNthIo(uint64_t n, bool andAllAfter = false);
    void SetReadOnly(bool readOnly);  // write-protect switch: handles open read-only
    void SetRemoved(bool removed);    // every open and every transfer fails with NotFound
    void SetOpenError(DiskError e);   // every open fails with e (None: opens work again)
    void SetSize(uint64_t bytes);

    // What reached the medium, in order (refused requests never get here).
    std::vector<DiskIoRecord> Log() const;
    void ClearLog();
    uint64_t IoCount() const;  // reads and writes that reached the medium

    // Direct access for fixtures and checks, bypassing handles, faults and the log.
    void Poke(uint64_t offset, const void* data, size_t count);
    void Peek(uint64_t offset, void* data, size_t count) const;
    uint64_t Size() const;
    bool IsReadOnly() const;

    // Used by the handles.
    bool Transfer(DiskIoRecord::Kind kind, uint64_t offset, void* data, size_t count,
                  DiskError* err);
    bool QuerySize(uint64_t* bytes, DiskError* err) const;

private:
    using Sector = std::array<uint8_t, kSectorSize>;
    void CopyIn(uint64_t offset, const uint8_t* data, size_t count);
    void CopyOut(uint64_t offset, uint8_t* data, size_t count) const;

    mutable std::mutex m_lock;
    uint64_t m_size;
    std::unordered_map<uint64_t, Sector> m_sectors;
    std::vector<DiskIoRecord> m_log;
    uint64_t m_ioCount = 0;
    uint64_t m_failAt = 0;  // absolute I/O number that fails, 0 = none
    bool m_failAfter = false;
    bool m_readOnly = false;
    bool m_removed = false;
    DiskError m_openError = DiskError::None;
};

using MemoryMediumPtr = std::shared_ptr<MemoryMedium>;

}  // namespace kxp
