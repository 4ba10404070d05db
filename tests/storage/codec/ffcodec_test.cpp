#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "storage/WriterTestUtil.h"
#include "storage/codec/FFCodec.h"

extern "C" {
#include <libavutil/imgutils.h>
}

using writertest::Quote;
using writertest::RunCommand;

namespace {

// av_frame_free takes the address of the pointer because it also sets it to null; here that clears
// just the local copy.
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

// A smooth picture, so that the quantiser-1 JPEG gives it back within a few levels: luma ramps
// across, chroma ramps down.
FramePtr MakePicture(int width, int height) {
    FramePtr f(av_frame_alloc());
    f->format = AV_PIX_FMT_YUVJ422P;
    f->width = width;
    f->height = height;
    // The buffer is sized from the format, width and height set above, so they must come first.
    // FFmpeg chooses the row alignment, so a stride can be larger than the width and rows have to
    // be addressed through linesize.
    if (av_frame_get_buffer(f.get(), 0) < 0) return nullptr;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) f->data[0][y * f->linesize[0] + x] = (x * 255) / width;
        // 4:2:2 halves the chroma width but not its height, so the chroma planes have width / 2
        // columns and as many rows as luma.
        for (int x = 0; x < width / 2; ++x) {
            f->data[1][y * f->linesize[1] + x] = 64 + (y * 128) / height;
            f->data[2][y * f->linesize[2] + x] = 192 - (y * 128) / height;
        }
    }
    return f;
}

// Gives an empty vector on any failure, so callers test for that. On success the encoder stays
// open at this size.
std::vector<uint8_t> Encode(FFCodec& codec, const AVFrame* picture, int width, int height, int q) {
    std::vector<uint8_t> out;
    if (!codec.Encoder().Init(AV_CODEC_ID_MJPEG)) return out;
    codec.Encoder().SetJpegSettings(width, height, q);
    if (codec.Encoder().Open() != 0) return out;
    // Raw 4:2:2 takes two bytes per pixel, so three leave room even for a JPEG that hardly
    // compresses. The vector is then cut to the size the encoder reports, or to nothing on an
    // error.
    out.resize(static_cast<size_t>(width) * height * 3);
    int n = codec.EncodeVideo(picture, out.data(), static_cast<int>(out.size()));
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
}

// Largest difference of the luma planes over width x height, each read with its own stride.
int LumaDistance(const AVFrame* a, int ax, const AVFrame* b, int width, int height) {
    int worst = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // ax shifts the first picture alone, so a crop can be compared with its place in the
            // wider source: with ax 640, column 0 of b meets column 640 of a.
            int d = a->data[0][y * a->linesize[0] + x + ax] - b->data[0][y * b->linesize[0] + x];
            worst = std::max(worst, std::abs(d));
        }
    }
    return worst;
}

}  // namespace

TEST(FFCodec, EncodeThenDecodeGivesThePictureBackAtEverySize) {
    // 720 wide is where the decoder's row stride differs from the width.
    for (auto [w, h] : {std::pair{720, 480}, std::pair{640, 480}, std::pair{1280, 720}}) {
        SCOPED_TRACE(w);
        FramePtr pic = MakePicture(w, h);
        ASSERT_TRUE(pic);
        FFCodec codec;
        std::vector<uint8_t> jpeg = Encode(codec, pic.get(), w, h, 1);
        ASSERT_GT(jpeg.size(), 100u);
        // FF D8 is the marker that starts every JPEG.
        EXPECT_EQ(jpeg[0], 0xFF);
        EXPECT_EQ(jpeg[1], 0xD8);

        ASSERT_NE(codec.Decoder().Init(AV_CODEC_ID_MJPEG), nullptr);
        ASSERT_EQ(codec.Decoder().Open(), 0);
        // Exactly sized: the decoder must not read past it (the address sanitizer watches).
        std::vector<uint8_t> exact(jpeg);
        AVFrame* out = codec.DecodeVideo(exact.data(), exact.size());
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->width, w);
        EXPECT_EQ(out->height, h);
        EXPECT_EQ(out->format, AV_PIX_FMT_YUVJ422P);
        EXPECT_LE(LumaDistance(pic.get(), 0, out, w, h), 4);
    }
}

