// The group jobs as the main window runs them, on a kxfixture camera card through the real
// engine: Save, KML, Delete, UnLock and Repair over checked groups and through the backup dialog,
// Stop during a backup, and the refusals (folder not writable or full, card write-protected).
// Every sector of the card is hashed before and after; outputs are read by ffprobe and xmllint.
#include <gtest/gtest.h>

#include <QDir>
#include <QTest>
#include <filesystem>

#include "app/jobs/JobTestKit.h"
#include "app/jobs/JobWindowHost.h"
#include "dialogs/CBackUpDlg.h"
#include "platform/messages/MessageBox.h"
#include "storage/card/QDiskFileIO.h"
#include "storage/card/QDiskSystem.h"
#include "support/TestApp.h"

namespace fs = std::filesystem;
using disktest::ChangedSectors;
using disktest::Fingerprint;
using disktest::Quote;

namespace {

// Frames in one recording. Group 1 holds three recordings, so its joined export is expected to
// have 180.
constexpr int kFrames = 60;  // two seconds at 30 frames per second

// Recordings 1-3 plain (group 1), 4-5 protected (group 2), 6 damaged (group 3); two channels.
class GroupJobsWindow : public kxtest::FixtureSuite<GroupJobsWindow> {
protected:
    static void SetUpTestSuite() {
        if (Need({"ffprobe", "xmllint", "mdir"}))
            Make("card", "master.img",
                 "--size-mib 2300 --recordings 6 --seconds 2 --width 320 --height 240"
                 " --channels 2 --locked 4,5 --damaged 6:index");
    }
    void SetUp() override {
        if (!Ready()) return;
        TestApp();
        m_image = File("card.img");
        ASSERT_TRUE(jobtest::CopySparse(File("master.img"), m_image));
        m_out = File("out");
        fs::remove_all(m_out);
        fs::create_directories(m_out);
        host = std::make_unique<JobWindowHost>();
        runner = std::make_unique<CGroupJobRunner>(*host, *host);
        host->Attach(*runner);
        ASSERT_EQ(host->OpenCard(m_image), 6);
        host->folder = QString::fromStdString(m_out + "/");
        ASSERT_EQ(host->lines.size(), 3u) << "three groups";
        m_before = Fingerprint(m_image);
    }
    void TearDown() override {
        runner.reset();
        host.reset();
        unsetenv("KXPLAY_DRIVES");
        kxp::DriveMap::Instance().Reload();
    }

    static uint64_t Base(int k) { return jobtest::CardAddressOf(k); }
    void ExpectChangesOnlyIn(const std::vector<std::pair<uint64_t, uint64_t>>& allowed) {
        jobtest::ExpectChangesOnlyIn(m_before, m_image, allowed);
    }
    std::vector<std::string> Outputs(const std::string& ext) {
        return jobtest::Outputs(m_out, ext);
    }
    static int VideoFrames(const std::string& file) { return jobtest::VideoFrames(file); }
    // Seconds of sound that ffmpeg decodes from the file.
    static double AudioSeconds(const std::string& file) {
        auto rate = disktest::Run(
            "ffprobe -v error -select_streams a:0 -show_entries "
            "stream=sample_rate -of csv=p=0 " +
            Quote(file));
        auto bytes = disktest::Run("ffmpeg -v error -i " + Quote(file) +
                                   " -map 0:a -f s16le -ac 1 - | wc -c");
        const double r = std::atof(rate.output.c_str());
        return r > 0 ? std::atof(bytes.output.c_str()) / 2 / r : -1;
    }

