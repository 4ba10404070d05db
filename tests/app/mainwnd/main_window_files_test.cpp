// The main window on recording files of the PC: files dropped onto it, a folder chosen as the
// source, a cancelled choice, and inputs that are no recordings, each answered with the
// system's own message and nothing broken.
#include <QMimeData>
#include <QUrl>
#include <filesystem>

#include "app/mainwnd/MainWindowTestKit.h"

using namespace mwtest;

namespace {

class MainWindowFiles : public kxtest::FixtureSuite<MainWindowFiles> {
protected:
    static void SetUpTestSuite() {
        if (!Need()) return;
        std::filesystem::create_directories(File("recs"));
        for (int i = 1; i <= 4; ++i)
            Make("rec", RecName(i), "--seconds 2 --width 320 --height 240 --audio pcm --gps");
    }
    void SetUp() override {
        if (!Ready()) return;
        env = std::make_unique<Environment>("");
    }
    static std::string RecName(int i) { return "recs/rec" + std::to_string(i) + ".avi"; }
    static std::string Rec(int i) { return File(RecName(i)); }

    // Drops the paths onto the window as a file manager does.
    static void Drop(CKXPLAYDlg& dlg, const QStringList& paths) {
        // The events keep only a pointer to this object, so it has to outlive both sendEvent
        // calls.
        QMimeData data;
        QList<QUrl> urls;
        for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
        data.setUrls(urls);
        const QPointF at(dlg.width() / 2.0, dlg.height() / 2.0);
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&dlg, &enter);
        // Qt creates a drag event as ignored, so acceptance has to come from the window. A failure
        // here returns from Drop alone; the calling test goes on.
        ASSERT_TRUE(enter.isAccepted());
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // sendEvent returns after the window has handled the drop, so callers can check the result
        // at once.
        QCoreApplication::sendEvent(&dlg, &drop);
    }

    std::unique_ptr<Environment> env;
};

TEST_F(MainWindowFiles, ThreeDroppedFilesOpenAsOneListWithTheFirstShownStopped) {
    Window w;
    EXPECT_FALSE(KX_IsOpen(w->Source().player));  // no card: nothing opened, nothing said
    Drop(*w, {QString::fromStdString(Rec(1)), QString::fromStdString(Rec(2)),
              QString::fromStdString(Rec(3))});
    EXPECT_EQ(w->Source().kind, SourceKind::List);
    EXPECT_EQ(w->Source().fileCount, 3);
    EXPECT_EQ(w->Files().rows.RowCount(), 3);
    EXPECT_EQ(w->Source().state, "Working");
    EXPECT_TRUE(KX_IsOpen(w->Source().player));
    EXPECT_FALSE(KX_IsPlaying(w->Source().player));
    EXPECT_EQ(w->Files().curFilePos, 1);
    EXPECT_GE(w->FileList().topLevelItemCount(), 1);
    // Space plays it; the slider follows.
    QTest::keyClick(&w->FileList(), Qt::Key_Space);
    ASSERT_TRUE(WaitFor([&] { return w->PositionSlider().GetPos() > 3; }));
    EXPECT_TRUE(env->boxes->Boxes().empty());
}

TEST_F(MainWindowFiles, ARecordingThatVanishedFromTheListIsToldAboutWhenClicked) {
    kxtest::TempDir dir;
    QStringList paths;
    for (int i = 1; i <= 3; ++i) {
        const std::string copy = dir.File("r" + std::to_string(i) + ".avi");
        std::filesystem::copy_file(Rec(i), copy);
        paths << QString::fromStdString(copy);
    }
    Window w;
    Drop(*w, paths);
    ASSERT_EQ(w->Files().rows.RowCount(), 3);
    std::filesystem::remove(paths[1].toStdString());
    ClickGridRow(*w, 2);
    ASSERT_TRUE(WaitFor([&] { return !env->boxes->Boxes().empty(); }));
    EXPECT_EQ(env->boxes->Boxes().back().text, Text(302));
    EXPECT_EQ(env->boxes->Boxes().back().caption, Text(147));
    EXPECT_EQ(w->Files().rows.RowCount(), 3);
    // The others still play.
    ClickGridRow(*w, 3);
    EXPECT_TRUE(KX_IsOpen(w->Source().player));
    EXPECT_EQ(env->boxes->Boxes().size(), 1u);
}

TEST_F(MainWindowFiles, AFolderChosenAsSourceListsItsRecordingsAndCancelLeavesNothingOpen) {
    Window w;
    const QString folder = QString::fromStdString(File("recs"));
    bool choose = true;
    w->SetSourceChooser([&](SourceChoice& c) {
        if (!choose) return false;
        c.kind = SourceKind::List;
        c.sourcePaths = {folder};
        return true;
    });
    ClickButton(*w, kxid::kOpen);
    EXPECT_EQ(w->Source().fileCount, 4);
    EXPECT_TRUE(KX_IsOpen(w->Source().player));
    choose = false;
    ClickButton(*w, kxid::kOpen);
    EXPECT_FALSE(KX_IsOpen(w->Source().player));
    EXPECT_EQ(w->FileList().topLevelItemCount(), 0);
    EXPECT_TRUE(w->Source().state.isEmpty());
    EXPECT_FALSE(w->GetDlgItem(kxid::kPlay)->isEnabled());
    EXPECT_TRUE(w->GetDlgItem(kxid::kOpen)->isEnabled());
    EXPECT_TRUE(env->boxes->Boxes().empty());
}

TEST_F(MainWindowFiles, InputsThatAreNoRecordingsGetTheSystemsMessage) {
    kxtest::TempDir bad;
    const std::string oneByte = bad.File("one.avi");
    disktest::WriteText(oneByte, "x");
    std::filesystem::create_directories(bad.File("empty"));
    const std::string vanished = bad.File("gone.avi");
    ASSERT_EQ(
        disktest::Run("cp " + disktest::Quote(Rec(1)) + " " + disktest::Quote(vanished)).status, 0);
    std::filesystem::remove(vanished);
    Window w;
    for (const std::string& path : {oneByte, bad.File("empty"), vanished}) {
        SCOPED_TRACE(path);
        const size_t before = env->boxes->Boxes().size();
        Drop(*w, {QString::fromStdString(path)});
        ASSERT_EQ(env->boxes->Boxes().size(), before + 1);
        EXPECT_EQ(env->boxes->Boxes().back().text, Text(355));
        EXPECT_FALSE(KX_IsOpen(w->Source().player));
        EXPECT_EQ(w->FileList().topLevelItemCount(), 0);
        EXPECT_TRUE(w->GetDlgItem(kxid::kOpen)->isEnabled());
    }
    // The window still works: good files open after the bad ones.
    Drop(*w, {QString::fromStdString(Rec(4))});
    EXPECT_TRUE(KX_IsOpen(w->Source().player));
}

TEST_F(MainWindowFiles, ACardImageThatIsNoCameraCardOpensNothingAtStartUp) {
    kxtest::TempDir dir;
    const std::string image = dir.File("blank.img");
    disktest::WriteText(image, "");
    std::filesystem::resize_file(image, 64 << 20);
    Environment blank("E=" + image);
    Window w;
    EXPECT_FALSE(KX_IsOpen(w->Source().player));
    EXPECT_EQ(w->FileList().topLevelItemCount(), 0);
    EXPECT_TRUE(blank.boxes->Boxes().empty());
    EXPECT_TRUE(w->GetDlgItem(kxid::kOpen)->isEnabled());
}

}  // namespace
