#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "storage/overlay/TextOverlay.h"

namespace {

const uint8_t kWhite[3] = {255, 128, 128};
const uint8_t kBlack[3] = {0, 128, 128};
constexpr uint8_t kY = 100, kU = 60, kV = 70, kPad = 0xEE;

// A controller whose mask is given as rows of '#' (text) and '.' (background), top row first,
// stored the way a drawn mask is stored (bottom-up, rows reversed again when flipped).
class MaskedOverlay : public COverlayController {
public:
    MaskedOverlay(const std::vector<std::string>& rows, int flip, int outline) {
        SetPixelFormat(kPixelYuv422);
        SetTextColor(kWhite);
        SetText(u"x", 1, flip, outline);
        SetOutlineColor(kBlack);
        m_maskHeight = static_cast<int32_t>(rows.size());
        m_maskWidth = static_cast<int32_t>(rows[0].size());
        m_maskStride = MaskStrideOf(m_maskWidth);
        m_mask.assign(static_cast<size_t>(m_maskStride * m_maskHeight), 0xFF);
        for (int i = 0; i < m_maskHeight; ++i)
            for (int j = 0; j < m_maskWidth; ++j)
                if (rows[i][j] == '#')
                    m_mask[(m_maskHeight - 1 - i) * m_maskStride + j / 8] &= ~(0x80 >> (j % 8));
        if (m_flip) FlipImageRows(m_mask, m_maskStride, m_maskHeight);
        m_ready = 1;
    }
};

// A planar frame with padded rows; each plane is allocated to its exact size, so a write past
// the last row is caught by the address sanitizer, and a write into the padding by the checks.
struct Planes {
    int w, h, shift, columnShift;
    bool lumaOnly;
    int cw;  // chroma samples of a row
    int ls[3];
    std::vector<uint8_t> p[3];

    Planes(int width, int height, int chromaShift = 0, int lumaPad = 5, int chromaPad = 3,
           int chromaColumnShift = 1, bool grey = false)
        : w(width),
          h(height),
          shift(chromaShift),
          columnShift(chromaColumnShift),
          lumaOnly(grey),
          cw((width + (1 << chromaColumnShift) - 1) >> chromaColumnShift) {
        ls[0] = w + lumaPad;
        ls[1] = ls[2] = cw + chromaPad;
        const uint8_t fill[3] = {kY, kU, kV};
        for (int i = 0; i < (lumaOnly ? 1 : 3); ++i) {
            const int rows = i == 0 ? h : (h + (1 << shift) - 1) >> shift;
            const int width = i == 0 ? w : cw;
            p[i].assign(static_cast<size_t>(ls[i] * rows), kPad);
            for (int r = 0; r < rows; ++r) std::fill_n(p[i].begin() + r * ls[i], width, fill[i]);
        }
    }
    OverlayFrame Frame() {
        OverlayFrame f;
        for (int i = 0; i < (lumaOnly ? 1 : 3); ++i) {
            f.data[i] = p[i].data();
            f.linesize[i] = ls[i];
        }
        f.chromaRowShift = shift;
        f.chromaColumnShift = columnShift;
        f.lumaOnly = lumaOnly;
        return f;
    }
    uint8_t& Y(int x, int y) { return p[0][y * ls[0] + x]; }
    uint8_t& U(int cx, int cy) { return p[1][cy * ls[1] + cx]; }
    uint8_t& V(int cx, int cy) { return p[2][cy * ls[2] + cx]; }
    // The luma picture as rows of '#' (fill), 'o' (outline), '.' (untouched).
    std::vector<std::string> LumaMap() {
        std::vector<std::string> rows(h, std::string(w, '?'));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                rows[y][x] = Y(x, y) == 255 ? '#' : Y(x, y) == 0 ? 'o' : Y(x, y) == kY ? '.' : '?';
        return rows;
    }
    bool PaddingUntouched() const {
        for (int i = 0; i < (lumaOnly ? 1 : 3); ++i) {
            const int width = i == 0 ? w : cw;
            for (size_t k = 0; k < p[i].size(); ++k)
                if (static_cast<int>(k % ls[i]) >= width && p[i][k] != kPad) return false;
        }
        return true;
    }
};

std::vector<std::string> Blank(int w, int h) {
    return std::vector<std::string>(h, std::string(w, '.'));
}

bool Draw(COverlayController& c, Planes& f, int x, int y) {
    c.SetFormat(f.w, f.h, 16);
    c.SetPosition(x, y);
    return c.ProcessPlanar(f.Frame());
}

}  // namespace

