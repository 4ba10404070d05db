// The real main window on a 1280 x 1024 screen: its size and every child's place in both view
// sizes are those of the layout, and pictures of it in four languages are written to
// $KX_BINARY_DIR/screenshots/ for a person to look at.
#include <QDir>

#include "app/mainwnd/MainWindowTestKit.h"
#include "app/settings/SettingsFile.h"
#include "platform/display/Screen.h"

using namespace mwtest;

namespace {

class MainWindowLayout : public CardWindowSuite {
protected:
    static void SetUpTestSuite() {
        TestAppWithScreen(1280, 1024);
        MakeCard(
            "--size-mib 2100 --recordings 5 --seconds 3 --width 320 --height 240"
            " --channels 2 --locked 2 --damaged 4 --gps-log");
    }

    // Every control the layout placed sits where it says, in the window's client area.
    static void ExpectPlacedAsLaidOut(CKXPLAYDlg& dlg) {
        const LayoutResult& r = dlg.Layout().Last();
        EXPECT_EQ(dlg.size(), r.window.size());
        int checked = 0;
        for (const auto& [id, rect] : r.controls) {
            QWidget* w = dlg.GetDlgItem(id);
            if (!w) continue;
            ++checked;
            EXPECT_EQ(w->geometry(), rect) << "control " << id;
        }
        EXPECT_GE(checked, 30);
    }
};

TEST_F(MainWindowLayout, BothViewSizesPlaceEveryControlOnAConfiguredScreen) {
    // Without the G-sensor panel, which would take the room above the list.
    ASSERT_TRUE(SettingsFile::WriteString(u"GSensor", u"Enable", "0"));
    Window w;
    ASSERT_EQ(kxp::GetScreenSize().width, 1280);
    EXPECT_EQ(w->size(), QSize(936, 505));
    EXPECT_EQ(w->Display().geometry(), QRect(QPoint(8, 38), QPoint(647, 277)));
    EXPECT_EQ(w->FileList().geometry(), QRect(QPoint(8, 289), QPoint(647, 448)));
    // The map panel opened at start heads the grid's column.
    ASSERT_NE(w->MapPanel(), nullptr);
    EXPECT_EQ(w->MapPanel()->geometry(), QRect(648, 38, 280, 280));
    EXPECT_EQ(w->Grid().geometry(), QRect(QPoint(648, 318), QPoint(927, 448)));
    EXPECT_EQ(w->GetDlgItem(kxid::kClose)->pos(), QPoint(886, 1));
    ExpectPlacedAsLaidOut(*w);
    // Without it the grid takes the whole column.
    ClickButton(*w, kxid::kMapBtn);
    ASSERT_EQ(w->MapPanel(), nullptr);
    EXPECT_EQ(w->size(), QSize(936, 505));
    EXPECT_EQ(w->Grid().geometry(), QRect(QPoint(648, 38), QPoint(927, 448)));
    ExpectPlacedAsLaidOut(*w);
    // The window lies on the screen.
    EXPECT_TRUE(QRect(0, 0, 1280, 1024).contains(w->frameGeometry()));

    ClickButton(*w, kxid::kSize);
    EXPECT_EQ(w->size(), QSize(1144, 585));
    EXPECT_EQ(w->Display().geometry(), QRect(QPoint(8, 38), QPoint(855, 357)));
    ExpectPlacedAsLaidOut(*w);
    EXPECT_TRUE(QRect(0, 0, 1280, 1024).contains(w->frameGeometry()));
}

TEST_F(MainWindowLayout, ScreenshotsInFourLanguagesAndBothViewSizes) {
    const QByteArray bin = qgetenv("KX_BINARY_DIR");
    if (bin.isEmpty()) GTEST_SKIP() << "KX_BINARY_DIR is not set";
    const QString dir = QString::fromLocal8Bit(bin) + "/screenshots";
    QDir().mkpath(dir);
    const std::pair<const char*, uint16_t> languages[] = {
        {"en", 1033}, {"ar", 14337}, {"ru", 1049}, {"zh", 2052}};
    for (const auto& [name, langId] : languages) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(SettingsFile::WriteString(u"System", u"LanguageID", QString::number(langId)));
        Window w;
        EXPECT_EQ(UiLangId(), langId);
        // Something plays, so that the readouts and the picture are filled.
        ClickGridRow(*w, 3);
        QTest::keyClick(&w->FileList(), Qt::Key_Space);
        ASSERT_TRUE(WaitFor([&] { return w->Readouts().labels[0].GetText() != "-"; }));
        QTest::keyClick(&w->FileList(), Qt::Key_Space);
        for (int mode : {5, 4}) {
            if (w->Playback().viewMode != mode) ClickButton(*w, kxid::kSize);
            // Paused, the picture is there in either size.
            EXPECT_TRUE(WaitFor([&] { return PanelShowsPicture(*w); })) << mode;
            QTest::qWait(100);
            const QString path =
                QString("%1/main_window_%2_mode%3.png").arg(dir).arg(name).arg(mode);
            EXPECT_TRUE(w->grab().save(path)) << path.toStdString();
        }
    }
    SetUiLangId(1033);
}

}  // namespace
