// The video panel's full screen under a real X server (a virtual display without a window
// manager), with the main window running modally as the program runs it and real X input from
// xdotool: the double-click fills the screen with the picture, a right click there shows the
// full-screen menu, its ratio item fits the picture to its aspect ratio and then fills the
// screen again, a second double-click puts the panel back at its place in the window, and so
// does Esc. Pictures of the screen at each step go to $KX_BINARY_DIR/screenshots/.
#include <QMenu>
#include <QProcess>
#include <QScreen>
#include <QStyleHints>

#include "app/mainwnd/MainWindowTestKit.h"
#include "dialogs/DialogTestKit.h"

using namespace mwtest;

namespace {

// Runs xdotool with the arguments while the window goes on handling its events; true when it
// succeeded.
bool XDo(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    if (!p.waitForStarted(10000)) return false;
    if (!WaitFor([&] { return p.state() == QProcess::NotRunning; }, 30000)) {
        p.kill();
        p.waitForFinished(5000);
        return false;
    }
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Moves the pointer to a point of the screen and clicks a button there count times.
bool ClickAt(QPoint at, int button, int count = 1) {
    return XDo({"mousemove", "--sync", QString::number(at.x()), QString::number(at.y()), "click",
                "--repeat", QString::number(count), "--delay", "100", QString::number(button)});
}

// What the X server shows on the whole screen.
QImage Screen() {
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage();
}

bool Black(QRgb p) {
    return qRed(p) < 8 && qGreen(p) < 8 && qBlue(p) < 8;
}

// Row y of the screen from x0 to x1 is all picture (the recording has no black pixel) or all
// black, sampled every 8 pixels.
bool RowIs(const QImage& img, int y, int x0, int x1, bool picture) {
    if (img.isNull() || y < 0 || y >= img.height()) return false;
    for (int x = x0; x < x1 && x < img.width(); x += 8)
        if (Black(img.pixel(x, y)) == picture) return false;
    return true;
}

void Save(const QImage& img, const char* name) {
    EXPECT_TRUE(img.save(ShotPath(QString::fromLatin1(name)))) << name;
}

// The full-screen menu that a right click at the screen's centre opens.
QMenu* RightClickMenu() {
    if (!ClickAt(QPoint(640, 512), 3)) return nullptr;
    if (!WaitFor([] { return QApplication::activePopupWidget() != nullptr; })) return nullptr;
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    return menu && QTest::qWaitForWindowExposed(menu) ? menu : nullptr;
}

QStringList Texts(const QMenu* menu) {
    QStringList t;
    for (const QAction* a : menu->actions()) t << (a->menu() ? a->menu()->title() : a->text());
    return t;
}

// Clicks the ratio item of the open full-screen menu.
bool ClickRatio(QMenu* menu) {
    for (QAction* a : menu->actions()) {
        if (a->data().toUInt() != ID_FULL_RATIO) continue;
        return ClickAt(menu->mapToGlobal(menu->actionGeometry(a).center()), 1);
    }
    return false;
}

// A 1280 x 720 picture on the 1280 x 1024 screen: filled, it covers the whole screen; fitted to
// its 16:9 (the client area inside the panel's 2-pixel edge, moved in by (1024 - 720) / 2), it
// lies between the rows 154 and 870, black above and below.
bool ShowsFilled(const QImage& img) {
    return RowIs(img, 4, 4, 1276, true) && RowIs(img, 512, 4, 1276, true) &&
           RowIs(img, 1018, 4, 1276, true);
}
bool ShowsFitted(const QImage& img) {
    return RowIs(img, 100, 4, 1276, false) && RowIs(img, 152, 4, 1276, false) &&
           RowIs(img, 156, 4, 1276, true) && RowIs(img, 512, 4, 1276, true) &&
           RowIs(img, 868, 4, 1276, true) && RowIs(img, 872, 4, 1276, false) &&
           RowIs(img, 1000, 4, 1276, false);
}

class MainWindowFullScreenX11 : public ::testing::Test {
protected:
    void SetUp() override {
        InstallServices();
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X server (run through run_on_xvfb.sh)";
        const std::string why =
            Fixture("rec " + disktest::Quote(m_rec) + " --width 1280 --height 720 --seconds 2");
        if (!why.empty()) GTEST_SKIP() << why;
        // Both clicks of a double-click are one within a second, however busy the machine.
        QGuiApplication::styleHints()->setMouseDoubleClickInterval(1000);
    }

    // The steps, run inside the window's modal loop.
    void Steps(CKXPLAYDlg& dlg) {
        ASSERT_TRUE(WaitFor([&] { return QApplication::activeModalWidget() == &dlg; }));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        dlg.OpenDroppedPaths({QString::fromStdString(m_rec)});
        ASSERT_TRUE(WaitFor([&] { return PanelShowsPicture(dlg); }));
        CColorCStatic& panel = dlg.m_display1;
        const QRect place = panel.geometry();
        const QPoint centre = panel.mapToGlobal(panel.rect().center());
        QImage shot;
        ASSERT_TRUE(WaitFor([&] {
            shot = Screen();
            return RowIs(shot, centre.y(), centre.x() - 100, centre.x() + 100, true);
        })) << "the window does not show the picture";
        Save(shot, "fullscreen_x11_windowed.png");

        // The double-click: the panel covers the screen, the picture fills it.
        ASSERT_TRUE(ClickAt(centre, 1, 2));
        ASSERT_TRUE(WaitFor([&] {
            return dlg.m_bFullScreen && panel.isWindow() &&
                   panel.geometry() == QRect(0, 0, 1280, 1024);
        })) << "no full screen after the double-click";
        EXPECT_TRUE(CColorCStatic::IsFullScreen());
        ASSERT_TRUE(WaitFor([&] { return ShowsFilled(shot = Screen()); }))
            << "the picture does not fill the screen";
        Save(shot, "fullscreen_x11_filled.png");

        // A right click: the full-screen menu, its ratio item saying what it keeps.
        QMenu* menu = RightClickMenu();
        ASSERT_NE(menu, nullptr) << "no menu after the right click in full screen";
        EXPECT_EQ(Texts(menu),
                  (QStringList{LoadLangString(108), LoadLangString(112), LoadLangString(113),
                               LoadLangString(152), LoadLangString(154)}));
        QTest::qWait(100);  // the menu has drawn itself
        Save(Screen(), "fullscreen_x11_popup.png");
        ASSERT_TRUE(ClickRatio(menu));
        ASSERT_TRUE(WaitFor([&] { return !QApplication::activePopupWidget(); }));
        EXPECT_EQ(dlg.m_bKeepRatio, 0);
        ASSERT_TRUE(WaitFor([&] { return ShowsFitted(shot = Screen()); }))
            << "the ratio item did not fit the picture to its aspect ratio";
        Save(shot, "fullscreen_x11_fitted.png");

        // And back to the filled picture.
        menu = RightClickMenu();
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(Texts(menu).value(3), LoadLangString(153));
        ASSERT_TRUE(ClickRatio(menu));
        ASSERT_TRUE(WaitFor([&] { return !QApplication::activePopupWidget(); }));
        EXPECT_EQ(dlg.m_bKeepRatio, 1);
        ASSERT_TRUE(WaitFor([&] { return ShowsFilled(Screen()); }));

        // The second double-click: back at exactly its place in the window.
        auto backInPlace = [&] {
            return !dlg.m_bFullScreen && !CColorCStatic::IsFullScreen() && !panel.isWindow() &&
                   panel.parentWidget() == &dlg && panel.geometry() == place && panel.isVisible();
        };
        ASSERT_TRUE(ClickAt(QPoint(640, 512), 1, 2));
        ASSERT_TRUE(WaitFor(backInPlace)) << "the second double-click did not leave full screen";
        ASSERT_TRUE(WaitFor([&] {
            shot = Screen();
            return RowIs(shot, centre.y(), centre.x() - 100, centre.x() + 100, true);
        }));
        Save(shot, "fullscreen_x11_back.png");

        // Esc in full screen leaves it too, and the window stays.
        ASSERT_TRUE(ClickAt(centre, 1, 2));
        ASSERT_TRUE(WaitFor([&] { return dlg.m_bFullScreen && panel.isWindow(); }));
        ASSERT_TRUE(XDo({"key", "Escape"}));
        ASSERT_TRUE(WaitFor(backInPlace)) << "Esc did not leave full screen";
        EXPECT_TRUE(dlg.isVisible());
    }

    disktest::TempDir m_dir;
    const std::string m_rec = m_dir.File("wide.avi");
};

TEST_F(MainWindowFullScreenX11, DoubleClickRightClickRatioAndBackWithRealInput) {
    Environment env("");
    CKXPLAYDlg dlg;
    dlg.m_argv = QStringList{QStringLiteral("kxplay")};
    bool stepsRan = false;
    QTimer::singleShot(0, &dlg, [&] {
        Steps(dlg);
        stepsRan = true;
        // Whatever the steps left, the window ends.
        if (dlg.m_bFullScreen) dlg.m_display1.OnLButtonDblClk();
        dlg.done(0);
    });
    dlg.DoModal();
    EXPECT_TRUE(stepsRan);
    EXPECT_TRUE(env.boxes->Boxes().empty());
}

}  // namespace
