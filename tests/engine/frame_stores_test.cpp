// The per-channel frame stores: allocation, hand-out and the byte ring the player runs in them.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "engine/FrameStores.h"

namespace {

// Stands for the player's output records: all the hand-out needs is the data pointer.
struct OutputRecord {
    uint8_t* pData = nullptr;
    uint32_t fsize = 0;
    int64_t llTime = 0;
};

constexpr int32_t kVideoBlock = 3145728, kAudioBlock = 441000, kMaxFrame = 262144;

// Offsets at which a row of frames of the given sizes lands; -1 for a frame refused.
std::vector<int64_t> Offsets(CBuffer2& store, uint8_t* start, const std::vector<uint32_t>& sizes) {
    std::vector<uint8_t> frame;
    std::vector<int64_t> out;
    uint8_t* pos = start;
    for (uint32_t size : sizes) {
        frame.assign(size, 0x11);
        uint8_t* at = store.PutFrame(&pos, frame.data(), size);
        out.push_back(at ? at - start : -1);
    }
    return out;
}

}  // namespace

TEST(FrameStores, AllocSetsUpTheBlockAndReplacesOneTooSmall) {
    CVBuffer2 video;
    EXPECT_EQ(video.GetCapacity(), 3600);
    EXPECT_EQ(video.GetData(), nullptr);
    OutputRecord rec;
    EXPECT_FALSE(video.HandOutBlock(&rec));

    ASSERT_TRUE(video.Alloc(kVideoBlock, kMaxFrame, 1));
    EXPECT_NE(video.GetData(), nullptr);
    EXPECT_EQ(video.GetAllocatedSize(), kVideoBlock);
    EXPECT_EQ(video.GetMaxFrameSize(), kMaxFrame);
    EXPECT_EQ(video.GetSyncFlag(), 1);
    EXPECT_EQ(video.GetFrameCount(), 0);
    EXPECT_EQ(video.GetRingIndex(0), -1);
    EXPECT_EQ(video.GetRingIndex(1), -1);

    // A smaller request keeps the block; a larger one, even below twice the size, replaces it.
    uint8_t* first = video.GetData();
    ASSERT_TRUE(video.Alloc(1000, 5, 0));
    EXPECT_EQ(video.GetData(), first);
    EXPECT_EQ(video.GetAllocatedSize(), kVideoBlock);
    EXPECT_EQ(video.GetSyncFlag(), 0);
    ASSERT_TRUE(video.Alloc(kVideoBlock + 1, kMaxFrame, 1));
    EXPECT_EQ(video.GetAllocatedSize(), kVideoBlock + 1);
    video.GetData()[kVideoBlock] = 1;  // the new block really is that large (ASan checks)

    EXPECT_FALSE(CABuffer2().Alloc(0, kMaxFrame, 1));
    EXPECT_FALSE(CABuffer2().Alloc(-5, kMaxFrame, 1));
}

TEST(FrameStores, HandOutStartsTheRingAndPointsTheRecordAtTheBlock) {
    CABuffer2 audio;
    ASSERT_TRUE(audio.Alloc(kAudioBlock, kMaxFrame, 1));
    OutputRecord rec{reinterpret_cast<uint8_t*>(&rec), 99, 1234};
    ASSERT_TRUE(audio.HandOutBlock(&rec));
    EXPECT_EQ(rec.pData, audio.GetData());
    EXPECT_EQ(rec.fsize, 0u);
    EXPECT_EQ(rec.llTime, 0);
    EXPECT_EQ(audio.GetRingIndex(0), 0);
    EXPECT_EQ(audio.GetRingIndex(1), 0);
    EXPECT_EQ(audio.HandOutBlock(), audio.GetData());
}

