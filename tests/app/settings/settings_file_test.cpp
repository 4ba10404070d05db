#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "app/settings/LangStrings.h"
#include "app/settings/SettingsFile.h"
#include "platform/messages/MessageBox.h"
#include "platform/text/ProfileIni.h"
#include "support/TempDir.h"
#include "support/WholeFile.h"

namespace {

// Every test gets a settings folder of its own and a locale it chooses.
class Settings : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("KXPLAY_CONFIG_DIR", (m_dir / "cfg").c_str(), 1);
        unsetenv("LC_MESSAGES");
        unsetenv("LANG");
        setenv("LC_ALL", "en_US.UTF-8", 1);
    }
    void TearDown() override {
        unsetenv("KXPLAY_CONFIG_DIR");
        unsetenv("LC_ALL");
        SetUiLangId(kLangEnglish);
    }
    std::string Ini() const { return SettingsFile::Path(); }
    void Write(const std::string& text) {
        mkdir((m_dir / "cfg").c_str(), 0700);
        disktest::WriteText(Ini(), text);
    }
    std::u16string Read(const char16_t* section, const char16_t* key) const {
        return kxp::GetPrivateProfileString(section, key, u"<none>", Ini());
    }
    kxtest::TempDir m_dir;
};

}  // namespace

TEST_F(Settings, FileLivesInTheConfigFolder) {
    EXPECT_EQ(Ini(), m_dir / "cfg/Default_Folder.ini");
    // Removing the variable lets the next place in the order show: XDG_CONFIG_HOME, then HOME with
    // .config. Both of these get a kxplay folder added, the first variable does not.
    unsetenv("KXPLAY_CONFIG_DIR");
    setenv("XDG_CONFIG_HOME", "/x/conf", 1);
    EXPECT_EQ(SettingsFile::Path(), "/x/conf/kxplay/Default_Folder.ini");
    unsetenv("XDG_CONFIG_HOME");
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(SettingsFile::Path(), "/home/someone/.config/kxplay/Default_Folder.ini");
}

TEST_F(Settings, LanguageFromTheFileOrTheUsersDefault) {
    struct Case {
        const char* file;  // nullptr: no file
        const char* locale;
        uint16_t langId;
    };
    // Leading digits are what counts, so 1041abc gives 1041 and abc gives 0. The result is kept in
    // 16 bits: 70000 - 65536 = 4464.
    const Case cases[] = {
        {nullptr, "ko_KR.UTF-8", 1042},
        {nullptr, "ar_AE.UTF-8", 14337},
        {nullptr, "it_IT.UTF-8", 1033},  // Italian is not taken from the user's default
        {nullptr, "es_ES.UTF-8", 1033},  // es_ES is 3082, not among the accepted
        {nullptr, "es_ES@trad", 1033},
        {"[System]\nLanguageID=NULL\n", "ja_JP.UTF-8", 1041},
        {"[System]\nLanguageID=1040\n", "en_US.UTF-8", 1040},  // but taken from the file
        {"[System]\nLanguageID = 1041abc\n", "C", 1041},
        {"[System]\nLanguageID=abc\n", "C", 0},
        {"[System]\nLanguageID=70000\n", "C", uint16_t(70000)},
        {"[system]\nlanguageid=\n", "fr_FR", 1036},  // empty reads as "NULL"
    };
    for (const Case& c : cases) {
        std::remove(Ini().c_str());
        if (c.file) Write(c.file);
        setenv("LC_ALL", c.locale, 1);
        EXPECT_EQ(SettingsFile::LoadLanguageID(), c.langId) << (c.file ? c.file : "-") << c.locale;
        EXPECT_EQ(UiLangId(), c.langId);
    }

    Write("[System]\nLanguageID=1040\n");
    SettingsFile::LoadLanguageID();
    EXPECT_EQ(LoadLangString(108), "Riproduci");
    // A LANGID with no table at all (only a hand edit can give one) reads English.
    Write("[System]\nLanguageID=abc\n");
    SettingsFile::LoadLanguageID();
    EXPECT_EQ(LoadLangString(108), "Play");
}

