#pragma once
// The recording file: an AVI (RIFF "AVI ", or the "QIFF" variant) of MJPEG video and PCM or
// IMA-ADPCM audio, with the camera's private data. A PC file carries its private data as chunks
// appended after the RIFF body; a card file (the camera's pre-allocated 128 MiB file) keeps it in
// fixed blocks near its end and at fixed header offsets. Everything is little-endian.
//
// The records below are the bytes on disk; each Parse... function copies one out of a buffer
// and refuses a buffer of the wrong size, so nothing read from a file is used unchecked.
// The records are packed: read their fields by value; never bind a field to a reference or a
// pointer (std::min, EXPECT_EQ...), which would be a misaligned access.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------------------------
// Four-character codes, as the little-endian 32-bit word their four bytes make.

constexpr uint32_t MakeFourcc(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
}
constexpr uint32_t MakeFourcc(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    return uint32_t(a) | uint32_t(b) << 8 | uint32_t(c) << 16 | uint32_t(d) << 24;
}
std::string FourccText(uint32_t fourcc);  // for traces; unprintable bytes become '.'

constexpr uint32_t kFccRIFF = MakeFourcc("RIFF");
constexpr uint32_t kFccQIFF = MakeFourcc("QIFF");
constexpr uint32_t kFccAVI = MakeFourcc("AVI ");
constexpr uint32_t kFccAVIX = MakeFourcc("AVIX");
constexpr uint32_t kFccLIST = MakeFourcc("LIST");
constexpr uint32_t kFcchdrl = MakeFourcc("hdrl");
constexpr uint32_t kFccavih = MakeFourcc("avih");
constexpr uint32_t kFccstrl = MakeFourcc("strl");
constexpr uint32_t kFccstrh = MakeFourcc("strh");
constexpr uint32_t kFccstrf = MakeFourcc("strf");
constexpr uint32_t kFccstrd = MakeFourcc("strd");
constexpr uint32_t kFccodml = MakeFourcc("odml");
constexpr uint32_t kFccdmlh = MakeFourcc("dmlh");
constexpr uint32_t kFccmovi = MakeFourcc("movi");
constexpr uint32_t kFccidx1 = MakeFourcc("idx1");
constexpr uint32_t kFccJUNK = MakeFourcc("JUNK");
constexpr uint32_t kFccvids = MakeFourcc("vids");
constexpr uint32_t kFccauds = MakeFourcc("auds");
constexpr uint32_t kFccMJPG = MakeFourcc("MJPG");
constexpr uint32_t kFccH264 = MakeFourcc("H264");
constexpr uint32_t kFcc00db = MakeFourcc("00db");  // video frame, the id this system writes
constexpr uint32_t kFcc00dc = MakeFourcc("00dc");  // video frame, the camera's id
constexpr uint32_t kFcc01wb = MakeFourcc("01wb");  // audio block
constexpr uint32_t kFccUSR1 = MakeFourcc("USR1");
constexpr uint32_t kFccRLOG = MakeFourcc("RLOG");
// Trailing private chunks of a PC file.
constexpr uint32_t kFccgps1 = MakeFourcc("gps1");
constexpr uint32_t kFccgsrh = MakeFourcc("gsrh");
constexpr uint32_t kFccgsr1 = MakeFourcc("gsr1");
constexpr uint32_t kFcciqdh = MakeFourcc("iqdh");
constexpr uint32_t kFcciqd1 = MakeFourcc("iqd1");
constexpr uint32_t kFcckxh1 = MakeFourcc("kxh1");
constexpr uint32_t kFcccryp = MakeFourcc("cryp");
// Magics of the card file's private blocks.
constexpr uint32_t kFccKXIQ = MakeFourcc("KXIQ");
constexpr uint32_t kFccKXGS = MakeFourcc("KXGS");
constexpr uint32_t kFccKXGI = MakeFourcc("KXGI");

inline bool IsVideoChunkId(uint32_t fcc) {
    return fcc == kFcc00db || fcc == kFcc00dc;
}
inline bool IsRiffId(uint32_t fcc) {
    return fcc == kFccRIFF || fcc == kFccQIFF;
}
inline bool IsAviFormType(uint32_t fcc) {
    return fcc == kFccAVI || fcc == kFccAVIX;
}

