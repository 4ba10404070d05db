// Shows every video frame of a recording through a controller's first video output on the memory
// display: decode, colour conversion and scaling, the on-screen speed label, and the present
// stretched into a 1920x1080 panel. Timed from the outside by bench/render.sh.
#include <cstdio>

#include "engine/KXCtrl.h"
#include "engine/output/CVideoCtx.h"
#include "platform/display/Display.h"
#include "platform/display/Screen.h"
#include "storage/recording/AVIDec.h"
#include "storage/stream/DiskFileIO.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: render_bench FILE\n");
        return 2;
    }
    kxp::MemoryDisplay display;
    display.Install();
    display.SetKeep(1);
    kxp::SetScreenSizeProvider([] { return kxp::ScreenSize{2560, 1440}; });
    kxp::MessageQueueWindow notify, panel1, panel2;
    display.SetClientRect(panel1.Handle(), kxp::Rect{0, 0, 1920, 1080});
    display.SetClientRect(panel2.Handle(), kxp::Rect{0, 0, 640, 360});
    KXCtrl ctrl;
    ctrl.SetNotifyWindow(notify.Handle(), notify.Handle());
    ctrl.SetVideoWindows(panel1.Handle(), panel2.Handle());
    ctrl.SetSpeedCode(2);  // a label on every frame
    if (!ctrl.InitOutputs()) {
        std::fprintf(stderr, "render_bench: no outputs\n");
        return 1;
    }
    DiskFileIO io;
    AVIDec reader(&io);
    if (reader.Open(argv[1], true) != 0) {
        std::fprintf(stderr, "render_bench: cannot open %s\n", argv[1]);
        return 1;
    }
    VideoPicture* pic = nullptr;
    long frames = 0, shown = 0;
    while (reader.ReadVideo(&pic, 0)) {
        VideoOutputFrame f;
        f.pData = pic->pData;
        f.fsize = pic->dwDataLength;
        f.frameNo = static_cast<int32_t>(frames++);
        f.speed = 2;
        if (ctrl.GetVideoCtx(0)->RenderFrame(f, ctrl.FrameView()) == 0) ++shown;
        if (frames % 64 == 0) notify.TakeAll();
    }
    reader.FreeVideoFrame(pic);
    reader.Close();
    kxp::MemoryDisplay::Presented last;
    display.LastPresented(&last);
    std::printf("%ld frames %ld presented, last at %dx%d\n", frames, shown, last.width,
                last.height);
    kxp::SetScreenSizeProvider({});
    return shown == frames && frames > 0 ? 0 : 1;
}
