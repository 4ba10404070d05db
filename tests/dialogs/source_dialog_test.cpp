// The source dialog on camera card images named in KXPLAY_DRIVES, driven by synthesised clicks and
// keys, with the real engine's controller and card checks behind it. File and folder choices are
// answered by the scripted dialog service; message boxes by the recorder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "app/settings/LangStrings.h"
#include "app/settings/SettingsFile.h"
#include "dialogs/CSourcegetDlg.h"
#include "dialogs/DialogTestKit.h"
#include "engine/KX.h"
#include "engine/KXCtrl.h"
#include "platform/disk/DriveMap.h"
#include "platform/messages/MessageBox.h"
#include "platform/qt/QtFileDialogs.h"
#include "platform/text/TextConv.h"
#include "support/DiskTestTools.h"
#include "support/FixtureSuite.h"
#include "support/TestApp.h"
#include "support/WholeFile.h"

namespace {

using disktest::Quote;

QString Text(uint32_t id) {
    return LoadLangString(id);
}
std::u16string U16(const QString& s) {
    return s.toStdU16String();
}

class SourceDialog : public kxtest::FixtureSuite<SourceDialog>, public WithApp {
protected:
    static void SetUpTestSuite() {
        if (!Need() || !Make("card", "card.img",
                             "--size-mib 2300 --recordings 2 --seconds 1 --width 320 --height 240"))
            return;
        std::filesystem::create_directories(File("rec"));
        Make("rec", "rec/a.avi", "--seconds 1 --width 320 --height 240");
    }
    void SetUp() override {
        if (!Ready()) return;
        setenv("KXPLAY_CONFIG_DIR", File("config").c_str(), 1);
        SetUiLangId(kLangEnglish);
        ctrlSlots[0] = KX_CreateCtrl();
        ASSERT_NE(ctrlSlots[0], nullptr);
    }
    void TearDown() override {
        for (KXCtrl*& c : ctrlSlots) {
            if (c) KX_DestroyCtrl(c);
            c = nullptr;
        }
        unsetenv("KXPLAY_DRIVES");
        kxp::DriveMap::Instance().Reload();
    }
    void Drives(const std::string& list) {
        setenv("KXPLAY_DRIVES", list.c_str(), 1);
        kxp::DriveMap::Instance().Reload();
    }
    CtrlSlots Slots() { return CtrlSlots{std::span<KXCtrl*>(ctrlSlots), &ctrlCount}; }
    static std::string Card() { return File("card.img"); }

    // Opens the dialog as the main window does: its password field takes input when a card of
    // the drive list refused the empty password.
    std::unique_ptr<CSourcegetDlg> Open() {
        std::vector<STRUCT_DRIVER> drives;
        CSourcegetDlg::GetLogicalDriveStrings(drives);
        // The search stops at the first drive that opens with an empty password, so the flag ends
        // up true only if there are drives and each of them refused. With no drives the loop does
        // not run and the flag keeps its earlier value, which is why tests reset choice between
        // dialogs.
        for (const STRUCT_DRIVER& d : drives) {
            const bool open = CSourcegetDlg::CheckCardPassword(
                ctrlSlots[0], QString::fromStdU16String(d.root), QString());
            choice.cardNeedsPassword = !open;
            if (open) break;
        }
        // The flag must be settled before this line, as the dialog is built from choice. The
        // caller owns the dialog, while choice stays in the fixture and can still be read after
        // the dialog has closed.
        auto dlg = std::make_unique<CSourcegetDlg>(&choice, Slots());
        dlg->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
        return dlg;
    }
    static void Click(CSourcegetDlg& dlg, int id) {
        QWidget* w = Control<QWidget>(dlg, id);
        // A fatal failure in a helper ends only the helper: the test is marked failed but carries
        // on after the call.
        ASSERT_NE(w, nullptr) << id;
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(6, w->height() / 2));
    }

    std::array<KXCtrl*, 4> ctrlSlots{};
    int ctrlCount = 0;
    SourceChoice choice;
    kxp::RecordingMessageBoxes boxes;
    kxp::ScriptedFileDialogs files;
};

