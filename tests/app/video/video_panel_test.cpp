// The video panel in a real window on the offscreen screen, driven by synthesised mouse events:
// its context menu in both states, the full-screen toggle by double-click, and the real engine
// presenting a recording into it, windowed and in full screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QScreen>
#include <QTest>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/settings/LangStrings.h"
#include "app/video/CColorCStatic.h"
#include "dialogs/DialogTestKit.h"
#include "engine/KX.h"
#include "engine/output/CDDraw7Ctx.h"
#include "platform/display/Display.h"
#include "platform/display/Screen.h"
#include "platform/qt/QtDisplay.h"
#include "platform/qt/QtPlatformServices.h"
#include "platform/qt/QtWindowMessage.h"
#include "platform/text/TextConv.h"
#include "support/DiskTestTools.h"
#include "support/TestApp.h"
#include "support/WholeFile.h"

namespace {

// The main window's part: it owns the panel, keeps the state the menu reads, and has the engine
// present again when the panel asks.
class OwnerWindow : public QWidget, public CColorCStaticOwner {
public:
    // The panel is a child of this window, which deletes it. Its 400 x 300 less an edge of 2
    // pixels on each side leaves the 396 x 296 client area the engine test expects.
    OwnerWindow() {
        setGeometry(40, 60, 700, 500);
        panel = new CColorCStatic(this);
        panel->setGeometry(20, 30, 400, 300);
        panel->SetOwner(this);
        panel->SetBkColor(0x202020);
    }
    VideoPanelState PanelState() const override { return state; }
    void OnPanelCommand(uint32_t id) override { commands.push_back(id); }
    void OnPanelFullScreen(bool on) override { fullScreen.push_back(on); }
    void OnPanelRepaint() override {
        ++repaints;
        if (player) KX_Redraw(player);
    }

