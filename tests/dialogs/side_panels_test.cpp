// The side panels against a small main window of the test's own: dock requests by view mode,
// and the player's G-sensor messages reaching the panel, a header that promises more samples
// than its block holds included.
#include <gtest/gtest.h>

#include "app/controls/WindowMessages.h"
#include "dialogs/PanelTestHost.h"

namespace {

TEST(SidePanels, DockRequestsFollowTheViewMode) {
    PanelTestHost host;
    host.panels.OnGSensor();
    CGSensor* gs = host.gsensor;
    ASSERT_NE(gs, nullptr);
    EXPECT_FALSE(gs->isWindow());
    struct Step {
        int viewMode;
        int dialogId;
        bool floating;  // after the request
    };
    const Step steps[] = {
        {0, CGSensor::kDialogId, false},                  // the hidden mode ignores it
        {5, CGSensor::kDialogId, true},  {5, 165, true},  // the map window's: not this panel's
        {0, CGSensor::kDialogId, true},  {4, CGSensor::kDialogId, false},
        {4, CGSensor::kDialogId, true}};
    for (const Step& s : steps) {
        SCOPED_TRACE("mode " + std::to_string(s.viewMode) + ", dialog " +
                     std::to_string(s.dialogId));
        host.viewMode = s.viewMode;
        kxp::SendMessage(kxp::AttachWindow(&host), UWM_DOCK_PANEL, kxp::WPARAM(s.dialogId), 0);
        EXPECT_EQ(host.received.back(), UWM_DOCK_PANEL);
        EXPECT_EQ(gs->isWindow(), s.floating);
        bool floating = false;
        EXPECT_TRUE(host.layout.GSensor().IsFloating(gs, floating));
        EXPECT_EQ(floating, s.floating);
        EXPECT_EQ(host.layout.GSensor().IsFloatWanted(), s.floating);
    }
    host.panels.ShowGSensor(0);
    EXPECT_EQ(host.gsensor, nullptr);
    EXPECT_FALSE(host.layout.GSensor().IsPresent());
    EXPECT_EQ(host.focusBacks, 1);
}

TEST(SidePanels, PlayerMessagesReachThePanelBoundedByTheBlock) {
    PanelTestHost host;
    host.panels.ShowGSensor(5);
    CGSensor* gs = host.gsensor;
    ASSERT_NE(gs, nullptr);
    const kxp::WindowHandle h = kxp::AttachWindow(&host);
    struct Case {
        uint32_t headerBytes;
        size_t delivered;
        int drawn;
    };
    // The block as the player posts it carries its own count; the header may say anything.
    const Case cases[] = {{8 * 40, 40, 40}, {0xFFFFFFF8u, 25, 25}, {8 * 10, 40, 10}, {0, 40, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.headerBytes) + " bytes announced");
        std::vector<GSENSOR_VALENTRY> block;
        for (size_t i = 0; i < c.delivered; ++i)
            block.push_back({uint16_t(i * 3), int16_t(i * 10), -200, 64});
        ASSERT_TRUE(kxp::PostMessageWith<GSensorHeaderPayload>(
            h, UWM_GSENSOR_HEADER, 0, GSensorHeader{c.headerBytes, {1, 1, 1}}));
        ASSERT_TRUE(kxp::PostMessageWith<GSensorDataPayload>(h, UWM_GSENSOR_DATA, 0, block));
        ASSERT_TRUE(kxp::PostMessage(h, UWM_PLAY_REFRESH, 0, 0));
        ASSERT_TRUE(kxp::PostMessage(h, UWM_PLAY_POSITION, 0, 65535));
        ASSERT_TRUE(QTest::qWaitFor([&] { return host.lastFrame == 65535; }));
        EXPECT_EQ(gs->DrawCount(), c.drawn);
        EXPECT_EQ(gs->Cursor(), std::max(c.drawn - 1, 0));
        gs->grab();  // a paint over every sample drawn
        host.lastFrame = -1;
    }
    // The copies stay with the window: a panel opened later shows the last file at once.
    host.panels.ShowGSensor(0);
    QTest::qWait(10);
    host.gsHeader = GSensorHeader{8 * 40, {1, 1, 1}};
    host.panels.ShowGSensor(5);
    ASSERT_NE(host.gsensor, nullptr);
    EXPECT_EQ(host.gsensor->DrawCount(), 40);
}

}  // namespace
