// Every window in every offered language, on a camera card: the main window, the source dialog,
// the backup dialog, the ToolBox, the About box, the colour-adjust panel and the message boxes.
// Each text must fit the control that shows it, measured with the control's own font and style
// (no pixel is compared with a stored picture); the few texts that the system's own layout has
// no room for are listed below with the reason. Pictures go to $KX_BINARY_DIR/screenshots/: the
// main window, the ToolBox, the backup and the source dialog in English, Arabic, Russian and
// Chinese; with KX_SCREENSHOTS=all in the environment, every window in all 18 languages.
#include <QMessageBox>
#include <QRegularExpression>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>

#include "app/TextFit.h"
#include "app/jobs/JobTestKit.h"
#include "app/mainwnd/MainWindowTestKit.h"
#include "app/settings/SettingsFile.h"
#include "app/settings/UiFonts.h"
#include "dialogs/CAboutDlg.h"
#include "dialogs/CBackUpDlg.h"
#include "dialogs/CFormatDlg.h"
#include "dialogs/CSourcegetDlg.h"
#include "dialogs/DialogTestKit.h"
#include "dialogs/coloradjust/CColorAdjustDlg.h"
#include "platform/qt/QtPlatformServices.h"

using namespace mwtest;

namespace {

// The file tag of each offered language, as its string table is named.
const std::map<uint16_t, const char*> kTags = {
    {1033, "en"},    {2052, "zh-Hans"}, {1028, "zh-Hant"}, {1049, "ru"}, {1041, "ja"},
    {1042, "ko"},    {14337, "ar"},     {1029, "cs"},      {1036, "fr"}, {1031, "de"},
    {1046, "pt-BR"}, {1034, "es"},      {1055, "tr"},      {1045, "pl"}, {1040, "it"},
    {1043, "nl"},    {1053, "sv"},      {1035, "fi"}};

// What the system's own layout has no room for: the languages (file tags) in which the control
// cuts its text, and why. A text that fits again must leave this list, and one that does not fit
// must be on it.
struct KnownClip {
    const char* langs;    // blank-separated file tags, or "*" for all
    const char* window;   // the window's name after the language's tag
    const char* control;  // a pattern the control's name matches whole
    const char* why;
};
const KnownClip kKnownClips[] = {
    {"en ru cs fr de pt-BR es tr pl it nl sv fi", "main window (view size 5)",
     R"(CColorListCtrl 1034 line \d+ column 0)",
     "the small view gives the list's first column 101 px (its base width and a fifth of what is "
     "left); after the check box and the group's picture, 69 px are left for the number and its "
     "mark, which is cut with an ellipsis; the picture still tells a locked group from a damaged "
     "one"},
    {"ru", "main window (view size 4)", R"(CColorListCtrl 1034 line \d+ column 0)",
     "the same column in the large view, 143 px, leaves 111 px for \"002 -Заблокировано\""},
    {"cs", "main window (view size 5)", "CColorHeaderCtrl column 4",
     "the last column's title runs under the list's scroll bar in the small view"},
    {"de", "main window (view size 5)", "CTransStatic",
     "the speed caption has 60 px before its value (the readout row's fixed places)"},
    {"de", "main window (view size 4)", "CTransStatic",
     "the speed caption has 60 px before its value (the readout row's fixed places)"},
    {"*", "toolbox", "QComboBox 1138 entry 9",
     "the language box lies between its box's left edge (350) and the time-zone label (490); "
     "\"Deutsch(Deutschland)\" shows whole in the open list, cut in the closed box"},
    {"zh-Hans zh-Hant ja ko", "toolbox", "QComboBox 1138 entry 10",
     "as above for \"Português(Brasil)\", whose Latin letters the CJK face draws wider"},
    {"de pt-BR es it", "toolbox", "QPushButton 1133",
     "the speed test's box lies between the map box (170) and the language box (350); its button "
     "has 170 px for the test's name"},
    {"pt-BR es", "toolbox", "QGroupBox 1132", "the same box's title, 178 px"},
    {"ru", "colour adjust", "QLabel 1148",
     "the panel is 190 px wide and its sliders take their bitmap's width: the labels have 72 px"},
    {"de", "colour adjust", "QLabel 1149", "the Reset label lies on its 64-px skin button"},
};

bool Listed(const KnownClip& k, const QString& tag) {
    const QString langs = QString::fromLatin1(k.langs);
    return langs == QLatin1String("*") || langs.split(QLatin1Char(' ')).contains(tag);
}

bool Matches(const KnownClip& k, const textfit::Clip& c, const QString& tag) {
    if (!Listed(k, tag) || c.window != tag + QLatin1Char(' ') + QString::fromUtf8(k.window))
        return false;
    const QRegularExpression control(
        QRegularExpression::anchoredPattern(QString::fromUtf8(k.control)));
    return control.match(c.control).hasMatch();
}

bool AllShots() {
    const char* v = std::getenv("KX_SCREENSHOTS");
    return v && std::string(v) == "all";
}

// The four languages whose pictures are always kept: a Latin, a right-to-left, a Cyrillic and a
// Chinese script.
bool Shoot(uint16_t langId) {
    return AllShots() || langId == 1033 || langId == 14337 || langId == 1049 || langId == 2052;
}

struct Shots {
    std::vector<QString> written;
    void Take(QWidget& w, const QString& name) {
        QCoreApplication::processEvents();
        const QString path = ShotPath(name + QStringLiteral(".png"));
        EXPECT_TRUE(w.grab().save(path)) << path.toStdString();
        written.push_back(path);
    }
};

class WindowTexts : public CardWindowSuite {
protected:
    static void SetUpTestSuite() {
        TestAppWithScreen(1280, 1024);
        InstallUiFonts();
        MakeCard(
            "--size-mib 2100 --recordings 5 --seconds 3 --width 320 --height 240"
            " --channels 2 --locked 2 --damaged 4 --gps-log");
    }

