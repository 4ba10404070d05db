// A card that our own formatter did not make: its card volume comes from mkfs.fat and its files
// from mcopy, the boot template and the lock map are written by the test. The card system must
// recognise it, list its files with their lock bytes, and read every file's bytes exactly as
// mcopy reads them out; the same through a loop block device; and notice when the card goes.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "platform/disk/DriveMap.h"
#include "storage/card/CardLayout.h"
#include "storage/card/QDiskSystem.h"
#include "support/DiskTestTools.h"
#include "support/TestClocks.h"
#include "support/WaitUntil.h"
#include "support/WholeFile.h"

using namespace cardlayout;
using disktest::CommandResult;
CommandResult Sh(const std::string& command) {
    return disktest::Run(command);
}

namespace {

constexpr uint64_t kCardSectors = 4500000;  // 2.1 GiB sparse: mtools takes the volume as FAT32
constexpr char kLetter = 'E';

struct PutFile {
    const char* name;
    size_t size;
    uint8_t lock0, lock1;
};
// In the order mcopy puts them into the root, behind a sub-directory.
const PutFile kFiles[] = {
    {"PICT0001.AVI", 1024 * 1024 + 37, 0x00, 0x02},
    {"PICT0002.AVI", 3 * 512, 0x11, 0x04},
    {"PICT0003.AVI", 200 * 1024 + 1, 0x00, 0x08},
    {"CARDNOTE.TXT", 5, 0x00, 0x0A},
};

std::vector<uint8_t> Pattern(size_t n, unsigned seed) {
    std::vector<uint8_t> v(n);
    uint32_t x = 2463534242u + seed;
    for (auto& b : v) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<uint8_t>(x);
    }
    return v;
}

