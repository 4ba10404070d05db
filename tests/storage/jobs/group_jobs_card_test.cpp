// Delete, unlock, repair and the GPS-log tracks on a camera card image made by kxfixture: each job
// changes only the sectors of its own recordings (every other sector of the card is hashed before
// and after), fsck.fat finds nothing new on the card volume, and a repaired recording reads in
// ffprobe, ffmpeg and our reader up to its last whole frame.
#include <gtest/gtest.h>

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstring>
#include <sstream>

#include "platform/disk/DriveMap.h"
#include "storage/JobTestHost.h"
#include "storage/ReaderTestUtil.h"
#include "storage/card/QDiskSystem.h"
#include "support/DiskTestTools.h"
#include "support/FixtureSuite.h"

using namespace jobtest;
using disktest::ChangedSectors;
using disktest::Fingerprint;
using readertest::Quote;

namespace {

// Runs the group jobs against a card image mapped as drive F and checks what they leave behind.
// The suite builds one master image; SetUp copies it afresh for each test, opens QDiskSystem on
// the copy and notes where the files lie, so one test's changes do not reach the next. The
// card-changing tests mostly take a Fingerprint, call Run, then compare the posted messages, the
// changed sectors and the recordings read back. The GPS-log test instead parses the KML files the
// job writes and compares their points with ones computed from the log.
constexpr uint64_t kVolume = 0x8000000;
constexpr int kRecordings = 4;

// Half-open: begin belongs to the range and end does not, so {base, base + 512} with base on a
// sector boundary covers exactly one sector.
struct Range {
    uint64_t begin, end;  // bytes
};

class CardJobs : public kxtest::FixtureSuite<CardJobs> {
protected:
    // Recording 3 lost power two thirds in; the lock bytes cover both protection bits, both
    // together and a bit the jobs must leave alone.
    static void SetUpTestSuite() {
        if (Need({"mcopy", "ffprobe", "ffmpeg", "fsck.fat", "xmllint"}))
            Make("card", "master.img",
                 "--size-mib 2300 --recordings 4 --seconds 2 --width 320 --height 240"
                 " --locked 1,2=0x08,3=0x0A,4=0x04 --damaged 3:cut --gps-log");
    }

    void SetUp() override {
        if (!Ready()) return;
        m_image = File("card.img");
        ASSERT_EQ(
            disktest::Run("cp --sparse=always " + Quote(File("master.img")) + " " + Quote(m_image))
                .status,
            0);
        disktest::MapDrive('F', m_image);
        ASSERT_EQ(QDiskSystem::Instance().Init('F', 1), 0);
        const auto entries = QDiskSystem::Instance().GetFileEntries();
        ASSERT_GT(entries.size(), size_t(kRecordings));
        for (int k = 0; k <= kRecordings; ++k) {  // the recordings, then the GPS log
            JobFileInfo f;
            f.path = cardlayout::EntryName(entries[k]);
            f.fps = 30;
            m_host.files.push_back(f);
            QDiskFileIO io;
            ASSERT_EQ(QDiskSystem::Instance().OpenEntry(f.path.c_str(), &io, 'r'), 0);
            m_base.push_back(io.GetDeviceAddress());
            io.Close();
        }
        m_host.files.resize(kRecordings);
        m_lockMap = QDiskSystem::Instance().GetLockMapAddress();
    }
    void TearDown() override {
        if (IsSkipped()) return;
        m_box.reset();
        QDiskSystem::Instance().Close();
        kxp::DriveMap::Instance().SetEntries({});
    }

    Range FileRange(int k) const { return {m_base[k], m_base[k] + kCardFileSize}; }
    uint8_t LockByte(int k) {
        auto s = disktest::ReadFileBytes(m_image, m_lockMap, 512);
        return s.empty() ? 0xFF : s[k * 2 + 1];
    }

