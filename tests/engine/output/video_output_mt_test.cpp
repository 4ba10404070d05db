#include <atomic>
#include <thread>

#include "engine/VideoTestKit.h"
#include "platform/text/TextConv.h"

using vtk::VideoTest;

// The play thread renders while the user-interface thread repaints, changes the view values and
// asks for snapshots: nothing waits on the other, and every request is served or refused.
TEST_F(VideoTest, RenderingBesideRepaintsAndViewChanges) {
    const auto jpeg = vtk::QuadrantJpeg(640, 480, tmp.Path());
    ASSERT_FALSE(jpeg.empty());
    std::atomic<bool> done{false};
    std::thread player([&] {
        for (int i = 0; i < 40; ++i) Render(Frame(jpeg, i));
        done.store(true);
    });
    int accepted = 0;
    for (int i = 0; !done.load(); ++i) {
        Repaint();
        ctrl->SetColorAdjust(i % 20 - 10, i % 7, 0);
        ctrl->SetRotate(i % 2 == 0);
        ctrl->SetSpeedCode(1 + i % 9);
        const std::string name = "s" + std::to_string(i) + ".jpg";
        accepted +=
            ctrl->RequestSnapshot(0, 0, 255, kxp::Utf8ToUtf16((tmp.Path() / name).string()));
        std::this_thread::yield();
    }
    player.join();
    EXPECT_GT(accepted, 0);
    EXPECT_GE(display.PresentCount(), 40u);
    // Whatever was pending is taken by the next frame.
    Render(Frame(jpeg, 99));
    EXPECT_FALSE(ctrl->IsSnapshotPending());
}
