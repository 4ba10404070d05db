// The card tools: settings, password, time zone, firmware upload, speed test, the bytes of
// "setup.bin", and the formats' refusals. Each tool must write exactly the sectors it means to
// (every sector of the image is hashed before and after), and every injected device failure must
// come back as a failure.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "platform/disk/DriveMap.h"
#include "platform/disk/MemoryDisk.h"
#include "platform/system/Clock.h"
#include "platform/system/Md5.h"
#include "storage/card/CDiskSystem.h"
#include "storage/card/CardLayout.h"
#include "storage/card/Cmd5Capi.h"
#include "support/CardFixture.h"
#include "support/DiskTestTools.h"

using namespace cardlayout;

namespace {

constexpr uint64_t kCard = 4500000;  // sectors
const std::u16string kDrive = u"T:\\";

// The program copy of a camera format, small so that memory cards stay cheap.
using Tools = jobtest::SmallProgramTools;

std::vector<uint8_t> Template() {
    std::vector<uint8_t> t(kBootAreaBytes);
    BuildBootTemplate(t.data());
    return t;
}

bool Format(CDiskSystem& tools) {
    auto t = Template();
    int code = -1;
    return tools.FormatCameraCard(kDrive, t.data(), kBootAreaBytes, nullptr, nullptr, &code);
}

// Worked out from the layout and not read from the card, so the tests know where the settings
// belong even if a tool put them elsewhere.
uint64_t RootAddress(uint64_t sectors = kCard) {
    Fat32Layout l;
    ComputeFat32Layout(sectors, 2, &l);
    return l.RootAddress();
}

uint64_t SettingsSector() {
    return (RootAddress() + kSettingsOffset) / 512;
}

std::string Md5Text(const std::string& s) {
    kxp::Md5Digest d;
    kxp::Md5(s.data(), s.size(), &d);
    return kxp::Md5Hex(d);
}

// The check word goes into the last four bytes of the first 4096, little-endian. A shorter image
// carries none, which the refusal tests use with 100 and 0 bytes.
std::vector<uint8_t> Firmware(size_t n, uint32_t word) {
    std::vector<uint8_t> f(n);
    for (size_t i = 0; i < n; ++i) f[i] = static_cast<uint8_t>(i * 13 + 1);
    if (n >= 4096) PutLE32(f.data() + 4092, word);
    return f;
}

// A formatted image card as drive T:.
class CardImage : public ::testing::Test {
protected:
    void SetUp() override {
        m_image = m_dir.File("card.img");
        ASSERT_TRUE(disktest::MakeSparseImage(m_image, kCard * 512));
        Use(m_image);
        // Formatted through Tools, while the tests work with the plain CDiskSystem in m_tools. The
        // fingerprint is taken after the format, so Changed() reports what was written later.
        Tools t;
        ASSERT_TRUE(Format(t));
        m_before = disktest::Fingerprint(m_image);
    }
    void TearDown() override { kxp::DriveMap::Instance().SetEntries({}); }
    static void Use(const std::string& path) {
        kxp::DriveEntry e;
        e.letter = 'T';
        e.diskPath = e.volumePath = path;
        e.isImage = true;
        kxp::DriveMap::Instance().SetEntries({e});
    }
    // Sectors changed since SetUp (or the last call), and a new starting point.
    std::vector<uint64_t> Changed() {
        // Sectors are compared by content, so a rewrite with the same bytes does not show. Because
        // the new fingerprint becomes the baseline, a call also discards earlier changes, and some
        // tests call it for that alone.
        auto now = disktest::Fingerprint(m_image);
        auto changed = disktest::ChangedSectors(m_before, now);
        m_before = now;
        return changed;
    }
    std::vector<uint8_t> Settings() {
        return disktest::ReadFileBytes(m_image, RootAddress() + kSettingsOffset, 512);
    }

