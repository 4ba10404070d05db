// The card system and the card file stream over a memory card: recognising a card, listing its
// recordings with their lock bytes, the stream's sector arithmetic and its bounds, and what a
// closed or pulled card does to open streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "platform/disk/DriveMap.h"
#include "platform/disk/MemoryDisk.h"
#include "storage/card/CardLayout.h"
#include "storage/card/QDiskSystem.h"
#include "support/MemoryCard.h"
#include "support/TestClocks.h"
#include "support/WaitUntil.h"

using namespace cardlayout;

namespace {

constexpr char kLetter = 'M';
using cardtest::MakeCard;
using cardtest::MemoryCard;
constexpr uint64_t kCardSectors = cardtest::kCardSectors;

void MapCard(const MemoryCard& card) {
    cardtest::MapCard(card, kLetter);
}

std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + seed + (i >> 9));
    return v;
}

// The card poll is off here: its probes would reach the medium's log, which these tests hold
// to exactly the transfers they make (a probe lands whenever the machine is slow enough for
// 1.6 s to pass inside a test). The poll's own tests switch it on.
class CardSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        QDiskSystem::Instance().SetPollEnabled(false);
        card = MakeCard();
        MapCard(card);
    }
    void TearDown() override {
        QDiskSystem::Instance().SetRemovedCallback(nullptr);
        QDiskSystem::Instance().Close();
        QDiskSystem::Instance().SetPollEnabled(true);
        kxp::DriveMap::Instance().SetEntries({});
    }
    // Three recordings, file 2 filled with a pattern.
    void AttachWithFiles() {
        for (int k = 1; k <= 3; ++k) card.PutRecording(k - 1, k);
        file2 = Pattern(2 * 1024 * 1024, 2);
        card.medium->Poke(card.FileAddress(RecordingFileCluster(2)), file2.data(), file2.size());
        ASSERT_EQ(QDiskSystem::Instance().Init(kLetter, 1), 0);
        card.medium->ClearLog();
    }
    std::vector<kxp::DiskIoRecord> Reads() const {
        std::vector<kxp::DiskIoRecord> r;
        for (const auto& rec : card.medium->Log())
            if (rec.kind == kxp::DiskIoRecord::Read) r.push_back(rec);
        return r;
    }
    struct ReadCase {
        int64_t offset;
        uint32_t count;
        uint64_t readAt;   // device address of the one read expected, relative to the file
        uint64_t readLen;  // 0: served from memory, no device read
    };
    // Reads count bytes at offset, checks them against the file's bytes and that the device saw
    // one read of readLen bytes at readAt in the file, or none when readLen is 0.
    void ReadAndCheck(QDiskFileIO& f, const std::vector<uint8_t>& content, int64_t offset,
                      uint32_t count, uint64_t readAt, uint64_t readLen) {
        SCOPED_TRACE(offset);
        const uint64_t base = f.GetDeviceAddress() - static_cast<uint64_t>(f.Tell());
        card.medium->ClearLog();
        std::vector<uint8_t> buf(count);
        ASSERT_EQ(f.Seek(offset, kSeekSet), offset);
        ASSERT_EQ(f.Read(buf.data(), count), count);
        EXPECT_EQ(0, std::memcmp(buf.data(), content.data() + offset, count));
        EXPECT_EQ(f.Tell(), offset + count);
        const auto reads = Reads();
        if (readLen == 0) {
            EXPECT_TRUE(reads.empty());
        } else {
            ASSERT_EQ(reads.size(), 1u);
            EXPECT_EQ(reads[0].offset, base + readAt);
            EXPECT_EQ(reads[0].count, readLen);
        }
    }

    MemoryCard card;
    std::vector<uint8_t> file2;
};

