// The real main window on a 1280 x 1024 screen with its side panels: the map panel (the real
// browser view on stub map libraries) and the G-sensor panel, each absent, docked or floating,
// in both view sizes. Every child sits where the layout puts it for that arrangement, a docked
// panel at the layout's panel rectangle, a floating one in a window of its own. Pictures of the
// window with the docked panels go to $KX_BINARY_DIR/screenshots/.
#include <QJsonArray>

#include "app/layout/SkinLayout.h"
#include "app/mainwnd/MainWindowMapKit.h"
#include "dialogs/gsensor/CGSensor.h"
#include "platform/qt/QtWindowMessage.h"

using namespace mwtest;

namespace {

enum class Panel { Absent, Docked, Floating };

const char* Name(Panel p) {
    return p == Panel::Absent ? "absent" : p == Panel::Docked ? "docked" : "floating";
}

class MainWindowPanelLayout : public MapWindowSuite {
protected:
    static void SetUpTestSuite() {
        SetUpMapSuite("--size-mib 2100 --recordings 3 --seconds 4 --width 320 --height 240");
    }

    // Brings the map panel into the wanted state the way the user does: its button, and the
    // dock request the panel sends when double-clicked.
    void ArrangeMap(Window& w, Panel want) {
        if (want == Panel::Absent) {
            if (w->MapPanel()) ClickButton(*w, kxid::kMapBtn);
            ASSERT_EQ(w->MapPanel(), nullptr);
            return;
        }
        if (!w->MapPanel()) {
            ASSERT_NE(OpenMap(w), nullptr);
        }
        if (w->MapPanel()->isWindow() != (want == Panel::Floating))
            kxp::SendMessage(w->Handle(), UWM_DOCK_PANEL, CGoogleMapDlg::IDD, 0);
        ASSERT_EQ(w->MapPanel()->isWindow(), want == Panel::Floating);
    }
    static void ArrangeGSensor(Window& w, Panel want) {
        if ((want == Panel::Absent) == (w->GSensorDlg() != nullptr))
            ClickButton(*w, kxid::kGSensorBtn);
        if (want == Panel::Absent) {
            ASSERT_EQ(w->GSensorDlg(), nullptr);
            return;
        }
        ASSERT_NE(w->GSensorDlg(), nullptr);
        if (w->GSensorDlg()->isWindow() != (want == Panel::Floating))
            kxp::SendMessage(w->Handle(), UWM_DOCK_PANEL, CGSensor::kDialogId, 0);
        ASSERT_EQ(w->GSensorDlg()->isWindow(), want == Panel::Floating);
    }
    static void ViewMode(Window& w, int mode) {
        if (w->Playback().viewMode != mode) ClickButton(*w, kxid::kSize);
        ASSERT_EQ(w->Playback().viewMode, mode);
    }

    // The layout's answer for this screen, view size and panel arrangement; the buttons as the
    // window has them (their skins' sizes, the ones it hid).
    static LayoutResult Expected(Window& w, int mode, Panel map, Panel gs) {
        LayoutInputs in = w->Layout().CurrentInputs();
        in.viewMode = mode;
        in.screen = QSize(1280, 1024);
        in.windowPos = w->geometry().topLeft();
        auto panel = [](QWidget* window, Panel p) {
            PanelInput pi;
            pi.present = p != Panel::Absent;
            pi.floating = p == Panel::Floating;
            if (pi.floating) pi.screenPos = window->geometry().topLeft();
            return pi;
        };
        in.map = panel(w->MapPanel(), map);
        in.gsensor = panel(w->GSensorDlg(), gs);
        return ComputeLayout(in);
    }

    // Plays the first group until the map draws its track, then pauses, so that a picture of
    // the window shows what a user sees.
    void PlayUntilTheTrackIsDrawn(Window& w) {
        ClickListLine(*w, 0);
        QTest::keyClick(&w->FileList(), Qt::Key_Space);
        ASSERT_TRUE(WaitFor([&] { return KX_IsPlaying(w->Source().player) != 0; }));
        EXPECT_TRUE(WaitFor(
            [&] { return !Stub(w->MapPanel())["red"].toObject()["path"].toArray().isEmpty(); },
            15000));
        QTest::keyClick(&w->FileList(), Qt::Key_Space);
        EXPECT_TRUE(WaitFor([&] { return KX_IsPlaying(w->Source().player) == 0; }));
    }

