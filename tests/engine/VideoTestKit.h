#pragma once
// Shared by the video output and controller tests: JPEG frames made by the ffmpeg tool, a memory
// display with two video windows and a notify window, and a controller whose outputs are made.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/KXCtrl.h"
#include "engine/output/CVideoCtx.h"
#include "platform/display/Display.h"
#include "platform/display/Screen.h"
#include "platform/messages/WindowMessage.h"
#include "support/TempDir.h"

namespace vtk {

inline bool HaveTool(const char* tool) {
    const std::string cmd = std::string("command -v ") + tool + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// Standard output of a shell command.
inline std::string Run(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    // A pipe that cannot be opened gives the same empty string as a command that prints nothing.
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

inline std::vector<uint8_t> ReadFile(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// A JPEG of four flat quadrants, top-left red, top-right blue, bottom-left yellow, bottom-right
// white, in the camera's full-range 4:2:2 form. Empty when ffmpeg fails.
inline std::vector<uint8_t> QuadrantJpeg(int w, int h, const std::filesystem::path& dir) {
    // Each quadrant is half the picture: 640 x 480 is put together from four 320 x 240 sources. An
    // odd width of 641 comes out as 640.
    const std::string size = std::to_string(w / 2) + "x" + std::to_string(h / 2);
    const std::filesystem::path out =
        dir / ("quad-" + std::to_string(w) + "x" + std::to_string(h) + ".jpg");
    const std::string cmd =
        "ffmpeg -v error -y -f lavfi -i \"color=c=red:s=" + size + "[a];color=c=blue:s=" + size +
        "[b];color=c=yellow:s=" + size + "[c];color=c=white:s=" + size +
        "[d];[a][b]hstack[t];[c][d]hstack[u];[t][u]vstack\" -frames:v 1 -pix_fmt yuvj422p "
        "-c:v mjpeg -q:v 2 -f image2 '" +
        out.string() + "' 2>&1";
    Run(cmd);
    return ReadFile(out);
}

// Red, green and blue of a 0x00RRGGBB pixel.
inline int R(uint32_t p) {
    return (p >> 16) & 0xFF;
}
inline int G(uint32_t p) {
    return (p >> 8) & 0xFF;
}
inline int B(uint32_t p) {
    return p & 0xFF;
}
// The wide limits allow for JPEG loss: 0x00FE0000 has red 254 and passes, while a mid grey such as
// 0x00808080 matches none of the four tests.
inline bool IsRed(uint32_t p) {
    return R(p) > 200 && G(p) < 60 && B(p) < 60;
}
inline bool IsBlue(uint32_t p) {
    return B(p) > 200 && R(p) < 60 && G(p) < 60;
}
inline bool IsYellow(uint32_t p) {
    return R(p) > 200 && G(p) > 200 && B(p) < 60;
}
inline bool IsWhite(uint32_t p) {
    return R(p) > 200 && G(p) > 200 && B(p) > 200;
}

class VideoTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The skip returns before the controller is made; TearDown still runs and resets an empty
        // pointer.
        if (!HaveTool("ffmpeg")) GTEST_SKIP() << "the ffmpeg tool is not installed";
        display.Install();
        display.SetKeep(4);
        kxp::SetScreenSizeProvider([] { return kxp::ScreenSize{1920, 1080}; });
        display.SetClientRect(panel1.Handle(), kxp::Rect{100, 50, 1100, 750});
        display.SetClientRect(panel2.Handle(), kxp::Rect{1200, 50, 1840, 530});
        ctrl = std::make_unique<KXCtrl>();
        ctrl->SetNotifyWindow(notify.Handle(), notify.Handle());
        ctrl->SetVideoWindows(panel1.Handle(), panel2.Handle());
        ASSERT_TRUE(ctrl->InitOutputs());
    }
    void TearDown() override {
        ctrl.reset();
        kxp::SetScreenSizeProvider({});
    }

    VideoOutputFrame Frame(const std::vector<uint8_t>& jpeg, int frameNo = 1) const {
        VideoOutputFrame f;
        f.pData = jpeg.data();
        f.fsize = static_cast<uint32_t>(jpeg.size());
        f.frameNo = frameNo;
        f.time = 1716000000;  // 2024-05-18 02:40:00 UTC
        return f;
    }
    CVideoCtx& Output() { return *ctrl->GetVideoCtx(0); }
    // As the player shows a frame and the controller repaints: with the controller's view.
    int Render(const VideoOutputFrame& f) { return Output().RenderFrame(f, ctrl->FrameView()); }
    void Repaint() { Output().Repaint(ctrl->FrameView()); }
    kxp::MemoryDisplay::Presented Last() {
        kxp::MemoryDisplay::Presented p;
        EXPECT_TRUE(display.LastPresented(&p));
        return p;
    }

    kxtest::TempDir tmp;
    kxp::MemoryDisplay display;
    kxp::MessageQueueWindow notify, panel1, panel2;
    std::unique_ptr<KXCtrl> ctrl;
};

}  // namespace vtk
