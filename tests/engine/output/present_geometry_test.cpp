#include <gtest/gtest.h>

#include "engine/output/CDDraw7Ctx.h"
#include "platform/display/Display.h"
#include "platform/display/Screen.h"

using kxp::Rect;

namespace {

struct GeometryCase {
    const char* name;
    Rect client;
    kxp::ScreenSize screen;
    bool fill;
    Rect srcIn;
    uint8_t code;
    int mode;
    Rect dst;
    Rect src;
};

const kxp::ScreenSize kScreen{1920, 1080};

}  // namespace

TEST(PresentGeometry, FittingTable) {
    const GeometryCase cases[] = {
        // 640x480 in a 1000x700 window: a 630x480 rectangle in the middle.
        {"640x480 in 1000x700",
         {100, 50, 1100, 750},
         kScreen,
         false,
         {100, 50, 1100, 750},
         1,
         0,
         {285, 160, 915, 640},
         {0, 0, 630, 480}},
        // 1280x720 in 1000x700: full width, 558 high, moved down by 71.
        {"1280x720 in 1000x700",
         {0, 0, 1000, 700},
         kScreen,
         false,
         {0, 0, 1000, 700},
         2,
         0,
         {0, 71, 1000, 629},
         {0, 0, 1000, 558}},
        // 720x480 in 700x400: e = 50, then five pixels to the right.
        {"720x480 in 700x400",
         {10, 20, 710, 420},
         kScreen,
         false,
         {10, 20, 710, 420},
         4,
         0,
         {65, 20, 665, 420},
         {0, 0, 600, 400}},
        // A small window keeps a 4:3 picture at its ratio.
        {"640x480 in 600x400",
         {0, 0, 600, 400},
         kScreen,
         false,
         {0, 0, 600, 400},
         1,
         0,
         {34, 0, 566, 400},
         {0, 0, 532, 400}},
        // 16:9 of code 7 capped at 640x360.
        {"640x360 in 1000x700",
         {0, 0, 1000, 700},
         kScreen,
         false,
         {0, 0, 1000, 700},
         7,
         0,
         {180, 170, 820, 530},
         {0, 0, 640, 360}},
        // Left and right halves of a side-by-side picture: 4:3, three pixels wider each side.
        {"left half",
         {0, 0, 1000, 700},
         kScreen,
         false,
         {0, 0, 1280, 480},
         3,
         1,
         {31, 0, 969, 700},
         {0, 0, 639, 480}},
        {"right half",
         {0, 0, 1000, 700},
         kScreen,
         false,
         {0, 0, 1280, 480},
         3,
         2,
         {31, 0, 969, 700},
         {641, 0, 1280, 480}},
        {"left half of code 8",
         {0, 0, 1000, 700},
         kScreen,
         false,
         {0, 0, 1280, 480},
         8,
         1,
         {31, 0, 969, 700},
         {0, 0, 639, 240}},
        // A 1920x1080 picture scaled to 1000x558: each half keeps all of its lines.
        {"left half of code 11",
         {0, 0, 1000, 700},
         kScreen,
         false,
         {0, 0, 1000, 558},
         11,
         1,
         {125, 71, 875, 629},
         {0, 0, 499, 558}},
        {"right half of code 11",
         {0, 0, 1000, 700},
         kScreen,
         false,
         {0, 0, 1000, 558},
         11,
         2,
         {125, 71, 875, 629},
         {501, 0, 1000, 558}},
        {"whole code 8",
         {0, 0, 1000, 700},
         kScreen,
         false,
         {0, 0, 1000, 700},
         8,
         0,
         {0, 0, 1000, 700},
         {0, 0, 1000, 240}},
        {"whole code 10",
         {0, 0, 700, 500},
         kScreen,
         false,
         {0, 0, 700, 500},
         10,
         0,
         {37, 0, 663, 500},
         {0, 0, 626, 288}},
        // A destination above 1280x720 keeps the source rectangle as it was handed in.
        {"large window",
         {0, 0, 1600, 900},
         kScreen,
         false,
         {0, 0, 1600, 900},
         0,
         0,
         {0, 0, 1600, 900},
         {0, 0, 1600, 900}},
        {"large window right half",
         {0, 0, 1600, 900},
         kScreen,
         false,
         {0, 0, 1600, 900},
         3,
         2,
         {197, 0, 1403, 900},
         {800, 0, 1600, 900}},
        // Full screen on 1024x768: a 1280x480 picture keeps its ratio in the middle.
        {"1280x480 full screen",
         {-2, -2, 1018, 762},
         {1024, 768},
         false,
         {0, 0, 1024, 768},
         3,
         0,
         {0, 192, 1024, 576},
         {0, 0, 1024, 768}},
        // Full screen with fill: the window's area as it is.
        {"full screen fill",
         {-2, -2, 1018, 762},
         {1024, 768},
         true,
         {0, 0, 1024, 768},
         2,
         0,
         {-2, -2, 1018, 762},
         {0, 0, 1024, 768}},
        // Full screen, 16:9 on a 4:3 screen: bands above and below.
        {"1280x720 full screen",
         {-2, -2, 1018, 762},
         {1024, 768},
         false,
         {0, 0, 1024, 768},
         2,
         0,
         {-2, 94, 1018, 666},
         {0, 0, 1024, 768}},
        // A source wider than the screen is cut to it.
        {"source past the screen",
         {-2, -2, 1018, 762},
         {1024, 768},
         true,
         {0, 0, 1280, 960},
         0,
         0,
         {-2, -2, 1018, 762},
         {0, 0, 1024, 768}},
    };
    for (const auto& c : cases) {
        PresentGeometry g =
            ComputePresentGeometry(c.client, c.screen, c.fill, c.srcIn, c.code, c.mode);
        EXPECT_EQ(g.dst, c.dst) << c.name << ": dst " << g.dst.left << "," << g.dst.top << ","
                                << g.dst.right << "," << g.dst.bottom;
        EXPECT_EQ(g.src, c.src) << c.name << ": src " << g.src.left << "," << g.src.top << ","
                                << g.src.right << "," << g.src.bottom;
    }
}