    void Collect(textfit::Finder& f) {
        for (const textfit::Clip& c : f.Clips()) clips.push_back(c);
    }

    // The modal dialog the click opens, checked and pictured, then closed.
    template <class Dlg>
    void Modal(const QString& tag, const QString& name, bool shoot,
               const std::function<void()>& open, const std::function<void(Dlg*)>& extra = {}) {
        bool seen = false;
        jobtest::WhenModal<Dlg>([&](Dlg* dlg) {
            seen = true;
            EXPECT_TRUE(QTest::qWaitForWindowExposed(dlg));
            textfit::Finder f(tag + QLatin1Char(' ') + name);
            f.Check(dlg);
            Collect(f);
            if (shoot) shots.Take(*dlg, name + QLatin1Char('_') + tag);
            if (extra) extra(dlg);
            static_cast<QDialog*>(dlg)->reject();
        });
        open();
        EXPECT_TRUE(seen) << name.toStdString();
    }

    // The ToolBox with the groups it hides and those below its client area shown, for a person
    // to read their texts; then as it was.
    void ShootEveryGroup(QDialog& toolbox, const QString& tag) {
        const QSize size = toolbox.size();
        std::vector<QWidget*> hidden;
        for (QWidget* w : toolbox.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (w->isHidden() && GetControlId(w) != 1061) hidden.push_back(w);
        for (QWidget* w : hidden) w->show();
        toolbox.setFixedSize(size.width(), toolbox.childrenRect().bottom() + 10);
        shots.Take(toolbox, QStringLiteral("toolbox_every_group_") + tag);
        // Nobody sees these groups, so what they cut is told, not failed.
        std::set<int> unseen;
        for (QWidget* w : toolbox.findChildren<QWidget*>())
            if (std::count(hidden.begin(), hidden.end(), w) || w->y() >= size.height())
                unseen.insert(GetControlId(w));
        textfit::Finder f(tag + QStringLiteral(" toolbox, every group shown"));
        f.Check(&toolbox);
        for (const textfit::Clip& c : f.Clips())
            if (unseen.count(c.id)) std::printf("unseen: %s\n", qPrintable(textfit::Describe(c)));
        for (QWidget* w : hidden) w->hide();
        toolbox.setFixedSize(size);
    }

    std::vector<textfit::Clip> clips;
    Shots shots;
};

TEST_F(WindowTexts, EveryWindowShowsItsTextsWholeInEveryLanguage) {
    for (const LANGUAGE_ITEM& row : LanguageTable) {
        const uint16_t langId = row.langId;
        const QString tag = QString::fromLatin1(kTags.at(langId));
        SCOPED_TRACE(tag.toStdString());
        const bool shoot = Shoot(langId);
        ASSERT_TRUE(SettingsFile::WriteString(u"System", u"LanguageID", QString::number(langId)));
        Window w;
        ASSERT_EQ(UiLangId(), langId);
        ASSERT_TRUE(WaitFor([&] { return w->m_listFiles.topLevelItemCount() > 0; }));
        // A moment of playback fills the readouts, then the picture stays paused.
        ClickGridRow(*w, 2);
        QTest::keyClick(&w->m_listFiles, Qt::Key_Space);
        ASSERT_TRUE(WaitFor([&] { return w->m_gpsLabel[0].GetText() != "-"; }));
        QTest::keyClick(&w->m_listFiles, Qt::Key_Space);
        ASSERT_TRUE(WaitFor([&] { return PanelShowsPicture(*w); }));

        // Both view sizes: the small one it starts in, then the large one and back.
        for (int mode : {5, 4}) {
            if (w->m_nViewMode != mode) ClickButton(*w, kxid::kSize);
            textfit::Finder main(tag + QStringLiteral(" main window (view size %1)").arg(mode));
            main.Check(&*w);
            for (int i = 0; i < 3; ++i)
                main.CheckTextLabel(w->m_gpsLabel[size_t(i)], w->m_gpsCaption[0]->font(),
                                    QStringLiteral("GPS readout %1").arg(i));
            Collect(main);
            if (shoot && (mode == 5 || AllShots()))
                shots.Take(*w,
                           QStringLiteral("main_window_%1%2").arg(tag, mode == 5 ? "" : "_large"));
        }
        ClickButton(*w, kxid::kSize);

        // The backup dialog of the second group, after the folder is chosen.
        ClickListLine(*w, 1);
        kxp::ScriptedFileDialogs folders;
        folders.Answer(QString::fromStdString(s_dir->Path()));
        Modal<CBackUpDlg>(tag, QStringLiteral("backup_dialog"), shoot,
                          [&] { ClickButton(*w, kxid::kSave); });
        // The About box opens from the ToolBox.
        Modal<CFormatDlg>(
            tag, QStringLiteral("toolbox"), shoot, [&] { ClickButton(*w, kxid::kToolBox); },
            [&](CFormatDlg* toolbox) {
                Modal<CAboutDlg>(tag, QStringLiteral("about_box"), AllShots(),
                                 [&] { Click(toolbox->Button(1013)); });
                if (AllShots()) ShootEveryGroup(*toolbox, tag);
            });

        ClickButton(*w, kxid::kColor);
        if (CColorAdjustDlg* colour = w->m_pColorAdjustDlg) {
            ASSERT_TRUE(QTest::qWaitForWindowExposed(colour));
            textfit::Finder f(tag + QStringLiteral(" colour adjust"));
            f.Check(colour);
            Collect(f);
            if (AllShots()) shots.Take(*colour, QStringLiteral("colour_adjust_") + tag);
            ClickButton(*w, kxid::kColor);
        } else {
            ADD_FAILURE() << "no colour-adjust panel";
        }

        // Message boxes as the platform's box service shows them.
        const std::pair<uint32_t, uint32_t> boxes[] = {
            {329, kxp::MB_OK | kxp::MB_ICONWARNING},
            {308, kxp::MB_YESNO | kxp::MB_DEFBUTTON2 | kxp::MB_ICONQUESTION},
            {310, kxp::MB_OK | kxp::MB_ICONWARNING}};
        for (const auto& [text, type] : boxes) {
            QMessageBox box(&*w);
            box.setWindowTitle(LoadLangString(147));
            box.setText(LoadLangString(text));
            kxp::SetUpMessageBox(box, type);
            box.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
            textfit::Finder f(tag + QStringLiteral(" box %1").arg(text));
            f.Check(&box);
            Collect(f);
            if (AllShots()) shots.Take(box, QStringLiteral("box_%1_%2").arg(text).arg(tag));
        }
        // Last: the window closes its source before it asks for another.
        Modal<CSourcegetDlg>(tag, QStringLiteral("source_dialog"), shoot,
                             [&] { ClickButton(*w, kxid::kOpen); });
    }
    SetUiLangId(kLangEnglish);

    for (const QString& p : shots.written) std::printf("screenshot: %s\n", qPrintable(p));
    std::set<QString> seenLangs[std::size(kKnownClips)];
    for (const textfit::Clip& c : clips) {
        const QString tag = c.window.section(QLatin1Char(' '), 0, 0);
        bool known = false;
        for (size_t k = 0; k < std::size(kKnownClips); ++k) {
            if (!Matches(kKnownClips[k], c, tag)) continue;
            known = true;
            seenLangs[k].insert(tag);
            std::printf("known: %s (%s)\n", qPrintable(textfit::Describe(c)), kKnownClips[k].why);
        }
        if (!known) ADD_FAILURE() << textfit::Describe(c).toStdString();
    }
    // Every listed clip is still there.
    for (size_t k = 0; k < std::size(kKnownClips); ++k)
        for (const auto& [langId, tagName] : kTags) {
            const QString tag = QString::fromLatin1(tagName);
            if (Listed(kKnownClips[k], tag) && !seenLangs[k].count(tag))
                ADD_FAILURE() << "no longer cut, to be taken off the list: " << tagName << " "
                              << kKnownClips[k].window << " " << kKnownClips[k].control;
        }
}

}  // namespace
