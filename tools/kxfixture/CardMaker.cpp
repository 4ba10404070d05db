// kxfixture card: a whole camera card image. The image (a sparse file) is formatted with the
// program's own camera formatter, then recordings are written into its pre-allocated files the
// way the camera writes them, lock bytes set, and optionally a GPS-log file and damaged
// recordings added for the repair job.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "CardRecording.h"
#include "Commands.h"
#include "FrameArt.h"
#include "platform/disk/DriveMap.h"
#include "storage/card/CDiskSystem.h"
#include "storage/card/CardLayout.h"
#include "storage/card/QDiskSystem.h"
#include "storage/recording/RecordingFormat.h"

const char* const kCardUsage =
    "usage: kxfixture card IMAGE [options]   a camera card image, formatted by the product\n"
    "  --size-mib N           card size in MiB (required): over 2048 and at most 65536\n"
    "  --recordings K         recordings written into the card files, 0-256 (default 3)\n"
    "  --seconds S            length of each recording in seconds, 1-3600 (default 4)\n"
    "  --width W --height H   picture size of one channel, even (default 640 x 480); both\n"
    "                         channels together at most 1920 x 1080\n"
    "  --channels 1|2         camera channels side by side in the picture (default 1)\n"
    "  --locked LIST          lock these recordings: N or N=0xVV for lock byte VV (0x02)\n"
    "  --damaged LIST         damage these recordings: N or N:cut (cut short), N:index\n"
    "  --gps-log              write a GPS-log file behind the recordings\n"
    "  LIST: recording numbers from 1, comma-separated\n";

