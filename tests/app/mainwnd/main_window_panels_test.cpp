// The main window's side panels on a camera card image, with the real engine: the map panel
// (a stand-in without the browser) opened at every start, and made again with Google's page
// when a drive on Baidu's page enters the box where the window switches; the G-sensor panel
// docked at start-up in both view sizes and fed by playback, its buttons, docking, floating and
// closing, the colour panel beside the window, and the panels' settings written at exit. Pictures
// of the window with the panel docked go to $KX_BINARY_DIR/screenshots/.
#include <QScreen>
#include "app/mainwnd/MainWindowTestKit.h"
#include "app/settings/SettingsFile.h"
#include "dialogs/DialogTestKit.h"
#include "dialogs/coloradjust/CColorAdjustDlg.h"
#include "dialogs/gsensor/CGSensor.h"
#include "dialogs/map/OnlineCheck.h"
#include "platform/display/Screen.h"
#include "platform/qt/QtWindowMessage.h"

using namespace mwtest;

namespace {

class MainWindowPanels : public CardWindowSuite {
protected:
    static void SetUpTestSuite() {
        TestAppWithScreen(1280, 1024);
        MakeCard(
            "--size-mib 2100 --recordings 3 --seconds 6 --width 320 --height 240"
            " --channels 2 --gps-log");
    }
    // The screen as the platform services give it, after a test put a smaller one in its place.
    static void RealScreen() {
        kxp::SetScreenSizeProvider([] {
            const QRect g = QGuiApplication::primaryScreen()->geometry();
            return kxp::ScreenSize{g.width(), g.height()};
        });
    }

    static void Play(Window& w, int row) {
        ClickGridRow(*w, row);
        QTest::keyClick(&w->FileList(), Qt::Key_Space);
        ASSERT_TRUE(WaitFor([&] { return KX_IsPlaying(w->Source().player) != 0; }));
        ASSERT_TRUE(WaitFor([&] { return !w->Readouts().gsData.empty(); })) << "no G-sensor data";
    }
    // The panel is gone, not only forgotten: no G-sensor window is left under the main window.
    static bool PanelGone(Window& w) {
        return !w->GSensorDlg() && w->findChildren<CGSensor*>().isEmpty();
    }
    static int ListTop(Window& w) { return w->FileList().geometry().top(); }
};

// Start-up opens the map panel whatever its stored setting says, docked at the head of the
// grid's column, and half a second later the page draws the track; offline the user is told
// instead and the readouts show all the same. At exit the setting records whether it was open.
TEST_F(MainWindowPanels, MapPanelOpensAtEveryStartWhateverItsSetting) {
    const struct {
        const char* enable;  // GoogleMap/Enable before the start; null: no such key
        bool online;
    } cases[] = {{nullptr, true}, {"0", true}, {"1", true}, {"yes", true}, {"1", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.enable ? c.enable : "(none)") +
                     (c.online ? " online" : " offline"));
        Environment own("E=" + Card());
        if (c.enable) {
            ASSERT_TRUE(SettingsFile::WriteString(u"GoogleMap", u"Enable", c.enable));
        }
        SetOnlineCheck([online = c.online] { return online; });
        {
            Window w;
            EXPECT_TRUE(w->Readouts().shown != 0 && w->Readouts().compass->isVisible());
            if (!c.online) {
                EXPECT_EQ(w->MapPanel(), nullptr);
                EXPECT_FALSE(w->Layout().GoogleMap().IsPresent());
                EXPECT_EQ(own.BoxTexts(), std::vector<std::u16string>{Text(329)});
                EXPECT_EQ(own.boxes->Boxes().back().caption, Text(147));
            } else {
                ASSERT_NE(w->MapPanel(), nullptr);
                EXPECT_TRUE(w->MapPanel()->isVisible());
                EXPECT_FALSE(w->MapPanel()->isWindow());
                EXPECT_TRUE(w->Layout().GoogleMap().IsPresent());
                EXPECT_EQ(w->MapPanel()->geometry(), QRect(648, 38, 280, 280));
                EXPECT_TRUE(own.boxes->Boxes().empty());
                auto* map = static_cast<StandInMapPanel*>(w->MapPanel());
                EXPECT_TRUE(WaitFor([&] { return !map->scripts.isEmpty(); }, 3000));
                EXPECT_EQ(map->scripts, QStringList{"Createline"});
            }
        }
        EXPECT_EQ(SettingsFile::ReadString(u"GoogleMap", u"Enable", {}), c.online ? "1" : "0");
    }
}