TEST_F(CardSystemTest, InitRejectsWhatIsNotACameraCard) {
    struct Case {
        const char* what;
        std::function<void(MemoryCard&)> spoil;
        int expected;
    };
    const std::vector<Case> cases = {
        {"letter not in the drive map",
         [](MemoryCard&) { kxp::DriveMap::Instance().SetEntries({}); }, -1},
        {"no rights to open the drive",
         [](MemoryCard& c) { c.medium->SetOpenError(kxp::DiskError::AccessDenied); }, -8},
        {"sector 0 without 55 AA",
         [](MemoryCard& c) {
             const uint8_t z[2] = {0, 0};
             c.medium->Poke(510, z, 2);
         },
         -3},
        {"card volume of an unknown file system",
         [](MemoryCard& c) {
             const uint8_t junk[8] = {'N', 'T', 'F', 'S', ' ', ' ', ' ', ' '};
             c.medium->Poke(kCardVolumeOffset + 82, junk, 8);
         },
         -4},
        {"label of another card", [](MemoryCard& c) { c.medium->Poke(43, "NOTACARD", 4); }, -5},
        {"root directory beyond the card",
         [](MemoryCard& c) {
             // 255 FATs of the largest size taken put the root far past the card's end.
             uint8_t fat[4];
             PutLE32(fat, 0xFFFFF);
             c.medium->Poke(kCardVolumeOffset + 36, fat, 4);
             const uint8_t count = 255;
             c.medium->Poke(kCardVolumeOffset + 16, &count, 1);
         },
         -6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryCard fresh = MakeCard();
        MapCard(fresh);
        c.spoil(fresh);
        EXPECT_EQ(QDiskSystem::Instance().Init(kLetter, 1), c.expected);
        EXPECT_FALSE(QDiskSystem::Instance().IsOpen());
        EXPECT_EQ(QDiskSystem::Instance().GetPhysicalDrive(), -1);
        EXPECT_FALSE(QDiskSystem::Instance().IsAlive()) << "no poll thread after a failed Init";
    }
}

TEST_F(CardSystemTest, ListsRecordingsInDirectoryOrderWithTheirLockBytes) {
    card.PutRaw(0, "DCIM       ", 0x10, 3, 0);  // a sub-directory first
    card.PutRaw(1, "KXCARD     ", 0x08, 0, 0);  // a volume label
    card.PutRecording(2, 1);
    card.PutRaw(3, "HIDDEN  BIN", 0xA0, 9000, 512);  // bit 0x80: not a recording
    card.PutRecording(4, 2);
    card.PutRaw(5, "\xE5ICT0003AVI", 0x20, RecordingFileCluster(3), kRecordingFileBytes);
    const uint8_t flags[] = {0x02, 0x04, 0x0A};
    for (int k = 0; k < 3; ++k) card.PutLock(k, static_cast<uint8_t>(0x10 + k), flags[k]);

    ASSERT_EQ(QDiskSystem::Instance().Init(kLetter, 1), 0);
    const std::vector<DirFileEntry> list = QDiskSystem::Instance().GetFileEntries();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(EntryName(list[0]), "PICT0001.AVI");
    EXPECT_EQ(EntryName(list[1]), "PICT0002.AVI");
    for (size_t k = 0; k < list.size(); ++k) {
        // Lock slots count listed entries only.
        EXPECT_EQ(list[k].ntReserved, k);
        EXPECT_EQ(list[k].attr, flags[k]);
        EXPECT_EQ(list[k].writeDate, 0x10 + k);
    }
    EXPECT_TRUE(IsProtectedLock(list[0].attr));
    EXPECT_FALSE(IsProtectedLock(list[1].attr));
    EXPECT_EQ(FirstClusterOf(list[1]), RecordingFileCluster(2));
    EXPECT_EQ(QDiskSystem::Instance().GetLockMapAddress(), card.Root() + kLockMapOffset);
}

TEST_F(CardSystemTest, OpensByBaseNameAndRefusesUnknownNames) {
    AttachWithFiles();
    QDiskFileIO f;
    ASSERT_NE(f.Open("PICT0002.JPG", "r"), nullptr) << "the extension is not compared";
    EXPECT_EQ(f.Position(kPositionSize), kRecordingFileBytes);
    EXPECT_EQ(f.GetDeviceAddress(), card.FileAddress(RecordingFileCluster(2)));
    uint8_t b[16];
    ASSERT_EQ(f.Read(b, 16), 16u);
    EXPECT_EQ(0, std::memcmp(b, file2.data(), 16));
    EXPECT_EQ(QDiskSystem::Instance().OpenFileCount(), 1u);
    EXPECT_EQ(f.Close(), 0);
    EXPECT_EQ(QDiskSystem::Instance().OpenFileCount(), 0u);

    QDiskFileIO g;
    EXPECT_EQ(g.Open("PICT0009.AVI", "r"), nullptr);
    EXPECT_FALSE(g.IsOpen());
    EXPECT_EQ(g.Open("PICT0002.AVI", "a"), nullptr) << "only r and w modes";
    EXPECT_EQ(QDiskSystem::Instance().CloseFile(&g), 0) << "a stream that is not listed";
}

TEST_F(CardSystemTest, RefusesExtentsOutsideTheRecordingArea) {
    // Clusters 0-2 would put the file on the FAT or the root directory, a huge cluster or size
    // past the end of the card.
    const uint64_t cardBytes = kCardSectors * 512;
    const uint32_t lastCluster =
        static_cast<uint32_t>((cardBytes - card.Root()) / kCardClusterBytes) + 2;
    card.PutRaw(0, "PICT0001AVI", 0x20, 0, 4096);
    card.PutRaw(1, "PICT0002AVI", 0x20, 1, 4096);
    card.PutRaw(2, "PICT0003AVI", 0x20, 2, 4096);
    card.PutRaw(3, "PICT0004AVI", 0x20, 0x0FFFFFF0, 4096);
    card.PutRaw(4, "PICT0005AVI", 0x20, lastCluster - 1, 2 * kCardClusterBytes);
    card.PutRaw(5, "PICT0006AVI", 0x20, lastCluster - 1, kCardClusterBytes);  // the last cluster
    card.PutRaw(6, "PICT0007AVI", 0x20, 3, 0xFFFFFFFF);
    ASSERT_EQ(QDiskSystem::Instance().Init(kLetter, 1), 0);
    card.medium->ClearLog();
    for (const char* name :
         {"PICT0001", "PICT0002", "PICT0003", "PICT0004", "PICT0005", "PICT0007"}) {
        QDiskFileIO f;
        EXPECT_EQ(f.Open(name, "w"), nullptr) << name;
        EXPECT_FALSE(f.IsOpen());
    }
    EXPECT_TRUE(card.medium->Log().empty()) << "nothing was read or written";
    QDiskFileIO last;
    EXPECT_NE(last.Open("PICT0006", "r"), nullptr) << "a file ending at the card's end is fine";
}

TEST_F(CardSystemTest, RefusesFilesOfAVolumeWithOtherClusters) {
    card.PutRecording(0, 1);
    const uint8_t spc = 8;  // 4 KiB clusters: the 32 KiB address arithmetic would be wrong
    card.medium->Poke(kCardVolumeOffset + 13, &spc, 1);
    ASSERT_EQ(QDiskSystem::Instance().Init(kLetter, 1), 0);
    QDiskFileIO f;
    EXPECT_EQ(f.Open("PICT0001.AVI", "w"), nullptr);
}

TEST_F(CardSystemTest, ReadsWholeSectorsAndServesTheCache) {
    AttachWithFiles();
    QDiskFileIO f;
    ASSERT_NE(f.Open("PICT0002.AVI", "r"), nullptr);
    // In order: each case may rely on the cache the previous one left.
    const ReadCase cases[] = {
        {510, 8, 0, 1024},       // two sectors into a scratch buffer
        {0, 4, 0, 512},          // one sector into the cache
        {4, 4, 0, 0},            // same sector: from the cache
        {508, 4, 0, 0},          // the cached sector's last bytes
        {1024, 512, 1024, 512},  // aligned whole sector: straight into the caller's buffer
        {4, 4, 0, 0},            // the direct read did not touch the cache
        {2000, 3000, 1536, 3584},
        // Larger than the stream keeps a buffer for: one of its own, in one device read.
        {1000, (1u << 20) + 100, 512, 1049600},
        {4, 4, 0, 0},  // several-sector reads leave the cached sector as it was
    };
    for (const ReadCase& c : cases) ReadAndCheck(f, file2, c.offset, c.count, c.readAt, c.readLen);
}

TEST_F(CardSystemTest, AFailedReadKeepsPositionAndCache) {
    AttachWithFiles();
    QDiskFileIO f;
    ASSERT_NE(f.Open("PICT0002.AVI", "r"), nullptr);
    uint8_t b[8];
    ASSERT_EQ(f.Read(b, 4), 4u);  // sector 0 cached
    card.medium->FailNthIo(1);
    f.Seek(512 + 100, kSeekSet);
    EXPECT_EQ(f.Read(b, 8), 0u);
    EXPECT_EQ(f.Tell(), 612);
    EXPECT_NE(f.GetError(), 0);
    f.Seek(8, kSeekSet);
    card.medium->ClearLog();
    ASSERT_EQ(f.Read(b, 8), 8u);
    EXPECT_EQ(0, std::memcmp(b, file2.data() + 8, 8));
    EXPECT_TRUE(Reads().empty()) << "the cache still holds sector 0";
}

// With a read-ahead window a read that misses it fills it with one device read from the read's
// first sector, never past the file's last sector; reads inside it touch the device no more.
// A write drops it, and a window that cannot be read gives way to reading only what was asked.
TEST_F(CardSystemTest, ReadAheadFillsOneWindowInsideTheFile) {
    AttachWithFiles();
    constexpr uint32_t kWindow = 64 * 1024;
    const int64_t size = kRecordingFileBytes;
    QDiskFileIO f;
    ASSERT_NE(f.Open("PICT0002.AVI", "w"), nullptr);
    f.SetReadAhead(kWindow);
    const uint64_t base = f.GetDeviceAddress();
    // The whole file's bytes, so that every read can be checked.
    std::vector<uint8_t> content(static_cast<size_t>(size));
    card.medium->Peek(base, content.data(), content.size());
    // In order: each case may rely on the window the previous one left.
    const ReadCase cases[] = {
        {510, 8, 0, kWindow},                        // fills the window from the read's sector
        {1000, 30000, 0, 0},                         // inside it
        {kWindow - 10, 10, 0, 0},                    // its last bytes
        {kWindow - 10, 20, kWindow - 512, kWindow},  // crosses its end: a new window
        {size - 100, 100, size - 512, 512},          // the file's last sector, and no further
        {0, kWindow + 1, 0, kWindow + 512},          // larger than the window: read as without one
    };
    for (const ReadCase& c : cases)
        ReadAndCheck(f, content, c.offset, c.count, c.readAt, c.readLen);

    // A write drops the window: the bytes read afterwards are the written ones.
    f.Seek(0, kSeekSet);
    uint8_t b[16];
    ASSERT_EQ(f.Read(b, 16), 16u);
    std::vector<uint8_t> sector(512, 0xA5);
    ASSERT_TRUE(f.SeekForWrite(512));
    ASSERT_EQ(f.Write(sector.data(), 512), 512);
    f.Seek(520, kSeekSet);
    ASSERT_EQ(f.Read(b, 16), 16u);
    EXPECT_EQ(b[0], 0xA5);
    EXPECT_EQ(b[15], 0xA5);

    // A window read that fails: the read itself still succeeds on its own sector.
    card.medium->ClearLog();
    card.medium->FailNthIo(1);
    f.Seek(3 * kWindow + 7, kSeekSet);
    ASSERT_EQ(f.Read(b, 16), 16u);
    EXPECT_EQ(0, std::memcmp(b, content.data() + 3 * kWindow + 7, 16));
    const auto reads = Reads();
    ASSERT_FALSE(reads.empty());
    EXPECT_EQ(reads.back().offset, base + 3 * kWindow);
    EXPECT_EQ(reads.back().count, 512u);
}

TEST_F(CardSystemTest, SeeksStayInsideTheFile) {
    AttachWithFiles();
    QDiskFileIO f;
    ASSERT_NE(f.Open("PICT0002.AVI", "r"), nullptr);
    const int64_t size = kRecordingFileBytes;
    struct Case {
        int64_t start, offset;
        int whence;
        int64_t expected;
    };
    const Case cases[] = {
        {0, size + 1, kSeekSet, size},  {0, -5, kSeekSet, 0},        {100, -200, kSeekCur, 0},
        {100, 50, kSeekCur, 150},       {100, size, kSeekCur, size}, {100, 7, kSeekEnd, size},
        {0, INT64_MAX, kSeekCur, size},
    };
    for (const Case& c : cases) {
        f.Seek(c.start, kSeekSet);
        EXPECT_EQ(f.Seek(c.offset, c.whence), c.expected) << c.start << " " << c.offset;
        EXPECT_EQ(f.Tell(), c.expected);
    }
}

TEST_F(CardSystemTest, ReadsAndWritesNeverCrossTheFileEnd) {
    AttachWithFiles();
    QDiskFileIO f;
    ASSERT_NE(f.Open("PICT0002.AVI", "w"), nullptr);
    const int64_t size = kRecordingFileBytes;
    std::vector<uint8_t> buf(1024, 0xEE);
    card.medium->ClearLog();
    f.Seek(size - 4, kSeekSet);
    EXPECT_EQ(f.Read(buf.data(), 8), 0u);
    EXPECT_TRUE(f.SeekForWrite(size - 512));
    EXPECT_EQ(f.Write(buf.data(), 1024), -1);
    EXPECT_FALSE(f.SeekForWrite(size + 512)) << "the device pointer may not leave the file";
    EXPECT_FALSE(f.SeekForWrite(-512));
    EXPECT_TRUE(card.medium->Log().empty());
    EXPECT_EQ(f.Write(buf.data(), 512), 512) << "the last sector itself";
}

TEST_F(CardSystemTest, WritesGoWhereTheStreamSaysOrNowhere) {
    AttachWithFiles();
    QDiskFileIO f;
    ASSERT_NE(f.Open("PICT0002.AVI", "w"), nullptr);
    const uint64_t base = f.GetDeviceAddress();
    uint8_t sector[512];
    std::memset(sector, 0x5A, sizeof sector);

    // An unaligned SeekForWrite changes nothing; the write that follows must not land where an
    // earlier read left the device pointer.
    uint8_t b[4];
    f.Seek(3000, kSeekSet);
    ASSERT_EQ(f.Read(b, 4), 4u);
    EXPECT_FALSE(f.SeekForWrite(700));
    EXPECT_EQ(f.Tell(), 3004);
    card.medium->ClearLog();
    EXPECT_EQ(f.Write(sector, 512), -1);
    EXPECT_TRUE(card.medium->Log().empty());

    ASSERT_TRUE(f.SeekForWrite(1024));
    EXPECT_EQ(f.Write(sector, 512), 512);
    EXPECT_EQ(f.Tell(), 1024) << "a write does not move the position";
    const auto log = card.medium->Log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].kind, kxp::DiskIoRecord::Write);
    EXPECT_EQ(log[0].offset, base + 1024);
    EXPECT_EQ(f.Write(sector, 0), 0);

    // The cache never serves bytes that a write replaced.
    f.Seek(1024, kSeekSet);
    ASSERT_EQ(f.Read(b, 4), 4u);
    EXPECT_EQ(b[0], 0x5A);
    card.medium->FailNthIo(1);
    ASSERT_TRUE(f.SeekForWrite(1024));
    EXPECT_EQ(f.Write(sector, 512), -1) << "a failed device write is a failure";
}