TEST_F(Settings, StartWithoutAFileWritesTheDefaults) {
    // The file has neither Enable key, and the two flags come back as 0 and 1 and are stored.
    // WrittenValuesReadBack passes the same flags and gets the stored 1 and 0 instead, so they act
    // as defaults.
    LoadedSettings s = SettingsFile::LoadSettings(false, true, {});
    EXPECT_EQ(s.mapEnable, 0);
    EXPECT_EQ(s.gsensorEnable, 1);
    EXPECT_EQ(s.mapProvider, 0);
    EXPECT_EQ(s.showGpsInfo, 0);
    EXPECT_TRUE(s.backupFolder.isEmpty());
    EXPECT_EQ(Read(u"GoogleMap", u"Enable"), u"0");
    EXPECT_EQ(Read(u"GSensor", u"Enable"), u"1");
    EXPECT_EQ(Read(u"FolderPath", u"Path"), u"");
    EXPECT_EQ(Read(u"GoogleMap", u"Select"), u"<none>");  // not written back
    EXPECT_EQ(Read(u"System", u"LanguageID"), u"<none>");
}

TEST_F(Settings, OddValuesAreReadAndMendedAsAtStartUp) {
    Write(
        "[GoogleMap]\nEnable=yes\nSelect=7\nShowInfo=1\n[GSensor]\nEnable=2\n"
        "[FolderPath]\nPath=" +
        m_dir.File("gone/") + "\n");
    LoadedSettings s = SettingsFile::LoadSettings(true, true, {});
    EXPECT_EQ(s.mapEnable, 0);
    EXPECT_EQ(s.mapProvider, 0);
    EXPECT_EQ(s.showGpsInfo, 1);
    EXPECT_EQ(s.gsensorEnable, 0);
    EXPECT_TRUE(s.backupFolder.isEmpty());
    EXPECT_EQ(Read(u"GoogleMap", u"Enable"), u"0");
    EXPECT_EQ(Read(u"GSensor", u"Enable"), u"0");
    EXPECT_EQ(Read(u"GoogleMap", u"Select"), u"7");  // left until the exit writes the provider
    EXPECT_EQ(Read(u"FolderPath", u"Path"), u"");    // a folder deleted since the last run
    EXPECT_TRUE(SettingsFile::WriteMapSelect(s.mapProvider, {}));
    EXPECT_EQ(Read(u"GoogleMap", u"Select"), u"0");
}

TEST_F(Settings, WrittenValuesReadBack) {
    const std::string folder = m_dir.Path().string() + "/";
    ASSERT_TRUE(SettingsFile::WriteGoogleMapEnable(1, {}));
    ASSERT_TRUE(SettingsFile::WriteGSensorEnable(0, {}));
    ASSERT_TRUE(SettingsFile::WriteMapSelect(2, {}));
    EXPECT_TRUE(SettingsFile::WriteMapSelect(9, {}));  // not a provider: nothing written
    ASSERT_TRUE(SettingsFile::WriteLanguageID(14337, {}));
    ASSERT_TRUE(SettingsFile::WriteString(u"FolderPath", u"Path", QString::fromStdString(folder)));
    ASSERT_TRUE(SettingsFile::WriteString(u"GoogleMap", u"ShowInfo", "1"));

    LoadedSettings s = SettingsFile::LoadSettings(false, true, {});
    EXPECT_EQ(s.mapEnable, 1);
    EXPECT_EQ(s.gsensorEnable, 0);
    EXPECT_EQ(s.mapProvider, 2);
    EXPECT_EQ(s.showGpsInfo, 1);
    EXPECT_EQ(s.backupFolder.toStdString(), folder);
    EXPECT_EQ(SettingsFile::LoadLanguageID(), 14337);
}

TEST_F(Settings, LongFolderPathIsNotCutShort) {
    // Longer than a Windows path buffer; cut at 259 characters it would name its parent.
    std::string folder = m_dir.Path().string();
    while (folder.size() < 300) {
        folder += "/" + std::string(60, 'd');
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    }
    ASSERT_TRUE(SettingsFile::WriteString(u"FolderPath", u"Path", QString::fromStdString(folder)));
    EXPECT_EQ(SettingsFile::LoadSettings(false, false, {}).backupFolder.toStdString(), folder);
}

