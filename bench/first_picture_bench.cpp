// Time from KX_PlayIndex to the first picture on the display: the engine set up as the main
// window sets it up (flat interface only, memory display), one recording opened again and again.
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "engine/KX.h"
#include "platform/display/Display.h"
#include "platform/display/Screen.h"
#include "platform/text/TextConv.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: first_picture_bench FILE\n");
        return 2;
    }
    kxp::MemoryDisplay display;
    display.Install();
    display.SetKeep(1);
    kxp::SetScreenSizeProvider([] { return kxp::ScreenSize{1920, 1080}; });
    kxp::MessageQueueWindow notify, panel1, panel2;
    display.SetClientRect(panel1.Handle(), kxp::Rect{0, 0, 1280, 720});
    display.SetClientRect(panel2.Handle(), kxp::Rect{0, 0, 640, 360});
    KXCtrl* ctrl = KX_CreateCtrl();
    KX_SetNotifyWindow(ctrl, notify.Handle(), notify.Handle());
    KX_SetVideoWindows(ctrl, panel1.Handle(), panel2.Handle());
    MediaPlayCtrl* player = KX_CreatePlayer(ctrl, nullptr);
    if (!player) {
        std::fprintf(stderr, "first_picture_bench: no player\n");
        return 1;
    }
    KX_SetSourceKind(player, 1);
    const std::u16string path = kxp::Utf8ToUtf16(argv[1]);
    if (KX_LoadPathList(player, {path}) < 1) {
        std::fprintf(stderr, "first_picture_bench: cannot list %s\n", argv[1]);
        return 1;
    }
    std::vector<double> ms;
    for (int i = 0; i < 20; ++i) {
        KX_Close(player);
        const size_t before = display.PresentCount();
        const auto t0 = std::chrono::steady_clock::now();
        if (KX_PlayIndex(player, 0) != 0) break;
        const auto opened = std::chrono::steady_clock::now();
        while (display.PresentCount() == before &&
               std::chrono::steady_clock::now() - t0 < std::chrono::seconds(5))
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count());
        if (i == 0)
            std::printf(
                "first (cold) open: %.1f ms to the picture, %.1f ms of it in KX_PlayIndex\n",
                ms.back(), std::chrono::duration<double, std::milli>(opened - t0).count());
        notify.TakeAll();
    }
    KX_DestroyPlayer(player);
    KX_DestroyCtrl(ctrl);
    kxp::SetScreenSizeProvider({});
    if (ms.empty()) return 1;
    double best = ms[0], worst = ms[0], sum = 0;
    for (double v : ms) best = std::min(best, v), worst = std::max(worst, v), sum += v;
    std::printf("first picture after KX_PlayIndex: best %.1f ms, mean %.1f ms, worst %.1f ms\n",
                best, sum / ms.size(), worst);
    return 0;
}
