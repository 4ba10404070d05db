#include "storage/codec/SnapshotFile.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/system/DebugLog.h"

namespace {

// The four standard Huffman tables of JPEG (ITU-T T.81, Annex K.3): code counts per length, then
// the symbols. The camera's frames may carry none, and decoders then need these.
const uint8_t kDcLuminanceBits[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
const uint8_t kDcChrominanceBits[16] = {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
// Both DC tables use this list, as the counts of each add up to 12.
const uint8_t kDcValues[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
// The counts add up to the 162 symbols below: 37 codes of up to 15 bits and 0x7d = 125 of 16 bits.
const uint8_t kAcLuminanceBits[16] = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};
const uint8_t kAcLuminanceValues[162] = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61,
    0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52,
    0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25,
    0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45,
    0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64,
    0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99,
    0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6,
    0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3,
    0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8,
    0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};
const uint8_t kAcChrominanceBits[16] = {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77};
const uint8_t kAcChrominanceValues[162] = {
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61,
    0x71, 0x13, 0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33,
    0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1, 0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18,
    0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44,
    0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63,
    0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
    0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97,
    0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4,
    0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca,
    0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7,
    0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

// Appends to a vector owned by the caller, which must outlive this object. Both byte orders are
// needed: JPEG segment fields are big-endian, while the TIFF body written here is little-endian.
class Bytes {
public:
    explicit Bytes(std::vector<uint8_t>& out) : m_out(out) {}
    void U8(uint8_t v) { m_out.push_back(v); }
    void Be16(uint16_t v) {
        U8(static_cast<uint8_t>(v >> 8));
        U8(static_cast<uint8_t>(v));
    }
    void Le16(uint16_t v) {
        U8(static_cast<uint8_t>(v));
        U8(static_cast<uint8_t>(v >> 8));
    }
    void Le32(uint32_t v) {
        Le16(static_cast<uint16_t>(v));
        Le16(static_cast<uint16_t>(v >> 16));
    }
    void Raw(const void* p, size_t n) {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        m_out.insert(m_out.end(), b, b + n);
    }
    // The terminating zero is left out. Text with zeros inside, such as the EXIF signature, has to
    // go through Raw with its length.
    void Text(const char* s) { Raw(s, std::strlen(s)); }

private:
    std::vector<uint8_t>& m_out;
};

// An EXIF directory entry whose value sits in its 4-byte field or at an offset of the TIFF body.
void IfdEntry(Bytes& b, uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    b.Le16(tag);
    b.Le16(type);
    b.Le32(count);
    b.Le32(value);
}

// For values shorter than four bytes, which sit in the field from its first byte on. The ASCII
// entries count 2: the letter and its zero.
void IfdInline(Bytes& b, uint16_t tag, uint16_t type, uint32_t count, const uint8_t (&value)[4]) {
    b.Le16(tag);
    b.Le16(type);
    b.Le32(count);
    b.Raw(value, 4);
}

// Degrees, minutes and seconds, each truncated to a whole number.
void DegreesMinutesSeconds(double v, uint32_t out[3]) {
    // The sign is dropped because AppendExif writes the hemisphere as a letter. 48.8583 becomes
    // 48, 51 (from 51.498) and 29 (from 29.88).
    const double a = std::fabs(v);
    const double degrees = std::trunc(a);
    const double minutes = std::trunc((a - degrees) * 60);
    const double seconds = std::trunc((a - degrees - minutes / 60) * 3600);
    out[0] = static_cast<uint32_t>(degrees);
    out[1] = static_cast<uint32_t>(minutes);
    // Rounding can leave the remainder slightly below zero, and a negative value must not reach
    // the unsigned conversion.
    out[2] = static_cast<uint32_t>(std::max(0.0, seconds));
}

// Besides rejecting NaN and infinity, the ranges keep the degrees small enough for the conversion
// to uint32_t. The speed is not judged here; AppendExif replaces a bad one with 0.
bool UsablePosition(const SnapshotRecord& r) {
    return r.bHasFix && std::isfinite(r.dLatitude) && std::isfinite(r.dLongitude) &&
           std::fabs(r.dLatitude) <= 90 && std::fabs(r.dLongitude) <= 180;
}

enum : uint16_t { kByte = 1, kAscii = 2, kLong = 4, kRational = 5 };

void AppendExif(Bytes& b, const SnapshotRecord& r) {
    b.U8(0xFF);
    b.U8(0xE1);
    // The length counts itself (2), the signature (6) and the TIFF body (172). Offsets in the
    // directories count from the "II" that starts that body.
    b.Be16(180);
    b.Raw("Exif\0\0", 6);
    // TIFF header, little-endian, IFD0 at 8.
    b.Text("II");
    b.Le16(42);
    b.Le32(8);
    // IFD0: only the pointer to the GPS directory at 26.
    b.Le16(1);
    IfdEntry(b, 0x8825, kLong, 1, 26);
    b.Le32(0);
    // GPS directory at 26; its values from 116 on.
    const uint8_t version[4] = {2, 2, 0, 0};
    const uint8_t latRef[4] = {static_cast<uint8_t>(r.dLatitude > 0 ? 'N' : 'S'), 0, 0, 0};
    const uint8_t lonRef[4] = {static_cast<uint8_t>(r.dLongitude > 0 ? 'E' : 'W'), 0, 0, 0};
    const uint8_t speedRef[4] = {'K', 0, 0, 0};
    // Seven entries of 12 bytes, plus 2 for the count and 4 for the end, take 90 bytes, so the
    // values start at 26 + 90 = 116. Latitude takes 24 bytes, longitude starts at 140 and speed at
    // 164. Another entry moves these offsets and the segment length. Tags must stay in ascending
    // order.
    b.Le16(7);
    IfdInline(b, 0, kByte, 4, version);
    IfdInline(b, 1, kAscii, 2, latRef);
    IfdEntry(b, 2, kRational, 3, 116);
    IfdInline(b, 3, kAscii, 2, lonRef);
    IfdEntry(b, 4, kRational, 3, 140);
    IfdInline(b, 12, kAscii, 2, speedRef);
    IfdEntry(b, 13, kRational, 1, 164);
    b.Le32(0);
    for (double v : {r.dLatitude, r.dLongitude}) {
        uint32_t dms[3];
        DegreesMinutesSeconds(v, dms);
        for (uint32_t part : dms) {
            b.Le32(part);
            b.Le32(1);
        }
    }
    double speed = std::isfinite(r.dSpeed) && r.dSpeed > 0 ? r.dSpeed : 0;
    // The cap keeps ten times the speed, at most 4000000000, within 32 bits. A speed of 63.47 is
    // stored as 634 over 10.
    speed = std::min(speed, 400000000.0);
    b.Le32(static_cast<uint32_t>(std::trunc(speed * 10)));
    b.Le32(10);
}

void AppendHuffmanTables(Bytes& b) {
    b.U8(0xFF);
    b.U8(0xC4);
    // 2 for the length itself, two DC tables of 1 + 16 + 12 and two AC tables of 1 + 16 + 162 make
    // 418. The byte before a table has its class in the high half (0 DC, 1 AC) and its number in
    // the low half.
    b.Be16(418);
    b.U8(0x00);
    b.Raw(kDcLuminanceBits, 16);
    b.Raw(kDcValues, 12);
    b.U8(0x01);
    b.Raw(kDcChrominanceBits, 16);
    b.Raw(kDcValues, 12);
    b.U8(0x10);
    b.Raw(kAcLuminanceBits, 16);
    b.Raw(kAcLuminanceValues, 162);
    b.U8(0x11);
    b.Raw(kAcChrominanceBits, 16);
    b.Raw(kAcChrominanceValues, 162);
}

}  // namespace

size_t JpegFrameBodyOffset(const uint8_t* data, size_t size) {
    if (!data || size < 4 || data[0] != 0xFF || data[1] != 0xD8) return 0;
    if (data[2] != 0xFF) return 2;
    const uint8_t marker = data[3];
    const bool appOrComment = (marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE;
    if (!appOrComment) return 2;
    if (size < 6) return 0;
    // The length includes its own two bytes, so a value below 2 is malformed. FF D8 FF E0 00 10
    // gives 16, and the body starts at 20.
    const size_t length = (static_cast<size_t>(data[4]) << 8) | data[5];
    if (length < 2 || 4 + length > size) return 0;
    return 4 + length;
}

std::vector<uint8_t> BuildJpegWithGps(const SnapshotRecord& r) {
    std::vector<uint8_t> out;
    const size_t body = JpegFrameBodyOffset(r.pData, r.nSize);
    if (body == 0) return out;
    // 2 for the start marker, 18 for JFIF, 182 for EXIF and 420 for the tables, so appending does
    // not reallocate.
    out.reserve(622 + r.nSize);
    Bytes b(out);
    b.U8(0xFF);
    b.U8(0xD8);
    // JFIF 1.02, no density.
    b.U8(0xFF);
    b.U8(0xE0);
    b.Be16(16);
    b.Raw("JFIF\0", 5);
    b.U8(1);
    b.U8(2);
    b.U8(2);
    b.Be16(0);
    b.Be16(0);
    b.U8(0);
    b.U8(0);
    // A frame taken before the first fix gets no position rather than a made-up one at 0, 0.
    if (UsablePosition(r)) AppendExif(b, r);
    // The tables come before the frame's data, so tables that the frame brings itself are read
    // later and replace these.
    AppendHuffmanTables(b);
    b.Raw(r.pData + body, r.nSize - body);
    return out;
}

int SaveJpegWithGps(const SnapshotRecord& record, const std::filesystem::path& path) {
    // The bytes are built before the file is opened, because opening with "wb" empties an existing
    // file and a bad frame should not cost it.
    const std::vector<uint8_t> bytes = BuildJpegWithGps(record);
    const std::string name = path.string();
    if (bytes.empty()) {
        kxp::DebugPrint("SaveJpegWithGps - the frame is not a JPEG picture %s\n", name.c_str());
        return -1;
    }
    FILE* f = std::fopen(name.c_str(), "wb");
    if (!f) {
        kxp::DebugPrint("Error creating file %s\n", name.c_str());
        return -1;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Closing comes before either result is examined, so the handle is released on the error path
    // too. It also flushes buffered data, so a failure here can mean that bytes did not reach the
    // disk.
    const bool closed = std::fclose(f) == 0;
    if (!written) {
        kxp::DebugPrint("Error writing to file %s\n", name.c_str());
        return closed ? -1 : 1;
    }
    if (!closed) return 1;
    std::printf("Wrote file %s\n", name.c_str());
    return 0;
}