namespace {

// The letter under which the image is entered in the drive map. The formatter and the card reader
// both find the image through it.
constexpr char kDriveLetter = 'K';
constexpr int kGroupSize = 3;                           // recordings per group
constexpr int kGroupBreakSeconds = 600;                 // parking time between two groups
constexpr uint8_t kFirstDate[6] = {26, 3, 1, 8, 0, 0};  // 1 March 2026, 08:00:00
// The lock byte used when a --locked item gives a number without a value.
constexpr uint8_t kLockedFlags = 0x02;
constexpr int kCameraMaxWidth = 1920;  // the camera's largest picture
constexpr int kCameraMaxHeight = 1080;

// The settings of one run, with the defaults the usage text promises. Both maps use recording
// numbers counted from 1, and a number named twice keeps its last value.
struct Options {
    std::string image;
    uint64_t sizeMiB = 0;
    int recordings = 3;
    int seconds = 4;
    int width = 640;
    int height = 480;
    int channels = 1;
    std::map<int, uint8_t> locked;           // recording number -> lock byte 1
    std::map<int, fixture::Damage> damaged;  // recording number -> damage
    bool gpsLog = false;
};

// Returns 2 for a wrong command line, whereas failures during the work return 1. A null `why`
// prints the usage text alone.
int Usage(const char* why) {
    if (why) std::fprintf(stderr, "kxfixture card: %s\n", why);
    std::fprintf(stderr, "%s", kCardUsage);
    return 2;
}

// Accepts a number only if the whole text is used up and it lies in the range, both ends included.
// Base 0 allows hex such as 0x08, but also reads a leading zero as octal, so "010" is 8. `out` is
// written on success only.
bool ParseNumber(const char* text, long long lo, long long hi, long long* out) {
    char* end = nullptr;
    const long long v = std::strtoll(text, &end, 0);
    if (!text[0] || *end || v < lo || v > hi) return false;
    *out = v;
    return true;
}

// "1,4=0x08,7" -> {1: 0x02, 4: 0x08, 7: 0x02}; "2,5:index" -> {2: Cut, 5: BrokenIndex}.
bool ParseList(const std::string& text, char sep,
               const std::function<bool(int, const std::string&)>& add) {
    size_t at = 0;
    // The `<=` lets an empty list or a trailing comma produce an empty item, which ParseNumber
    // then refuses. For "1," the second pass starts at 2, the text's length, and finds nothing
    // there.
    while (at <= text.size()) {
        size_t comma = text.find(',', at);
        if (comma == std::string::npos) comma = text.size();
        const std::string item = text.substr(at, comma - at);
        // Without a separator the whole item is the number and `add` receives an empty string.
        // "5:index" splits into 5 and "index".
        const size_t split = item.find(sep);
        long long n;
        if (!ParseNumber(item.substr(0, split).c_str(), 1, 256, &n)) return false;
        if (!add(static_cast<int>(n), split == std::string::npos ? "" : item.substr(split + 1)))
            return false;
        at = comma + 1;
    }
    return true;
}

// Reads the image name first, then the options in any order, and checks the combined values only
// after the loop, because picture limits depend on width, height and channels together. On failure
// `why` holds the reason.
bool ParseOptions(int argc, char** argv, Options* o, std::string* why) {
    if (argc < 1 || argv[0][0] == '-') {
        *why = "no image given";
        return false;
    }
    o->image = argv[0];
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        long long n = 0;
        // Parses the value behind the current option into `n` and steps over it. The index moves
        // only on success; on failure the message is set and the caller just returns.
        auto number = [&](long long lo, long long hi) {
            if (!value || !ParseNumber(value, lo, hi, &n)) {
                *why = "bad value for " + a;
                return false;
            }
            ++i;
            return true;
        };
        if (a == "--gps-log") {
            o->gpsLog = true;
        } else if (a == "--size-mib") {
            if (!number(1, 1 << 20)) return false;
            o->sizeMiB = static_cast<uint64_t>(n);
        } else if (a == "--recordings") {
            if (!number(0, 256)) return false;
            o->recordings = static_cast<int>(n);
        } else if (a == "--seconds") {
            if (!number(1, 3600)) return false;
            o->seconds = static_cast<int>(n);
        } else if (a == "--width") {
            if (!number(16, 4096)) return false;
            o->width = static_cast<int>(n);
        } else if (a == "--height") {
            if (!number(16, 4096)) return false;
            o->height = static_cast<int>(n);
        } else if (a == "--channels") {
            if (!number(1, 2)) return false;
            o->channels = static_cast<int>(n);
        } else if (a == "--locked" && value) {
            ++i;
            if (!ParseList(value, '=', [&](int k, const std::string& v) {
                    // "4" and "4=" both keep the default 0x02, while "4=0x08" replaces it. Zero is
                    // accepted as a value too.
                    long long flags = kLockedFlags;
                    if (!v.empty() && !ParseNumber(v.c_str(), 0, 255, &flags)) return false;
                    o->locked[k] = static_cast<uint8_t>(flags);
                    return true;
                })) {
                *why = "bad --locked list";
                return false;
            }
        } else if (a == "--damaged" && value) {
            ++i;
            if (!ParseList(value, ':', [&](int k, const std::string& v) {
                    if (v.empty() || v == "cut")
                        o->damaged[k] = fixture::Damage::Cut;
                    else if (v == "index")
                        o->damaged[k] = fixture::Damage::BrokenIndex;
                    else
                        return false;
                    return true;
                })) {
                *why = "bad --damaged list";
                return false;
            }
        } else {
            *why = "unknown option " + a;
            return false;
        }
    }
    // Zero can only mean that the option was not given, as its parser accepts nothing below 1.
    if (o->sizeMiB == 0) {
        *why = "--size-mib is required";
        return false;
    }
    if (o->width % 2 || o->height % 2) {
        *why = "width and height must be even";
        return false;
    }
    // The camera's largest picture is Full HD; two channels share one picture side by side
    // (two 640 x 480 channels make its 1280 x 480 recordings), so --width is one channel's.
    if (o->width * o->channels > kCameraMaxWidth || o->height > kCameraMaxHeight) {
        *why = "a picture of " + std::to_string(o->width * o->channels) + "x" +
               std::to_string(o->height) + " is larger than the camera records (" +
               std::to_string(kCameraMaxWidth) + "x" + std::to_string(kCameraMaxHeight) +
               "); --width is the width of one channel";
        return false;
    }
    return true;
}

// Fills the formatter's progress callback; there is no display to update.
void NoProgress(void*, int) {}

// The camera format of the program itself, as the ToolBox runs it.
bool FormatCardImage(char letter, int* code) {
    std::vector<uint8_t> boot(cardlayout::kBootAreaBytes);
    cardlayout::BuildBootTemplate(boot.data());
    CDiskSystem tools;
    const std::u16string drive = {static_cast<char16_t>(letter), u':', u'\\'};
    // The formatter prints the drive numbers it found; the fixture's output stays one line.
    std::fflush(stdout);
    // Keeps a second descriptor for the real stdout, since dup2 below replaces the original. The
    // flush before it sends out text already buffered, which would otherwise end up in /dev/null.
    const int saved = ::dup(STDOUT_FILENO);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    // Redirects only if the original could be saved, because it could not be restored otherwise.
    // The format runs in either case.
    if (saved >= 0 && null >= 0) ::dup2(null, STDOUT_FILENO);
    const bool ok = tools.FormatCameraCard(drive, boot.data(), static_cast<uint32_t>(boot.size()),
                                           &NoProgress, nullptr, code);
    // The formatter's text may still sit in the stdio buffer. It has to be flushed while stdout
    // points to /dev/null, or it would appear after the restore.
    std::fflush(stdout);
    if (saved >= 0) {
        ::dup2(saved, STDOUT_FILENO);
        ::close(saved);
    }
    if (null >= 0) ::close(null);
    return ok;
}

