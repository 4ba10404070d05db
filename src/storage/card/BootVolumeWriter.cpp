/*
 * Puts one file into the root directory of the FAT16 volume at the start of a card, replacing a
 * file of the same name. PutFile reads the boot sector, one FAT copy and the root directory into
 * memory and edits them there; it starts writing only when a short name, directory slots and
 * enough clusters have been found. ScanRoot lists the existing files, used both to find the one to
 * replace and to keep generated aliases unique. Each failure returns false with a text for the
 * caller.
 */
#include "storage/card/BootVolumeWriter.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>
#include <vector>

#include "storage/card/CardLayout.h"

using namespace cardlayout;

namespace {

constexpr uint32_t kClusterBytes = kBootSectorsPerCluster * kSector;  // 16 KiB
constexpr uint32_t kFatBytes = kBootFatSectors * kSector;
constexpr uint32_t kRootBytes = kBootRootEntries * kDirEntryBytes;
constexpr uint8_t kAttrLongName = 0x0F;
constexpr uint8_t kDeleted = 0xE5;

bool Fail(std::string* error, const char* text) {
    if (error) *error = text;
    return false;
}

bool IsShortNameChar(char c) {
    // The cast matters because isalnum is undefined for negative values. c must not be 0, which
    // strchr would find at the end of its list; PutFile refuses such names first.
    return std::isalnum(static_cast<unsigned char>(c)) || std::strchr("!#$%&'()-@^_`{}~", c);
}

// The 8.3 form of a name when it has one as it stands (case folded per part, as NT records it),
// with the case flags for byte 12.
bool PlainShortName(const std::string& name, uint8_t out[11], uint8_t* caseFlags) {
    size_t dot = name.find('.');
    std::string base = name.substr(0, dot);
    std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    // A second dot ends up in ext and is refused; a name that starts with a dot has an empty base
    // and is refused too.
    if (base.empty() || base.size() > 8 || ext.size() > 3 || ext.find('.') != std::string::npos) {
        return false;
    }
    *caseFlags = 0;
    // Case can be recorded only for a whole part: "readme.TXT" passes with flag 0x08, while
    // "ReadMe.txt" mixes cases and needs a long name.
    auto part = [&](const std::string& s, uint8_t lowerFlag) {
        bool lower = false, upper = false;
        for (char c : s) {
            if (!IsShortNameChar(c)) return false;
            lower |= std::islower(static_cast<unsigned char>(c)) != 0;
            upper |= std::isupper(static_cast<unsigned char>(c)) != 0;
        }
        if (lower && upper) return false;
        if (lower) *caseFlags |= lowerFlag;
        return true;
    };
    if (!part(base, 0x08) || !part(ext, 0x10)) return false;
    std::memset(out, ' ', 11);
    for (size_t i = 0; i < base.size(); ++i)
        out[i] = std::toupper(static_cast<unsigned char>(base[i]));
    for (size_t i = 0; i < ext.size(); ++i)
        out[8 + i] = std::toupper(static_cast<unsigned char>(ext[i]));
    return true;
}

// Rotates the sum right by one bit and adds the next byte, modulo 256: 0x01 followed by 0x41 gives
// 0x80 + 0x41 = 0xC1. Each long-name entry stores the result, which ties it to its short entry.
uint8_t ShortNameChecksum(const uint8_t* name11) {
    uint8_t sum = 0;
    for (int i = 0; i < 11; ++i)
        sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + name11[i]);
    return sum;
}

std::string ToLower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// One file of the root directory: its long-name entries (if any) and its short entry.
struct RootFile {
    size_t first;  // index of its first entry (a long-name entry, or the short one)
    size_t entry;  // index of the short entry
    std::string longName;
    std::string shortName;  // "NAME.EXT"
};

