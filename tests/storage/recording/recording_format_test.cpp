#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "storage/recording/RecordingFormat.h"
#include "storage/stream/CryptoI.h"
#include "storage/stream/LittleEndian.h"

using Bytes = std::vector<uint8_t>;

namespace {

// Pins TZ for one scope and puts the old value back.
class ZoneScope {
public:
    explicit ZoneScope(const char* zone) {
        const char* old = std::getenv("TZ");
        m_had = old != nullptr;
        // Copied before setenv, because that call may invalidate the pointer getenv returned.
        if (m_had) m_old = old;
        setenv("TZ", zone, 1);
        // The C library reads TZ again here, so later localtime_r calls use the new zone.
        tzset();
    }
    // An unset TZ differs from an empty one, so m_had decides between restoring the text and
    // removing the variable.
    ~ZoneScope() {
        if (m_had)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool m_had = false;
    std::string m_old;
};

// A GPS record laid out byte by byte as the camera writes it.
Bytes GpsBytes(char kind, uint16_t latInt, uint16_t latFrac, uint8_t latDigits, char ns,
               uint16_t lonInt, uint16_t lonFrac, uint8_t lonDigits, char ew, uint16_t speedInt,
               uint8_t speedFrac, uint8_t speedDigits, uint16_t heading) {
    // A record is 32 bytes, and bytes 21 to 31 stay zero.
    Bytes b(32, 0);
    // The frame number is fixed at 77; callers that need another overwrite the first two bytes.
    StoreLe16(77, &b[0]);
    b[2] = uint8_t(kind);
    StoreLe16(latInt, &b[3]);
    StoreLe16(latFrac, &b[5]);
    // The digit count scales the fraction: 5083 with 4 digits is .5083, and 5 with 1 digit is .5.
    b[7] = latDigits;
    b[8] = uint8_t(ns);
    StoreLe16(lonInt, &b[9]);
    StoreLe16(lonFrac, &b[11]);
    b[13] = lonDigits;
    b[14] = uint8_t(ew);
    StoreLe16(speedInt, &b[15]);
    b[17] = speedFrac;
    b[18] = speedDigits;
    StoreLe16(heading, &b[19]);
    return b;
}

}  // namespace

TEST(KxDate, SixByteDateIsLocalTime) {
    // The bytes are year since 2000, month from 1, day, hour, minute and second, so 15, 3, 1 is 1
    // March 2015.
    const uint8_t march1[6] = {15, 3, 1, 0, 0, 0};
    const uint8_t july1noon[6] = {15, 7, 1, 12, 0, 0};
    // POSIX zone strings count hours west of UTC, so CST-8 lies 8 hours east and its midnight
    // comes 8 hours earlier in UTC. On 1 March New York is still on standard time, hence plus 5
    // hours. In July the CET zone is 2 hours ahead, so noon is 10:00 UTC.
    struct Case {
        const char* zone;
        const uint8_t* date;
        time_t expected;
    } cases[] = {
        {"UTC0", march1, 1425168000},              // 2015-03-01 00:00:00 UTC
        {"CST-8", march1, 1425168000 - 8 * 3600},  // the camera's usual zone
        {"EST5EDT,M3.2.0,M11.1.0", march1, 1425168000 + 5 * 3600},
        {"CET-1CEST,M3.5.0,M10.5.0/3", july1noon, 1435744800},  // summer time: 10:00 UTC
    };
    for (const Case& c : cases) {
        // Declared inside the loop, so the old zone is back before the next case sets its own.
        ZoneScope zone(c.zone);
        EXPECT_EQ(KxDateToTime(c.date), c.expected) << c.zone;
        uint8_t back[6];
        TimeToKxDate(c.expected, back);
        EXPECT_EQ(std::memcmp(back, c.date, 6), 0) << c.zone;
        // Breaking the time down with localtime_r checks the result without relying on
        // TimeToKxDate, which could share a mistake with its inverse.
        struct tm tm {};
        time_t t = KxDateToTime(c.date);
        localtime_r(&t, &tm);
        EXPECT_EQ(tm.tm_year + 1900, 2015);
        EXPECT_EQ(tm.tm_mon + 1, c.date[1]);
        EXPECT_EQ(tm.tm_mday, 1);
        EXPECT_EQ(tm.tm_hour, c.date[3]);
    }
    ZoneScope zone("UTC0");
    uint8_t out[6];
    TimeToKxDate(0, out);  // 1970 has no six-byte date
    // A year before 2000 does not fit the year byte, and the output is then six zero bytes.
    EXPECT_EQ(Bytes(out, out + 6), Bytes(6, 0));
}

TEST(RecordParsers, RefuseShortAndOversizedInput) {
    // Must hold each record plus 8 extra bytes: the 276-byte CrypTrailer needs 284. Every byte is
    // 0x11, so acceptance below rests on the size and not on any magic.
    std::vector<uint8_t> buf(400, 0x11);
    AviChunkHead ch;
    AviListHead lh;
    AviMainHeader mh;
    AviStreamHeader sh;
    AviBitmapHeader bh;
    AviWaveFormat wf;
    KXAviHeader kx;
    GSensorHeader gh;
    IqHeader iq;
    CrypTrailer cr;
    struct Case {
        const char* name;
        size_t size;
        // True when the parser wants precisely the record size; false when it reads the front of a
        // longer buffer.
        bool exact;
        // Takes the output as void* so that parsers of different record types fit one table; a
        // lambda without captures converts to this pointer.
        bool (*parse)(const void*, size_t, void*);
        void* out;
    };
// The record type gives both the size and the cast, so those two cannot disagree. The object must
// be of that same type, since the compiler cannot check it through void*.
#define KX_CASE(fn, rec, obj, exact)                                                              \
    Case {                                                                                        \
#fn, sizeof(rec), exact,                                                                  \
            [](const void* d, size_t n, void* o) { return fn(d, n, static_cast<rec*>(o)); }, &obj \
    }
    const Case cases[] = {
        KX_CASE(ParseChunkHead, AviChunkHead, ch, false),
        KX_CASE(ParseListHead, AviListHead, lh, false),
        KX_CASE(ParseMainHeader, AviMainHeader, mh, false),
        KX_CASE(ParseStreamHeader, AviStreamHeader, sh, false),  // 56-byte "strh" accepted
        KX_CASE(ParseBitmapHeader, AviBitmapHeader, bh, false),
        KX_CASE(ParseWaveFormat, AviWaveFormat, wf, false),  // 20-byte IMA ADPCM format accepted
        KX_CASE(ParseKXAviHeader, KXAviHeader, kx, true),
        KX_CASE(ParseGSensorHeader, GSensorHeader, gh, true),
        KX_CASE(ParseIqHeader, IqHeader, iq, true),
        KX_CASE(ParseCrypTrailer, CrypTrailer, cr, true),
    };
#undef KX_CASE
    for (const Case& c : cases) {
        EXPECT_FALSE(c.parse(buf.data(), c.size - 1, c.out)) << c.name << " short";
        EXPECT_FALSE(c.parse(nullptr, c.size, c.out)) << c.name << " null";
        EXPECT_TRUE(c.parse(buf.data(), c.size, c.out)) << c.name;
        // With 8 bytes too many, only the parsers not marked exact may succeed.
        EXPECT_EQ(c.parse(buf.data(), c.size + 8, c.out), !c.exact) << c.name << " longer";
    }
}

TEST(RecordParsers, KXAviHeaderFieldsSitWhereTheCameraPutsThem) {
    // Nearly every field gets its own value, so a field read from a neighbouring offset fails its
    // check.
    Bytes b(72, 0);
    std::memcpy(&b[0], "0500", 4);
    b[15] = 8;
    b[17] = 30;
    const uint8_t date[6] = {24, 12, 31, 23, 59, 58};
    // The date fills bytes 18 to 23, directly before the 16-bit size at 24.
    std::memcpy(&b[18], date, 6);
    StoreLe16(128, &b[24]);
    b[26] = kAttrReadOnly;
    b[27] = 1;
    b[28] = 0x5A;
    StoreLe32(5400, &b[32]);
    StoreLe32(0x1234, &b[36]);
    StoreLe32(kKxFlagOemBound, &b[40]);
    KXAviHeader h;
    ASSERT_TRUE(ParseKXAviHeader(b.data(), b.size(), &h));
    EXPECT_EQ(std::memcmp(h.version, kKxHeaderVersion, 4), 0);
    // The unary plus passes a promoted copy, so EXPECT_EQ binds no reference to the field itself
    // and a byte prints as a number.
    EXPECT_EQ(+h.resolution, 8);
    EXPECT_EQ(+h.fps, 30);
    EXPECT_EQ(std::memcmp(h.date, date, 6), 0);
    EXPECT_EQ(+h.sizeMiB, 128);
    EXPECT_EQ(+h.attributes, kAttrReadOnly);
    EXPECT_EQ(+h.broken, 1);
    EXPECT_EQ(+h.groupKey, 0x5A);
    EXPECT_EQ(+h.totalFrames, 5400u);
    EXPECT_EQ(+h.oemCode, 0x1234u);
    EXPECT_EQ(+h.flags, kKxFlagOemBound);
}

TEST(RecordParsers, ArraysMustBeWholeAndWithinTheirLimit) {
    Bytes two = GpsBytes('A', 1, 0, 0, 'N', 1, 0, 0, 'E', 0, 0, 0, 0);
    Bytes second = GpsBytes('V', 0, 0, 0, 'N', 0, 0, 0, 'E', 0, 0, 0, 0);
    // Renumbers the second record from 77 to 9, so reading the first one twice would be noticed.
    StoreLe16(9, &second[0]);
    two.insert(two.end(), second.begin(), second.end());
    std::vector<GpsRecord> gps;
    ASSERT_TRUE(ParseGpsRecords(two.data(), 64, 2, &gps));
    ASSERT_EQ(gps.size(), 2u);
    EXPECT_EQ(+gps[1].frame, 9);
    EXPECT_EQ(+gps[1].kind, kGpsNoFix);
    EXPECT_FALSE(ParseGpsRecords(two.data(), 63, 2, &gps)) << "partial record";
    // A refused parse also empties the vector, so the two records of the earlier call are not left
    // behind.
    EXPECT_TRUE(gps.empty());
    EXPECT_FALSE(ParseGpsRecords(two.data(), 64, 1, &gps)) << "more than the limit";
    // Null with length 0 is a valid empty array, not an error.
    EXPECT_TRUE(ParseGpsRecords(nullptr, 0, 1, &gps));
    EXPECT_TRUE(gps.empty());

    std::vector<GSENSOR_VALENTRY> gs;
    // Little-endian signed 16-bit values: frame 3, then 0x0040 = 64, 0xFFC0 = -64 and 0x0400 =
    // 1024.
    const uint8_t sample[8] = {3, 0, 0x40, 0, 0xC0, 0xFF, 0x00, 0x04};
    ASSERT_TRUE(ParseGSensorSamples(sample, 8, 10, &gs));
    EXPECT_EQ(+gs[0].frame, 3);
    EXPECT_EQ(+gs[0].x, 64);
    EXPECT_EQ(+gs[0].y, -64);
    EXPECT_EQ(+gs[0].z, 1024);
    EXPECT_FALSE(ParseGSensorSamples(sample, 7, 10, &gs));

    std::vector<pack_iq_info2> iq;
    Bytes iqBytes(48, 0);
    // Records are 24 bytes, so this is offset 6 of the second one; the 40 bytes tried below end 16
    // bytes into it.
    StoreLe32(0xABCDEF, &iqBytes[24 + 6]);
    ASSERT_TRUE(ParseIqSamples(iqBytes.data(), 48, 2, &iq));
    EXPECT_EQ(+iq[1].IQRealRawY, 0xABCDEFu);
    EXPECT_FALSE(ParseIqSamples(iqBytes.data(), 40, 2, &iq));

    std::vector<AviIndexEntry> idx;
    // Index entries take 16 bytes: 24 bytes hold one and a half and are refused, while 48 hold
    // three.
    EXPECT_FALSE(ParseIndexEntries(iqBytes.data(), 24, 10, &idx));
    EXPECT_TRUE(ParseIndexEntries(iqBytes.data(), 48, 3, &idx));
    EXPECT_EQ(idx.size(), 3u);
}

TEST(RecordParsers, PrivateRecordsBehindChunks) {
    struct Case {
        const char* what;
        Bytes bytes;
        // The length told to the parser, kept apart from the buffer so that a case can cut the
        // head short.
        size_t size;
        int64_t expected;
    };
    // The head is 6 bytes with a 16-bit payload length at offset 4. Passing less room than n gives
    // a record that claims more than it has.
    auto usr1 = [](uint16_t n, size_t room) {
        Bytes b(6 + room, 0);
        std::memcpy(b.data(), "USR1", 4);
        StoreLe16(n, &b[4]);
        return b;
    };
    // Here the head is 12 bytes, with a 32-bit payload length at offset 8.
    auto rlog = [](uint32_t n, size_t room) {
        Bytes b(12 + room, 0);
        std::memcpy(b.data(), "RLOG", 4);
        StoreLe32(n, &b[8]);
        return b;
    };
    // Lengths 1 to 498 are returned as they are. Zero stands for no record, so length 0, 499, a
    // cut payload and a cut head all give the same answer.
    const Case usr1Cases[] = {
        {"n = 1", usr1(1, 1), 7, 1},        {"n = 498", usr1(498, 498), 504, 498},
        {"n = 0", usr1(0, 10), 16, 0},      {"n = 499", usr1(499, 499), 505, 0},
        {"truncated", usr1(20, 19), 25, 0}, {"head cut", usr1(4, 4), 5, 0},
    };
    for (const Case& c : usr1Cases)
        EXPECT_EQ(ParseUsr1Record(c.bytes.data(), c.size), c.expected) << "USR1 " << c.what;
    Bytes notUsr1 = usr1(4, 4);
    notUsr1[0] = 'X';
    EXPECT_EQ(ParseUsr1Record(notUsr1.data(), notUsr1.size()), 0u);

    // An empty payload is valid here and returns 0, so refusal needs its own value, -1. The
    // largest accepted length is 511.
    const Case rlogCases[] = {
        {"n = 0", rlog(0, 0), 12, 0},         {"n = 511", rlog(511, 511), 523, 511},
        {"n = 512", rlog(512, 512), 524, -1}, {"truncated", rlog(100, 99), 111, -1},
        {"head cut", rlog(0, 0), 11, -1},
    };
    for (const Case& c : rlogCases)
        EXPECT_EQ(ParseRlogRecord(c.bytes.data(), c.size), c.expected) << "RLOG " << c.what;
}

TEST(RecordParsers, CardBlocksStayInsideTheirFile) {
    auto head = [](const char* magic, uint32_t length) {
        Bytes b(12, 0);
        std::memcpy(b.data(), magic, 4);
        StoreLe32(length, &b[4]);
        return b;
    };
    // Address 0 selects the default place for the magic, and the data starts 8 bytes after a KXGI
    // or KXGS head but 12 after KXIQ. With its 8-byte head the default GPS block may span 0x8000
    // bytes, so a length of 0x8000 - 7 is one too many. A moved block is also limited to a length
    // of 0x18000.
    struct Case {
        const char* what;
        Bytes head;
        uint32_t magic;
        uint64_t address;
        bool present;
        uint64_t dataOffset;
    } cases[] = {
        {"default GPS", head("KXGI", 320), kFccKXGI, 0, true, kCardGpsBlockDefault + 8},
        {"default IQ", head("KXIQ", 24), kFccKXIQ, 0, true, kCardIqBlockDefault + 12},
        {"default G-sensor", head("KXGS", 80), kFccKXGS, 0, true, kCardGSensorBlockDefault + 8},
        {"table address", head("KXGI", 32), kFccKXGI, 0x100000, true, 0x100008},
        {"fills the file", head("KXGI", 0x8000 - 8), kFccKXGI, 0, true, kCardGpsBlockDefault + 8},
        {"runs past the end", head("KXGI", 0x8000 - 7), kFccKXGI, 0, false, 0},
        {"moved, as long as the private area", head("KXGS", 0x18000), kFccKXGS, 0x100000, true,
         0x100008},
        {"moved, longer than the private area", head("KXGS", 0x18001), kFccKXGS, 0x100000, false,
         0},
        {"huge length", head("KXGS", 0xFFFFFFFF), kFccKXGS, 0, false, 0},
        {"address past the end", head("KXGI", 32), kFccKXGI, kCardFileSize + 512, false, 0},
        {"wrong magic", head("KXGS", 32), kFccKXGI, 0, false, 0},
        {"length 0", head("KXGI", 0), kFccKXGI, 0, false, 0},
    };
    for (const Case& c : cases) {
        CardBlock block;
        bool found = LocateCardBlock(c.head.data(), c.head.size(), c.magic, c.address,
                                     kCardFileSize, &block);
        EXPECT_EQ(found, c.present) << c.what;
        if (found) {
            EXPECT_EQ(block.dataOffset, c.dataOffset) << c.what;
        }
    }
    CardBlock block;
    // Seven bytes cut the 32-bit length field short, so the same head that passed above is
    // refused.
    EXPECT_FALSE(LocateCardBlock(cases[0].head.data(), 7, kFccKXGI, 0, kCardFileSize, &block));
}

TEST(FormatTables, ResolutionAndStreamCodes) {
    // Width and height must match as a pair. Half-height pictures share the code of the full
    // frame, as 720x240 and 720x480 both give 3, while portrait 1080x1920 gives 0 for unknown.
    struct Res {
        uint32_t w, h;
        uint8_t code;
    } res[] = {{1920, 1080, 8}, {1280, 720, 1},  {1280, 480, 5}, {1440, 240, 5}, {640, 480, 2},
               {640, 390, 6},   {640, 360, 6},   {720, 480, 3},  {720, 240, 3},  {720, 576, 4},
               {720, 288, 4},   {1080, 1920, 0}, {800, 600, 0},  {0, 0, 0}};
    for (const Res& r : res) EXPECT_EQ(ResolutionCode(r.w, r.h), r.code) << r.w << "x" << r.h;

    EXPECT_EQ(VideoCodeFromStream(kFccMJPG, 24), VC_MJPEG);
    EXPECT_EQ(VideoCodeFromStream(kFccH264, 0), VC_H264);
    // The comparison is case-sensitive, so the lowercase form has no code.
    EXPECT_EQ(VideoCodeFromStream(MakeFourcc("mjpg"), 24), VC_NONE);
    // Without a fourcc the bit depth picks the raw format; 15 and 24 have one, 32 does not.
    EXPECT_EQ(VideoCodeFromStream(0, 15), VC_RGB555);
    EXPECT_EQ(VideoCodeFromStream(0, 24), VC_BGR24);
    EXPECT_EQ(VideoCodeFromStream(0, 32), VC_NONE);
    EXPECT_EQ(VideoBitsPerPixel(VC_YUV420P), 12u);
    // Compressed formats have no fixed pixel size and report 0, as does a code past the end of the
    // table.
    EXPECT_EQ(VideoBitsPerPixel(VC_MJPEG), 0u);
    EXPECT_EQ(VideoBitsPerPixel(VC_UYVY), 16u);
    EXPECT_EQ(VideoBitsPerPixel(kVideoCodeCount), 0u);

    // The code depends on tag, bits and channels together. For tag 17 the stored 4 bits select an
    // 8-bit code and 8 bits select a 16-bit one, while 16 bits has none.
    struct Wave {
        uint16_t tag, bits, channels;
        uint32_t code;
    } waves[] = {{1, 8, 1, AC_U8_MONO},  {1, 16, 2, AC_S16_STEREO}, {2, 16, 1, AC_S16_MONO},
                 {17, 4, 1, AC_U8_MONO}, {17, 4, 2, AC_U8_STEREO},  {17, 8, 1, AC_S16_MONO},
                 {1, 24, 1, AC_NONE},    {17, 16, 2, AC_NONE},      {85, 16, 2, AC_NONE}};
    for (const Wave& w : waves)
        EXPECT_EQ(AudioCodeFromWave(w.tag, w.bits, w.channels), w.code)
            << w.tag << "/" << w.bits << "/" << w.channels;
    EXPECT_EQ(AudioChannels(AC_S16BE_STEREO), 2u);
    EXPECT_EQ(AudioBits(AC_S16BE_STEREO), 16u);
    EXPECT_EQ(AudioBits(AC_MP3), 0u);
    // A code outside the table gives 0 channels.
    EXPECT_EQ(AudioChannels(99), 0u);
}

TEST(FormatTables, ChunkIdsAndPadding) {
    EXPECT_EQ(HeaderChunkId(0), kFcckxh1);
    // The high byte is added to 'h' and the low byte to '1', so 0x0102 gives 'i' and '3'. Each sum
    // wraps within its byte: adding 0xFF steps back one, to 'g' and '0'.
    EXPECT_EQ(FourccText(HeaderChunkId(0x0102)), "kxi3");
    EXPECT_EQ(FourccText(HeaderChunkId(0xFFFF)), "kxg0");
    EXPECT_EQ(FourccText(kFcc00db), "00db");
    // Video lengths round up to a multiple of 4.
    EXPECT_EQ(PaddedVideoLength(9), 12u);
    EXPECT_EQ(PaddedVideoLength(12), 12u);
    // The 8-byte chunk head counts too: 504 + 8 fills one 512-byte sector, and 505 + 8 needs a
    // second.
    EXPECT_EQ(CardChunkSpan(504), 512u);
    // 0x3000000 is 48 MiB, and the extra 0x100 bytes do not raise it. The result is capped at 128.
    EXPECT_EQ(CardFileSizeMiB(0x3000000, 0x100), 48u);
    EXPECT_EQ(CardFileSizeMiB(0xFFFFFFF0, 0xFFFFFFF0), 128u) << "a damaged entry must not wrap";
    uint64_t at = 0;
    AviIndexEntry e{kFcc00dc, 0x10, 4, 100};
    EXPECT_TRUE(CardIndexTarget(e, kCardFileSize, &at));
    // Index offsets are 508 bytes short of the file position: 4 + 508 = 512.
    EXPECT_EQ(at, 512u);
    // This puts the target 4 bytes before the end of the file, the last place accepted; one byte
    // further is refused. The entry's length of 100 plays no part in the limit.
    e.offset = uint32_t(kCardFileSize - 508 - 4);
    EXPECT_TRUE(CardIndexTarget(e, kCardFileSize, &at));
    e.offset += 1;
    EXPECT_FALSE(CardIndexTarget(e, kCardFileSize, &at));
    // In 32 bits, adding 508 would wrap to 507 and look valid, so the sum needs a wider type.
    e.offset = 0xFFFFFFFF;
    EXPECT_FALSE(CardIndexTarget(e, kCardFileSize, &at));
    EXPECT_EQ(CardChunkSpan(505), 1024u);
}

TEST(EncipheredVariant, MarkIsRecognisedOnlyWhenWholeAndOfTheCipherType) {
    uint8_t head[4];
    WriteEncipheredMark(kRc5Mark, head);
    // Each letter of RIFF is raised by the mark, here 0x15: 'R' 0x52 becomes 0x67 and 'F' 0x46
    // becomes 0x5B.
    EXPECT_EQ(Bytes(head, head + 4), (Bytes{0x67, 0x5E, 0x5B, 0x5B}));
    EXPECT_EQ(EncipheredMark(head), kRc5Mark);
    EXPECT_EQ(MarkCipherType(kRc5Mark), kCipherRc5);
    EXPECT_EQ(MarkWindowLength(kRc5Mark), kRc5WindowLength);
    EXPECT_EQ(MarkForCipher(kCipherRc5), kRc5Mark);

    // A mark counts only if all four letters are shifted by the same amount, at most 31, and the
    // shift denotes the accepted cipher type. Anything else gives 0, which is also the answer for
    // a plain file.
    struct Case {
        uint8_t bytes[4];
        uint32_t mark;
    } cases[] = {
        {{'R', 'I', 'F', 'F'}, 0},      // plain
        {{'Q', 'I', 'F', 'F'}, 0},      // the OEM variant, plain
        {{0x67, 0x5E, 0x5B, 0x5C}, 0},  // not one shift for all four
        {{'R' + 1, 'I' + 1, 'F' + 1, 'F' + 1}, 1},
        {{'R' + 0x16, 'I' + 0x16, 'F' + 0x16, 'F' + 0x16}, 0},  // cipher type 2
        {{'R' + 33, 'I' + 33, 'F' + 33, 'F' + 33}, 0},          // mark above 31
    };
    for (const Case& c : cases) EXPECT_EQ(EncipheredMark(c.bytes), c.mark);

    // A plain AVI file has these eight bytes after the RIFF tag and size, so they serve as known
    // text; one wrong letter means refusal.
    const uint8_t good[8] = {'A', 'V', 'I', ' ', 'L', 'I', 'S', 'T'};
    const uint8_t bad[8] = {'A', 'V', 'I', 'X', 'L', 'I', 'S', 'T'};
    EXPECT_TRUE(IsPasswordCheckRight(good));
    EXPECT_FALSE(IsPasswordCheckRight(bad));
}

TEST(EncipheredVariant, TrailerHintIsBounded) {
    // The type sits at offset 16 and the hint fills the remaining 256 bytes, room for 128 UTF-16
    // units.
    Bytes b(276, 0);
    StoreLe32(kCipherRc5, &b[16]);
    const char16_t hint[] = u"my dog";
    // The size includes the terminator, which ends the hint after "my dog".
    std::memcpy(&b[20], hint, sizeof hint);
    CrypTrailer t;
    ASSERT_TRUE(ParseCrypTrailer(b.data(), b.size(), &t));
    EXPECT_EQ(+t.type, kCipherRc5);
    EXPECT_EQ(CrypHint(t), u"my dog");
    // No terminator anywhere: the hint stops at 127 characters.
    for (size_t i = 20; i < 276; i += 2) StoreLe16(u'x', &b[i]);
    ASSERT_TRUE(ParseCrypTrailer(b.data(), b.size(), &t));
    EXPECT_EQ(CrypHint(t), std::u16string(127, u'x'));
}

TEST(GpsDecoding, KindsHemispheresAndSpeed) {
    // Kinds A and C pack degrees and minutes: 2330.5000 is 23 degrees 30.5 minutes, or 23 + 30.5 /
    // 60 = 23.508333. Kind B holds decimal degrees. A gives speed in knots, so 10.5 becomes 19.446
    // km/h, while the others are already in km/h. An unknown hemisphere letter counts as negative
    // for A but positive for B. A digit count of 255 shrinks the fraction to nothing.
    struct Case {
        const char* what;
        Bytes rec;
        bool valid;
        double lat, lon, speed, heading;
    } cases[] = {
        {"A, knots", GpsBytes('A', 2330, 5000, 4, 'N', 12130, 0, 0, 'W', 10, 5, 1, 270), true,
         23.508333333, -121.5, 10.5 * 1.852, 270},
        {"C, km/h", GpsBytes('C', 2330, 5000, 4, 'S', 12130, 0, 0, 'E', 10, 5, 1, 90), true,
         -23.508333333, 121.5, 10.5, 90},
        {"A, unknown hemisphere", GpsBytes('A', 100, 0, 0, '?', 100, 0, 0, '?', 0, 0, 0, 0), true,
         -1, -1, 0, 0},
        {"B, decimal", GpsBytes('B', 23, 5083, 4, 'S', 121, 5, 1, 'W', 60, 25, 2, 45), true,
         -23.5083, -121.5, 60.25, 45},
        {"B, unknown hemisphere", GpsBytes('B', 10, 0, 0, '?', 20, 0, 0, '?', 0, 0, 0, 0), true, 10,
         20, 0, 0},
        {"V, no fix", GpsBytes('V', 2330, 0, 0, 'N', 12130, 0, 0, 'E', 0, 0, 0, 0), false, 0, 0, 0,
         0},
        {"garbage kind", GpsBytes('Z', 2330, 0, 0, 'N', 12130, 0, 0, 'E', 0, 0, 0, 0), false, 0, 0,
         0, 0},
        {"digits beyond a u16", GpsBytes('B', 1, 65535, 255, 'N', 1, 1, 40, 'E', 0, 0, 0, 0), true,
         1, 1, 0, 0},
    };
    for (const Case& c : cases) {
        std::vector<GpsRecord> recs;
        // The parser accepts any kind letter; whether the position is usable is decided only by
        // DecodeGpsRecord.
        ASSERT_TRUE(ParseGpsRecords(c.rec.data(), c.rec.size(), 1, &recs)) << c.what;
        EXPECT_EQ(+recs[0].frame, 77) << c.what;
        GpsFix fix = DecodeGpsRecord(recs[0]);
        EXPECT_EQ(fix.valid, c.valid) << c.what;
        // Without a fix the numbers are not checked, so callers should look at valid first.
        if (!c.valid) continue;
        // The tolerance allows for the table's rounding to nine decimals.
        EXPECT_NEAR(fix.latitude, c.lat, 1e-6) << c.what;
        EXPECT_NEAR(fix.longitude, c.lon, 1e-6) << c.what;
        EXPECT_NEAR(fix.speedKmh, c.speed, 1e-9) << c.what;
        EXPECT_EQ(fix.heading, c.heading) << c.what;
    }
}
