// Listing a damaged camera card costs a bounded read per directory entry: a kxfixture card whose
// directory entries all point at one recording, and that recording's header claiming millions of
// frames and an index of 100 MiB. The card is held in a memory disk, whose log counts the bytes
// each step reads.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include "engine/EventCallbacks.h"
#include "engine/PlaylistTestKit.h"
#include "engine/player/MediaPlayCtrl.h"
#include "platform/disk/DriveMap.h"
#include "platform/disk/MemoryDisk.h"
#include "storage/card/QDiskSystem.h"

using namespace pltest;

namespace {

constexpr uint64_t kMiB = 1 << 20;

// The written parts of a sparse image file, copied into a memory disk of its size.
kxp::MemoryMediumPtr LoadImage(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    const off_t size = ::lseek(fd, 0, SEEK_END);
    auto medium = kxp::MemoryMedium::Create(uint64_t(size));
    std::vector<uint8_t> buf(4 * kMiB);
    for (off_t at = ::lseek(fd, 0, SEEK_DATA); at >= 0 && at < size;) {
        const off_t hole = ::lseek(fd, at, SEEK_HOLE);
        for (off_t p = at; p < hole;) {
            const ssize_t n = ::pread(fd, buf.data(), std::min<size_t>(buf.size(), hole - p), p);
            if (n <= 0) break;
            // Zeros need no sectors of their own.
            const bool zero =
                std::all_of(buf.begin(), buf.begin() + n, [](uint8_t b) { return !b; });
            if (!zero) medium->Poke(uint64_t(p), buf.data(), size_t(n));
            p += n;
        }
        at = ::lseek(fd, hole, SEEK_DATA);
    }
    ::close(fd);
    return medium;
}

uint64_t BytesRead(const kxp::MemoryMedium& m) {
    uint64_t n = 0;
    for (const kxp::DiskIoRecord& r : m.Log())
        if (r.kind == kxp::DiskIoRecord::Read) n += r.count;
    return n;
}

class CardListing : public ::testing::Test {
protected:
    void SetUp() override {
        if (!Fixture()) GTEST_SKIP() << "KXFIXTURE is not set";
        ClearEventCallbacks();
        const std::string image = dir / "card.img";
        ASSERT_EQ(Shell(std::string(Fixture()) + " card '" + image +
                        "' --size-mib 2300 --recordings 3 --seconds 1 --width 160 --height 120"
                        " >/dev/null"),
                  0);
        medium = LoadImage(image);
        ASSERT_NE(medium, nullptr);
        kxp::DriveEntry e;
        e.letter = 'F';
        e.memory = medium;
        e.isImage = true;
        kxp::DriveMap::Instance().SetEntries({e});
        ASSERT_EQ(QDiskSystem::Instance().Init('F', 1), 0);
    }
    void TearDown() override {
        QDiskSystem::Instance().Close();
        kxp::DriveMap::Instance().SetEntries({});
        ClearEventCallbacks();
    }
    TempDir dir;
    kxp::MemoryMediumPtr medium;
};

TEST_F(CardListing, EntriesSharingOneRecordingAreReadBoundedAndListedAsDamaged) {
    QDiskSystem& card = QDiskSystem::Instance();
    const std::vector<DirFileEntry> entries = card.GetFileEntries();
    ASSERT_GE(entries.size(), 4u);
    const uint64_t root = card.GetRootAddress();
    const uint32_t first = cardlayout::FirstClusterOf(entries[0]);
    const uint64_t base = cardlayout::ClusterAddress(root, first);

    // The first recording claims 4,194,304 frames and an index of 100 MiB, which its 128 MiB
    // extent could hold.
    const uint32_t frames = 4194304;
    medium->Poke(base + kCardTotalFramesOffset, &frames, 4);
    uint32_t moviSize = 0;
    medium->Peek(base + kCardMoviListOffset + 4, &moviSize, 4);
    const uint64_t idx1 = base + kCardMoviListOffset + moviSize;
    uint8_t head[16];
    medium->Peek(idx1, head, sizeof head);
    ASSERT_EQ(std::memcmp(head + 8, "idx1", 4), 0);
    const uint32_t indexBytes = 100 * kMiB;
    medium->Poke(idx1 + 12, &indexBytes, 4);
    // Every entry but the third recording's points at the first recording's clusters.
    for (size_t i = 1; i < entries.size(); ++i) {
        if (i == 2) continue;
        uint8_t e[32];
        const uint64_t at = root + i * 32;
        medium->Peek(at, e, sizeof e);
        cardlayout::PutLE16(e + 20, uint16_t(first >> 16));
        cardlayout::PutLE16(e + 26, uint16_t(first));
        medium->Poke(at, e, sizeof e);
    }
    ASSERT_EQ(card.LoadFileEntry(), 0);

    MediaPlayCtrl player(nullptr);
    player.SetSourceKind(kSourceKindCard);
    medium->ClearLog();
    ASSERT_EQ(player.LoadFileList(nullptr), int(entries.size()));
    const uint64_t listed = BytesRead(*medium);
    // Each entry's header and fixed offsets: a few sectors and the card stream's buffer, never
    // the 100 MiB its index claims.
    EXPECT_LT(listed, entries.size() * 2 * kMiB) << listed << " bytes read to list the card";
    int damaged = 0, sound = 0;
    size_t third = SIZE_MAX, shared = SIZE_MAX;
    // The list names a card file by its 11 name bytes.
    char raw[12] = {};
    std::memcpy(raw, entries[2].name, 8);
    std::memcpy(raw + 8, entries[2].ext, 3);
    const std::string thirdName = raw;
    for (size_t i = 0; i < player.GetFileInfoList().size(); ++i) {
        const KXFileInfo& e = player.GetFileInfoList()[i];
        if (e.file.path == thirdName) {
            third = i;
            EXPECT_EQ(e.broken, 0);
        } else {
            shared = i;
            EXPECT_EQ(e.broken, 1) << e.file.path;
        }
        (e.broken ? damaged : sound)++;
    }
    EXPECT_EQ(sound, 1);
    EXPECT_EQ(damaged, int(entries.size()) - 1);
    ASSERT_NE(third, SIZE_MAX);
    ASSERT_NE(shared, SIZE_MAX);

    // The index is read when a recording is opened for play, within the file's extent.
    medium->ClearLog();
    EXPECT_EQ(player.PlayIndex(uint32_t(third)), 0);
    EXPECT_LT(BytesRead(*medium), 4 * kMiB);
    medium->ClearLog();
    player.PlayIndex(uint32_t(shared));
    EXPECT_LE(BytesRead(*medium), uint64_t(entries[0].size) + kMiB);
    player.Close();
}

}  // namespace
