#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "storage/WriterTestUtil.h"
#include "storage/codec/FFCodec.h"
#include "storage/codec/SnapshotFile.h"

using writertest::Quote;
using writertest::RunCommand;

namespace {

// A real frame of the encoder: SOI, its comment segment, then the picture.
std::vector<uint8_t> EncodedFrame(int width = 320, int height = 240) {
    AVFrame* f = av_frame_alloc();
    f->format = AV_PIX_FMT_YUVJ422P;
    f->width = width;
    f->height = height;
    std::vector<uint8_t> out;
    if (av_frame_get_buffer(f, 0) == 0) {
        for (int p = 0; p < 3; ++p) {
            for (int y = 0; y < height; ++y) {
                // Plane p gets rows of 40 + p * 60 + y % 50, so luma runs from 40 to 89 and the
                // chroma planes from 100 to 149 and 160 to 209. In 4:2:2 the chroma planes have
                // the full height, so one row loop serves all three.
                std::memset(f->data[p] + y * f->linesize[p], 40 + p * 60 + y % 50,
                            static_cast<size_t>(f->linesize[p]));
            }
        }
        FFCodec codec;
        if (codec.Encoder().Init(AV_CODEC_ID_MJPEG)) {
            codec.Encoder().SetJpegSettings(width, height, 3);
            if (codec.Encoder().Open() == 0) {
                out.resize(static_cast<size_t>(width) * height * 3);
                int n = codec.EncodeVideo(f, out.data(), static_cast<int>(out.size()));
                // A failed or empty encode ends as an empty vector, the same result as a failed
                // setup above.
                out.resize(n > 0 ? static_cast<size_t>(n) : 0);
            }
        }
    }
    av_frame_free(&f);
    return out;
}

// Position of the first segment with the given marker, or npos.
size_t FindSegment(const std::vector<uint8_t>& jpeg, uint8_t marker) {
    // The walk starts behind the two bytes of SOI, which has no length field.
    size_t pos = 2;
    while (pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF) {
        if (jpeg[pos + 1] == marker) return pos;
        // After SOS (0xDA) come entropy-coded bytes without segment lengths, so the walk cannot go
        // on past it.
        if (jpeg[pos + 1] == 0xDA) break;
        // The big-endian length counts its own two bytes but not the marker: a JFIF segment at 2
        // with length 0x0010 leads to 2 + 2 + 16 = 20.
        pos += 2 + ((jpeg[pos + 2] << 8) | jpeg[pos + 3]);
    }
    return std::string::npos;
}

}  // namespace

TEST(SnapshotFile, FirstSegmentIsLeftOutByItsOwnLength) {
    struct Case {
        const char* what;
        std::vector<uint8_t> head;
        size_t body;
    };
    // Length 0x000D is 13: two length bytes, ten characters and the closing zero. With SOI and the
    // marker the body starts at 2 + 2 + 13 = 17.
    std::vector<uint8_t> oldComment = {0xFF, 0xD8, 0xFF, 0xFE, 0x00, 0x0D};
    for (char c : std::string("Lavc53.7.0")) oldComment.push_back(static_cast<uint8_t>(c));
    oldComment.insert(oldComment.end(), {0, 0xFF, 0xDB});
    std::vector<uint8_t> jfif = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0};
    jfif.resize(20, 0);
    jfif.insert(jfif.end(), {0xFF, 0xDB});
    const Case cases[] = {
        {"old encoder comment", oldComment, 17},
        {"16-byte JFIF", jfif, 20},
        {"quantiser table first: nothing but SOI", {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43}, 2},
        {"segment longer than the frame", {0xFF, 0xD8, 0xFF, 0xFE, 0x00, 0xFF, 1, 2}, 0},
        {"not a JPEG", {0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, 0},
        {"too short", {0xFF, 0xD8}, 0},
    };
    // An offset of 0 means that no body was found; the shortest real answer is 2, just past SOI.
    for (const Case& c : cases) {
        EXPECT_EQ(JpegFrameBodyOffset(c.head.data(), c.head.size()), c.body) << c.what;
    }
    std::vector<uint8_t> frame = EncodedFrame();
    ASSERT_FALSE(frame.empty());
    // The encoder of today writes a 20-byte comment ("Lavc59..."), not the old 17 bytes.
    const size_t comment = 4 + ((frame[4] << 8) | frame[5]);
    EXPECT_EQ(JpegFrameBodyOffset(frame.data(), frame.size()), comment);
}