    CColorCStatic* panel;
    VideoPanelState state;
    MediaPlayCtrl* player = nullptr;
    std::vector<uint32_t> commands;
    std::vector<bool> fullScreen;
    int repaints = 0;
};

// Relies on the popup opening without blocking, so that control returns here while it is up. Gives
// nullptr when no popup is open or the open one is not a QMenu.
QMenu* RightClick(CColorCStatic* panel) {
    QTest::mouseClick(panel, Qt::RightButton, {}, QPoint(50, 40));
    QCoreApplication::processEvents();
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

// Depth-first search by the command id kept in the action's data. An entry that has a submenu is
// searched and never returned itself; a miss inside it goes on to the next entry, and nullptr
// means the id is nowhere in the menu.
QAction* ActionOf(QMenu* menu, uint32_t id) {
    for (QAction* a : menu->actions()) {
        if (a->menu()) {
            if (QAction* s = ActionOf(a->menu(), id)) return s;
        } else if (a->data().toUInt() == id) {
            return a;
        }
    }
    return nullptr;
}

// The texts of a popup's top-level entries, in order.
QStringList EntriesOf(QMenu* menu) {
    QStringList out;
    for (QAction* a : menu->actions()) out << a->text();
    return out;
}

class VideoPanel : public ::testing::Test, public WithApp {
protected:
    void SetUp() override {
        kxp::InstallQtPlatformServices();
        SetUiLangId(kLangEnglish);
        owner.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    }
    // Full screen is a state shared by all panels, so a test that stops halfway must not hand it
    // on to the next one. The popup goes first, then the toggle puts the panel back into its
    // owner.
    void TearDown() override {
        if (QWidget* p = QApplication::activePopupWidget()) p->close();
        if (CColorCStatic::IsFullScreen()) owner.panel->OnLButtonDblClk();
    }
    OwnerWindow owner;
};

TEST_F(VideoPanel, ContextMenuFollowsTheOwnersStateInBothPopups) {
    const QString ch = LoadLangString(154);
    const QStringList windowed = {"Pause",       "Stop",    "Open", "Snapshot", "Fast Forward",
                                  "Slow Motion", "Setting", "Map",  "G-Sensor", ch};
    const QStringList full = {"Play", "Fast Forward", "Slow Motion",
                              "Full Screen (to maintain aspect ratio)", ch};
    // One pop-up after the other: the menu keeps item states that a code does not set.
    struct Step {
        bool fullScreen;
        VideoPanelState st;
        std::vector<uint32_t> enabled, disabled;
        uint32_t checkedChannel;
    };
    const std::vector<Step> steps = {
        {false,
         {false, 1, false, ButtonState::Ready, 4},
         {ID_VIDEO_PLAYPAUSE, ID_VIDEO_STOP, ID_VIDEO_OPEN, ID_VIDEO_SNAPSHOT, ID_VIDEO_FAST,
          ID_VIDEO_SLOW, ID_VIDEO_SETTING, ID_VIDEO_MAP, ID_VIDEO_GSENSOR},
         {},
         ID_VIDEO_CH1},
        // Half speed: no snapshot; an unlisted code leaves the rest as it was.
        {false,
         {false, 2, false, static_cast<ButtonState>(5), 3},
         {ID_VIDEO_PLAYPAUSE, ID_VIDEO_STOP, ID_VIDEO_FAST},
         {ID_VIDEO_SNAPSHOT},
         ID_VIDEO_CH2},
        {false,
         {false, 0, false, ButtonState::StartUp, 4},
         {ID_VIDEO_OPEN, ID_VIDEO_MAP, ID_VIDEO_GSENSOR},
         {ID_VIDEO_PLAYPAUSE, ID_VIDEO_STOP, ID_VIDEO_SNAPSHOT, ID_VIDEO_FAST, ID_VIDEO_SLOW,
          ID_VIDEO_SETTING},
         ID_VIDEO_CH12},
        {false,
         {false, 0, false, ButtonState::OnePicture, 4},
         {ID_VIDEO_OPEN},
         {ID_VIDEO_STOP, ID_VIDEO_CH1, ID_VIDEO_CH2, ID_VIDEO_CH12},
         ID_VIDEO_CH12},
        {false,
         {false, 0, false, ButtonState::FilesOpened, 4},
         {ID_VIDEO_STOP, ID_VIDEO_SETTING, ID_VIDEO_SNAPSHOT},
         {ID_VIDEO_CH1},
         ID_VIDEO_CH12},
        {false,
         {false, 0, false, ButtonState::NoSource, 4},
         {ID_VIDEO_OPEN, ID_VIDEO_SETTING},
         {ID_VIDEO_PLAYPAUSE, ID_VIDEO_STOP, ID_VIDEO_SNAPSHOT, ID_VIDEO_FAST, ID_VIDEO_SLOW},
         ID_VIDEO_CH12},
        // Full screen: transport items there are never disabled; channels follow 8 and 9.
        {true,
         {true, 2, true, ButtonState::NoSource, 0},
         {ID_FULL_PLAYPAUSE, ID_FULL_FAST, ID_FULL_SLOW, ID_FULL_RATIO},
         {ID_FULL_CH1},
         ID_FULL_CH2},
        {true,
         {true, 2, true, ButtonState::TwoPictures, 0},
         {ID_FULL_PLAYPAUSE, ID_FULL_CH1, ID_FULL_CH2, ID_FULL_CH12},
         {},
         ID_FULL_CH2},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        const Step& s = steps[i];
        if (s.fullScreen != CColorCStatic::IsFullScreen()) {
            QTest::mouseDClick(owner.panel, Qt::LeftButton, {}, QPoint(60, 60));
            ASSERT_EQ(CColorCStatic::IsFullScreen(), s.fullScreen);
        }
        owner.state = s.st;
        QMenu* menu = RightClick(owner.panel);
        ASSERT_NE(menu, nullptr);
        if (i == 0) {
            EXPECT_EQ(EntriesOf(menu), windowed);
        }
        if (i == 6) {
            EXPECT_EQ(EntriesOf(menu), full);
        }
        for (uint32_t id : s.enabled) {
            EXPECT_TRUE(ActionOf(menu, id)->isEnabled()) << id;
        }
        for (uint32_t id : s.disabled) {
            EXPECT_FALSE(ActionOf(menu, id)->isEnabled()) << id;
        }
        QMenu* channels = menu->actions().back()->menu();
        ASSERT_NE(channels, nullptr);
        EXPECT_EQ(channels->title(), ch);
        EXPECT_EQ(channels->actions()[0]->text(), ch + " 1");
        EXPECT_EQ(channels->actions()[2]->text(), ch + " 1+2");
        for (QAction* a : channels->actions()) {
            EXPECT_EQ(a->isChecked(), a->data().toUInt() == s.checkedChannel) << a->data().toUInt();
        }
        if (i == 7) {
            EXPECT_EQ(ActionOf(menu, ID_FULL_RATIO)->text(), LoadLangString(152));
            owner.state.keepRatio = false;
            menu->close();
            menu = RightClick(owner.panel);
            EXPECT_EQ(ActionOf(menu, ID_FULL_RATIO)->text(), LoadLangString(153));
            menu->grab().save(ShotPath("video_menu_fullscreen.png"));
        }
        if (i == 0) menu->grab().save(ShotPath("video_menu_windowed.png"));
        // A click on an entry gives its command to the owner.
        QAction* fast = ActionOf(menu, s.fullScreen ? ID_FULL_FAST : ID_VIDEO_FAST);
        if (fast->isEnabled()) {
            owner.commands.clear();
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(fast).center());
            ProcessUntil([&] { return !owner.commands.empty(); });
            EXPECT_EQ(owner.commands, std::vector<uint32_t>{fast->data().toUInt()});
        }
        if (QWidget* p = QApplication::activePopupWidget()) p->close();
    }

    // After a language change the texts follow at the next right click.
    SetUiLangId(1031);
    QMenu* menu = RightClick(owner.panel);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(ActionOf(menu, ID_FULL_FAST)->text(), LoadLangString(112));
    EXPECT_NE(LoadLangString(112), QString("Fast Forward"));
    menu->close();
    SetUiLangId(kLangEnglish);
}

TEST_F(VideoPanel, DoubleClickTogglesFullScreenAndTheVideoOutputSeesItExactlyThen) {
    const kxp::ScreenSize screen = kxp::GetScreenSize();
    const QRect qtScreen = QGuiApplication::primaryScreen()->geometry();
    ASSERT_EQ(screen.width, qtScreen.width());
    ASSERT_EQ(screen.height, qtScreen.height());
    kxp::InstallQtDisplay();
    CDDraw7Ctx device;
    ASSERT_TRUE(device.Create(owner.panel->Handle()));
    // Asks ComputePresentGeometry, fed with the client area the device reports and the size of the
    // screen, whether it takes the panel for full screen. A failed ClientRect counts as no.
    auto engineSeesFullScreen = [&] {
        kxp::Rect client;
        if (!device.ClientRect(&client)) return false;
        return ComputePresentGeometry(client, screen, true, kxp::Rect{0, 0, 640, 480}, 1, 0)
            .fullScreen;
    };
    const QRect before = owner.panel->geometry();

    // A windowed panel as large as the owner allows still is not full screen.
    for (QSize size : {QSize(400, 300), QSize(680, 480), QSize(screen.width - 4, 400)}) {
        owner.panel->resize(size);
        QCoreApplication::processEvents();
        EXPECT_FALSE(engineSeesFullScreen()) << size.width() << "x" << size.height();
    }
    // The toggles below save the panel's rectangle and compare it with before, so the last trial
    // size must not remain.
    owner.panel->setGeometry(before);

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        QTest::mouseDClick(owner.panel, Qt::LeftButton, {}, QPoint(30, 30));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(owner.panel));
        EXPECT_TRUE(CColorCStatic::IsFullScreen());
        EXPECT_TRUE(owner.panel->isWindow());
        EXPECT_TRUE(owner.panel->windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_EQ(owner.panel->geometry(), QRect(0, 0, screen.width, screen.height));
        EXPECT_EQ(owner.panel->SavedRect(), before);
        EXPECT_TRUE(engineSeesFullScreen());

        // Back exactly where it was inside the owner.
        QTest::mouseDClick(owner.panel, Qt::LeftButton, {}, QPoint(30, 30));
        QCoreApplication::processEvents();
        EXPECT_FALSE(CColorCStatic::IsFullScreen());
        EXPECT_EQ(owner.panel->parentWidget(), &owner);
        EXPECT_EQ(owner.panel->geometry(), before);
        // Qt hides a widget when its parent or window flags change, so the panel has to be shown
        // again after it moves back.
        EXPECT_TRUE(owner.panel->isVisible());
        EXPECT_FALSE(engineSeesFullScreen());
    }
    // One notification for each toggle: two rounds of on and off.
    EXPECT_EQ(owner.fullScreen, (std::vector<bool>{true, false, true, false}));
    // The device goes before the display it was made on, and the empty factory keeps the Qt
    // display out of later tests.
    device.Release();
    kxp::InstallDisplayFactory({});
}