TEST_F(SourceDialog, ListsTheDrivesAndGivesTheChosenCardToSlotZero) {
    const std::string other = File("other.img");
    ASSERT_TRUE(disktest::MakeSparseImage(other, 64ull << 20));
    Drives("F=" + other + ";E=" + Card());
    choice.openDrives = QStringList{"E:\\"};  // the card opened last time is preselected
    auto dlg = Open();
    dlg->grab().save(ShotPath("source_dialog.png"));
    QComboBox* list = Control<QComboBox>(*dlg, CSourcegetDlg::IDC_SRC_DRIVES);
    ASSERT_GE(list->count(), 2);
    EXPECT_EQ(list->itemText(0), "F:\\");
    EXPECT_EQ(list->itemText(1), "E:\\");
    EXPECT_EQ(list->currentIndex(), 1);
    EXPECT_EQ(dlg->windowTitle(), Text(401));
    EXPECT_TRUE(Control<QRadioButton>(*dlg, CSourcegetDlg::IDC_SRC_DISK)->isChecked());
    // No card refused the empty password: the field takes no input.
    EXPECT_FALSE(Control<QLineEdit>(*dlg, CSourcegetDlg::IDC_SRC_PASSWORD)->isEnabled());

    Click(*dlg, CSourcegetDlg::IDC_SRC_APPLY);
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_EQ(choice.kind, SourceKind::Card);
    EXPECT_EQ(QString::fromStdU16String(choice.selDrive.root), "E:\\");
    EXPECT_EQ(choice.openDrives, QStringList{"E:\\"});
    EXPECT_EQ(choice.volumePath, "\\\\.\\E:");
    EXPECT_TRUE(choice.cardPassword.isEmpty());
    EXPECT_EQ(ctrlCount, 1);
    const auto e = kxp::DriveMap::Instance().ByLetter('E');
    ASSERT_TRUE(e);
    EXPECT_EQ(ctrlSlots[0]->SourceName(),
              u"dez2://" + kxp::Utf8ToUtf16(std::to_string(e->physical)));
    // The card of the choice passes the card check.
    EXPECT_TRUE(CSourcegetDlg::CheckChosenCard(choice, ctrlSlots[0], {}));
    EXPECT_TRUE(boxes.Boxes().empty());

    // No drives: Apply asks for one and the dialog stays open.
    Drives("");
    kxp::DriveMap::Instance().SetEntries({});
    std::vector<STRUCT_DRIVER> none;
    CSourcegetDlg::GetLogicalDriveStrings(none);
    if (none.empty()) {
        auto empty = Open();
        Click(*empty, CSourcegetDlg::IDC_SRC_APPLY);
        EXPECT_TRUE(empty->isVisible());
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(QString::fromStdU16String(boxes.Boxes()[0].text), Text(304));
        EXPECT_EQ(boxes.Boxes()[0].type & kxp::MB_ICONMASK, kxp::MB_ICONINFORMATION);
    } else {
        std::printf("this machine has removable disks; the empty drive list is not checked\n");
    }
}

TEST_F(SourceDialog, CardWithPasswordAsksForItAndRefusesAWrongOne) {
    Drives("E=" + Card());
    // The arguments are the old password and then the new one. This changes the image that the
    // whole suite shares, so the last line of the test puts the empty password back for the tests
    // that expect the card to open without one.
    ASSERT_EQ(KX_ChangeCardPassword(ctrlSlots[0], u"E:\\", u"", u"s3cret"), 0);
    for (const char* typed : {"wrong", "s3cret"}) {
        SCOPED_TRACE(typed);
        choice = SourceChoice{};
        auto dlg = Open();
        EXPECT_TRUE(choice.cardNeedsPassword);
        QLineEdit* password = Control<QLineEdit>(*dlg, CSourcegetDlg::IDC_SRC_PASSWORD);
        ASSERT_TRUE(password->isEnabled());
        EXPECT_EQ(password->echoMode(), QLineEdit::Password);
        QTest::keyClicks(password, typed);
        if (std::string(typed) == "wrong") dlg->grab().save(ShotPath("source_dialog_password.png"));
        QTest::keyClick(password, Qt::Key_Return);  // Enter presses Open
        // The dialog accepts the wrong password as readily as the right one; it only records what
        // was typed. The refusal and its message box come from CheckChosenCard below.
        EXPECT_EQ(dlg->result(), QDialog::Accepted);
        EXPECT_EQ(choice.cardPassword, typed);
        // The recorder keeps boxes from earlier passes, so each pass compares with its own
        // starting count: the wrong password must add exactly one box, the right one none.
        const size_t before = boxes.Boxes().size();
        const bool open = CSourcegetDlg::CheckChosenCard(choice, ctrlSlots[0], {});
        if (std::string(typed) == "wrong") {
            EXPECT_FALSE(open);
            ASSERT_EQ(boxes.Boxes().size(), before + 1);
            EXPECT_EQ(QString::fromStdU16String(boxes.Boxes().back().text), Text(321));
            EXPECT_EQ(boxes.Boxes().back().type & kxp::MB_ICONMASK, kxp::MB_ICONWARNING);
        } else {
            EXPECT_TRUE(open);
            EXPECT_EQ(boxes.Boxes().size(), before);
        }
    }
    ASSERT_EQ(KX_ChangeCardPassword(ctrlSlots[0], u"E:\\", u"s3cret", u""), 0);
}

