// The play loop, the reader and the preloader, stepped one at a time under a fake clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <string>

#include "engine/PlayerTestKit.h"
#include "platform/system/DebugLog.h"

using namespace kxtest;

namespace {

FakeFile File(int frames, int fps = 10, int audioSeconds = -1) {
    FakeFile f;
    f.frames = frames;
    f.fps = fps;
    f.audioSeconds = audioSeconds;
    return f;
}

struct Loop : ::testing::Test {
    void SetUp() override {
        player.SetStepMode(true);
        player.SetDecoders(&dec0, &dec1);
    }
    void TearDown() override { kxp::SetDebugSink({}); }

    bool PlayToEnd(uint32_t maxMs) {
        return run.RunUntil(
            player, [&] { return !player.IsWorkerAlive(PlayWorker::Play); }, maxMs);
    }
    // Index of the first event with this code at or after `from`, or -1.
    int FindEvent(int code, size_t from = 0) const {
        auto ev = player.Events();
        for (size_t i = from; i < ev.size(); ++i)
            if (ev[i].code == code) return static_cast<int>(i);
        return -1;
    }
    // Runs an operation that must come back; a hang fails the test instead of the run.
    template <typename F>
    int Answered(F op) {
        auto f = std::async(std::launch::async, op);
        if (f.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ADD_FAILURE() << "the operation did not return";
            std::fflush(nullptr);
            std::abort();
        }
        return f.get();
    }

    FakeLibrary lib;
    FakeDecoder dec0{&lib}, dec1{&lib};
    StepRunner run;
    TestPlayer player;
};

TEST_F(Loop, SingleFileEndsPausedAtFrameZero) {
    lib["a"] = File(20);
    ASSERT_EQ(player.OpenIndex("a"), 0);
    player.ClearRecords();
    ASSERT_EQ(player.Play(), 0);
    ASSERT_TRUE(PlayToEnd(10000));

    auto pics = player.Pictures();
    // Every frame once, in order, each with its own bytes; then the rewind shows 0, 1, 0.
    ASSERT_GE(pics.size(), 23u);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(pics[i].frame, static_cast<uint32_t>(i));
        EXPECT_TRUE(pics[i].intact) << i;
    }
    EXPECT_EQ(pics.back().frame, 0u);
    const int finished = FindEvent(PLAYEVT_FINISHED);
    ASSERT_GE(finished, 0);
    auto ev = player.Events();
    int positions = 0;
    for (size_t i = finished; i < ev.size(); ++i) {
        if (ev[i].code == PLAYEVT_POSITION) {
            ++positions;
            EXPECT_EQ(ev[i].value, 0);
        }
    }
    EXPECT_EQ(positions, 2);
    EXPECT_EQ(player.GetState(), kPlayPaused);
    EXPECT_FALSE(player.IsPlaying());
    // No frame duration passes without a picture and none is shown late; a picture leads its
    // due time by at most a frame period (it is shown after half its wait).
    for (int i = 1; i < 20; ++i) {
        const int64_t dueMs = pics[0].atMs + i * 100;
        EXPECT_LE(pics[i].atMs, dueMs) << i;
        EXPECT_GE(pics[i].atMs, dueMs - 100) << i;
    }
    // Both seconds of sound, written once each.
    auto sounds = player.Sounds();
    ASSERT_EQ(sounds.size(), 2u);
    EXPECT_EQ(sounds[0].time, 0);
    EXPECT_EQ(sounds[1].time, 1000000000);
    EXPECT_FALSE(sounds[0].muted);
    EXPECT_NEAR(pics[19].atMs - pics[9].atMs, 1000, 2);
}