// Where frames land: the position runs on while it stays below the wrap offset, and a frame that
// does not fit in the room after the position is refused, leaving the position where it was.
TEST(FrameStores, ByteRingPlacesAndRefusesFrames) {
    CVBuffer2 video;
    ASSERT_TRUE(video.Alloc(kVideoBlock, kMaxFrame, 1));
    CABuffer2 audio;
    ASSERT_TRUE(audio.Alloc(kAudioBlock, kMaxFrame, 1));

    struct Case {
        const char* what;
        CBuffer2* store;
        std::vector<uint32_t> sizes;
        std::vector<int64_t> offsets;
    } cases[] = {
        {"video wraps after passing a quarter", &video, {700000, 200000, 100000}, {0, 700000, 0}},
        {"video from the latest start: the largest frame fits exactly",
         &video,
         {786431, 2359297, 10},
         {0, 786431, 0}},
        {"video from the latest start: one byte more is refused",
         &video,
         {786431, 2359298, 10},
         {0, -1, 786431}},
        {"video larger than the block", &video, {kVideoBlock + 1u, 5}, {-1, 0}},
        {"audio at the latest start refuses a full reader packet (192704 bytes)",
         &audio,
         {248807, 192704, 192193},
         {0, -1, 248807}},
        {"empty frames do not move the position", &audio, {0, 0, 7}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Offsets(*c.store, c.store->GetData(), c.sizes), c.offsets) << c.what;
    }

    // 16160-byte audio frames run on until the next position would reach 248808.
    std::vector<uint32_t> sizes(18, 16160);
    std::vector<int64_t> expected;
    for (int i = 0; i < 16; ++i) expected.push_back(i * 16160);
    expected.push_back(0);
    expected.push_back(16160);
    EXPECT_EQ(Offsets(audio, audio.GetData(), sizes), expected);
}

TEST(FrameStores, RefusedFrameWritesNothingAndFramesAreZeroPadded) {
    CVBuffer2 video;
    ASSERT_TRUE(video.Alloc(1000, kMaxFrame, 1));
    uint8_t* const block = video.GetData();
    std::vector<uint8_t> big(1001, 0xEE);
    uint8_t* pos = block + 10;
    EXPECT_EQ(video.PutFrame(&pos, big.data(), 991), nullptr);
    EXPECT_EQ(pos, block + 10);
    for (int i = 0; i < 1000 + int(CBuffer2::kPadding); ++i) ASSERT_EQ(block[i], 0) << i;

    // The full room is usable, and the decoder finds zeros behind a frame even at the block's end.
    EXPECT_EQ(video.PutFrame(&pos, big.data(), 990), block + 10);
    for (uint32_t i = 0; i < CBuffer2::kPadding; ++i) ASSERT_EQ(block[1000 + i], 0);
    // Behind a frame written over older bytes, the padding is zero again.
    pos = block;
    ASSERT_NE(video.PutFrame(&pos, big.data(), 100), nullptr);
    for (uint32_t i = 0; i < CBuffer2::kPadding; ++i) ASSERT_EQ(block[100 + i], 0);

    // A position outside the block, or no block at all, is refused.
    uint8_t elsewhere[16];
    uint8_t* bad = elsewhere;
    EXPECT_EQ(video.PutFrame(&bad, big.data(), 1), nullptr);
    bad = block + 1001;
    EXPECT_EQ(video.PutFrame(&bad, big.data(), 0), nullptr);
    EXPECT_EQ(video.PutFrame(nullptr, big.data(), 1), nullptr);
    CABuffer2 none;
    uint8_t* nowhere = nullptr;
    EXPECT_EQ(none.PutFrame(&nowhere, big.data(), 1), nullptr);
}

// The user-interface thread only tries the lock and gives up while another thread holds it; the
// holder may take it again (a repaint that renders).
TEST(FrameStores, LockIsReentrantAndTriedByOtherThreads) {
    CVBuffer2 video;
    video.Lock();
    EXPECT_TRUE(video.TryLock());
    ASSERT_TRUE(video.Alloc(100, kMaxFrame, 1));  // takes it once more
    std::atomic<int> tried{-1};
    std::thread ui([&] { tried = video.TryLock() ? 1 : 0; });
    ui.join();
    EXPECT_EQ(tried.load(), 0);
    video.Unlock();
    video.Unlock();
    std::thread ui2([&] {
        tried = video.TryLock() ? 1 : 0;
        if (tried) video.Unlock();
    });
    ui2.join();
    EXPECT_EQ(tried.load(), 1);
}
