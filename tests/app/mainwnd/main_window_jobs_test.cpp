// The group jobs from the main window's own buttons, on a kxfixture camera card through the real
// engine: a group ticked in the file list and Save, KML or Delete clicked; the folder dialog and
// the questions answered through the test services; Stop during a backup; the ToolBox's repair.
// The card's sectors are hashed before and after; outputs are read by ffprobe and xmllint.
#include <QDir>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <filesystem>

#include "app/jobs/CGroupJobRunner.h"
#include "app/jobs/JobTestKit.h"
#include "app/mainwnd/MainWindowTestKit.h"
#include "dialogs/CFormatDlg.h"

namespace fs = std::filesystem;
using namespace mwtest;
using disktest::ChangedSectors;
using disktest::Fingerprint;
using disktest::Quote;

namespace {

constexpr int kFrames = 60;  // two seconds at 30 frames per second

// Ticks the check box of a file-list line with a click on it.
void TickListLine(CKXPLAYDlg& dlg, int line) {
    QTreeWidgetItem* item = dlg.FileList().topLevelItem(line);
    ASSERT_NE(item, nullptr);
    QStyleOptionViewItem opt;
    opt.initFrom(&dlg.FileList());
    opt.rect = dlg.FileList().visualItemRect(item);
    opt.features |= QStyleOptionViewItem::HasCheckIndicator;
    const QRect box = dlg.FileList().style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator,
                                                             &opt, &dlg.FileList());
    Click(dlg.FileList().viewport(), box.center());
    ASSERT_EQ(item->checkState(0), Qt::Checked) << "line " << line << " was not ticked";
}

bool Enabled(CKXPLAYDlg& dlg, int id) {
    QWidget* w = dlg.GetDlgItem(id);
    return w && w->isEnabled();
}

// Six 2-second recordings, two pictures side by side: 1-2 one group, 3 locked, 4 alone,
// 5 damaged, 6 alone.
class MainWindowJobs : public CardWindowSuite {
protected:
    static void SetUpTestSuite() {
        MakeCard(
            "--size-mib 2100 --recordings 6 --seconds 2 --width 320 --height 240"
            " --channels 2 --locked 3 --damaged 5",
            {"ffprobe", "xmllint"});
    }
    void SetUp() override {
        if (!Ready()) return;
        m_image = File("copy.img");
        ASSERT_TRUE(jobtest::CopySparse(Card(), m_image));
        m_out = File("out");
        fs::remove_all(m_out);
        fs::create_directories(m_out);
        env = std::make_unique<Environment>("E=" + m_image);
        m_before = Fingerprint(m_image);
        // After the services, which install the real dialogs the first time.
        dialogs = std::make_unique<kxp::ScriptedFileDialogs>();
        dialogs->Answer(QString::fromStdString(m_out));
    }

    static void WaitForJob(Window& w) {
        WaitFor([&] { return !w->JobRunner().JobRunning(); }, 60000);
    }
    // The window is idle again: bar hidden and at 0, transport and card commands usable.
    static void ExpectIdle(Window& w) {
        EXPECT_FALSE(w->JobRunner().JobRunning());
        EXPECT_FALSE(w->Progress().isVisible());
        EXPECT_EQ(w->Progress().GetPos(), 0);
        for (int id : {kxid::kOpen, kxid::kPlay, kxid::kSave, kxid::kFast, kxid::kSlow,
                       kxid::kSnapshot, kxid::kToolBox, kxid::kList, kxid::kGrid, kxid::kDelete,
                       kxid::kUnlock, kxid::kKml, kxid::kRepair})
            EXPECT_TRUE(Enabled(*w, id)) << "control " << id << " stays disabled";
    }
    std::vector<std::string> Outputs(const std::string& ext) {
        return jobtest::Outputs(m_out, ext);
    }
    void ExpectChangesOnlyIn(const std::vector<std::pair<uint64_t, uint64_t>>& allowed) {
        jobtest::ExpectChangesOnlyIn(m_before, m_image, allowed);
    }

    std::string m_image, m_out;
    disktest::SectorPrint m_before;
    std::unique_ptr<kxp::ScriptedFileDialogs> dialogs;
};

TEST_F(MainWindowJobs, SaveOfATickedGroupShowsProgressAndExportsEveryFrame) {
    Window w;
    ASSERT_EQ(w->Source().fileCount, 6);
    TickListLine(*w, 0);
    ClickButton(*w, kxid::kSave);
    ASSERT_EQ(dialogs->AskedSoFar().size(), 1u) << "the backup folder is asked for";
    EXPECT_EQ(w->Jobs().backupFolder.toStdString(), m_out + "/");
    // While the job runs the bar shows and only Stop of the transport is usable.
    ASSERT_TRUE(w->JobRunner().JobRunning());
    EXPECT_TRUE(w->Progress().isVisible());
    EXPECT_TRUE(Enabled(*w, kxid::kStop));
    for (int id : {kxid::kOpen, kxid::kPlay, kxid::kSave, kxid::kToolBox, kxid::kList, kxid::kGrid,
                   kxid::kDelete})
        EXPECT_FALSE(Enabled(*w, id)) << "control " << id << " usable during the job";
    WaitForJob(w);
    ExpectIdle(w);
    EXPECT_EQ(w->FileList().topLevelItem(0)->checkState(0), Qt::Unchecked);

    const auto outputs = Outputs(".avi");
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_EQ(outputs[0].rfind("G20", 0), 0u) << outputs[0];
    EXPECT_EQ(jobtest::VideoFrames(m_out + "/" + outputs[0]), 2 * kFrames);
    EXPECT_EQ(ChangedSectors(m_before, Fingerprint(m_image)), std::vector<uint64_t>{})
        << "a backup only reads the card";
    EXPECT_TRUE(env->boxes->Boxes().empty());
}