// The id of the recording-header chunk for an OEM code: "kx", then 'h' plus the high byte and
// '1' plus the low byte (modulo 256). OEM code 0 gives "kxh1".
constexpr uint32_t HeaderChunkId(uint16_t oemCode) {
    return MakeFourcc('k', 'x', uint8_t('h' + (oemCode >> 8)), uint8_t('1' + (oemCode & 0xFF)));
}

// ---------------------------------------------------------------------------------------------
// On-disk records.

#pragma pack(push, 1)

// A chunk head: fourcc, then the length of the data that follows.
struct AviChunkHead {
    uint32_t fourcc;
    uint32_t length;
};
static_assert(sizeof(AviChunkHead) == 8);

// A list head ("RIFF", "QIFF", "LIST"): the chunk head and the list type.
struct AviListHead {
    uint32_t fourcc;
    uint32_t length;
    uint32_t type;
};
static_assert(sizeof(AviListHead) == 12);

// "avih" main header.
struct AviMainHeader {
    uint32_t microSecPerFrame;
    uint32_t maxBytesPerSec;
    uint32_t paddingGranularity;
    uint32_t flags;  // kAvifHasIndex once an index was written
    uint32_t totalFrames;
    uint32_t initialFrames;
    uint32_t streams;
    uint32_t suggestedBufferSize;
    uint32_t width;
    uint32_t height;
    uint32_t reserved[4];
};
static_assert(sizeof(AviMainHeader) == 56);

// "strh" stream header in the 48-byte form this system writes (no frame rectangle). Readers
// accept any "strh" length and keep its first 48 bytes.
struct AviStreamHeader {
    uint32_t fccType;     // "vids" / "auds"
    uint32_t fccHandler;  // "MJPG"... (0 for audio)
    uint32_t flags;
    uint16_t priority;
    uint16_t language;
    uint32_t initialFrames;
    uint32_t scale;
    uint32_t rate;
    uint32_t start;
    uint32_t length;
    uint32_t suggestedBufferSize;
    uint32_t quality;
    uint32_t sampleSize;
};
static_assert(sizeof(AviStreamHeader) == 48);

// The common 56-byte form, which the camera writes (the frame rectangle follows).
struct AviStreamHeader56 {
    AviStreamHeader head;
    int16_t frameLeft;
    int16_t frameTop;
    int16_t frameRight;
    int16_t frameBottom;
};
static_assert(sizeof(AviStreamHeader56) == 56);

// "strf" of a video stream.
struct AviBitmapHeader {
    uint32_t size;  // 40
    uint32_t width;
    uint32_t height;
    uint16_t planes;    // 1
    uint16_t bitCount;  // from the video code table; 24 when it gives 0
    uint32_t compression;
    uint32_t sizeImage;
    uint32_t xPelsPerMeter;
    uint32_t yPelsPerMeter;
    uint32_t clrUsed;
    uint32_t clrImportant;
};
static_assert(sizeof(AviBitmapHeader) == 40);

// "strf" of an audio stream (the 16-byte wave format; longer ones carry extra bytes behind it).
struct AviWaveFormat {
    uint16_t formatTag;  // kWaveFormatPcm, 2, kWaveFormatImaAdpcm
    uint16_t channels;
    uint32_t samplesPerSec;
    uint32_t avgBytesPerSec;
    uint16_t blockAlign;
    uint16_t bitsPerSample;
};
static_assert(sizeof(AviWaveFormat) == 16);

// One "idx1" entry; offset counts from the "movi" type field (the first chunk is at 4).
struct AviIndexEntry {
    uint32_t ckid;
    uint32_t flags;
    uint32_t offset;
    uint32_t length;
};
static_assert(sizeof(AviIndexEntry) == 16);

// One GPS sample ("gps1" chunk, "KXGI" block, and the card's GPS-log file).
struct GpsRecord {
    uint16_t frame;   // frame number within the recording
    char kind;        // kGpsFixNmea 'A', kGpsNoFix 'V', kGpsFixDecimal 'B', kGpsFixNmeaKmh 'C'
    uint16_t latInt;  // ddmm ('A', 'C') or whole degrees ('B')
    uint16_t latFrac;
    uint8_t latDigits;
    char latHemi;     // 'N' / 'S'
    uint16_t lonInt;  // dddmm ('A', 'C') or whole degrees ('B')
    uint16_t lonFrac;
    uint8_t lonDigits;
    char lonHemi;  // 'E' / 'W'
    uint16_t speedInt;
    uint8_t speedFrac;
    uint8_t speedDigits;
    uint16_t heading;  // degrees
    uint8_t reserved21[2];
    uint8_t logDate[6];  // the six-byte date, in the card's GPS-log file only
    uint8_t reserved29[3];
};
static_assert(sizeof(GpsRecord) == 32);
static_assert(offsetof(GpsRecord, heading) == 19 && offsetof(GpsRecord, logDate) == 23);