// On Baidu's page, a fix inside latitude 22..25 and longitude 120..122 switches to Google's: the
// open panel is made again with Google's page and gets the sample; a fix outside changes nothing.
TEST_F(MainWindowPanels, BaiduSwitchesToGoogleInsideItsBoxAndReplacesTheOpenPage) {
    const struct {
        double lat, lon;
        int provider;  // after the sample
    } cases[] = {{24, 121, 0}, {21.9, 121, 1}, {24, 122.5, 1}, {22, 120, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.lat) + " " + std::to_string(c.lon));
        // No card: the only sample is the test's.
        Environment own("");
        Window w;
        // Baidu's page open.
        w->SetMapProvider(1);
        if (!w->MapPanel()) ClickButton(*w, kxid::kMapBtn);
        ASSERT_NE(w->MapPanel(), nullptr);
        ASSERT_EQ(w->MapPanel()->Provider(), 1);
        QPointer<CMapPanel> baidu = w->MapPanel();
        _GpsValEntry g;
        g.bFix = 1;
        g.dLatitude = c.lat;
        g.dLongitude = c.lon;
        g.dSpeed = 50;
        kxp::SendMessage(w->Handle(), UWM_GPS_SAMPLE, 0, kxp::MakePayload<_GpsValEntry>(g));
        EXPECT_EQ(w->Readouts().mapProvider, c.provider);
        ASSERT_NE(w->MapPanel(), nullptr);
        EXPECT_EQ(w->MapPanel()->Provider(), c.provider) << "the open page follows the provider";
        auto* shown = static_cast<StandInMapPanel*>(w->MapPanel());
        ASSERT_EQ(shown->samples.size(), 1u);
        const double got = shown->samples[0].dLatitude;  // a packed record: read by value
        EXPECT_EQ(got, c.lat);
        if (c.provider == 0) {
            EXPECT_TRUE(WaitFor([&] { return baidu.isNull(); }, 2000));
        }
        EXPECT_TRUE(own.boxes->Boxes().empty());
    }
}

TEST_F(MainWindowPanels, GSensorPanelDockedAtStartUpFollowsPlaybackInBothViewSizes) {
    Window w;
    CGSensor* gs = w->GSensorDlg();
    ASSERT_NE(gs, nullptr) << "the skin and the settings want the panel at start";
    EXPECT_FALSE(gs->isWindow());
    EXPECT_EQ(gs->parentWidget(), &*w);
    EXPECT_EQ(gs->geometry(), QRect(9, 278, 637, 54));
    EXPECT_EQ(ListTop(w), 343);
    EXPECT_EQ(gs->BkColor(), TheUiSet().m_crGsensorBk);

    Play(w, 0);
    // The curves of the playing file, and the cursor on the sample of the frame shown.
    ASSERT_TRUE(WaitFor([&] { return gs->DrawCount() > 0; }));
    EXPECT_EQ(gs->DrawCount(), static_cast<int>(w->Readouts().gsData.size()));
    ASSERT_TRUE(WaitFor([&] { return gs->Cursor() > 2; }));
    KX_Pause(w->Source().player);
    QTest::qWait(100);
    const int frame = w->PositionSlider().GetPos();
    EXPECT_LE(w->Readouts().gsData[size_t(gs->Cursor())].frame, frame);
    EXPECT_EQ(gs->CursorX(), w->PositionSlider().PosToPixel(frame) + 10);
    for (int mode : {5, 4}) {
        SCOPED_TRACE("view mode " + std::to_string(mode));
        if (w->Playback().viewMode != mode) ClickButton(*w, kxid::kSize);
        QTest::qWait(100);
        EXPECT_EQ(gs->geometry(), w->Layout().Last().gsensor.rect);
        EXPECT_EQ(gs->width(), w->Display().width() - 3);
        EXPECT_DOUBLE_EQ(gs->PixelsPerSample(), double(gs->width()) / gs->DrawCount());
        EXPECT_EQ(ListTop(w), gs->geometry().bottom() + 12);
        w->grab().save(ShotPath(QString("main_window_gsensor_mode%1.png").arg(mode)));
    }
}

