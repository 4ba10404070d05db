#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "storage/overlay/PixelWriters.h"
#include "support/TempDir.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Returns the base pointer so that one table or array can hold writers of different classes.
template <typename W>
std::unique_ptr<CBasePixel> Writer(uint8_t bpp, uint8_t c0, uint8_t c1, uint8_t c2) {
    auto w = std::make_unique<W>();
    w->SetBytesPerPixel(bpp);
    w->SetForeColor(c0, c1, c2);
    return w;
}

// What PutFore leaves in a pixel that was AA.. before.
Bytes Fore(CBasePixel& w) {
    // The buffer is exactly one pixel long, and a byte the writer leaves out shows up as 0xAA.
    Bytes px(w.BytesPerPixel(), 0xAA);
    w.PutFore(px.data());
    return px;
}

}  // namespace

// The expected bytes are the packed value with its low byte first. For 565, red 255 keeps its top
// five bits, 31, and 31 << 11 is 0xF800, stored as 00 F8. Green 4 keeps six bits, 4 >> 2 = 1, and
// 1 << 5 is 0x20. Inputs 7, 3, 7 lose all their bits, because the low bits are cut off and not
// rounded.
TEST(PixelWriters, PackedFillColourTable) {
    const struct {
        const char* name;
        std::unique_ptr<CBasePixel> writer;
        Bytes expect;
    } rows[] = {
        {"565 white", Writer<CPixelRGB565>(2, 255, 255, 255), {0xFF, 0xFF}},
        {"565 red", Writer<CPixelRGB565>(2, 255, 0, 0), {0x00, 0xF8}},
        {"565 green low bits", Writer<CPixelRGB565>(2, 0, 4, 0), {0x20, 0x00}},
        {"565 truncates", Writer<CPixelRGB565>(2, 7, 3, 7), {0x00, 0x00}},
        {"555 red", Writer<CPixelRGB555>(2, 255, 0, 0), {0x00, 0x7C}},
        {"555 blue", Writer<CPixelRGB555>(2, 0, 0, 255), {0x1F, 0x00}},
        {"555 green", Writer<CPixelRGB555>(2, 0, 255, 0), {0xE0, 0x03}},
        {"rgb24 is b g r", Writer<CPixelRGB24>(3, 10, 20, 30), {30, 20, 10}},
        {"rgb32 is b g r 0", Writer<CPixelRGB32>(4, 10, 20, 30), {30, 20, 10, 0}},
        {"palette index", Writer<CPixelRGB8>(1, 200, 100, 50), {10}},
    };
    for (const auto& r : rows) EXPECT_EQ(Fore(*r.writer), r.expect) << r.name;
}

TEST(PixelWriters, OnlyRgb24DrawsAPackedOutline) {
    auto rgb24 = Writer<CPixelRGB24>(3, 1, 2, 3);
    rgb24->SetBackColor(10, 20, 30);
    Bytes px(3, 0xAA);
    rgb24->PutBack(px.data());
    EXPECT_EQ(px, (Bytes{30, 20, 10}));
    // The fill colour stays what it was.
    EXPECT_EQ(Fore(*rgb24), (Bytes{3, 2, 1}));

    std::unique_ptr<CBasePixel> others[] = {
        Writer<CPixelRGB8>(1, 1, 2, 3), Writer<CPixelRGB555>(2, 1, 2, 3),
        Writer<CPixelRGB565>(2, 1, 2, 3), Writer<CPixelRGB32>(4, 1, 2, 3),
        Writer<CPixelYUV422>(2, 1, 2, 3)};
    for (auto& w : others) {
        w->SetBackColor(9, 9, 9);
        // Four bytes fit the widest writer in the list, so the same buffer serves all of them, and
        // an unchanged buffer means PutBack wrote nothing.
        Bytes p(4, 0xAA);
        w->PutBack(p.data());
        EXPECT_EQ(p, Bytes(4, 0xAA));
    }
}

TEST(PixelWriters, InvertFlipsEveryByteOfThePixel) {
    // The base class is enough here, since inversion needs only the pixel's byte count and no
    // colour: 0x10 becomes 0xEF.
    CBasePixel w;
    w.SetBytesPerPixel(3);
    uint8_t px[4] = {0x00, 0xFF, 0x10, 0x55};
    w.Invert(px);
    EXPECT_EQ(px[0], 0xFF);
    EXPECT_EQ(px[1], 0x00);
    EXPECT_EQ(px[2], 0xEF);
    EXPECT_EQ(px[3], 0x55);  // the next pixel is left alone
}

