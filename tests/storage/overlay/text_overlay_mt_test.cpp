// The play thread, the job thread and the user-interface thread each burn texts at the same
// time, every one with fonts of its own over the one shared face file.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "storage/overlay/TextOverlay.h"

namespace {

std::vector<uint8_t> Burnt(int preset, int flip) {
    const int W = 360, H = 80;
    std::vector<uint8_t> planes(static_cast<size_t>(W * H * 2), 90);
    const uint8_t white[3] = {255, 128, 128}, black[3] = {0, 128, 128};
    COverlayController* ov = nullptr;
    if (!OverlayCreate(&ov)) return {};
    OverlaySetFormat(ov, W, H, 16, kPixelYuv422);
    OverlaySetText(ov, u"2026/12/21  23:20:26", white, 10, 5, 1, black, flip);
    OverlayFrame f;
    f.data[0] = planes.data();
    f.data[1] = planes.data() + W * H;
    f.data[2] = planes.data() + W * H + W / 2 * H;
    f.linesize[0] = W;
    f.linesize[1] = f.linesize[2] = W / 2;
    if (!OverlayDrawPlanar(ov, f, preset)) return {};
    return planes;
}

}  // namespace

TEST(TextOverlayThreads, ConcurrentDrawingsMatchDrawingsAlone) {
    std::vector<std::vector<uint8_t>> alone;
    for (int t = 0; t < 4; ++t) alone.push_back(Burnt(t % 3, t % 2));
    if (alone[0].empty()) GTEST_SKIP() << "no face for Arial";
    std::vector<int> mismatches(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) mismatches[t] += Burnt(t % 3, t % 2) != alone[t];
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < 4; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}
