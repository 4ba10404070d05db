// The ToolBox on a kxfixture camera card through the real engine: each operation, started by
// its button with the boxes and file picker answered, writes only the sectors it owns, checked
// by hashing every sector before and after and by fsck.fat and mtools; a write-protected card
// refuses every writing operation; a worker keeps the ToolBox open.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "app/jobs/JobTestKit.h"
#include "app/jobs/JobWindowHost.h"
#include "app/settings/LangStrings.h"
#include "app/settings/SettingsFile.h"
#include "dialogs/CFormatDlg.h"
#include "dialogs/ToolBoxTestHost.h"
#include "platform/messages/MessageBox.h"
#include "platform/qt/QtFileDialogs.h"
#include "storage/card/CardLayout.h"
#include "support/FsckRemarks.h"
#include "support/TestApp.h"

namespace fs = std::filesystem;
using disktest::ChangedSectors;
using disktest::Fingerprint;
using disktest::Quote;
using namespace cardlayout;

namespace {

// Changed() reports sector numbers while the layout constants are byte offsets, so the slot starts
// are divided once here and can be compared with its results directly.
constexpr uint64_t kSlot1Sector = kFirmwareSlot1 / kSector;
constexpr uint64_t kSlot2Sector = kFirmwareSlot2 / kSector;

class ToolBoxCard : public kxtest::FixtureSuite<ToolBoxCard> {
protected:
    static void SetUpTestSuite() {
        if (Need({"fsck.fat", "mdir", "mtype", "minfo"}))
            Make("card", "master.img",
                 "--size-mib 2300 --recordings 3 --seconds 2 --width 320 --height 240");
    }
    void SetUp() override {
        if (!Ready()) return;
        TestApp();
        InstallUiTextLoader();
        m_image = File("card.img");
        ASSERT_TRUE(jobtest::CopySparse(File("master.img"), m_image));
        UseDrive(m_image);
        m_before = Fingerprint(m_image);
    }
    void TearDown() override {
        unsetenv("KXPLAY_DRIVES");
        kxp::DriveMap::Instance().Reload();
    }
    static void UseDrive(const std::string& path) {
        setenv("KXPLAY_DRIVES", ("F=" + path).c_str(), 1);
        kxp::DriveMap::Instance().Reload();
    }
    // A ToolBox started as the main window starts it, shown but not modal.
    std::unique_ptr<CFormatDlg> Open() {
        auto dlg = std::make_unique<CFormatDlg>(host);
        dlg->OnInitDialog();
        dlg->show();
        return dlg;
    }
    void WaitForWorker(CFormatDlg& dlg) {
        QElapsedTimer t;
        t.start();
        while ((dlg.WorkerRunning() || host.exits == 0) && t.elapsed() < 120000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            if (!dlg.WorkerRunning() && dlg.isEnabled() && dlg.Progress()->isHidden()) break;
        }
        QCoreApplication::processEvents();
    }
    std::vector<uint64_t> Changed() { return ChangedSectors(m_before, Fingerprint(m_image)); }
    static std::vector<std::string> Texts(const kxp::RecordingMessageBoxes& boxes) {
        std::vector<std::string> t;
        for (const auto& b : boxes.Boxes()) t.push_back(kxp::Utf16ToUtf8(b.text));
        return t;
    }
    static std::string S(uint32_t id) { return LoadLangString(id).toStdString(); }
    // The card volume cut out at 128 MiB, through fsck.fat.
    std::vector<std::string> FsckCardVolume() {
        const std::string vol = File("volume.img");
        EXPECT_TRUE(disktest::CopyRangeSparse(m_image, kCardVolumeOffset,
                                              fs::file_size(m_image) - kCardVolumeOffset, vol));
        auto r = disktest::Run("fsck.fat -n " + Quote(vol));
        return fsckcheck::UnexpectedFsckLines(r.output, fsckcheck::kCameraVolumeRemarks);
    }
    // A firmware image of n bytes that the card tool takes: its word at 4092 is the sum of the
    // 651,264 bytes from 4096.
    std::string Firmware(uint64_t n) {
        std::vector<uint8_t> b(n);
        for (uint64_t i = 0; i < n; ++i) b[i] = uint8_t(i * 37 + (i >> 11));
        const uint32_t part =
            CardOperations::WordSum(b.data() + 4096, std::min<uint64_t>(651264, n - 4096));
        PutLE32(b.data() + 4092, part);
        const std::string path = File("fw" + std::to_string(n) + ".bin");
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<char*>(b.data()), n);
        return path;
    }
    void AnswerFile(const std::string& path) { files.Answer(QString::fromStdString(path)); }

