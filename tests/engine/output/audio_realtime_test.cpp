// A minute of real-time playback through SDL's dummy driver, fed the way the play loop feeds it at
// normal speed: one second of sound per second.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "engine/output/CAudioRenderer.h"
#include "platform/Clock.h"
#include "platform/DebugLog.h"

TEST(AudioRealTime, LatencyStaysInRangeForAMinute) {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    CAudioRenderer r;
    if (!r.Create(nullptr)) GTEST_SKIP() << "SDL audio cannot start on this machine";
    int resets = 0;
    kxp::SetDebugSink([&](const std::string& s) {
        if (s.find("Stop playing") != std::string::npos) resets++;
    });
    std::vector<uint8_t> pcm(16160, 0);
    AudioOutputFrame f;
    f.data = pcm.data();
    f.fsize = 16160;
    f.ftype = ft_imaadpcm;
    uint32_t lat = 0, minLat = 100000, maxLat = 0;
    const uint32_t start = kxp::GetTickCount();
    int frames = 0;
    // One second of sound per second of wall clock, the first two at once.
    while (kxp::GetTickCount() - start < 60000) {
        uint32_t due = frames < 2 ? 0 : static_cast<uint32_t>(frames - 1) * 1000;
        if (kxp::GetTickCount() - start < due) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        ASSERT_EQ(r.Process(f, &lat), 0);
        if (frames >= 3) {
            minLat = std::min(minLat, lat);
            maxLat = std::max(maxLat, lat);
        }
        frames++;
    }
    kxp::SetDebugSink({});
    EXPECT_EQ(resets, 0);
    EXPECT_GE(frames, 59);
    // About one second queued all along. The dummy driver runs on the scheduler of a machine that
    // may be busy with other tests, so the check is the renderer's own range: the sound never ran
    // dry and never fell so far behind that the buffer had to be reset.
    EXPECT_GT(minLat, 0u);
    EXPECT_LT(maxLat, 30000u);
}

// A file whose sound has another format than the renderer's first buffer gets a device of its
// own while the one before still closes; its sound starts with its first block all the same.
TEST(AudioRealTime, SoundOfAnotherFormatStartsWithItsFirstBlock) {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    CAudioRenderer r;
    if (!r.Create(nullptr)) GTEST_SKIP() << "SDL audio cannot start on this machine";
    constexpr uint16_t kPcm = 1;
    ASSERT_TRUE(r.SetFormat(kPcm, 1, 16000, 16));
    std::vector<uint8_t> pcm(r.BlockSize(), 0);
    AudioOutputFrame f;
    f.data = pcm.data();
    f.fsize = r.BlockSize();
    f.ftype = ft_imaadpcm;
    uint32_t lat = 0;
    ASSERT_EQ(r.Process(f, &lat), 0);
    EXPECT_TRUE(r.IsPlaying());
    ASSERT_EQ(r.Process(f, &lat), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_EQ(r.Process(f, &lat), 0);
    // Two seconds written, about half a second of them played.
    EXPECT_GT(lat, 1000u);
    EXPECT_LT(lat, 1900u);
    EXPECT_TRUE(r.IsPlaying());
}
