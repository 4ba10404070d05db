#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/text/ProfileIni.h"
#include "support/TempDir.h"
#include "support/WholeFile.h"

using namespace kxp;

namespace {

// A file as a person or another program may have left it: odd spacing and case, comments,
// quotes, a repeated section, backslashes, CRLF line ends.
const char kHandWritten[] =
    "; settings\r\n"
    "  [ system ]  \r\n"
    "languageid =  1040abc\r\n"
    "\r\n"
    "[GoogleMap]\r\n"
    "Enable=yes\r\n"
    "Select = \"2\"\r\n"
    "Unknown=C:\\a\\%b%\r\n"
    "NoEquals\r\n"
    "\r\n"
    "[googlemap]\r\n"
    "Enable=1\r\n"
    "ShowInfo=7\r\n"
    "[FolderPath]\r\n"
    "Path = ' /home/u/My Videos/ ' \r\n"
    "Empty=\r\n";

}  // namespace

TEST(ProfileIni, ReadsAHandWrittenFileAsWindowsDoes) {
    kxtest::TempDir dir;
    const std::string ini = dir / "Default_Folder.ini";
    disktest::WriteText(ini, kHandWritten);
    struct Case {
        const char16_t* section;
        const char16_t* key;
        const char16_t* def;
        const char16_t* expect;
    };
    const Case cases[] = {
        {u"System", u"LanguageID", u"NULL", u"1040abc"},
        {u"GOOGLEMAP", u"enable", u"", u"yes"},          // first section of the name counts
        {u"GoogleMap", u"Select", u"", u"2"},            // quotes dropped
        {u"GoogleMap", u"Unknown", u"", u"C:\\a\\%b%"},  // nothing unescaped
        {u"GoogleMap", u"NoEquals", u"x", u""},          // a bare name is a key with no value
        {u"GoogleMap", u"ShowInfo", u"0", u"0"},         // only in the repeated section
        {u"FolderPath", u"Path", u"", u" /home/u/My Videos/ "},
        {u"FolderPath", u"Empty", u"d", u""},
        {u"FolderPath", u"Missing", u"def  ", u"def"},  // default without trailing blanks
        {u"NoSuchSection", u"Path", u"", u""},
        {u"settings", u"x", u"d", u"d"},  // a comment is no section
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetPrivateProfileString(c.section, c.key, c.def, ini), c.expect)
            << std::string(c.section, c.section + std::char_traits<char16_t>::length(c.section));
    }
    EXPECT_EQ(GetPrivateProfileString(u"System", u"LanguageID", u"", ini, 3), u"10");
    EXPECT_EQ(GetPrivateProfileString(u"S", u"K", u"NULL", dir / "none.ini"), u"NULL");

    EXPECT_EQ(GetPrivateProfileInt(u"System", u"LanguageID", 5, ini), 1040);
    EXPECT_EQ(GetPrivateProfileInt(u"GoogleMap", u"Enable", 5, ini), 0);  // "yes": no number
    EXPECT_EQ(GetPrivateProfileInt(u"FolderPath", u"Empty", 5, ini), 5);
    EXPECT_EQ(GetPrivateProfileInt(u"GoogleMap", u"ShowInfo", 5, ini), 5);
    EXPECT_EQ(ParseProfileNumber(u"  -12x"), -12);
    EXPECT_EQ(ParseProfileNumber(u"+7"), 7);
    EXPECT_EQ(ParseProfileNumber(u"abc"), 0);
    EXPECT_EQ(ParseProfileNumber(u"99999999999999999999999"),
              ParseProfileNumber(u"99999999999999999999"));
}