    std::string m_image, m_out;
    disktest::SectorPrint m_before;
    // Declared before the runner, so that even plain member destruction, which runs in reverse
    // order, would remove the runner first.
    std::unique_ptr<JobWindowHost> host;
    std::unique_ptr<CGroupJobRunner> runner;
};

TEST_F(GroupJobsWindow, SaveOfACheckedGroupExportsEveryFrameAndTheSound) {
    host->lines[0].checked = true;
    runner->OnSave();
    EXPECT_TRUE(host->progressShown);
    ASSERT_TRUE(host->WaitForJob());
    EXPECT_FALSE(host->progressShown);
    EXPECT_EQ(host->buttonStates.back(), ButtonState::Ready);
    for (int p : host->progress) EXPECT_LE(p, 100);
    EXPECT_FALSE(host->lines[0].checked);

    const auto outputs = Outputs(".avi");
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_EQ(outputs[0].rfind("G20", 0), 0u) << outputs[0];
    const std::string out = m_out + "/" + outputs[0];
    EXPECT_EQ(VideoFrames(out), 3 * kFrames);
    EXPECT_NEAR(AudioSeconds(out), 6.0, 0.1);
    EXPECT_EQ(ChangedSectors(m_before, Fingerprint(m_image)), std::vector<uint64_t>{})
        << "a backup only reads the card";

    // The export opens again as a recording of a PC folder.
    KX_Close(host->player);
    KX_SetSourceKind(host->player, kSourceKindFiles);
    EXPECT_EQ(KX_LoadFileList(host->player, kxp::Utf8ToUtf16(m_out).c_str()), 1);
}

TEST_F(GroupJobsWindow, BackupDialogMergesTickedRunsAndNamesThemByTheirStart) {
    bool shown = false;
    // The handler is registered before OnSave because that call does not return until the dialog
    // is closed. The flag shows that the handler ran; without it the checks inside could be passed
    // over silently.
    jobtest::WhenModal<CBackUpDlg>([&](CBackUpDlg* dlg) {
        shown = true;
        EXPECT_EQ(dlg->windowTitle(), LoadLangString(421));
        ASSERT_EQ(dlg->List()->topLevelItemCount(), 3);
        EXPECT_EQ(dlg->List()->topLevelItem(2)->text(0), "G1-3");
        // Lines 1 and 3 by mouse on their check boxes.
        for (int line : {0, 2}) {
            QTreeWidgetItem* item = dlg->List()->topLevelItem(line);
            // The item rectangle is in viewport coordinates, so the click goes to the viewport and
            // not to the list widget itself. Ten pixels from the left edge aims at the check box.
            const QRect r = dlg->List()->visualItemRect(item);
            QTest::mouseClick(dlg->List()->viewport(), Qt::LeftButton, {},
                              QPoint(r.left() + 10, r.center().y()));
            // Where the check box sits depends on the widget style. If the click missed it, the
            // tick is set directly, so the rest of the test does not hang on the style.
            if (item->checkState(0) != Qt::Checked) item->setCheckState(0, Qt::Checked);
        }
        EXPECT_NE(dlg->SizeLabel()->text(), "?   MB");
        QTest::mouseClick(dlg->SaveButton(), Qt::LeftButton);
    });
    runner->OnSave();  // nothing checked: the dialog
    ASSERT_TRUE(shown);
    ASSERT_EQ(runner->Jobs().size(), 2u);
    EXPECT_EQ(runner->Jobs()[0].nFirst, 0u);
    EXPECT_EQ(runner->Jobs()[1].nFirst, 2u);
    ASSERT_TRUE(host->WaitForJob());
    const auto outputs = Outputs(".avi");
    ASSERT_EQ(outputs.size(), 2u);
    for (const std::string& name : outputs) {
        EXPECT_EQ(name.rfind("F20", 0), 0u) << name;
        // Each run is a single recording, so each file holds 60 frames, not the 180 of the whole
        // group.
        EXPECT_EQ(VideoFrames(m_out + "/" + name), kFrames) << name;
    }
}

TEST_F(GroupJobsWindow, BackupDialogWithoutTicksStartsNothingAndClearsTheKind) {
    kxp::RecordingMessageBoxes boxes;
    bool shown = false;
    jobtest::WhenModal<CBackUpDlg>([&](CBackUpDlg* dlg) {
        shown = true;
        EXPECT_EQ(dlg->JobKind(), GroupJobKind::Delete);
        QCheckBox* all = dlg->AllBox();
        // The click goes near the left edge at half height, onto the indicator, since the middle
        // of a wide check box may lie beyond its text.
        QTest::mouseClick(all, Qt::LeftButton, {}, QPoint(8, all->height() / 2));
        EXPECT_TRUE(all->isChecked());
        for (int i = 0; i < dlg->List()->topLevelItemCount(); ++i)
            EXPECT_EQ(dlg->List()->topLevelItem(i)->checkState(0), Qt::Checked);
        // One line unticked: the box clears.
        dlg->List()->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
        EXPECT_FALSE(all->isChecked());
        for (int i = 0; i < dlg->List()->topLevelItemCount(); ++i)
            dlg->List()->topLevelItem(i)->setCheckState(0, Qt::Unchecked);
        // With the last tick gone the label must return to its placeholder, which the backup test
        // expects to disappear once lines are ticked.
        EXPECT_EQ(dlg->SizeLabel()->text(), "?   MB");
        QTest::mouseClick(dlg->SaveButton(), Qt::LeftButton);
    });
    runner->OnDelete();  // nothing checked, the selected group holds no protected recording
    ASSERT_TRUE(shown);
    // Neither a question nor an error may appear: a dialog closed without ticks counts as nothing
    // to do.
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_FALSE(runner->JobRunning());
    EXPECT_FALSE(runner->DeleteFlag()) << "the dialog started nothing";
    EXPECT_EQ(ChangedSectors(m_before, Fingerprint(m_image)), std::vector<uint64_t>{});
}

TEST_F(GroupJobsWindow, UnlockThroughTheDialogShowsTheRowsUnlockedOnceStarted) {
    // Groups count from zero here, so this selects group 2, the two protected recordings, and the
    // dialog lists two lines.
    host->selectedGroup = 1;
    jobtest::WhenModal<CBackUpDlg>([&](CBackUpDlg* dlg) {
        EXPECT_EQ(dlg->windowTitle(), LoadLangString(32791));
        ASSERT_EQ(dlg->List()->topLevelItemCount(), 2);
        dlg->List()->topLevelItem(0)->setCheckState(0, Qt::Checked);
        QTest::mouseClick(dlg->SaveButton(), Qt::LeftButton);
    });
    runner->OnUnlock();
    EXPECT_TRUE(runner->JobRunning());
    // This is checked before waiting for the job, because the rows change when it starts. Index 3
    // is recording 4, the ticked one; recording 5 was not ticked and must stay locked.
    EXPECT_FALSE(host->rows[3].IsLocked());
    EXPECT_TRUE(host->rows[4].IsLocked());
    ASSERT_TRUE(host->WaitForJob());
    const uint64_t lockMap = QDiskSystem::Instance().GetLockMapAddress();
    ExpectChangesOnlyIn({{lockMap, lockMap + 512}});
}

TEST_F(GroupJobsWindow, KmlOfOnlyDamagedGroupsStartsNothingAndReturnsToIdle) {
    // Group 3 holds nothing but the damaged recording, so there is no track to collect.
    host->lines[2].checked = true;
    runner->OnOutputKml();
    EXPECT_FALSE(runner->JobRunning()) << "no records: no job, and the window is idle again";
    EXPECT_TRUE(host->controlsEnabled);
    EXPECT_FALSE(host->progressShown);
    EXPECT_FALSE(runner->KmlFlag());
    EXPECT_TRUE(Outputs(".kml").empty());
}

TEST_F(GroupJobsWindow, KmlOfTheGroupIsWellFormed) {
    host->lines[0].checked = true;
    runner->OnOutputKml();
    ASSERT_TRUE(host->WaitForJob());
    const auto tracks = Outputs(".kml");
    ASSERT_EQ(tracks.size(), 1u);
    // With --noout xmllint prints no document, only its complaints, so the output is useful as the
    // failure message.
    auto lint = disktest::Run("xmllint --noout " + Quote(m_out + "/" + tracks[0]));
    EXPECT_EQ(lint.status, 0) << lint.output;
    EXPECT_FALSE(runner->KmlFlag());
}

TEST_F(GroupJobsWindow, StopDuringABackupRemovesOnlyTheUnfinishedOutput) {
    // A short protected group, then one of four minutes, so that Stop falls into its output.
    // 720 x 240 pictures are re-encoded with their lines doubled, slow enough that the second
    // output is still being written when Stop comes (a copied output can be done at once).
    const std::string image = File("long.img");
    ASSERT_EQ(kxtest::RunFixture("card " + disktest::Quote(image) +
                                 " --size-mib 2300 --recordings 3 --seconds 120 --width 720"
                                 " --height 240 --locked 1"),
              "");
    ASSERT_EQ(host->OpenCard(image), 3);
    ASSERT_EQ(host->lines.size(), 2u);
    host->lines[0].checked = true;
    host->lines[1].checked = true;
    runner->OnSave();
    ASSERT_TRUE(runner->JobRunning());
    QElapsedTimer t;
    t.start();
    while (Outputs(".avi").size() < 2 && runner->JobRunning() && t.elapsed() < 120000) {
        QCoreApplication::processEvents();
    }
    ASSERT_EQ(Outputs(".avi").size(), 2u) << "the second group's output was begun";
    runner->OnStop();
    EXPECT_FALSE(runner->JobRunning());
    EXPECT_TRUE(host->controlsEnabled);
    const auto outputs = Outputs(".avi");
    ASSERT_EQ(outputs.size(), 1u) << "the unfinished output is gone";
    EXPECT_EQ(VideoFrames(m_out + "/" + outputs[0]), 120 * 30) << "the finished one stays";
}

TEST_F(GroupJobsWindow, DeleteAsksAndTouchesOnlyItsRecordingsAndTheLockMap) {
    kxp::RecordingMessageBoxes boxes;
    host->lines[0].checked = true;
    // Answers are given in advance because the message box is raised and answered inside OnDelete.
    boxes.Answer(kxp::IDCANCEL);
    runner->OnDelete();
    EXPECT_FALSE(runner->DeleteFlag());
    EXPECT_FALSE(host->lines[0].checked);
    EXPECT_FALSE(runner->JobRunning());

    const uint64_t lockMap = QDiskSystem::Instance().GetLockMapAddress();
    std::vector<std::pair<uint64_t, uint64_t>> owned = {{lockMap, lockMap + 512}};
    // Deleting may touch the first sector of each recording in the group, besides the lock map
    // sector; the video data behind it must stay as it was.
    for (int k = 0; k < 3; ++k) owned.push_back({Base(k), Base(k) + 512});
    // The cancelled attempt cleared the check mark, so it has to be set again.
    host->lines[0].checked = true;
    host->clickedPosition = 5;  // the fifth recording is shown
    boxes.Answer(kxp::IDOK);
    runner->OnDelete();
    ASSERT_TRUE(host->WaitForJob());
    // One box from the cancelled attempt and one from the accepted one: the finished delete adds
    // no message of its own.
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_EQ(kxp::ToQString(boxes.Boxes()[1].text), LoadLangString(351));
    ExpectChangesOnlyIn(owned);
    EXPECT_EQ(host->fileCount, 3) << "the list is read again";
    // The fifth recording becomes the second once the three before it are gone, which is index 1
    // counted from zero.
    EXPECT_EQ(host->shownRecording, 1) << "the shown recording keeps its place";
    EXPECT_FALSE(runner->DeleteFlag());
}

TEST_F(GroupJobsWindow, DeleteOnALoopDevice) {
    disktest::LoopDevice loop(m_image);
    if (loop.Path().empty()) GTEST_SKIP() << loop.Reason();
    ASSERT_EQ(host->OpenCard(loop.Path()), 6);
    // The address is read after the loop device is opened, so that it belongs to the card now in
    // use.
    const uint64_t lockMap = QDiskSystem::Instance().GetLockMapAddress();
    std::vector<std::pair<uint64_t, uint64_t>> owned = {{lockMap, lockMap + 512}};
    // Indexes 3 and 4 are the protected recordings 4 and 5: once confirmed, a checked group is
    // deleted in spite of its protection.
    for (int k = 3; k < 5; ++k) owned.push_back({Base(k), Base(k) + 512});
    kxp::RecordingMessageBoxes boxes;
    host->lines[1].checked = true;
    boxes.Answer(kxp::IDOK);
    runner->OnDelete();
    ASSERT_TRUE(host->WaitForJob());
    // Writes to the block device may still be in the system's cache, while the fingerprint reads
    // the image file behind it. The sync brings them down first.
    disktest::Run("sync");
    ExpectChangesOnlyIn(owned);
    EXPECT_EQ(host->fileCount, 4);
}

TEST_F(GroupJobsWindow, UnlockClearsTheMarkAndOnlyTheLockMapChanges) {
    kxp::RecordingMessageBoxes boxes;
    const uint64_t lockMap = QDiskSystem::Instance().GetLockMapAddress();
    host->lines[1].checked = true;
    boxes.Answer(kxp::IDOK);
    runner->OnUnlock();
    ASSERT_TRUE(host->WaitForJob());
    ExpectChangesOnlyIn({{lockMap, lockMap + 512}});
    // An empty list would let the loop below pass without checking a single row.
    ASSERT_FALSE(host->rows.empty());
    for (const FileRowInfo& r : host->rows) EXPECT_FALSE(r.IsLocked());
    EXPECT_FALSE(host->lines[1].text.contains(LoadLangString(174)));
}

TEST_F(GroupJobsWindow, RepairOfTheDamagedGroupWritesOnlyInsideItsFile) {
    kxp::RecordingMessageBoxes boxes;
    host->lines[0].checked = true;  // not damaged: left out of a repair
    host->lines[2].checked = true;
    // Index 5 is recording 6. Its range spans the whole card file, since a repair may write
    // anywhere in it, but not into a neighbour or the lock map.
    const uint64_t base = Base(5);
    runner->RunRepair();
    ASSERT_TRUE(host->WaitForJob());
    ASSERT_FALSE(boxes.Boxes().empty());
    EXPECT_EQ(kxp::ToQString(boxes.Boxes().back().text), LoadLangString(336));
    // A repair that did nothing would also pass the range check below, so a change is demanded
    // separately.
    EXPECT_FALSE(ChangedSectors(m_before, Fingerprint(m_image)).empty()) << "it was repaired";
    ExpectChangesOnlyIn({{base, base + kCardFileSize}});
    EXPECT_FALSE(runner->RepairMode());
}

TEST_F(GroupJobsWindow, BackupIntoAFolderThatCannotTakeItWritesNothing) {
    kxp::RecordingMessageBoxes boxes;
    // Not writable: refused before the job.
    host->folder = QString::fromStdString(m_out + "/missing/");
    host->lines[0].checked = true;
    runner->OnSave();
    EXPECT_FALSE(runner->JobRunning());
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(kxp::ToQString(boxes.Boxes()[0].text), LoadLangString(305));

    // A folder too small for the export: the disk-full text and no partial file.
    const std::string small = File("small");
    fs::create_directories(small);
    disktest::Mount tmpfs("tmpfs", "tmpfs -o size=256k", small);
    if (!tmpfs.Mounted()) GTEST_SKIP() << tmpfs.Reason();
    host->folder = QString::fromStdString(small + "/");
    host->lines[0].checked = true;
    runner->OnSave();
    ASSERT_TRUE(host->WaitForJob());
    ASSERT_EQ(boxes.Boxes().size(), 2u) << "the export's own box, once";
    EXPECT_EQ(kxp::ToQString(boxes.Boxes()[1].text), LoadLangString(353));
    EXPECT_TRUE(fs::is_empty(small)) << "no partial output is left";
    EXPECT_TRUE(host->controlsEnabled);
}

TEST_F(GroupJobsWindow, WriteProtectedCardRefusesTheCardJobs) {
    // The second argument attaches the image read-only, which stands for the card's write-protect
    // switch.
    disktest::LoopDevice loop(m_image, true);
    if (loop.Path().empty()) GTEST_SKIP() << loop.Reason();
    ASSERT_EQ(host->OpenCard(loop.Path()), 6);
    kxp::RecordingMessageBoxes boxes;
    // Each job gets a group it would accept on a writable card: plain for delete, protected for
    // unlock, damaged for repair. The refusal can then come only from the write protection.
    const struct {
        const char* what;
        int line;
        std::function<void()> run;
    } cases[] = {
        {"delete", 0, [&] { runner->OnDelete(); }},
        {"unlock", 1, [&] { runner->OnUnlock(); }},
        {"repair", 2, [&] { runner->RunRepair(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The recorder keeps the boxes of all three cases, so the count is taken per case;
        // otherwise an earlier refusal could pass for this one.
        const size_t before = boxes.Boxes().size();
        host->lines[c.line].checked = true;
        boxes.Answer(kxp::IDOK);
        c.run();
        ASSERT_TRUE(host->WaitForJob());
        ASSERT_FALSE(boxes.Boxes().empty());
        EXPECT_EQ(kxp::ToQString(boxes.Boxes().back().text), LoadLangString(328));
        EXPECT_GT(boxes.Boxes().size(), before);
        // The kind is cleared with the failure: the next Save with nothing checked is a backup.
        EXPECT_FALSE(runner->DeleteFlag() || runner->UnlockFlag() || runner->RepairFlag());
        EXPECT_EQ(runner->Kind(), GroupJobKind::Backup);
        EXPECT_EQ(host->fileCount, 6) << "the rows are read again";
        EXPECT_TRUE(host->controlsEnabled);
    }
    // Compared once after all three jobs, so a write by any of them would show.
    EXPECT_EQ(ChangedSectors(m_before, Fingerprint(m_image)), std::vector<uint64_t>{});
}

}  // namespace