TEST(TextOverlay, IsolatedTextPixelGetsAThreeByThreeOutline) {
    MaskedOverlay ov({".....", ".....", "..#..", ".....", "....."}, 0, 1);
    Planes f(32, 16);
    ASSERT_TRUE(Draw(ov, f, 10, 4));
    auto expect = Blank(32, 16);
    expect[5].replace(11, 3, "ooo");
    expect[6].replace(11, 3, "o#o");
    expect[7].replace(11, 3, "ooo");
    EXPECT_EQ(f.LumaMap(), expect);
    // Columns 11 and 13 are odd and set V; the text pixel's even column 12 sets U last.
    for (int row : {5, 6, 7}) {
        EXPECT_EQ(f.V(5, row), 128);
        EXPECT_EQ(f.V(6, row), 128);
        EXPECT_EQ(f.U(6, row), 128);
        EXPECT_EQ(f.U(5, row), kU);
        EXPECT_EQ(f.V(7, row), kV);
    }
    EXPECT_TRUE(f.PaddingUntouched());
}

TEST(TextOverlay, OutlineStaysInsideTheTextRectangle) {
    // Text at the mask's corner: the neighbours beyond the mask are not the text's to paint,
    // even where the frame goes on.
    MaskedOverlay ov({"#..", "...", "..."}, 0, 1);
    Planes f(16, 8);
    ASSERT_TRUE(Draw(ov, f, 4, 2));
    auto expect = Blank(16, 8);
    expect[2].replace(4, 2, "#o");
    expect[3].replace(4, 2, "oo");
    EXPECT_EQ(f.LumaMap(), expect);

    // Two touching text pixels keep their fill: the outline goes only on background.
    MaskedOverlay pair({"....", ".##.", "...."}, 0, 1);
    Planes g(8, 4);
    ASSERT_TRUE(Draw(pair, g, 0, 0));
    EXPECT_EQ(g.LumaMap(),
              (std::vector<std::string>{"oooo....", "o##o....", "oooo....", "........"}));
}

TEST(TextOverlay, ClipsAtAllFourEdgesAndNegativePositions) {
    const std::vector<std::string> block(4, std::string(6, '#'));
    // 4:2:2 and 4:2:0 frames of odd width and height.
    for (int shift : {0, 1}) {
        const int W = 15, H = 7;
        const struct {
            int x, y;
        } positions[] = {{3, 2},       {-3, -2},     {12, 5},           {-3, 5},  {12, -2},
                         {0, 0},       {9, 3},       {14, 6},           {-5, -3}, {15, 0},
                         {0, 7},       {-6, 0},      {0, -4},           {W, H},   {-7, -5},
                         {INT_MIN, 0}, {0, INT_MAX}, {INT_MAX, INT_MAX}};
        for (const auto& pos : positions) {
            SCOPED_TRACE(testing::Message()
                         << "x " << pos.x << " y " << pos.y << " shift " << shift);
            MaskedOverlay ov(block, 0, 0);
            Planes f(W, H, shift);
            const long x0 = std::max<long>(pos.x, 0), x1 = std::min<long>(long(pos.x) + 6, W);
            const long y0 = std::max<long>(pos.y, 0), y1 = std::min<long>(long(pos.y) + 4, H);
            const bool any = x0 < x1 && y0 < y1;
            EXPECT_EQ(Draw(ov, f, pos.x, pos.y), any);
            auto expect = Blank(W, H);
            for (long y = y0; y < y1; ++y)
                for (long x = x0; x < x1; ++x) expect[y][x] = '#';
            EXPECT_EQ(f.LumaMap(), expect);
            // Chroma: the columns' own bytes, U for even columns and V for odd ones, on the
            // chroma rows of the drawn rows.
            for (int cy = 0; cy < (H + shift) >> shift; ++cy) {
                for (int cx = 0; cx < (W + 1) / 2; ++cx) {
                    const bool row = any && (y0 >> shift) <= cy && cy <= ((y1 - 1) >> shift);
                    const bool u = row && x0 <= 2 * cx && 2 * cx < x1;
                    const bool v = row && x0 <= 2 * cx + 1 && 2 * cx + 1 < x1;
                    EXPECT_EQ(f.U(cx, cy), u ? 128 : kU) << cx << "," << cy;
                    EXPECT_EQ(f.V(cx, cy), v ? 128 : kV) << cx << "," << cy;
                }
            }
            EXPECT_TRUE(f.PaddingUntouched());
        }
    }
}