    std::string m_image;
    disktest::SectorPrint m_before;
    ToolBoxTestHost host;
    kxp::ScriptedFileDialogs files;
};

TEST_F(ToolBoxCard, StartsWithTheDriveAndTheVisibleGroups) {
    // Set before Open() because the map list takes its selection from the host at the start; an
    // unlisted provider must leave it without a selection.
    host.mapProvider = 3;
    auto dlg = Open();
    ASSERT_EQ(dlg->DriveCombo()->count(), 1);
    EXPECT_EQ(dlg->DriveCombo()->currentText(), "F:\\");
    EXPECT_TRUE(dlg->NoPassword());
    EXPECT_FALSE(dlg->OldPassword()->isEnabled()) << "the card opens without a password";
    EXPECT_EQ(dlg->MapCombo()->currentIndex(), -1) << "provider 3 is not in the list";
    EXPECT_EQ(dlg->size(), QSize(705, 290));
    for (int id : {1029, 1103, 1000, 1127, 1133, 1139, 1013}) {
        ASSERT_NE(dlg->Button(id), nullptr) << id;
        EXPECT_TRUE(dlg->Button(id)->isVisible()) << id;
        EXPECT_TRUE(dlg->rect().contains(dlg->Button(id)->geometry())) << id;
    }
    EXPECT_TRUE(dlg->Progress()->isHidden());
    EXPECT_NE(host.timeZone, 99) << "the PC's time zone is passed on";
    QTest::mouseClick(dlg->Button(1013), Qt::LeftButton);
    EXPECT_EQ(host.abouts, 1);
    dlg->MapCombo()->setCurrentIndex(2);
    QTest::mouseClick(dlg->Button(1127), Qt::LeftButton);
    EXPECT_EQ(host.mapProvider, 2);
    // Another language: the ToolBox and the main window re-text; nothing is stored yet.
    const uint16_t was = UiLangId();
    const int german = LanguageRowOf(1031);
    ASSERT_GE(german, 0);
    dlg->LanguageCombo()->setCurrentText(QString::fromUtf16(LanguageTable[german].name));
    QTest::mouseClick(dlg->Button(1139), Qt::LeftButton);
    EXPECT_EQ(UiLangId(), 1031);
    EXPECT_EQ(host.languageChanges, 1);
    EXPECT_EQ(dlg->Button(1013)->text(), LoadLangString(452));
    // The UI language outlives the dialog and this test, so it is put back for the tests that
    // follow.
    SetUiLangId(was);
    EXPECT_EQ(Changed(), std::vector<uint64_t>{});
}

TEST_F(ToolBoxCard, BackupFolderIsStoredWithItsSeparator) {
    kxtest::TempDir config;
    setenv("KXPLAY_CONFIG_DIR", config.Path().c_str(), 1);
    const std::string folder = config.File("Backup");
    fs::create_directories(folder);
    CFormatDlg unshown(host);  // as the main window asks for it
    files.Answer(QString::fromStdString(folder));
    EXPECT_TRUE(unshown.SelectBackupFolder());
    EXPECT_EQ(SettingsFile::ReadString(u"FolderPath", u"Path", {}).toStdString(), folder + "/");
    EXPECT_EQ(host.folderReads, 1) << "the main window reads its folder again";
    files.Answer("");  // cancelled: nothing changes
    EXPECT_FALSE(unshown.SelectBackupFolder());
    EXPECT_EQ(SettingsFile::ReadString(u"FolderPath", u"Path", {}).toStdString(), folder + "/");
    EXPECT_EQ(files.AskedSoFar().back().title, LoadLangString(335));
    unsetenv("KXPLAY_CONFIG_DIR");
}