TEST_F(CardSystemTest, ReadOnlyStreamsNeverWrite) {
    AttachWithFiles();
    QDiskFileIO f;
    ASSERT_NE(f.Open("PICT0002.AVI", "r"), nullptr);
    uint8_t sector[512] = {};
    ASSERT_TRUE(f.SeekForWrite(0));
    EXPECT_EQ(f.Write(sector, 512), -1);
    uint8_t b[4];
    f.Seek(0, kSeekSet);
    ASSERT_EQ(f.Read(b, 4), 4u);
    EXPECT_EQ(0, std::memcmp(b, file2.data(), 4));
    // Nor flush: on a card reader a flush is a command to the card, for every file listed.
    auto flushes = [&] {
        const auto& log = card.medium->Log();
        return std::count_if(log.begin(), log.end(), [](const kxp::DiskIoRecord& r) {
            return r.kind == kxp::DiskIoRecord::Flush;
        });
    };
    f.Close();
    EXPECT_EQ(flushes(), 0);
    // A stream that may write still flushes what it wrote.
    ASSERT_NE(f.Open("PICT0002.AVI", "w"), nullptr);
    f.Close();
    EXPECT_EQ(flushes(), 1);
}

TEST_F(CardSystemTest, ClosingTheCardRevokesOpenStreams) {
    AttachWithFiles();
    QDiskFileIO f;
    ASSERT_NE(f.Open("PICT0002.AVI", "w"), nullptr);
    uint8_t b[512];
    ASSERT_EQ(f.Read(b, 4), 4u);
    QDiskSystem::Instance().Close();
    EXPECT_FALSE(QDiskSystem::Instance().IsOpen());
    EXPECT_EQ(QDiskSystem::Instance().OpenFileCount(), 0u);
    EXPECT_FALSE(f.IsOpen());
    card.medium->ClearLog();
    f.Seek(2048, kSeekSet);
    EXPECT_EQ(f.Read(b, 512), 0u);
    EXPECT_FALSE(f.SeekForWrite(0));
    EXPECT_EQ(f.Write(b, 512), -1);
    EXPECT_TRUE(card.medium->Log().empty());
    EXPECT_EQ(f.Close(), 0);

    // A new Init detaches the old card the same way.
    ASSERT_EQ(QDiskSystem::Instance().Init(kLetter, 1), 0);
    ASSERT_NE(f.Open("PICT0001.AVI", "r"), nullptr);
    ASSERT_EQ(QDiskSystem::Instance().Init(kLetter, 1), 0);
    EXPECT_FALSE(f.IsOpen());
}