TEST(ProfileIni, WritesChangeOnlyTheirOwnLine) {
    kxtest::TempDir dir;
    const std::string ini = dir / "a.ini";
    disktest::WriteText(ini, kHandWritten);
    struct stat before, after;
    ASSERT_EQ(stat(ini.c_str(), &before), 0);

    // The value already there (as read: blanks and case of the name aside): the file is left be.
    EXPECT_TRUE(WritePrivateProfileString(u"SYSTEM", u"LanguageID", u"1040abc", ini));
    ASSERT_EQ(stat(ini.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(disktest::ReadText(ini), kHandWritten);

    std::string expect = kHandWritten;
    auto replace = [&](const std::string& from, const std::string& to) {
        size_t at = expect.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        expect.replace(at, from.size(), to);
    };
    EXPECT_TRUE(WritePrivateProfileString(u"system", u"LANGUAGEID", u"1041", ini));
    replace("languageid =  1040abc\r\n", "languageid=1041\r\n");
    EXPECT_EQ(disktest::ReadText(ini), expect);

    // A new key goes after the section's last line, before the blank line that ends it.
    EXPECT_TRUE(WritePrivateProfileString(u"GoogleMap", u"ShowInfo", u"1", ini));
    replace("NoEquals\r\n", "NoEquals\r\nShowInfo=1\r\n");
    EXPECT_EQ(disktest::ReadText(ini), expect);

    // A new section at the end; the value is stored exactly as given.
    EXPECT_TRUE(WritePrivateProfileString(u"GSensor", u"Enable", u"C:\\x\\ %1", ini));
    expect += "\r\n[GSensor]\r\nEnable=C:\\x\\ %1\r\n";
    EXPECT_EQ(disktest::ReadText(ini), expect);
    EXPECT_EQ(GetPrivateProfileString(u"GSensor", u"Enable", u"", ini), u"C:\\x\\ %1");
}

TEST(ProfileIni, WrittenValuesReadBack) {
    kxtest::TempDir dir;
    const std::string ini = dir / "new.ini";
    const std::u16string values[] = {u"0", u"/home/user/Vidéos/", u"C:\\Backup\\", u"50%", u""};
    for (const auto& v : values) {
        ASSERT_TRUE(WritePrivateProfileString(u"FolderPath", u"Path", v, ini));
        EXPECT_EQ(GetPrivateProfileString(u"FolderPath", u"Path", u"d", ini), v);
    }
    ASSERT_TRUE(WritePrivateProfileString(u"System", u"LanguageID", u"1040", ini));
    EXPECT_EQ(disktest::ReadText(ini), "[FolderPath]\nPath=\n\n[System]\nLanguageID=1040\n");
}

TEST(ProfileIni, RefusesWritesThatWouldChangeTheFilesShape) {
    kxtest::TempDir dir;
    const std::string ini = dir / "b.ini";
    ASSERT_TRUE(WritePrivateProfileString(u"FolderPath", u"Path", u"/ok/", ini));
    const std::string kept = disktest::ReadText(ini);
    EXPECT_FALSE(
        WritePrivateProfileString(u"FolderPath", u"Path", u"/x\n[System]\nLanguageID=1", ini));
    EXPECT_FALSE(WritePrivateProfileString(u"FolderPath", u"Path", u"/x\r", ini));
    EXPECT_FALSE(WritePrivateProfileString(u"Folder]Path", u"Path", u"1", ini));
    EXPECT_FALSE(WritePrivateProfileString(u"FolderPath", u"Pa=th", u"1", ini));
    EXPECT_FALSE(WritePrivateProfileString(u"", u"Path", u"1", ini));
    EXPECT_FALSE(WritePrivateProfileString(u"FolderPath", u"", u"1", ini));
    EXPECT_EQ(disktest::ReadText(ini), kept);

    // A folder that cannot hold the file: the write fails and nothing is left behind.
    disktest::WriteText(dir / "plainfile", "x");
    EXPECT_FALSE(WritePrivateProfileString(u"S", u"K", u"1", dir / "plainfile/c.ini"));
    // A folder or a FIFO where the file should be is not replaced, nor waited on.
    ASSERT_EQ(mkdir((dir / "d.ini").c_str(), 0700), 0);
    EXPECT_FALSE(WritePrivateProfileString(u"S", u"K", u"1", dir / "d.ini"));
    ASSERT_EQ(mkfifo((dir / "f.ini").c_str(), 0600), 0);
    EXPECT_FALSE(WritePrivateProfileString(u"S", u"K", u"1", dir / "f.ini"));
    EXPECT_EQ(GetPrivateProfileString(u"S", u"K", u"d", dir / "f.ini"), u"d");
}
