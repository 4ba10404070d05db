/*
 * Builds the card's boot, marker, FSInfo and directory records in caller-supplied buffers, and
 * recognises such records when they are read back; it does no device access itself. For a FAT32
 * volume, ComputeFat32Layout comes first, because the boot sector is filled from its result. On
 * the reading side, a class function yields the character that HasCameraLabel and RootOffsetOf
 * need to pick the right field offsets.
 */
#include "storage/card/CardLayout.h"

#include <algorithm>
#include <cstdio>

namespace cardlayout {

namespace {

// Writes no terminator and leaves the rest of a wider field as it was, so the builders zero their
// buffer first.
void PutText(uint8_t* p, const char* text, size_t width) {
    size_t n = std::min(std::strlen(text), width);
    std::memcpy(p, text, n);
}

// Compares only the length of the text, so "KXFS" also matches a longer label that begins with it.
bool TextAt(const uint8_t* sector, size_t offset, const char* text) {
    return std::memcmp(sector + offset, text, std::strlen(text)) == 0;
}

// On-card fields have no terminator, so the width is passed in; only trailing spaces and NULs are
// dropped.
std::string Field(const char* p, size_t n) {
    std::string s(p, n);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

}  // namespace

// The parts fill the area exactly: 4 reserved sectors and 2 x 30 FAT sectors put the root at
// sector 64, and its 512 entries of 32 bytes take 32 sectors, ending at 96.
void BuildBootTemplate(uint8_t* out) {
    std::memset(out, 0, kBootAreaBytes);
    uint8_t* s = out;
    s[0] = 0xEB;
    s[1] = 0x3C;
    s[2] = 0x90;
    PutText(s + 3, "KX MEDIA", 8);
    PutLE16(s + 11, kSector);
    s[13] = kBootSectorsPerCluster;
    PutLE16(s + 14, kBootReservedSectors);
    s[16] = 2;
    PutLE16(s + 17, kBootRootEntries);
    s[21] = 0xF8;
    PutLE16(s + 22, kBootFatSectors);
    PutLE16(s + 24, 63);
    PutLE16(s + 26, 255);
    // The 16-bit total at offset 19 stays zero, which makes this 32-bit field the one that counts.
    // 245,760 sectors end exactly at firmware slot 1.
    PutLE32(s + kBootTotalSectorsOffset, kBootTemplateTotalSectors);
    s[38] = 0x29;
    PutText(s + 43, "KXFSFATDISK", 11);
    PutText(s + 54, "FAT16   ", 8);
    s[510] = 0x55;
    s[511] = 0xAA;
    for (uint32_t fat = 0; fat < 2; ++fat) {
        uint8_t* f = out + (kBootReservedSectors + fat * kBootFatSectors) * kSector;
        // FAT16 entries 0 and 1 are reserved: the first repeats the media byte 0xF8, the second is
        // all ones.
        f[0] = 0xF8;
        f[1] = f[2] = f[3] = 0xFF;
    }
    uint8_t* label = out + kBootRootSector * kSector;
    PutText(label, "DR_DISK    ", 11);
    label[11] = kAttrVolumeLabel;
}

void BuildMarkerSector(uint64_t cardSectors, uint8_t* sector512) {
    std::memset(sector512, 0, kSector);
    sector512[0] = 'K';
    sector512[1] = 'X';
    // The card must have at least 262,144 sectors or the subtraction wraps. A card of 8,388,608
    // sectors stores 8,126,464.
    PutLE32(sector512 + 2, static_cast<uint32_t>(cardSectors - kCardVolumeSector));
    sector512[6] = 0xAA;
    sector512[7] = 0x55;
}

// The stored size is not compared, so a marker written for another card size is accepted too.
bool IsMarkerSector(const uint8_t* s) {
    return s[0] == 'K' && s[1] == 'X' && s[6] == 0xAA && s[7] == 0x55;
}

bool GeometryFor(uint64_t sectors, uint16_t* heads, uint16_t* sectorsPerTrack,
                 uint16_t* cylinders) {
    static const struct {
        uint64_t upTo;
        uint16_t heads;
        uint16_t spt;
    } kTable[] = {
        {4096, 2, 16},      {32768, 4, 16},
        {65536, 8, 16},     {131072, 8, 32},
        {524288, 16, 32},   {1048576, 16, 63},
        {2097152, 33, 63},  {4194304, 66, 63},
        {8388608, 132, 63}, {kMaxGeometrySectors, 128, 32},
    };
    // Rows ascend, so the first match is the smallest that fits. Dividing drops a partial
    // cylinder: 5,000,000 sectors use 132 x 63 and give 601 cylinders. The last row peaks at
    // 32,768, within 16 bits.
    for (const auto& row : kTable) {
        if (sectors <= row.upTo) {
            *heads = row.heads;
            *sectorsPerTrack = row.spt;
            *cylinders = static_cast<uint16_t>(sectors / row.heads / row.spt);
            return true;
        }
    }
    return false;
}

uint32_t RecordingFilesFor(uint64_t clusters) {
    // Data clusters run 2..C+1 and file k ends at cluster 2 + 4,096 k, so a file fits only when
    // 4,096 k <= C - 1.
    if (clusters < 1) return 0;
    // 8,192 clusters give one file, 8,193 give two.
    return static_cast<uint32_t>(
        std::min<uint64_t>((clusters - 1) / kClustersPerFile, kMaxCardFiles));
}

// The result is written only on success. A camera card of 8,388,608 sectors leaves 8,126,464 for
// the volume, hence 977 cylinders and 8,124,732 sectors; the FAT takes 992 sectors, 32 are
// reserved, and 126,932 clusters hold 30 files.
bool ComputeFat32Layout(uint64_t cardSectors, int type, Fat32Layout* out) {
    if (type != 1 && type != 2) return false;
    Fat32Layout l;
    l.volumeStart = type == 2 ? kCardVolumeSector : 0;
    if (cardSectors <= l.volumeStart) return false;
    if (!GeometryFor(cardSectors - l.volumeStart, &l.heads, &l.sectorsPerTrack, &l.cylinders)) {
        return false;
    }
    l.totalSectors = static_cast<uint32_t>(l.cylinders) * l.heads * l.sectorsPerTrack;
    l.sectorsPerCluster = type == 2 ? kCardSectorsPerCluster : 8;
    l.fatCount = type == 2 ? 1 : 2;
    // One FAT sector holds 128 four-byte entries. The count covers the whole volume, before the
    // reserved area is known, so it also has room for the two reserved entries.
    l.fatSectors = static_cast<uint32_t>(
        static_cast<uint64_t>(l.totalSectors / l.sectorsPerCluster) * 4 / kSector + 1);
    uint32_t h = 7 + l.fatCount * l.fatSectors;
    // Pads the reserved area so that the root starts on a multiple of the cluster size: 999 % 64
    // is 39, so 7 + 64 - 39 = 32, and 32 + 992 = 1,024. At least 8 sectors result, enough for
    // FSInfo at 1 and the backup at 6.
    l.reserved = 7 + l.sectorsPerCluster - (h % l.sectorsPerCluster);
    if (h < 2 * l.sectorsPerCluster) l.reserved += l.sectorsPerCluster;
    uint64_t used = l.reserved + static_cast<uint64_t>(l.fatCount) * l.fatSectors;
    // At least one whole cluster must remain, for the root directory.
    if (used + l.sectorsPerCluster > l.totalSectors) return false;
    l.clusters = static_cast<uint32_t>((l.totalSectors - used) / l.sectorsPerCluster);
    l.files = type == 2 ? RecordingFilesFor(l.clusters) : 0;
    *out = l;
    return true;
}

void BuildFat32BootSector(const Fat32Layout& l, int type, uint8_t* s) {
    std::memset(s, 0, kSector);
    s[0] = 0xE9;
    PutLE16(s + 11, kSector);
    s[13] = static_cast<uint8_t>(l.sectorsPerCluster);
    PutLE16(s + 14, static_cast<uint16_t>(l.reserved));
    s[16] = static_cast<uint8_t>(l.fatCount);
    s[21] = 0xF8;
    PutLE16(s + 24, l.sectorsPerTrack);
    PutLE16(s + 26, l.heads);
    PutLE32(s + 32, l.totalSectors);
    PutLE32(s + 36, l.fatSectors);
    PutLE32(s + 44, kRootCluster);
    // FSInfo lies in sector 1 of the volume and the backup boot sector in sector 6.
    PutLE16(s + 48, 1);
    PutLE16(s + 50, 6);
    s[66] = 0x29;
    PutLE32(s + 67, kCardVolumeId);
    // The camera keeps NULs behind its label; a PC volume gets the standard space-padded form
    // that every checker accepts.
    PutText(s + 71, type == 1 ? "NO NAME    " : "NO NAME", 11);
    PutText(s + 82, type == 1 ? "FAT32   " : "KXFS    ", 8);
    s[510] = 0x55;
    s[511] = 0xAA;
}

void BuildFsInfoSector(uint8_t* s, uint32_t freeClusters, uint32_t nextFree) {
    std::memset(s, 0, kSector);
    PutText(s, "RRaA", 4);
    PutText(s + 484, "rrAa", 4);
    PutLE32(s + 488, freeClusters);
    PutLE32(s + 492, nextFree);
    s[510] = 0x55;
    s[511] = 0xAA;
}

// k starts at 1, since 0 would wrap the cluster number. File 17 is the first to need the high
// half: 3 + 4,096 x 16 = 65,539, stored as 1 and 3.
void BuildRecordingEntry(uint32_t k, uint8_t* e) {
    std::memset(e, 0, kDirEntryBytes);
    char name[16];
    std::snprintf(name, sizeof name, "PICT%04u", k);
    PutText(e, name, 8);
    PutText(e + 8, "AVI", 3);
    e[11] = kAttrArchive;
    uint32_t cluster = RecordingFileCluster(k);
    PutLE16(e + 20, static_cast<uint16_t>(cluster >> 16));
    PutLE16(e + 26, static_cast<uint16_t>(cluster));
    PutLE32(e + 28, kRecordingFileBytes);
}

std::string EntryName(const DirFileEntryFields& e) {
    std::string name = Field(e.name, 8);
    std::string ext = Field(e.ext, 3);
    return ext.empty() ? name : name + "." + ext;
}

char BootSectorClass(const uint8_t* s) {
    if (TextAt(s, 54, "FAT12") || TextAt(s, 54, "FAT16")) return '1';
    if (TextAt(s, 82, "FAT32")) return '3';
    return '0';
}

// A volume built here as type 2 carries "KXFS    " at 82, so this gives '3' where BootSectorClass
// gives '0'.
char CardVolumeClass(const uint8_t* s) {
    if (TextAt(s, 54, "FAT12") || TextAt(s, 54, "FAT16")) return '1';
    if (TextAt(s, 82, "FAT32") || TextAt(s, 82, "KXFS ") || TextAt(s, 82, "KXFAT")) return '3';
    return '0';
}

bool HasCameraLabel(const uint8_t* s, char cls) {
    // Any class but '3' is looked up at 43, where the boot template's "KXFSFATDISK" matches.
    return TextAt(s, cls == '3' ? 71 : 43, "KXFS");
}

uint64_t RootOffsetOf(const uint8_t* s, char cls) {
    if (GetLE16(s + 11) != kSector) return 0;
    uint64_t fatSize = 0;
    if (cls == '1') {
        fatSize = GetLE16(s + 22);
    } else if (cls == '3') {
        fatSize = GetLE32(s + 36);
        if (fatSize > 0xFFFFF) return 0;
    } else {
        return 0;
    }
    // The boot template gives (4 + 2 x 30) x 512 = 32,768. The offset counts from the volume's
    // start, so the caller adds where the volume lies on the card.
    return (GetLE16(s + 14) + s[16] * fatSize) * kSector;
}

bool PasswordIsEmpty(const uint8_t* settings) {
    return std::all_of(settings + kSetPassword, settings + kSetPassword + kSetPasswordLen,
                       [](uint8_t b) { return b == 0; });
}

}  // namespace cardlayout
