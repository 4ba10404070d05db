// The player's operations, its rings and its stores, without the loops running.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <vector>

#include "engine/PlayerTestKit.h"

using namespace kxtest;

namespace {

// Step mode replaces the player's threads: its loops advance when a test calls the StepRunner,
// which makes the order of events repeatable. The mode is set before the decoders are handed over,
// and each test gets a fresh library of five default files.
struct Core : ::testing::Test {
    void SetUp() override {
        lib["a"] = FakeFile{};
        lib["b"] = FakeFile{};
        lib["c"] = FakeFile{};
        lib["d"] = FakeFile{};
        lib["e"] = FakeFile{};
        player.SetStepMode(true);
        player.SetDecoders(&dec0, &dec1);
    }
    // The order of these members matters: the decoders take the library's address when they are
    // built, and the player, declared last, is destroyed first.
    FakeLibrary lib;
    FakeDecoder dec0{&lib}, dec1{&lib};
    StepRunner run;
    TestPlayer player;
};

TEST_F(Core, SpeedChangesOnlyForANewValidLevel) {
    // 9 is out of range and 4 is the level already set, so neither leaves a change pending.
    player.SetSpeed(9);
    player.SetSpeed(4);
    EXPECT_FALSE(player.IsSpeedChangePending());
    EXPECT_EQ(player.GetSpeed(), 4u);
    player.SetSpeed(8);
    EXPECT_TRUE(player.IsSpeedChangePending());
    // The new level is reported at once, while the change itself still waits to be carried out.
    EXPECT_EQ(player.GetSpeed(), 8u);
}

TEST_F(Core, PlayRangeAndPlayIndexBounds) {
    EXPECT_EQ(player.PlayIndex(0), -1);  // empty list
    player.SetFileList(ListOf({"a", "b", "c", "d", "e"}));
    struct {
        // The third value is both the expected result of SetPlayRange and the expected state of
        // the range afterwards.
        int first, last, on;
    } cases[] = {{-1, 2, 0}, {0, 5, 0}, {0, -1, 0}, {3, 1, 1}, {1, 3, 1}, {4, 4, 1}};
    // Five files give the indexes 0 to 4. {0, 5} ends one too far and is refused; the reversed {3,
    // 1} is accepted, as is the single file {4, 4}. The refused rows come first, while no range is
    // set yet.
    for (auto c : cases) {
        EXPECT_EQ(player.SetPlayRange(c.first, c.last), c.on) << c.first << ".." << c.last;
        EXPECT_EQ(player.IsRangeOn(), c.on == 1);
    }
    // A refused index changes nothing: the range [4, 4] of the last row is still on.
    EXPECT_EQ(player.PlayIndex(5), -1);
    EXPECT_TRUE(player.IsRangeOn());
    EXPECT_EQ(player.PlayIndex(3), 0);  // outside [4, 4]: the range drops
    EXPECT_FALSE(player.IsRangeOn());
    EXPECT_EQ(player.SetPlayRange(1, 3), 1);
    // 2 lies inside [1, 3], so here the range survives the jump.
    EXPECT_EQ(player.PlayIndex(2), 0);
    EXPECT_TRUE(player.IsRangeOn());
    EXPECT_EQ(player.GetListIndex(), 2u);
    // PlayIndex opens the file and selects it, but playing still needs a call to Play.
    EXPECT_EQ(player.GetState(), kPlayStopped);
}

TEST_F(Core, EmptyFileListKeepsTheOldOne) {
    player.SetFileList(ListOf({"a", "b"}));
    // An empty list is ignored rather than taken as a request to clear.
    player.SetFileList({});
    EXPECT_EQ(player.GetFileCount(), 2u);
    EXPECT_EQ(player.GetListMode(), 2);
}

TEST_F(Core, OpenRefusesWhatCannotBePlayed) {
    FakeFile h264;
    h264.videoCode = VC_H264;
    FakeFile raw;
    raw.videoCode = VC_RGB24;
    // Timing needs both values. This file lacks the frame duration but keeps the default rate; the
    // next one has a duration of 100,000,000 ns, a tenth of a second, but no rate.
    FakeFile noDuration;
    noDuration.frameDurationNs = 0;
    FakeFile noRate;
    noRate.fps = 0;
    noRate.frameDurationNs = 100000000;
    FakeFile broken;
    broken.failOpen = true;
    lib["h264"] = h264;
    lib["raw"] = raw;
    lib["nodur"] = noDuration;
    lib["norate"] = noRate;
    lib["broken"] = broken;
    struct {
        const char* path;
        int result;
    } cases[] = {{"h264", kOpenNotMjpeg},   {"raw", kOpenNotMjpeg}, {"nodur", kOpenNoTiming},
                 {"norate", kOpenNoTiming}, {"broken", 1},          {"missing", 1}};
    for (auto c : cases) {
        player.ClearRecords();
        EXPECT_EQ(player.OpenIndex(c.path), c.result) << c.path;
        // Several of these files are refused for what they contain, not for failing to open, so
        // the decoder must not be left holding them.
        EXPECT_FALSE(dec0.IsOpen()) << c.path;
        EXPECT_FALSE(player.IsOpen());
        EXPECT_EQ(player.GetState(), kPlayClosed);
        EXPECT_FALSE(player.HasEvent(PLAYEVT_OPENED));
        EXPECT_TRUE(player.Pictures().empty());
        EXPECT_EQ(player.Play(), 1);
    }
}

TEST_F(Core, OpenShowsTheFirstFrameAndReportsTheCount) {
    ASSERT_EQ(player.OpenIndex("a"), 0);
    auto ev = player.Events();
    // The indexing below needs two events; more may follow them, so the count is a lower bound.
    ASSERT_GE(ev.size(), 2u);
    EXPECT_EQ(ev[0].code, PLAYEVT_OPENED);
    EXPECT_EQ(ev[1].code, PLAYEVT_TOTAL_FRAMES);
    // 20 frames are numbered 0 to 19, which is why a seek to 20 fails in a later test.
    EXPECT_EQ(ev[1].value, 20);
    ASSERT_EQ(player.Pictures().size(), 1u);
    EXPECT_EQ(player.Pictures()[0].frame, 0u);
    EXPECT_EQ(player.GetState(), kPlayStopped);
}

TEST_F(Core, OperationsWithoutAnOpenFile) {
    EXPECT_EQ(player.Play(), 1);
    EXPECT_EQ(player.Pause(), 1);
    EXPECT_EQ(player.Stop(), 1);
    EXPECT_EQ(player.Seek(3), 1);
    // The fixture's player has decoders but no file and answers 1; this one was given no decoders
    // and answers -1.
    TestPlayer bare;
    EXPECT_EQ(bare.Open("a"), -1);
    EXPECT_EQ(bare.Close(), -1);
}

TEST_F(Core, SeekWhileStoppedShowsTheFrameAndAFailedSeekPostsNothing) {
    ASSERT_EQ(player.OpenIndex("a"), 0);
    player.ClearRecords();
    // While stopped, the seek is carried out inside the call: it returns the frame reached, shows
    // it and leaves the player paused, all without running the loops.
    EXPECT_EQ(player.Seek(7), 7);
    ASSERT_EQ(player.Events().size(), 1u);
    EXPECT_EQ(player.Events()[0].code, PLAYEVT_POSITION);
    EXPECT_EQ(player.Events()[0].value, 7);
    EXPECT_EQ(player.Pictures().back().frame, 7u);
    EXPECT_EQ(player.GetState(), kPlayPaused);

    player.ClearRecords();
    EXPECT_EQ(player.Seek(20), -1);  // beyond the last frame
    EXPECT_EQ(player.Seek(-4), -1);
    EXPECT_TRUE(player.Events().empty());
    EXPECT_TRUE(player.Pictures().empty());
}

TEST_F(Core, StopFromPausedRestsOnFrameZero) {
    ASSERT_EQ(player.OpenIndex("a"), 0);
    // Puts the player in the paused state on a frame other than 0, so that the return to frame 0
    // is visible.
    ASSERT_EQ(player.Seek(12), 12);
    player.ClearRecords();
    EXPECT_EQ(player.Stop(), 0);
    auto ev = player.Events();
    ASSERT_FALSE(ev.empty());
    // The stop is announced first and the new position last; events between the two are allowed.
    EXPECT_EQ(ev[0].code, PLAYEVT_STOPPED);
    EXPECT_EQ(ev.back().code, PLAYEVT_POSITION);
    EXPECT_EQ(ev.back().value, 0);
    EXPECT_EQ(player.Pictures().back().frame, 0u);
    EXPECT_FALSE(player.IsPlaying());
    EXPECT_EQ(player.Pause(), 1);
    // Play starts from the frame at rest.
    ASSERT_EQ(player.Play(), 0);
    // Cleared after Play and before the loops run, so the first picture recorded is the first one
    // playback shows, not the one Stop put up.
    player.ClearRecords();
    ASSERT_TRUE(run.RunUntil(
        player, [&] { return !player.Pictures().empty(); }, 2000));
    EXPECT_EQ(player.Pictures()[0].frame, 0u);
}

TEST_F(Core, PlayWhilePlayingDoesNotRestart) {
    ASSERT_EQ(player.OpenIndex("a"), 0);
    ASSERT_EQ(player.Play(), 0);
    // Play is repeated once before the loops have run and once after; both calls succeed, but only
    // one start may be announced.
    EXPECT_EQ(player.Play(), 0);
    run.RunFor(player, 500);
    EXPECT_EQ(player.Play(), 0);
    int started = 0;
    for (auto& e : player.Events()) started += e.code == PLAYEVT_STARTED;
    EXPECT_EQ(started, 1);
    EXPECT_EQ(player.Pause(), 0);
    // Pause returns with both workers ended, not merely asked to end.
    EXPECT_FALSE(player.IsWorkerAlive(PlayWorker::Play));
    EXPECT_FALSE(player.IsWorkerAlive(PlayWorker::Reader));
}

TEST_F(Core, SeekWhilePlayingIsTakenOnceAndCarriedOut) {
    ASSERT_EQ(player.OpenIndex("a"), 0);
    ASSERT_EQ(player.Play(), 0);
    run.RunFor(player, 400);
    // The call returns the requested frame as soon as the request is taken; the move happens when
    // the loops run. Until then a second request gets 0 and does not replace the first.
    EXPECT_EQ(player.Seek(15), 15);
    EXPECT_EQ(player.Seek(3), 0);  // one request at a time
    // Cleared while the request is still pending, so the position event waited for comes from the
    // loops carrying it out.
    player.ClearRecords();
    ASSERT_TRUE(run.RunUntil(
        player, [&] { return player.HasEvent(PLAYEVT_POSITION); }, 1000));
    EXPECT_EQ(player.Events().back().value, 10);  // the aligned seek lands on its second
    EXPECT_FALSE(player.IsSeekPending());
}

// ---------------------------------------------------------------------------------------------

VideoPicture Pic(uint32_t frame) {
    VideoPicture p{};
    p.dwFrameNumber = frame;
    return p;
}

TEST_F(Core, RingLimitsFollowTheSpeed) {
    struct {
        // The limits grow with the speed level, and in each row the video ring holds 30 pictures
        // for every audio packet.
        uint32_t level, video, audio;
    } cases[] = {{0, 300, 10}, {4, 300, 10}, {5, 600, 20}, {8, 1500, 50}};
    for (auto c : cases) {
        // Empties what the previous row pushed; otherwise the count would start from a ring
        // already full.
        player.FlushRings();
        if (player.GetSpeed() != c.level) player.SetSpeed(c.level);
        int32_t skip = 0;
        // The loops give up at 2000 pictures and 100 packets, above the largest limits of 1500 and
        // 50, so a ring that never refuses fails the test instead of hanging it. Frame numbers
        // start at 1 because 0 marks a file's first picture.
        uint32_t pushed = 0;
        while (player.PushVideo(Pic(pushed + 1), &skip) == 0 && pushed < 2000) ++pushed;
        uint32_t packets = 0;
        AudioPacket pkt{};
        while (player.PushAudio(pkt) == 0 && packets < 100) ++packets;
        EXPECT_EQ(pushed, c.video) << "level " << c.level;
        EXPECT_EQ(packets, c.audio) << "level " << c.level;
    }
}

TEST_F(Core, TakingDropsPicturesButNeverAFilesFirst) {
    player.FlushRings();
    // Starts at -1 so that the 0 expected after the pushes shows that PushVideo wrote it.
    int32_t skip = -1;
    const uint32_t frames[] = {7, 8, 0, 1, 2, 3, 4};
    for (uint32_t f : frames) ASSERT_EQ(player.PushVideo(Pic(f), &skip), 0);
    EXPECT_EQ(skip, 0);
    VideoPicture out{};
    // Asked to drop 5, the ring drops 7 and 8 and stops at frame 0, which it returns. 1, 2, 3 and
    // 4 remain.
    ASSERT_NE(player.PopVideo(&out, 5), nullptr);
    EXPECT_EQ(out.dwFrameNumber, 0u);
    EXPECT_EQ(player.GetVideoCount(), 4u);
    // No first picture is in the way now: 1 and 2 are dropped, 3 is returned and 4 stays.
    ASSERT_NE(player.PopVideo(&out, 2), nullptr);
    EXPECT_EQ(out.dwFrameNumber, 3u);
    // The drops are handed back to the reader with its next push.
    ASSERT_EQ(player.PushVideo(Pic(9), &skip), 0);
    // 7 is the sum of the drops asked for, 5 + 2, although the ring itself gave up four pictures
    // (7, 8, 1 and 2).
    EXPECT_EQ(skip, 7);
    player.FlushRings();
    EXPECT_EQ(player.PopVideo(&out, 0), nullptr);
    EXPECT_EQ(player.GetVideoCount(), 0u);
}

}  // namespace