TEST_F(ToolBoxCard, CameraFormatRunsOnAWorkerThenEndsTheProgram) {
    kxp::RecordingMessageBoxes boxes;
    auto dlg = Open();
    // The answer is queued before the click because the question is raised while the click is
    // being handled.
    boxes.Answer(kxp::IDYES);
    QTest::mouseClick(dlg->Button(1029), Qt::LeftButton);
    ASSERT_TRUE(dlg->WorkerRunning());
    EXPECT_EQ(host.sourceCloses, 1);
    EXPECT_FALSE(dlg->Button(1029)->isEnabled());
    dlg->close();  // refused while the worker runs
    QTest::keyClick(dlg.get(), Qt::Key_Escape);
    EXPECT_TRUE(dlg->isVisible());
    WaitForWorker(*dlg);
    EXPECT_EQ(Texts(boxes), (std::vector<std::string>{S(308), S(306)}));
    EXPECT_EQ(host.exits, 1);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(host.openDrives, QStringList{"F:\\"});

    // A format may touch the area before the first slot, the first sector of each slot and the
    // card volume. The rest of both slots must stay as it was. ASSERT stops at the first stray
    // sector instead of reporting thousands.
    for (uint64_t s : Changed()) {
        ASSERT_TRUE(s < kSlot1Sector || s == kSlot1Sector || s == kSlot2Sector ||
                    s >= kCardVolumeSector)
            << "sector " << s << " lies outside what a format writes";
    }
    EXPECT_EQ(FsckCardVolume(), std::vector<std::string>{});
    JobWindowHost window;
    EXPECT_EQ(window.OpenCard(m_image), 0) << "the card lists again, empty";
}

TEST_F(ToolBoxCard, PcFormatLeavesAVolumeThatMtoolsReads) {
    kxp::RecordingMessageBoxes boxes;
    auto dlg = Open();
    boxes.Answer(kxp::IDYES);
    dlg->Button(1030)->click();  // its button is hidden
    WaitForWorker(*dlg);
    EXPECT_EQ(Texts(boxes), (std::vector<std::string>{S(325), S(323)}));
    EXPECT_EQ(host.exits, 1);
    auto fsck = disktest::Run("fsck.fat -n " + Quote(m_image));
    EXPECT_EQ(fsckcheck::UnexpectedFsckLines(fsck.output), std::vector<std::string>{})
        << fsck.output;
    auto dir = disktest::Run("MTOOLS_SKIP_CHECK=1 mdir -i " + Quote(m_image) + " ::");
    EXPECT_EQ(dir.status, 0) << dir.output;
}

// FW Upload from its button; the two slot buttons below the visible area from the keyboard, as a
// user reaches them. Each slot holds the header (the file's word sum, the padded length) and the
// image in whole chunks, byte for byte, and nothing else of the card changes but the settings
// sector's time zone.
TEST_F(ToolBoxCard, FirmwareGoesIntoEachSlotAndNowhereElse) {
    const std::string file = Firmware(700001);
    const std::vector<uint8_t> bytes = disktest::ReadWholeFile(file);
    ASSERT_EQ(bytes.size(), 700001u);
    std::vector<uint8_t> slot(512 + 7 * 102400, 0);
    PutLE32(slot.data(), CardOperations::WordSum(bytes.data(), bytes.size()));
    PutLE32(slot.data() + 4, 700416);  // the padded length
    std::copy(bytes.begin(), bytes.end(), slot.begin() + 512);
    const struct {
        int button;
        uint64_t slot;
        bool keyboard;
    } cases[] = {{1103, kFirmwareSlot1, false},  // the tool picks the slot by the image
                 {1124, kFirmwareSlot1, true},
                 {1125, kFirmwareSlot2, true}};
    const uint64_t settings = kCardVolumeOffset;  // the settings sector lies in the card volume
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        ASSERT_TRUE(jobtest::CopySparse(File("master.img"), m_image));
        kxp::RecordingMessageBoxes boxes;
        AnswerFile(file);
        auto dlg = Open();
        boxes.Answer(kxp::IDYES);
        if (c.keyboard) {
            QPushButton* target = dlg->Button(c.button);
            ASSERT_NE(target, nullptr);
            EXPECT_FALSE(dlg->rect().intersects(target->geometry())) << "below the client area";
            dlg->DriveCombo()->setFocus();
            for (int i = 0; i < 80 && dlg->focusWidget() != target; ++i)
                QTest::keyClick(dlg->focusWidget(), Qt::Key_Tab);
            ASSERT_EQ(dlg->focusWidget(), target) << "the keyboard reaches it";
            QTest::keyClick(target, Qt::Key_Space);
        } else {
            QTest::mouseClick(dlg->Button(c.button), Qt::LeftButton);
        }
        EXPECT_EQ(Texts(boxes), (std::vector<std::string>{S(311), S(312)}));
        EXPECT_FALSE(dlg->isVisible()) << "the ToolBox closes after an upload";
        EXPECT_EQ(disktest::ReadFileBytes(m_image, c.slot, slot.size()), slot);
        for (uint64_t s : Changed()) {
            EXPECT_TRUE((s * 512 >= c.slot && s * 512 < c.slot + slot.size()) ||
                        s * 512 >= settings)
                << "sector " << s;
        }
    }
}

