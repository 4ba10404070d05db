// The memory surface: what is drawn stays until a fill, a black fill leaves every pixel black
// (its pages go back to the system and must read as zero), a coloured fill colours every pixel,
// and drawing after a black fill works as on a new surface.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/display/Display.h"

namespace {

uint32_t PixelAt(kxp::DisplaySurface& s, int x, int y) {
    uint8_t* bits = nullptr;
    int pitch = 0;
    EXPECT_EQ(s.Lock(&bits, &pitch), 32);
    uint32_t v = 0;
    std::memcpy(&v, bits + static_cast<size_t>(y) * pitch + static_cast<size_t>(x) * 4, 4);
    s.Unlock();
    return v;
}

void DrawEverywhere(kxp::DisplaySurface& s, uint8_t byte) {
    uint8_t* bits = nullptr;
    int pitch = 0;
    ASSERT_EQ(s.Lock(&bits, &pitch), 32);
    ASSERT_GE(pitch, s.Width() * 4);
    for (int y = 0; y < s.Height(); ++y)
        std::memset(bits + static_cast<size_t>(y) * pitch, byte,
                    static_cast<size_t>(s.Width()) * 4);
    s.Unlock();
}

bool AllPixels(kxp::DisplaySurface& s, uint32_t value) {
    uint8_t* bits = nullptr;
    int pitch = 0;
    if (s.Lock(&bits, &pitch) != 32) return false;
    bool same = true;
    for (int y = 0; y < s.Height() && same; ++y) {
        const uint8_t* row = bits + static_cast<size_t>(y) * pitch;
        for (int x = 0; x < s.Width() && same; ++x) {
            uint32_t v;
            std::memcpy(&v, row + static_cast<size_t>(x) * 4, 4);
            same = v == value;
        }
    }
    s.Unlock();
    return same;
}

TEST(MemorySurface, FillsAndDrawingKeepTheirPixels) {
    // A screen's size and an odd one whose rows do not end on a page.
    for (const auto& [w, h] : {std::pair{1920, 1080}, std::pair{333, 77}}) {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        kxp::SurfaceResult r = kxp::SurfaceResult::Failed;
        auto s = kxp::CreateMemorySurface(w, h, &r);
        ASSERT_TRUE(s);
        EXPECT_EQ(r, kxp::SurfaceResult::Ok);
        EXPECT_TRUE(AllPixels(*s, 0)) << "a new surface is black";

        DrawEverywhere(*s, 0x5A);
        EXPECT_EQ(PixelAt(*s, w - 1, h - 1), 0x5A5A5A5Au);
        ASSERT_TRUE(s->Fill(0));
        EXPECT_TRUE(AllPixels(*s, 0)) << "black after a black fill";

        ASSERT_TRUE(s->Fill(0x00123456));
        EXPECT_TRUE(AllPixels(*s, 0x00123456));
        ASSERT_TRUE(s->Fill(0));
        EXPECT_TRUE(AllPixels(*s, 0));

        DrawEverywhere(*s, 0xC3);
        EXPECT_EQ(PixelAt(*s, 0, 0), 0xC3C3C3C3u) << "drawing after a black fill stays";
        EXPECT_EQ(PixelAt(*s, w / 2, h / 2), 0xC3C3C3C3u);
    }
}

TEST(MemorySurface, RefusesSizesItCannotHold) {
    for (const auto& [w, h] : {std::pair{0, 10}, std::pair{10, -1}, std::pair{16385, 4}}) {
        kxp::SurfaceResult r = kxp::SurfaceResult::Ok;
        EXPECT_FALSE(kxp::CreateMemorySurface(w, h, &r)) << w << "x" << h;
        EXPECT_EQ(r, kxp::SurfaceResult::InvalidParams);
    }
}

TEST(MemorySurface, LostSurfaceRefusesLockAndFill) {
    kxp::MemorySurface s(64, 8);
    s.SetLost(true);
    uint8_t* bits = reinterpret_cast<uint8_t*>(1);
    int pitch = 1;
    EXPECT_EQ(s.Lock(&bits, &pitch), -1);
    EXPECT_EQ(bits, nullptr);
    EXPECT_EQ(pitch, 0);
    EXPECT_FALSE(s.Fill(0));
    s.SetLost(false);
    EXPECT_EQ(s.Lock(&bits, &pitch), 32);
    EXPECT_NE(bits, nullptr);
}

}  // namespace