// The reader's store: a writer that reads chunks of a recording's sizes in behind a consumer that
// keeps a given amount in flight. No chunk may be written over one still in flight, and the
// store's pages in use (the furthest the writer has reached) must stay within its front part
// whenever what is in flight fits there, however long the run; only more than that in flight
// may use the rest.
TEST(Store, TheWriterKeepsToTheFrontPartWhileWhatIsInFlightFitsIt) {
    constexpr uint32_t kSize = PlayCtrl::kVideoStoreBytes;
    constexpr uint32_t kReserve = PlayCtrl::kVideoReserve;
    constexpr size_t kFront = 32u << 20;
    std::vector<uint8_t> store(kSize);
    uint8_t* const start = store.data();
    struct {
        size_t inFlight;  // the consumer takes a chunk once more than this is in flight
        bool front;       // the writer must keep to the front part
    } cases[] = {{1u << 20, true},  {7u << 20, true},   {9u << 20, true},  {11u << 20, true},
                 {20u << 20, true}, {40u << 20, false}, {90u << 20, false}};
    for (auto c : cases) {
        SCOPED_TRACE(c.inFlight >> 20);
        uint8_t* write = start;
        std::atomic<uint8_t*> consumed{start};
        std::deque<std::pair<uint8_t*, uint32_t>> live;
        size_t held = 0, furthest = 0;
        uint32_t seed = 12345;
        for (int i = 0; i < 60000; ++i) {
            seed = seed * 1103515245u + 12345u;
            // 20 to 60 KB, as the camera's 1280 x 480 pictures run, now and then a large one.
            const uint32_t len = i % 997 == 0 ? kReserve : 20000 + (seed >> 8) % 40000;
            auto take = [&] {
                held -= live.front().second;
                live.pop_front();
            };
            if (!TestPlayer::StoreRoom(start, kSize, kReserve, write, consumed)) {
                ASSERT_FALSE(live.empty()) << "the writer waits on an empty store";
                take();
            } else {
                for (auto& [p, n] : live) {
                    ASSERT_TRUE(write + len <= p || write >= p + n)
                        << "a chunk in flight overwritten";
                }
                live.emplace_back(write, len);
                held += len;
                write += len;
                furthest = std::max(furthest, static_cast<size_t>(write - start));
            }
            while (held > c.inFlight) take();
            consumed.store(live.empty() ? write : live.front().first);
        }
        if (c.front) {
            EXPECT_LE(furthest, kFront + kReserve);
        } else {
            EXPECT_GT(furthest, kFront + kReserve);
        }
    }
}