// The groups the ToolBox hides at start, and the two below its visible area: each has its
// controls, with their lists filled and their texts in the UI language.
TEST_F(ToolBoxCard, EveryGroupHasItsControls) {
    auto dlg = Open();
    const struct {
        int group;
        std::vector<int> controls;
        bool hidden;
    } groups[] = {
        {1123, {1124, 1125}, false},
        {1048, {}, false},
        {1039,
         {1101, 1099, 1100, 1044, 1097, 1098, 1026, 1001, 1106, 1108, 1107, 1119,
          1112, 1113, 1114, 1122, 1129, 1130, 1109, 1110, 1111, 1115, 1036, 1116},
         true},
        {1120, {1117, 1118}, true},
        {1131, {1135, 1136}, true},
        {1041, {1031, 1032, 1034}, true},
        {1038, {1010, 1104}, true},
        {1042, {1004}, true},
        {1154, {1043, 1027, 1028, 1151}, true},
    };
    for (const auto& g : groups) {
        SCOPED_TRACE(g.group);
        std::vector<int> ids = g.controls;
        ids.push_back(g.group);
        for (int id : ids) {
            QWidget* w = dlg->Item(id);
            ASSERT_NE(w, nullptr) << id;
            EXPECT_EQ(w->isHidden(), g.hidden) << id;
            if (!g.hidden) {
                EXPECT_FALSE(dlg->rect().intersects(w->geometry())) << id;
            }
        }
    }
    ASSERT_NE(dlg->Item(1030), nullptr);
    EXPECT_TRUE(dlg->Item(1030)->isHidden());
    EXPECT_EQ(dlg->Button(1124)->text(), "Upload to 120M");
    EXPECT_EQ(dlg->Button(1125)->text(), "Upload to 125M");
    EXPECT_EQ(dlg->Button(1151)->text(), "Time Correct");
    EXPECT_EQ(dlg->Button(1030)->text(), LoadLangString(435));
    EXPECT_EQ(dlg->Button(1001)->text(), LoadLangString(441));
    EXPECT_EQ(qobject_cast<QGroupBox*>(dlg->Item(1048))->title(),
              LoadLangString(137) + "/" + LoadLangString(122));
    EXPECT_EQ(qobject_cast<QGroupBox*>(dlg->Item(1039))->title(), LoadLangString(438));
    EXPECT_EQ(qobject_cast<QLabel*>(dlg->Item(1119))->text(), LoadLangString(32792));
    const auto entries = [&](int id) {
        QStringList t;
        auto* combo = qobject_cast<QComboBox*>(dlg->Item(id));
        for (int i = 0; combo && i < combo->count(); ++i) t << combo->itemText(i);
        return std::pair{t, combo ? combo->currentIndex() : -2};
    };
    using E = std::pair<QStringList, int>;
    EXPECT_EQ(entries(1026), (E{{"NTSC", "PAL"}, 0}));
    EXPECT_EQ(entries(1097), (E{{"720P", "VGA"}, 0}));
    EXPECT_EQ(entries(1098), (E{{"30", "15"}, 0}));
    EXPECT_EQ(entries(1107), (E{{"On", "Off"}, 0}));
    EXPECT_EQ(entries(1135), (E{{LoadLangString(106), LoadLangString(145)}, 0}));
    const auto zones = entries(1117);
    ASSERT_EQ(zones.first.size(), 25);
    EXPECT_EQ(zones.second, 20);
    EXPECT_EQ(zones.first[20], "(GMT+8) China Coast Time");
    // Each slider shows its position in its edit, 1 to 20.
    for (auto [slider, edit] : {std::pair{1109, 1115}, {1110, 1036}, {1111, 1116}}) {
        auto* s = qobject_cast<QSlider*>(dlg->Item(slider));
        auto* e = qobject_cast<QLineEdit*>(dlg->Item(edit));
        ASSERT_TRUE(s && e) << slider;
        EXPECT_EQ(s->minimum(), 1);
        EXPECT_EQ(s->maximum(), 20);
        EXPECT_EQ(e->text(), "1");
        s->setValue(slider - 1100);
        EXPECT_EQ(e->text(), QString::number(slider - 1100));
    }
}

