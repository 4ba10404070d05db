// Writes pictures of the backup dialog and the ToolBox, as they open on a camera card, to
// $KX_BINARY_DIR/screenshots/ for a person to look at. Nothing is compared with stored pictures.
#include <gtest/gtest.h>

#include <QDir>
#include <QTest>

#include "app/jobs/JobTestKit.h"
#include "app/jobs/JobWindowHost.h"
#include "dialogs/CBackUpDlg.h"
#include "dialogs/CFormatDlg.h"
#include "dialogs/ToolBoxTestHost.h"
#include "support/TestApp.h"

namespace {

// The folder is created under KX_BINARY_DIR, or under the current directory if that is unset or
// empty. Pending events are handled first so that the picture shows the finished window. A failed
// save ends only this function and marks the test as failed.
void Save(QWidget& w, const char* name) {
    const QByteArray bin = qgetenv("KX_BINARY_DIR");
    QDir dir(bin.isEmpty() ? QDir::currentPath() : QString::fromLocal8Bit(bin));
    dir.mkpath("screenshots");
    const QString path = QDir(dir.filePath("screenshots")).filePath(QString::fromLatin1(name));
    QCoreApplication::processEvents();
    ASSERT_TRUE(w.grab().toImage().save(path)) << path.toStdString();
    std::printf("screenshot: %s\n", qPrintable(path));
}

TEST(DialogScreenshots, BackupDialogAndToolBox) {
    if (const std::string missing = kxtest::MissingTool({}); !missing.empty())
        GTEST_SKIP() << missing;
    const kxtest::TempDir dir;
    const std::string card = dir.File("card.img");
    const std::string failed =
        kxtest::RunFixture("card " + disktest::Quote(card) +
                           " --size-mib 2300 --recordings 4 --seconds 2 --width 320 --height 240"
                           " --channels 2 --locked 4");
    ASSERT_EQ(failed, "");
    TestApp();
    InstallUiTextLoader();
    JobWindowHost host;
    CGroupJobRunner runner(host, host);
    host.Attach(runner);
    ASSERT_EQ(host.OpenCard(card), 4);
    host.folder = QString::fromStdString(dir.File(""));

    bool shot = false;
    jobtest::WhenModal<CBackUpDlg>([&](CBackUpDlg* dlg) {
        dlg->List()->topLevelItem(0)->setCheckState(0, Qt::Checked);
        dlg->List()->topLevelItem(2)->setCheckState(0, Qt::Checked);
        Save(*dlg, "backup_dialog.png");
        shot = true;
        dlg->reject();
    });
    runner.OnSave();
    EXPECT_TRUE(shot);

    ToolBoxTestHost toolHost;
    CFormatDlg toolbox(toolHost);
    toolbox.OnInitDialog();
    toolbox.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&toolbox));
    Save(toolbox, "toolbox.png");
    unsetenv("KXPLAY_DRIVES");
}

}  // namespace