TEST_F(CardSystemTest, ADestroyedStreamLeavesTheOpenList) {
    AttachWithFiles();
    {
        QDiskFileIO f;
        ASSERT_NE(f.Open("PICT0001.AVI", "r"), nullptr);
        QDiskFileIO g;
        ASSERT_NE(g.Open("PICT0002.AVI", "r"), nullptr);
        EXPECT_EQ(QDiskSystem::Instance().OpenFileCount(), 2u);
    }
    EXPECT_EQ(QDiskSystem::Instance().OpenFileCount(), 0u);
    QDiskSystem::Instance().Close();  // must not touch the destroyed streams
}

TEST_F(CardSystemTest, ReloadingTheDirectoryWorksWithoutAHeldHandle) {
    AttachWithFiles();
    card.PutLock(0, 0, 0x08);
    EXPECT_EQ(QDiskSystem::Instance().LoadFileEntry(), 0);
    EXPECT_EQ(QDiskSystem::Instance().GetFileEntries().at(0).attr, 0x08);
}

std::atomic<int> g_removedCalls{0};
std::atomic<int> g_removedArg{0};
std::atomic<uint32_t> g_removedAt{0};  // the card system's clock when it reported
void OnRemoved(int arg) {
    g_removedAt = kxp::GetTickCount();
    g_removedArg = arg;
    ++g_removedCalls;
}