TEST_F(MainWindowPanels, ButtonsShowHideDockAndFloatTheGSensorPanel) {
    ASSERT_TRUE(SettingsFile::WriteString(u"GSensor", u"Enable", "0"));
    {
        Window w;
        ASSERT_TRUE(PanelGone(w));
        EXPECT_EQ(ListTop(w), 289);
        Play(w, 1);
        KX_Pause(w->Source().player);

        // Opened after a recording was loaded: its curves at once.
        ClickButton(*w, kxid::kGSensorBtn);
        CGSensor* gs = w->GSensorDlg();
        ASSERT_NE(gs, nullptr);
        EXPECT_EQ(gs->DrawCount(), static_cast<int>(w->Readouts().gsData.size()));
        EXPECT_FALSE(gs->isWindow());
        EXPECT_EQ(ListTop(w), 343);

        // Floated by the panel's dock request, docked again by the next.
        kxp::SendMessage(w->Handle(), UWM_DOCK_PANEL, CGSensor::kDialogId, 0);
        ASSERT_TRUE(WaitFor([&] { return gs->isWindow() && gs->isVisible(); }));
        EXPECT_EQ(gs->parentWidget(), &*w);  // a tool window of the main window
        EXPECT_EQ(ListTop(w), 289);
        kxp::SendMessage(w->Handle(), UWM_DOCK_PANEL, CGSensor::kDialogId, 0);
        ASSERT_TRUE(WaitFor([&] { return !gs->isWindow() && gs->isVisible(); }));
        EXPECT_EQ(gs->geometry(), QRect(9, 278, 637, 54));
        // A request for another panel leaves this one alone.
        kxp::SendMessage(w->Handle(), UWM_DOCK_PANEL, 165, 0);
        EXPECT_FALSE(gs->isWindow());

        // Closing the floating panel asks the window, which removes it.
        kxp::SendMessage(w->Handle(), UWM_DOCK_PANEL, CGSensor::kDialogId, 0);
        ASSERT_TRUE(WaitFor([&] { return gs->isWindow(); }));
        EXPECT_FALSE(gs->close());
        ASSERT_TRUE(WaitFor([&] { return PanelGone(w); }));
        EXPECT_EQ(ListTop(w), 289);

        // On a small screen the window says so and shows the panel anyway.
        kxp::SetScreenSizeProvider([] { return kxp::ScreenSize{1024, 600}; });
        ClickButton(*w, kxid::kGSensorBtn);
        EXPECT_NE(w->GSensorDlg(), nullptr);
        EXPECT_EQ(env->BoxTexts(), std::vector<std::u16string>{Text(333)});
        RealScreen();
        ClickButton(*w, kxid::kGSensorBtn);
        ASSERT_TRUE(WaitFor([&] { return PanelGone(w); }));
        ClickButton(*w, kxid::kGSensorBtn);
        ASSERT_NE(w->GSensorDlg(), nullptr);

        // The colour panel: beside the window's bottom-right corner, and gone with the next click.
        ClickButton(*w, kxid::kColor);
        CColorAdjustDlg* colour = w->ColorAdjustDlg();
        ASSERT_NE(colour, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(colour));
        const QRect main = w->frameGeometry();
        EXPECT_EQ(colour->frameGeometry().topLeft(),
                  QPoint(main.x() + main.width(), main.y() + main.height() - 160));
        ClickButton(*w, kxid::kColor);
        EXPECT_EQ(w->ColorAdjustDlg(), nullptr);
    }
    // The panel was open at exit: it opens at the next start.
    EXPECT_EQ(SettingsFile::ReadInt(u"GSensor", u"Enable", -1), 1);
}

}  // namespace