    static void ExpectPanel(Window& w, QWidget* window, Panel p, const PanelPlace& place) {
        if (p == Panel::Absent) return;
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->isVisible());
        if (p == Panel::Docked) {
            EXPECT_EQ(window->parentWidget(), &*w);
            EXPECT_FALSE(window->isWindow());
            EXPECT_TRUE(place.place && !place.floating);
            EXPECT_EQ(window->geometry(), place.rect);
        } else {
            // A floating panel stays where it is on the screen; the G-sensor strip keeps the
            // view's width.
            EXPECT_TRUE(window->isWindow());
            if (place.place) {
                EXPECT_EQ(window->geometry(), place.rect);
            }
        }
    }
};

TEST_F(MainWindowPanelLayout, EveryChildWhereTheLayoutPutsItForEachPanelArrangement) {
    ASSERT_TRUE(SettingsFile::WriteString(u"GSensor", u"Enable", "0"));
    Window w;
    ASSERT_EQ(w->GSensorDlg(), nullptr);
    const struct {
        Panel map, gs;
        const char* shot;  // picture of the window in this arrangement, or none
    } cases[] = {
        {Panel::Docked, Panel::Absent, "main_window_map_docked"},
        {Panel::Absent, Panel::Docked, nullptr},
        {Panel::Docked, Panel::Docked, "main_window_map_gsensor_docked"},
        {Panel::Floating, Panel::Docked, nullptr},
        {Panel::Docked, Panel::Floating, nullptr},
        {Panel::Floating, Panel::Floating, nullptr},
        {Panel::Absent, Panel::Absent, nullptr},
    };
    for (const auto& c : cases) {
        for (int mode : {5, 4}) {
            SCOPED_TRACE(std::string("map ") + Name(c.map) + ", G-sensor " + Name(c.gs) +
                         ", view mode " + std::to_string(mode));
            ASSERT_NO_FATAL_FAILURE(ArrangeMap(w, c.map));
            ASSERT_NO_FATAL_FAILURE(ArrangeGSensor(w, c.gs));
            ASSERT_NO_FATAL_FAILURE(ViewMode(w, mode));
            QTest::qWait(50);

            const LayoutResult r = Expected(w, mode, c.map, c.gs);
            EXPECT_EQ(w->size(), r.window.size());
            int checked = 0;
            for (const auto& [id, rect] : r.controls) {
                QWidget* child = w->GetDlgItem(id);
                if (!child) continue;
                ++checked;
                EXPECT_EQ(child->geometry(), rect) << "control " << id;
            }
            EXPECT_GE(checked, 30);
            ExpectPanel(w, w->MapPanel(), c.map, r.map);
            ExpectPanel(w, w->GSensorDlg(), c.gs, r.gsensor);
            EXPECT_TRUE(QRect(0, 0, 1280, 1024).contains(w->frameGeometry()));
            if (c.shot) {
                if (mode == 5) {
                    ASSERT_NO_FATAL_FAILURE(PlayUntilTheTrackIsDrawn(w));
                }
                QTest::qWait(300);  // the browser view draws the page at its new place
                const QString shot = QString("%1_mode%2.png").arg(c.shot).arg(mode);
                EXPECT_TRUE(w->grab().save(ShotPath(shot)));
            }
        }
    }
}

// The places of the layout table for the small view with the docked panels: the map at the top
// of the right-hand column with the grid below it, the G-sensor strip under the view with the
// slider and the list below it.
TEST_F(MainWindowPanelLayout, DockedPanelsInTheSmallViewAtTheirTablePlaces) {
    Window w;
    ASSERT_NE(w->GSensorDlg(), nullptr);
    ASSERT_NE(OpenMap(w), nullptr);
    ASSERT_EQ(w->Playback().viewMode, 5);
    EXPECT_EQ(w->MapPanel()->geometry(), QRect(648, 38, 280, 280));
    EXPECT_EQ(w->GSensorDlg()->geometry(), QRect(9, 278, 637, 54));
    EXPECT_EQ(w->PositionSlider().geometry().top(), 332);
    EXPECT_EQ(w->FileList().geometry(), QRect(QPoint(8, 343), QPoint(647, 448)));
    EXPECT_EQ(w->Grid().geometry(), QRect(QPoint(648, 318), QPoint(927, 448)));
    EXPECT_EQ(w->size(), QSize(936, 505));
}

}  // namespace