// Removes the image when the command fails after it began to make it.
struct ImageGuard {
    std::string path;
    // Stays false until the whole card is written, so each early return of the command removes the
    // image.
    bool keep = false;
    ~ImageGuard() {
        // A missing file is no error here: the image may never have been created.
        if (!keep && ::unlink(path.c_str()) != 0 && errno != ENOENT)
            std::fprintf(stderr, "kxfixture card: cannot remove %s\n", path.c_str());
    }
};

// Truncating first drops the content of an older file of that name. Extending it with ftruncate
// then gives a file that reads as zeros without writing them, so a card of many GiB takes little
// disk space at first.
bool MakeSparseImage(const std::string& path, uint64_t bytes) {
    const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const bool ok = ::ftruncate(fd, static_cast<off_t>(bytes)) == 0;
    // The close comes first in the expression so that the descriptor is released even when
    // ftruncate failed. A failing close also counts as failure.
    return ::close(fd) == 0 && ok;
}

// Writes the pieces into the card file through the card file stream.
bool WritePieces(const std::string& name, const std::vector<fixture::CardPiece>& pieces) {
    QDiskFileIO file;
    if (!file.Open(name.c_str(), "w")) return false;
    bool ok = true;
    for (const fixture::CardPiece& p : pieces) {
        // Once a seek or write fails, the short circuit skips the remaining pieces, but the file
        // is still closed below. A short write is a failure as well. Offsets count from the start
        // of the card file, and gaps between pieces are not written.
        ok = ok && file.SeekForWrite(static_cast<int64_t>(p.offset)) &&
             file.Write(p.bytes.data(), static_cast<uint32_t>(p.bytes.size())) ==
                 static_cast<int64_t>(p.bytes.size());
    }
    file.Close();
    return ok;
}

// The GPS-log file: a 128 KiB header ("GPSL", an index of logs) and 32-byte records, one log
// per group of recordings.
std::vector<fixture::CardPiece> BuildGpsLog(
    const std::vector<std::vector<fixture::CardRecordingSpec>>& groups) {
    std::vector<uint8_t> header(cardlayout::kGpsLogHeaderBytes, 0);
    std::memcpy(header.data(), "GPSL", 4);
    std::vector<uint8_t> records;
    // Groups beyond the size of the index get neither an entry nor records.
    for (size_t g = 0; g < groups.size() && g < cardlayout::kGpsLogIndexEntries; ++g) {
        // Offsets in the index count from the first record, not from the start of the file, so the
        // first log has offset 0.
        const uint32_t offset = static_cast<uint32_t>(records.size());
        for (const fixture::CardRecordingSpec& spec : groups[g]) {
            const std::vector<fixture::GpsPoint> track = fixture::TrackOf(spec);
            // Track points are one second apart, so point `s` is dated `s` seconds after the start
            // of its recording.
            for (size_t s = 0; s < track.size(); ++s) {
                uint8_t date[6];
                fixture::AddSeconds(spec.date, static_cast<int64_t>(s), date);
                // Grows the buffer by one record and fills in its last 32 bytes. The pointer is
                // taken after the resize, as growing may move the buffer.
                records.resize(records.size() + cardlayout::kGpsLogRecordBytes);
                fixture::PutGpsRecord(track[s], date, records.data() + records.size() - 32);
            }
        }
        // An index entry is 8 bytes: offset, then length in bytes, both little-endian. If a first
        // group gave 12 points, its entry would hold 0 and 384, and the second log would begin at
        // 384.
        uint8_t* entry = header.data() + cardlayout::kGpsLogIndexOffset + g * 8;
        cardlayout::PutLE32(entry, offset);
        cardlayout::PutLE32(entry + 4, static_cast<uint32_t>(records.size()) - offset);
    }
    // Rounds the records up to whole 512-byte units with zeros: 384 bytes become 512. The index
    // entries are already written, so the filling is not counted as part of the last log.
    records.resize((records.size() + 511) / 512 * 512, 0);
    std::vector<fixture::CardPiece> pieces;
    pieces.push_back(fixture::CardPiece{0, std::move(header)});
    // Without recordings there are no records, and the file consists of its header alone.
    if (!records.empty())
        pieces.push_back(fixture::CardPiece{cardlayout::kGpsLogHeaderBytes, std::move(records)});
    return pieces;
}

