// Burns the date into frames the way the video output does for every displayed frame (a new
// controller and mask each time) and prints the time per frame in microseconds.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "storage/overlay/TextOverlay.h"

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : 500;
    const int W = 1280, H = 720;
    std::vector<uint8_t> y(W * H, 90), u(W / 2 * H, 128), v(W / 2 * H, 128);
    OverlayFrame f;
    f.data[0] = y.data();
    f.data[1] = u.data();
    f.data[2] = v.data();
    f.linesize[0] = W;
    f.linesize[1] = f.linesize[2] = W / 2;
    const uint8_t white[3] = {255, 128, 128}, black[3] = {0, 128, 128};
    int drawn = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) {
        char text[32];
        std::snprintf(text, sizeof text, "2026/12/21  23:%02d:%02d", (i / 25 / 60) % 60,
                      (i / 25) % 60);
        std::u16string t(text, text + std::char_traits<char>::length(text));
        COverlayController* ov = nullptr;
        if (!OverlayCreate(&ov)) return 1;
        OverlaySetFormat(ov, W, H, 16, kPixelYuv422);
        OverlaySetText(ov, t, white, W - 300, H - 17, 1, black, 0);
        drawn += OverlayDrawPlanar(ov, f, 0);
    }
    auto us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0);
    std::printf("%.1f\n", us.count() / frames);
    return drawn == frames ? 0 : 2;
}