    // Every changed sector lies in one of the ranges.
    void ExpectChangesOnlyIn(const disktest::SectorPrint& before,
                             const std::vector<Range>& allowed) {
        for (uint64_t s : ChangedSectors(before, Fingerprint(m_image))) {
            bool inside = false;
            for (const Range& r : allowed) inside |= s * 512 >= r.begin && s * 512 < r.end;
            EXPECT_TRUE(inside) << "sector " << s << " changed";
        }
    }
    std::string FsckVolume() {
        const std::string vol = File("volume.img");
        EXPECT_TRUE(disktest::CopyRangeSparse(m_image, kVolume,
                                              std::filesystem::file_size(m_image) - kVolume, vol));
        auto r = disktest::Run("fsck.fat -n " + Quote(vol));
        return std::to_string(r.status) + "\n" + r.output.substr(r.output.find('\n') + 1);
    }
    std::string Mdir() { return disktest::Run("mdir -i " + Quote(m_image) + "@@128M ::").output; }

    // Each call makes a new runner on the same host. Tests that call it several times expect
    // Posted to hold the messages of the latest job alone.
    void Run(uint32_t code, const std::vector<GroupJobInfo>& jobs, int count = -1) {
        m_box = std::make_unique<CSourceBoxCtx>(&m_host);
        RunJob(*m_box, code, jobs, count);
        m_box->Close();
    }