class CardFromOutsideTools : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        for (const char* tool : {"mkfs.fat", "mcopy", "mmd", "mdir"}) {
            if (!disktest::HaveTool(tool)) {
                s_skip = std::string(tool) + " is not installed (dosfstools / mtools)";
                return;
            }
        }
        s_dir = new kxtest::TempDir();
        s_image = s_dir->File("card.img");
        ASSERT_TRUE(disktest::MakeSparseImage(s_image, kCardSectors * 512));
        const std::string vol = disktest::Quote(s_image) + "@@128M";
        disktest::CommandResult r =
            Sh("mkfs.fat -F 32 -S 512 -s 64 -f 1 --offset 262144 " + disktest::Quote(s_image) +
               " " + std::to_string((kCardSectors - kCardVolumeSector) / 2));
        ASSERT_EQ(r.status, 0) << r.output;
        r = Sh("mmd -i " + vol + " ::DCIM");
        ASSERT_EQ(r.status, 0) << r.output;
        for (size_t i = 0; i < std::size(kFiles); ++i) {
            const std::string src = s_dir->File("src" + std::to_string(i));
            const std::vector<uint8_t> bytes = Pattern(kFiles[i].size, static_cast<unsigned>(i));
            ASSERT_TRUE(disktest::MakeSparseImage(src, 0));
            ASSERT_TRUE(disktest::WriteFileBytes(src, 0, bytes.data(), bytes.size()));
            r = Sh("mcopy -i " + vol + " " + disktest::Quote(src) + " ::" + kFiles[i].name);
            ASSERT_EQ(r.status, 0) << r.output;
        }

        // The camera's boot area in front of the volume, and the lock map behind the root
        // directory's entries (found from the volume's own boot sector).
        std::vector<uint8_t> boot(kBootAreaBytes);
        BuildBootTemplate(boot.data());
        PutLE32(boot.data() + kBootTotalSectorsOffset, static_cast<uint32_t>(kCardSectors));
        ASSERT_TRUE(disktest::WriteFileBytes(s_image, 0, boot.data(), boot.size()));
        const std::vector<uint8_t> vbr = disktest::ReadFileBytes(s_image, kCardVolumeOffset, 512);
        ASSERT_EQ(vbr.size(), 512u);
        const uint64_t rootSector =
            GetLE16(vbr.data() + 14) + uint64_t(vbr[16]) * GetLE32(vbr.data() + 36);
        s_root = kCardVolumeOffset + rootSector * 512;
        uint8_t lockMap[512] = {};
        for (size_t i = 0; i < std::size(kFiles); ++i) {
            lockMap[2 * i] = kFiles[i].lock0;
            lockMap[2 * i + 1] = kFiles[i].lock1;
        }
        ASSERT_TRUE(disktest::WriteFileBytes(s_image, s_root + kLockMapOffset, lockMap, 512));
    }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }
    void SetUp() override {
        if (!s_skip.empty()) GTEST_SKIP() << s_skip;
        ASSERT_FALSE(HasFatalFailure());
    }
    void TearDown() override {
        QDiskSystem::Instance().SetRemovedCallback(nullptr);
        QDiskSystem::Instance().Close();
        kxp::DriveMap::Instance().SetEntries({});
    }

    static void MapDrive(const std::string& path, bool image) {
        disktest::MapDrive(kLetter, path, image);
    }

    // Listing, lock bytes and every file's bytes against mdir and mcopy.
    static void CheckCard(const std::string& image) {
        QDiskSystem& card = QDiskSystem::Instance();
        ASSERT_EQ(card.Init(kLetter, 1), 0);
        EXPECT_EQ(card.GetRootAddress(), s_root);
        const std::vector<DirFileEntry> list = card.GetFileEntries();
        ASSERT_EQ(list.size(), std::size(kFiles)) << "the sub-directory is not listed";
        const std::string vol = disktest::Quote(image) + "@@128M";
        const disktest::CommandResult dir = Sh("mdir -b -i " + vol + " ::");
        ASSERT_EQ(dir.status, 0) << dir.output;
        for (size_t i = 0; i < list.size(); ++i) {
            SCOPED_TRACE(kFiles[i].name);
            EXPECT_EQ(EntryName(list[i]), kFiles[i].name);
            EXPECT_NE(dir.output.find(kFiles[i].name), std::string::npos) << dir.output;
            EXPECT_EQ(list[i].attr, kFiles[i].lock1);
            EXPECT_EQ(list[i].writeDate, kFiles[i].lock0);
            EXPECT_EQ(list[i].size, kFiles[i].size);

            const std::string out = s_dir->File("out");
            const disktest::CommandResult cp =
                Sh("mcopy -n -o -i " + vol + " ::" + kFiles[i].name + " " + disktest::Quote(out));
            ASSERT_EQ(cp.status, 0) << cp.output;
            const std::vector<uint8_t> expected = disktest::ReadWholeFile(out);
            ASSERT_EQ(expected.size(), kFiles[i].size);

            QDiskFileIO f;
            ASSERT_NE(f.Open(kFiles[i].name, "r"), nullptr);
            ASSERT_EQ(f.Position(kPositionSize), static_cast<int64_t>(kFiles[i].size));
            // Odd piece sizes walk through every read path: cache, scratch and direct reads.
            std::vector<uint8_t> got;
            const uint32_t pieces[] = {3, 509, 1000, 512, 65536, 131072 + 7};
            size_t p = 0;
            while (got.size() < expected.size()) {
                const uint32_t want = static_cast<uint32_t>(std::min<size_t>(
                    pieces[p++ % std::size(pieces)], expected.size() - got.size()));
                std::vector<uint8_t> buf(want);
                ASSERT_EQ(f.Read(buf.data(), want), want) << "at " << got.size();
                got.insert(got.end(), buf.begin(), buf.end());
            }
            uint8_t extra;
            EXPECT_EQ(f.Read(&extra, 1), 0u) << "nothing behind the file's end";
            EXPECT_TRUE(got == expected);
            f.Close();
        }
    }

    static inline std::string s_skip;
    static inline kxtest::TempDir* s_dir = nullptr;
    static inline std::string s_image;
    static inline uint64_t s_root = 0;
};

std::atomic<int> g_removed{0};
std::atomic<uint32_t> g_removedAt{0};  // the card system's clock when it reported
void OnRemoved(int) {
    g_removedAt = kxp::GetTickCount();
    ++g_removed;
}

// The card system runs on a fast clock for the removal tests: the poll's 1.6 s between probes
// pass in milliseconds, and what it takes to notice that the card went is counted in the card
// system's own time, however slowly the machine runs it.
class RemovalClock {
public:
    uint32_t Now() { return m_clock.TickCount(); }
    // The card system's time from `from` until it reported the removal (the report itself is
    // waited for); INT32_MAX when it never came.
    int32_t UntilRemoval(uint32_t from) {
        if (!kxtest::WaitUntil([] { return g_removed > 0; })) return INT32_MAX;
        return static_cast<int32_t>(g_removedAt.load() - from);
    }

private:
    kxtest::FastClock m_clock;
    kxtest::ClockInstalled m_installed{m_clock, [] { QDiskSystem::Instance().Close(); }};
};