TEST(TextOverlay, ChromaFollowsTheColumnAtAnOddPosition) {
    MaskedOverlay ov({"##"}, 0, 0);
    Planes f(16, 2);
    ASSERT_TRUE(Draw(ov, f, 7, 1));
    EXPECT_EQ(f.Y(7, 1), 255);
    EXPECT_EQ(f.Y(8, 1), 255);
    EXPECT_EQ(f.V(3, 1), 128);  // column 7
    EXPECT_EQ(f.U(4, 1), 128);  // column 8
    EXPECT_EQ(f.U(3, 1), kU);
    EXPECT_EQ(f.V(4, 1), kV);
}

// JPEG pictures come in other samplings too: each text or outline pixel sets its Y byte and both
// bytes of the chroma sample it lies on, in its own colour; a grey picture gets the Y bytes only.
TEST(TextOverlay, OtherSamplingsTakeLumaAndTheWholeChromaSample) {
    const uint8_t fill[3] = {255, 10, 20}, rim[3] = {0, 30, 40};
    const std::vector<std::string> mask = {".....", ".###.", ".#...", "....."};
    const struct {
        const char* what;
        int rowShift, columnShift;
        bool grey;
    } rows[] = {{"4:4:4", 0, 0, false},
                {"4:4:0", 1, 0, false},
                {"4:1:1", 0, 2, false},
                {"4:1:0", 2, 2, false},
                {"grey", 0, 0, true}};
    const int W = 13, H = 7, x = 3, y = 1;
    // The luma is the 4:2:2 picture's.
    MaskedOverlay plain(mask, 0, 1);
    Planes ref(W, H);
    ASSERT_TRUE(Draw(plain, ref, x, y));
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        MaskedOverlay ov(mask, 0, 1);
        ov.SetTextColor(fill);
        ov.SetOutlineColor(rim);
        Planes f(W, H, r.rowShift, 5, 3, r.columnShift, r.grey);
        ASSERT_TRUE(Draw(ov, f, x, y));
        const auto luma = f.LumaMap();
        EXPECT_EQ(luma, ref.LumaMap());
        EXPECT_TRUE(f.PaddingUntouched());
        if (r.grey) continue;
        for (int cy = 0; cy < (H + (1 << r.rowShift) - 1) >> r.rowShift; ++cy) {
            for (int cx = 0; cx < f.cw; ++cx) {
                // What the sample's pixels got: '#', 'o' or nothing.
                bool text = false, outline = false;
                for (int py = cy << r.rowShift; py < std::min(H, (cy + 1) << r.rowShift); ++py)
                    for (int px = cx << r.columnShift; px < std::min(W, (cx + 1) << r.columnShift);
                         ++px) {
                        text = text || luma[py][px] == '#';
                        outline = outline || luma[py][px] == 'o';
                    }
                const int u = f.U(cx, cy), v = f.V(cx, cy);
                SCOPED_TRACE(testing::Message() << "sample " << cx << "," << cy);
                if (!text && !outline) {
                    EXPECT_EQ(u, kU);
                    EXPECT_EQ(v, kV);
                } else if (r.rowShift == 0 && r.columnShift == 0) {
                    EXPECT_EQ(u, text ? fill[1] : rim[1]);
                    EXPECT_EQ(v, text ? fill[2] : rim[2]);
                } else {
                    // Shared by several pixels: one colour's pair, whichever was written last.
                    EXPECT_TRUE((u == fill[1] && v == fill[2] && text) ||
                                (u == rim[1] && v == rim[2] && outline));
                }
            }
        }
    }
}

