// The group-job runner (dispatch by job code and source kind, start and stop), the KML track of
// a group from its recordings' GPS samples, and delete and unlock of recordings on a PC disk.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <clocale>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "storage/JobTestHost.h"
#include "support/DiskTestTools.h"
#include "support/TestClocks.h"
#include "support/WaitUntil.h"

using namespace jobtest;

namespace {

// Drives CSourceBoxCtx through a test Host and checks the messages it posts and the files it
// leaves in a temporary folder. For tracks, Sample and Append build a block of GPS records,
// GpsCodec hands a copy of it to the job on each read, and Slurp and Coordinates take the written
// KML apart again. The PC-disk tests use real files with chosen names and modes, and the last test
// calls StretchSecond directly, without a job.
const long kDone = kJobMsgDone, kProgress = kJobMsgProgress, kError = -long(kJobMsgError);

// Private data of a recording whose GPS block is given; optionally slow, to be stopped.
class GpsCodec : public KXCodecInstance {
public:
    std::vector<uint8_t> block;
    uint32_t delayMs = 0;
    // Atomic because the test thread polls it while the job is reading.
    std::atomic<int> reads{0};

    // Hands out a malloc copy that the caller returns through FreeData, whose free must match this
    // allocation. The length is in bytes, and an empty block gives null with length 0.
    GpsRecord* ReadGpsData(uint32_t* length) override {
        ++reads;
        if (delayMs) kxp::Sleep(delayMs);
        *length = static_cast<uint32_t>(block.size());
        if (block.empty()) return nullptr;
        void* p = std::malloc(block.size());
        std::memcpy(p, block.data(), block.size());
        return static_cast<GpsRecord*>(p);
    }
    GSENSOR_VALENTRY* ReadGSensorData(uint32_t* length, GSensorHeader*) override {
        *length = 0;
        return nullptr;
    }
    pack_iq_info2* ReadIqData(uint32_t* length, IqHeader*) override {
        *length = 0;
        return nullptr;
    }
    KXAviHeader* ReadHeader(uint32_t* length) override {
        *length = 0;
        return nullptr;
    }
    void FreeData(void* block) override { std::free(block); }
    // Claims the full length as read without touching the buffer.
    uint32_t ReadBlock(uint8_t**, uint32_t length, char, uint32_t) override { return length; }
};

// A fraction is a whole number plus its digit count: 5 with 1 digit is .5 and 25 with 2 digits is
// .25. Fields not set here are zero.
GpsRecord Sample(char kind, uint16_t latInt, uint16_t latFrac, uint8_t latDigits, char ns,
                 uint16_t lonInt, uint16_t lonFrac, uint8_t lonDigits, char ew) {
    GpsRecord r{};
    r.kind = kind;
    r.latInt = latInt;
    r.latFrac = latFrac;
    r.latDigits = latDigits;
    r.latHemi = ns;
    r.lonInt = lonInt;
    r.lonFrac = lonFrac;
    r.lonDigits = lonDigits;
    r.lonHemi = ew;
    return r;
}

void Append(std::vector<uint8_t>* block, const GpsRecord& r) {
    const auto* p = reinterpret_cast<const uint8_t*>(&r);
    block->insert(block->end(), p, p + sizeof r);
}

std::string Slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The coordinate lines of a track.
std::string Coordinates(const std::string& kml) {
    const auto a = kml.find("<coordinates>\n"), b = kml.find("</coordinates>");
    // A missing file reads as an empty string and gives "?", which keeps it apart from a track
    // that exists but has no points, whose result is "".
    if (a == std::string::npos || b == std::string::npos) return "?";
    return kml.substr(a + 14, b - a - 14);
}

// ------------------------------------------------------------------------------------------
// Runner

TEST(GroupJobRunner, JobsThatDoNotApplyFailWithTheErrorMessage) {
    struct Case {
        int kind;
        uint32_t code;
    } cases[] = {
        {kSourceKindFiles, AVI_EVENT_RECORD_BY_GROUP},
        {kSourceKindFiles, AVI_EVENT_REPAIR_BY_GROUP},
        {kSourceKindFiles, 5},
        {kSourceKindFiles, 0},
    };
    for (const Case& c : cases) {
        Host host;
        host.kind = c.kind;
        CSourceBoxCtx box(&host);
        RunJob(box, c.code, {Record(0, 1)});
        EXPECT_EQ(host.Posted(), (std::vector<long>{kError})) << c.kind << "/" << c.code;
    }
    // Without a player nothing runs and nothing is said.
    Host host;
    host.player = false;
    CSourceBoxCtx box(&host);
    RunJob(box, AVI_EVENT_KML_BY_GROUP, {Record(0, 1)});
    EXPECT_TRUE(host.Posted().empty());
}

TEST(GroupJobRunner, CardJobsNeedTheCardExceptTheGroupTrack) {
    Host host;  // a card source, but no card attached
    CSourceBoxCtx box(&host);
    for (uint32_t code : {AVI_EVENT_DELETE_BY_GROUP, AVI_EVENT_UNLOCK_BY_GROUP,
                          AVI_EVENT_REPAIR_BY_GROUP, AVI_EVENT_KML_BY_GPSLOG}) {
        // With no card attached Start itself must refuse these jobs, so no records are needed. The
        // group track below does start, even with an empty list.
        box.SetGroupJob(nullptr, 0, code);
        EXPECT_FALSE(box.Start()) << code;
    }
    RunJob(box, AVI_EVENT_KML_BY_GROUP, {});
    EXPECT_FALSE(box.IsDeviceOpen());
    EXPECT_EQ(host.Posted(), (std::vector<long>{kProgress, kDone}));
}

TEST(GroupJobRunner, ExportPasswordIsClearedAfterTheExport) {
    // A card source whose card needs no opening here: the start sees a PC source, the job a
    // card source, so the export body runs (and fails, with no card).
    struct CardHost : Host {
        // The post-increment makes the first call see 0 and answer with a PC source; later calls
        // answer with a card.
        int GetSourceKind() override { return calls++ ? kSourceKindCard : kSourceKindFiles; }
        std::atomic<int> calls{0};
    } host;
    // The reference leads to settings held outside the box, so a password left there would still
    // be present for a later export.
    AviCryptInfo& crypt = CSourceBoxCtx::ExportCryptInfo();
    crypt.nType = 1;
    std::strcpy(crypt.szKey, "secret");
    CSourceBoxCtx box(&host);
    RunJob(box, AVI_EVENT_RECORD_BY_GROUP, {Record(0, 1)});
    EXPECT_EQ(crypt.nType, 0);
    EXPECT_EQ(crypt.szKey[0], 0);
}

// Each recording's data takes a little while to read. The gate holds the job in such a read
// until Stop has cleared its run flag; let go, the job must end with that recording and read no
// further one (no more timed waits of its own), and leave no track behind.
TEST(GroupJobRunner, StoppedJobEndsAtTheRecordingItReadsAndLeavesNoTrack) {
    disktest::TempDir dir;
    GpsCodec codec;
    Append(&codec.block, Sample('A', 2503, 1234, 4, 'N', 12130, 5, 1, 'E'));
    codec.delayMs = 5;
    Host host;
    host.kind = kSourceKindFiles;
    host.fixedCodec = &codec;
    const std::string name = dir.File("G2015");
    auto box = std::make_unique<CSourceBoxCtx>(&host);
    kxtest::SleepGate gate;
    kxtest::ClockInstalled installed(gate, [&] {
        gate.Open();
        box.reset();
    });
    std::vector<GroupJobInfo> jobs = {Record(0, 1000000, name)};
    box->SetGroupJob(jobs.data(), 1, AVI_EVENT_KML_BY_GROUP);
    ASSERT_TRUE(box->Start());
    ASSERT_TRUE(kxtest::WaitUntil([&] { return codec.reads >= 3; }));

    // A second job is refused while this one runs.
    box->SetGroupJob(jobs.data(), 1, AVI_EVENT_DELETE_BY_GROUP);
    EXPECT_EQ(box->JobCode(), AVI_EVENT_KML_BY_GROUP);
    EXPECT_FALSE(box->Start());

    gate.Shut();
    const bool reading = kxtest::WaitUntil([&] { return !gate.Held().empty(); });
    const std::thread::id job = reading ? gate.Held().front() : std::thread::id();
    int stopped = -1;
    std::thread stopper([&] { stopped = box->Stop(kxtest::kEventBoundMs); });
    const bool asked = kxtest::WaitUntil([&] { return !box->IsRunFlagSet(); });
    gate.Open();
    stopper.join();
    ASSERT_TRUE(reading) << "the job never read";
    ASSERT_TRUE(asked);
    EXPECT_EQ(stopped, 1) << "the job did not end";
    EXPECT_EQ(gate.WaitedSinceOpen(job), 0u) << "the job read on after the stop";
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
    EXPECT_EQ(host.Posted(), (std::vector<long>{kProgress}));

    // Destroying the object during a job waits for it.
    box->SetGroupJob(jobs.data(), 1, AVI_EVENT_KML_BY_GROUP);
    ASSERT_TRUE(box->Start());
    ASSERT_TRUE(kxtest::WaitUntil([&] { return codec.reads >= 8; }));
    box.reset();
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

// ------------------------------------------------------------------------------------------
// Track of a group

TEST(GroupTrack, PointsNamesAndLocales) {
    disktest::TempDir dir;
    GpsCodec codec;
    // 2503.1234 N is 25 degrees and 3.1234 minutes, or 25.052057; 12130.5 E is 121 + 30.5 / 60 =
    // 121.508333. The same record with kind 'V' gives no point.
    Append(&codec.block, Sample('A', 2503, 1234, 4, 'N', 12130, 5, 1, 'E'));
    Append(&codec.block, Sample('V', 2503, 1234, 4, 'N', 12130, 5, 1, 'E'));
    // Kind 'B' holds decimal degrees: 25.5 S and 121.25 W become -25.5 and -121.25, with no
    // division by 60.
    Append(&codec.block, Sample('B', 25, 5, 1, 'S', 121, 25, 2, 'W'));
    // Kind 'C' is in degrees and minutes again: 100 is 1 degree and 30 is half a degree. The west
    // sign must survive although the whole degrees are 0.
    Append(&codec.block, Sample('C', 100, 0, 0, 'S', 30, 0, 0, 'W'));
    codec.block.resize(codec.block.size() + 6);  // a partial record is no point
    const std::string want =
        "121.508333,25.052057,30\n-121.250000,-25.500000,30\n-0.500000,-1.000000,30\n";

    std::string why;
    for (const char* locale : {"C", "de_DE.UTF-8"}) {
        if (!std::setlocale(LC_ALL, locale)) {
            disktest::Run(std::string("localedef -i de_DE -f UTF-8 ") + locale);
            if (!std::setlocale(LC_ALL, locale)) {
                why = std::string(locale) + " is not installed and localedef could not make it";
                // The remaining locales still run; the skip is raised after the loop so that the
                // checks made for "C" count.
                continue;
            }
        }
        Host host;
        host.kind = kSourceKindFiles;
        host.fixedCodec = &codec;
        CSourceBoxCtx box(&host);
        const std::string name = dir.File("R&D <Überblick> G2015-03-01");
        // The first group has two recordings served by the same codec, hence the points twice. The
        // second has none and must still give a well-formed file.
        RunJob(box, AVI_EVENT_KML_BY_GROUP, {Record(0, 2, name), Record(0, 0, dir.File("empty"))});
        std::setlocale(LC_ALL, "C");
        EXPECT_EQ(host.Posted(), (std::vector<long>{kProgress, kProgress, kProgress, kDone}));

        const std::string kml = Slurp(name + ".kml");
        EXPECT_EQ(Coordinates(kml), want + want) << locale;
        EXPECT_NE(kml.find("<name>R&amp;D &lt;Überblick&gt; G2015-03-01</name>"),
                  std::string::npos);
        EXPECT_EQ(kml.find(dir.Path()), std::string::npos);  // no folder path in the file
        EXPECT_EQ(Coordinates(Slurp(dir.File("empty.kml"))), "");
        for (const char* f : {"empty.kml", "R&D <Überblick> G2015-03-01.kml"}) {
            // The single quotes keep the shell from acting on the &, < and > in the file name.
            auto r = disktest::Run("xmllint --noout '" + dir.File(f) + "'");
            EXPECT_EQ(r.status, 0) << r.output;
        }
    }
    if (!why.empty()) GTEST_SKIP() << why;
}

TEST(GroupTrack, UncreatableFileFailsTheJob) {
    GpsCodec codec;
    Host host;
    host.kind = kSourceKindFiles;
    host.fixedCodec = &codec;
    CSourceBoxCtx box(&host);
    RunJob(box, AVI_EVENT_KML_BY_GROUP, {Record(0, 1, "/nonexistent/folder/G1")});
    // The done message comes even though the track could not be created; the error after it is
    // what tells of the failure.
    EXPECT_EQ(host.Posted(), (std::vector<long>{kProgress, kDone, kError}));
}

// ------------------------------------------------------------------------------------------
// Recordings on a PC disk

TEST(PcFiles, DeleteLeavesReadOnlyFilesAndSaysSo) {
    disktest::TempDir dir;
    Host host;
    host.kind = kSourceKindFiles;
    for (const char* n : {"a*.avi", "b.avi", "c?.avi"}) {
        JobFileInfo f;
        f.path = dir.File(n);
        std::ofstream(f.path) << "x";
        host.files.push_back(f);
    }
    ::chmod(host.files[1].path.c_str(), 0444);
    // A name with wildcards must not reach other files.
    std::ofstream(dir.File("aa.avi")) << "x";
    CSourceBoxCtx box(&host);
    // Record(7, 1) lies beyond the three files listed by the host.
    RunJob(box, AVI_EVENT_DELETE_BY_GROUP, {Record(0, 3), Record(7, 1)});
    EXPECT_EQ(host.closedPlayerFile, 1);
    EXPECT_FALSE(std::filesystem::exists(host.files[0].path));
    // On POSIX systems removing a file depends on the folder's permissions, not the file's own, so
    // the job has to look at the file's mode itself to leave this one.
    EXPECT_TRUE(std::filesystem::exists(host.files[1].path));
    EXPECT_FALSE(std::filesystem::exists(host.files[2].path));
    // As a pattern, "a*.avi" would match this file too.
    EXPECT_TRUE(std::filesystem::exists(dir.File("aa.avi")));
    EXPECT_EQ(host.Posted(), (std::vector<long>{kDone, kError}));
}

TEST(PcFiles, UnlockMakesFilesWritableAndKeepsTheRest) {
    disktest::TempDir dir;
    Host host;
    host.kind = kSourceKindFiles;
    const mode_t modes[] = {0444, 0404, 0640};
    for (mode_t m : modes) {
        JobFileInfo f;
        f.path = dir.File("r" + std::to_string(m) + ".avi");
        std::ofstream(f.path) << "x";
        ::chmod(f.path.c_str(), m);
        host.files.push_back(f);
    }
    CSourceBoxCtx box(&host);
    RunJob(box, AVI_EVENT_UNLOCK_BY_GROUP, {Record(0, 3)});
    EXPECT_EQ(host.Posted(), (std::vector<long>{kDone}));
    // Only the owner's write bit, 0200, is added: 0444 becomes 0644 and 0404 becomes 0604, while
    // 0640 already has it.
    const mode_t want[] = {0644, 0604, 0640};
    for (size_t i = 0; i < 3; ++i) {
        struct stat st;
        ASSERT_EQ(::stat(host.files[i].path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, want[i]) << i;
    }
}

// ------------------------------------------------------------------------------------------
// Stretching a second

TEST(RepairIndex, StretchRepeatsEvenlyAndDropsNothing) {
    // Each entry's offset is its position in the second, so the checks can tell which chunk an
    // entry came from after stretching.
    auto second = [](size_t c) {
        std::vector<AviIndexEntry> s;
        for (size_t i = 0; i < c; ++i) s.push_back({kFcc00dc, 0x10, uint32_t(i), 1});
        return s;
    };
    auto s = second(25);
    CSourceBoxCtx::StretchSecond(&s, 30);
    std::vector<uint32_t> repeated;
    for (size_t i = 1; i < s.size(); ++i)
        if (s[i].offset == s[i - 1].offset) repeated.push_back(s[i].offset + 1);
    // Chunks are numbered from 1 here. Going from 25 to 30 needs five repeats, and they are spread
    // out over the second instead of gathered at its end.
    EXPECT_EQ(repeated, (std::vector<uint32_t>{1, 5, 10, 15, 20}));

    for (uint32_t f = 21; f <= 64; ++f) {
        // Covers each count from a single chunk up to one short of the target; a second that is
        // already full is not tried.
        for (size_t c = 1; c < f; ++c) {
            auto t = second(c);
            CSourceBoxCtx::StretchSecond(&t, f);
            ASSERT_EQ(t.size(), f);
            // Every chunk appears, in order, each at most a few times.
            uint32_t next = 0;
            for (const AviIndexEntry& e : t) {
                // An entry is either the next new chunk or a repeat of the one just seen. next
                // ends at c if no chunk was left out.
                ASSERT_TRUE(e.offset == next || e.offset + 1 == next) << c << "/" << f;
                if (e.offset == next) ++next;
            }
            ASSERT_EQ(next, c) << c << "/" << f;
        }
    }
}

}  // namespace
