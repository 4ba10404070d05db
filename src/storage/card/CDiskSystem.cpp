#include "storage/card/CDiskSystem.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/disk/DriveMap.h"
#include "platform/system/DebugLog.h"
#include "storage/card/BootVolumeWriter.h"

using namespace cardlayout;

namespace {

// A null callback is allowed, so a format can run without a progress display.
void Progress(CardProgressCallback callback, void* user, int percent) {
    if (callback) callback(user, percent);
}

}  // namespace

bool CDiskSystem::WriteAt(uint64_t address, const void* data, uint32_t count) {
    // The device rounds unaligned seeks down; a write must never land anywhere but where asked.
    if (address % kSector) return false;
    // A failed seek ends the expression, so no data goes out at whatever position the device had
    // before.
    return SeekDevice(address, FILE_BEGIN) && WriteDevice(data, count);
}

bool CDiskSystem::ReadAt(uint64_t address, void* data, uint32_t count) {
    if (address % kSector) return false;
    return SeekDevice(address, FILE_BEGIN) && ReadDevice(data, count);
}

bool CDiskSystem::FindDisk(char16_t letter, int* physical, int* partition, uint64_t* sectors,
                           bool minimumCheck, int* code) {
    *code = -1;
    // The lookup takes a plain char. Without this test the cast could turn a wide character into
    // another drive's letter: 0x0145 would become 'E'.
    if (letter > 0x7F) return false;
    kxp::DriveInfo info;
    if (!kxp::DriveMap::Instance().QueryDrive(static_cast<char>(letter), &info)) return false;
    std::printf("%d %d\n", info.physical, info.partition);
    *physical = info.physical;
    *partition = info.partition;
    *sectors = info.sizeBytes / kSector;
    // The outputs are already filled in here, so a caller that gets -8 still learns the card's
    // size. A card of exactly the limit is refused as well.
    if (minimumCheck && *sectors <= kMinCameraCardSectors) {
        *code = -8;
        return false;
    }
    *code = 0;
    return true;
}

bool CDiskSystem::CalcGeometry(uint64_t sectors) {
    uint16_t heads = 0, spt = 0, cylinders = 0;
    // The members change only on success; a size without a geometry leaves the earlier values
    // standing.
    if (!GeometryFor(sectors, &heads, &spt, &cylinders)) return false;
    m_nHeads = static_cast<uint8_t>(heads);
    m_nSectorsPerTrack = static_cast<uint8_t>(spt);
    m_nCylinders = cylinders;
    return true;
}