TEST(PresentGeometry, PresentClearsOnceOnChangeAndTurnsThePicture) {
    kxp::MemoryDisplay display;
    display.Install();
    kxp::MessageQueueWindow window;
    display.SetClientRect(window.Handle(), Rect{0, 0, 400, 300});
    kxp::SetScreenSizeProvider([] { return kxp::ScreenSize{1920, 1080}; });

    CDDraw7Ctx dd;
    ASSERT_TRUE(dd.Create(window.Handle()));
    CDDS7Ctx surface;
    ASSERT_TRUE(dd.CreateSurface(&surface, 1920, 1080));
    uint8_t* bits = nullptr;
    int pitch = 0;
    ASSERT_EQ(surface.Lock(&bits, &pitch), 32);
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x)
            reinterpret_cast<uint32_t*>(bits + y * pitch)[x] = static_cast<uint32_t>(y << 12 | x);
    surface.Unlock();

    Rect src{0, 0, 400, 300};
    ASSERT_TRUE(dd.Present(surface, false, src, 0, 0));
    EXPECT_EQ(display.ClearCount(), 0u);  // code 0, mode 0: as after construction
    src = Rect{0, 0, 400, 300};
    ASSERT_TRUE(dd.Present(surface, false, src, 2, 0));
    src = Rect{0, 0, 400, 300};
    ASSERT_TRUE(dd.Present(surface, false, src, 2, 0));
    EXPECT_EQ(display.ClearCount(), 1u);
    src = Rect{0, 0, 400, 300};
    ASSERT_TRUE(dd.Present(surface, false, src, 2, 1));
    EXPECT_EQ(display.ClearCount(), 2u);

    src = Rect{0, 0, 400, 300};
    dd.SetRotate(true);
    ASSERT_TRUE(dd.Present(surface, false, src, 0, 0));
    kxp::MemoryDisplay::Presented p;
    ASSERT_TRUE(display.LastPresented(&p));
    EXPECT_TRUE(p.rotate180);
    ASSERT_EQ(p.width, 400);
    ASSERT_EQ(p.height, 300);
    EXPECT_EQ(p.Pixel(0, 0), static_cast<uint32_t>(299 << 12 | 399));
    EXPECT_EQ(p.Pixel(399, 299), 0u);
    EXPECT_EQ(display.PresentCount(), 5u);
    kxp::SetScreenSizeProvider({});
}

TEST(PresentGeometry, StretchBlitClipsToBothPictures) {
    std::vector<uint32_t> src(4 * 4), dst(8 * 8, 0xEEEEEE);
    for (int i = 0; i < 16; ++i) src[i] = static_cast<uint32_t>(i + 1);
    // Source rectangle past the picture and a destination hanging off the top-left corner.
    kxp::StretchBlit32(reinterpret_cast<uint8_t*>(src.data()), 16, 4, 4, Rect{-2, -2, 6, 6},
                       reinterpret_cast<uint8_t*>(dst.data()), 32, 8, 8, Rect{-4, -4, 4, 4}, false);
    EXPECT_EQ(dst[0], 11u);  // (-4..4) maps 2:1 onto columns 0..3: pixel (0,0) is source (2,2)
    EXPECT_EQ(dst[3 * 8 + 3], 16u);
    EXPECT_EQ(dst[4], 0xEEEEEEu);
    EXPECT_EQ(dst[4 * 8], 0xEEEEEEu);
}