TEST(SnapshotFile, LayoutAroundTheFrame) {
    std::vector<uint8_t> frame = EncodedFrame();
    ASSERT_FALSE(frame.empty());
    SnapshotRecord r{frame.data(), static_cast<uint32_t>(frame.size()), true, -23.5, 121.0, 45.67};
    std::vector<uint8_t> file = BuildJpegWithGps(r);
    const size_t body = JpegFrameBodyOffset(frame.data(), frame.size());
    // The new head is 622 bytes: 20 up to the APP1 marker, 2 + 180 for APP1 and 420 for the
    // Huffman tables. The frame's own first segment is dropped, hence the minus body.
    ASSERT_EQ(file.size(), 622 + frame.size() - body);
    EXPECT_EQ(0, std::memcmp(file.data() + 622, frame.data() + body, frame.size() - body));
    // APP1 length 180, "Exif", TIFF "II" 42.
    EXPECT_EQ(file[22], 0x00);
    EXPECT_EQ(file[23], 0xB4);
    EXPECT_EQ(0, std::memcmp(file.data() + 24, "Exif\0\0II\x2a\0", 10));
    // TIFF offsets count from the "II" mark, which follows the six bytes "Exif\0\0" at 24. The
    // block ends at 172, just behind the speed, which agrees with the APP1 length: 2 + 6 + 172 =
    // 180.
    const uint8_t* tiff = file.data() + 30;
    auto u32 = [&](size_t o) {
        // The top byte is widened to unsigned before the shift, since shifting it by 24 as an int
        // could overflow.
        return tiff[o] | tiff[o + 1] << 8 | tiff[o + 2] << 16 | uint32_t(tiff[o + 3]) << 24;
    };
    // Degrees, minutes and seconds are numerator and denominator pairs without a sign: -23.5
    // becomes 23/1, 30/1, 0/1, and the reference letter carries the south.
    const uint32_t lat[6] = {23, 1, 30, 1, 0, 1};
    const uint32_t lon[6] = {121, 1, 0, 1, 0, 1};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(u32(116 + 4 * i), lat[i]);
        EXPECT_EQ(u32(140 + 4 * i), lon[i]);
    }
    // The speed is cut to tenths and not rounded: 45.67 gives 456/10.
    EXPECT_EQ(u32(164), 456u);
    EXPECT_EQ(u32(168), 10u);

    // Our Huffman tables are the standard ones the encoder itself writes with default tables.
    const size_t ours = FindSegment(file, 0xC4);
    const size_t theirs = FindSegment(frame, 0xC4);
    ASSERT_EQ(ours, 202u);
    ASSERT_NE(theirs, std::string::npos);
    // Guards the memcmp below against reading past the end of the frame.
    ASSERT_LE(theirs + 420, frame.size());
    EXPECT_EQ(0, std::memcmp(file.data() + ours, frame.data() + theirs, 420));
}