    kxtest::TempDir m_dir;
    std::string m_image;
    disktest::SectorPrint m_before;
    CDiskSystem m_tools;
};

// Computed once before the tests run. Comparing Changed() with it proves both that the settings
// sector changed and that nothing else did.
const std::vector<uint64_t> kSettingsOnly = {SettingsSector()};

TEST_F(CardImage, TimeZoneWritesOneSectorAndOnlyWhenNeeded) {
    EXPECT_EQ(m_tools.SetTimeZone(kDrive, -5), 0);
    EXPECT_EQ(Changed(), kSettingsOnly);
    // -5 is stored as a signed byte: 256 - 5 = 251 = 0xFB.
    EXPECT_EQ(Settings()[41], 0xFB);
    EXPECT_EQ(Settings()[40], 'U');
    EXPECT_EQ(m_tools.SetTimeZone(kDrive, -5), 0);
    EXPECT_TRUE(Changed().empty());
    EXPECT_EQ(m_tools.SetTimeZone(kDrive, 8), 0);
    EXPECT_EQ(Settings()[41], 8);
}

// The expected hours leave out daylight saving and are cut toward zero: 5:30 gives 5, and -3:30
// gives -3, not -4. New York stays at -5 in summer too.
TEST(TimeZoneHours, StandardOffsetTruncated) {
    const char* old = std::getenv("TZ");
    // Copied because setenv may invalidate the pointer from getenv. Afterwards old just tells a TZ
    // that was set from one that was not, so that the restore matches.
    std::string saved = old ? old : "";
    const struct {
        const char* tz;
        int hours;
    } cases[] = {{"UTC", 0},
                 {"Asia/Kolkata", 5},
                 {"America/St_Johns", -3},
                 {"America/New_York", -5},
                 {"Asia/Tokyo", 9}};
    for (const auto& c : cases) {
        setenv("TZ", c.tz, 1);
        tzset();
        EXPECT_EQ(CDiskSystem::GetTimeZoneHours(), c.hours) << c.tz;
    }
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(SetupBin, IsTheTimeMostSignificantByteFirst) {
    EXPECT_EQ(CDiskSystem::SetupBinBytes(0x54A1B2C3),
              (std::array<uint8_t, 8>{0, 0, 0, 0, 0x54, 0xA1, 0xB2, 0xC3}));
    EXPECT_EQ(CDiskSystem::SetupBinBytes(0x0A0B0A0D0A),
              (std::array<uint8_t, 8>{0, 0, 0, 0x0A, 0x0B, 0x0A, 0x0D, 0x0A}));
}

TEST_F(CardImage, SettingsKeepPasswordAndTimeZone) {
    // Puts a password and a time zone into the sector first, so that a settings write that built
    // the sector from scratch would be caught below. The Changed() call then drops these two
    // writes from the comparison.
    ASSERT_EQ(m_tools.ChangePassword(kDrive, u"", u"1234"), 0);
    ASSERT_EQ(m_tools.SetTimeZone(kDrive, 3), 0);
    Changed();
    // The first two indices are stored inverted, index 0 as 1 and index 1 as 0, while the next two
    // go in as they are. 0x105 keeps its low byte, 5.
    EXPECT_EQ(m_tools.WriteSettings(kDrive, 0, 1, 1, 1, 0x105, 7, 20), 0);
    EXPECT_EQ(Changed(), kSettingsOnly);
    auto s = Settings();
    EXPECT_EQ(std::string(s.begin(), s.begin() + 32), Md5Text("1234"));
    EXPECT_EQ(s[39], 1);  // PAL
    EXPECT_EQ(s[40], 'U');
    EXPECT_EQ(s[41], 3);
    EXPECT_EQ(s[42], 1);  // index 0 = "720P"
    EXPECT_EQ(s[43], 0);  // index 1 = 15 frames per second
    EXPECT_EQ(s[44], 1);  // microphone off
    EXPECT_EQ(s[45], 5);  // low byte
    EXPECT_EQ(s[46], 7);
    EXPECT_EQ(s[47], 20);
    EXPECT_EQ(s[48], 'U');
    EXPECT_EQ(m_tools.WriteSettings(kDrive, 1, 0, 0x100, 0, 1, 1, 1), 0);
    s = Settings();
    EXPECT_EQ(s[39], 0) << "only the low byte of an index counts";
    EXPECT_EQ(s[42], 0);
    EXPECT_EQ(s[43], 1);
    EXPECT_EQ(s[44], 0);
}

TEST_F(CardImage, PasswordCheckAndChange) {
    // The codes differ by cause: -4 for a failed check, -2 for an empty old password while one is
    // set, -3 for a wrong old one, -12 for a new password that cannot be converted. The order of
    // the lines matters, as they rely on the password left by earlier ones.
    EXPECT_EQ(m_tools.CheckPassword(kDrive, u""), 0);
    EXPECT_EQ(m_tools.CheckPassword(kDrive, u"anything"), 0) << "no password set";
    EXPECT_TRUE(Changed().empty());
    EXPECT_EQ(m_tools.ChangePassword(kDrive, u"", u"1234"), 0);
    EXPECT_EQ(Changed(), kSettingsOnly);
    EXPECT_EQ(m_tools.CheckPassword(kDrive, u"1234"), 0);
    EXPECT_EQ(m_tools.CheckPassword(kDrive, u"12345"), -4);
    EXPECT_EQ(m_tools.CheckPassword(kDrive, u""), -4);
    EXPECT_EQ(m_tools.ChangePassword(kDrive, u"", u"x"), -2);
    EXPECT_EQ(m_tools.ChangePassword(kDrive, u"4321", u"x"), -3);
    EXPECT_EQ(m_tools.ChangePassword(kDrive, u"1234", u"pass\u20ac"), -12) << "no 8-bit form";
    EXPECT_TRUE(Changed().empty());
    EXPECT_EQ(m_tools.ChangePassword(kDrive, u"1234", u""), 0);
    EXPECT_EQ(Changed(), kSettingsOnly);
    auto s = Settings();
    // An empty new password clears the 32 digest bytes, which is the same state as no password
    // set.
    EXPECT_EQ(std::vector<uint8_t>(s.begin(), s.begin() + 32), std::vector<uint8_t>(32, 0));

    // The older stored form: the first 32 bytes of the digest's UTF-16 text.
    Cmd5Capi md5;
    // Sixteen hex digits, each followed by a zero byte, fill the 32-byte field that otherwise
    // holds the 32 digits of the 8-bit form.
    std::u16string wide = md5.HashWide(u"secret");
    std::vector<uint8_t> stored;
    for (size_t i = 0; i < 16; ++i) {
        stored.push_back(static_cast<uint8_t>(wide[i]));
        stored.push_back(0);
    }
    ASSERT_TRUE(
        disktest::WriteFileBytes(m_image, RootAddress() + kSettingsOffset, stored.data(), 32));
    EXPECT_EQ(m_tools.CheckPassword(kDrive, u"secret"), 0);
    // The older form covers only the first half of the password's UTF-16 bytes.
    EXPECT_EQ(m_tools.CheckPassword(kDrive, u"secXXX"), 0);
    EXPECT_EQ(m_tools.CheckPassword(kDrive, u"xecret"), -4);
    EXPECT_EQ(m_tools.ChangePassword(kDrive, u"secret", u"new"), 0);
    EXPECT_EQ(m_tools.CheckPassword(kDrive, u"new"), 0);
}

// An upload writes a 512-byte header and then the image in chunks of 102400 bytes, or 200 sectors,
// so 204801 bytes need three chunks. Position 125 selects slot 2, 120 selects slot 1, and 0 leaves
// the choice to the upload.
TEST_F(CardImage, FirmwareGoesIntoItsSlotOnly) {
    const uint32_t kWord = 0xC0FFEE11;
    const struct {
        size_t length;
        int position;
        uint64_t slot;
        uint64_t chunks;
    } cases[] = {
        {204800, 125, kFirmwareSlot2, 2},       {204801, 125, kFirmwareSlot2, 3},
        {30 * 102400, 125, kFirmwareSlot2, 30},  // the most slot 2 holds
        {51 * 102400, 120, kFirmwareSlot1, 51},  // the most slot 1 holds
        {5000, 0, kFirmwareSlot2, 1},            // automatic: small images go to slot 2
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.length << " bytes at " << c.position);
        auto image = Firmware(c.length, kWord);
        EXPECT_EQ(
            m_tools.UploadFirmware(kDrive, image.data(), image.size(), 0xABCD, kWord, c.position),
            0);
        auto changed = Changed();
        ASSERT_FALSE(changed.empty());
        // These are bounds and not an exact list, because the cases share one byte pattern and a
        // later upload can leave sectors of the slot with the same content. The header is the
        // slot's sector 0, so the last body sector is number chunks x 200.
        EXPECT_GE(changed.front(), c.slot / 512);
        EXPECT_LE(changed.back(), c.slot / 512 + c.chunks * 200);
        auto header = disktest::ReadFileBytes(m_image, c.slot, 512);
        EXPECT_EQ(GetLE32(header.data()), 0xABCDu);
        EXPECT_EQ(GetLE32(header.data() + 4), c.length);
        auto body = disktest::ReadFileBytes(m_image, c.slot + 512, c.chunks * 102400);
        EXPECT_TRUE(std::equal(image.begin(), image.end(), body.begin()));
        // The last chunk is filled up with zeros: for 204801 bytes, 307200 - 204801 = 102399 of
        // them.
        EXPECT_TRUE(
            std::all_of(body.begin() + c.length, body.end(), [](uint8_t b) { return b == 0; }));
    }
    // Automatic slot 1: a big image with a nonzero word at 688,632.
    auto big = Firmware(700000, kWord);
    // 700000 bytes reach past this offset, so the image does contain the word that steers the
    // automatic choice.
    PutLE32(big.data() + 688632, 1);
    EXPECT_EQ(m_tools.UploadFirmware(kDrive, big.data(), big.size(), 1, kWord, 0), 0);
    auto changed = Changed();
    ASSERT_FALSE(changed.empty());
    EXPECT_EQ(changed.front(), kFirmwareSlot1 / 512);
    EXPECT_LT(changed.back(), kFirmwareSlot2 / 512);
    // "KXBOOT" images pass whatever their word.
    auto boot = Firmware(1000, 0);
    // 1000 bytes are too short to hold the check word, so the prefix alone lets this image
    // through.
    std::memcpy(boot.data(), "KXBOOT", 6);
    EXPECT_EQ(m_tools.UploadFirmware(kDrive, boot.data(), boot.size(), 1, kWord, 125), 0);
    Changed();
}

TEST_F(CardImage, FirmwareRefusedBeforeAnythingIsWritten) {
    const uint32_t kWord = 0x12345678;
    const struct {
        std::vector<uint8_t> image;
        uint32_t word;
        int position;
        int code;
    } cases[] = {
        {Firmware(3145216, kWord), kWord, 125, -5},  // 3 MiB - 512: 31 chunks, into the card volume
        {Firmware(30 * 102400 + 1, kWord), kWord, 125, -5},
        {Firmware(51 * 102400 + 1, kWord), kWord, 120, -5},
        {Firmware(204800, kWord), kWord, 7, -5},  // not a slot
        {Firmware(204800, kWord), kWord, 128, -5},
        {Firmware(204800, kWord), kWord, -1, -5},
        {Firmware(204800, kWord), kWord + 1, 125, -5},  // wrong word
        {Firmware(100, 0), 0, 125, -5},                 // too short to carry a word
        {Firmware(0, 0), 0, 125, -5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.image.size() << " bytes at " << c.position);
        EXPECT_EQ(
            m_tools.UploadFirmware(kDrive, c.image.data(), c.image.size(), 1, c.word, c.position),
            c.code);
        EXPECT_TRUE(Changed().empty());
    }
    // Not a camera card: the label at sector 0 is gone.
    std::vector<uint8_t> sector0 = disktest::ReadFileBytes(m_image, 0, 512);
    std::memcpy(sector0.data() + 43, "NOTKX", 5);
    ASSERT_TRUE(disktest::WriteFileBytes(m_image, 0, sector0.data(), 512));
    // Drops the test's own edit of sector 0 from the comparison. The image uploaded next is valid
    // for slot 2, so the label is the reason left for the refusal.
    Changed();
    auto image = Firmware(204800, kWord);
    EXPECT_EQ(m_tools.UploadFirmware(kDrive, image.data(), image.size(), 1, kWord, 125), -7);
    EXPECT_TRUE(Changed().empty());
}

TEST_F(CardImage, SpeedTestChangesNothingAndNeverDividesByZero) {
    CardSpeedResult r;
    std::vector<int> progress;
    // A lambda without captures converts to a plain function pointer; the vector travels through
    // the user argument.
    auto record = [](void* user, int p) { static_cast<std::vector<int>*>(user)->push_back(p); };
    EXPECT_EQ(m_tools.TestSpeed(kDrive, record, &progress, &r), 0);
    EXPECT_TRUE(Changed().empty());
    EXPECT_GT(r.readSpeed, 0);
    EXPECT_GT(r.writeSpeed, 0);
    ASSERT_EQ(progress.size(), 2000u);
    EXPECT_EQ(progress.front(), 1);
    EXPECT_EQ(progress.back(), 100);
    // A clock that does not move: both phases take "0 ms".
    kxp::FakeClock still(1000, false);
    kxp::InstallClock(&still);
    EXPECT_EQ(m_tools.TestSpeed(kDrive, nullptr, nullptr, &r), 0);
    kxp::InstallClock(nullptr);
    EXPECT_EQ(r.readSpeed, 640000);
    EXPECT_EQ(r.writeSpeed, 131072000);
    EXPECT_TRUE(Changed().empty());
    EXPECT_EQ(CDiskSystem::FormatSpeedText("Read speed :", "Write speed :", {12, 34}),
              "Read speed :12 kB/sec  Write speed :34 kB/sec");
}

TEST_F(CardImage, ToolsRefuseACardWithoutItsVolume) {
    std::vector<uint8_t> zero(512, 0);
    // Wipes the volume's boot sector but leaves sector 0 as it was, so the upload answers -1 here
    // and not the -7 of a missing label.
    ASSERT_TRUE(disktest::WriteFileBytes(m_image, kCardVolumeOffset, zero.data(), 512));
    Changed();
    auto fw = Firmware(5000, 1);
    EXPECT_EQ(m_tools.SetTimeZone(kDrive, 4), -1);
    EXPECT_EQ(m_tools.WriteSettings(kDrive, 0, 0, 0, 0, 1, 1, 1), -1);
    EXPECT_EQ(m_tools.CheckPassword(kDrive, u"x"), -1);
    EXPECT_EQ(m_tools.ChangePassword(kDrive, u"", u"x"), -1);
    EXPECT_EQ(m_tools.UploadFirmware(kDrive, fw.data(), fw.size(), 1, 1, 125), -1);
    EXPECT_EQ(m_tools.TestSpeed(kDrive, nullptr, nullptr), -1);
    EXPECT_TRUE(Changed().empty());
}

// --- memory cards: refusals that must write nothing, and injected failures ---

class MemoryCard : public ::testing::Test {
protected:
    void TearDown() override { kxp::DriveMap::Instance().SetEntries({}); }
    // Maps a new memory medium as drive T in place of the one before. The log is cleared after the
    // format, so it starts with the tool's own transfers. The medium is returned so that a test
    // can inject errors and read the log.
    kxp::MemoryMediumPtr Card(uint64_t sectors, bool formatted) {
        auto m = kxp::MemoryMedium::Create(sectors * 512);
        kxp::DriveEntry e;
        e.letter = 'T';
        e.memory = m;
        kxp::DriveMap::Instance().SetEntries({e});
        if (formatted) {
            Tools t;
            EXPECT_TRUE(Format(t));
        }
        m->ClearLog();
        return m;
    }
    static size_t Writes(const kxp::MemoryMediumPtr& m) {
        size_t n = 0;
        // The comparison adds 1 per write record. Failed writes count as well, since ok is not
        // looked at.
        for (const auto& r : m->Log()) n += r.kind == kxp::DiskIoRecord::Write;
        return n;
    }
};

TEST_F(MemoryCard, FormatsRefuseWithoutWriting) {
    Tools tools;
    auto t = Template();
    int code = 0;
    // A 2 GiB card is too small for the camera format, not for the PC format.
    auto small = Card(4194304, false);
    EXPECT_FALSE(tools.FormatCameraCard(kDrive, t.data(), kBootAreaBytes, nullptr, nullptr, &code));
    EXPECT_EQ(code, -8);
    EXPECT_EQ(small->IoCount(), 0u);
    EXPECT_TRUE(tools.FormatPcCard(kDrive, nullptr, nullptr));
    // Above what the geometry table covers: both refuse.
    auto huge = Card(134217728ull + 262145, false);
    EXPECT_FALSE(tools.FormatCameraCard(kDrive, t.data(), kBootAreaBytes, nullptr, nullptr, &code));
    EXPECT_FALSE(tools.FormatPcCard(kDrive, nullptr, nullptr));
    EXPECT_EQ(Writes(huge), 0u);
    // A boot template of the wrong length, a write-protected card, no template.
    auto card = Card(kCard, false);
    EXPECT_FALSE(
        tools.FormatCameraCard(kDrive, t.data(), kBootAreaBytes - 512, nullptr, nullptr, &code));
    EXPECT_FALSE(tools.FormatCameraCard(kDrive, nullptr, kBootAreaBytes, nullptr, nullptr, &code));
    // Set after the two template cases, so that those are refused for the template and not for the
    // write protection.
    card->SetReadOnly(true);
    EXPECT_FALSE(tools.FormatCameraCard(kDrive, t.data(), kBootAreaBytes, nullptr, nullptr, &code));
    EXPECT_FALSE(tools.FormatPcCard(kDrive, nullptr, nullptr));
    EXPECT_EQ(Writes(card), 0u);
    // A letter that is not in the map.
    EXPECT_FALSE(
        tools.FormatCameraCard(u"Q:\\", t.data(), kBootAreaBytes, nullptr, nullptr, &code));
    EXPECT_EQ(code, -1);
    // Small PC cards would read as FAT16 elsewhere.
    auto tiny = Card(262144, false);
    EXPECT_FALSE(tools.FormatPcCard(kDrive, nullptr, nullptr));
    EXPECT_EQ(Writes(tiny), 0u);
}

TEST_F(MemoryCard, PartitionTableAtTheCardVolumeIsNotACard) {
    auto card = Card(kCard, true);
    uint8_t mbr[512] = {};
    mbr[0x1C2] = 0x0C;
    PutLE32(mbr + 0x1C6, 2048);
    mbr[510] = 0x55;
    mbr[511] = 0xAA;
    // Poke changes the medium directly and adds no write to the log, so the count at the end
    // covers the tools alone.
    card->Poke(kCardVolumeOffset, mbr, 512);
    CDiskSystem tools;
    ASSERT_TRUE(tools.OpenDevice(0));
    uint8_t b1[512], b2[512];
    EXPECT_EQ(tools.LocateCardVolume(kCard, b1, b2, false), 0u);
    EXPECT_EQ(tools.LocateCardVolume(kCard, b1, b2, true), 0u);
    tools.CloseDevice();
    EXPECT_EQ(Writes(card), 0u);
}

TEST_F(MemoryCard, SmallCardsAreRefusedByTheTools) {
    auto card = Card(4194304, false);
    CDiskSystem tools;
    EXPECT_EQ(tools.CheckPassword(kDrive, u"x"), -8);
    EXPECT_EQ(card->IoCount(), 0u) << "refused without touching the device";
    EXPECT_EQ(tools.SetTimeZone(kDrive, 1), -1);
    card->SetOpenError(kxp::DiskError::AccessDenied);
    auto big = Card(kCard, true);
    // Set after the format, which has to open the medium itself. The password check has its own
    // code for a refused open, -13; the password change and the speed test answer -1.
    big->SetOpenError(kxp::DiskError::AccessDenied);
    EXPECT_EQ(tools.CheckPassword(kDrive, u"x"), -13);
    EXPECT_EQ(tools.ChangePassword(kDrive, u"", u"x"), -1);
    EXPECT_EQ(tools.TestSpeed(kDrive, nullptr, nullptr), -1);
}

// Fails the Nth device transfer of a tool for every N the tool makes (or a sample for the speed
// test): the tool must report failure each time, and a settings sector that could not be read is
// never written.
TEST_F(MemoryCard, EveryInjectedFailureIsReported) {
    struct Case {
        const char* name;
        bool formatted;
        std::function<bool(CDiskSystem&)> ok;  // true when the tool reports success
        bool sample;
    };
    auto fw = Firmware(204801, 77);
    const Case cases[] = {
        {"camera format", false, [](CDiskSystem& t) { return Format(t); }, false},
        {"PC format", false,
         [](CDiskSystem& t) { return t.FormatPcCard(kDrive, nullptr, nullptr); }, false},
        {"time zone", true, [](CDiskSystem& t) { return t.SetTimeZone(kDrive, 6) == 0; }, false},
        {"settings", true,
         [](CDiskSystem& t) { return t.WriteSettings(kDrive, 0, 0, 1, 1, 2, 3, 4) == 0; }, false},
        {"password check", true, [](CDiskSystem& t) { return t.CheckPassword(kDrive, u"a") == 0; },
         false},
        {"password change", true,
         [](CDiskSystem& t) { return t.ChangePassword(kDrive, u"", u"a") == 0; }, false},
        {"firmware", true,
         [&](CDiskSystem& t) {
             return t.UploadFirmware(kDrive, fw.data(), fw.size(), 1, 77, 125) == 0;
         },
         false},
        {"speed test", true,
         [](CDiskSystem& t) { return t.TestSpeed(kDrive, nullptr, nullptr) == 0; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint64_t total = 0;
        {
            // A run without faults counts the tool's transfers. The count is taken as a
            // difference, so transfers made while the card was prepared do not add to it.
            auto card = Card(kCard, c.formatted);
            uint64_t start = card->IoCount();
            Tools t;
            ASSERT_TRUE(c.ok(t));
            total = card->IoCount() - start;
            ASSERT_GT(total, 0u);
        }
        std::vector<uint64_t> ns;
        if (c.sample) {
            // The speed test reports progress 2000 times, too many steps to fail one by one, so a
            // few early transfers, the middle one and the last stand for the rest.
            ns = {1, 2, 11, 12, 13, total / 2, total};
        } else {
            for (uint64_t n = 1; n <= total; ++n) ns.push_back(n);
        }
        for (uint64_t n : ns) {
            SCOPED_TRACE(testing::Message() << "transfer " << n << " of " << total);
            // A new card for each n restores the state that the counting run started from, so n
            // meets the same transfer as it did there, up to the tool's last one.
            auto card = Card(kCard, c.formatted);
            card->FailNthIo(n);
            Tools t;
            EXPECT_FALSE(c.ok(t));
            // A failed settings read is never followed by a settings write.
            auto log = card->Log();
            for (size_t i = 0; i < log.size(); ++i) {
                // Looks for a failed read and then for a later one-sector write at the same
                // offset. Such a write would put a buffer that was not filled from the card over
                // the stored settings.
                if (log[i].ok || log[i].kind != kxp::DiskIoRecord::Read) continue;
                for (size_t j = i + 1; j < log.size(); ++j) {
                    EXPECT_FALSE(log[j].kind == kxp::DiskIoRecord::Write &&
                                 log[j].offset == log[i].offset && log[i].count == 512)
                        << "wrote back a sector it could not read";
                }
            }
        }
    }
}

}  // namespace
