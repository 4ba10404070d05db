// The ToolBox from the main window on a camera card: the button opens it on the window's card
// drive and a close hands the chosen drive back; every way of choosing the UI language is kept
// at exit; "kxplay format e" formats that card at start without a question and ends the
// program.
#include <QElapsedTimer>

#include "app/CKXPLAYApp.h"
#include "app/jobs/JobTestKit.h"
#include "app/mainwnd/MainWindowTestKit.h"
#include "app/settings/SettingsFile.h"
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

// Every way the UI language is chosen is what the window saves at exit: start-up's choice from
// the settings file or from the user's default, the ToolBox's correction of a language it does
// not offer (or of none), and a language picked in the ToolBox.
TEST_F(MainWindowToolBox, EveryWayOfChoosingTheLanguageIsSavedAtExit) {
    enum Act { kNothing, kOpenToolBox, kPickGerman };
    const struct {
        const char* stored;  // System/LanguageID before the start; null: none
        const char* locale;  // the user's default language
        Act act;
        uint16_t langId;  // the UI language afterwards, and what the file holds after exit
    } cases[] = {
        {"1040", "C", kNothing, 1040},
        {nullptr, "de_DE.UTF-8", kNothing, 1031},
        {nullptr, "it_IT.UTF-8", kNothing, 1033},
        {"3082", "C", kOpenToolBox, 1033},
        {"0", "fr_FR.UTF-8", kOpenToolBox, 1036},
        {"1049", "C", kPickGerman, 1031},
    };
    const char* lcAll = std::getenv("LC_ALL");
    const std::string savedLcAll = lcAll ? lcAll : "";
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.stored ? c.stored : "(none)") + " " + c.locale + " act " +
                     std::to_string(c.act));
        Environment own("E=" + m_image);
        ::setenv("LC_ALL", c.locale, 1);
        if (c.stored) {
            ASSERT_TRUE(SettingsFile::WriteString(u"System", u"LanguageID", c.stored));
        }
        {
            Window w;
            bool shown = false;
            if (c.act != kNothing) {
                jobtest::WhenModal<CFormatDlg>([&](CFormatDlg* dlg) {
                    shown = true;
                    if (c.act == kPickGerman) {
                        const int german = LanguageRowOf(1031);
                        dlg->LanguageCombo()->setCurrentText(
                            QString::fromUtf16(LanguageTable[german].name));
                        QTest::mouseClick(dlg->Button(1139), Qt::LeftButton);
                    }
                    dlg->close();
                });
                ClickButton(*w, kxid::kToolBox);
                EXPECT_TRUE(shown);
            }
            EXPECT_EQ(UiLangId(), c.langId);
            EXPECT_EQ(uint16_t(theApp.m_wLangID), c.langId);
        }
        EXPECT_EQ(SettingsFile::ReadString(u"System", u"LanguageID", {}),
                  QString::number(c.langId));
    }
    if (lcAll) {
        ::setenv("LC_ALL", savedLcAll.c_str(), 1);
    } else {
        ::unsetenv("LC_ALL");
    }
    SetUiLangId(kLangEnglish);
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