// Long-name entries stand before their short entry, so their text gathers in pending until the
// short entry arrives and takes it.
std::vector<RootFile> ScanRoot(const uint8_t* root) {
    std::vector<RootFile> files;
    std::string pending;
    size_t pendingFirst = 0;
    bool havePending = false;
    for (size_t i = 0; i < kBootRootEntries; ++i) {
        const uint8_t* e = root + i * kDirEntryBytes;
        // A first byte of 0 marks the end of the directory.
        if (e[0] == 0) break;
        // A deleted entry breaks the sequence, so long-name parts collected before it belong to no
        // file.
        if (e[0] == kDeleted) {
            havePending = false;
            continue;
        }
        if (e[11] == kAttrLongName) {
            // 0x40 marks the last part of a name, which is stored first, so a new name starts
            // here.
            if (e[0] & 0x40) {
                pending.clear();
                pendingFirst = i;
                havePending = true;
            }
            // Entries stand last part first; each carries 13 UTF-16 units (ASCII kept here).
            static const int kPos[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
            std::string part;
            for (int p : kPos) {
                uint16_t c = GetLE16(e + p);
                if (c == 0 || c == 0xFFFF) break;
                part.push_back(c < 0x80 ? static_cast<char>(c) : '?');
            }
            // Put in front because the parts arrive in reverse: for a 20-character name the first
            // entry brings characters 13 to 19, the next one 0 to 12.
            pending = part + pending;
            continue;
        }
        if (e[11] & kAttrVolumeLabel) {
            havePending = false;
            continue;
        }
        RootFile f;
        f.entry = i;
        f.first = havePending ? pendingFirst : i;
        f.longName = havePending ? pending : "";
        // Both fields are padded with spaces: "README  " and "TXT" become "README.TXT".
        std::string base(reinterpret_cast<const char*>(e), 8),
            ext(reinterpret_cast<const char*>(e + 8), 3);
        while (!base.empty() && base.back() == ' ') base.pop_back();
        while (!ext.empty() && ext.back() == ' ') ext.pop_back();
        f.shortName = ext.empty() ? base : base + "." + ext;
        files.push_back(f);
        havePending = false;
    }
    return files;
}

// A unique "BASE~N.EXT" short name for a long name.
bool MakeAliasName(const std::string& name, const std::vector<RootFile>& files, uint8_t out[11]) {
    size_t dot = name.find_last_of('.');
    // A single leading dot does not start an extension: ".profile" is all base and yields
    // "PROFIL~1".
    std::string base = name.substr(0, dot == 0 ? std::string::npos : dot);
    std::string ext = (dot == std::string::npos || dot == 0) ? "" : name.substr(dot + 1);
    auto clean = [](const std::string& s, size_t max) {
        std::string r;
        for (char c : s) {
            if (c == ' ' || c == '.') continue;
            r.push_back(IsShortNameChar(c)
                            ? static_cast<char>(std::toupper(static_cast<unsigned char>(c)))
                            : '_');
            if (r.size() == max) break;
        }
        return r;
    };
    std::string b = clean(base, 6), x = clean(ext, 3);
    // Happens when the base holds nothing but spaces and dots.
    if (b.empty()) b = "FILE";
    for (int n = 1; n < 1000; ++n) {
        std::string tail = "~" + std::to_string(n);
        // A longer number takes room from the base to stay within 8 characters: "HOLIDA~1", but
        // "HOLID~10".
        std::string alias = b.substr(0, std::min(b.size(), 8 - tail.size())) + tail;
        std::string full = x.empty() ? alias : alias + "." + x;
        bool used = std::any_of(files.begin(), files.end(),
                                [&](const RootFile& f) { return f.shortName == full; });
        if (used) continue;
        std::memset(out, ' ', 11);
        std::memcpy(out, alias.data(), alias.size());
        std::memcpy(out + 8, x.data(), x.size());
        return true;
    }
    return false;
}

void PutLongNameEntries(uint8_t* at, const std::string& name, uint8_t checksum, size_t count) {
    static const int kPos[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    for (size_t k = 0; k < count; ++k) {
        // The entry for part (count - k) comes first.
        size_t part = count - 1 - k;
        uint8_t* e = at + k * kDirEntryBytes;
        std::memset(e, 0, kDirEntryBytes);
        // Parts are numbered from 1. A 20-character name gives 0x42 for characters 13 to 19, then
        // 0x01 for 0 to 12.
        e[0] = static_cast<uint8_t>((part + 1) | (k == 0 ? 0x40 : 0));
        e[11] = kAttrLongName;
        e[13] = checksum;
        for (int i = 0; i < 13; ++i) {
            size_t ci = part * 13 + i;
            // One 0 ends the name and 0xFFFF fills the rest; a name of exactly 13 characters has
            // neither.
            uint16_t c = ci < name.size() ? static_cast<uint8_t>(name[ci])
                                          : (ci == name.size() ? 0 : 0xFFFF);
            PutLE16(e + kPos[i], c);
        }
    }
}

// The fixed sector positions used by PutFile hold only for this geometry, so a volume that differs
// is refused before anything is written. The check for 2 FATs matches the two copies written
// later.
bool IsTemplateBootSector(const uint8_t* s) {
    return HasBootSignature(s) && GetLE16(s + 11) == kSector && s[13] == kBootSectorsPerCluster &&
           GetLE16(s + 14) == kBootReservedSectors && s[16] == 2 &&
           GetLE16(s + 17) == kBootRootEntries && GetLE16(s + 22) == kBootFatSectors &&
           BootSectorClass(s) == '1';
}

}  // namespace

uint64_t BootVolumeWriter::Capacity() {
    // Cluster numbers start at 2, so a last cluster of 7678 means 7677 clusters.
    return static_cast<uint64_t>(kBootLastUsableCluster - 1) * kClusterBytes;
}

bool BootVolumeWriter::PutFile(kxp::RawDisk& disk, const std::string& name, const uint8_t* data,
                               size_t size, std::string* error) {
    // Only printable ASCII gets through, so one byte of the name is one UTF-16 unit in the
    // long-name entries.
    if (name.empty() || name.size() > 255 || name == "." || name == ".." ||
        std::any_of(name.begin(), name.end(), [](char c) {
            return static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x80 ||
                   std::strchr("\"*/:<>?\\|", c);
        })) {
        return Fail(error, "unusable file name");
    }
    std::vector<uint8_t> boot(kSector), fat(kFatBytes), root(kRootBytes);
    if (!disk.ReadAt(0, boot.data(), kSector)) return Fail(error, "cannot read the boot sector");
    if (!IsTemplateBootSector(boot.data()))
        return Fail(error, "sector 0 is not the boot-area volume");
    // Only the first FAT copy is read; both copies are later written from it.
    if (!disk.ReadAt(kBootReservedSectors * kSector, fat.data(), kFatBytes) ||
        !disk.ReadAt(kBootRootSector * kSector, root.data(), kRootBytes)) {
        return Fail(error, "cannot read the FAT or the root directory");
    }
    auto entry = [&](uint32_t c) { return GetLE16(fat.data() + 2 * c); };
    auto setEntry = [&](uint32_t c, uint16_t v) { PutLE16(fat.data() + 2 * c, v); };

    // The old file of that name goes: its entries are marked deleted, its chain freed.
    std::vector<RootFile> files = ScanRoot(root.data());
    std::string lower = ToLower(name);
    for (auto it = files.begin(); it != files.end();) {
        // Either name may match, in any case, so asking for "holida~1.avi" replaces the file that
        // has this alias.
        if (ToLower(it->longName) != lower && ToLower(it->shortName) != lower) {
            ++it;
            continue;
        }
        uint8_t* e = root.data() + it->entry * kDirEntryBytes;
        uint32_t c = GetLE16(e + 26);
        // Values outside the usable range end the walk, the end mark 0xFFFF among them; the step
        // limit bounds it whatever the FAT holds.
        for (uint32_t steps = 0; c >= 2 && c <= kBootLastUsableCluster && steps < 8192; ++steps) {
            uint32_t next = entry(c);
            setEntry(c, 0);
            c = next;
        }
        for (size_t i = it->first; i <= it->entry; ++i) root[i * kDirEntryBytes] = kDeleted;
        it = files.erase(it);
    }

    // Directory entries: the plain 8.3 form, or a long name with a generated alias.
    uint8_t shortName[11];
    uint8_t caseFlags = 0;
    size_t longEntries = 0;
    if (!PlainShortName(name, shortName, &caseFlags)) {
        if (!MakeAliasName(name, files, shortName)) return Fail(error, "no free short name");
        // 13 characters per entry, rounded up: 20 characters take 2 entries and the longest name,
        // 255, takes 20.
        longEntries = (name.size() + 12) / 13;
    }
    size_t need = longEntries + 1, run = 0, slot = kBootRootEntries;
    for (size_t i = 0; i < kBootRootEntries; ++i) {
        uint8_t first = root[i * kDirEntryBytes];
        // The entries of one file must be adjacent, so a used entry restarts the count. With need
        // = 3 and entries 4 to 6 free, the run is complete at i = 6 and slot is 4.
        run = (first == 0 || first == kDeleted) ? run + 1 : 0;
        if (run == need) {
            slot = i + 1 - need;
            break;
        }
    }
    if (slot == kBootRootEntries) return Fail(error, "the root directory is full");

    // Clusters: first fit among 2..7678, never past the FAT's reach below firmware slot 1.
    size_t clusterCount = (size + kClusterBytes - 1) / kClusterBytes;
    std::vector<uint32_t> chain;
    for (uint32_t c = 2; c <= kBootLastUsableCluster && chain.size() < clusterCount; ++c) {
        // Clusters just freed from the replaced file count as free, so the new data may go where
        // the old data was.
        if (entry(c) == 0) chain.push_back(c);
    }
    // The last check before the first write: a failure up to this point leaves the card unchanged.
    if (chain.size() < clusterCount) return Fail(error, "the file does not fit the boot area");

    // Data first, then the FATs, then the directory: until the entry is written nothing
    // points at the new clusters.
    std::vector<uint8_t> cluster(kClusterBytes);
    for (size_t i = 0; i < chain.size();) {
        // Adjacent clusters go out in one write: a chain of 5, 6, 7, 10 takes two.
        size_t j = i + 1;
        while (j < chain.size() && chain[j] == chain[j - 1] + 1) ++j;
        uint64_t offset = static_cast<uint64_t>(i) * kClusterBytes;
        size_t bytes = (j - i) * kClusterBytes;
        // Zero-filled so that the unused end of the last cluster is defined: 20000 bytes take two
        // clusters, 32768 bytes, of which the last 12768 are zeros.
        std::vector<uint8_t> run(bytes, 0);
        std::memcpy(run.data(), data + offset, std::min<uint64_t>(bytes, size - offset));
        // The data area begins with cluster 2, hence the subtraction.
        uint64_t at =
            (kBootDataSector + static_cast<uint64_t>(chain[i] - 2) * kBootSectorsPerCluster) *
            kSector;
        if (!disk.WriteAt(at, run.data(), run.size()))
            return Fail(error, "writing the file data failed");
        i = j;
    }
    for (size_t i = 0; i < chain.size(); ++i) {
        // Each entry names the next cluster and the last one holds the end mark: for 5, 6, 10 the
        // entries become 6, 10 and 0xFFFF.
        setEntry(chain[i], i + 1 < chain.size() ? static_cast<uint16_t>(chain[i + 1]) : 0xFFFF);
    }
    for (uint32_t copy = 0; copy < 2; ++copy) {
        uint64_t at =
            (kBootReservedSectors + copy * kBootFatSectors) * static_cast<uint64_t>(kSector);
        if (!disk.WriteAt(at, fat.data(), kFatBytes)) return Fail(error, "writing the FAT failed");
    }
    uint8_t* e = root.data() + slot * kDirEntryBytes;
    if (longEntries) PutLongNameEntries(e, name, ShortNameChecksum(shortName), longEntries);
    // The short entry must directly follow its long-name entries.
    e += longEntries * kDirEntryBytes;
    std::memset(e, 0, kDirEntryBytes);
    std::memcpy(e, shortName, 11);
    e[11] = kAttrArchive;
    e[12] = caseFlags;
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    // Hours, minutes and two-second steps packed into 16 bits: 13:45:30 gives 0x6DAF. An odd
    // second is rounded down.
    uint16_t fatTime =
        static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
    // FAT years count from 1980 and tm_year from 1900; an earlier clock year is stored as 1980.
    uint16_t fatDate = static_cast<uint16_t>((std::max(tm.tm_year - 80, 0) << 9) |
                                             ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    PutLE16(e + 14, fatTime);
    PutLE16(e + 16, fatDate);
    PutLE16(e + 18, fatDate);
    PutLE16(e + 22, fatTime);
    PutLE16(e + 24, fatDate);
    // An empty file owns no clusters, and its entry says so with 0.
    PutLE16(e + 26, chain.empty() ? 0 : static_cast<uint16_t>(chain.front()));
    PutLE32(e + 28, static_cast<uint32_t>(size));
    if (!disk.WriteAt(kBootRootSector * kSector, root.data(), kRootBytes)) {
        return Fail(error, "writing the root directory failed");
    }
    // Success is reported only after the flush, since written data may still be on its way to the
    // card.
    return disk.Flush() || Fail(error, "flushing the card failed");
}