TEST_F(Loop, LatePicturesDropAtMostTheLevelsShare) {
    struct {
        uint32_t level;
        uint32_t dropped;
    } cases[] = {{8, 6}, {0, 1}, {4, 2}};
    for (auto c : cases) {
        SCOPED_TRACE(c.level);
        lib["a"] = File(100, 10, 0);
        ASSERT_EQ(player.OpenIndex("a"), 0);
        player.SetSpeed(c.level);
        const int64_t periodMs = static_cast<int64_t>(100 * SpeedScale[c.level]);
        bool slowed = false;
        player.onVideo = [&](const VideoPicture& p) {
            // One slow decode: the picture after it is 11 frames late.
            if (p.dwFrameNumber == 20 && !slowed) {
                slowed = true;
                run.clock.Advance(static_cast<uint32_t>(12 * periodMs));
            }
        };
        player.ClearRecords();
        ASSERT_EQ(player.Play(), 0);
        ASSERT_TRUE(run.RunUntil(
            player, [&] { return player.Pictures().size() > 30; }, 60000));
        auto pics = player.Pictures();
        auto it = std::find_if(pics.begin(), pics.end(), [](auto& s) { return s.frame == 21; });
        ASSERT_NE(it, pics.end());
        ASSERT_NE(it + 1, pics.end());
        EXPECT_EQ((it + 1)->frame, 22 + c.dropped);
        player.onVideo = nullptr;
        EXPECT_EQ(player.Stop(), 0);
    }
}

TEST_F(Loop, ASlowReaderSkipsPicturesToKeepUpAtHighSpeed) {
    // Each read costs 20 ms: 50 pictures a second, where 5x speed of a 30 fps file needs 150.
    lib["a"] = File(3000, 30, 0);
    ASSERT_EQ(player.OpenIndex("a"), 0);
    player.SetSpeed(8);
    dec0.onVideoRead = [&] { run.clock.Advance(20); };
    player.ClearRecords();
    ASSERT_EQ(player.Play(), 0);
    run.RunFor(player, 6000);
    dec0.onVideoRead = nullptr;
    auto pics = player.Pictures();
    ASSERT_FALSE(pics.empty());
    // 6 s at 5x is 900 frames of the file. Reading every picture would reach about 300; the
    // reader's skips keep the pictures within a short way of the clock.
    EXPECT_GE(pics.back().frame, 700u);
    for (size_t i = 1; i < pics.size(); ++i) EXPECT_GT(pics[i].frame, pics[i - 1].frame);
    EXPECT_EQ(player.Stop(), 0);
}

TEST_F(Loop, DriftAboveThreeHundredMillisecondsMovesTheClockAndResyncs) {
    lib["a"] = File(100);
    ASSERT_EQ(player.OpenIndex("a"), 0);
    int64_t originBefore = 0, originAfter = 0;
    bool drifted = false, measured = false;
    player.onAudio = [&](const AudioPacket& p, int32_t* latency) {
        player.sound.Write(p, latency);
        if (p.llTimestamp == 4000000000) {
            *latency += 350;
            drifted = true;
            originBefore = player.GetClockOriginNs();
        }
        return 0;
    };
    std::string trace;
    kxp::SetDebugSink([&](const std::string& s) {
        if (s.find("Audio drift") != std::string::npos) trace = s;
    });
    player.ClearRecords();
    ASSERT_EQ(player.Play(), 0);
    ASSERT_TRUE(run.RunUntil(
        player, [&] { return player.HasEvent(PLAYEVT_POSITION); }, 10000,
        [&] {
            if (drifted && !measured) {
                measured = true;
                originAfter = player.GetClockOriginNs();
            }
        }));
    const int64_t moved = (originAfter - originBefore) / 1000000;
    EXPECT_GE(moved, 348);
    EXPECT_LE(moved, 352);
    EXPECT_NE(trace.find("Audio drift ~~~~~~~~ 35"), std::string::npos) << trace;
    // The resync seeks to the second of the picture shown last (about 1.5 s in).
    auto ev = player.Events();
    EXPECT_EQ(ev[FindEvent(PLAYEVT_POSITION)].value, 10);
}