TEST(TextOverlay, FlipTurnsTheTextBy180DegreesAtTheSamePlace) {
    const std::vector<std::string> mask = {"#....", "##...", "....."};
    // Turned, the mask reads {".....", "...##", "....#"}; cut at an edge, the part of the
    // turned text on the frame's side of it shows.
    const struct {
        int x;
        const char* what;
        std::vector<std::string> rows;  // frame rows 1..3
    } cases[] = {
        {2, "whole", {"............", ".....##.....", "......#....."}},
        {8, "cut at the right edge", {"............", "...........#", "............"}},
        {-3, "cut at the left edge", {"............", "##..........", ".#.........."}},
    };
    for (const auto& c : cases) {
        MaskedOverlay ov(mask, 1, 0);
        Planes f(12, 6);
        ASSERT_TRUE(Draw(ov, f, c.x, 1)) << c.what;
        auto expect = Blank(12, 6);
        for (int i = 0; i < 3; ++i) expect[1 + i] = c.rows[i];
        EXPECT_EQ(f.LumaMap(), expect) << c.what;
    }
}

TEST(TextOverlay, RefusesFramesItCannotDrawIntoSafely) {
    const std::vector<std::string> mask = {"##", "##"};
    const struct {
        const char* what;
        void (*spoil)(OverlayFrame&);
    } rows[] = {
        {"luma rows shorter than the picture", [](OverlayFrame& f) { f.linesize[0] = 9; }},
        {"chroma rows shorter than half the picture", [](OverlayFrame& f) { f.linesize[2] = 4; }},
        {"negative row length", [](OverlayFrame& f) { f.linesize[1] = -8; }},
        {"missing plane", [](OverlayFrame& f) { f.data[1] = nullptr; }},
        {"unknown chroma rows", [](OverlayFrame& f) { f.chromaRowShift = 3; }},
        {"unknown chroma columns", [](OverlayFrame& f) { f.chromaColumnShift = 3; }},
        {"chroma rows shorter than the picture's full width",
         [](OverlayFrame& f) {
             f.chromaColumnShift = 0;
             f.linesize[1] = 9;
         }},
        {"grey without luma",
         [](OverlayFrame& f) {
             f.lumaOnly = true;
             f.data[0] = nullptr;
         }},
    };
    for (const auto& r : rows) {
        MaskedOverlay ov(mask, 0, 1);
        Planes f(10, 4);
        ov.SetFormat(10, 4, 16);
        ov.SetPosition(1, 1);
        OverlayFrame frame = f.Frame();
        r.spoil(frame);
        EXPECT_FALSE(ov.DrawPlanarYUV(frame)) << r.what;
        EXPECT_EQ(f.LumaMap(), Blank(10, 4)) << r.what;
    }
    // No writer for an unknown pixel format: nothing is prepared or drawn.
    COverlayController* c = nullptr;
    ASSERT_TRUE(OverlayCreate(&c));
    OverlaySetFormat(c, 10, 4, 16, 99);
    EXPECT_EQ(c->PixelWriter(), nullptr);
    OverlaySetText(c, u"12", kWhite, 0, 0, 1, kBlack, 0);
    EXPECT_FALSE(c->Prepare(0));
    Planes f(10, 4);
    EXPECT_FALSE(OverlayDrawPlanar(c, f.Frame(), 0));
    EXPECT_EQ(f.LumaMap(), Blank(10, 4));
    // A failed creation hands the callers a null controller, which every function accepts.
    OverlaySetFormat(nullptr, 10, 4, 16, kPixelYuv422);
    OverlaySetText(nullptr, u"12", kWhite, 0, 0, 1, kBlack, 0);
    EXPECT_FALSE(OverlayDrawPlanar(nullptr, f.Frame(), 0));
}