TEST_F(VideoPanel, PanelWithoutOwnerOnlyFillsItsArea) {
    // The local panel is destroyed at the end of the test, ahead of the fixture's owner, and takes
    // itself off its parent's list, so it is not deleted twice.
    CColorCStatic second(&owner);
    second.setGeometry(450, 30, 200, 150);
    second.SetBkColor(0x0000FF);
    second.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(second.PrepareMenu(), nullptr);
    QTest::mouseClick(&second, Qt::RightButton, {}, QPoint(20, 20));
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    QTest::mouseDClick(&second, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_FALSE(second.isWindow());
    EXPECT_FALSE(CColorCStatic::IsFullScreen());
    // Its edge and background are drawn; the client area is what the engine would present into.
    const QImage shot = second.grab().toImage();
    // 200 x 150 with 2 pixels of edge on each side: 200 - 4 = 196 and 150 - 4 = 146.
    EXPECT_EQ(second.ClientArea(), QRect(2, 2, 196, 146));
    EXPECT_EQ(shot.pixel(0, 0) & 0xFFFFFF, 0x808080u);
}

// The bounding box of the lit pixels of a picture.
QRect LitArea(const QImage& img) {
    // The box starts inside out, so that the first lit pixel sets all four sides; r still at -1 at
    // the end means none was found and gives an empty QRect of width 0.
    int l = img.width(), t = img.height(), r = -1, b = -1;
    // Looking at every second row and column is enough here and can leave an edge one pixel short,
    // so callers compare with some slack.
    for (int y = 0; y < img.height(); y += 2) {
        // The cast needs 32 bits to a pixel; the mask in the comparison drops the alpha byte.
        const QRgb* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); x += 2) {
            if ((line[x] & 0xFFFFFF) == 0) continue;
            l = std::min(l, x);
            r = std::max(r, x);
            t = std::min(t, y);
            b = std::max(b, y);
        }
    }
    return r < 0 ? QRect() : QRect(QPoint(l, t), QPoint(r, b));
}

