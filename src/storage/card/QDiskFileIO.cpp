#include "storage/card/QDiskFileIO.h"

#include <algorithm>
#include <cstring>

#include "platform/disk/DriveMap.h"
#include "platform/system/DebugLog.h"
#include "storage/card/QDiskSystem.h"

namespace {
constexpr uint64_t kSector = kxp::kSectorSize;

// Page-aligned memory: the kernel's copy into it runs as into any page-aligned buffer.
uint8_t* PageAligned(size_t bytes) {
    void* p = nullptr;
    return posix_memalign(&p, 4096, bytes) == 0 ? static_cast<uint8_t*>(p) : nullptr;
}
}  // namespace

QDiskFileIO::QDiskFileIO() = default;

QDiskFileIO::~QDiskFileIO() {
    // Leave no dangling pointer in the card system's open list.
    if (QDiskSystem* owner = m_owner.exchange(nullptr)) owner->CloseFile(this);
    CloseDevice();
}

bool QDiskFileIO::NoteFailure(const char* trace) {
    m_lastError = m_hDevice ? m_hDevice->LastErrno() : 0;
    if (m_lastError == 0) m_lastError = -1;
    if (trace) kxp::DebugTrace(trace, static_cast<unsigned>(m_lastError));
    return false;
}

void* QDiskFileIO::Open(const char* name, const char* mode) {
    if (!name || !mode || (mode[0] != 'r' && mode[0] != 'w')) return nullptr;
    // A stream holds one file at a time; a second open releases the first.
    if (HasDevice()) Close();
    if (QDiskSystem::Instance().OpenEntry(name, this, mode[0]) != 0) return nullptr;
    return m_hDevice.get();
}

void QDiskFileIO::DropCaches() {
    m_cachedAddress = -1;
    m_windowBytes = 0;
}

void QDiskFileIO::SetReadAhead(uint32_t bytes) {
    bytes = bytes / kSector * kSector;
    m_windowBytes = 0;
    m_window.reset();
    m_readAhead = 0;
    if (bytes == 0) return;
    // Page-aligned, so that a device opened for direct transfers reads straight into it.
    m_window.reset(PageAligned(bytes));
    if (!m_window) return;
    m_readAhead = bytes;
}

uint8_t* QDiskFileIO::BounceBuffer(uint32_t bytes,
                                   std::unique_ptr<uint8_t, void (*)(void*)>* temp) {
    if (bytes > kKeptBounceBytes) {
        temp->reset(PageAligned(bytes));
        return temp->get();
    }
    if (bytes > m_bounceBytes) {
        // Grown in steps of 64 KiB, so that pictures of slightly different sizes share one.
        const uint32_t grown = std::min(kKeptBounceBytes, (bytes + 0xFFFFu) & ~0xFFFFu);
        m_bounce.reset(PageAligned(grown));
        m_bounceBytes = m_bounce ? grown : 0;
    }
    return m_bounce.get();
}

bool QDiskFileIO::ReadThroughWindow(uint64_t a, void* buffer, uint32_t count) {
    const auto inWindow = [&] {
        return m_windowBytes > 0 && a >= m_windowAddress &&
               a + count <= m_windowAddress + m_windowBytes;
    };
    if (!inWindow()) {
        const uint64_t s = a - a % kSector;
        // Up to the sector that holds the file's last byte, never further.
        const uint64_t fileEnd = m_base + m_size;
        const uint64_t end = std::min(s + m_readAhead, (fileEnd + kSector - 1) / kSector * kSector);
        m_windowBytes = 0;
        if (end < a + count || !SeekDevice(s) ||
            !ReadDevice(m_window.get(), static_cast<uint32_t>(end - s))) {
            return false;
        }
        m_windowAddress = s;
        m_windowBytes = static_cast<uint32_t>(end - s);
    }
    std::memcpy(buffer, m_window.get() + (a - m_windowAddress), count);
    m_position += count;
    return true;
}

uint32_t QDiskFileIO::Read(void* buffer, uint32_t count) {
    if (!HasDevice() || !buffer || count == 0) return 0;
    // Reads stay inside the file: the bytes behind it belong to the next recording.
    if (m_position < 0 || static_cast<uint64_t>(m_position) + count > m_size) return 0;

    const uint64_t a = m_base + static_cast<uint64_t>(m_position);
    const uint64_t r = a % kSector;
    const uint64_t s = a - r;

    // A failed window read (a bad sector somewhere in it) falls back to reading no more than
    // was asked for.
    if (m_readAhead > 0 && r + count <= m_readAhead && !m_hDevice->IsRevoked() &&
        ReadThroughWindow(a, buffer, count)) {
        return count;
    }

    if (m_cachedAddress >= 0 && a >= static_cast<uint64_t>(m_cachedAddress) &&
        a + count <= static_cast<uint64_t>(m_cachedAddress) + kSector) {
        std::memcpy(buffer, m_cache + (a - static_cast<uint64_t>(m_cachedAddress)), count);
        m_position += count;
        return count;
    }

    const uint64_t widened = (r + count + kSector - 1) / kSector * kSector;
    if (r == 0 && widened == count) {
        if (!SeekDevice(s) || !ReadDevice(buffer, count)) return 0;
        m_position += count;
        return count;
    }

    // Read into a bounce buffer first: a failed read must not spoil the cached sector.
    std::unique_ptr<uint8_t, void (*)(void*)> temp(nullptr, std::free);
    uint8_t* bounce = BounceBuffer(static_cast<uint32_t>(widened), &temp);
    if (!bounce || !SeekDevice(s) || !ReadDevice(bounce, static_cast<uint32_t>(widened))) return 0;
    if (widened == kSector) {
        std::memcpy(m_cache, bounce, kSector);
        m_cachedAddress = static_cast<int64_t>(s);
    }
    std::memcpy(buffer, bounce + r, count);
    m_position += count;
    return count;
}