TEST_F(Loop, ALateUserSeekIsNotReplacedByAResync) {
    lib["a"] = File(100);
    ASSERT_EQ(player.OpenIndex("a"), 0);
    player.onAudio = [&](const AudioPacket& p, int32_t* latency) {
        player.sound.Write(p, latency);
        if (p.llTimestamp == 4000000000) {
            // The user seeks while the loop is between its seek check and its sound.
            EXPECT_EQ(player.Seek(73), 73);
            *latency += 5000;
        }
        return 0;
    };
    ASSERT_EQ(player.Play(), 0);
    ASSERT_TRUE(run.RunUntil(
        player, [&] { return player.HasEvent(PLAYEVT_POSITION); }, 10000));
    EXPECT_EQ(player.Events()[FindEvent(PLAYEVT_POSITION)].value, 70);
    EXPECT_EQ(FindEvent(PLAYEVT_POSITION, FindEvent(PLAYEVT_POSITION) + 1), -1);
    player.onAudio = nullptr;
    EXPECT_EQ(player.Stop(), 0);
}

TEST_F(Loop, SoundIsMutedAwayFromNormalSpeed) {
    for (uint32_t level : {6u, 2u, 4u}) {
        SCOPED_TRACE(level);
        lib["a"] = File(60);
        ASSERT_EQ(player.OpenIndex("a"), 0);
        player.SetSpeed(level);
        player.ClearRecords();
        ASSERT_EQ(player.Play(), 0);
        ASSERT_TRUE(run.RunUntil(
            player, [&] { return player.Sounds().size() >= 2; }, 20000));
        for (auto& s : player.Sounds()) EXPECT_EQ(s.muted, level != 4);
        EXPECT_EQ(player.Stop(), 0);
    }
}

TEST_F(Loop, SpeedChangesReBaseAndOnlyNormalSpeedSeeks) {
    lib["a"] = File(200);
    ASSERT_EQ(player.OpenIndex("a"), 0);
    ASSERT_EQ(player.Play(), 0);
    run.RunFor(player, 1000);
    player.SetSpeed(6);
    ASSERT_TRUE(run.RunUntil(
        player, [&] { return player.HasEvent(PLAYEVT_SPEED_CHANGED); }, 500));
    const size_t atFast = player.Pictures().size();
    run.RunFor(player, 1000);
    // Three times as fast: about 30 pictures a second.
    EXPECT_GT(player.Pictures().size() - atFast, 20u);
    player.SetSpeed(4);
    const size_t before = player.Events().size();
    ASSERT_TRUE(run.RunUntil(
        player, [&] { return FindEvent(PLAYEVT_SPEED_CHANGED, before) >= 0; }, 500));
    const uint32_t lastFast = player.Pictures().back().frame;
    run.RunFor(player, 1500);
    EXPECT_FALSE(player.HasEvent(PLAYEVT_POSITION));
    // Back at normal speed from the start of the second it was in.
    auto pics = player.Pictures();
    auto it = std::find_if(pics.begin() + atFast, pics.end(),
                           [&](auto& s) { return s.frame == lastFast / 10 * 10; });
    EXPECT_NE(it, pics.end());
    EXPECT_EQ(player.Stop(), 0);
}

TEST_F(Loop, NextFileTakesOverInOrderWithoutAGap) {
    // With 2 s of sound the next file's first second is queued behind it at once; with 1 s it
    // waits for the take-over. Either way it is written once.
    for (int audioSeconds : {2, 1}) {
        SCOPED_TRACE(audioSeconds);
        lib["a"] = File(20, 10, audioSeconds);
        lib["b"] = File(20);
        player.SetFileList(ListOf({"a", "b"}));
        ASSERT_EQ(player.PlayIndex(0), 0);
        player.ClearRecords();
        ASSERT_EQ(player.Play(), 0);
        ASSERT_TRUE(PlayToEnd(20000));

        const int q = FindEvent(PLAYEVT_QUERY_NEXT);
        ASSERT_GE(q, 0);
        auto ev = player.Events();
        ASSERT_GT(ev.size(), static_cast<size_t>(q + 4));
        const int order[] = {PLAYEVT_CLOSED, PLAYEVT_OPENED, PLAYEVT_TOTAL_FRAMES,
                             PLAYEVT_LIST_INDEX};
        for (int i = 0; i < 4; ++i) EXPECT_EQ(ev[q + 1 + i].code, order[i]) << i;
        EXPECT_EQ(ev[q + 3].value, 20);
        EXPECT_EQ(ev[q + 4].value, 1);
        EXPECT_EQ(player.GetListIndex(), 1u);
        EXPECT_GE(FindEvent(PLAYEVT_FINISHED, q), 0);

        auto pics = player.Pictures();
        ASSERT_GE(pics.size(), 40u);
        for (int i = 0; i < 40; ++i) {
            EXPECT_EQ(pics[i].frame, static_cast<uint32_t>(i % 20)) << i;
            EXPECT_EQ(pics[i].list, i < 20 ? 0u : 1u) << i;
        }
        EXPECT_LE(pics[20].atMs - pics[19].atMs, 150);
        int firstOfB = 0;
        for (auto& s : player.Sounds()) firstOfB += s.decoder == pics[20].decoder && s.time == 0;
        EXPECT_EQ(firstOfB, 1);
    }
}