TEST_F(Settings, HandWrittenFileIsReadAsWindowsWouldAndLeftAsItWas) {
    const std::string text =
        "; written by hand\r\n"
        "[ GOOGLEMAP ]\r\n"
        "  enable =  1   \r\n"
        "select= \"3\"\r\n"
        "Colour=blue\r\n"
        "\r\n"
        "[gsensor]\r\n"
        "ENABLE=0\r\n"
        "[FolderPath]\r\n"
        "Path = " +
        m_dir.Path().string() +
        "\r\n"
        "[Unknown]\r\nx=y\r\n";
    Write(text);
    struct stat before, after;
    ASSERT_EQ(stat(Ini().c_str(), &before), 0);
    LoadedSettings s = SettingsFile::LoadSettings(false, true, {});
    EXPECT_EQ(s.mapEnable, 1);
    EXPECT_EQ(s.mapProvider, 3);
    EXPECT_EQ(s.gsensorEnable, 0);
    EXPECT_EQ(s.showGpsInfo, 0);  // no such key
    EXPECT_EQ(s.backupFolder.toStdString(), m_dir.Path().string());
    EXPECT_EQ(SettingsFile::LoadLanguageID(), 1033);  // no [System] section
    // The exit writes of unchanged values leave the file as it was written.
    EXPECT_TRUE(SettingsFile::WriteGoogleMapEnable(1, {}));
    EXPECT_TRUE(SettingsFile::WriteGSensorEnable(0, {}));
    EXPECT_TRUE(SettingsFile::WriteMapSelect(s.mapProvider, {}));  // "3" in quotes reads as 3
    ASSERT_EQ(stat(Ini().c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(disktest::ReadText(Ini()), text);
}

TEST_F(Settings, FailedWriteShowsTheSettingFailedBox) {
    kxp::RecordingMessageBoxes boxes;
    disktest::WriteText(m_dir / "file", "x");
    setenv("KXPLAY_CONFIG_DIR", (m_dir / "file/cfg").c_str(), 1);  // a folder that cannot be
    kxp::MessageQueueWindow owner;
    EXPECT_FALSE(SettingsFile::WriteGSensorEnable(1, owner.Handle()));
    EXPECT_TRUE(SettingsFile::WriteMapSelect(5, owner.Handle()));  // nothing to write
    SetUiLangId(1031);
    EXPECT_FALSE(SettingsFile::WriteLanguageID(1031, owner.Handle()));
    auto shown = boxes.Boxes();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, u"Setting failed. Please make sure your SD Card is UNLocked !!");
    EXPECT_EQ(shown[0].caption, u"Warning");
    EXPECT_EQ(shown[0].type, kxp::MB_OK | kxp::MB_ICONWARNING);
    EXPECT_EQ(shown[0].owner, owner.Handle());
    EXPECT_EQ(shown[1].caption, u"Warnung");  // in the UI language of the moment
}

TEST_F(Settings, FolderPathAsksForAFolderWhenNoneIsStored) {
    kxp::RecordingMessageBoxes boxes;
    QString folder;
    // The user picks nothing.
    EXPECT_EQ(SettingsFile::GetFolderPath(folder, [] {}), 0);
    auto shown = boxes.Boxes();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].type, kxp::MB_OK | kxp::MB_ICONINFORMATION);
    EXPECT_EQ(shown[1].text,
              u"You haven't selected the default directory.\nThe backup task "
              u"cannot be performed.");
    EXPECT_EQ(shown[1].type, kxp::MB_OK | kxp::MB_ICONWARNING);

    // The user picks a folder; it is stored and given back.
    const QString picked = QString::fromStdString(m_dir.Path().string() + "/");
    EXPECT_EQ(SettingsFile::GetFolderPath(
                  folder, [&] { SettingsFile::WriteString(u"FolderPath", u"Path", picked); }),
              1);
    EXPECT_EQ(folder, picked);
    EXPECT_EQ(boxes.Boxes().size(), 3u);
    // Stored and existing: no question at all.
    EXPECT_EQ(SettingsFile::GetFolderPath(folder, [] { FAIL() << "asked again"; }), 1);
    EXPECT_EQ(boxes.Boxes().size(), 3u);
}