// The hidden groups' buttons reach their operations: the device settings and the time zone as
// the groups' lists and sliders hold them, the map window, the backup folder and repair.
TEST_F(ToolBoxCard, HiddenGroupsWorkThroughTheirControls) {
    kxtest::TempDir config;
    setenv("KXPLAY_CONFIG_DIR", config.Path().c_str(), 1);
    kxp::RecordingMessageBoxes boxes;
    auto dlg = Open();
    const auto combo = [&](int id) { return qobject_cast<QComboBox*>(dlg->Item(id)); };
    combo(1097)->setCurrentIndex(1);  // VGA
    combo(1098)->setCurrentIndex(1);  // 15
    combo(1026)->setCurrentIndex(1);  // PAL
    combo(1107)->setCurrentIndex(1);  // microphone off
    for (auto [id, v] : {std::pair{1109, 5}, {1110, 6}, {1111, 7}})
        qobject_cast<QSlider*>(dlg->Item(id))->setValue(v);
    dlg->Button(1001)->click();
    combo(1117)->setCurrentIndex(0);  // (GMT-12)
    dlg->Button(1118)->click();
    EXPECT_EQ(Texts(boxes), (std::vector<std::string>{S(309), S(309)}));
    const auto changed = Changed();
    ASSERT_EQ(changed.size(), 1u) << "the settings sector alone";
    EXPECT_GE(changed[0], kCardVolumeSector);
    const auto s = disktest::ReadFileBytes(m_image, changed[0] * 512, 512);
    ASSERT_EQ(s.size(), 512u);
    EXPECT_EQ(std::vector<uint8_t>(s.begin() + 39, s.begin() + 49),
              (std::vector<uint8_t>{1, 'U', 0xF4, 0, 0, 1, 5, 6, 7, 'U'}));

    files.Answer(QString::fromStdString(config.File("")));
    dlg->Button(1104)->click();
    EXPECT_EQ(qobject_cast<QLineEdit*>(dlg->Item(1010))->text().toStdString(), config.File(""));
    EXPECT_EQ(host.folderReads, 1);
    dlg->Button(1004)->click();
    EXPECT_EQ(host.repairs, 1);
    auto* visible = qobject_cast<QCheckBox*>(dlg->Item(1032));
    visible->click();
    EXPECT_EQ(SettingsFile::ReadString(u"GoogleMap", u"Enable", {}),
              visible->isChecked() ? "1" : "0");
    dlg->Button(1031)->click();
    EXPECT_EQ(host.mapShown, 5);
    EXPECT_FALSE(dlg->isVisible()) << "the ToolBox ends for the map";
    unsetenv("KXPLAY_CONFIG_DIR");
}