TEST_F(SourceDialog, BadCardsGetTheSystemsMessages) {
    struct Case {
        const char* name;
        std::function<std::string()> make;  // the image, or "" when the case cannot be made
        std::function<void(const std::string&)> afterChoice;
        uint32_t text;
        bool warningCaption;  // the main window's own box, captioned "Warning"
    };
    const std::vector<Case> cases = {
        {"not a camera card",
         [] {
             const std::string p = File("zeros.img");
             return disktest::MakeSparseImage(p, 2300ull << 20) ? p : "";
         },
         {},
         314,
         false},
        {"a 1-byte file",
         [] {
             const std::string p = File("one.img");
             return disktest::Run("printf x > " + Quote(p)).status == 0 ? p : "";
         },
         {},
         302,
         true},
        {"a card image that vanished after it was listed",
         [] {
             const std::string p = File("gone.img");
             return disktest::Run("cp --sparse=always " + Quote(Card()) + " " + Quote(p)).status ==
                            0
                        ? p
                        : "";
         },
         [](const std::string& p) { std::filesystem::remove(p); }, 302, true},
        {"a card the user may not open",
         []() -> std::string {
             if (::geteuid() == 0) return "";
             const std::string p = File("locked.img");
             if (disktest::Run("cp --sparse=always " + Quote(Card()) + " " + Quote(p)).status != 0)
                 return "";
             return ::chmod(p.c_str(), 0) == 0 ? p : "";
         },
         {},
         357,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string image = c.make();
        if (image.empty()) {
            std::printf("skipped \"%s\": root opens every file; see the memory-disk case below\n",
                        c.name);
            continue;
        }
        Drives("E=" + image);
        choice = SourceChoice{};
        const size_t before = boxes.Boxes().size();
        auto dlg = Open();
        if (c.afterChoice) c.afterChoice(image);
        Click(*dlg, CSourcegetDlg::IDC_SRC_APPLY);
        EXPECT_EQ(dlg->result(), QDialog::Accepted);
        EXPECT_FALSE(CSourcegetDlg::CheckChosenCard(choice, ctrlSlots[0], {}));
        ASSERT_EQ(boxes.Boxes().size(), before + 1);
        const auto all = boxes.Boxes();
        const auto& box = all.back();
        QString expected = Text(c.text);
        expected.replace("%c", "E");
        EXPECT_EQ(QString::fromStdU16String(box.text), expected);
        EXPECT_EQ(box.type & kxp::MB_ICONMASK, kxp::MB_ICONWARNING);
        EXPECT_EQ(box.caption == U16(Text(147)), c.warningCaption);
    }

    // Root may open anything, so a device that refuses the process is a memory disk here.
    Drives("E=" + Card());
    choice = SourceChoice{};
    auto dlg = Open();
    Click(*dlg, CSourcegetDlg::IDC_SRC_APPLY);
    ASSERT_EQ(choice.openDrives, QStringList{"E:\\"});
    auto medium = kxp::MemoryMedium::Create(2300ull << 20);
    medium->SetOpenError(kxp::DiskError::AccessDenied);
    kxp::DriveEntry refusing;
    refusing.letter = 'E';
    refusing.isImage = true;
    refusing.memory = medium;
    kxp::DriveMap::Instance().SetEntries({refusing});
    EXPECT_FALSE(CSourcegetDlg::CheckChosenCard(choice, ctrlSlots[0], {}));
    ASSERT_FALSE(boxes.Boxes().empty());
    EXPECT_EQ(QString::fromStdU16String(boxes.Boxes().back().text), Text(357));
}

TEST_F(SourceDialog, FileAndFolderAreChosenThroughTheirBrowseButtons) {
    Drives("E=" + Card());
    const QString rec = QString::fromStdString(File("rec/a.avi"));
    const QString folder = QString::fromStdString(File("rec"));
    MediaPlayCtrl* player = KX_CreatePlayer(ctrlSlots[0]);
    ASSERT_NE(player, nullptr);
    ASSERT_EQ(KX_SetSourceKind(player, 1), 0);
    const std::string tiny = File("tiny.avi");
    ASSERT_EQ(disktest::Run("printf x > " + Quote(tiny)).status, 0);
    const std::string gone = File("gone.avi");
    ASSERT_EQ(disktest::Run("cp " + Quote(rec.toStdString()) + " " + Quote(gone)).status, 0);
    struct Case {
        const char* name;
        int browse;
        QString answer;
        std::function<void()> beforeApply;
        QStringList paths;
        int files;  // what the engine then loads from the choice
    };
    const std::vector<Case> cases = {
        {"one recording", CSourcegetDlg::IDC_SRC_BROWSE_FILE, rec, {}, {rec}, 1},
        {"a folder", CSourcegetDlg::IDC_SRC_BROWSE_FOLDER, folder, {}, {folder + "/"}, 1},
        {"a 1-byte file",
         CSourcegetDlg::IDC_SRC_BROWSE_FILE,
         QString::fromStdString(tiny),
         {},
         {QString::fromStdString(tiny)},
         0},
        {"a file that vanished after it was chosen",
         CSourcegetDlg::IDC_SRC_BROWSE_FILE,
         QString::fromStdString(gone),
         [&] { std::filesystem::remove(gone); },
         {QString::fromStdString(gone)},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        choice = SourceChoice{};
        auto dlg = Open();
        files.Answer(c.answer);
        Click(*dlg, c.browse);
        if (c.beforeApply) c.beforeApply();
        Click(*dlg, CSourcegetDlg::IDC_SRC_APPLY);
        EXPECT_EQ(dlg->result(), QDialog::Accepted);
        EXPECT_EQ(choice.kind, SourceKind::List);
        EXPECT_EQ(choice.sourcePaths, c.paths);
        EXPECT_TRUE(choice.openDrives.isEmpty());
        std::vector<std::u16string> paths;
        for (const QString& p : choice.sourcePaths) paths.push_back(U16(p));
        EXPECT_EQ(KX_LoadPathList(player, paths), c.files);
    }
    // The folder picker stored the folder for the next time; the file dialog asked for *.avi.
    EXPECT_EQ(SettingsFile::ReadString(u"FolderPath", u"Path", {}), folder + "/");
    const auto asked = files.AskedSoFar();
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked[0].filter, "Files(*.avi)|*.avi||");
    EXPECT_EQ(kxp::QtFilterOf(asked[0].filter), "Files(*.avi) (*.avi)");
    EXPECT_EQ(asked[1].title, Text(335));

    // A cancelled file dialog still turns to FILE; Apply with the field empty does nothing, and
    // the next Apply takes the folder shown.
    choice = SourceChoice{};
    auto dlg = Open();
    EXPECT_EQ(Control<QLineEdit>(*dlg, CSourcegetDlg::IDC_SRC_FOLDER)->text(), folder + "/");
    Click(*dlg, CSourcegetDlg::IDC_SRC_BROWSE_FILE);
    EXPECT_TRUE(Control<QRadioButton>(*dlg, CSourcegetDlg::IDC_SRC_FILE)->isChecked());
    Click(*dlg, CSourcegetDlg::IDC_SRC_APPLY);
    EXPECT_TRUE(dlg->isVisible());
    Click(*dlg, CSourcegetDlg::IDC_SRC_APPLY);
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_EQ(choice.sourcePaths, QStringList{folder + "/"});
    KX_DestroyPlayer(player);
}

TEST_F(SourceDialog, CancelLeavesNothingChosen) {
    Drives("E=" + Card());
    choice.openDrives = QStringList{"E:\\"};
    // Esc: nothing of the choice changes.
    {
        auto dlg = Open();
        QTest::keyClick(dlg.get(), Qt::Key_Escape);
        EXPECT_EQ(dlg->result(), QDialog::Rejected);
        EXPECT_FALSE(dlg->isVisible());
    }
    // The close box: the drive shown in the list counts as the opened one, nothing else is set.
    auto dlg = Open();
    files.Answer(QString::fromStdString(File("rec/a.avi")));
    Click(*dlg, CSourcegetDlg::IDC_SRC_BROWSE_FILE);
    dlg->close();
    EXPECT_EQ(dlg->result(), QDialog::Rejected);
    EXPECT_EQ(choice.openDrives, QStringList{"E:\\"});
    EXPECT_TRUE(choice.sourcePaths.isEmpty());
    EXPECT_TRUE(choice.sourceFile.isEmpty());
    EXPECT_EQ(ctrlCount, 0);
    EXPECT_TRUE(ctrlSlots[0]->SourceName().empty());
}

}  // namespace
