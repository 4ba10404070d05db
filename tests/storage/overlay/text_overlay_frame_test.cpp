// The date burnt into a real decoded camera-sized frame: an MJPEG picture made by the ffmpeg
// tool, decoded by libavcodec, drawn into with the frame's own row lengths.
#include <gtest/gtest.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "storage/overlay/TextOverlay.h"

namespace {

namespace fs = std::filesystem;

const std::u16string kDate = u"2026/12/21  23:20:26";
// Both colours are Y, U, V triples with the neutral chroma 128, so only luma tells fill from
// outline.
const uint8_t kWhite[3] = {255, 128, 128};
const uint8_t kBlack[3] = {0, 128, 128};

struct FrameDeleter {
    // av_frame_free takes the address of the pointer and nulls it; here that is the deleter's own
    // copy.
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

// Owns a scratch directory and removes it with its contents on destruction, so it also goes when
// an ASSERT leaves the test early. The name depends only on the process id, so two objects alive
// in one process would share a directory and the first to go would delete it for both.
class TempDir {
public:
    TempDir() : m_path(fs::temp_directory_path() / ("kx_overlay_" + std::to_string(getpid()))) {
        fs::create_directories(m_path);
    }
    ~TempDir() { fs::remove_all(m_path); }
    const fs::path& Path() const { return m_path; }

private:
    fs::path m_path;
};

// One JPEG picture of a test pattern whose luma stays well inside 0..255, so that the overlay's
// white (255) and black (0) tell its pixels apart from the picture's.
bool MakeJpeg(const fs::path& out, const char* pixFmt) {
    // The lutyuv step maps luma 0 to 40 and 255 to 193, which leaves room for JPEG coding error
    // before a picture pixel could reach the overlay's 0 or 255.
    std::string cmd =
        "ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=25 -frames:v 1 "
        "-vf format=" +
        std::string(pixFmt) + ",lutyuv=y=40+val*0.6 -c:v mjpeg -q:v 3 '" + out.string() + "'";
    return std::system(cmd.c_str()) == 0;
}

// Returns a frame that can be written to, or null when the file is missing or empty or any
// decoding step fails.
FramePtr Decode(const fs::path& jpeg) {
    std::ifstream in(jpeg, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    if (bytes.empty()) return nullptr;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
    if (!codec) return nullptr;
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    AVPacket* pkt = av_packet_alloc();
    FramePtr frame(av_frame_alloc());
    // The order matters: the && chain stops at the first failure, so neither the context nor the
    // packet is used when its allocation failed.
    bool ok = ctx && pkt && frame && avcodec_open2(ctx, codec, nullptr) == 0 &&
              av_new_packet(pkt, static_cast<int>(bytes.size())) == 0;
    if (ok) {
        std::copy(bytes.begin(), bytes.end(), pkt->data);
        // The null packet tells the decoder that no more input follows, so it hands out the single
        // picture instead of waiting. Making the frame writable gives it buffers of its own if the
        // decoder still holds a reference to them.
        ok = avcodec_send_packet(ctx, pkt) == 0 && avcodec_send_packet(ctx, nullptr) == 0 &&
             avcodec_receive_frame(ctx, frame.get()) == 0 &&
             av_frame_make_writable(frame.get()) == 0;
    }
    // Reached on success and failure alike; both functions accept a null pointer. The frame holds
    // its own buffer references and outlives the context.
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    return ok ? std::move(frame) : nullptr;
}

// Makes a deep copy, so burning into it leaves the source as the reference. The new buffers may
// have other row lengths than the source, which is why the comparisons below index each frame by
// its own linesize.
FramePtr Copy(const AVFrame* src) {
    FramePtr dst(av_frame_alloc());
    dst->format = src->format;
    dst->width = src->width;
    dst->height = src->height;
    if (av_frame_get_buffer(dst.get(), 0) != 0 || av_frame_copy(dst.get(), src) != 0)
        return nullptr;
    return dst;
}

// Prepares the same text, with an outline, as Burn draws, to learn the size of its rectangle. A
// size of {0, 0} means Prepare failed, and the test takes that as a reason to skip.
std::pair<int, int> MaskSize(int preset) {
    COverlayController c;
    c.SetPixelFormat(kPixelYuv422);
    c.SetText(kDate.data(), static_cast<int32_t>(kDate.size()), 0, 1);
    if (!c.Prepare(preset)) return {0, 0};
    return {c.MaskWidth(), c.MaskHeight()};
}

// Returns void because the ASSERT macros need it. A failure here is recorded but does not stop the
// calling test.
void Burn(AVFrame* frame, int x, int y, int flip) {
    COverlayController* ov = nullptr;
    ASSERT_TRUE(OverlayCreate(&ov));
    OverlaySetFormat(ov, frame->width, frame->height, 16, kPixelYuv422);
    OverlaySetText(ov, kDate, kWhite, x, y, 1, kBlack, flip);
    ASSERT_TRUE(OverlayDrawPlanar(ov, OverlayFrameOf(frame), 0));
}

// What the overlay left at each luma pixel of a rectangle: '#' fill, 'o' outline, '.' picture.
std::vector<std::string> Marks(const AVFrame* f, const AVFrame* orig, int x, int y, int w, int h) {
    // The rectangle must lie wholly inside both frames, since nothing is clipped here.
    std::vector<std::string> rows(h, std::string(w, '.'));
    for (int i = 0; i < h; ++i) {
        for (int j = 0; j < w; ++j) {
            const uint8_t v = f->data[0][(y + i) * f->linesize[0] + x + j];
            const uint8_t o = orig->data[0][(y + i) * orig->linesize[0] + x + j];
            // Equality with the original is tested first, so '?' means a pixel that changed to
            // something other than pure fill or outline.
            rows[i][j] = v == o ? '.' : v == 255 ? '#' : v == 0 ? 'o' : '?';
        }
    }
    return rows;
}

// Every byte of every plane outside the text rectangle (cut to the frame) is the picture's.
void ExpectOnlyRectangleChanged(const AVFrame* f, const AVFrame* orig, int x, int y, int w, int h) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format));
    // Differences are counted and reported once, so a misplaced text does not flood the log with a
    // failure per byte.
    int outside = 0;
    for (int p = 0; p < 3; ++p) {
        const int sw = p ? d->log2_chroma_w : 0, sh = p ? d->log2_chroma_h : 0;
        const int pw = AV_CEIL_RSHIFT(f->width, sw), ph = AV_CEIL_RSHIFT(f->height, sh);
        // The bounds are inclusive and scaled to each plane. With x 613 and y 401 in a 4:2:0
        // frame, the chroma rectangle starts at column 306 and row 200. That byte also belongs to
        // the pixels just left of and above the rectangle, so a change there counts as inside.
        const int cx0 = x >> sw, cx1 = (x + w - 1) >> sw, cy0 = y >> sh, cy1 = (y + h - 1) >> sh;
        for (int r = 0; r < ph; ++r) {
            for (int c = 0; c < pw; ++c) {
                const bool inside = c >= cx0 && c <= cx1 && r >= cy0 && r <= cy1;
                if (!inside &&
                    f->data[p][r * f->linesize[p] + c] != orig->data[p][r * orig->linesize[p] + c])
                    ++outside;
            }
        }
    }
    EXPECT_EQ(outside, 0) << "bytes changed outside the text rectangle";
}

}  // namespace

