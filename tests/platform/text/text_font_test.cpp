#include <gtest/gtest.h>

#include <string>

#include "platform/text/TextFont.h"

namespace {

kxp::FontDesc Arial(int h, int w, int weight) {
    kxp::FontDesc d;
    d.height = h;
    d.width = w;
    d.weight = weight;
    d.face = u"Arial";
    return d;
}

const std::u16string kDate = u"2026/12/21  23:20:26";

// Bounding box of the ink; {-1,...} when there is none.
struct Box {
    int x0 = -1, y0 = -1, x1 = -1, y1 = -1;
};
Box InkBox(const kxp::MonoBitmap& b) {
    Box box;
    for (int y = 0; y < b.Height(); ++y) {
        for (int x = 0; x < b.Width(); ++x) {
            if (!b.IsInk(x, y)) continue;
            if (box.x0 < 0 || x < box.x0) box.x0 = x;
            if (box.y0 < 0) box.y0 = y;
            box.x1 = std::max(box.x1, x);
            box.y1 = y;
        }
    }
    return box;
}

}  // namespace

#define NEED_FONT(f) \
    if (!(f)) GTEST_SKIP() << "no face for Arial (fonts-liberation2 or fontconfig missing)"

TEST(MonoBitmap, RowsArePaddedTo32BitsAndStoredBottomUp) {
    kxp::MonoBitmap b;
    EXPECT_FALSE(b.Create(0, 4));
    EXPECT_FALSE(b.Create(4, -1));
    EXPECT_FALSE(b.Create(65536, 65536));
    for (auto [w, stride] : {std::pair{1, 4}, {32, 4}, {33, 8}, {64, 8}, {65, 12}}) {
        ASSERT_TRUE(b.Create(w, 3));
        EXPECT_EQ(b.Stride(), stride) << w;
        EXPECT_EQ(b.Size(), static_cast<size_t>(stride) * 3);
    }
    ASSERT_TRUE(b.Create(10, 3));
    for (size_t i = 0; i < b.Size(); ++i) ASSERT_EQ(b.Bits()[i], 0xFF);  // all paper
    b.SetInk(0, 0);   // top-left: the last row in memory, most significant bit
    b.SetInk(9, 2);   // bottom row, bit 6 of the second byte
    b.SetInk(10, 0);  // outside: dropped
    b.SetInk(-1, 1);
    EXPECT_EQ(b.Bits()[2 * 4], 0x7F);
    EXPECT_EQ(b.Bits()[1], 0xBF);
    int ink = 0;
    for (size_t i = 0; i < b.Size(); ++i) ink += __builtin_popcount(~b.Bits()[i] & 0xFF);
    EXPECT_EQ(ink, 2);
    EXPECT_TRUE(b.IsInk(0, 0));
    EXPECT_FALSE(b.IsInk(10, 0));
}

TEST(TextFont, ArialIsServedByAFaceWithItsMetricsAndWeight) {
    auto regular = kxp::TextFont::Create(Arial(16, 14, 500));
    auto bold = kxp::TextFont::Create(Arial(16, 14, 600));
    NEED_FONT(regular && bold);
    EXPECT_NE(regular->FilePath().find("LiberationSans-Regular"), std::string::npos)
        << regular->FilePath();
    EXPECT_NE(bold->FilePath().find("LiberationSans-Bold"), std::string::npos) << bold->FilePath();
}

TEST(TextFont, MeasureFollowsHeightWidthAndLines) {
    auto f = kxp::TextFont::Create(Arial(16, 14, 500));
    NEED_FONT(f);
    // A positive height is the cell: the measured height is exactly the request.
    EXPECT_EQ(f->Measure(kDate).height, 16);
    EXPECT_EQ(f->CellHeight(), 16);
    EXPECT_GT(f->Ascent(), 8);
    EXPECT_LT(f->Ascent(), 16);

    kxp::TextExtent empty = f->Measure(u"");
    EXPECT_EQ(empty.width, 0);
    EXPECT_EQ(empty.height, 16);

    kxp::TextExtent one = f->Measure(kDate);
    kxp::TextExtent two = f->Measure(kDate + u"\r\n" + kDate.substr(0, 10));
    EXPECT_EQ(two.width, one.width);
    EXPECT_EQ(two.height, 32);
    // Appending never makes a line narrower.
    EXPECT_GT(f->Measure(kDate + u"0").width, one.width);

    // The overlay's date at its default size fits the 300 pixels the callers leave for it.
    EXPECT_GT(one.width, 250);
    EXPECT_LE(one.width, 320);

    // A negative height is the em: the cell around it is taller.
    auto em = kxp::TextFont::Create(Arial(-16, 0, 400));
    ASSERT_TRUE(em);
    EXPECT_GT(em->CellHeight(), 16);
    EXPECT_LT(em->CellHeight(), 21);
}

