#include "platform/disk/MemoryDisk.h"

#include <algorithm>
#include <cstring>

namespace kxp {

namespace {

class MemoryDiskHandle : public RawDisk {
public:
    MemoryDiskHandle(std::shared_ptr<MemoryMedium> medium, bool readOnly)
        : RawDisk("memory", readOnly), m_medium(std::move(medium)) {}

protected:
    bool DoRead(uint64_t offset, void* buffer, size_t count) override {
        DiskError e = DiskError::None;
        return m_medium->Transfer(DiskIoRecord::Read, offset, buffer, count, &e) || Fail(e);
    }
    bool DoWrite(uint64_t offset, const void* buffer, size_t count) override {
        DiskError e = DiskError::None;
        return m_medium->Transfer(DiskIoRecord::Write, offset, const_cast<void*>(buffer), count,
                                  &e) ||
               Fail(e);
    }
    bool DoFlush() override {
        DiskError e = DiskError::None;
        return m_medium->Transfer(DiskIoRecord::Flush, 0, nullptr, 0, &e) || Fail(e);
    }
    bool DoQuerySize(uint64_t* bytes) override {
        DiskError e = DiskError::None;
        return m_medium->QuerySize(bytes, &e) || Fail(e);
    }

private:
    std::shared_ptr<MemoryMedium> m_medium;
};

}  // namespace

RawDiskPtr MemoryMedium::Open(DiskAccess access, DiskError* err) {
    std::lock_guard<std::mutex> g(m_lock);
    DiskError e = m_removed ? DiskError::NotFound : m_openError;
    if (err) *err = e;
    if (e != DiskError::None) return nullptr;
    bool readOnly = access == DiskAccess::Read || m_readOnly;
    return std::make_shared<MemoryDiskHandle>(shared_from_this(), readOnly);
}

void MemoryMedium::FailNthIo(uint64_t n, bool andAllAfter) {
    std::lock_guard<std::mutex> g(m_lock);
    m_failAt = n ? m_ioCount + n : 0;
    m_failAfter = andAllAfter;
}

void MemoryMedium::SetReadOnly(bool readOnly) {
    std::lock_guard<std::mutex> g(m_lock);
    m_readOnly = readOnly;
}

void MemoryMedium::SetRemoved(bool removed) {
    std::lock_guard<std::mutex> g(m_lock);
    m_removed = removed;
}

void MemoryMedium::SetOpenError(DiskError e) {
    std::lock_guard<std::mutex> g(m_lock);
    m_openError = e;
}

void MemoryMedium::SetSize(uint64_t bytes) {
    std::lock_guard<std::mutex> g(m_lock);
    m_size = bytes;
}

std::vector<DiskIoRecord> MemoryMedium::Log() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_log;
}

void MemoryMedium::ClearLog() {
    std::lock_guard<std::mutex> g(m_lock);
    m_log.clear();
}

uint64_t MemoryMedium::IoCount() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_ioCount;
}

uint64_t MemoryMedium::Size() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_size;
}

bool MemoryMedium::IsReadOnly() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_readOnly;
}

void MemoryMedium::Poke(uint64_t offset, const void* data, size_t count) {
    std::lock_guard<std::mutex> g(m_lock);
    CopyIn(offset, static_cast<const uint8_t*>(data), count);
}

void MemoryMedium::Peek(uint64_t offset, void* data, size_t count) const {
    std::lock_guard<std::mutex> g(m_lock);
    CopyOut(offset, static_cast<uint8_t*>(data), count);
}

bool MemoryMedium::QuerySize(uint64_t* bytes, DiskError* err) const {
    std::lock_guard<std::mutex> g(m_lock);
    if (m_removed) {
        *err = DiskError::NotFound;
        return false;
    }
    *bytes = m_size;
    return true;
}

bool MemoryMedium::Transfer(DiskIoRecord::Kind kind, uint64_t offset, void* data, size_t count,
                            DiskError* err) {
    std::lock_guard<std::mutex> g(m_lock);
    bool ok = true;
    if (kind != DiskIoRecord::Flush) {
        ++m_ioCount;
        if (m_failAt && (m_ioCount == m_failAt || (m_failAfter && m_ioCount > m_failAt))) {
            ok = false;
            *err = DiskError::Io;
        }
    }
    if (ok && m_removed) {
        ok = false;
        *err = DiskError::NotFound;
    }
    if (ok && kind == DiskIoRecord::Write && m_readOnly) {
        ok = false;
        *err = DiskError::ReadOnly;
    }
    if (ok && kind != DiskIoRecord::Flush && (offset > m_size || count > m_size - offset)) {
        ok = false;
        *err = DiskError::OutOfRange;
    }
    if (ok && kind == DiskIoRecord::Read) CopyOut(offset, static_cast<uint8_t*>(data), count);
    if (ok && kind == DiskIoRecord::Write) CopyIn(offset, static_cast<uint8_t*>(data), count);
    m_log.push_back({kind, offset, count, ok});
    return ok;
}

void MemoryMedium::CopyIn(uint64_t offset, const uint8_t* data, size_t count) {
    while (count) {
        uint64_t index = offset / kSectorSize;
        size_t at = offset % kSectorSize;
        size_t n = std::min<size_t>(count, kSectorSize - at);
        auto it = m_sectors.find(index);
        if (it == m_sectors.end()) it = m_sectors.emplace(index, Sector{}).first;
        std::memcpy(it->second.data() + at, data, n);
        offset += n;
        data += n;
        count -= n;
    }
}

void MemoryMedium::CopyOut(uint64_t offset, uint8_t* data, size_t count) const {
    while (count) {
        uint64_t index = offset / kSectorSize;
        size_t at = offset % kSectorSize;
        size_t n = std::min<size_t>(count, kSectorSize - at);
        auto it = m_sectors.find(index);
        if (it == m_sectors.end()) {
            std::memset(data, 0, n);
        } else {
            std::memcpy(data, it->second.data() + at, n);
        }
        offset += n;
        data += n;
        count -= n;
    }
}

}  // namespace kxp