    std::string m_image;
    std::vector<uint64_t> m_base;
    uint64_t m_lockMap = 0;
    // Declared before m_box, so it is destroyed after the runner that was given its address.
    Host m_host;
    std::unique_ptr<CSourceBoxCtx> m_box;
};

const long kDone = UWM_JOB_DONE, kProgress = UWM_JOB_PROGRESS, kError = -long(UWM_JOB_ERROR),
           kRepairDone = UWM_REPAIR_DONE;

TEST_F(CardJobs, DeleteZeroesOnlyItsRecordingsAndTheirLocks) {
    const auto before = Fingerprint(m_image);
    const std::string fsck = FsckVolume(), dir = Mdir();
    Run(AVI_EVENT_DELETE_BY_GROUP, {Record(0, 2), Record(3, 1)});

    EXPECT_EQ(m_host.Posted(), (std::vector<long>{kProgress, kProgress, kProgress, kDone}));
    EXPECT_EQ(LockByte(0), 0);
    EXPECT_EQ(LockByte(1), 0);
    EXPECT_EQ(LockByte(2), 0x0A);  // not in the job
    EXPECT_EQ(LockByte(3), 0x04);  // not a protection bit
    // The first sector is all the job may wipe: the ranges allowed below give each deleted
    // recording 512 bytes, so a change further into its data is reported.
    for (int k : {0, 1, 3}) {
        auto first = disktest::ReadFileBytes(m_image, m_base[k], 512);
        EXPECT_EQ(first, std::vector<uint8_t>(512, 0)) << k;
    }
    ExpectChangesOnlyIn(before, {{m_lockMap, m_lockMap + 512},
                                 {m_base[0], m_base[0] + 512},
                                 {m_base[1], m_base[1] + 512},
                                 {m_base[3], m_base[3] + 512}});
    // Only the lock bytes of the job's recordings changed in the lock-map sector.
    auto lockMap = disktest::ReadFileBytes(m_image, m_lockMap, 512);
    // The two nonzero bytes left are 0x0A of recording 2 and 0x04 of recording 3; the rest of the
    // sector must be zero.
    EXPECT_EQ(std::count_if(lockMap.begin(), lockMap.end(), [](uint8_t b) { return b; }), 2);
    EXPECT_EQ(FsckVolume(), fsck);
    EXPECT_EQ(Mdir(), dir);  // the entries stay, with their sizes

    // The entries are loaded again so that the opens below go by the card as the job left it.
    // Names count from 1, so PICT0003.AVI is recording 2, which was not in the job.
    QDiskSystem::Instance().LoadFileEntry();
    KXCardAVICodec codec;
    EXPECT_NE(codec.Open("PICT0001.AVI", true), 0);
    EXPECT_EQ(codec.Open("PICT0003.AVI", true), 0);
}

TEST_F(CardJobs, UnlockClearsOnlyProtectionBits) {
    const auto before = Fingerprint(m_image);
    const std::string fsck = FsckVolume();
    // Record(9, 2) points past the four recordings and is expected to be passed over without an
    // error message.
    Run(AVI_EVENT_UNLOCK_BY_GROUP, {Record(0, 3), Record(3, 1), Record(9, 2)});
    EXPECT_EQ(m_host.Posted(), (std::vector<long>{kDone}));
    EXPECT_EQ(LockByte(0), 0);
    EXPECT_EQ(LockByte(1), 0);
    // 0x0A is 0x08 and 0x02 together, so clearing both protection bits leaves 0. The 0x04 of the
    // next recording is neither of them and stays.
    EXPECT_EQ(LockByte(2), 0);
    EXPECT_EQ(LockByte(3), 0x04);
    ExpectChangesOnlyIn(before, {{m_lockMap, m_lockMap + 512}});
    EXPECT_EQ(FsckVolume(), fsck);
}

// Frames as "size,md5" rows, read by our reader through the card system.
std::vector<std::string> OurFrames(const char* name, int* total) {
    KXCardAVICodec codec;
    // A failed open returns no rows and leaves *total as it was, so a caller must compare the rows
    // too and not rely on the count alone.
    if (codec.Open(name, true) != 0) return {};
    *total = codec.GetTotalFrames();
    return readertest::ReadAllVideo(codec);
}

TEST_F(CardJobs, RepairRebuildsTheIndexInsideTheFile) {
    int total = 0;
    const auto healthy = OurFrames("PICT0001.AVI", &total);
    ASSERT_EQ(total, 60);
    const auto before = Fingerprint(m_image);
    const std::string fsck = FsckVolume();

    Run(AVI_EVENT_REPAIR_BY_GROUP, {Record(2, 1), Record(0, 1)});
    EXPECT_EQ(m_host.Posted(),
              (std::vector<long>{kProgress, kProgress, kProgress, kRepairDone, kDone}));
    ExpectChangesOnlyIn(before, {FileRange(2), FileRange(0)});
    EXPECT_EQ(FsckVolume(), fsck);

    // The healthy recording reads as before.
    EXPECT_EQ(OurFrames("PICT0001.AVI", &total), healthy);
    EXPECT_EQ(total, 60);

    // The cut one: 40 whole frames, the 41st was cut short by the power loss.
    const auto repaired = OurFrames("PICT0003.AVI", &total);
    EXPECT_EQ(total, 40);
    EXPECT_EQ(repaired.size(), 40u);
    const auto copy = File("PICT0003.AVI");
    ASSERT_EQ(
        disktest::Run("mcopy -n -i " + Quote(m_image) + "@@128M ::PICT0003.AVI " + Quote(copy))
            .status,
        0);
    auto probed = readertest::ProbePackets(copy, "v");
    ASSERT_GE(probed.size(), 40u);
    probed.resize(40);
    EXPECT_EQ(probed, repaired);
    auto nb = disktest::Run(
        "ffprobe -v error -select_streams v -show_entries stream=nb_frames "
        "-of csv=p=0 " +
        Quote(copy));
    EXPECT_EQ(nb.output, "40\n");
    auto decode = disktest::Run("ffmpeg -v error -i " + Quote(copy) + " -frames:v 40 -f null -");
    EXPECT_EQ(decode.status, 0);
    EXPECT_EQ(decode.output, "");
    // The audio length counts the blocks of the one whole second.
    auto header = disktest::ReadFileBytes(m_image, m_base[2], 512);
    EXPECT_EQ(cardlayout::GetLE32(header.data() + kCardAudioLengthOffset), 32u);
    EXPECT_EQ(cardlayout::GetLE32(header.data() + kCardTotalFramesOffset), 40u);
}

TEST_F(CardJobs, RepairLeavesAFileWithAnUnusableHeaderAlone) {
    // A movi size that puts the index off a sector; a first chunk whose length would wrap.
    uint8_t bad[4];
    cardlayout::PutLE32(bad, 0x7FFFF00);
    ASSERT_TRUE(disktest::WriteFileBytes(m_image, m_base[1] + 504, bad, 4));
    auto chunk = disktest::ReadFileBytes(m_image, m_base[3] + 512, 512);
    cardlayout::PutLE32(chunk.data() + 4, 0xFFFFFFF8);
    ASSERT_TRUE(disktest::WriteFileBytes(m_image, m_base[3] + 512, chunk.data(), 512));
    const auto before = Fingerprint(m_image);

    Run(AVI_EVENT_REPAIR_BY_GROUP, {Record(1, 1), Record(3, 1)});
    // The wrapping chunk ends the data: the recording gets an empty index and no frames.
    EXPECT_EQ(m_host.Posted(),
              (std::vector<long>{kProgress, kProgress, kProgress, kRepairDone, kDone, kError}));
    ExpectChangesOnlyIn(before, {FileRange(3)});
    auto header = disktest::ReadFileBytes(m_image, m_base[3], 512);
    EXPECT_EQ(cardlayout::GetLE32(header.data() + kCardTotalFramesOffset), 0u);
}

TEST_F(CardJobs, WriteProtectedCardFailsEveryJobThatWrites) {
    // The same card as a memory disk behind a write-protect switch.
    auto medium = kxp::MemoryMedium::Create(std::filesystem::file_size(m_image));
    {
        int fd = ::open(m_image.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        std::vector<uint8_t> buf(1 << 20);
        // Walks the data extents of the sparse image and skips the holes. lseek returns -1 once no
        // data follows, which ends the loop.
        for (off_t pos = ::lseek(fd, 0, SEEK_DATA); pos >= 0; pos = ::lseek(fd, pos, SEEK_DATA)) {
            const off_t hole = ::lseek(fd, pos, SEEK_HOLE);
            for (; pos < hole;) {
                // Reads at most 1 MiB and not past the extent's end; a short read is fine because
                // pos advances by the bytes actually read.
                const ssize_t n =
                    ::pread(fd, buf.data(), std::min<off_t>(hole - pos, buf.size()), pos);
                ASSERT_GT(n, 0);
                medium->Poke(pos, buf.data(), n);
                pos += n;
            }
        }
        ::close(fd);
    }
    QDiskSystem::Instance().Close();
    kxp::DriveEntry e;
    e.letter = 'F';
    e.memory = medium;
    kxp::DriveMap::Instance().SetEntries({e});
    ASSERT_EQ(QDiskSystem::Instance().Init('F', 1), 0);
    // Protection goes on after Init, so the failures expected below come from the jobs and not
    // from opening the card.
    medium->SetReadOnly(true);

    Run(AVI_EVENT_DELETE_BY_GROUP, {Record(0, 1)});
    EXPECT_EQ(m_host.Posted(), (std::vector<long>{kDone, kError}));
    Run(AVI_EVENT_UNLOCK_BY_GROUP, {Record(0, 1)});
    EXPECT_EQ(m_host.Posted(), (std::vector<long>{kDone, kError}));
    // A repair that could not write says nothing of being done.
    Run(AVI_EVENT_REPAIR_BY_GROUP, {Record(2, 1)});
    EXPECT_EQ(m_host.Posted(), (std::vector<long>{kProgress, kError}));
    for (const kxp::DiskIoRecord& io : medium->Log()) EXPECT_NE(io.kind, kxp::DiskIoRecord::Write);
}

// ------------------------------------------------------------------------------------------
// Tracks from the GPS log

std::vector<std::pair<double, double>> KmlPoints(const std::string& path) {
    auto r = disktest::Run("xmllint --noout " + Quote(path));
    EXPECT_EQ(r.status, 0) << r.output;
    std::string text = disktest::Run("cat " + Quote(path)).output;
    std::vector<std::pair<double, double>> points;
    // "lon,lat,30" with six decimals each; anything else is not a point line.
    auto number = [](const std::string& f, double* v) {
        // The dot plus six decimals make 7 characters: in "121.508333" the dot is at 3 and the
        // size is 10. from_chars ignores the locale and must consume the whole text.
        const size_t dot = f.find('.');
        return dot != std::string::npos && f.size() - dot == 7 &&
               std::from_chars(f.data(), f.data() + f.size(), *v).ptr == f.data() + f.size();
    };
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        const size_t a = l.find(','), b = l.find(',', a + 1);
        // With decimal commas, "121,508333,25,052057,30" has its second comma at 10, and the text
        // from there is not ",30". Such a line is skipped, and the caller's size check then fails.
        if (a == std::string::npos || b == std::string::npos || l.substr(b) != ",30") continue;
        double lon = 0, lat = 0;
        EXPECT_TRUE(number(l.substr(0, a), &lon) && number(l.substr(a + 1, b - a - 1), &lat)) << l;
        points.push_back({lon, lat});
    }
    return points;
}

// The locale the user may have: numbers with a decimal comma.
bool UseCommaLocale(std::string* why) {
    // setlocale acts on the whole process, so the caller has to put "C" back afterwards, also when
    // this returns false.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) {
        disktest::Run("localedef -i de_DE -f UTF-8 de_DE.UTF-8");
        if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) {
            *why = "the de_DE.UTF-8 locale is not installed and localedef could not make it";
            return false;
        }
    }
    return true;
}