TEST(TextFont, SizesGrowWithTheRequest) {
    // Each row asks for a larger font than the row before it, in height, width or both.
    const struct {
        int h, w, weight;
    } rows[] = {{16, 0, 400}, {16, 14, 500}, {20, 18, 600}, {35, 20, 600}, {70, 30, 600}};
    kxp::TextExtent prev{};
    for (const auto& r : rows) {
        auto f = kxp::TextFont::Create(Arial(r.h, r.w, r.weight));
        NEED_FONT(f);
        kxp::TextExtent e = f->Measure(kDate);
        EXPECT_EQ(e.height, r.h);
        EXPECT_GT(e.width, prev.width) << r.h << "/" << r.w;
        EXPECT_GE(e.height, prev.height);
        prev = e;
    }
    // The width is the average character width: twice the width, about twice as wide a text.
    auto narrow = kxp::TextFont::Create(Arial(20, 8, 400));
    auto wide = kxp::TextFont::Create(Arial(20, 16, 400));
    ASSERT_TRUE(narrow && wide);
    const std::u16string text = u"the quick brown fox jumps over the lazy dog";
    double ratio = double(wide->Measure(text).width) / narrow->Measure(text).width;
    EXPECT_NEAR(ratio, 2.0, 0.2);
    // And a text of average letters is about width x letters wide.
    EXPECT_NEAR(double(wide->Measure(text).width) / text.size(), 16.0, 3.0);
}

TEST(TextFont, DrawsInsideItsCellAndClipsAtTheBitmap) {
    auto f = kxp::TextFont::Create(Arial(16, 14, 500));
    NEED_FONT(f);
    kxp::TextExtent e = f->Measure(kDate);
    kxp::MonoBitmap b;
    ASSERT_TRUE(b.Create(e.width, e.height));
    ASSERT_TRUE(f->Draw(kDate, b));
    Box box = InkBox(b);
    ASSERT_GE(box.x0, 0) << "no ink";
    // Digits stand on the baseline and reach most of the way up the ascent.
    EXPECT_EQ(box.y1, f->Ascent() - 1);
    EXPECT_LT(box.y0, f->Ascent() / 2);
    EXPECT_LT(box.x0, 4);
    EXPECT_GT(box.x1, e.width - 6);

    // Drawn with an offset the ink moves by it; ink beyond the bitmap is dropped.
    kxp::MonoBitmap moved;
    ASSERT_TRUE(moved.Create(e.width, e.height));
    ASSERT_TRUE(f->Draw(kDate, moved, 5, 2));
    for (int y = 0; y < e.height; ++y) {
        for (int x = 0; x < e.width; ++x) {
            bool expect = x >= 5 && y >= 2 && b.IsInk(x - 5, y - 2);
            ASSERT_EQ(moved.IsInk(x, y), expect) << x << "," << y;
        }
    }
    kxp::MonoBitmap small;
    ASSERT_TRUE(small.Create(7, 5));
    EXPECT_TRUE(f->Draw(kDate, small, -3, -6));
    EXPECT_TRUE(f->Draw(kDate, small, 1000, 1000));

    // Bold draws more ink than regular at the same size.
    auto bold = kxp::TextFont::Create(Arial(16, 14, 600));
    ASSERT_TRUE(bold);
    kxp::MonoBitmap bb;
    ASSERT_TRUE(bb.Create(bold->Measure(kDate).width, 16));
    ASSERT_TRUE(bold->Draw(kDate, bb));
    auto inkOf = [](const kxp::MonoBitmap& m) {
        int n = 0;
        for (int y = 0; y < m.Height(); ++y)
            for (int x = 0; x < m.Width(); ++x) n += m.IsInk(x, y);
        return n;
    };
    EXPECT_GT(inkOf(bb), inkOf(b) * 11 / 10);
}

TEST(TextContext, UsesTheFontSelectedLast) {
    auto small = kxp::TextFont::Create(Arial(16, 14, 500));
    auto big = kxp::TextFont::Create(Arial(35, 20, 600));
    NEED_FONT(small && big);
    kxp::TextContext dc;
    kxp::MonoBitmap b;
    ASSERT_TRUE(b.Create(8, 8));
    EXPECT_EQ(dc.Measure(kDate).width, 0);
    EXPECT_FALSE(dc.Draw(kDate, b));
    EXPECT_EQ(dc.SelectFont(small.get()), nullptr);
    EXPECT_EQ(dc.Measure(kDate).height, 16);
    EXPECT_EQ(dc.SelectFont(big.get()), small.get());
    EXPECT_EQ(dc.Measure(kDate).height, 35);
}