// Changes the lock map in place: it reads the 512 bytes, sets the chosen ones and writes all of
// them back, so the other entries keep what the format gave them. An empty list leaves the disk
// untouched.
bool WriteLockMap(QDiskSystem& card, const std::map<int, uint8_t>& locked) {
    if (locked.empty()) return true;
    kxp::DiskError err;
    kxp::RawDiskPtr disk = kxp::DriveMap::Instance().OpenPhysical(card.GetPhysicalDrive(),
                                                                  kxp::DiskAccess::ReadWrite, &err);
    uint8_t map[512];
    const uint64_t at = card.GetLockMapAddress();
    if (!disk || !disk->ReadAt(at, map, sizeof map)) return false;
    // Each recording has two bytes, and the flags go into the second. Recording 1 uses byte 1 and
    // recording 256 uses byte 511, the last of the map, so the limit of 256 in the option parser
    // must not grow without a larger buffer.
    for (const auto& [k, flags] : locked) map[2 * (k - 1) + 1] = flags;
    return disk->WriteAt(at, map, sizeof map) && disk->Flush();
}

// The set gives ascending order without repeats, so {7, 1, 4} prints as "1,4,7".
std::string ListText(const std::set<int>& numbers) {
    std::string s;
    for (int n : numbers) {
        if (!s.empty()) s.push_back(',');
        s.append(std::to_string(n));
    }
    return s.empty() ? "none" : s;
}

}  // namespace