constexpr char kGpsFixNmea = 'A';
constexpr char kGpsNoFix = 'V';
constexpr char kGpsFixDecimal = 'B';
constexpr char kGpsFixNmeaKmh = 'C';

// One G-sensor sample: frame number and three axis values (1/64 g steps before scaling).
struct GSENSOR_VALENTRY {
    uint16_t frame;
    int16_t x;
    int16_t y;
    int16_t z;
};
static_assert(sizeof(GSENSOR_VALENTRY) == 8);

// The "gsrh" chunk: the byte length of the G-sensor samples, then the three axis bytes.
struct GSensorHeader {
    uint32_t length;
    uint8_t axis[3];
};
static_assert(sizeof(GSensorHeader) == 7);

// One image-quality sample.
struct pack_iq_info2 {
    uint16_t video_idx;
    int16_t IQEvRank;
    uint16_t IQGlobeGain;
    uint32_t IQRealRawY;
    uint32_t IQNightVisionRealRawY;
    uint16_t IQgR;
    uint16_t IQgG;
    uint16_t IQgB;
    uint8_t Reserve1;
    uint8_t Reserve2;
    uint8_t unused[2];
};
static_assert(sizeof(pack_iq_info2) == 24);

// The head of a card file's private block: magic and data length.
struct CardBlockHead {
    uint32_t magic;
    uint32_t length;
};
static_assert(sizeof(CardBlockHead) == 8);

// The image-quality header: the 12-byte head of the "KXIQ" block, kept as the "iqdh" chunk.
struct IqHeader {
    uint32_t magic;
    uint32_t length;
    uint8_t extra[4];
};
static_assert(sizeof(IqHeader) == 12);

// The 72-byte private recording header ("kxh1" chunk).
struct KXAviHeader {
    char version[4];  // four ASCII digits, "0500" in every header this system builds
    uint8_t zero4;
    uint8_t reserved5[10];
    uint8_t resolution;  // ResolutionCode
    uint8_t zero16;
    uint8_t fps;
    uint8_t date[6];  // start, six-byte date
    uint16_t sizeMiB;
    uint8_t attributes;  // kAttrReadOnly, kAttrSystem
    uint8_t broken;      // 1 when the recording has no usable frames
    uint16_t groupKey;   // byte 28 is the camera's group byte
    uint8_t reserved30[2];
    uint32_t totalFrames;
    uint32_t oemCode;  // a 16-bit value
    uint32_t flags;    // kKxFlagOemBound
    uint8_t reserved44[28];
};
static_assert(sizeof(KXAviHeader) == 72);
static_assert(offsetof(KXAviHeader, resolution) == 15 && offsetof(KXAviHeader, date) == 18 &&
              offsetof(KXAviHeader, groupKey) == 28 && offsetof(KXAviHeader, flags) == 40);

constexpr char kKxHeaderVersion[5] = "0500";
constexpr uint8_t kAttrReadOnly = 0x02;
constexpr uint8_t kAttrSystem = 0x08;
constexpr uint32_t kKxFlagOemBound = 0x01;  // set for "QIFF" files

// The "cryp" trailer of an enciphered file, always its last chunk.
struct CrypTrailer {
    uint8_t check[16];   // 8 random bytes 0-127, then each plus its index; enciphered
    uint32_t type;       // kCipherRc5
    char16_t hint[128];  // UTF-16, zero-terminated, at most 127 characters
};
static_assert(sizeof(CrypTrailer) == 276);

#pragma pack(pop)

// ---------------------------------------------------------------------------------------------
// Record parsers: copy a record out of size bytes at data. False (out untouched) for a null
// buffer, a short one, or (where the record has a fixed length) a longer one.