TEST_F(ToolBoxCard, BadFirmwareFilesAreRefusedWithoutWriting) {
    const std::string sparse = File("huge.bin");
    ASSERT_TRUE(disktest::MakeSparseImage(sparse, (4ull << 30) + 700000));
    const std::string empty = File("empty.bin");
    std::ofstream(empty).close();
    const std::string fits = Firmware(4 * 1024 * 1024);  // more than the 125 MiB slot holds
    const struct {
        std::string what;
        std::string path;
        void (CFormatDlg::*upload)();
        bool closes;
    } cases[] = {
        {"655,359 bytes", "", &CFormatDlg::OnFwUpload, false},
        {"8,388,097 bytes", "", &CFormatDlg::OnFwUpload, false},
        {"4 GiB + 700,000 bytes", sparse, &CFormatDlg::OnFwUpload, false},
        {"empty", empty, &CFormatDlg::OnFwUpload, false},
        {"vanished", File("gone.bin"), &CFormatDlg::OnFwUpload, false},
        {"a folder", File(""), &CFormatDlg::OnFwUpload, false},
        {"past its slot", fits, &CFormatDlg::OnFwUpload125, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = c.path;
        if (path.empty()) path = Firmware(c.what[0] == '6' ? 655359 : 8388097);
        kxp::RecordingMessageBoxes boxes;
        AnswerFile(path);
        auto dlg = Open();
        boxes.Answer(kxp::IDYES);
        (dlg.get()->*c.upload)();
        EXPECT_EQ(Texts(boxes), (std::vector<std::string>{S(311), S(313)}));
        EXPECT_EQ(dlg->isVisible(), !c.closes);
        EXPECT_EQ(Changed(), std::vector<uint64_t>{});
    }
}

TEST_F(ToolBoxCard, PasswordChangesTouchOnlyTheSettingsSector) {
    auto dlg = Open();
    // Fills the three fields, presses the button and returns the texts of this attempt alone,
    // since the recorder is created anew in each call. The fields are cleared first because a
    // refused attempt may leave its text behind.
    const auto set = [&](const char* oldPw, const char* newPw, const char* confirm) {
        kxp::RecordingMessageBoxes boxes;
        dlg->NewPassword()->clear();
        dlg->ConfirmPassword()->clear();
        dlg->OldPassword()->setText(oldPw);
        // Typed where the keyboard can (QTest types ASCII only).
        for (auto [edit, text] :
             {std::pair{dlg->NewPassword(), newPw}, {dlg->ConfirmPassword(), confirm}}) {
            const QString t = QString::fromUtf8(text);
            // True only for pure ASCII: an accented e is one byte in Latin-1 but two in UTF-8, so
            // the comparison fails and the text is set directly.
            if (t.toLatin1() == QByteArray(text)) {
                QTest::keyClicks(edit, t);
            } else {
                edit->setText(t);
            }
        }
        QTest::mouseClick(dlg->Button(1000), Qt::LeftButton);
        return Texts(boxes);
    };
    using V = std::vector<std::string>;
    // A card without a password: nothing typed asks for the new one.
    EXPECT_EQ(set("", "", ""), V{S(317)});
    EXPECT_EQ(set("", "abcd", "abce"), V{S(319)});
    EXPECT_EQ(Changed(), std::vector<uint64_t>{});
    EXPECT_EQ(set("", "secret", "secret"), V{S(316)});
    EXPECT_TRUE(dlg->OldPassword()->isEnabled());
    EXPECT_TRUE(dlg->NewPassword()->text().isEmpty()) << "the fields are emptied";
    const auto changed = Changed();
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_GE(changed[0], kCardVolumeSector);
    // The new baseline holds the card with its password set, so the refused attempts below must
    // show no change at all.
    m_before = Fingerprint(m_image);
    EXPECT_EQ(set("wrong", "other", "other"), V{S(320)});
    EXPECT_EQ(set("", "other", "other"), V{S(318)});
    EXPECT_EQ(set("secret", "caf\xc3\xa9\xe2\x82\xac", "caf\xc3\xa9\xe2\x82\xac"), V{S(328)})
        << "a password without an 8-bit form";
    EXPECT_EQ(Changed(), std::vector<uint64_t>{});
    EXPECT_EQ(set("secret", "", ""), V{S(316)});
    EXPECT_FALSE(dlg->OldPassword()->isEnabled()) << "no password any more";
    // Measured against the card with the password, removing it must alter the same single sector
    // that setting it did.
    EXPECT_EQ(Changed(), changed);
}

TEST_F(ToolBoxCard, TimeCorrectionPutsSetupBinIntoTheBootVolume) {
    kxp::RecordingMessageBoxes boxes;
    auto dlg = Open();
    const int64_t before = std::time(nullptr);
    dlg->Button(1151)->click();
    EXPECT_EQ(Texts(boxes), std::vector<std::string>{S(309)});
    for (uint64_t s : Changed()) EXPECT_LT(s, kSlot1Sector) << "sector " << s;
    // The boot area cut out, its total set back to the template's (the card keeps the whole
    // card's size there), as mtools reads it.
    const std::string boot = File("boot.img");
    ASSERT_TRUE(disktest::CopyRangeSparse(m_image, 0, kBootTemplateTotalSectors * 512ull, boot));
    uint8_t total[4];
    PutLE32(total, kBootTemplateTotalSectors);
    ASSERT_TRUE(disktest::WriteFileBytes(boot, 32, total, 4));
    auto fsck = disktest::Run("fsck.fat -n " + Quote(boot));
    EXPECT_EQ(fsckcheck::UnexpectedFsckLines(fsck.output, fsckcheck::kBootAreaRemarks),
              std::vector<std::string>{})
        << fsck.output;
    const std::string out = File("setup.bin");
    auto r = disktest::Run("MTOOLS_SKIP_CHECK=1 mcopy -n -i " + Quote(boot) + " ::SETUP.BIN " +
                           Quote(out));
    ASSERT_EQ(r.status, 0) << r.output;
    const auto bytes = disktest::ReadWholeFile(out);
    ASSERT_EQ(bytes.size(), 8u);
    int64_t t = 0;
    for (uint8_t b : bytes) t = (t << 8) | b;
    EXPECT_GE(t, before);
    EXPECT_LE(t, before + 60);
}

TEST_F(ToolBoxCard, TimeCorrectionThatCannotWriteSaysSo) {
    // A card whose first sector is not the camera's boot area.
    const std::vector<uint8_t> zero(512, 0);
    ASSERT_TRUE(disktest::WriteFileBytes(m_image, 0, zero.data(), zero.size()));
    // Hashed again after the first sector was zeroed, so that this preparation is not reported as
    // a change.
    m_before = Fingerprint(m_image);
    kxp::RecordingMessageBoxes boxes;
    auto dlg = Open();
    dlg->OnTimeCorrect();
    EXPECT_EQ(Texts(boxes), std::vector<std::string>{"Please make sure your disk is F:\\ ."});
    EXPECT_EQ(Changed(), std::vector<uint64_t>{});
}

TEST_F(ToolBoxCard, SpeedTestLeavesTheDataAsItFoundIt) {
    kxp::RecordingMessageBoxes boxes;
    auto dlg = Open();
    QTest::mouseClick(dlg->Button(1133), Qt::LeftButton);
    EXPECT_FALSE(dlg->isEnabled()) << "the whole ToolBox waits for the test";
    dlg->close();
    EXPECT_TRUE(dlg->isVisible());
    QElapsedTimer t;
    t.start();
    // The ToolBox being enabled again marks the end of the test; events must be pumped for that to
    // happen.
    while (!dlg->isEnabled() && t.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_NE(Texts(boxes)[0].find("kB/sec"), std::string::npos) << Texts(boxes)[0];
    // The hashes compare end states, so sectors that were written and then restored count as
    // unchanged.
    EXPECT_EQ(Changed(), std::vector<uint64_t>{});
    EXPECT_EQ(host.exits, 0);
}

TEST_F(ToolBoxCard, CommandLineFormatNeedsItsDrive) {
    {
        host.startCommand = 'f';
        host.startDrive = 'q';  // no such drive: nothing starts
        kxp::RecordingMessageBoxes boxes;
        auto dlg = Open();
        // Gives a start left to the event loop its chance to happen; without this the checks below
        // could pass too early.
        QCoreApplication::processEvents();
        EXPECT_FALSE(dlg->WorkerRunning());
        EXPECT_TRUE(boxes.Boxes().empty());
        // The command is used up even though its drive was not found, which is why it is set again
        // below.
        EXPECT_EQ(host.startCommand, 0);
    }
    host.startCommand = 'f';
    host.startDrive = 'f';
    kxp::RecordingMessageBoxes boxes;
    auto dlg = Open();
    EXPECT_TRUE(dlg->AutoFormat());
    QCoreApplication::processEvents();
    WaitForWorker(*dlg);
    EXPECT_EQ(Texts(boxes), std::vector<std::string>{S(306)}) << "formatted without a question";
    EXPECT_EQ(host.exits, 1);
}

TEST_F(ToolBoxCard, WriteProtectedCardRefusesEveryWritingOperation) {
    disktest::LoopDevice loop(m_image, true);
    if (loop.Path().empty()) GTEST_SKIP() << loop.Reason();
    UseDrive(loop.Path());
    AnswerFile(Firmware(700001));
    kxp::RecordingMessageBoxes boxes;
    auto dlg = Open();
    for (int i = 0; i < 8; ++i) boxes.Answer(kxp::IDYES);
    dlg->OnFormatCard();
    dlg->OnRemoveFormat();
    dlg->OnFwUpload();
    dlg->OnTimeCorrect();
    dlg->OnDeviceSetting();
    dlg->NewPassword()->setText("abc");
    dlg->ConfirmPassword()->setText("abc");
    dlg->OnPasswordSetting();
    EXPECT_EQ(Texts(boxes), std::vector<std::string>(6, S(310)));
    EXPECT_FALSE(dlg->WorkerRunning());
    EXPECT_EQ(host.exits, 0);
    EXPECT_EQ(Changed(), std::vector<uint64_t>{});
}

// A card whose card volume someone has mounted (a loop device at its offset, the volume mounted
// through FUSE): the device settings take the mount down and write; while the mount is busy the
// ToolBox says that the disk is not usable and the card stays as it was.
TEST_F(ToolBoxCard, DeviceSettingsOnACardWithItsVolumeMounted) {
    disktest::LoopDevice loop(m_image);
    if (loop.Path().empty()) GTEST_SKIP() << loop.Reason();
    UseDrive(loop.Path());
    for (bool busy : {true, false}) {
        SCOPED_TRACE(busy ? "busy" : "idle");
        const kxtest::TempDir mountDir;
        disktest::MountedCardVolume volume(mountDir, loop.Path());
        if (volume.Device().empty()) GTEST_SKIP() << volume.Reason();
        if (busy) {
            ASSERT_TRUE(volume.Busy());
        }
        kxp::RecordingMessageBoxes boxes;
        auto dlg = Open();
        qobject_cast<QSlider*>(dlg->Item(1109))->setValue(9);
        dlg->Button(1001)->click();
        disktest::Run("sync");
        if (busy) {
            EXPECT_EQ(Texts(boxes),
                      std::vector<std::string>{"Please make sure your disk is F:\\ ."});
            EXPECT_TRUE(volume.IsMounted());
            EXPECT_EQ(Changed(), std::vector<uint64_t>{});
        } else {
            EXPECT_EQ(Texts(boxes), std::vector<std::string>{S(309)});
            EXPECT_FALSE(volume.IsMounted());
            EXPECT_EQ(Changed().size(), 1u) << "the settings sector";
        }
    }
}

TEST_F(ToolBoxCard, CameraFormatOnALoopDevice) {
    disktest::LoopDevice loop(m_image);
    if (loop.Path().empty()) GTEST_SKIP() << loop.Reason();
    UseDrive(loop.Path());
    kxp::RecordingMessageBoxes boxes;
    auto dlg = Open();
    boxes.Answer(kxp::IDYES);
    QTest::mouseClick(dlg->Button(1029), Qt::LeftButton);
    WaitForWorker(*dlg);
    EXPECT_EQ(Texts(boxes), (std::vector<std::string>{S(308), S(306)}));
    // The format wrote to the loop device while the check reads the image file behind it, so
    // cached writes must reach the file first.
    disktest::Run("sync");
    EXPECT_EQ(FsckCardVolume(), std::vector<std::string>{});
}

}  // namespace