int RunCardCommand(int argc, char** argv) {
    Options o;
    std::string why;
    if (!ParseOptions(argc, argv, &o, &why)) return Usage(why.c_str());
    for (const auto& [k, flags] : o.locked)
        if (k > o.recordings) return Usage("--locked names a recording that is not made");
    for (const auto& [k, damage] : o.damaged)
        if (k > o.recordings) return Usage("--damaged names a recording that is not made");

    // The camera layout's limits, told before anything is made.
    const uint64_t sectors = o.sizeMiB * (cardlayout::kMiB / cardlayout::kSector);
    if (sectors <= cardlayout::kMinCameraCardSectors) {
        std::fprintf(stderr,
                     "kxfixture card: a card of 2 GiB (--size-mib 2048) or less is too small for "
                     "the camera layout\n");
        return 1;
    }
    if (sectors > cardlayout::kMaxGeometrySectors) {
        std::fprintf(stderr,
                     "kxfixture card: a card over 64 GiB (--size-mib 65536) is too large: the "
                     "camera format's geometry table ends there\n");
        return 1;
    }

    // From here on a failure removes the half-made image.
    ImageGuard guard{o.image};
    if (!MakeSparseImage(o.image, o.sizeMiB * cardlayout::kMiB)) {
        std::fprintf(stderr, "kxfixture card: cannot create %s\n", o.image.c_str());
        return 1;
    }
    kxp::DriveEntry drive;
    drive.letter = kDriveLetter;
    drive.diskPath = o.image;
    drive.volumePath = o.image;
    drive.isImage = true;
    kxp::DriveMap::Instance().SetEntries({drive});

    int code = 0;
    if (!FormatCardImage(kDriveLetter, &code)) {
        std::fprintf(stderr, "kxfixture card: the camera format failed (code %d)%s\n", code,
                     code == -8 ? ": a card of 2 GiB or less is too small" : "");
        return 1;
    }

    QDiskSystem& card = QDiskSystem::Instance();
    if (card.Init(kDriveLetter, 1) != 0) {
        std::fprintf(stderr, "kxfixture card: the formatted card is not recognised\n");
        return 1;
    }
    const std::vector<DirFileEntry> entries = card.GetFileEntries();
    const size_t needed = static_cast<size_t>(o.recordings) + (o.gpsLog ? 1 : 0);
    if (needed > entries.size()) {
        std::fprintf(stderr, "kxfixture card: the card has %zu files, %zu are needed\n",
                     entries.size(), needed);
        card.Close();
        return 1;
    }

    const int pictureWidth = o.width * o.channels;
    // One second of frames tells whether the recordings can fit their card files at all,
    // before the whole length is encoded.
    const std::vector<std::vector<uint8_t>> probe =
        fixture::EncodeNumberedFrames(pictureWidth, o.height, o.channels, 30);
    uint64_t perSecond = CardChunkSpan(fixture::kAdpcmBytesPerSecond);
    for (const auto& f : probe) perSecond += CardChunkSpan(static_cast<uint32_t>(f.size()));
    if (o.recordings > 0 && perSecond * static_cast<uint64_t>(o.seconds) > kCardIqBlockDefault) {
        std::fprintf(stderr,
                     "kxfixture card: %d s do not fit a 128 MiB card file; fewer seconds or a "
                     "smaller picture\n",
                     o.seconds);
        card.Close();
        return 1;
    }
    const std::vector<std::vector<uint8_t>> frames =
        fixture::EncodeNumberedFrames(pictureWidth, o.height, o.channels, 30 * o.seconds);
    if (o.recordings > 0 && frames.empty()) {
        std::fprintf(stderr, "kxfixture card: MJPEG encoding failed\n");
        card.Close();
        return 1;
    }

    std::vector<std::vector<fixture::CardRecordingSpec>> groups;
    for (int k = 1; k <= o.recordings; ++k) {
        const int g = (k - 1) / kGroupSize;
        const int j = (k - 1) % kGroupSize;
        fixture::CardRecordingSpec spec;
        spec.width = pictureWidth;
        spec.height = o.height;
        spec.seconds = o.seconds;
        spec.number = k;
        spec.groupKey = static_cast<uint8_t>(g % 200 + 1);
        spec.explicitBlockAddresses = k % 2 == 0;
        const auto damage = o.damaged.find(k);
        if (damage != o.damaged.end()) spec.damage = damage->second;
        // Recordings of a group follow each other without a gap; a parked car separates groups.
        const int64_t start =
            static_cast<int64_t>(g) * (kGroupSize * o.seconds + kGroupBreakSeconds) +
            static_cast<int64_t>(j) * o.seconds;
        fixture::AddSeconds(kFirstDate, start, spec.date);
        if (j == 0) groups.emplace_back();
        groups.back().push_back(spec);

        std::vector<std::vector<uint8_t>> audio;
        double phase = 0;
        for (int s = 0; s < o.seconds; ++s)
            audio.push_back(fixture::EncodeToneSecond(440.0 + 55.0 * ((k - 1) % 5), &phase));
        std::vector<fixture::CardPiece> pieces;
        if (!fixture::BuildCardRecording(spec, frames, audio, &pieces, &why)) {
            std::fprintf(stderr, "kxfixture card: %s\n", why.c_str());
            card.Close();
            return 1;
        }
        const std::string name = cardlayout::EntryName(entries[k - 1]);
        if (!WritePieces(name, pieces)) {
            std::fprintf(stderr, "kxfixture card: writing %s failed\n", name.c_str());
            card.Close();
            return 1;
        }
    }

    std::string gpsName = "no";
    if (o.gpsLog) {
        gpsName = cardlayout::EntryName(entries[o.recordings]);
        if (!WritePieces(gpsName, BuildGpsLog(groups))) {
            std::fprintf(stderr, "kxfixture card: writing the GPS log failed\n");
            card.Close();
            return 1;
        }
    }
    if (!WriteLockMap(card, o.locked)) {
        std::fprintf(stderr, "kxfixture card: writing the lock map failed\n");
        card.Close();
        return 1;
    }
    card.Close();
    guard.keep = true;

    std::set<int> lockedSet, damagedSet;
    for (const auto& [k, f] : o.locked) lockedSet.insert(k);
    for (const auto& [k, d] : o.damaged) damagedSet.insert(k);
    std::printf(
        "card %s: %llu MiB, %zu files, %d recordings of %d s at %dx%d (%d channel%s) in %zu "
        "groups, locked %s, damaged %s, %s GPS log\n",
        o.image.c_str(), static_cast<unsigned long long>(o.sizeMiB), entries.size(), o.recordings,
        o.seconds, pictureWidth, o.height, o.channels, o.channels > 1 ? "s" : "", groups.size(),
        ListText(lockedSet).c_str(), ListText(damagedSet).c_str(), gpsName.c_str());
    return 0;
}