// Packed frames: a 3 x 2 picture with text at its top-left and bottom-right pixels.
TEST(TextOverlay, PackedFormatsWriteWholePixelsInTheirLayout) {
    using Bytes = std::vector<uint8_t>;
    const struct {
        int code, bits;
        int height;  // negative: top-down
        int fill;    // 0: invert
        Bytes fore;  // one text pixel as written over 0x11 bytes
    } rows[] = {
        {kPixelPalette8, 8, -2, 1, {10}},
        {kPixelRgb555, 16, -2, 1, {0x1F, 0x00}},
        {kPixelRgb565, 16, -2, 1, {0x1F, 0x00}},
        {kPixelRgb24, 24, -2, 1, {0xFF, 0x00, 0x00}},
        {kPixelRgb32, 32, -2, 1, {0xFF, 0x00, 0x00, 0x00}},
        {kPixelRgb24, 24, 2, 1, {0xFF, 0x00, 0x00}},
        {kPixelRgb32, 32, -2, 0, {0xEE, 0xEE, 0xEE, 0xEE}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << "code " << r.code << " height " << r.height);
        const uint8_t blue[3] = {0, 0, 255};
        const int bpp = r.bits / 8;
        const int stride = (3 * bpp + 3) & ~3;
        Bytes frame(static_cast<size_t>(2 * stride), 0x11);
        MaskedOverlay drawer({"#..", "..#"}, 0, 0);
        drawer.SetPixelFormat(r.code);
        drawer.SetTextColor(blue);
        drawer.SetFillMode(r.fill);
        drawer.SetFormat(3, r.height, r.bits);
        drawer.SetPosition(0, 0);
        OverlayFrame f;
        f.data[0] = frame.data();  // row length 0: the one the format implies
        ASSERT_TRUE(drawer.ProcessPacked(f));
        // Picture row 0 is the first memory row of a top-down frame, the last of a bottom-up one.
        const int top = r.height < 0 ? 0 : 1, bottom = 1 - top;
        Bytes expect(static_cast<size_t>(2 * stride), 0x11);
        std::copy(r.fore.begin(), r.fore.end(), expect.begin() + top * stride);
        std::copy(r.fore.begin(), r.fore.end(), expect.begin() + bottom * stride + 2 * bpp);
        EXPECT_EQ(frame, expect);
    }
}

TEST(TextOverlay, PackedOutlineRowLengthAndDepthChecks) {
    using Bytes = std::vector<uint8_t>;
    const uint8_t red[3] = {255, 0, 0}, green[3] = {0, 255, 0};
    // RGB24 with an outline, at an odd row length given by the caller.
    MaskedOverlay ov({"...", ".#.", "..."}, 0, 1);
    ov.SetPixelFormat(kPixelRgb24);
    ov.SetTextColor(red);
    ov.SetOutlineColor(green);
    ov.SetFormat(4, -3, 24);
    ov.SetPosition(1, 0);
    const int ls = 13;
    Bytes frame(3 * ls, 0x11);
    OverlayFrame f;
    f.data[0] = frame.data();
    f.linesize[0] = ls;
    ASSERT_TRUE(ov.DrawPacked(f));
    Bytes expect(3 * ls, 0x11);
    for (int row = 0; row < 3; ++row)
        for (int col = 1; col < 4; ++col) {
            const bool text = row == 1 && col == 2;
            const uint8_t* c = text ? red : green;
            for (int k = 0; k < 3; ++k) expect[row * ls + col * 3 + k] = c[2 - k];
        }
    EXPECT_EQ(frame, expect);

    // A row length shorter than the picture, or a depth the writer does not write, draws nothing.
    ov.SetFormat(4, -3, 32);
    Bytes untouched(3 * ls, 0x11);
    frame = untouched;
    EXPECT_FALSE(ov.DrawPacked(f));
    ov.SetFormat(4, -3, 24);
    f.linesize[0] = 11;
    EXPECT_FALSE(ov.DrawPacked(f));
    EXPECT_EQ(frame, untouched);
}

