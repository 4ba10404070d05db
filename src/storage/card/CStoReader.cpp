#include "storage/card/CStoReader.h"

#include "platform/disk/DriveMap.h"
#include "platform/system/DebugLog.h"

CStoReader::~CStoReader() {
    CloseDevice();
}

bool CStoReader::Open(int drive, kxp::DiskAccess access, bool direct) {
    // A second open is refused before anything changes, so the first handle keeps its position.
    if (m_hDevice) {
        kxp::DebugTrace("CStoReader::OpenDevice - a handle is already open\n");
        return false;
    }
    m_hDevice = kxp::DriveMap::Instance().OpenPhysical(drive, access, &m_error, direct);
    // A fresh handle starts at byte 0, so a transfer right after opening needs no seek.
    m_positionValid = m_hDevice != nullptr;
    m_position = 0;
    if (!m_hDevice) {
        kxp::DebugTrace("CStoReader::OpenDevice - CreateFile failed: %s\n",
                        kxp::DiskErrorText(m_error));
    }
    return m_hDevice != nullptr;
}

bool CStoReader::OpenDevice(int drive, kxp::DiskAccess access) {
    return Open(drive, access, false);
}

bool CStoReader::OpenDeviceDirect(int drive) {
    return Open(drive, kxp::DiskAccess::ReadWrite, true);
}

bool CStoReader::DeviceSize(uint64_t* bytes) {
    if (!m_hDevice) return false;
    if (m_hDevice->QuerySize(bytes)) return true;
    // CloseDevice does not clear m_error, so DeviceError still answers after closing.
    m_error = m_hDevice->LastError();
    return false;
}

bool CStoReader::SeekDevice(uint64_t address, int moveMethod, uint64_t* newPosition) {
    // Whatever happens below, a failed seek must never leave the old position in force.
    bool wasValid = m_positionValid;
    m_positionValid = false;
    uint64_t size = 0;
    if (!DeviceSize(&size)) return false;
    uint64_t target = address;
    if (moveMethod == FILE_CURRENT) {
        // A wrapped sum would be small and pass the size check below. A relative move also needs a
        // position that was good before this call, so after a failure only FILE_BEGIN or FILE_END
        // can recover.
        if (!wasValid || address > UINT64_MAX - m_position) return false;
        target = m_position + address;
    } else if (moveMethod == FILE_END) {
        if (address > UINT64_MAX - size) return false;
        // The address is unsigned, so from the end only 0 passes the range check.
        target = size + address;
    } else if (moveMethod != FILE_BEGIN) {
        return false;
    }
    if (target > size) {
        kxp::DebugTrace("address = %llx error=%x\n", static_cast<unsigned long long>(target),
                        static_cast<unsigned>(kxp::DiskError::OutOfRange));
        m_error = kxp::DiskError::OutOfRange;
        return false;
    }
    // Address 1,000 becomes 512 and the call still succeeds; newPosition tells the caller the
    // rounded value.
    if (target % kxp::kSectorSize) {
        target -= target % kxp::kSectorSize;
        kxp::DebugTrace("repair address = %llx\n", static_cast<unsigned long long>(target));
    }
    m_position = target;
    m_positionValid = true;
    if (newPosition) *newPosition = target;
    return true;
}

bool CStoReader::ReadDevice(void* buffer, uint32_t count) {
    if (!m_hDevice || !m_positionValid) return false;
    if (!m_hDevice->ReadAt(m_position, buffer, count)) {
        m_error = m_hDevice->LastError();
        m_positionValid = false;
        return false;
    }
    m_position += count;
    return true;
}

bool CStoReader::WriteDevice(const void* buffer, uint32_t count) {
    if (!m_hDevice) {
        kxp::DebugTrace("m_hDevice == INVALID_HANDLE_VALUE\n");
        return false;
    }
    if (!m_positionValid) {
        kxp::DebugTrace("WriteDevice - no valid position after a failed seek\n");
        return false;
    }
    if (!m_hDevice->WriteAt(m_position, buffer, count)) {
        m_error = m_hDevice->LastError();
        m_positionValid = false;
        kxp::DebugTrace("WriteDevice GetLastError= %x\n", static_cast<unsigned>(m_error));
        return false;
    }
    m_position += count;
    return true;
}

bool CStoReader::DismountVolume() {
    if (!m_hDevice) return false;
    if (m_hDevice->PrepareForWrites()) return true;
    m_error = m_hDevice->LastError();
    kxp::DebugTrace("CStoReader::DismountVolume - %s\n", kxp::DiskErrorText(m_error));
    return false;
}

void CStoReader::CloseDevice() {
    if (!m_hDevice) return;
    m_hDevice->Flush();
    m_hDevice.reset();
    m_positionValid = false;
}
