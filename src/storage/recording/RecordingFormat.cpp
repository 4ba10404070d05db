#include "storage/recording/RecordingFormat.h"

#include <cmath>
#include <cstring>

#include "storage/stream/CryptoI.h"
#include "storage/stream/LittleEndian.h"

std::string FourccText(uint32_t fourcc) {
    std::string s(4, '.');
    for (int i = 0; i < 4; ++i) {
        char c = char((fourcc >> (8 * i)) & 0xFF);
        // Bytes from 0x80 up fail this test whether char is signed or not, so they stay dots.
        if (c >= 0x20 && c < 0x7F) s[size_t(i)] = c;
    }
    return s;
}

namespace {

// For records that may be followed by more data, such as a 56-byte stream header of which the
// first 48 bytes are kept. Copying with memcpy lets data start at any alignment.
template <class T>
bool ParseAtLeast(const void* data, size_t size, T* out) {
    if (data == nullptr || out == nullptr || size < sizeof(T)) return false;
    std::memcpy(out, data, sizeof(T));
    return true;
}

template <class T>
bool ParseExact(const void* data, size_t size, T* out) {
    return size == sizeof(T) && ParseAtLeast(data, size, out);
}

template <class T>
bool ParseArray(const void* data, size_t size, size_t maxRecords, std::vector<T>* out) {
    if (out == nullptr) return false;
    // Emptied before the checks, so a refused buffer never leaves old records behind. Zero bytes
    // count as a valid empty array, even with a null data pointer.
    out->clear();
    if (size == 0) return true;
    // The record limit is tested before the resize, so a damaged length cannot cause a huge
    // allocation. A 40-byte GPS array is refused because 40 is not a multiple of 32.
    if (data == nullptr || size % sizeof(T) != 0 || size / sizeof(T) > maxRecords) return false;
    out->resize(size / sizeof(T));
    std::memcpy(out->data(), data, size);
    return true;
}

}  // namespace

bool ParseChunkHead(const void* d, size_t n, AviChunkHead* o) {
    return ParseAtLeast(d, n, o);
}
bool ParseListHead(const void* d, size_t n, AviListHead* o) {
    return ParseAtLeast(d, n, o);
}
bool ParseMainHeader(const void* d, size_t n, AviMainHeader* o) {
    return ParseAtLeast(d, n, o);
}
bool ParseStreamHeader(const void* d, size_t n, AviStreamHeader* o) {
    return ParseAtLeast(d, n, o);
}
bool ParseBitmapHeader(const void* d, size_t n, AviBitmapHeader* o) {
    return ParseAtLeast(d, n, o);
}
bool ParseWaveFormat(const void* d, size_t n, AviWaveFormat* o) {
    return ParseAtLeast(d, n, o);
}
bool ParseKXAviHeader(const void* d, size_t n, KXAviHeader* o) {
    return ParseExact(d, n, o);
}
bool ParseGSensorHeader(const void* d, size_t n, GSensorHeader* o) {
    return ParseExact(d, n, o);
}
bool ParseIqHeader(const void* d, size_t n, IqHeader* o) {
    return ParseExact(d, n, o);
}
bool ParseCrypTrailer(const void* d, size_t n, CrypTrailer* o) {
    return ParseExact(d, n, o);
}

bool ParseGpsRecords(const void* d, size_t n, size_t max, std::vector<GpsRecord>* o) {
    return ParseArray(d, n, max, o);
}
bool ParseGSensorSamples(const void* d, size_t n, size_t max, std::vector<GSENSOR_VALENTRY>* o) {
    return ParseArray(d, n, max, o);
}
bool ParseIqSamples(const void* d, size_t n, size_t max, std::vector<pack_iq_info2>* o) {
    return ParseArray(d, n, max, o);
}
bool ParseIndexEntries(const void* d, size_t n, size_t max, std::vector<AviIndexEntry>* o) {
    return ParseArray(d, n, max, o);
}

std::u16string CrypHint(const CrypTrailer& trailer) {
    std::u16string hint;
    // Stopping at 127 bounds the hint even when the terminator is absent. Each character is copied
    // out because the packed trailer gives no alignment for a char16_t pointer.
    for (size_t i = 0; i < 127; ++i) {
        char16_t c;
        std::memcpy(
            &c, reinterpret_cast<const uint8_t*>(&trailer) + offsetof(CrypTrailer, hint) + 2 * i,
            2);
        if (c == 0) break;
        hint.push_back(c);
    }
    return hint;
}

uint32_t ParseUsr1Record(const void* data, size_t size) {
    if (data == nullptr || size < kUsr1HeadSize) return 0;
    auto* p = static_cast<const uint8_t*>(data);
    if (LoadLe32(p) != kFccUSR1) return 0;
    uint32_t n = LoadLe16(p + 4);
    // The size is already known to cover the head, so the subtraction cannot wrap. With n = 20 the
    // buffer must hold at least 26 bytes.
    if (n < 1 || n > kUsr1MaxLength || size - kUsr1HeadSize < n) return 0;
    return n;
}