namespace {

// The mask size the interface will draw for a text and preset, or {0, 0} without a font.
std::pair<int, int> MaskSize(std::u16string_view text, int preset) {
    COverlayController c;
    c.SetPixelFormat(kPixelYuv422);
    c.SetText(text.data(), static_cast<int32_t>(text.size()), 0, 1);
    if (!c.Prepare(preset)) return {0, 0};
    return {c.MaskWidth(), c.MaskHeight()};
}

}  // namespace

TEST(TextOverlay, PresetsGiveTheirCellHeights) {
    const std::u16string date = u"2026/12/21  23:20:26";
    if (MaskSize(date, 0).first == 0) GTEST_SKIP() << "no face for Arial";
    const struct {
        int preset, height;
    } rows[] = {{0, 16}, {1, 20}, {2, 70}, {3, 18}, {4, 35}, {-1, 16}, {9, 16}};
    for (const auto& r : rows) EXPECT_EQ(MaskSize(date, r.preset).second, r.height) << r.preset;
    // The date at the default preset is about the 300 pixels the callers leave before the edge.
    EXPECT_LE(MaskSize(date, 0).first, 320);
    EXPECT_GT(MaskSize(date, 0).first, 250);
    // Wider presets make wider texts.
    EXPECT_GT(MaskSize(date, 1).first, MaskSize(date, 0).first);
    EXPECT_GT(MaskSize(date, 2).first, MaskSize(date, 4).first);

    // Nothing to draw: no mask, not ready.
    COverlayController c;
    c.SetPixelFormat(kPixelYuv422);
    c.SetText(u"", 0, 0, 0);
    EXPECT_FALSE(c.Prepare(0));
    EXPECT_FALSE(c.IsReady());

    // At most length characters of the text are taken.
    COverlayController cut;
    cut.SetPixelFormat(kPixelYuv422);
    cut.SetText(u"12345", 2, 0, 0);
    ASSERT_TRUE(cut.Prepare(0));
    EXPECT_EQ(cut.MaskWidth(), MaskSize(u"12", 0).first);
}

TEST(TextOverlay, InterfaceBurnsTheDateOnlyIntoItsRectangle) {
    const std::u16string date = u"2026/12/21  23:20:26";
    auto [mw, mh] = MaskSize(date, 0);
    if (mw == 0) GTEST_SKIP() << "no face for Arial";
    const int W = 401, H = 41, x = 37, y = 13;
    Planes f(W, H, 0, 31, 17);
    COverlayController* ov = nullptr;
    ASSERT_TRUE(OverlayCreate(&ov));
    OverlaySetFormat(ov, W, H, 16, kPixelYuv422);
    OverlaySetText(ov, date, kWhite, x, y, 1, kBlack, 0);
    ASSERT_TRUE(OverlayDrawPlanar(ov, f.Frame(), 0));
    auto map = f.LumaMap();
    int fill = 0, outline = 0, x0 = W, x1 = -1;
    for (int r = 0; r < H; ++r) {
        for (int c = 0; c < W; ++c) {
            const bool inside = c >= x && c < x + mw && r >= y && r < y + mh;
            ASSERT_TRUE(map[r][c] == '.' || (inside && map[r][c] != '?'))
                << "pixel " << c << "," << r << " is '" << map[r][c] << "'";
            if (map[r][c] == '#') {
                ++fill;
                x0 = std::min(x0, c);
                x1 = std::max(x1, c);
            }
            outline += map[r][c] == 'o';
        }
    }
    EXPECT_GT(fill, 200);
    EXPECT_GT(outline, fill / 2);
    EXPECT_LT(x0, x + 5);
    EXPECT_GT(x1, x + mw - 8);
    EXPECT_TRUE(f.PaddingUntouched());
}
