// The settings-sector tools, firmware upload, the speed test, the write test and the time file
// of CDiskSystem.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "platform/disk/DriveMap.h"
#include "platform/system/Clock.h"
#include "platform/system/DebugLog.h"
#include "platform/system/TimeZone.h"
#include "storage/card/BootVolumeWriter.h"
#include "storage/card/CDiskSystem.h"
#include "storage/card/Cmd5Capi.h"

using namespace cardlayout;

namespace {

// The 8-bit form of a digest result: its 32 characters as bytes, empty for an error text.
std::string DigestBytes(const std::u16string& digest) {
    // An error text gives an empty string, which SameBytes can never match and ChangePassword
    // refuses to store.
    if (!Cmd5Capi::IsDigest(digest)) return {};
    return std::string(digest.begin(), digest.end());
}

// The older stored form: the first 32 bytes of the digest's UTF-16LE text.
std::string WideDigestBytes(const std::u16string& digest) {
    if (!Cmd5Capi::IsDigest(digest)) return {};
    std::string bytes;
    // Sixteen characters of two bytes each fill the 32 bytes, so this form covers only the first
    // half of the digest. The low byte comes first: 'a' is stored as 0x61 0x00.
    for (size_t i = 0; i < 16; ++i) {
        bytes.push_back(static_cast<char>(digest[i] & 0xFF));
        bytes.push_back(static_cast<char>(digest[i] >> 8));
    }
    return bytes;
}

bool SameBytes(const uint8_t* stored, const std::string& form) {
    // The length is compared first, so a failed digest, being empty, never passes for a match and
    // memcmp never reads past the form.
    return form.size() == kSetPasswordLen && std::memcmp(stored, form.data(), kSetPasswordLen) == 0;
}

// Memory from posix_memalign must go back through free, not through delete[].
struct AlignedFree {
    void operator()(uint8_t* p) const { std::free(p); }
};

kxp::RawDiskPtr OpenForWriting(const std::u16string& drive, std::string* error) {
    if (drive.empty() || drive[0] > 0x7F) {
        if (error) *error = "no drive";
        return nullptr;
    }
    const auto entry = kxp::DriveMap::Instance().ByLetter(static_cast<char>(drive[0]));
    if (!entry) {
        if (error) *error = "no such drive";
        return nullptr;
    }
    kxp::DiskError err = kxp::DiskError::None;
    kxp::RawDiskPtr disk =
        kxp::DriveMap::Instance().OpenPhysical(entry->physical, kxp::DiskAccess::ReadWrite, &err);
    if (!disk || disk->IsReadOnly()) {
        if (error) *error = disk ? "write-protected" : kxp::DiskErrorText(err);
        return nullptr;
    }
    return disk;
}

}  // namespace

// West of UTC the same truncation applies: a bias of 210 minutes (UTC-3:30) gives -3.
int8_t CDiskSystem::GetTimeZoneHours() {
    // The bias is minutes west of UTC; integer division truncates toward zero (UTC+5:30 -> 5).
    return static_cast<int8_t>(-(kxp::StandardBiasMinutes() / 60));
}

int CDiskSystem::OpenCard(const std::u16string& drive, uint64_t* rootAddress, bool dismount) {
    int physical = -1, partition = -1, code = -1;
    uint64_t n = 0;
    if (drive.empty() || !FindDisk(drive[0], &physical, &partition, &n, true, &code)) {
        return code == -8 ? -8 : -1;
    }
    if (!OpenDevice(physical, kxp::DiskAccess::ReadWrite)) {
        return DeviceError() == kxp::DiskError::AccessDenied ? -13 : -1;
    }
    // Before anything is read that will be written back: a mounted file system may still hold
    // newer copies of these sectors, which it writes out as it goes.
    if (dismount && !DismountVolume()) {
        CloseDevice();
        return -1;
    }
    uint8_t b1[kSector], b2[kSector];
    uint64_t offset = LocateCardVolume(n, b1, b2, false);
    if (offset == 0) {
        CloseDevice();
        return -1;
    }
    *rootAddress = kCardVolumeOffset + offset;
    return 0;
}