// Absence is -1 here rather than 0, because a record with an empty payload is accepted.
int32_t ParseRlogRecord(const void* data, size_t size) {
    if (data == nullptr || size < kRlogHeadSize) return -1;
    auto* p = static_cast<const uint8_t*>(data);
    if (LoadLe32(p) != kFccRLOG) return -1;
    uint32_t n = LoadLe32(p + 8);
    if (n > kRlogMaxLength || size - kRlogHeadSize < n) return -1;
    return int32_t(n);
}

bool LocateCardBlock(const void* head, size_t headSize, uint32_t magic, uint64_t address,
                     uint64_t fileSize, CardBlock* out) {
    if (head == nullptr || out == nullptr || headSize < kCardBlockHeadSize) return false;
    uint32_t headLen = CardBlockHeadSize(magic);
    if (address == 0) {
        switch (magic) {
            case kFccKXIQ:
                address = kCardIqBlockDefault;
                break;
            case kFccKXGS:
                address = kCardGSensorBlockDefault;
                break;
            case kFccKXGI:
                address = kCardGpsBlockDefault;
                break;
            default:
                return false;
        }
    }
    auto* p = static_cast<const uint8_t*>(head);
    if (LoadLe32(p) != magic) return false;
    uint32_t length = LoadLe32(p + 4);
    if (length == 0 || length > kCardPrivateAreaBytes || address > fileSize ||
        fileSize - address < headLen || fileSize - address - headLen < length)
        return false;
    out->dataOffset = address + headLen;
    out->length = length;
    return true;
}

bool CardIndexTarget(const AviIndexEntry& entry, uint64_t fileSize, uint64_t* address) {
    // Added in 64 bits so a large offset cannot wrap. An entry offset of 4 gives 512, the first
    // chunk of a card file.
    uint64_t at = uint64_t(entry.offset) + kCardMoviTypeOffset;
    if (address == nullptr || at > fileSize || fileSize - at < 4) return false;
    *address = at;
    return true;
}

uint32_t VideoBitsPerPixel(uint32_t code) {
    // Indexed by VideoCode, so the order must follow the enum; code 15, planar 4:2:0, averages 12
    // bits.
    static constexpr uint8_t kBits[kVideoCodeCount] = {0,  8,  8,  16, 16, 16, 16, 24, 32, 24,
                                                       32, 16, 32, 16, 16, 12, 0,  0,  16, 0};
    return code < kVideoCodeCount ? kBits[code] : 0;
}

namespace {
struct AudioShape {
    uint8_t channels, bits;
};
// Channels and bits, indexed by AudioCode.
constexpr AudioShape kAudioShapes[kAudioCodeCount] = {{0, 0},  {1, 8},  {2, 8},  {1, 16},
                                                      {2, 16}, {1, 16}, {2, 16}, {0, 0}};
}  // namespace

uint32_t AudioChannels(uint32_t code) {
    return code < kAudioCodeCount ? kAudioShapes[code].channels : 0;
}
uint32_t AudioBits(uint32_t code) {
    return code < kAudioCodeCount ? kAudioShapes[code].bits : 0;
}

uint32_t VideoCodeFromStream(uint32_t fccHandler, uint32_t bitCount) {
    if (fccHandler == kFccMJPG) return VC_MJPEG;
    if (fccHandler == kFccH264) return VC_H264;
    // An unknown handler ends here; the bit count decides only for a handler of 0.
    if (fccHandler != 0) return VC_NONE;
    if (bitCount == 15) return VC_RGB555;
    if (bitCount == 24) return VC_BGR24;
    return VC_NONE;
}

uint32_t AudioCodeFromWave(uint16_t formatTag, uint16_t bitsPerSample, uint16_t channels) {
    uint32_t code = AC_NONE;
    if (formatTag == kWaveFormatPcm || formatTag == kWaveFormatAdpcm) {
        if (bitsPerSample == 8) code = AC_U8_MONO;
        if (bitsPerSample == 16) code = AC_S16_MONO;
    } else if (formatTag == kWaveFormatImaAdpcm) {
        if (bitsPerSample == 4) code = AC_U8_MONO;
        if (bitsPerSample == 8) code = AC_S16_MONO;
    }
    // Relies on each stereo code following its mono code in the enum: 16-bit PCM with two channels
    // goes from 3 to 4.
    if (code != AC_NONE && channels > 1) ++code;
    return code;
}

uint8_t ResolutionCode(uint32_t width, uint32_t height) {
    struct Entry {
        uint32_t w, h;
        uint8_t code;
    };
    static constexpr Entry kTable[] = {
        {1920, 1080, 8}, {1280, 720, 1}, {1280, 480, 5}, {1440, 240, 5},
        {640, 480, 2},   {640, 390, 6},  {640, 360, 6},  {720, 480, 3},
        {720, 240, 3},   {720, 576, 4},  {720, 288, 4},
    };
    // Sizes must match exactly, and several sizes share a code.
    for (const Entry& e : kTable)
        if (e.w == width && e.h == height) return e.code;
    return 0;
}

