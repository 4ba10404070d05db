#include "CardRecording.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "FrameArt.h"
#include "storage/card/CardLayout.h"
#include "storage/recording/RecordingFormat.h"

using cardlayout::PutLE16;
using cardlayout::PutLE32;

namespace fixture {
namespace {

constexpr uint32_t kSector = kCardSector;
constexpr uint32_t kUserDataBytes = 24;  // "USR1" payload of each second
constexpr uint32_t kRlogBytes = 16;      // "RLOG" payload of each frame
constexpr uint32_t kChunkFlags = 0x10;   // the camera flags every chunk as a key frame
constexpr uint32_t kAvifMustUseIndex = 0x20;

// Gives the smallest multiple of the sector that is not below n: 0 stays 0 and an exact multiple
// does not grow. With 512-byte sectors, 513 becomes 1024.
uint64_t RoundUp(uint64_t n) {
    return (n + kSector - 1) / kSector * kSector;
}

void PutFourcc(uint8_t* p, uint32_t fcc) {
    PutLE32(p, fcc);
}

// Copies the struct just as it lies in memory, so T must be trivially copyable and match the
// file's layout byte for byte, and the host must be little-endian to agree with the fields written
// through PutLE32.
template <typename T>
void PutRecord(uint8_t* p, const T& rec) {
    std::memcpy(p, &rec, sizeof rec);
}

// length counts everything behind the length field, so it includes the four bytes of type but not
// the eight bytes before them.
void PutListHead(uint8_t* p, uint32_t fcc, uint32_t length, uint32_t type) {
    PutFourcc(p, fcc);
    PutLE32(p + 4, length);
    PutFourcc(p + 8, type);
}

void PutChunkHead(uint8_t* p, uint32_t fcc, uint32_t length) {
    PutFourcc(p, fcc);
    PutLE32(p + 4, length);
}

// The first sector: RIFF, hdrl with avih, the video list (strh, strf, strd holding the camera's
// fields), the audio list, a JUNK filler, and the movi list head at 500.
std::vector<uint8_t> BuildHeader(const CardRecordingSpec& spec, uint32_t riffSize,
                                 uint32_t moviSize, uint32_t frames, uint32_t seconds,
                                 uint32_t largestFrame, bool indexed) {
    std::vector<uint8_t> h(kSector, 0);
    uint8_t* p = h.data();
    PutListHead(p, kFccRIFF, riffSize, kFccAVI);
    PutListHead(p + 12, kFccLIST, 500 - 20, kFcchdrl);

    PutChunkHead(p + 24, kFccavih, sizeof(AviMainHeader));
    AviMainHeader mh{};
    mh.microSecPerFrame = 1000000 / spec.fps;
    mh.maxBytesPerSec = largestFrame * spec.fps + kAdpcmBytesPerSecond;
    // Chunks sit on sector boundaries with gaps between them: readers must follow the index.
    mh.flags = indexed ? kAvifHasIndex | kAvifMustUseIndex : 0;
    mh.totalFrames = frames;
    mh.streams = 2;
    mh.width = spec.width;
    mh.height = spec.height;
    PutRecord(p + kCardMainHeaderOffset, mh);

    PutListHead(p + 88, kFccLIST, 356 - 96, kFccstrl);
    PutChunkHead(p + 100, kFccstrh, sizeof(AviStreamHeader56));
    AviStreamHeader56 vs{};
    vs.head.fccType = kFccvids;
    vs.head.fccHandler = kFccMJPG;
    vs.head.scale = 1;
    vs.head.rate = spec.fps;
    vs.head.length = frames;
    vs.head.suggestedBufferSize = largestFrame;
    vs.frameRight = static_cast<int16_t>(spec.width);
    vs.frameBottom = static_cast<int16_t>(spec.height);
    PutRecord(p + kCardVideoStreamHeaderOffset, vs);
    PutChunkHead(p + 164, kFccstrf, sizeof(AviBitmapHeader));
    AviBitmapHeader bh{};
    bh.size = sizeof bh;
    bh.width = spec.width;
    bh.height = spec.height;
    bh.planes = 1;
    bh.bitCount = 24;
    bh.compression = kFccMJPG;
    bh.sizeImage = static_cast<uint32_t>(spec.width * spec.height * 3);
    PutRecord(p + 172, bh);
    PutChunkHead(p + 212, kFccstrd, 136);
    std::memcpy(p + kCardDateOffset, spec.date, 6);
    std::memcpy(p + kCardGSensorAxisOffset, spec.axis, 3);
    p[kCardGroupKeyOffset] = spec.groupKey;
    if (spec.explicitBlockAddresses) {
        PutLE32(p + kCardBlockTableOffset, kCardIqBlockDefault);
        PutLE32(p + kCardBlockTableOffset + 4, kCardGSensorBlockDefault);
        PutLE32(p + kCardBlockTableOffset + 8, kCardGpsBlockDefault);
    }
    PutLE16(p + kCardOemCodeOffset, 0);

    PutListHead(p + 356, kFccLIST, 460 - 364, kFccstrl);
    PutChunkHead(p + 368, kFccstrh, sizeof(AviStreamHeader56));
    AviStreamHeader56 as{};
    as.head.fccType = kFccauds;
    as.head.scale = kAdpcmBlockBytes;
    as.head.rate = kAdpcmBytesPerSecond;
    as.head.length = seconds * kAdpcmBlocksPerSecond;
    as.head.suggestedBufferSize = kAdpcmBytesPerSecond;
    as.head.sampleSize = kAdpcmBlockBytes;
    PutRecord(p + 376, as);
    // The IMA-ADPCM wave format with its two extra bytes (samples per block).
    PutChunkHead(p + 432, kFccstrf, 20);
    AviWaveFormat wf{};
    wf.formatTag = kWaveFormatImaAdpcm;
    wf.channels = 1;
    wf.samplesPerSec = kAdpcmSampleRate;
    wf.avgBytesPerSec = kAdpcmBytesPerSecond;
    wf.blockAlign = kAdpcmBlockBytes;
    wf.bitsPerSample = 4;
    PutRecord(p + 440, wf);
    PutLE16(p + 456, 2);
    PutLE16(p + 458, kAdpcmSamplesPerBlock);
    PutChunkHead(p + 460, kFccJUNK, 500 - 468);

    PutListHead(p + kCardMoviListOffset, kFccLIST, moviSize, kFccmovi);
    return h;
}

// Days from 1970-01-01 in the Gregorian calendar. The year is taken to start in March, which puts
// the leap day last and lets one formula give the day of the year. For 1970-01-01, y becomes 1969,
// era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 is 0. The -3 wraps when
// converted to unsigned, but the sum with m still comes out as m - 3.
int64_t DaysFromCivil(int y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The block at a default address: head (magic, length[, 4 extra bytes]) then the records.
CardPiece Block(uint32_t address, uint32_t magic, const std::vector<uint8_t>& records) {
    // The stored length counts the records alone, without the head or the zeros that fill the last
    // sector, so a reader can tell samples from padding.
    const uint32_t head = magic == kFccKXIQ ? kCardIqBlockHeadSize : kCardBlockHeadSize;
    CardPiece piece;
    piece.offset = address;
    piece.bytes.assign(RoundUp(head + records.size()), 0);
    PutFourcc(piece.bytes.data(), magic);
    PutLE32(piece.bytes.data() + 4, static_cast<uint32_t>(records.size()));
    if (magic == kFccKXIQ) PutLE32(piece.bytes.data() + 8, 1);
    std::memcpy(piece.bytes.data() + head, records.data(), records.size());
    return piece;
}

}  // namespace

// Turns the date into a count of seconds, adds the offset and splits the sum again, so minutes,
// months and leap days carry by themselves: 24-02-28 23:59:58 plus 3 gives 24-02-29 00:00:01.
// Using gmtime_r on a camera-local date is deliberate arithmetic, as it keeps the host's time zone
// and daylight saving out. The year byte counts from 2000. start is read completely before out is
// written, so both may be the same array.
void AddSeconds(const uint8_t start[6], int64_t seconds, uint8_t out[6]) {
    int64_t t = DaysFromCivil(2000 + start[0], start[1], start[2]) * 86400 + start[3] * 3600 +
                start[4] * 60 + start[5] + seconds;
    const time_t tt = static_cast<time_t>(t);
    struct tm tmv;
    gmtime_r(&tt, &tmv);
    out[0] = static_cast<uint8_t>(tmv.tm_year + 1900 - 2000);
    out[1] = static_cast<uint8_t>(tmv.tm_mon + 1);
    out[2] = static_cast<uint8_t>(tmv.tm_mday);
    out[3] = static_cast<uint8_t>(tmv.tm_hour);
    out[4] = static_cast<uint8_t>(tmv.tm_min);
    out[5] = static_cast<uint8_t>(tmv.tm_sec);
}

std::vector<GpsPoint> TrackOf(const CardRecordingSpec& spec) {
    std::vector<GpsPoint> track;
    for (int s = 0; s < spec.seconds; ++s) {
        // Driving east along 25 deg 03' N at about 55 km/h: 0.0005 minutes of latitude drift
        // and 0.018 minutes of longitude per second.
        const int step = (spec.number - 1) * spec.seconds + s;
        const double latMin = 3.0 + 0.0005 * step;
        const double lonMin = 31.0 + 0.018 * step;
        GpsPoint p{};
        p.frame = static_cast<uint16_t>(s * spec.fps);
        p.latInt = static_cast<uint16_t>(2500 + static_cast<int>(latMin));
        p.latFrac = static_cast<uint16_t>(std::lround((latMin - std::floor(latMin)) * 10000));
        // Longitude minutes carry into the degrees. At step 1612 lonMin is 60.016, which gives 122
        // degrees and 0.016 minutes, stored as 12200 and 160.
        const int lonWhole = 121 + static_cast<int>(lonMin) / 60;
        const double lonRest = std::fmod(lonMin, 60.0);
        p.lonInt = static_cast<uint16_t>(lonWhole * 100 + static_cast<int>(lonRest));
        p.lonFrac = static_cast<uint16_t>(std::lround((lonRest - std::floor(lonRest)) * 10000));
        // Rounding can reach 10000, which needs a fifth digit. The whole minutes are already
        // truncated, so the fraction is held at 9999 instead of being carried.
        if (p.latFrac > 9999) p.latFrac = 9999;
        if (p.lonFrac > 9999) p.lonFrac = 9999;
        p.heading = 90;
        track.push_back(p);
    }
    return track;
}

void PutGpsRecord(const GpsPoint& p, const uint8_t* date, uint8_t* out32) {
    GpsRecord r{};
    r.frame = p.frame;
    r.kind = kGpsFixNmea;
    r.latInt = p.latInt;
    r.latFrac = p.latFrac;
    r.latDigits = 4;
    r.latHemi = 'N';
    r.lonInt = p.lonInt;
    r.lonFrac = p.lonFrac;
    r.lonDigits = 4;
    r.lonHemi = 'E';
    // Whole part 29, fraction 7 and one digit together mean 29.7 knots, which is the 55 km/h that
    // the track's step per second represents.
    r.speedInt = 29;  // knots
    r.speedFrac = 7;
    r.speedDigits = 1;
    r.heading = p.heading;
    if (date) std::memcpy(r.logDate, date, 6);
    std::memcpy(out32, &r, sizeof r);
}

bool BuildCardRecording(const CardRecordingSpec& spec,
                        const std::vector<std::vector<uint8_t>>& frames,
                        const std::vector<std::vector<uint8_t>>& audio,
                        std::vector<CardPiece>* pieces, std::string* error) {
    // The counts are checked before anything is indexed, and surplus frames or sound are ignored.
    // A failure here leaves pieces as it was, while the later size failure leaves it empty.
    const uint32_t frameCount = static_cast<uint32_t>(spec.fps * spec.seconds);
    if (spec.fps <= 0 || spec.seconds <= 0 || frames.size() < frameCount ||
        audio.size() < static_cast<size_t>(spec.seconds)) {
        *error = "not enough frames or sound for the recording";
        return false;
    }
    pieces->clear();

    // The chunks, each head on a sector boundary, from file offset 512.
    std::vector<uint8_t> body;
    std::vector<AviIndexEntry> index;
    std::vector<uint64_t> videoHeads;  // file offsets of the video chunk heads
    uint32_t largestFrame = 0;
    auto addChunk = [&](uint32_t fcc, const std::vector<uint8_t>& data, const uint8_t* trailer,
                        uint32_t trailerAt, uint32_t trailerLen) {
        const uint64_t at = kCardFirstChunkOffset + body.size();
        const uint32_t len = static_cast<uint32_t>(data.size());
        const uint64_t span = CardChunkSpan(len);
        body.resize(body.size() + span, 0);
        // Taken only after the resize, which may move the buffer. The resize also zeroes the gap
        // behind the data, and the next chunk starts on a sector boundary only because the span is
        // whole sectors.
        uint8_t* c = body.data() + (at - kCardFirstChunkOffset);
        PutChunkHead(c, fcc, len);
        std::memcpy(c + 8, data.data(), len);
        // A private record lives in the slack of the chunk's last sector; the camera leaves it
        // out when the frame leaves no room for it.
        if (trailer && 8 + len + trailerAt + trailerLen <= span)
            std::memcpy(c + 8 + len + trailerAt, trailer, trailerLen);
        // Index offsets count from the movi type word, not from the start of the file, whereas the
        // returned position is a file offset. The length is that of the data alone, without the
        // trailer record.
        index.push_back(
            AviIndexEntry{fcc, kChunkFlags, static_cast<uint32_t>(at - kCardMoviTypeOffset), len});
        return at;
    };

    for (int s = 0; s < spec.seconds; ++s) {
        for (int f = 0; f < spec.fps; ++f) {
            const uint32_t i = static_cast<uint32_t>(s * spec.fps + f);
            uint8_t rlog[kRlogHeadSize + kRlogBytes] = {};
            PutFourcc(rlog, kFccRLOG);
            PutLE32(rlog + 4, i);
            PutLE32(rlog + 8, kRlogBytes);
            // The payload follows from the frame number, wrapping at 256, so a record found behind
            // the wrong frame can be recognised.
            for (uint32_t k = 0; k < kRlogBytes; ++k) rlog[kRlogHeadSize + k] = uint8_t(i + k);
            largestFrame = std::max(largestFrame, static_cast<uint32_t>(frames[i].size()));
            videoHeads.push_back(addChunk(kFcc00dc, frames[i], rlog, kRlogDistance, sizeof rlog));
        }
        uint8_t usr[kUsr1HeadSize + kUserDataBytes] = {};
        PutFourcc(usr, kFccUSR1);
        PutLE16(usr + 4, kUserDataBytes);
        std::snprintf(reinterpret_cast<char*>(usr + kUsr1HeadSize), kUserDataBytes,
                      "rec %d second %d", spec.number, s);
        addChunk(kFcc01wb, audio[s], usr, 0, sizeof usr);
    }

    // Behind the last chunk: the 8-byte "00dc" 0x10 head that closes the movi list, then the
    // index.
    const uint64_t closeAt = kCardFirstChunkOffset + body.size();
    // The list length should start 8 bytes behind the list head and end 8 bytes behind closeAt,
    // after the closing head. The two eights cancel, which leaves this plain difference.
    const uint32_t moviSize = static_cast<uint32_t>(closeAt - kCardMoviListOffset);
    // Must happen before the index is copied into the tail. Only the entries are shifted, the
    // chunks stay in place, and an index of three entries or fewer is left unchanged.
    if (spec.damage == Damage::BrokenIndex && index.size() > 3) {
        // Half a sector off: no chunk head ever starts there.
        index[1].offset += kSector / 2;
        index[2].offset += kSector / 2;
    }
    std::vector<uint8_t> tail(16 + index.size() * sizeof(AviIndexEntry), 0);
    PutChunkHead(tail.data(), kFcc00dc, 0x10);
    PutChunkHead(tail.data() + 8, kFccidx1, static_cast<uint32_t>(index.size() * 16));
    std::memcpy(tail.data() + 16, index.data(), index.size() * sizeof(AviIndexEntry));
    const uint64_t end = closeAt + tail.size();
    // The data has to end before the image-quality block, or the pieces would overlap. The full
    // length is tested even for a recording that is cut afterwards.
    if (RoundUp(end) > kCardIqBlockDefault) {
        *error =
            "the recording does not fit a 128 MiB card file; fewer seconds or a smaller picture";
        return false;
    }

    const bool cut = spec.damage == Damage::Cut;
    if (cut) {
        // Power lost two thirds in: the frame being written stops half way, the rest of the
        // file keeps its zeros, and the header never got its counts or its index.
        const uint64_t head = videoHeads[videoHeads.size() * 2 / 3];
        const uint64_t len = cardlayout::GetLE32(body.data() + (head - kCardFirstChunkOffset) + 4);
        const uint64_t keep = head - kCardFirstChunkOffset + 8 + len / 2;
        body.resize(RoundUp(keep), 0);
        std::memset(body.data() + keep, 0, body.size() - keep);
    } else {
        body.insert(body.end(), tail.begin(), tail.end());
        body.resize(RoundUp(body.size()), 0);
    }

    const uint32_t seconds = static_cast<uint32_t>(spec.seconds);
    // RIFF's length leaves out its own first 8 bytes and the padding after the index. A cut
    // recording still gets the list sizes of the complete one; only its counts and index flags are
    // zero.
    pieces->push_back(
        CardPiece{0, BuildHeader(spec, static_cast<uint32_t>(end - 8), moviSize,
                                 cut ? 0 : frameCount, cut ? 0 : seconds, largestFrame, !cut)});
    pieces->push_back(CardPiece{kCardFirstChunkOffset, std::move(body)});

    // The camera writes its private blocks when it closes a recording: a cut one has none.
    if (cut) return true;

    // Private blocks: one image-quality sample and one GPS point per second, a G-sensor sample
    // every third frame.
    std::vector<uint8_t> iq(seconds * sizeof(pack_iq_info2));
    for (uint32_t s = 0; s < seconds; ++s) {
        pack_iq_info2 q{};
        q.video_idx = static_cast<uint16_t>(s * spec.fps);
        q.IQEvRank = static_cast<int16_t>(s % 5) - 2;
        q.IQGlobeGain = static_cast<uint16_t>(100 + s);
        q.IQRealRawY = 1000 + s * 10;
        q.IQNightVisionRealRawY = 500 + s;
        q.IQgR = 256;
        q.IQgG = 256;
        q.IQgB = 256;
        std::memcpy(iq.data() + s * sizeof q, &q, sizeof q);
    }
    std::vector<uint8_t> gs;
    for (uint32_t i = 0; i < frameCount; i += 3) {
        GSENSOR_VALENTRY g{};
        g.frame = static_cast<uint16_t>(i);
        // One full swing takes four seconds: at 30 fps, frame 0 gives x 0 and y 16, and frame 30,
        // a quarter turn later, gives x 32 and y 0.
        const double t = 2 * M_PI * i / (spec.fps * 4.0);
        g.x = static_cast<int16_t>(std::lround(32 * std::sin(t)));
        g.y = static_cast<int16_t>(std::lround(16 * std::cos(t)));
        g.z = 64;
        const auto* b = reinterpret_cast<const uint8_t*>(&g);
        gs.insert(gs.end(), b, b + sizeof g);
    }
    std::vector<uint8_t> gps(seconds * sizeof(GpsRecord));
    const std::vector<GpsPoint> track = TrackOf(spec);
    // The null date leaves the log-date bytes zero in the recording's own records.
    for (uint32_t s = 0; s < seconds; ++s) PutGpsRecord(track[s], nullptr, gps.data() + s * 32);
    pieces->push_back(Block(kCardIqBlockDefault, kFccKXIQ, iq));
    pieces->push_back(Block(kCardGSensorBlockDefault, kFccKXGS, gs));
    pieces->push_back(Block(kCardGpsBlockDefault, kFccKXGI, gps));
    return true;
}

}  // namespace fixture