TEST_F(Loop, RangeOfOneEntryRepeatsUntilStopped) {
    for (const char* n : {"a", "b", "c", "d", "e"}) lib[n] = File(10);
    player.SetFileList(ListOf({"a", "b", "c", "d", "e"}));
    ASSERT_EQ(player.SetPlayRange(2, 2), 1);
    ASSERT_EQ(player.PlayIndex(2), 0);
    player.ClearRecords();
    ASSERT_EQ(player.Play(), 0);
    run.RunFor(player, 4500);
    int starts = 0;
    for (auto& p : player.Pictures()) {
        EXPECT_EQ(p.list, 2u);
        starts += p.frame == 0;
    }
    EXPECT_GE(starts, 3);
    for (auto& e : player.Events())
        if (e.code == PLAYEVT_LIST_INDEX) {
            EXPECT_EQ(e.value, 2);
        }
    EXPECT_TRUE(player.IsPlaying());
    EXPECT_EQ(Answered([&] { return player.Stop(); }), 0);
    EXPECT_FALSE(player.IsPlaying());
}

TEST_F(Loop, SeekLandsOnItsSecondWithEmptyRings) {
    lib["a"] = File(100);
    ASSERT_EQ(player.OpenIndex("a"), 0);
    ASSERT_EQ(player.Play(), 0);
    run.RunFor(player, 1000);
    // Behind the last frame: nothing moves and no position is posted.
    EXPECT_EQ(player.Seek(500), 500);
    run.RunFor(player, 300);
    EXPECT_FALSE(player.HasEvent(PLAYEVT_POSITION));
    EXPECT_TRUE(player.IsPlaying());

    EXPECT_EQ(player.Seek(57), 57);
    player.ClearRecords();
    bool flushed = false;
    ASSERT_TRUE(run.RunUntil(
        player, [&] { return player.Pictures().size() >= 5; }, 2000,
        [&] {
            // The restarted reader's first step leaves both rings empty.
            if (player.HasEvent(PLAYEVT_POSITION) && player.IsWorkerAlive(PlayWorker::Reader) &&
                player.GetReaderState() == 0 && player.GetVideoCount() == 0 &&
                player.GetAudioCount() == 0)
                flushed = true;
        }));
    EXPECT_TRUE(flushed);
    EXPECT_EQ(player.Events()[0].code, PLAYEVT_POSITION);
    EXPECT_EQ(player.Events()[0].value, 50);
    auto pics = player.Pictures();
    for (size_t i = 0; i < pics.size(); ++i) EXPECT_EQ(pics[i].frame, 50 + i);
    EXPECT_EQ(player.Pause(), 0);
}