TEST_F(CardJobs, GpsLogTracksPerDayInAnyLocale) {
    // The log's own index gives the entries; a day given again later joins its first track.
    QDiskFileIO log;
    ASSERT_EQ(QDiskSystem::Instance().OpenEntry("PICT0005.AVI", &log, 'r'), 0);
    std::vector<uint8_t> file(0x20000 + 4096);
    ASSERT_EQ(log.Read(file.data(), static_cast<uint32_t>(file.size())), file.size());
    log.Close();
    std::vector<GPSLOG_LIST> logs;
    std::vector<std::vector<std::pair<double, double>>> expected;
    for (int g = 0; g < 2; ++g) {
        GPSLOG_LIST e{};
        e.offset = 0x20000 + cardlayout::GetLE32(file.data() + 32 + g * 8);
        e.length = cardlayout::GetLE32(file.data() + 36 + g * 8);
        ASSERT_GT(uint32_t(e.length), 0u);
        std::memcpy(e.date, file.data() + e.offset + 23, 6);
        logs.push_back(e);
        expected.emplace_back();
        for (uint32_t k = 0; k < e.length / 32; ++k) {
            GpsRecord r;
            std::memcpy(&r, file.data() + e.offset + 32 * k, 32);
            ASSERT_EQ(r.kind, 'A');
            auto nmea = [](uint16_t i, uint16_t f, uint8_t d) {
                return i / 100 + (i % 100 + f / std::pow(10.0, d)) / 60.0;
            };
            expected.back().push_back(
                {nmea(r.lonInt, r.lonFrac, r.lonDigits), nmea(r.latInt, r.latFrac, r.latDigits)});
        }
    }
    logs[1].date[2] = static_cast<uint8_t>(logs[0].date[2] % 28 + 1);  // another day
    logs.push_back(logs[0]);
    logs.back().date[3] = 23;  // the same day, later
    m_host.logs = logs;
    auto dayName = [&](const GPSLOG_LIST& e) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%04d%02d%02d", 2000 + e.date[0], e.date[1], e.date[2]);
        return File(std::string("Gps_Log") + buf + ".kml");
    };

    std::string why;
    for (bool comma : {false, true}) {
        if (comma && !UseCommaLocale(&why)) {
            std::setlocale(LC_ALL, "C");
            GTEST_SKIP() << why;
        }
        // The job gets one record holding the folder, with a count of 0.
        Run(AVI_EVENT_KML_BY_GPSLOG, {Record(0, 0, File(""))}, 0);
        std::setlocale(LC_ALL, "C");
        EXPECT_EQ(m_host.Posted(), (std::vector<long>{kDone}));
        auto first = KmlPoints(dayName(logs[0]));
        auto second = KmlPoints(dayName(logs[1]));
        auto want = expected[0];
        want.insert(want.end(), expected[0].begin(), expected[0].end());
        ASSERT_EQ(first.size(), want.size());
        ASSERT_EQ(second.size(), expected[1].size());
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_NEAR(first[i].first, want[i].first, 5.1e-7);
            EXPECT_NEAR(first[i].second, want[i].second, 5.1e-7);
        }
        for (size_t i = 0; i < second.size(); ++i) {
            EXPECT_NEAR(second[i].first, expected[1][i].first, 5.1e-7);
            EXPECT_NEAR(second[i].second, expected[1][i].second, 5.1e-7);
        }
    }
}

}  // namespace