TEST(PixelWriters, Yuv422PlanarWritesLumaAndOneChromaByParity) {
    // (column, x origin) -> Y index, and whether U or V at chroma index column / 2.
    const struct {
        int column, origin;
        bool u;
    } rows[] = {{3, 420, false}, {3, 0, false}, {4, 0, true}, {0, 1, false}, {5, 1, true}};
    // Column plus origin decides between U and V, while the column alone decides the index. Column
    // 3 with origin 420 gives 423, odd, so V is written at index 1; column 5 with origin 1 gives
    // 6, even, so U is written at index 2.
    for (const auto& r : rows) {
        auto w = Writer<CPixelYUV422>(2, 200, 90, 160);
        w->SetBackColor(16, 128, 128);
        Bytes y(8, 0), u(4, 0), v(4, 0);
        w->PutForePlanar(y.data(), u.data(), v.data(), r.column, r.origin);
        // The expected planes hold one luma byte and one chroma byte, so comparing whole planes
        // also catches a stray write.
        Bytes ey(8, 0), eu(4, 0), ev(4, 0);
        ey[r.column] = 200;
        (r.u ? eu : ev)[r.column / 2] = r.u ? 90 : 160;
        EXPECT_EQ(y, ey) << r.column << "/" << r.origin;
        EXPECT_EQ(u, eu) << r.column << "/" << r.origin;
        EXPECT_EQ(v, ev) << r.column << "/" << r.origin;
        // The outline slot writes the same bytes in the outline colour.
        w->PutBackPlanar(y.data(), u.data(), v.data(), r.column, r.origin);
        EXPECT_EQ(y[r.column], 16);
        EXPECT_EQ((r.u ? u : v)[r.column / 2], 128);
    }
    // The RGB writers have no planar form.
    auto rgb = Writer<CPixelRGB24>(3, 1, 2, 3);
    Bytes y(4, 0), u(2, 0), v(2, 0);
    rgb->PutForePlanar(y.data(), u.data(), v.data(), 1, 0);
    EXPECT_EQ(y, Bytes(4, 0));
}

TEST(PixelWriters, Yuv422PackedTakesParityFromThePixelOffset) {
    auto w = Writer<CPixelYUV422>(2, 200, 90, 160);
    Bytes row(8, 0);
    // PutFore receives only a pointer, so the writer has to carry the parity over from the
    // GetPixelOffset call just before it. Keep the two calls paired for each pixel.
    for (int col = 0; col < 4; ++col) w->PutFore(w->GetPixelOffset(row.data(), col, 1));
    // Origin 1: column 0 sits at an odd position and takes V.
    EXPECT_EQ(row, (Bytes{200, 160, 200, 90, 200, 160, 200, 90}));
    EXPECT_EQ(w->GetPixelOffset(row.data(), 3, 0), row.data() + 6);
}

// The packed formats agree with FFmpeg's own conversion of the saturated colours.
TEST(PixelWriters, PackingMatchesFfmpegForPrimaryColours) {
    if (std::system("ffmpeg -version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "the ffmpeg tool is not installed";
    namespace fs = std::filesystem;
    const kxtest::TempDir dir;
    Bytes rgb;
    for (int i = 0; i < 8; ++i)
        for (int bit : {4, 2, 1}) rgb.push_back((i & bit) ? 255 : 0);
    std::ofstream(dir / "in.rgb", std::ios::binary)
        .write(reinterpret_cast<const char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));

    const struct {
        const char* pixFmt;
        std::unique_ptr<CBasePixel> (*make)(uint8_t, uint8_t, uint8_t);
        int bpp;
    } rows[] = {
        {"rgb565le",
         [](uint8_t r, uint8_t g, uint8_t b) { return Writer<CPixelRGB565>(2, r, g, b); }, 2},
        {"rgb555le",
         [](uint8_t r, uint8_t g, uint8_t b) { return Writer<CPixelRGB555>(2, r, g, b); }, 2},
        {"bgr24", [](uint8_t r, uint8_t g, uint8_t b) { return Writer<CPixelRGB24>(3, r, g, b); },
         3},
    };
    for (const auto& r : rows) {
        fs::path out = dir / (std::string(r.pixFmt) + ".raw");
        std::string cmd = "ffmpeg -v error -y -f rawvideo -pix_fmt rgb24 -s 8x1 -i '" +
                          (dir / "in.rgb").string() +
                          "' -sws_flags neighbor -sws_dither none -f rawvideo -pix_fmt " +
                          r.pixFmt + " '" + out.string() + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        std::ifstream in(out, std::ios::binary);
        Bytes theirs((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_EQ(theirs.size(), static_cast<size_t>(8 * r.bpp)) << r.pixFmt;
        for (int i = 0; i < 8; ++i) {
            auto w = r.make(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
            Bytes ours = Fore(*w);
            EXPECT_EQ(ours, Bytes(theirs.begin() + i * r.bpp, theirs.begin() + (i + 1) * r.bpp))
                << r.pixFmt << " colour " << i;
        }
    }
}