int64_t QDiskFileIO::Write(const void* buffer, uint32_t count) {
    if (!HasDevice() || count == 0) return 0;
    if (!buffer) return -1;
    if (m_position < 0 || static_cast<uint64_t>(m_position) + count > m_size) return -1;
    // The write goes exactly where the stream says, never at a device pointer that a read left
    // behind; an unaligned position or count is refused by the device layer.
    const uint64_t address = m_base + static_cast<uint64_t>(m_position);
    if (address % kSector != 0 || count % kSector != 0) return -1;
    DropCaches();
    if (!m_hDevice->WriteAt(address, buffer, count)) {
        NoteFailure("QDiskFileIO::WriteDevice - WriteDevice GetLastError= %x\n");
        return -1;
    }
    m_devicePointer = address + count;
    return count;
}

int64_t QDiskFileIO::Seek(int64_t offset, int whence) {
    if (!HasDevice()) return -1;
    const int64_t size = m_size;
    int64_t target;
    if (whence == kSeekSet) {
        target = offset;
    } else if (whence == kSeekCur) {
        // Positions before the file would address the previous recording or the FAT.
        target = (offset > 0 && m_position > INT64_MAX - offset) ? size : m_position + offset;
    } else {
        target = size;
    }
    if (target < 0) target = 0;
    if (target > size) target = size;
    m_position = target;
    return m_position;
}

int64_t QDiskFileIO::Position(int kind) {
    if (!HasDevice()) return -1;
    return kind == kPositionSize ? static_cast<int64_t>(m_size) : m_position;
}

int QDiskFileIO::Close() {
    if (!HasDevice()) return 0;
    // Leave the open list first: the card system revokes listed handles from other threads,
    // so the handle must not go away while it is still listed.
    if (QDiskSystem* owner = m_owner.exchange(nullptr)) owner->CloseFile(this);
    CloseDevice();
    m_base = 0;
    m_position = 0;
    m_size = 0;
    DropCaches();
    return 0;
}

bool QDiskFileIO::IsOpen() const {
    return HasDevice() && !m_hDevice->IsRevoked();
}

int64_t QDiskFileIO::Tell() {
    return m_position;
}

int QDiskFileIO::GetError() {
    return m_lastError;
}

void QDiskFileIO::SetExtent(uint64_t base, uint32_t size) {
    m_base = base;
    m_size = size;
    m_position = 0;
    DropCaches();
}

bool QDiskFileIO::SeekForWrite(int64_t offset, int moveMethod) {
    if (offset < 0 || static_cast<uint64_t>(offset) > m_size) return false;
    const uint64_t address = m_base + static_cast<uint64_t>(offset);
    if (address % kSector != 0) return false;
    if (!SeekDevice(address, moveMethod)) return false;
    m_position = offset;
    return true;
}

bool QDiskFileIO::OpenDevice(int drive, kxp::DiskAccess access) {
    if (HasDevice()) CloseDevice();
    kxp::DiskError err = kxp::DiskError::None;
    m_hDevice = kxp::DriveMap::Instance().OpenPhysical(drive, access, &err);
    m_devicePointer = 0;
    m_openError = err;
    if (!m_hDevice) {
        m_lastError = -1;
        kxp::DebugTrace("QDiskFileIO::OpenDevice - CreateFile GetLastError= %x\n",
                        static_cast<unsigned>(err));
        return false;
    }
    return true;
}

bool QDiskFileIO::ReadDevice(void* buffer, uint32_t count) {
    if (!HasDevice() || !m_hDevice->ReadAt(m_devicePointer, buffer, count))
        return NoteFailure("QDiskFileIO::ReadDevice - ReadFile GetLastError= %x\n");
    m_devicePointer += count;
    return true;
}

bool QDiskFileIO::WriteDevice(const void* buffer, uint32_t count) {
    if (!HasDevice()) {
        kxp::DebugTrace("QDiskFileIO::WriteDevice - m_hDevice == INVALID_HANDLE_VALUE\n");
        return false;
    }
    DropCaches();
    if (!m_hDevice->WriteAt(m_devicePointer, buffer, count))
        return NoteFailure("QDiskFileIO::WriteDevice - WriteDevice GetLastError= %x\n");
    m_devicePointer += count;
    return true;
}

bool QDiskFileIO::SeekDevice(uint64_t address, int moveMethod, uint64_t* newPosition) {
    (void)moveMethod;  // only FILE_BEGIN is ever passed
    if (address % kSector != 0) {
        kxp::DebugTrace("QDiskFileIO::WriteDevice - repair address = %llx\n",
                        static_cast<unsigned long long>(address));
        address -= address % kSector;
    }
    if (!HasDevice() || m_hDevice->IsRevoked()) {
        m_lastError = -1;
        kxp::DebugTrace("QDiskFileIO::WriteDevice - address = %llx error=%x\n",
                        static_cast<unsigned long long>(address), 6u);
        return false;
    }
    m_devicePointer = address;
    if (newPosition) *newPosition = address;
    return true;
}

void QDiskFileIO::CloseDevice() {
    if (!m_hDevice) return;
    // A handle that cannot write has nothing to flush; on a card reader a flush is a command to
    // the card, and loading the file list opens and closes every recording once.
    if (!m_hDevice->IsRevoked() && !m_hDevice->IsReadOnly()) m_hDevice->Flush();
    m_hDevice.reset();
    DropCaches();
}

void QDiskFileIO::RevokeDevice() {
    if (m_hDevice) {
        if (!m_hDevice->IsReadOnly()) m_hDevice->Flush();
        m_hDevice->Revoke();
    }
}
