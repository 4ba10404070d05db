// The ToolBox's card operations without a window: result codes as boxes, the firmware image
// read once and checked, the password form, the time-zone label and list, the map entries and
// the stored backup folder.
#include <gtest/gtest.h>

#include <fstream>

#include "dialogs/CardOperations.h"
#include "platform/messages/MessageBox.h"
#include "support/DiskTestTools.h"

namespace {

using Box = CardOperations::Box;
using kxp::MB_ICONERROR;
using kxp::MB_ICONINFORMATION;
using kxp::MB_ICONWARNING;

// Each row gives an operation, its result code and the success flag, with the text ids and icons
// expected for them. The same code can mean different things: -7 gives box 301 for Firmware and no
// box for Password. For RemoveFormat and TimeCorrect the code is 0 in both rows and the flag alone
// chooses the box.
TEST(CardOperations, ResultCodesBecomeTheirBoxes) {
    const struct {
        CardOp op;
        int code;
        bool ok;
        // The vectors are compared element by element, so the order counts: a Format that ends
        // with -8 must give 332 first and then 328. An empty list means that no box is shown.
        std::vector<Box> boxes;
    } cases[] = {
        {CardOp::Format, 0, true, {{306, MB_ICONINFORMATION}}},
        {CardOp::Format, -8, false, {{332, MB_ICONERROR}, {328, MB_ICONERROR}}},
        {CardOp::Format, -1, false, {{328, MB_ICONERROR}}},
        {CardOp::RemoveFormat, 0, true, {{323, MB_ICONWARNING}}},
        {CardOp::RemoveFormat, 0, false, {{324, MB_ICONWARNING}}},
        {CardOp::Firmware, 0, false, {{312, MB_ICONINFORMATION}}},
        {CardOp::Firmware, -1, false, {{314, MB_ICONWARNING}}},
        {CardOp::Firmware, -5, false, {{313, MB_ICONWARNING}}},
        {CardOp::Firmware, -6, false, {{315, MB_ICONERROR}}},
        {CardOp::Firmware, -7, false, {{301, MB_ICONERROR}}},
        {CardOp::Firmware, -3, false, {{314, MB_ICONWARNING}}},  // never silent on failure
        {CardOp::Password, 0, false, {{316, MB_ICONINFORMATION}}},
        {CardOp::Password, -12, false, {{328, MB_ICONINFORMATION}}},
        {CardOp::Password, -3, false, {{320, MB_ICONINFORMATION}}},
        {CardOp::Password, -2, false, {{318, MB_ICONINFORMATION}}},
        {CardOp::Password, -1, false, {{314, MB_ICONWARNING}}},
        {CardOp::Password, -7, false, {}},
        {CardOp::SpeedTest, -12, false, {{328, MB_ICONWARNING}}},
        {CardOp::SpeedTest, -1, false, {{314, MB_ICONWARNING}}},
        {CardOp::SpeedTest, -4, false, {}},
        {CardOp::DeviceSettings, 0, false, {{309, MB_ICONINFORMATION}}},
        {CardOp::DeviceSettings, -2, false, {{314, MB_ICONWARNING}}},
        {CardOp::TimeZone, 0, false, {{309, MB_ICONINFORMATION}}},
        {CardOp::TimeZone, -1, false, {{314, MB_ICONWARNING}}},
        {CardOp::TimeCorrect, 0, true, {{309, MB_ICONWARNING}}},
        {CardOp::TimeCorrect, 0, false, {{314, MB_ICONWARNING}}},  // never the success text
        {CardOp::CheckAccess, -13, false, {{357, MB_ICONWARNING}}},
        {CardOp::CheckAccess, -8, false, {{332, MB_ICONWARNING}}},
        {CardOp::CheckAccess, -4, false, {{321, MB_ICONWARNING}}},
        {CardOp::CheckAccess, -1, false, {{314, MB_ICONWARNING}}},
        {CardOp::CheckAccess, 0, false, {}},
    };
    for (const auto& c : cases) {
        // All rows share one check, so the trace is what tells which row failed.
        SCOPED_TRACE(testing::Message() << int(c.op) << " " << c.code << " " << c.ok);
        EXPECT_EQ(CardOperations::ResultBoxes(c.op, c.code, c.ok), c.boxes);
    }
}

// Sum of the 16-bit little-endian words of a file's bytes [from, from + n), read back from disk.
uint32_t ReferenceSum(const std::string& path, uint64_t from, uint64_t n) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(from));
    uint32_t sum = 0;
    // Steps one word at a time. With an odd n the last pass reads a single byte and the high byte
    // stays 0: for n = 700001 the last i is 700000, and that byte is added as the low half of a
    // word.
    for (uint64_t i = 0; i < n; i += 2) {
        unsigned char b[2] = {0, 0};
        in.read(reinterpret_cast<char*>(b), i + 1 < n ? 2 : 1);
        sum += b[0] | (b[1] << 8);
    }
    return sum;
}