void StopCard() {
    QDiskSystem::Instance().Close();
}

class CardPollTest : public CardSystemTest {
protected:
    void SetUp() override {
        CardSystemTest::SetUp();
        QDiskSystem::Instance().SetPollEnabled(true);
    }
};

TEST_F(CardSystemTest, WithThePollOffACardIsAttachedWithoutAThread) {
    card.PutRecording(0, 1);
    for (int mode : {1, 0}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(QDiskSystem::Instance().Init(kLetter, mode), 0);
        EXPECT_TRUE(QDiskSystem::Instance().IsOpen());
        EXPECT_FALSE(QDiskSystem::Instance().HasThread());
    }
    QDiskFileIO f;
    EXPECT_NE(f.Open("PICT0001.AVI", "r"), nullptr) << "the card is listed and readable";
}

// The poll runs on a fast clock here: its 1.6 s between probes pass in milliseconds, and what it
// takes to notice a card is counted in the card system's own time, not the machine's.
TEST_F(CardPollTest, PollReportsAPulledCardOnceAndEnds) {
    kxtest::FastClock clock;
    kxtest::ClockInstalled installed(clock, StopCard);
    for (int mode : {1, 0}) {
        SCOPED_TRACE(mode);
        card.PutRecording(0, 1);
        g_removedCalls = 0;
        QDiskSystem::Instance().SetRemovedCallback(&OnRemoved);
        ASSERT_EQ(QDiskSystem::Instance().Init(kLetter, mode), 0);
        EXPECT_TRUE(QDiskSystem::Instance().IsAlive());
        const uint32_t pulled = clock.TickCount();
        card.medium->SetRemoved(true);
        ASSERT_TRUE(kxtest::WaitUntil([] { return g_removedCalls > 0; }));
        EXPECT_LE(g_removedAt - pulled, 2000u) << "reported at the next probe, within 2 s";
        EXPECT_EQ(g_removedArg, 1);
        EXPECT_TRUE(kxtest::WaitUntil([] { return !QDiskSystem::Instance().IsAlive(); }))
            << "the poll ends after reporting";
        EXPECT_EQ(g_removedCalls, 1);
        QDiskSystem::Instance().Close();
        card = MakeCard();
        MapCard(card);
    }
}