TEST_F(Loop, PlayAfterASeekWhilePausedResumesAtThePictureSought) {
    // Sought on its second's first frame, in its middle, on its last frame.
    for (const int target : {50, 57, 59}) {
        SCOPED_TRACE(target);
        lib["a"] = File(100);
        ASSERT_EQ(player.OpenIndex("a"), 0);
        ASSERT_EQ(player.Play(), 0);
        run.RunFor(player, 1000);
        ASSERT_EQ(Answered([&] { return player.Pause(); }), 0);
        ASSERT_EQ(player.Seek(target), target);
        ASSERT_EQ(player.Pictures().back().frame, static_cast<uint32_t>(target));
        player.ClearRecords();
        ASSERT_EQ(player.Play(), 0);
        ASSERT_TRUE(run.RunUntil(
            player, [&] { return player.Pictures().size() >= 25; }, 5000));
        auto pics = player.Pictures();
        // Nothing before the picture at rest, then every picture in order at its own time.
        for (size_t i = 0; i < pics.size(); ++i) EXPECT_EQ(pics[i].frame, target + i) << i;
        // A picture is shown at most one period early, never late.
        for (size_t i = 2; i < pics.size(); ++i) {
            EXPECT_LE(pics[i].atMs - pics[1].atMs, int64_t(i - 1) * 100) << i;
            EXPECT_GE(pics[i].atMs - pics[1].atMs, int64_t(i - 2) * 100) << i;
        }
        // The sound of the sought second from before the picture stays silent; the next second
        // plays as its time comes, so the clock is not pulled and no resync seeks back.
        auto heard = player.Sounds();
        ASSERT_GE(heard.size(), 2u);
        EXPECT_EQ(heard[0].time, 5000000000);
        EXPECT_EQ(heard[0].muted, target != 50);
        EXPECT_EQ(heard[1].time, 6000000000);
        EXPECT_FALSE(heard[1].muted);
        EXPECT_FALSE(player.HasEvent(PLAYEVT_POSITION));
        EXPECT_EQ(Answered([&] { return player.Stop(); }), 0);
    }
}

TEST_F(Loop, PauseWhileTheReaderWaitsPastAFailedEntry) {
    lib["a"] = File(30);
    FakeFile bad = File(30);
    bad.videoCode = VC_H264;
    lib["bad"] = bad;
    lib["c"] = File(10);
    player.SetFileList(ListOf({"a", "bad", "c"}));
    ASSERT_EQ(player.PlayIndex(0), 0);
    ASSERT_EQ(player.Play(), 0);
    // By now the reader has read all of "a", the preload of "bad" failed and the reader waits
    // for the rings to drain before it steps over it.
    run.RunFor(player, 1500);
    ASSERT_EQ(player.GetPreloadState(), -1);
    ASSERT_TRUE(player.IsWorkerAlive(PlayWorker::Reader));
    EXPECT_EQ(Answered([&] { return player.Pause(); }), 0);
    EXPECT_FALSE(player.IsPlaying());
    EXPECT_FALSE(player.IsWorkerAlive(PlayWorker::Reader));
    EXPECT_TRUE(player.HasEvent(PLAYEVT_PAUSED));

    // Playing on steps over the bad entry and plays the one after it.
    player.ClearRecords();
    ASSERT_EQ(player.Play(), 0);
    ASSERT_TRUE(PlayToEnd(20000));
    auto ev = player.Events();
    const int skipped = FindEvent(PLAYEVT_TOTAL_FRAMES);
    ASSERT_GE(skipped, 0);
    EXPECT_EQ(ev[skipped].value, 0);
    ASSERT_EQ(ev[skipped + 1].code, PLAYEVT_LIST_INDEX);
    EXPECT_EQ(ev[skipped + 1].value, 1);
    const int next = FindEvent(PLAYEVT_LIST_INDEX, skipped + 2);
    ASSERT_GE(next, 0);
    EXPECT_EQ(ev[next].value, 2);
    bool sawC = false;
    for (auto& p : player.Pictures()) sawC |= p.list == 2;
    EXPECT_TRUE(sawC);
    EXPECT_GE(FindEvent(PLAYEVT_FINISHED), 0);
}