TEST(CardOperations, FirmwareFilesAreReadOnceAndChecked) {
    kxtest::TempDir dir;
    auto make = [&](const std::string& name, uint64_t size) {
        const std::string path = dir.File(name);
        std::vector<uint8_t> bytes(size);
        for (uint64_t i = 0; i < size; ++i) bytes[i] = uint8_t(i * 131 + (i >> 8));
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<char*>(bytes.data()), size);
        return path;
    };
    const std::string sparse = dir.File("huge.bin");
    ASSERT_TRUE(disktest::MakeSparseImage(sparse, (4ull << 30) + 700000));
    ::mkdir(dir.File("folder.bin").c_str(), 0700);
    const struct {
        std::string path;
        bool ok;
        uint64_t uploaded;
    } cases[] = {
        {make("short.bin", 655359), false, 0},   {make("least.bin", 655360), true, 655360},
        {make("odd.bin", 700001), true, 700416}, {make("most.bin", 8388096), true, 8388096},
        {make("long.bin", 8388097), false, 0},   {sparse, false, 0},  // its low 32 bits would pass
        {make("empty.bin", 0), false, 0},        {dir.File("folder.bin"), false, 0},
        {dir.File("vanished.bin"), false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        CardOperations::Firmware fw;
        ASSERT_EQ(CardOperations::LoadFirmware(c.path, &fw), c.ok);
        if (!c.ok) {
            EXPECT_TRUE(fw.image.empty());
            continue;
        }
        EXPECT_EQ(fw.image.size(), c.uploaded);
        const uint64_t length = std::filesystem::file_size(c.path);
        EXPECT_EQ(fw.length, length);
        for (uint64_t i = length; i < fw.image.size(); ++i) ASSERT_EQ(fw.image[i], 0) << i;
        EXPECT_EQ(fw.whole, ReferenceSum(c.path, 0, length));
        EXPECT_EQ(fw.part, ReferenceSum(c.path, 4096, 651264));
    }
}

// A result of 0 lets the form through, and other values are the refusal. With noPassword set, an
// empty confirmation gives 317 even though it also differs from the new password; without it, a
// mismatch gives 319. The pair "abc" and "abcd" fails a comparison that stops at the end of the
// shorter text.
TEST(CardOperations, PasswordFormRefusesBeforeTheCard) {
    const struct {
        bool noPassword;
        const char *oldPw, *newPw, *confirm;
        uint32_t refused;
    } cases[] = {
        {true, "", "", "", 317},
        {true, "", "abc", "", 317},
        {true, "", "abc", "abc", 0},
        {false, "", "", "", 0},  // clearing a password goes to the card
        {false, "old", "abcd", "abce", 319},
        {false, "old", "abc", "abcd", 319},  // a confirmation of another length
        {false, "old", "new", "new", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CardOperations::CheckPasswordForm(c.noPassword, c.oldPw, c.newPw, c.confirm),
                  c.refused)
            << c.oldPw << "/" << c.newPw << "/" << c.confirm;
}

// The bias is in minutes and has the opposite sign of the zone. Part hours are dropped: -330 is
// five and a half hours ahead and becomes 5. The label puts a plus before positive hours and no
// sign before 0.
TEST(CardOperations, TimeZoneLabelsAndList) {
    const struct {
        int bias;
        int hours;
        const char* label;
    } cases[] = {{-330, 5, "Zone GMT +5"},
                 {300, -5, "Zone GMT -5"},
                 {0, 0, "Zone GMT 0"},
                 {-480, 8, "Zone GMT +8"}};
    for (const auto& c : cases) {
        EXPECT_EQ(CardOperations::TimeZoneHours(c.bias), c.hours);
        EXPECT_EQ(CardOperations::TimeZoneLabel("Zone", c.hours).toStdString(), c.label);
    }
    // The three entries checked here stand at index hours + 12: -12 at 0, -5 at 7 and +8 at 20.
    // The trailing blank of entry 7 is part of its text.
    const auto& names = CardOperations::TimeZoneNames();
    EXPECT_STREQ(names[20], "(GMT+8) China Coast Time");  // index 20 sends +8
    EXPECT_STREQ(names[0], "(GMT-12) International Date Line West");
    EXPECT_STREQ(names[7], "(GMT-5) Eastern Standard Time ");
}

// An empty third name falls back to "Yandex Map". The separator is added only where it is missing,
// and an empty folder stays empty, since adding one would turn it into the root folder.
TEST(CardOperations, MapEntriesAndBackupFolder) {
    auto e = CardOperations::MapEntries("Google Map", "China Map", "");
    EXPECT_EQ(e[2], "Yandex Map") << "a language without the third name";
    e = CardOperations::MapEntries("Google Map", "China Map", "Yandex Karta");
    EXPECT_EQ(e[2], "Yandex Karta");
    EXPECT_EQ(CardOperations::WithSeparator("/media/Backup"), "/media/Backup/");
    EXPECT_EQ(CardOperations::WithSeparator("/"), "/");
    EXPECT_EQ(CardOperations::WithSeparator(""), "");
}

}  // namespace
