// The clocked backend: its play cursor is the steady clock's elapsed time at the format's exact
// byte rate, so the cursor read between two clock readings lies between their byte counts; set
// fast or slow, it is a clock's time times the factor, in whole frames.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "platform/sound/SoundDevice.h"

namespace {

using Steady = std::chrono::steady_clock;

uint64_t FramesIn(Steady::duration d, uint32_t rate) {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count()) *
           rate / 1000000000u;
}

}  // namespace

TEST(SoundClocked, CursorRunsAtTheNominalRateInWholeFramesAndWraps) {
    struct Case {
        kxp::PcmFormat format;
        uint32_t total;
    };
    const Case cases[] = {
        {{1, 8080, 16}, 16160 * 60},  // as the camera records
        {{2, 44100, 16}, 4 * 4410},   // 0.1 s of stereo: wraps during the wait
        {{1, 22050, 8}, 22050},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format.rate);
        auto dev = kxp::OpenClockedSoundDevice();
        kxp::SoundResult r = kxp::SoundResult::Failed;
        auto buf = dev->CreateBuffer(c.format, c.total, &r);
        ASSERT_TRUE(buf);
        EXPECT_EQ(r, kxp::SoundResult::Ok);
        const uint32_t frameBytes = c.format.channels * (c.format.bits / 8u);

        ASSERT_TRUE(buf->SetPosition(2 * frameBytes + 1));  // a ragged position goes to a frame
        const auto before = Steady::now();
        ASSERT_TRUE(buf->Play());
        const auto after = Steady::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        const auto readBefore = Steady::now();
        uint32_t play = 0, write = 0;
        ASSERT_TRUE(buf->GetPosition(&play, &write));
        const auto readAfter = Steady::now();
        EXPECT_EQ(play, write);
        EXPECT_EQ(play % frameBytes, 0u);
        // Bytes played since the position was set, less whole laps of the ring.
        const uint64_t least = (2 + FramesIn(readBefore - after, c.format.rate)) * frameBytes;
        const uint64_t most = (2 + FramesIn(readAfter - before, c.format.rate) + 1) * frameBytes;
        uint64_t played = play;
        while (played < least) played += c.total;
        EXPECT_LE(played, most) << "least " << least;

        // Stopped, the cursor holds; started again, it runs on from there.
        buf->Stop();
        EXPECT_FALSE(buf->IsPlaying());
        uint32_t held = 0;
        ASSERT_TRUE(buf->GetPosition(&held, nullptr));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        uint32_t still = 0;
        ASSERT_TRUE(buf->GetPosition(&still, nullptr));
        EXPECT_EQ(held, still);
    }
}

TEST(SoundClocked, ARateFactorRunsTheCursorFastOrSlowOnTheClockItIsGiven) {
    struct Case {
        double rate;
        uint32_t afterMs;
        uint32_t frames;  // whole frames played, from the cursor's start
    };
    const Case cases[] = {
        {1.0, 10000, 80800},
        {1.03, 10000, 83224},  // a crystal 3 % fast: 10.3 s played in 10 s
        {0.97, 10000, 78376},
        {1.024, 10000, 82739},  // as SDL's dummy driver here: 10.24 s in 10 s (82739.2)
        {0.97, 1, 7},           // 7.8376 frames: whole frames only
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        int64_t nowNs = 5000000000;  // the clock does not start at 0
        auto dev = kxp::OpenClockedSoundDevice(c.rate, [&nowNs] { return nowNs; });
        ASSERT_TRUE(dev);
        auto buf = dev->CreateBuffer(kxp::PcmFormat{}, 16160 * 60, nullptr);
        ASSERT_TRUE(buf);
        ASSERT_TRUE(buf->SetPosition(200));
        ASSERT_TRUE(buf->Play());
        nowNs += int64_t{c.afterMs} * 1000000;
        uint32_t play = 0;
        ASSERT_TRUE(buf->GetPosition(&play, nullptr));
        EXPECT_EQ(play, 200 + 2 * c.frames);
        // Stopped, it holds; the clock moving on does not move it.
        buf->Stop();
        nowNs += 777000000;
        uint32_t held = 0;
        ASSERT_TRUE(buf->GetPosition(&held, nullptr));
        EXPECT_EQ(held, play);
    }
    // No device stands still, runs backwards or runs wild.
    for (double bad : {0.0, -1.0, 11.0, std::nan("")})
        EXPECT_FALSE(kxp::OpenClockedSoundDevice(bad));
}

TEST(SoundClocked, LocksAndRefusalsAreThoseOfASoundCardBuffer) {
    auto dev = kxp::OpenClockedSoundDevice();
    kxp::SoundResult r = kxp::SoundResult::Ok;
    EXPECT_FALSE(dev->CreateBuffer(kxp::PcmFormat{1, 8080, 12}, 1000, &r));
    EXPECT_EQ(r, kxp::SoundResult::BadFormat);
    EXPECT_FALSE(dev->CreateBuffer(kxp::PcmFormat{1, 8080, 16}, 0, &r));

    auto buf = dev->CreateBuffer(kxp::PcmFormat{}, 16160 * 60, &r);
    ASSERT_TRUE(buf);
    uint8_t *p1 = nullptr, *p2 = nullptr;
    uint32_t n1 = 0, n2 = 0;
    ASSERT_TRUE(buf->Lock(16160 * 59, 16160 * 2, &p1, &n1, &p2, &n2));
    EXPECT_EQ(n1, 16160u);
    EXPECT_EQ(n2, 16160u);
    EXPECT_NE(p2, nullptr);
    EXPECT_FALSE(buf->Lock(0, 16, &p1, &n1, &p2, &n2));  // already locked
    EXPECT_TRUE(buf->Unlock());
    EXPECT_FALSE(buf->Unlock());
    EXPECT_FALSE(buf->Lock(16160 * 60, 1, &p1, &n1, &p2, &n2));
    EXPECT_FALSE(buf->SetPosition(16160 * 60));
    buf->SetVolume(-2000);
    EXPECT_EQ(buf->Volume(), -2000);
}