TEST_F(MainWindowJobs, KmlOfATickedGroupIsWellFormed) {
    Window w;
    TickListLine(*w, 0);
    ClickButton(*w, kxid::kKml);
    WaitForJob(w);
    ExpectIdle(w);
    const auto tracks = Outputs(".kml");
    ASSERT_EQ(tracks.size(), 1u);
    auto lint = disktest::Run("xmllint --noout " + Quote(m_out + "/" + tracks[0]));
    EXPECT_EQ(lint.status, 0) << lint.output;
}

TEST_F(MainWindowJobs, DeleteWithOkRemovesOneRecordingAndListsTheCardAgain) {
    Window w;
    ASSERT_EQ(w->FileList().topLevelItemCount(), 5);
    ASSERT_EQ(ListText(*w, 2, 0), "003");
    const uint64_t lockMap = QDiskSystem::Instance().GetLockMapAddress();
    const uint64_t base = jobtest::CardAddressOf(3);
    env->boxes->Answer(kxp::IDOK);
    ClickGridRow(*w, 4);  // the recording to be deleted is the one shown
    ASSERT_EQ(w->Files().curFilePos, 4);
    TickListLine(*w, 2);
    ClickButton(*w, kxid::kDelete);
    ASSERT_EQ(env->BoxTexts(), std::vector<std::u16string>{Text(351)});
    WaitForJob(w);
    ExpectIdle(w);
    EXPECT_EQ(w->Source().fileCount, 5);
    EXPECT_EQ(w->Files().rows.RowCount(), 5);
    ASSERT_EQ(w->FileList().topLevelItemCount(), 4);
    EXPECT_EQ(ListText(*w, 2, 0), "003 -Damaged");
    EXPECT_EQ(w->Source().state, "Working");
    ExpectChangesOnlyIn({{lockMap, lockMap + 512}, {base, base + 512}});
    EXPECT_FALSE(ChangedSectors(m_before, Fingerprint(m_image)).empty());
    // The recording that moved into the deleted one's place is the current one, and opens.
    EXPECT_EQ(w->Files().curFilePos, 4);
    EXPECT_TRUE(WaitFor([&] { return KX_IsOpen(w->Source().player) != 0; }));
}

TEST_F(MainWindowJobs, RepairFromTheToolBoxRepairsTheTickedDamagedGroup) {
    Window w;
    const uint64_t base = jobtest::CardAddressOf(4);
    TickListLine(*w, 3);
    ASSERT_EQ(ListText(*w, 3, 0), "004 -Damaged");
    jobtest::WhenModal<CFormatDlg>([](CFormatDlg* dlg) {
        dlg->OnRepair();
        dlg->close();
    });
    ClickButton(*w, kxid::kToolBox);
    WaitForJob(w);
    EXPECT_TRUE(WaitFor([&] { return !env->boxes->Boxes().empty(); }));
    EXPECT_EQ(env->BoxTexts(), std::vector<std::u16string>{Text(336)});
    ExpectIdle(w);
    EXPECT_FALSE(ChangedSectors(m_before, Fingerprint(m_image)).empty()) << "it was repaired";
    ExpectChangesOnlyIn({{base, base + kCardFileSize}});
    EXPECT_EQ(w->Source().fileCount, 6) << "the card is listed again";
}

TEST_F(MainWindowJobs, StopDuringABackupRemovesTheUnfinishedOutput) {
    // A protected group of two minutes, then sixteen minutes more, so that Stop falls into the
    // second group's output even on a busy machine.
    const std::string image = File("long.img");
    ASSERT_EQ(kxtest::RunFixture("card " + disktest::Quote(image) +
                                 " --size-mib 2300 --recordings 9 --seconds 120 --width 320"
                                 " --height 240 --channels 2 --locked 1"),
              "");
    dialogs.reset();
    env = std::make_unique<Environment>("E=" + image);
    dialogs = std::make_unique<kxp::ScriptedFileDialogs>();
    dialogs->Answer(QString::fromStdString(m_out));
    Window w;
    ASSERT_GE(w->FileList().topLevelItemCount(), 2);
    for (int line = 0; line < w->FileList().topLevelItemCount(); ++line) TickListLine(*w, line);
    ClickButton(*w, kxid::kSave);
    ASSERT_TRUE(WaitFor([&] { return Outputs(".avi").size() >= 2; }, 120000))
        << "the second group's output was begun";
    // The first group, a ninth of the seconds, is done: the bar stands at about a ninth.
    QCoreApplication::processEvents();
    EXPECT_TRUE(w->Progress().isVisible());
    EXPECT_NEAR(w->Progress().GetPos(), 11, 8);
    if (const char* shots = std::getenv("KX_SCREENSHOT_DIR"))
        w->grab().save(QDir(shots).filePath("main_window_backup.png"));
    const size_t groups = static_cast<size_t>(w->FileList().topLevelItemCount());
    ClickButton(*w, kxid::kStop);
    ExpectIdle(w);
    // The output begun last when Stop came is gone; every one that stays is whole: whole
    // recordings of two minutes each.
    const auto outputs = Outputs(".avi");
    ASSERT_FALSE(outputs.empty());
    EXPECT_LT(outputs.size(), groups) << "Stop came before the last group's end";
    EXPECT_EQ(jobtest::VideoFrames(m_out + "/" + outputs[0]), 120 * 30) << "the first group";
    for (const std::string& name : outputs) {
        const int frames = jobtest::VideoFrames(m_out + "/" + name);
        EXPECT_TRUE(frames > 0 && frames % (120 * 30) == 0) << name << ": " << frames << " frames";
    }
    EXPECT_TRUE(env->boxes->Boxes().empty());
}

}  // namespace
