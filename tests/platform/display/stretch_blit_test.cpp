// The stretching blit: every destination pixel inside both pictures is the source pixel whose
// column and row are (x - left) * sw / dw and (y - top) * sh / dh of the clipped source
// rectangle (mirrored when turned), and nothing outside the destination rectangle is touched.
// Enlarging, reducing, turned, a channel half, sources narrower than a run of pixels and
// rectangles hanging off either picture. The source buffer ends exactly with its last row, so
// the address sanitizer catches a read past the picture.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/display/Display.h"

namespace {

using kxp::Rect;

struct Case {
    const char* name;
    int srcW, srcH;
    Rect srcRect;
    int dstW, dstH;
    Rect dstRect;
    bool rotate;
};

const Case kCases[] = {
    {"a 16:9 picture enlarged by half",
     128,
     72,
     {0, 0, 128, 72},
     192,
     108,
     {0, 0, 192, 108},
     false},
    {"enlarged by half, turned", 128, 72, {0, 0, 128, 72}, 192, 108, {0, 0, 192, 108}, true},
    {"odd sizes enlarged", 37, 11, {0, 0, 37, 11}, 101, 29, {0, 0, 101, 29}, false},
    {"odd sizes enlarged, turned", 37, 11, {0, 0, 37, 11}, 101, 29, {0, 0, 101, 29}, true},
    {"mildly reduced", 120, 40, {0, 0, 120, 40}, 100, 33, {0, 0, 100, 33}, false},
    {"reduced to a third", 300, 30, {0, 0, 300, 30}, 100, 10, {0, 0, 100, 10}, false},
    {"the right half of a side-by-side picture",
     96,
     36,
     {49, 0, 96, 36},
     80,
     60,
     {0, 0, 80, 60},
     false},
    {"a source narrower than a run", 5, 3, {0, 0, 5, 3}, 43, 9, {0, 0, 43, 9}, false},
    {"a source rectangle past the picture",
     20,
     20,
     {-6, -3, 26, 24},
     70,
     50,
     {0, 0, 70, 50},
     false},
    {"a destination off the top-left corner",
     64,
     36,
     {0, 0, 64, 36},
     90,
     50,
     {-17, -9, 83, 47},
     false},
    {"a destination inside a wider picture",
     64,
     36,
     {0, 0, 64, 36},
     200,
     120,
     {13, 7, 170, 100},
     false},
    {"a destination off the bottom-right corner",
     64,
     36,
     {0, 0, 64, 36},
     90,
     50,
     {30, 20, 130, 80},
     true},
};

constexpr uint32_t kUntouched = 0xDEADBEEF;

TEST(StretchBlit, EveryPixelIsItsNearestSourcePixel) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> src(static_cast<size_t>(c.srcW) * c.srcH);
        for (int y = 0; y < c.srcH; ++y)
            for (int x = 0; x < c.srcW; ++x)
                src[static_cast<size_t>(y) * c.srcW + x] = static_cast<uint32_t>(y << 16 | x);
        std::vector<uint32_t> dst(static_cast<size_t>(c.dstW) * c.dstH, kUntouched);
        kxp::StretchBlit32(reinterpret_cast<const uint8_t*>(src.data()), c.srcW * 4, c.srcW, c.srcH,
                           c.srcRect, reinterpret_cast<uint8_t*>(dst.data()), c.dstW * 4, c.dstW,
                           c.dstH, c.dstRect, c.rotate);

        const Rect s{std::max(0, c.srcRect.left), std::max(0, c.srcRect.top),
                     std::min(c.srcW, c.srcRect.right), std::min(c.srcH, c.srcRect.bottom)};
        const Rect& d = c.dstRect;
        int wrong = 0;
        for (int y = 0; y < c.dstH; ++y) {
            for (int x = 0; x < c.dstW; ++x) {
                uint32_t want = kUntouched;
                if (x >= d.left && x < d.right && y >= d.top && y < d.bottom) {
                    int fx = static_cast<int>(int64_t{x - d.left} * s.Width() / d.Width());
                    int fy = static_cast<int>(int64_t{y - d.top} * s.Height() / d.Height());
                    if (c.rotate) {
                        fx = s.Width() - 1 - fx;
                        fy = s.Height() - 1 - fy;
                    }
                    want = static_cast<uint32_t>((s.top + fy) << 16 | (s.left + fx));
                }
                const uint32_t got = dst[static_cast<size_t>(y) * c.dstW + x];
                if (got != want && ++wrong <= 3) {
                    ADD_FAILURE() << "at " << x << "," << y << ": " << std::hex << got
                                  << " instead of " << want;
                }
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

}  // namespace
