#include <gtest/gtest.h>

#include <QImage>
#include <thread>

#include "platform/display/Display.h"
#include "platform/qt/QtDisplay.h"
#include "support/TestApp.h"

using kxp::Rect;

TEST(QtDisplay, BlitFromAnotherThreadReachesThePanelsPicture) {
    TestApp();
    kxp::InstallQtDisplay();
    auto* panel = new kxp::QtVideoPanel();
    panel->resize(320, 240);
    panel->show();
    ASSERT_TRUE(ProcessUntil([&] { return !panel->FrontImage().isNull(); }));

    auto device = kxp::CreateDisplayDevice();
    ASSERT_TRUE(device->Open(panel->Handle()));
    Rect client;
    ASSERT_TRUE(device->ClientRectOnScreen(&client));
    EXPECT_EQ(client.Width(), 320);
    EXPECT_EQ(client.Height(), 240);
    kxp::SurfaceResult res;
    auto surface = device->CreateSurface(640, 480, &res);
    ASSERT_TRUE(surface);
    ASSERT_TRUE(surface->Fill(0x0000FF00));

    // The play thread presents; the user-interface thread only paints.
    std::thread player([&] {
        Rect dst{client.left + 10, client.top + 10, client.left + 110, client.top + 60};
        EXPECT_TRUE(device->Blit(dst, *surface, Rect{0, 0, 200, 100}, true));
    });
    player.join();
    ASSERT_TRUE(ProcessUntil([&] { return panel->FrontImage().pixel(50, 30) == 0xFF00FF00u; }));
    QImage img = panel->FrontImage();
    EXPECT_EQ(img.pixel(5, 5), 0xFF000000u);  // outside the destination: still black
    EXPECT_EQ(img.pixel(115, 30), 0xFF000000u);
    QImage shown = panel->grab().toImage();
    EXPECT_EQ(shown.pixel(50, 30) & 0xFFFFFF, 0x00FF00u);

    ASSERT_TRUE(device->ClearPrimary());
    EXPECT_EQ(panel->FrontImage().pixel(50, 30), 0xFF000000u);

    // A panel that is gone refuses the device; blits after that fail quietly.
    kxp::WindowHandle h = panel->Handle();
    delete panel;
    auto late = kxp::CreateDisplayDevice();
    EXPECT_FALSE(late->Open(h));
    EXPECT_TRUE(device->Blit(Rect{0, 0, 10, 10}, *surface, Rect{0, 0, 10, 10}, false));
    kxp::InstallDisplayFactory({});
}
