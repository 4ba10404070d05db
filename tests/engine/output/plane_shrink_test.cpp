// Shrinking a plane by a few pixels: the AVX2 and plain loops give the same samples, a sample is
// the linear blend of the two around its centre, and a converted picture is what the general
// scaler's area filter draws. Each input plane ends exactly with its last row, so the address
// sanitizer catches a read past it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "engine/output/PlaneShrink.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace {

using kxp::PlaneShrink;

struct Size {
    int srcW, srcH, dstW, dstH;
};

// The window's panel on a half-size two-channel picture and its chroma plane, rows shorter than
// a run of sixteen, rows just past one, the largest shrink allowed, and one direction unchanged.
const Size kSizes[] = {{640, 240, 636, 236}, {320, 240, 318, 236}, {15, 7, 13, 6},  {17, 5, 16, 4},
                       {40, 20, 32, 16},     {100, 9, 97, 9},      {64, 64, 64, 60}};

std::vector<uint8_t> Noise(int w, int h, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(static_cast<size_t>(w) * h);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

TEST(PlaneShrink, WhichSizesItTakes) {
    EXPECT_TRUE(kxp::IsNearShrink(640, 240, 636, 236));
    EXPECT_TRUE(kxp::IsNearShrink(40, 20, 32, 16));   // a quarter, the most
    EXPECT_FALSE(kxp::IsNearShrink(41, 20, 32, 16));  // more than a quarter
    EXPECT_FALSE(kxp::IsNearShrink(640, 240, 640, 240));
    EXPECT_FALSE(kxp::IsNearShrink(636, 236, 640, 240));  // enlarging
    EXPECT_FALSE(kxp::IsNearShrink(640, 240, 641, 236));
    EXPECT_FALSE(kxp::IsNearShrink(3, 3, 1, 1));
    PlaneShrink s;
    EXPECT_FALSE(s.Prepare(640, 240, 320, 120));
}

TEST(PlaneShrink, FastAndPlainLoopsAgreeAndBlendNeighbours) {
    for (const Size& z : kSizes) {
        SCOPED_TRACE(testing::Message()
                     << z.srcW << "x" << z.srcH << " to " << z.dstW << "x" << z.dstH);
        const auto src = Noise(z.srcW, z.srcH, static_cast<unsigned>(z.srcW * 31 + z.dstH));
        PlaneShrink s;
        ASSERT_TRUE(s.Prepare(z.srcW, z.srcH, z.dstW, z.dstH));
        // Output rows wider than the picture: nothing right of it is written.
        const int stride = z.dstW + 5;
        std::vector<uint8_t> fast(static_cast<size_t>(stride) * z.dstH, 0xA5);
        std::vector<uint8_t> plain(fast);
        s.Shrink(src.data(), z.srcW, fast.data(), stride);
        s.ShrinkPlain(src.data(), z.srcW, plain.data(), stride);
        EXPECT_EQ(fast, plain);
        // Each sample against the exact blend of the 2 x 2 input samples around its centre.
        int worst = 0;
        for (int y = 0; y < z.dstH; ++y) {
            const double cy = std::clamp((y + 0.5) * z.srcH / z.dstH - 0.5, 0.0, z.srcH - 1.0);
            const int y0 = std::min(static_cast<int>(cy), z.srcH - 2);
            for (int x = 0; x < z.dstW; ++x) {
                const double cx = std::clamp((x + 0.5) * z.srcW / z.dstW - 0.5, 0.0, z.srcW - 1.0);
                const int x0 = std::min(static_cast<int>(cx), z.srcW - 2);
                auto at = [&](int i, int j) { return double(src[size_t(j) * z.srcW + i]); };
                const double fx = cx - x0, fy = cy - y0;
                const double top = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * fx;
                const double bottom = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * fx;
                const double want = top + (bottom - top) * fy;
                worst = std::max(worst,
                                 int(std::lround(std::abs(fast[size_t(y) * stride + x] - want))));
            }
            for (int x = z.dstW; x < stride; ++x) ASSERT_EQ(fast[size_t(y) * stride + x], 0xA5);
        }
        EXPECT_LE(worst, 1);
    }
}

// A 640x240 picture of ramps and detail, shrunk to 636x236 and converted, against the general
// scaler converting it at that size with its area filter, as the display did.
TEST(PlaneShrink, ConvertedPictureIsWhatTheAreaScalerDraws) {
    const int w = 640, h = 240, sw = 636, sh = 236;
    std::vector<uint8_t> y(size_t(w) * h), u(size_t(w / 2) * h), v(size_t(w / 2) * h);
    std::mt19937 rng(7);
    for (int j = 0; j < h; ++j) {
        for (int i = 0; i < w; ++i) {
            const int detail = ((i / 3 + j / 5) % 2) * 40 + static_cast<int>(rng() % 9);
            y[size_t(j) * w + i] = static_cast<uint8_t>(std::min(255, i * 200 / w + detail));
        }
        for (int i = 0; i < w / 2; ++i) {
            u[size_t(j) * (w / 2) + i] = static_cast<uint8_t>(40 + i * 170 / (w / 2));
            v[size_t(j) * (w / 2) + i] = static_cast<uint8_t>(220 - j * 180 / h);
        }
    }
    auto fullRange = [](SwsContext* c) {
        int *inv, *table, srcRange, dstRange, b, con, s;
        sws_getColorspaceDetails(c, &inv, &srcRange, &table, &dstRange, &b, &con, &s);
        sws_setColorspaceDetails(c, inv, 1, table, 1, b, con, s);
    };
    std::vector<uint8_t> want(size_t(sw) * sh * 4), got(want.size());
    uint8_t* dst[4] = {want.data(), nullptr, nullptr, nullptr};
    int dstStride[4] = {sw * 4, 0, 0, 0};
    const uint8_t* planes[4] = {y.data(), u.data(), v.data(), nullptr};
    int strides[4] = {w, w / 2, w / 2, 0};
    SwsContext* area = sws_getContext(w, h, AV_PIX_FMT_YUV422P, sw, sh, AV_PIX_FMT_BGRA, SWS_AREA,
                                      nullptr, nullptr, nullptr);
    ASSERT_NE(area, nullptr);
    fullRange(area);
    sws_scale(area, planes, strides, 0, h, dst, dstStride);
    sws_freeContext(area);

    PlaneShrink luma, chroma;
    ASSERT_TRUE(luma.Prepare(w, h, sw, sh));
    ASSERT_TRUE(chroma.Prepare(w / 2, h, sw / 2, sh));
    std::vector<uint8_t> sy(size_t(sw) * sh), su(size_t(sw / 2) * sh), sv(su.size());
    luma.Shrink(y.data(), w, sy.data(), sw);
    chroma.Shrink(u.data(), w / 2, su.data(), sw / 2);
    chroma.Shrink(v.data(), w / 2, sv.data(), sw / 2);
    SwsContext* convert = sws_getContext(sw, sh, AV_PIX_FMT_YUV422P, sw, sh, AV_PIX_FMT_BGRA,
                                         SWS_AREA, nullptr, nullptr, nullptr);
    ASSERT_NE(convert, nullptr);
    fullRange(convert);
    const uint8_t* shrunk[4] = {sy.data(), su.data(), sv.data(), nullptr};
    int shrunkStrides[4] = {sw, sw / 2, sw / 2, 0};
    dst[0] = got.data();
    sws_scale(convert, shrunk, shrunkStrides, 0, sh, dst, dstStride);
    sws_freeContext(convert);

    int worst = 0;
    double sum = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        if (i % 4 == 3) continue;  // the unused byte
        const int d = std::abs(int(got[i]) - int(want[i]));
        worst = std::max(worst, d);
        sum += d;
    }
    EXPECT_LE(worst, 4);
    EXPECT_LT(sum / (double(sw) * sh * 3), 1.0);
}

}  // namespace