bool CDiskSystem::MakeFat32(uint64_t cardSectors, int type, CardProgressCallback callback,
                            void* user) {
    Fat32Layout l;
    // The geometry is worked out from the sectors behind the volume start, not from the whole
    // card. Both results are needed before the first write, so a refusal here leaves the card
    // untouched.
    if (!ComputeFat32Layout(cardSectors, type, &l) || !CalcGeometry(cardSectors - l.volumeStart)) {
        return false;
    }
    // Below 65,525 clusters every other system takes a volume for FAT16 whatever it says, and
    // would read and write it wrongly: such small cards get no PC format.
    if (type == 1 && l.clusters < 65525) {
        kxp::DebugTrace("CDiskSystem::MakeFat32 - %u clusters are too few for FAT32\n", l.clusters);
        return false;
    }
    const uint64_t v = l.volumeStart * kSector;

    // The reserved area, with the boot sector not yet recognisable (no cluster size, no
    // signature) until everything behind it is written. The backup at sector 6 is complete.
    std::vector<uint8_t> reserved(static_cast<size_t>(l.reserved) * kSector, 0);
    // The boot sector goes to sector 0 and the FSInfo sector to sector 1, with copies at 6 and 7,
    // so the reserved area must have at least eight sectors. The backup is taken before bytes 13,
    // 510 and 511 are cleared, which is why it stays complete.
    BuildFat32BootSector(l, type, reserved.data());
    std::memcpy(reserved.data() + 6 * kSector, reserved.data(), kSector);
    if (type == 1) {
        // The root directory already occupies one cluster, so one less is free and the search for
        // free space starts right behind it.
        BuildFsInfoSector(reserved.data() + kSector, l.clusters - 1, kRootCluster + 1);
    } else {
        BuildFsInfoSector(reserved.data() + kSector);
    }
    std::memcpy(reserved.data() + 7 * kSector, reserved.data() + kSector, kSector);
    reserved[13] = 0;
    reserved[510] = reserved[511] = 0;
    if (!WriteAt(v, reserved.data(), static_cast<uint32_t>(reserved.size()))) return false;

    constexpr uint32_t kChunkSectors = 64;
    std::vector<uint8_t> chunk(kChunkSectors * kSector);
    uint64_t written = 0;
    // The total counts the reserved area and the root cluster too, while only FAT sectors are
    // added to the running count. The percentage therefore stays below 100 until the boot sector
    // is finished.
    const uint64_t whole =
        l.reserved + static_cast<uint64_t>(l.fatCount) * l.fatSectors + l.sectorsPerCluster;
    for (uint32_t k = 0; k < l.fatCount; ++k) {
        uint64_t fatStart = v + (l.reserved + static_cast<uint64_t>(k) * l.fatSectors) * kSector;
        for (uint32_t s = 0; s < l.fatSectors; s += kChunkSectors) {
            // The last chunk may be short: a FAT of 100 sectors is written as 64 and then 36, so
            // the zeros never run past its end.
            uint32_t n = std::min(kChunkSectors, l.fatSectors - s);
            std::fill(chunk.begin(), chunk.end(), 0);
            // Entries 0 and 1 are reserved by FAT32. Entry 2 ends the chain of the root directory,
            // which is one cluster long. Each FAT copy gets the same start.
            if (s == 0) {
                PutLE32(chunk.data(), kFat32MediaEntry);
                PutLE32(chunk.data() + 4, kFat32EndOfChain);
                PutLE32(chunk.data() + 8, kFat32EndOfChain);
            }
            if (!WriteAt(fatStart + static_cast<uint64_t>(s) * kSector, chunk.data(),
                         n * kSector)) {
                return false;
            }
            written += n;
            if (type == 1) Progress(callback, user, static_cast<int>(written * 100 / whole));
        }
    }
    // A zero first byte ends a FAT directory. Without this clearing, old bytes in the cluster
    // could show up as files.
    std::vector<uint8_t> rootCluster(static_cast<size_t>(l.sectorsPerCluster) * kSector, 0);
    if (!WriteAt(v + l.RootSector() * kSector, rootCluster.data(),
                 static_cast<uint32_t>(rootCluster.size()))) {
        return false;
    }

    uint8_t boot[kSector];
    // The sector is read back and given its three missing fields, so a single write turns the
    // finished volume valid. If an earlier step fails, the main boot sector stays without its
    // signature.
    if (!ReadAt(v, boot, kSector)) return false;
    boot[13] = static_cast<uint8_t>(l.sectorsPerCluster);
    boot[510] = 0x55;
    boot[511] = 0xAA;
    if (!WriteAt(v, boot, kSector)) return false;
    if (type == 1) Progress(callback, user, 100);
    return true;
}