bool ParseChunkHead(const void* data, size_t size, AviChunkHead* out);        // size >= 8
bool ParseListHead(const void* data, size_t size, AviListHead* out);          // size >= 12
bool ParseMainHeader(const void* data, size_t size, AviMainHeader* out);      // size >= 56
bool ParseStreamHeader(const void* data, size_t size, AviStreamHeader* out);  // >= 48, first 48
bool ParseBitmapHeader(const void* data, size_t size, AviBitmapHeader* out);  // size >= 40
bool ParseWaveFormat(const void* data, size_t size, AviWaveFormat* out);      // size >= 16
bool ParseKXAviHeader(const void* data, size_t size, KXAviHeader* out);       // size == 72
bool ParseGSensorHeader(const void* data, size_t size, GSensorHeader* out);   // size == 7
bool ParseIqHeader(const void* data, size_t size, IqHeader* out);             // size == 12
bool ParseCrypTrailer(const void* data, size_t size, CrypTrailer* out);       // size == 276

// Record arrays ("gps1", "gsr1", "iqd1", "idx1", the card blocks): size must be a whole number
// of records and at most maxRecords of them; false (out emptied) otherwise.
bool ParseGpsRecords(const void* data, size_t size, size_t maxRecords, std::vector<GpsRecord>* out);
bool ParseGSensorSamples(const void* data, size_t size, size_t maxRecords,
                         std::vector<GSENSOR_VALENTRY>* out);
bool ParseIqSamples(const void* data, size_t size, size_t maxRecords,
                    std::vector<pack_iq_info2>* out);
bool ParseIndexEntries(const void* data, size_t size, size_t maxRecords,
                       std::vector<AviIndexEntry>* out);

// The hint of a "cryp" trailer, up to its terminator (at most 127 characters).
std::u16string CrypHint(const CrypTrailer& trailer);

// ---------------------------------------------------------------------------------------------
// Layout constants.

constexpr uint32_t kAvifHasIndex = 0x10;  // main header flag
constexpr uint32_t kIndexFlagsVideo = 0x12;
constexpr uint32_t kIndexFlagsAudio = 0x00;
constexpr uint32_t kIndexFlagsRepair = 0x10;
constexpr uint32_t kIndexFirstChunkOffset = 4;  // offsets count from the "movi" type field

constexpr uint16_t kWaveFormatPcm = 1;
constexpr uint16_t kWaveFormatAdpcm = 2;
constexpr uint16_t kWaveFormatImaAdpcm = 17;

// The header of a PC file as this system writes it (video and audio present).
constexpr uint32_t kPcHdrlOffset = 12;
constexpr uint32_t kPcAvihOffset = 24;
constexpr uint32_t kPcMainHeaderOffset = 32;
constexpr uint32_t kPcStreamListOffset = 88;
constexpr uint32_t kPcVideoListSize = 116;  // "LIST" 108 "strl" + strh 48 + strf 40
constexpr uint32_t kPcAudioListSize = 92;   // "LIST" 84 "strl" + strh 48 + strf 16
constexpr uint32_t kPcOdmlListSize = 24;    // "LIST" 16 "odml" "dmlh" 4 frames
constexpr uint32_t kPcMoviListHeadSize = 12;
constexpr uint32_t kPcHeaderLength = 332;   // up to the first chunk, with video and audio
constexpr uint32_t kHdrlListSizeBias = 20;  // hdrl list size = header length - 20

// The data of a movi list that makes the writer open an extension form.
constexpr uint64_t kExtensionFormThreshold = 0x7D000000;

// Private records behind chunk data, outside the chunk length.
constexpr uint32_t kUsr1MaxLength = 498;  // "USR1", u16 n (1..498), n bytes
constexpr uint32_t kUsr1HeadSize = 6;
constexpr uint32_t kRlogDistance = 10;  // "RLOG" begins 10 bytes after a card video chunk
constexpr uint32_t kRlogHeadSize = 12;  // "RLOG", u32 unread, u32 n (< 512)
constexpr uint32_t kRlogMaxLength = 511;

// Rounds a "00db" frame length up to a multiple of 4.
constexpr uint32_t PaddedVideoLength(uint32_t n) {
    return (n + 3u) & ~3u;
}

// A "USR1" record at data: its payload length n (1..498) when the record is there and whole
// inside size bytes, else 0.
uint32_t ParseUsr1Record(const void* data, size_t size);
// An "RLOG" record at data: its payload length n (< 512) when the record is there and whole
// inside size bytes, else -1 (absent).
int32_t ParseRlogRecord(const void* data, size_t size);