TEST(FFCodec, OutsideDecoderReadsTheEncodedJpeg) {
    if (!writertest::HaveTool("ffprobe")) GTEST_SKIP() << "ffprobe is not installed";
    kxtest::TempDir dir;
    FramePtr pic = MakePicture(720, 480);
    FFCodec codec;
    std::vector<uint8_t> jpeg = Encode(codec, pic.get(), 720, 480, 3);
    ASSERT_FALSE(jpeg.empty());
    writertest::WriteAll(dir / "f.jpg", jpeg);
    std::string info = RunCommand(
        "ffprobe -v error -show_entries stream=codec_name,width,height,pix_fmt "
        "-of default=nw=1 " +
        Quote(dir / "f.jpg") + " 2>&1");
    EXPECT_NE(info.find("codec_name=mjpeg"), std::string::npos) << info;
    EXPECT_NE(info.find("width=720"), std::string::npos) << info;
    EXPECT_NE(info.find("height=480"), std::string::npos) << info;
    EXPECT_NE(info.find("pix_fmt=yuvj422p"), std::string::npos) << info;
}

TEST(FFCodec, DamagedAndEmptyFramesGiveNoPictureAndDoNotSpoilTheNext) {
    FramePtr pic = MakePicture(320, 240);
    FFCodec codec;
    std::vector<uint8_t> jpeg = Encode(codec, pic.get(), 320, 240, 3);
    ASSERT_FALSE(jpeg.empty());
    ASSERT_NE(codec.Decoder().Init(AV_CODEC_ID_MJPEG), nullptr);
    ASSERT_EQ(codec.Decoder().Open(), 0);

    // Without a single FF byte the data cannot contain a JPEG marker.
    std::vector<uint8_t> garbage(500, 0x5A);
    EXPECT_EQ(codec.DecodeVideo(garbage.data(), garbage.size()), nullptr);
    // The pointer is good here; the zero length alone makes the frame empty.
    EXPECT_EQ(codec.DecodeVideo(jpeg.data(), 0), nullptr);
    std::vector<uint8_t> cut(jpeg.begin(), jpeg.begin() + 40);
    codec.DecodeVideo(cut.data(), cut.size());  // may or may not give a picture; must not crash

    // The good frame goes through the packet overload, on the same decoder that has just met the
    // damaged ones. The packet borrows the vector's storage, so jpeg must stay alive during the
    // call.
    AVPacket* packet = codec.Decoder().GetPacket();
    packet->data = jpeg.data();
    packet->size = static_cast<int>(jpeg.size());
    AVFrame* out = codec.DecodeVideo(packet);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->width, 320);
}

TEST(FFCodec, HalfOfASideBySideFrameEncodesWithoutCopying) {
    FramePtr pic = MakePicture(1280, 480);
    FFCodec codec;
    std::vector<uint8_t> whole = Encode(codec, pic.get(), 1280, 480, 1);
    ASSERT_NE(codec.Decoder().Init(AV_CODEC_ID_MJPEG), nullptr);
    ASSERT_EQ(codec.Decoder().Open(), 0);
    AVFrame* decoded = codec.DecodeVideo(whole.data(), whole.size());
    ASSERT_NE(decoded, nullptr);

    EXPECT_EQ(codec.CropPicture(decoded, 0, 641), nullptr);  // off the 4:2:2 chroma grid
    // An offset equal to the width would leave no columns.
    EXPECT_EQ(codec.CropPicture(decoded, 0, 1280), nullptr);
    AVFrame* right = codec.CropPicture(decoded, 0, 640);
    ASSERT_NE(right, nullptr);
    // Equal addresses prove that the crop points into the decoded frame, which must therefore stay
    // valid while the crop is used. Luma starts 640 columns in and chroma, at half the width, 320.
    EXPECT_EQ(right->data[0], decoded->data[0] + 640);
    EXPECT_EQ(right->data[1], decoded->data[1] + 320);
    right->pict_type = AV_PICTURE_TYPE_I;

    // The encoder is still open for 1280 x 480, so it is set up again for the half. The decoder is
    // left alone because the crop refers to its picture.
    ASSERT_NE(codec.Encoder().Init(AV_CODEC_ID_MJPEG), nullptr);
    codec.Encoder().SetJpegSettings(640, 480, 1);
    ASSERT_EQ(codec.Encoder().Open(), 0);
    std::vector<uint8_t> half(640 * 480 * 3);
    int n = codec.EncodeVideo(right, half.data(), static_cast<int>(half.size()));
    ASSERT_GT(n, 0);
    // The same buffer is decoded below, so the refused call must also leave the first JPEG in it
    // intact.
    EXPECT_LT(codec.EncodeVideo(right, half.data(), 100), 0) << "a too small buffer is an error";

    FFCodec check;
    ASSERT_NE(check.Decoder().Init(AV_CODEC_ID_MJPEG), nullptr);
    ASSERT_EQ(check.Decoder().Open(), 0);
    AVFrame* back = check.DecodeVideo(half.data(), static_cast<size_t>(n));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->width, 640);
    // The half has been through JPEG twice, hence a wider tolerance than for a single round trip.
    EXPECT_LE(LumaDistance(pic.get(), 640, back, 640, 480), 6);
}