// The root address counts from the start of the device, as OpenCard returns it, not from the card
// volume.
bool CDiskSystem::ReadSettings(uint64_t rootAddress, uint8_t* sector) {
    return SeekDevice(rootAddress + kSettingsOffset, FILE_BEGIN) && ReadDevice(sector, kSector);
}

int CDiskSystem::SetTimeZone(const std::u16string& drive, int hours) {
    uint64_t root = 0;
    // Every card that is opened comes here: its mounts are taken down only when the zone is
    // really written.
    if (OpenCard(drive, &root, false) != 0) return -1;
    DeviceCloser closer(this);
    uint8_t s[kSector];
    // A sector that could not be read is never written back: it would wipe the password.
    if (!ReadSettings(root, s)) return -1;
    uint8_t h = static_cast<uint8_t>(static_cast<int8_t>(hours));
    if (s[kSetTimeZoneMark] == kValidMark && s[kSetTimeZone] == h) return 0;
    if (!DismountVolume() || !ReadSettings(root, s)) return -1;
    s[kSetTimeZoneMark] = kValidMark;
    s[kSetTimeZone] = h;
    if (!SeekDevice(root + kSettingsOffset, FILE_BEGIN) || !WriteDevice(s, kSector)) return -1;
    return Device()->Flush() ? 0 : -1;
}

int CDiskSystem::WriteSettings(const std::u16string& drive, int resolution, int frameRate,
                               int tvOutput, int microphone, int x, int y, int z) {
    uint64_t root = 0;
    if (OpenCard(drive, &root, true) != 0) return -1;
    DeviceCloser closer(this);
    uint8_t s[kSector];
    if (!ReadSettings(root, s)) return -1;
    s[kSetTvOutput] = (tvOutput & 0xFF) != 0 ? 1 : 0;
    s[kSetResolution] = (resolution & 0xFF) == 0 ? 1 : 0;
    s[kSetFrameRate] = (frameRate & 0xFF) == 0 ? 1 : 0;
    s[kSetMicrophone] = (microphone & 0xFF) != 0 ? 1 : 0;
    s[kSetSensX] = static_cast<uint8_t>(x);
    s[kSetSensY] = static_cast<uint8_t>(y);
    s[kSetSensZ] = static_cast<uint8_t>(z);
    std::memset(s + 32, 0, 7);
    s[kSetValidMark] = kValidMark;
    if (!SeekDevice(root + kSettingsOffset, FILE_BEGIN) || !WriteDevice(s, kSector)) return -1;
    return Device()->Flush() ? 0 : -1;
}

bool CDiskSystem::PasswordMatches(const uint8_t* s, const std::u16string& password) {
    Cmd5Capi md5;
    // The full 8-bit digest is tried first, then the older half-length wide form, so cards with
    // either form can be opened.
    if (SameBytes(s, DigestBytes(md5.HashAnsi(password)))) return true;
    return SameBytes(s, WideDigestBytes(md5.HashWide(password)));
}

int CDiskSystem::CheckPassword(const std::u16string& drive, const std::u16string& password) {
    uint64_t root = 0;
    // Only reads: the card's mounts stay.
    int code = OpenCard(drive, &root, false);
    if (code != 0) return code;
    DeviceCloser closer(this);
    uint8_t s[kSector];
    if (!ReadSettings(root, s)) return -1;
    if (PasswordIsEmpty(s) || PasswordMatches(s, password)) return 0;
    return -4;
}