uint64_t CDiskSystem::LocateCardVolume(uint64_t cardSectors, uint8_t* b1, uint8_t* /*b2*/,
                                       bool write) {
    // Only a failed read closes the device here; the other refusals leave it open for the caller
    // to close.
    if (!ReadAt(kCardVolumeOffset, b1, kSector)) {
        CloseDevice();
        return 0;
    }
    if (!HasBootSignature(b1)) return 0;
    char cls = CardVolumeClass(b1);
    if (cls == '0' || GetLE16(b1 + 11) != kSector) return 0;
    uint32_t spc = b1[13];
    uint32_t fats = b1[16];
    // The fixed root directory of a FAT16 volume is rounded up to whole sectors: 512 entries take
    // 16,384 bytes, or 32 sectors. With an entry count of 0 the result is 0.
    uint64_t dirSectors = (GetLE16(b1 + 17) * 32ull + 511) / 512;
    // The 16-bit sector count is used when it is set; zero means that the count is in the 32-bit
    // field.
    uint64_t total = GetLE16(b1 + 19) ? GetLE16(b1 + 19) : GetLE32(b1 + 32);
    uint64_t fatSize = cls == '3' ? GetLE32(b1 + 36) : GetLE16(b1 + 22);
    // A cluster size of zero would divide by zero below.
    if (spc == 0 || (cls == '3' && fatSize > 0xFFFFF)) return 0;
    uint64_t rootSector = GetLE16(b1 + 14) + fats * fatSize;
    // The second test keeps the subtraction in the cluster count from wrapping around on a damaged
    // boot sector.
    if (rootSector + dirSectors < 2ull * spc || rootSector + dirSectors > total) return 0;
    uint64_t clusters = (total - dirSectors - rootSector) / spc;
    m_nRootSector = static_cast<uint32_t>(rootSector);
    // Readers stop here, before anything is written. The file count keeps its earlier value in
    // that case; only the root sector is updated.
    if (!write) return rootSector * kSector;

    // Recording files are addressed in fixed 32 KiB clusters from a one-cluster root: only a
    // FAT32 volume of exactly that shape may be given files.
    if (cls != '3' || spc != kCardSectorsPerCluster) return 0;
    const uint64_t root = kCardVolumeOffset + rootSector * kSector;
    const uint32_t files = RecordingFilesFor(clusters);
    const uint64_t fatStart = kCardVolumeOffset + GetLE16(b1 + 14) * static_cast<uint64_t>(kSector);
    // Each file is given 32 FAT sectors, room for 4,096 four-byte entries, and the extra sector
    // covers the entries in front of the first file. Two files need 65 sectors.
    const uint32_t fatSectorsUsed = files * 32 + 1;
    // This is tested before the first write, so a volume too small for the chains or the root
    // cluster is left as it was.
    if (fatSectorsUsed > fatSize || root + kCardClusterBytes > cardSectors * kSector) return 0;
    m_nFiles = files;

    // The device takes whole sectors, so the size is rounded up: 17 entries of 32 bytes fill 544
    // bytes and 1,024 are written. With no files the buffer is empty and the write is skipped.
    std::vector<uint8_t> dir((files * kDirEntryBytes + kSector - 1) / kSector * kSector, 0);
    for (uint32_t k = 1; k <= files; ++k)
        BuildRecordingEntry(k, dir.data() + (k - 1) * kDirEntryBytes);
    if (!dir.empty() && !WriteAt(root, dir.data(), static_cast<uint32_t>(dir.size()))) return 0;

    uint8_t marker[kSector];
    BuildMarkerSector(cardSectors, marker);
    if (!WriteAt(root + kMarkerOffset, marker, kSector)) return 0;

    std::vector<uint8_t> fat(static_cast<size_t>(fatSectorsUsed) * kSector);
    // The FAT is read first so that the entries outside the files' chains, such as the root
    // directory's, survive the write.
    if (!ReadAt(fatStart, fat.data(), static_cast<uint32_t>(fat.size()))) return 0;
    for (uint32_t k = 1; k <= files; ++k) {
        uint32_t first = RecordingFileCluster(k);
        for (uint32_t i = 0; i < kClustersPerFile; ++i) {
            uint32_t c = first + i;
            // Each file is one unbroken run: every entry names the next cluster and the last one
            // ends the chain.
            PutLE32(fat.data() + 4ull * c, i + 1 < kClustersPerFile ? c + 1 : kFat32EndOfChain);
        }
    }
    if (!WriteAt(fatStart, fat.data(), static_cast<uint32_t>(fat.size()))) return 0;
    std::vector<uint8_t> check(fat.size());
    // The chains are read back and compared, so a card that accepts the write but returns other
    // bytes counts as a failure.
    if (!ReadAt(fatStart, check.data(), static_cast<uint32_t>(check.size())) || check != fat) {
        return 0;
    }
    return rootSector * kSector;
}

bool CDiskSystem::ReadProgramFile(std::vector<uint8_t>* bytes, std::string* name) {
    char path[4096];
    // The call adds no terminating zero, so one byte of the buffer is kept free for it.
    ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return false;
    path[n] = 0;
    const char* slash = std::strrchr(path, '/');
    *name = slash && slash[1] ? slash + 1 : "OrvoPlayer.exe";
    // Read it now, before the card is written: the program may be running from that card.
    int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bytes->clear();
    uint8_t buf[65536];
    ssize_t got;
    while ((got = ::read(fd, buf, sizeof buf)) > 0) bytes->insert(bytes->end(), buf, buf + got);
    ::close(fd);
    // The loop also ends on a read error, with -1. Only a clean end of file counts, so a partly
    // read program is never copied.
    return got == 0;
}