uint32_t EncipheredMark(const uint8_t head[4]) {
    if (head == nullptr) return 0;
    static constexpr uint8_t kRiff[4] = {'R', 'I', 'F', 'F'};
    // The first byte proposes the shift and the other three must agree, in 8-bit wrapping
    // arithmetic. The bytes 67 5E 5B 5B hex give 0x15, whose low bits are 1. A plain "RIFF" gives
    // shift 0, which fails the cipher type test, so it also returns 0.
    uint8_t m = uint8_t(head[0] - kRiff[0]);
    for (int i = 1; i < 4; ++i)
        if (uint8_t(head[i] - kRiff[i]) != m) return 0;
    if (m >= 32 || (m & 3) != kCipherRc5) return 0;
    return m;
}

void WriteEncipheredMark(uint32_t mark, uint8_t head[4]) {
    static constexpr uint8_t kRiff[4] = {'R', 'I', 'F', 'F'};
    for (int i = 0; i < 4; ++i) head[i] = uint8_t(kRiff[i] + mark);
}

bool IsPasswordCheckRight(const uint8_t deciphered[8]) {
    return deciphered != nullptr && std::memcmp(deciphered, kPasswordCheck, 8) == 0;
}

time_t KxDateToTime(const uint8_t date[6]) {
    if (date == nullptr) return time_t(-1);
    struct tm tm {};
    // Years in struct tm count from 1900 and months from 0, so a year byte of 24 becomes 124,
    // meaning 2024, and month 1 becomes 0.
    tm.tm_year = date[0] + 100;
    tm.tm_mon = date[1] - 1;
    tm.tm_mday = date[2];
    tm.tm_hour = date[3];
    tm.tm_min = date[4];
    tm.tm_sec = date[5];
    tm.tm_isdst = -1;
    return mktime(&tm);
}

void TimeToKxDate(time_t t, uint8_t date[6]) {
    std::memset(date, 0, kKxDateSize);
    struct tm tm {};
    // The year is stored in one byte as an offset from 2000, so only 100 to 355 fits. The date was
    // zeroed first, so other years leave all zeros.
    if (localtime_r(&t, &tm) == nullptr || tm.tm_year < 100 || tm.tm_year > 355) return;
    date[0] = uint8_t(tm.tm_year - 100);
    date[1] = uint8_t(tm.tm_mon + 1);
    date[2] = uint8_t(tm.tm_mday);
    date[3] = uint8_t(tm.tm_hour);
    date[4] = uint8_t(tm.tm_min);
    date[5] = uint8_t(tm.tm_sec);
}

double GpsFraction(uint32_t fraction, uint8_t digits) {
    // The digit count restores leading zeros lost in the integer: fraction 5 with 2 digits is
    // 0.05, with 1 digit 0.5.
    return double(fraction) / std::pow(10.0, double(digits));
}

double GpsNmeaDegrees(uint16_t integer, uint16_t fraction, uint8_t digits) {
    // The last two digits are whole minutes: 12130 with fraction 0 is 121 degrees and 30 minutes,
    // or 121.5.
    return (double(integer % 100) + GpsFraction(fraction, digits)) / 60.0 + double(integer / 100);
}

GpsFix DecodeGpsRecord(const GpsRecord& rec) {
    GpsFix fix;
    GpsRecord r = rec;  // a copy, so no member of the packed record is bound by reference
    // Set before the kind is known, so a record without a fix still carries its heading while
    // valid stays false.
    fix.heading = r.heading;
    switch (r.kind) {
        case kGpsFixNmea:
        case kGpsFixNmeaKmh: {
            fix.latitude = GpsNmeaDegrees(r.latInt, r.latFrac, r.latDigits);
            fix.longitude = GpsNmeaDegrees(r.lonInt, r.lonFrac, r.lonDigits);
            // A hemisphere byte that is neither letter makes the value negative here but leaves it
            // positive in the decimal form below.
            if (r.latHemi != 'N') fix.latitude = -fix.latitude;
            if (r.lonHemi != 'E') fix.longitude = -fix.longitude;
            double speed = double(r.speedInt) + GpsFraction(r.speedFrac, r.speedDigits);
            // Knots become km/h only for the first kind: 10 gives 18.52.
            fix.speedKmh = r.kind == kGpsFixNmea ? speed * 1.852 : speed;
            fix.valid = true;
            break;
        }
        case kGpsFixDecimal:
            fix.latitude = double(r.latInt) + GpsFraction(r.latFrac, r.latDigits);
            fix.longitude = double(r.lonInt) + GpsFraction(r.lonFrac, r.lonDigits);
            if (r.latHemi == 'S') fix.latitude = -fix.latitude;
            if (r.lonHemi == 'W') fix.longitude = -fix.longitude;
            fix.speedKmh = double(r.speedInt) + GpsFraction(r.speedFrac, r.speedDigits);
            fix.valid = true;
            break;
        default:
            break;
    }
    return fix;
}