int CDiskSystem::ChangePassword(const std::u16string& drive, const std::u16string& oldPassword,
                                const std::u16string& newPassword) {
    uint64_t root = 0;
    if (OpenCard(drive, &root, true) != 0) return -1;
    DeviceCloser closer(this);
    uint8_t s[kSector];
    if (!ReadSettings(root, s)) return -1;
    bool accepted = PasswordMatches(s, oldPassword) || (oldPassword.empty() && PasswordIsEmpty(s));
    if (!accepted) return oldPassword.empty() ? -2 : -3;
    if (newPassword.empty()) {
        std::memset(s + kSetPassword, 0, kSetPasswordLen);
    } else {
        Cmd5Capi md5;
        std::string digest = DigestBytes(md5.HashAnsi(newPassword));
        // A password without an 8-bit form has no digest the card could keep.
        if (digest.size() != kSetPasswordLen) return -12;
        std::memcpy(s + kSetPassword, digest.data(), kSetPasswordLen);
    }
    if (!SeekDevice(root + kSettingsOffset, FILE_BEGIN) || !WriteDevice(s, kSector) ||
        !Device()->Flush()) {
        return -12;
    }
    return 0;
}

int CDiskSystem::UploadFirmware(const std::u16string& drive, const uint8_t* image, uint32_t length,
                                uint32_t checkValue, uint32_t expectedWord, int positionMiB) {
    uint64_t root = 0;
    if (OpenCard(drive, &root, true) != 0) return -1;
    DeviceCloser closer(this);
    bool byWord = image && length >= 4096 && GetLE32(image + 4092) == expectedWord;
    bool byName = image && length >= 6 && std::memcmp(image, "KXBOOT", 6) == 0;
    if (!byWord && !byName) return -5;

    uint64_t slot = 0;
    if (positionMiB == 0) {
        bool big = length >= 688636 && GetLE32(image + 688632) != 0;
        slot = big ? kFirmwareSlot1 : kFirmwareSlot2;
    } else if (positionMiB * kMiB == kFirmwareSlot1 || positionMiB * kMiB == kFirmwareSlot2) {
        slot = static_cast<uint64_t>(positionMiB) * kMiB;
    } else {
        return -5;  // only the two slots take firmware
    }
    // The image goes in whole chunks behind a header sector; what does not fit its slot would
    // run into the next slot or the card volume's boot sector and FAT.
    const uint64_t chunks = (static_cast<uint64_t>(length) + kFirmwareChunk - 1) / kFirmwareChunk;
    const uint64_t slotBytes = slot == kFirmwareSlot1 ? kFirmwareSlot1Bytes : kFirmwareSlot2Bytes;
    if (kSector + chunks * kFirmwareChunk > slotBytes) return -5;

    uint8_t boot[kSector];
    if (!SeekDevice(0, FILE_BEGIN) || !ReadDevice(boot, kSector)) return -1;
    if (!HasBootSignature(boot)) return -7;
    if (FirstBootSectorIndex(boot) == 1 &&
        (!SeekDevice(kSector, FILE_BEGIN) || !ReadDevice(boot, kSector))) {
        return -1;
    }
    if (std::memcmp(boot + 43, "KXFS", 4) != 0) return -7;

    std::unique_ptr<uint8_t[]> chunk(new (std::nothrow) uint8_t[kFirmwareChunk]);
    if (!chunk) return -6;
    std::memset(chunk.get(), 0, kSector);
    PutLE32(chunk.get(), checkValue);
    PutLE32(chunk.get() + 4, length);
    if (!SeekDevice(slot, FILE_BEGIN) || !WriteDevice(chunk.get(), kSector)) return -1;
    for (uint64_t i = 0; i < chunks; ++i) {
        uint64_t offset = i * kFirmwareChunk;
        uint64_t n = std::min<uint64_t>(kFirmwareChunk, length - offset);
        std::memset(chunk.get(), 0, kFirmwareChunk);
        std::memcpy(chunk.get(), image + offset, n);
        if (!WriteDevice(chunk.get(), kFirmwareChunk)) return -1;
    }
    if (!Device()->Flush()) return -1;
    CloseDevice();
    // The firmware is on the card, but a card that stops answering now is still a failure.
    return SetTimeZone(drive, GetTimeZoneHours()) == 0 ? 0 : -1;
}