TEST(FFCodec, PartsRefuseWorkBeforeTheyAreOpen) {
    FFCodec codec;
    EXPECT_EQ(codec.Decoder().Open(), -1);
    EXPECT_EQ(codec.Encoder().Open(), -1);
    uint8_t byte = 0;
    EXPECT_EQ(codec.DecodeVideo(&byte, 1), nullptr);
    FramePtr pic = MakePicture(64, 64);
    EXPECT_LT(codec.EncodeVideo(pic.get(), &byte, 1), 0);
    // A picture smaller than the encoder's size is refused, not read past its end.
    ASSERT_NE(codec.Encoder().Init(AV_CODEC_ID_MJPEG), nullptr);
    codec.Encoder().SetJpegSettings(128, 128, 3);
    // The encoder now expects 128 x 128, while the picture has 64 x 64.
    ASSERT_EQ(codec.Encoder().Open(), 0);
    std::vector<uint8_t> out(100000);
    EXPECT_LT(codec.EncodeVideo(pic.get(), out.data(), static_cast<int>(out.size())), 0);
    // Init again closes the first codec.
    ASSERT_NE(codec.Encoder().Init(AV_CODEC_ID_MJPEG), nullptr);
    EXPECT_FALSE(codec.Encoder().IsOpened());
}

// On a busy picture, where every coefficient counts, the decoder gives exactly the picture the
// ffmpeg tool decodes with the same inverse DCT (XviD's), every sample to the bit.
TEST(FFCodec, DecodesWhatTheOutsideDecoderDecodes) {
    if (!writertest::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    constexpr int w = 640, h = 480;
    FramePtr pic = MakePicture(w, h);
    ASSERT_TRUE(pic);
    uint32_t seed = 12345;
    for (int p = 0; p < 3; ++p) {
        const int pw = p == 0 ? w : w / 2;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < pw; ++x) {
                seed = seed * 1103515245u + 12345u;
                uint8_t& v = pic->data[p][y * pic->linesize[p] + x];
                v = static_cast<uint8_t>(std::clamp(int(v) + int((seed >> 16) % 61) - 30, 0, 255));
            }
        }
    }
    FFCodec codec;
    std::vector<uint8_t> jpeg = Encode(codec, pic.get(), w, h, 4);
    ASSERT_FALSE(jpeg.empty());
    kxtest::TempDir dir;
    writertest::WriteAll(dir / "f.jpg", jpeg);
    RunCommand("ffmpeg -v error -y -idct xvid -i " + Quote(dir / "f.jpg") +
               " -f rawvideo -pix_fmt yuvj422p " + Quote(dir / "f.yuv") + " 2>&1");
    const std::vector<uint8_t> theirs = writertest::ReadAll(dir / "f.yuv");
    ASSERT_EQ(theirs.size(), size_t(w) * h * 2);

    ASSERT_NE(codec.Decoder().Init(AV_CODEC_ID_MJPEG), nullptr);
    ASSERT_EQ(codec.Decoder().Open(), 0);
    AVFrame* ours = codec.DecodeVideo(jpeg.data(), jpeg.size());
    ASSERT_NE(ours, nullptr);
    int worst = 0;
    size_t at = 0;
    for (int p = 0; p < 3; ++p) {
        const int pw = p == 0 ? w : w / 2;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < pw; ++x, ++at) {
                const int d = std::abs(ours->data[p][y * ours->linesize[p] + x] - theirs[at]);
                worst = std::max(worst, d);
            }
        }
    }
    EXPECT_EQ(at, theirs.size());
    EXPECT_EQ(worst, 0);
}