TEST_F(VideoPanel, RealEngineFillsTheScreenOnlyInFullScreen) {
    const char* fixture = std::getenv("KXFIXTURE");
    if (!fixture) GTEST_SKIP() << "KXFIXTURE is not set";
    kxtest::TempDir dir;
    const std::string rec = dir.File("a.avi");
    ASSERT_EQ(disktest::Run(disktest::Quote(fixture) + " rec " + disktest::Quote(rec) +
                            " --width 640 --height 480 --seconds 20")
                  .status,
              0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    kxp::InstallQtDisplay();
    KXCtrl* ctrl = KX_CreateCtrl();
    ASSERT_NE(ctrl, nullptr);
    KX_SetNotifyWindow(ctrl, kxp::AttachWindow(&owner), kxp::AttachWindow(&owner));
    KX_SetVideoWindows(ctrl, owner.panel->Handle(), kxp::WindowHandle{});
    owner.player = KX_CreatePlayer(ctrl);
    ASSERT_NE(owner.player, nullptr);
    ASSERT_EQ(KX_SetSourceKind(owner.player, kSourceKindFiles), 0);
    ASSERT_EQ(KX_LoadPathList(owner.player, {kxp::Utf8ToUtf16(rec)}), 1);
    ASSERT_EQ(KX_PlayIndex(owner.player, 0), 0);
    ASSERT_FALSE(KX_Play(owner.player));

    // Windowed: the picture stays inside the panel's client area.
    ASSERT_TRUE(ProcessUntil([&] { return LitArea(owner.panel->FrontImage()).width() > 300; }));
    EXPECT_EQ(owner.panel->FrontImage().size(), QSize(396, 296));

    QTest::mouseDClick(owner.panel, Qt::LeftButton, {}, QPoint(30, 30));
    ASSERT_TRUE(CColorCStatic::IsFullScreen());
    const kxp::ScreenSize s = kxp::GetScreenSize();
    // Fitted to the screen: a windowed panel of that size would have kept a 640 x 480 picture
    // within 630 x 480.
    EXPECT_TRUE(ProcessUntil([&] {
        const QRect lit = LitArea(owner.panel->FrontImage());
        return lit.width() > s.width - 20 && lit.height() >= s.width * 3 / 4 - 10;
    })) << "lit "
        << LitArea(owner.panel->FrontImage()).width() << "x"
        << LitArea(owner.panel->FrontImage()).height();
    owner.panel->grab().save(ShotPath("video_panel_fullscreen.png"));
    QTest::mouseDClick(owner.panel, Qt::LeftButton, {}, QPoint(30, 30));
    ASSERT_FALSE(CColorCStatic::IsFullScreen());
    EXPECT_TRUE(ProcessUntil([&] {
        const QImage img = owner.panel->FrontImage();
        return img.size() == QSize(396, 296) && LitArea(img).width() > 300;
    }));
    owner.grab().save(ShotPath("video_panel_windowed.png"));

    // Paused, a system paint asks the engine once to present again, and the engine's own
    // presentation asks for nothing more.
    ASSERT_EQ(KX_Pause(owner.player), 0);
    ProcessUntil([] { return false; }, 300);
    const int before = owner.repaints;
    owner.panel->update();
    EXPECT_TRUE(ProcessUntil([&] { return owner.repaints >= before + 1; }));
    ProcessUntil([] { return false; }, 500);  // time for any further request to show
    EXPECT_LE(owner.repaints, before + 2);

    KX_Stop(owner.player);
    KX_DestroyPlayer(owner.player);
    owner.player = nullptr;
    KX_DestroyCtrl(ctrl);
    kxp::InstallDisplayFactory({});
}

}  // namespace