TEST(TextOverlayFrame, DateLandsAtItsPlaceUprightAndTurned) {
    if (std::system("ffmpeg -version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "the ffmpeg tool is not installed";
    auto [mw, mh] = MaskSize(0);
    if (mw == 0) GTEST_SKIP() << "no face for Arial";
    TempDir dir;
    for (const char* pixFmt : {"yuvj422p", "yuvj420p", "yuvj444p"}) {
        SCOPED_TRACE(pixFmt);
        const fs::path jpeg = dir.Path() / (std::string(pixFmt) + ".jpg");
        ASSERT_TRUE(MakeJpeg(jpeg, pixFmt));
        FramePtr orig = Decode(jpeg);
        ASSERT_TRUE(orig);
        ASSERT_EQ(orig->width, 1280);
        ASSERT_EQ(orig->height, 720);
        ASSERT_EQ(av_get_pix_fmt_name(static_cast<AVPixelFormat>(orig->format)),
                  std::string(pixFmt));

        // Inside the frame: upright and turned, the same rectangle, the text turned in it.
        const int x = 613, y = 401;
        FramePtr up = Copy(orig.get()), turned = Copy(orig.get());
        ASSERT_TRUE(up && turned);
        Burn(up.get(), x, y, 0);
        Burn(turned.get(), x, y, 1);
        ExpectOnlyRectangleChanged(up.get(), orig.get(), x, y, mw, mh);
        ExpectOnlyRectangleChanged(turned.get(), orig.get(), x, y, mw, mh);
        auto a = Marks(up.get(), orig.get(), x, y, mw, mh);
        auto b = Marks(turned.get(), orig.get(), x, y, mw, mh);
        int fill = 0, left = mw, right = -1;
        for (int i = 0; i < mh; ++i) {
            for (int j = 0; j < mw; ++j) {
                ASSERT_NE(a[i][j], '?') << j << "," << i;
                ASSERT_EQ(b[i][j], a[mh - 1 - i][mw - 1 - j]) << j << "," << i;
                if (a[i][j] == '#') {
                    ++fill;
                    left = std::min(left, j);
                    right = std::max(right, j);
                }
            }
        }
        EXPECT_GT(fill, 300);
        EXPECT_LT(left, 4);                            // the text starts at x ...
        EXPECT_GT(right, mw - 8);                      // ... and runs the rectangle's width
        EXPECT_EQ(a[0].find('#'), std::string::npos);  // digits begin below the cell's top
        // White and black are both neutral: every drawn pixel's own chroma byte (at half width U
        // for an even column, V for an odd one; at full width both) is 128.
        const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(up->format));
        const int sh = d->log2_chroma_h, sw = d->log2_chroma_w;
        for (int i = 0; i < mh; ++i) {
            for (int j = 0; j < mw; ++j) {
                if (a[i][j] == '.') continue;
                for (int p : {1, 2}) {
                    if (sw == 1 && p != ((x + j) % 2 ? 2 : 1)) continue;
                    ASSERT_EQ(up->data[p][((y + i) >> sh) * up->linesize[p] + ((x + j) >> sw)], 128)
                        << j << "," << i << " plane " << p;
                }
            }
        }

        // Where the callers put it: 300 pixels before the right edge, 17 rows above the bottom.
        // The rectangle runs past the edges and is cut there; both ways up.
        for (int flip : {0, 1}) {
            FramePtr edge = Copy(orig.get());
            const int ex = edge->width - 300, ey = edge->height - 17;
            Burn(edge.get(), ex, ey, flip);
            ExpectOnlyRectangleChanged(edge.get(), orig.get(), ex, ey,
                                       std::min(mw, edge->width - ex),
                                       std::min(mh, edge->height - ey));
            FramePtr corner = Copy(orig.get());
            Burn(corner.get(), -40, -5, flip);
            ExpectOnlyRectangleChanged(corner.get(), orig.get(), 0, 0, mw - 40, mh - 5);
        }
    }
}

TEST(TextOverlayFrame, EightBitPlanarYuvAndGreyFramesGivePlanes) {
    const struct {
        AVPixelFormat format;
        int chromaRowShift;  // -1: no planes
        int chromaColumnShift;
        bool grey;
    } rows[] = {{AV_PIX_FMT_YUVJ422P, 0, 1, false},  {AV_PIX_FMT_YUV422P, 0, 1, false},
                {AV_PIX_FMT_YUVJ420P, 1, 1, false},  {AV_PIX_FMT_YUV420P, 1, 1, false},
                {AV_PIX_FMT_YUVJ444P, 0, 0, false},  {AV_PIX_FMT_YUV444P, 0, 0, false},
                {AV_PIX_FMT_YUVJ440P, 1, 0, false},  {AV_PIX_FMT_YUVJ411P, 0, 2, false},
                {AV_PIX_FMT_YUV410P, 2, 2, false},   {AV_PIX_FMT_GRAY8, 0, 0, true},
                {AV_PIX_FMT_NV12, -1, 0, false},     {AV_PIX_FMT_RGB24, -1, 0, false},
                {AV_PIX_FMT_GBRP, -1, 0, false},     {AV_PIX_FMT_YUV422P10LE, -1, 0, false},
                {AV_PIX_FMT_GRAY16LE, -1, 0, false}, {AV_PIX_FMT_YUVA420P, -1, 0, false}};
    for (const auto& r : rows) {
        const char* name = av_get_pix_fmt_name(r.format);
        FramePtr f(av_frame_alloc());
        f->format = r.format;
        f->width = 641;
        f->height = 33;
        ASSERT_EQ(av_frame_get_buffer(f.get(), 0), 0) << name;
        OverlayFrame planes = OverlayFrameOf(f.get());
        if (r.chromaRowShift < 0) {
            EXPECT_EQ(planes.data[0], nullptr) << name;
            continue;
        }
        EXPECT_EQ(planes.lumaOnly, r.grey) << name;
        EXPECT_EQ(planes.chromaRowShift, r.chromaRowShift) << name;
        EXPECT_EQ(planes.chromaColumnShift, r.chromaColumnShift) << name;
        for (int i = 0; i < (r.grey ? 1 : 3); ++i) {
            EXPECT_EQ(planes.data[i], f->data[i]) << name;
            EXPECT_EQ(planes.linesize[i], f->linesize[i]) << name;
        }
        if (r.grey) {
            EXPECT_EQ(planes.data[1], nullptr) << name;
        }
    }
    EXPECT_EQ(OverlayFrameOf(nullptr).data[0], nullptr);
}
