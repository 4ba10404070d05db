// The ToolBox from the main window on a camera card: the button opens it on the window's card
// drive and a close hands the chosen drive back; "kxplay format e" formats that card at start
// without a question and ends the program.
#include <QElapsedTimer>

#include "app/jobs/JobTestKit.h"
#include "app/mainwnd/MainWindowTestKit.h"
#include "dialogs/CFormatDlg.h"

using namespace mwtest;

namespace {

class MainWindowToolBox : public CardWindowSuite {
protected:
    static void SetUpTestSuite() {
        MakeCard("--size-mib 2300 --recordings 3 --seconds 2 --width 320 --height 240");
    }
    void SetUp() override {
        if (!s_skip.empty()) GTEST_SKIP() << s_skip;
        m_image = s_dir->File("copy.img");
        ASSERT_TRUE(jobtest::CopySparse(s_card, m_image));
        env = std::make_unique<Environment>("E=" + m_image);
    }
    std::string m_image;
};

TEST_F(MainWindowToolBox, ButtonOpensTheToolBoxOnTheWindowsCard) {
    Window w;
    ASSERT_EQ(w->m_nFileCount, 3);
    bool shown = false;
    jobtest::WhenModal<CFormatDlg>([&](CFormatDlg* dlg) {
        shown = true;
        EXPECT_EQ(dlg->DriveCombo()->currentText(), "E:\\");
        EXPECT_EQ(dlg->windowTitle(), LoadLangString(431));
        dlg->close();
    });
    ClickButton(*w, kxid::kToolBox);
    EXPECT_TRUE(shown);
    EXPECT_EQ(w->m_openDrives, std::vector<std::u16string>{u"E:\\"});
    EXPECT_TRUE(env->boxes->Boxes().empty());
}

TEST_F(MainWindowToolBox, CommandLineFormatFormatsWithoutAskingAndEnds) {
    const auto before = disktest::Fingerprint(m_image);
    Window w({"kxplay", "format", "e"});
    QElapsedTimer t;
    t.start();
    while (w->isVisible() && t.elapsed() < 120000) QTest::qWait(20);
    EXPECT_FALSE(w->isVisible()) << "the program ends after the format";
    EXPECT_EQ(env->BoxTexts(), std::vector<std::u16string>{Text(306)});
    EXPECT_FALSE(disktest::ChangedSectors(before, disktest::Fingerprint(m_image)).empty());
}

}  // namespace