int CDiskSystem::TestSpeed(const std::u16string& drive, CardProgressCallback callback, void* user,
                           CardSpeedResult* result) {
    int physical = -1, partition = -1, code = -1;
    uint64_t sectors = 0;
    if (drive.empty() || !FindDisk(drive[0], &physical, &partition, &sectors, true, &code)) {
        return -1;
    }
    // Timing must reach the medium: a direct handle where the device allows it, otherwise
    // flushes and a dropped cache around each phase.
    if (!OpenDeviceDirect(physical)) return -1;
    DeviceCloser closer(this);
    if (IsDeviceReadOnly() || !DismountVolume()) return -1;
    uint8_t b1[kSector], b2[kSector];
    if (LocateCardVolume(sectors, b1, b2, false) == 0) return -1;
    const bool direct = Device()->IsDirect();
    constexpr uint32_t kBlock = 65536;
    void* raw = nullptr;
    if (posix_memalign(&raw, 4096, kBlock) != 0) return -1;
    std::unique_ptr<uint8_t, AlignedFree> block(static_cast<uint8_t*>(raw));

    uint64_t a = (sectors - kCardVolumeSector) * kSector;
    if (!direct && !Device()->DropCache()) return -1;
    uint32_t t0 = kxp::GetTickCount();
    for (int i = 0; i < 10; ++i, a += kBlock) {
        if (!SeekDevice(a, FILE_BEGIN) || !ReadDevice(block.get(), kBlock)) return -1;
    }
    // A phase too quick for the tick still counts as one millisecond.
    uint32_t t1 = std::max<uint32_t>(kxp::GetTickCount() - t0, 1);
    double readSpeed = 1000.0 / t1 * 64 * 10;

    if (!direct && !Device()->DropCache()) return -1;
    t0 = kxp::GetTickCount();
    for (int i = 0; i < 2000; ++i, a += kBlock) {
        // Every block is written back with the bytes just read from it.
        if (!SeekDevice(a, FILE_BEGIN) || !ReadDevice(block.get(), kBlock) ||
            !SeekDevice(a, FILE_BEGIN) || !WriteDevice(block.get(), kBlock)) {
            return -1;
        }
        if (callback) callback(user, i / 20 + 1);
    }
    if (!SeekDevice(0, FILE_BEGIN) || !ReadDevice(block.get(), kSector) ||
        !SeekDevice(0, FILE_BEGIN) || !WriteDevice(block.get(), kSector) || !Device()->Flush()) {
        return -1;
    }
    uint32_t t2 = std::max<uint32_t>(kxp::GetTickCount() - t0, 1);
    if (result) {
        result->readSpeed = static_cast<int>(readSpeed);
        result->writeSpeed = static_cast<int>(131072000u / t2);
    }
    return 0;
}

std::string CDiskSystem::FormatSpeedText(const std::string& readLabel,
                                         const std::string& writeLabel,
                                         const CardSpeedResult& result) {
    char text[512];
    // Labels too long for the buffer are cut off; the text is terminated in any case.
    std::snprintf(text, sizeof text, "%s%d kB/sec  %s%d kB/sec", readLabel.c_str(),
                  result.readSpeed, writeLabel.c_str(), result.writeSpeed);
    return text;
}

bool CDiskSystem::IsWritable(const std::u16string& drive) {
    return OpenForWriting(drive, nullptr) != nullptr;
}

std::array<uint8_t, 8> CDiskSystem::SetupBinBytes(int64_t seconds) {
    std::array<uint8_t, 8> b{};
    const uint64_t v = static_cast<uint64_t>(seconds);
    for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(v >> (56 - 8 * i));
    return b;
}

bool CDiskSystem::WriteSetupBin(const std::u16string& drive, int64_t seconds, std::string* error) {
    kxp::RawDiskPtr disk = OpenForWriting(drive, error);
    if (!disk) return false;
    // The boot volume's FAT and directory are read and written back.
    if (!disk->PrepareForWrites()) {
        if (error) *error = kxp::DiskErrorText(disk->LastError());
        return false;
    }
    const std::array<uint8_t, 8> bytes = SetupBinBytes(seconds);
    if (!BootVolumeWriter::PutFile(*disk, "setup.bin", bytes.data(), bytes.size(), error))
        return false;
    if (!disk->Flush()) {
        if (error) *error = kxp::DiskErrorText(disk->LastError());
        return false;
    }
    return true;
}