TEST(SnapshotFile, ExiftoolReadsThePositionWithoutWarnings) {
    if (!writertest::HaveTool("exiftool")) GTEST_SKIP() << "exiftool is not installed";
    kxtest::TempDir dir;
    std::vector<uint8_t> encoded = EncodedFrame();
    ASSERT_FALSE(encoded.empty());
    // The camera's frames begin with a 16-byte JFIF segment instead of the encoder's comment.
    const size_t body = JpegFrameBodyOffset(encoded.data(), encoded.size());
    std::vector<uint8_t> camera = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F',
                                   0,    1,    1,    0,    0, 1,  0,   1,   0,   0};
    writertest::AppendBytes(camera, encoded.data() + body, encoded.size() - body);
    struct Case {
        double lat, lon, speed;
        const char* expect;
        const std::vector<uint8_t>& frame;
    };
    // exiftool -n gives the signed value that the reference letter makes.
    const Case cases[] = {
        {-23.5, 121.0, 45.67, "S\n-23.5\nE\n121\nK\n45.6\n", encoded},
        {25.0520571, -0.1275, 0, "N\n25.0519444444444\nW\n-0.1275\nK\n0\n", camera},
        {0.0, 0.0, 1.25, "S\n0\nW\n0\nK\n1.2\n", encoded},
    };
    int i = 0;
    for (const Case& c : cases) {
        std::filesystem::path p = dir / ("s" + std::to_string(i++) + ".jpg");
        SnapshotRecord r{c.frame.data(), static_cast<uint32_t>(c.frame.size()), true, c.lat, c.lon,
                         c.speed};
        ASSERT_EQ(SaveJpegWithGps(r, p), 0);
        EXPECT_EQ(std::filesystem::file_size(p), 622 + encoded.size() - body);
        std::string out = RunCommand(
            "exiftool -s3 -n -GPSLatitudeRef -GPSLatitude "
            "-GPSLongitudeRef -GPSLongitude -GPSSpeedRef -GPSSpeed " +
            Quote(p));
        EXPECT_EQ(out, c.expect) << p;
        std::string warn = RunCommand("exiftool -s3 -Warning -Error " + Quote(p));
        EXPECT_EQ(warn, "") << p;
    }
    if (writertest::HaveTool("ffmpeg")) {
        for (const char* name : {"s0.jpg", "s1.jpg"}) {
            EXPECT_EQ(RunCommand("ffmpeg -v error -i " + Quote(dir / name) + " -f null - 2>&1"),
                      "");
        }
    }
}

TEST(SnapshotFile, NoFixMeansNoGpsBlock) {
    kxtest::TempDir dir;
    std::vector<uint8_t> frame = EncodedFrame();
    SnapshotRecord r{frame.data(), static_cast<uint32_t>(frame.size()), false, 0, 0, 0};
    std::filesystem::path p = dir / "nofix.jpg";
    ASSERT_EQ(SaveJpegWithGps(r, p), 0);
    std::vector<uint8_t> file = writertest::ReadAll(p);
    EXPECT_EQ(FindSegment(file, 0xE1), std::string::npos);
    EXPECT_EQ(FindSegment(file, 0xC4), 20u);
    // A position that cannot be one (not a number) is no fix either.
    r.bHasFix = true;
    r.dLatitude = std::nan("");
    EXPECT_EQ(FindSegment(BuildJpegWithGps(r), 0xE1), std::string::npos);
    if (writertest::HaveTool("exiftool")) {
        EXPECT_EQ(RunCommand("exiftool -s3 -GPSLatitude -Warning " + Quote(p)), "");
    }
}

TEST(SnapshotFile, FailuresAreReported) {
    kxtest::TempDir dir;
    std::vector<uint8_t> frame = EncodedFrame();
    SnapshotRecord r{frame.data(), static_cast<uint32_t>(frame.size()), true, 1, 1, 1};
    EXPECT_EQ(SaveJpegWithGps(r, dir / "no" / "such" / "folder.jpg"), -1);
    std::vector<uint8_t> notJpeg(100, 7);
    SnapshotRecord bad{notJpeg.data(), 100, true, 1, 1, 1};
    EXPECT_EQ(SaveJpegWithGps(bad, dir / "bad.jpg"), -1);
    EXPECT_FALSE(std::filesystem::exists(dir / "bad.jpg"));
    if (std::filesystem::exists("/dev/full")) {
        EXPECT_NE(SaveJpegWithGps(r, "/dev/full"), 0);
    }
}