// The card file (offsets from its first byte).
constexpr uint64_t kCardFileSize = 0x8000000;  // 128 MiB
constexpr uint32_t kCardMainHeaderOffset = 32;
constexpr uint32_t kCardTotalFramesOffset = 48;
constexpr uint32_t kCardWidthOffset = 64;
constexpr uint32_t kCardHeightOffset = 68;
constexpr uint32_t kCardVideoStreamHeaderOffset = 108;  // 56-byte form
constexpr uint32_t kCardVideoRateOffset = 132;          // its low byte is the frame rate
constexpr uint32_t kCardVideoLengthOffset = 140;
constexpr uint32_t kCardDateOffset = 310;
constexpr uint32_t kCardGSensorAxisOffset = 317;  // "AVI_GSENSOR_XYZ_ADDR"
constexpr uint32_t kCardGroupKeyOffset = 321;
constexpr uint32_t kCardBlockTableOffset = 322;  // u32 image-quality, G-sensor, GPS block address
constexpr uint32_t kCardOemCodeOffset = 338;
constexpr uint32_t kCardAudioLengthOffset = 408;
constexpr uint32_t kCardMoviListOffset = 500;
constexpr uint32_t kCardMoviTypeOffset = 508;
constexpr uint32_t kCardFirstChunkOffset = 512;
constexpr uint32_t kCardSector = 512;
// The index: "00dc" 0x10 at 500 + movi size, "idx1" and its length at 508 + movi size, the
// entries from 516 + movi size. Entry offsets count from the "movi" type field at 508.
constexpr uint32_t kCardIndexHeadBias = 508;
constexpr uint32_t kCardIndexEntriesBias = 516;
constexpr uint32_t kCardIqBlockDefault = 0x7FE8000;
constexpr uint32_t kCardGSensorBlockDefault = 0x7FF0000;
constexpr uint32_t kCardGpsBlockDefault = 0x7FF8000;
constexpr uint32_t kCardIqBlockHeadSize = 12;
constexpr uint32_t kCardBlockHeadSize = 8;
constexpr uint32_t kCardMaxSizeMiB = 128;
constexpr uint32_t kCardSizeSlack = 0x10200;  // added to the last indexed byte for the size

// The size in MiB that the header builder gives a card file from its last index entry when the
// index is short: (offset + length + 0x10200) >> 20, at most 128. Computed in 64 bits, so a
// damaged entry cannot wrap it to a small size.
constexpr uint32_t CardFileSizeMiB(uint32_t lastOffset, uint32_t lastLength) {
    uint64_t mib = (uint64_t(lastOffset) + lastLength + kCardSizeSlack) >> 20;
    return mib > kCardMaxSizeMiB ? kCardMaxSizeMiB : uint32_t(mib);
}
// The file offset of the chunk an index entry points at (offset + 508), when its fourcc lies
// inside a file of fileSize bytes.
bool CardIndexTarget(const AviIndexEntry& entry, uint64_t fileSize, uint64_t* address);

// Bytes a chunk of this data length occupies in a card file (its head on a sector boundary).
constexpr uint64_t CardChunkSpan(uint32_t length) {
    return (uint64_t(length) + 8 + kCardSector - 1) / kCardSector * kCardSector;
}

// The room behind a card file's data area that holds its three private blocks (96 KiB). No
// block the camera writes is longer, wherever the address table puts it.
constexpr uint32_t kCardPrivateAreaBytes = uint32_t(kCardFileSize - kCardIqBlockDefault);

// A card file's private block at address (a file offset; 0 means the default): where its
// records begin and how many bytes they take. Absent (false) when the head does not fit the
// file, the magic differs, the length is 0 or longer than the private area, or the records
// would run past fileSize (a damaged directory entry can give a file any size, and the block
// is read whole).
struct CardBlock {
    uint64_t dataOffset = 0;
    uint32_t length = 0;
};
bool LocateCardBlock(const void* head, size_t headSize, uint32_t magic, uint64_t address,
                     uint64_t fileSize, CardBlock* out);
inline uint32_t CardBlockHeadSize(uint32_t magic) {
    return magic == kFccKXIQ ? kCardIqBlockHeadSize : kCardBlockHeadSize;
}

// ---------------------------------------------------------------------------------------------
// Video and audio format codes.

enum VideoCode : uint32_t {
    VC_NONE = 0,
    VC_PAL8 = 1,  // 8-bit pseudo-colour
    VC_GRAY8 = 2,
    VC_RGB555 = 3,  // 15-bit RGB, little-endian
    VC_RGB565 = 4,  // 16-bit RGB, little-endian
    VC_RGB555BE = 5,
    VC_RGB565BE = 6,
    VC_BGR24 = 7,
    VC_BGR32 = 8,
    VC_RGB24 = 9,
    VC_RGB32 = 10,
    VC_LUT16 = 11,
    VC_LUT32 = 12,
    VC_YUYV = 13,  // YUV 4:2:2 packed
    VC_YUV422P = 14,
    VC_YUV420P = 15,
    VC_MJPEG = 16,
    VC_JPEG = 17,
    VC_UYVY = 18,
    VC_H264 = 19,
};
constexpr uint32_t kVideoCodeCount = 20;

