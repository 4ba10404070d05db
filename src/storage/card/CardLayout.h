#pragma once
// The camera's own card layout, the one description of what lies where on a card.
//
// Addresses are byte offsets from the first byte of the card (the whole disk); a sector is 512
// bytes; numbers on the card are little-endian.
//
//   0            96 sectors  boot area: a small FAT16 volume (boot sector, two FATs, root)
//   49,152       ...         not touched by raw access (the boot-area volume's data clusters)
//   0x7800000    5 MiB       firmware slot 1
//   0x7D00000    3 MiB       firmware slot 2
//   0x8000000    rest        the card volume: FAT32 with pre-allocated 128 MiB recording files
//
// The card volume's root directory is its cluster 2 (32 KiB); behind the 256 directory entries
// it holds the lock map, the marker sector and the settings sector.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

static_assert(std::endian::native == std::endian::little,
              "on-card records are read in place: little-endian hosts only");

namespace cardlayout {

// --- little-endian fields in sector buffers ---
inline uint16_t GetLE16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t GetLE32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void PutLE16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutLE32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// --- regions ---
constexpr uint32_t kSector = 512;
constexpr uint64_t kMiB = 1024 * 1024;
constexpr uint32_t kBootAreaSectors = 96;
constexpr uint32_t kBootAreaBytes = kBootAreaSectors * kSector;  // 49,152
constexpr uint64_t kFirmwareSlot1 = 0x7800000;                   // 120 MiB
constexpr uint64_t kFirmwareSlot1Bytes = 5 * kMiB;
constexpr uint64_t kFirmwareSlot2 = 0x7D00000;  // 125 MiB
constexpr uint64_t kFirmwareSlot2Bytes = 3 * kMiB;
constexpr uint32_t kFirmwareChunk = 102400;  // images are written in whole chunks of this size
constexpr uint64_t kCardVolumeOffset = 0x8000000;  // 128 MiB
constexpr uint32_t kCardVolumeSector = 262144;

// Cards of this many sectors or fewer (2 GiB) are too small for the camera layout.
constexpr uint64_t kMinCameraCardSectors = 4194304;
// The largest volume the geometry table covers (64 GiB).
constexpr uint64_t kMaxGeometrySectors = 134217728;

// --- boot area (the FAT16 template) ---
constexpr uint32_t kBootTemplateTotalSectors = 245760;  // the template's own 32-bit total
constexpr uint32_t kBootSectorsPerCluster = 32;
constexpr uint32_t kBootReservedSectors = 4;
constexpr uint32_t kBootFatSectors = 30;
constexpr uint32_t kBootRootEntries = 512;
constexpr uint32_t kBootRootSector = 64;
constexpr uint32_t kBootDataSector = 96;
// 30 FAT sectors hold entries 0..7679; cluster 7679 would start exactly at firmware slot 1, so
// nothing we write into the boot-area volume ever uses a cluster above this one.
constexpr uint32_t kBootLastUsableCluster = 7678;
constexpr uint32_t kBootTotalSectorsOffset = 32;  // the field the formatter sets to the card size

// Fills the 49,152-byte boot template (total sectors 245,760).
void BuildBootTemplate(uint8_t* out);

// --- card volume ---
constexpr uint32_t kCardSectorsPerCluster = 64;
constexpr uint32_t kCardClusterBytes = 32768;  // fixed for recording-file addresses
constexpr uint32_t kRootCluster = 2;
constexpr uint32_t kFirstFileCluster = 3;
constexpr uint32_t kClustersPerFile = 4096;
constexpr uint32_t kRecordingFileBytes = 0x8000000;  // 128 MiB
constexpr uint32_t kMaxCardFiles = 256;              // what the directory and lock map hold
constexpr uint32_t kFat32EndOfChain = 0x0FFFFFFF;
constexpr uint32_t kFat32MediaEntry = 0x0FFFFFF8;
constexpr uint32_t kCardVolumeId = 0x12345678;

// Offsets inside the root-directory cluster.
constexpr uint32_t kDirectoryBytes = 8192;  // 256 entries of 32 bytes
constexpr uint32_t kDirEntryBytes = 32;
constexpr uint32_t kLockMapOffset = 0x2000;
constexpr uint32_t kMarkerOffset = 0x2200;
constexpr uint32_t kSettingsOffset = 0x2400;

// Settings sector bytes.
constexpr uint32_t kSetPassword = 0;  // 32 lower-case hex characters of MD5, or 32 zeros
constexpr uint32_t kSetPasswordLen = 32;
constexpr uint32_t kSetTvOutput = 39;      // 0 NTSC, 1 PAL
constexpr uint32_t kSetTimeZoneMark = 40;  // 'U' when byte 41 is valid
constexpr uint32_t kSetTimeZone = 41;      // signed hours east of UTC
constexpr uint32_t kSetResolution = 42;    // 1 "720P", 0 "VGA"
constexpr uint32_t kSetFrameRate = 43;     // 1 = 30, 0 = 15 frames per second
constexpr uint32_t kSetMicrophone = 44;    // 0 on, 1 off
constexpr uint32_t kSetSensX = 45;
constexpr uint32_t kSetSensY = 46;
constexpr uint32_t kSetSensZ = 47;
constexpr uint32_t kSetValidMark = 48;  // 'U' when 39 and 42-47 are valid
constexpr uint8_t kValidMark = 'U';

// Lock map: byte 1 of an entry's pair carries the protection flags.
constexpr uint8_t kLockProtectA = 0x02;
constexpr uint8_t kLockProtectB = 0x08;
inline bool IsProtectedLock(uint8_t lockByte1) {
    return (lockByte1 & (kLockProtectA | kLockProtectB)) != 0;
}

// Directory-entry attributes.
constexpr uint8_t kAttrVolumeLabel = 0x08;
constexpr uint8_t kAttrDirectory = 0x10;
constexpr uint8_t kAttrArchive = 0x20;
constexpr uint8_t kAttrReserved80 = 0x80;
// An entry counts as a recording with the archive bit and neither the directory nor bit 0x80.
inline bool IsRecordingAttribute(uint8_t attr) {
    return (attr & kAttrArchive) && !(attr & (kAttrDirectory | kAttrReserved80));
}

#pragma pack(push, 1)
// A card directory entry (a standard FAT 8.3 entry). In the card system's list three fields carry
// the lock map instead: the attribute holds lock byte 1 (the protection flags), byte 12 the
// entry's lock-map slot and bytes 24-25 lock byte 0.
struct DirFileEntryFields {
    char name[8];
    char ext[3];
    uint8_t attr;        // 11: attribute on the card; lock flags in the list
    uint8_t ntReserved;  // 12: zero on the card; lock-map slot (0-255) in the list
    uint8_t createTenth;
    uint16_t createTime;
    uint16_t createDate;
    uint16_t accessDate;
    uint16_t clusterHigh;  // 20
    uint16_t writeTime;    // 22
    uint16_t writeDate;    // 24: lock byte 0 in the list
    uint16_t clusterLow;   // 26
    uint32_t size;         // 28
};
#pragma pack(pop)
static_assert(sizeof(DirFileEntryFields) == 32);

inline uint32_t FirstClusterOf(const DirFileEntryFields& e) {
    return (static_cast<uint32_t>(e.clusterHigh) << 16) | e.clusterLow;
}
// "PICT0001.AVI" from the 8.3 fields (trailing spaces dropped).
std::string EntryName(const DirFileEntryFields& e);

// GPS-log file.
constexpr uint32_t kGpsLogHeaderBytes = 0x20000;
constexpr uint32_t kGpsLogIndexOffset = 32;
constexpr uint32_t kGpsLogIndexEntries = 16380;
constexpr uint32_t kGpsLogRecordBytes = 32;
constexpr uint32_t kGpsLogDateOffset = 23;  // the six-byte date inside a kind 'A' record

// Marker sector: "KX", u32 (card sectors - 262,144), AA 55.
void BuildMarkerSector(uint64_t cardSectors, uint8_t* sector512);
bool IsMarkerSector(const uint8_t* sector512);

// --- FAT32 volumes made by the formatter ---
struct Fat32Layout {
    uint64_t volumeStart = 0;  // sector of the volume on the card (262,144 or 0)
    uint16_t heads = 0;
    uint16_t sectorsPerTrack = 0;
    uint16_t cylinders = 0;
    uint32_t totalSectors = 0;  // T = cylinders x heads x sectors per track
    uint32_t sectorsPerCluster = 0;
    uint32_t fatCount = 0;
    uint32_t fatSectors = 0;  // F
    uint32_t reserved = 0;    // R
    uint32_t clusters = 0;    // C = (T - R - nF) / spc
    uint32_t files = 0;       // recording files a camera format makes (type 2 only)
    uint64_t RootSector() const { return reserved + static_cast<uint64_t>(fatCount) * fatSectors; }
    // Byte address of the root directory on the card.
    uint64_t RootAddress() const { return (volumeStart + RootSector()) * kSector; }
};

// The geometry table by volume size. False above 134,217,728 sectors.
bool GeometryFor(uint64_t sectors, uint16_t* heads, uint16_t* sectorsPerTrack, uint16_t* cylinders);

// Layout of the camera volume (type 2, from sector 262,144, 64 sectors per cluster, one FAT) or of
// a PC volume (type 1, from sector 0, 8 sectors per cluster, two FATs) on a card of N sectors.
// The camera volume's file count stays within the clusters of the volume and within 256.
bool ComputeFat32Layout(uint64_t cardSectors, int type, Fat32Layout* out);

// The number of recording files that fit C clusters of 32 KiB: whole runs of 4,096 clusters
// from cluster 3 that end inside the volume (clusters 2..C+1), at most 256.
uint32_t RecordingFilesFor(uint64_t clusters);

// First cluster and byte address of recording file k (k = 1, 2, ...).
inline uint32_t RecordingFileCluster(uint32_t k) {
    return kFirstFileCluster + kClustersPerFile * (k - 1);
}
inline uint64_t ClusterAddress(uint64_t rootAddress, uint32_t cluster) {
    return rootAddress + static_cast<uint64_t>(cluster - 2) * kCardClusterBytes;
}

// Boot sector (and its backup) and FSInfo sector of a FAT32 volume of the given layout; type 1
// says "FAT32   " where the camera volume says "KXFS    ".
void BuildFat32BootSector(const Fat32Layout& layout, int type, uint8_t* sector512);
// The camera volume's FSInfo leaves the free count unknown (FFFFFFFF) with next free 2; a PC
// volume says how many clusters are free, as other systems expect of a fresh volume.
void BuildFsInfoSector(uint8_t* sector512, uint32_t freeClusters = 0xFFFFFFFF,
                       uint32_t nextFree = 2);
// The directory entry of recording file k: "PICTkkkkAVI", archive, first cluster, 128 MiB.
void BuildRecordingEntry(uint32_t k, uint8_t* entry32);

// --- recognising a card ---
// Class of a boot sector: '1' FAT12/FAT16 ("FAT12"/"FAT16" at 54), '3' FAT32 ("FAT32" at 82),
// '0' neither. The card-volume form also accepts "KXFS " and "KXFAT" at 82 as FAT32.
char BootSectorClass(const uint8_t* sector512);
char CardVolumeClass(const uint8_t* sector512);
inline bool HasBootSignature(const uint8_t* s) {
    return s[510] == 0x55 && s[511] == 0xAA;
}
// Sector 0's 32-bit total field is zero: the first boot sector is sector 1.
inline uint32_t FirstBootSectorIndex(const uint8_t* sector0) {
    return GetLE32(sector0 + 32) ? 0 : 1;
}
// "KXFS" at offset 43, or 71 for a FAT32 boot sector.
bool HasCameraLabel(const uint8_t* bootSector, char cls);
// Root offset inside the volume, in bytes: (reserved + FAT count x FAT size) x 512; 0 when the
// sector is not a usable boot sector (bytes per sector not 512, FAT32 FAT size above 0xFFFFF).
uint64_t RootOffsetOf(const uint8_t* bootSector, char cls);

// Settings sector: no password is stored as 32 zero bytes.
bool PasswordIsEmpty(const uint8_t* settings512);

}  // namespace cardlayout

// The record names of the card layout, global as the rest of the system uses them.
using DirFileEntry = cardlayout::DirFileEntryFields;

#pragma pack(push, 1)
// One log of the card's GPS-log file: the date of its first record, the byte offset of that
// record within the file (index offset + 0x20000) and the log's length in bytes.
struct GPSLOG_LIST {
    uint8_t date[6];  // year - 2000, month, day, hour, minute, second
    uint32_t offset;
    uint32_t length;
};
// An entry of the GPS-log file's index (offset relative to byte 0x20000; length 0 = unused).
struct GpsLogIndexEntry {
    uint32_t offset;
    uint32_t length;
};
#pragma pack(pop)
static_assert(sizeof(GPSLOG_LIST) == 14);
static_assert(sizeof(GpsLogIndexEntry) == 8);