TEST_F(Loop, ARangeOfFilesThatNoLongerOpenEndsInsteadOfRetrying) {
    lib["a"] = File(10);
    lib["b"] = File(10);
    player.SetFileList(ListOf({"a", "b"}));
    ASSERT_EQ(player.PlayIndex(0), 0);
    ASSERT_EQ(player.SetPlayRange(0, 1), 1);
    // The card is pulled: nothing opens any more, the open file still reads.
    lib["a"].failOpen = lib["b"].failOpen = true;
    ASSERT_EQ(player.Play(), 0);
    ASSERT_TRUE(PlayToEnd(30000));
    EXPECT_GE(FindEvent(PLAYEVT_FINISHED), 0);
    int skipped = 0;
    for (auto& e : player.Events()) skipped += e.code == PLAYEVT_TOTAL_FRAMES && e.value == 0;
    EXPECT_GE(skipped, 1);
    EXPECT_LE(skipped, 3);
}

TEST_F(Loop, ANextFileWithoutPicturesDoesNotHoldPlayback) {
    lib["a"] = File(20);
    FakeFile silent = File(30, 10, 3);
    silent.noVideo = true;
    lib["silent"] = silent;
    lib["c"] = File(10);
    player.SetFileList(ListOf({"a", "silent", "c"}));
    ASSERT_EQ(player.PlayIndex(0), 0);
    ASSERT_EQ(player.Play(), 0);
    ASSERT_TRUE(PlayToEnd(30000));
    EXPECT_GE(FindEvent(PLAYEVT_FINISHED), 0);
    bool sawC = false;
    for (auto& p : player.Pictures()) sawC |= p.list == 2;
    EXPECT_TRUE(sawC);
}

TEST_F(Loop, ListEntryWithoutFrameDurationIsSteppedOver) {
    lib["a"] = File(10);
    FakeFile zero = File(10);
    zero.frameDurationNs = 0;
    lib["zero"] = zero;
    lib["c"] = File(10);
    player.SetFileList(ListOf({"a", "zero", "c"}));
    ASSERT_EQ(player.PlayIndex(1), kOpenNoTiming);
    ASSERT_EQ(player.PlayIndex(0), 0);
    player.ClearRecords();
    ASSERT_EQ(player.Play(), 0);
    ASSERT_TRUE(PlayToEnd(20000));
    auto ev = player.Events();
    const int skipped = FindEvent(PLAYEVT_TOTAL_FRAMES);
    ASSERT_GE(skipped, 0);
    EXPECT_EQ(ev[skipped].value, 0);
    bool sawC = false;
    for (auto& p : player.Pictures()) {
        EXPECT_NE(p.list, 1u);
        sawC |= p.list == 2;
    }
    EXPECT_TRUE(sawC);
}

TEST_F(Loop, ChunksLargerThanTheRoomAreRefusedAndTheStoreWraps) {
    // 2 MB pictures: the 100 MiB store holds about 50 of them, so it wraps twice. Frame 5 is
    // larger than the room kept for a chunk and every packet larger than the sound outputs take.
    FakeFile big = File(120);
    big.frameBytes = 2000000;
    big.frameSizes[5] = PlayCtrl::kVideoReserve + 1;
    big.audioBytes = PlayCtrl::kMaxAudioData + 8;
    lib["big"] = big;
    ASSERT_EQ(player.OpenIndex("big"), 0);
    const uint8_t* store = player.VideoStore();
    size_t wraps = 0;
    const uint8_t* lastData = nullptr;
    player.onVideo = [&](const VideoPicture& p) {
        if (p.pData >= store && p.pData < store + PlayCtrl::kVideoStoreBytes) {
            if (lastData && p.pData < lastData) ++wraps;
            lastData = p.pData;
        }
    };
    player.ClearRecords();
    ASSERT_EQ(player.Play(), 0);
    ASSERT_TRUE(PlayToEnd(30000));
    auto pics = player.Pictures();
    size_t played = 0;
    for (auto& p : pics) {
        EXPECT_TRUE(p.intact) << p.frame;
        EXPECT_NE(p.frame, 5u);
        played += p.frame != 0 || &p == &pics.front();
    }
    EXPECT_GE(played, 110u);
    EXPECT_GE(wraps, 2u);
    EXPECT_LE(dec0.maxWriteEnd, store + PlayCtrl::kVideoStoreBytes);
    EXPECT_TRUE(player.Sounds().empty());
}

}  // namespace