bool CDiskSystem::FormatCameraCard(const std::u16string& drive, const uint8_t* image,
                                   uint32_t length, CardProgressCallback callback, void* user,
                                   int* code) {
    int localCode = -1;
    if (!code) code = &localCode;
    *code = -1;
    int physical = -1, partition = -1;
    uint64_t sectors = 0;
    if (drive.empty() || !FindDisk(drive[0], &physical, &partition, &sectors, true, code)) {
        return false;
    }
    *code = -1;
    // The boot template is the whole boot area; anything else would leave it half written or
    // spill into the area behind it.
    if (!image || length != kBootAreaBytes) return false;
    if (!OpenDevice(physical, kxp::DiskAccess::ReadWrite)) return false;
    DeviceCloser closer(this);
    if (IsDeviceReadOnly()) return false;
    uint64_t deviceBytes = 0;
    if (!DeviceSize(&deviceBytes) || deviceBytes / kSector != sectors) return false;

    std::vector<uint8_t> program;
    std::string programName;
    if (!ReadProgramFile(&program, &programName) || program.size() > BootVolumeWriter::Capacity()) {
        kxp::DebugTrace("CDiskSystem::FormatCameraCard - the program file cannot be copied\n");
        return false;
    }
    Fat32Layout layout;
    if (!ComputeFat32Layout(sectors, 2, &layout)) return false;
    Progress(callback, user, 5);
    if (!DismountVolume()) return false;

    std::vector<uint8_t> boot(image, image + length);
    PutLE32(boot.data() + kBootTotalSectorsOffset, static_cast<uint32_t>(sectors));
    if (!WriteAt(0, boot.data(), length)) return false;
    if (!MakeFat32(sectors, 2, nullptr, nullptr)) return false;
    uint8_t b1[kSector], b2[kSector];
    uint64_t rootOffset = LocateCardVolume(sectors, b1, b2, true);
    if (rootOffset == 0) return false;
    const uint64_t root = kCardVolumeOffset + rootOffset;

    // Each recording file starts with an empty sector, so the camera sees no old recording.
    std::vector<uint8_t> dir(kDirectoryBytes);
    if (!ReadAt(root, dir.data(), kDirectoryBytes)) return false;
    const uint8_t zero[kSector] = {};
    double p = 5.0;
    for (uint32_t i = 0; i < kDirectoryBytes / kDirEntryBytes; ++i) {
        const uint8_t* e = dir.data() + i * kDirEntryBytes;
        if (e[0] == 0) break;
        if (e[0] == 'D' || e[0] == 0xE5) continue;
        if (e[0] != 'P') return false;
        uint32_t cluster = (static_cast<uint32_t>(GetLE16(e + 20)) << 16) | GetLE16(e + 26);
        if (cluster < kFirstFileCluster) return false;
        if (!WriteAt(ClusterAddress(root, cluster), zero, kSector)) return false;
        Progress(callback, user, static_cast<int>(p));
        p += 93.0 / m_nFiles;
    }

    uint8_t settings[kSector];
    if (!ReadAt(root + kSettingsOffset, settings, kSector)) return false;
    settings[kSetTimeZoneMark] = kValidMark;
    settings[kSetTimeZone] = static_cast<uint8_t>(GetTimeZoneHours());
    if (!WriteAt(root + kSettingsOffset, settings, kSector)) return false;

    uint8_t ff[kSector];
    std::memset(ff, 0xFF, sizeof ff);
    if (!WriteAt(kFirmwareSlot1, ff, kSector) || !WriteAt(kFirmwareSlot2, ff, kSector)) {
        return false;
    }

    std::string why;
    if (!BootVolumeWriter::PutFile(*Device(), programName, program.data(), program.size(), &why)) {
        kxp::DebugTrace("CDiskSystem::FormatCameraCard - program copy failed: %s\n", why.c_str());
        return false;
    }
    Progress(callback, user, 100);
    bool flushed = Device()->Flush();
    CloseDevice();
    if (!flushed) return false;
    *code = 0;
    if (auto entry = kxp::DriveMap::Instance().ByPhysical(physical)) kxp::EjectDisk(*entry);
    return true;
}

bool CDiskSystem::FormatPcCard(const std::u16string& drive, CardProgressCallback callback,
                               void* user) {
    int physical = -1, partition = -1, code = -1;
    uint64_t sectors = 0;
    if (drive.empty() || !FindDisk(drive[0], &physical, &partition, &sectors, false, &code)) {
        return false;
    }
    if (!OpenDevice(physical, kxp::DiskAccess::ReadWrite)) return false;
    DeviceCloser closer(this);
    if (IsDeviceReadOnly() || !DismountVolume() || !MakeFat32(sectors, 1, callback, user))
        return false;
    if (!Device()->Flush()) return false;
    Progress(callback, user, 100);
    return true;
}