enum AudioCode : uint32_t {
    AC_NONE = 0,
    AC_U8_MONO = 1,
    AC_U8_STEREO = 2,
    AC_S16_MONO = 3,
    AC_S16_STEREO = 4,
    AC_S16BE_MONO = 5,
    AC_S16BE_STEREO = 6,
    AC_MP3 = 7,
};
constexpr uint32_t kAudioCodeCount = 8;

// Bits per pixel of a video code (0 for compressed codes and unknown ones).
uint32_t VideoBitsPerPixel(uint32_t code);
// Channels and bits of an audio code (0 for none, MP3 and unknown ones).
uint32_t AudioChannels(uint32_t code);
uint32_t AudioBits(uint32_t code);
// The code of a "vids" stream from its handler and its bitmap's bits per pixel.
uint32_t VideoCodeFromStream(uint32_t fccHandler, uint32_t bitCount);
// The code of an "auds" stream from its wave format.
uint32_t AudioCodeFromWave(uint16_t formatTag, uint16_t bitsPerSample, uint16_t channels);

// The recording header's resolution code of a picture size (0 for any size not in the table).
uint8_t ResolutionCode(uint32_t width, uint32_t height);

// ---------------------------------------------------------------------------------------------
// The enciphered variant: "RIFF" with a mark m added to each byte, bytes 8 .. 8 + W - 1
// enciphered, W = ((m >> 2) & 7) x 64; the RC5 mark is 0x15, its window 320 bytes.

constexpr uint32_t kCipherWindowOffset = 8;
constexpr uint32_t kRc5Mark = 0x14 | 1;
constexpr uint32_t kRc5WindowLength = 320;
constexpr char kPasswordCheck[9] = "AVI LIST";  // bytes 8-15 deciphered with the right key

// The mark when the four bytes at head are a shifted "RIFF" (the same shift for every byte,
// below 32, with cipher type 1 in its low bits), else 0.
uint32_t EncipheredMark(const uint8_t head[4]);
constexpr uint32_t MarkCipherType(uint32_t mark) {
    return mark & 3;
}
constexpr uint32_t MarkWindowLength(uint32_t mark) {
    return ((mark >> 2) & 7) * 64;
}
constexpr uint32_t MarkForCipher(uint32_t type) {
    return 0x14 | type;
}
// Writes "RIFF" shifted by the mark into head.
void WriteEncipheredMark(uint32_t mark, uint8_t head[4]);
// True when eight deciphered bytes read "AVI LIST".
bool IsPasswordCheckRight(const uint8_t deciphered[8]);

// ---------------------------------------------------------------------------------------------
// The six-byte date {year - 2000, month 1-12, day, hour, minute, second}, camera local time.

constexpr size_t kKxDateSize = 6;
// Calendar time through the C library's local-time conversion (daylight saving left to it).
time_t KxDateToTime(const uint8_t date[6]);
// The six-byte date of a calendar time in local time (years 2000-2255; others give zeros).
void TimeToKxDate(time_t t, uint8_t date[6]);

// ---------------------------------------------------------------------------------------------
// GPS record decoding.

struct GpsFix {
    bool valid = false;    // a fix ('A', 'B', 'C'); false for 'V' and unknown kinds
    double latitude = 0;   // degrees, south negative
    double longitude = 0;  // degrees, west negative
    double speedKmh = 0;
    double heading = 0;  // degrees
};
// Degrees of an NMEA ddmm / dddmm value with its fraction digits: minutes + fraction over 60
// plus whole degrees.
double GpsNmeaDegrees(uint16_t integer, uint16_t fraction, uint8_t digits);
// The fraction of a value stored as its digits (fraction / 10^digits).
double GpsFraction(uint32_t fraction, uint8_t digits);
// Decodes a record: 'A' and 'C' in NMEA form (negative unless 'N' / 'E'), 'A' speed in knots
// (x 1.852), 'C' and 'B' in km/h, 'B' in decimal degrees (negative for 'S' / 'W').
GpsFix DecodeGpsRecord(const GpsRecord& rec);