TEST_F(CardFromOutsideTools, ImageFileIsRecognisedListedAndReadAsMcopyReadsIt) {
    MapDrive(s_image, true);
    CheckCard(s_image);
}

TEST_F(CardFromOutsideTools, LoopDeviceGivesTheSameAndItsDetachIsNoticed) {
    disktest::LoopDevice loop(s_image, true);
    if (loop.Path().empty()) GTEST_SKIP() << loop.Reason();
    MapDrive(loop.Path(), false);
    CheckCard(s_image);

    RemovalClock clock;
    g_removed = 0;
    QDiskSystem::Instance().SetRemovedCallback(&OnRemoved);
    ASSERT_EQ(QDiskSystem::Instance().Init(kLetter, 1), 0);
    const std::string device = loop.Path();
    const disktest::CommandResult r = loop.Detach();
    ASSERT_EQ(r.status, 0) << r.output;
    // The kernel lets a loop device go only when its last opener closes it (the system's
    // block-device scanners open new devices too): the time counts from when it is gone.
    const std::string backing =
        "/sys/block/" + device.substr(device.rfind('/') + 1) + "/loop/backing_file";
    ASSERT_TRUE(kxtest::WaitUntil([&] { return ::access(backing.c_str(), F_OK) != 0; }))
        << "the kernel kept the loop device";
    const int32_t took = clock.UntilRemoval(clock.Now());
    EXPECT_EQ(g_removed, 1);
    EXPECT_LE(took, 2000) << "the detach was noticed after " << took << " ms";
}

TEST_F(CardFromOutsideTools, RemovedImageIsNoticedWithinTwoSeconds) {
    const std::string copy = s_dir->File("removable.img");
    ASSERT_EQ(::link(s_image.c_str(), copy.c_str()), 0);
    MapDrive(copy, true);
    RemovalClock clock;
    g_removed = 0;
    QDiskSystem::Instance().SetRemovedCallback(&OnRemoved);
    ASSERT_EQ(QDiskSystem::Instance().Init(kLetter, 1), 0);
    QDiskFileIO playing;  // a recording is open while the card goes
    ASSERT_NE(playing.Open("PICT0001.AVI", "r"), nullptr);
    // The card system's clock runs on while the test thread works: the time counts from when the
    // card is gone, not from before the call that takes it, which a loaded machine may delay.
    ASSERT_EQ(::unlink(copy.c_str()), 0);
    const int32_t took = clock.UntilRemoval(clock.Now());
    EXPECT_EQ(g_removed, 1);
    EXPECT_LE(took, 2000) << "the removal was noticed after " << took << " ms";
    QDiskSystem::Instance().Close();
    uint8_t b[4];
    EXPECT_EQ(playing.Read(b, 4), 0u) << "the stream lost its device with the card";
}

// Another card put in between two probes reads like a card, but it is not the one listed: a
// copy of the same card moved in over the mapped image stands for it.
TEST_F(CardFromOutsideTools, AnotherCardInItsPlaceIsNoticedAsARemoval) {
    const std::string mapped = s_dir->File("swapped.img");
    const std::string other = s_dir->File("other.img");
    for (const std::string& to : {mapped, other}) {
        const CommandResult r = Sh("cp --sparse=always '" + s_image + "' '" + to + "'");
        ASSERT_EQ(r.status, 0) << r.output;
    }
    MapDrive(mapped, true);
    RemovalClock clock;
    g_removed = 0;
    QDiskSystem::Instance().SetRemovedCallback(&OnRemoved);
    ASSERT_EQ(QDiskSystem::Instance().Init(kLetter, 1), 0);
    ASSERT_EQ(::rename(other.c_str(), mapped.c_str()), 0);
    const int32_t took = clock.UntilRemoval(clock.Now());  // from the swap, as above
    EXPECT_EQ(g_removed, 1);
    EXPECT_LE(took, 2000) << "the swap was noticed after " << took << " ms";
    QDiskSystem::Instance().Close();
    ::unlink(mapped.c_str());
}

}  // namespace