// The poll sleeps in short naps between its probes and looks at its stop flag after each: a
// close waits for the nap it comes in, not for the next probe. The gate holds the poll in a nap
// until the close has asked it to stop; woken, the poll must end without sleeping again.
TEST_F(CardPollTest, PollStopsPromptlyAndReportsNothingOnClose) {
    card.PutRecording(0, 1);
    g_removedCalls = 0;
    QDiskSystem::Instance().SetRemovedCallback(&OnRemoved);
    kxtest::SleepGate gate;
    kxtest::ClockInstalled installed(gate, StopCard);
    gate.Shut();
    ASSERT_EQ(QDiskSystem::Instance().Init(kLetter, 1), 0);
    const bool napping = kxtest::WaitUntil([&] { return gate.Held().size() == 1; });
    const std::thread::id poll = napping ? gate.Held().front() : std::thread::id();
    std::thread closer([] { QDiskSystem::Instance().Close(); });
    const bool asked = kxtest::WaitUntil([] { return QDiskSystem::Instance().IsStopRequested(); });
    gate.Open();
    closer.join();
    ASSERT_TRUE(napping) << "the poll never slept";
    ASSERT_TRUE(asked) << "the close never asked the poll to stop";
    EXPECT_EQ(gate.WaitedSinceOpen(poll), 0u) << "the poll slept on after it was told to stop";
    EXPECT_FALSE(QDiskSystem::Instance().IsAlive());
    card.medium->SetRemoved(true);
    EXPECT_EQ(g_removedCalls, 0);
}

TEST_F(CardPollTest, AWriteProtectedCardIsACardStill) {
    kxtest::FastClock clock;
    kxtest::ClockInstalled installed(clock, StopCard);
    card.PutRecording(0, 1);
    card.medium->SetReadOnly(true);
    g_removedCalls = 0;
    QDiskSystem::Instance().SetRemovedCallback(&OnRemoved);
    ASSERT_EQ(QDiskSystem::Instance().Init(kLetter, 1), 0);
    QDiskFileIO f;
    ASSERT_NE(f.Open("PICT0001.AVI", "w"), nullptr);
    uint8_t sector[512] = {};
    ASSERT_TRUE(f.SeekForWrite(0));
    EXPECT_EQ(f.Write(sector, 512), -1);
    // Two periods of the poll's clock hold at least one whole probe of the locked card.
    const uint32_t from = clock.TickCount();
    ASSERT_TRUE(kxtest::WaitUntil([&] { return clock.TickCount() - from > 2 * 1700u; }));
    EXPECT_EQ(g_removedCalls, 0) << "a locked card is not a pulled card";
}

}  // namespace
