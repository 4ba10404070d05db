// The SDL backend with SDL's dummy driver. The dummy driver plays at whatever pace its thread
// is given (a few per cent off nominal when idle, far slower on a busy machine), so the cursor
// is only seen to move while playing and to hold once stopped; it is never held against a clock.
// What reaches the device is checked through SDL's disk driver (sound_sdl_disk_test).
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "platform/sound/SoundDevice.h"
#include "support/WaitUntil.h"

TEST(SoundSdl, CursorMovesWhilePlayingAndHoldsWhenStopped) {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    auto dev = kxp::OpenSdlSoundDevice();
    if (!dev) GTEST_SKIP() << "SDL audio cannot start on this machine";
    kxp::PcmFormat f;  // 8080 Hz mono 16-bit, as the camera records
    kxp::SoundResult res;
    auto buf = dev->CreateBuffer(f, 16160 * 60, &res);
    ASSERT_TRUE(buf) << static_cast<int>(res);
    uint8_t *p1, *p2;
    uint32_t n1, n2;
    ASSERT_TRUE(buf->Lock(0, 16160 * 2, &p1, &n1, &p2, &n2));
    ASSERT_EQ(n1, 16160u * 2);
    ASSERT_EQ(p2, nullptr);
    for (uint32_t i = 0; i < n1; ++i) p1[i] = 0x11;
    ASSERT_TRUE(buf->Unlock());
    ASSERT_FALSE(buf->Lock(16160 * 60, 1, &p1, &n1, &p2, &n2));  // outside the buffer
    ASSERT_TRUE(buf->SetPosition(0));
    ASSERT_TRUE(buf->Play());
    EXPECT_TRUE(buf->IsPlaying());
    uint32_t play = 0;
    EXPECT_TRUE(kxtest::WaitUntil([&] {
        buf->GetPosition(&play, nullptr);
        return play >= 16160 / 4;
    })) << "a quarter of a second was never played";
    EXPECT_EQ(play % 2, 0u) << "the cursor stays on whole samples";
    buf->Stop();
    EXPECT_FALSE(buf->IsPlaying());
    uint32_t held = 0, still = 0;
    ASSERT_TRUE(buf->GetPosition(&held, nullptr));
    // A paused device calls back no more; a while later a device that still played would show.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(buf->GetPosition(&still, nullptr));
    EXPECT_EQ(still, held) << "a stopped buffer plays on";
    // A wrapping lock comes back in two parts.
    ASSERT_TRUE(buf->Lock(16160 * 59, 16160 * 2, &p1, &n1, &p2, &n2));
    EXPECT_EQ(n1, 16160u);
    EXPECT_EQ(n2, 16160u);
    EXPECT_NE(p2, nullptr);
    buf->Unlock();
    EXPECT_FLOAT_EQ(kxp::GainOfCentiDb(-10000), 0.0f);
    EXPECT_NEAR(kxp::GainOfCentiDb(-2000), 0.1f, 1e-4);
}

// SDL takes sound a period at a time; the cursor moves on through the period it took, as a sound
// card's does, not in jumps of a period, and never goes back.
TEST(SoundSdl, CursorMovesOnWithinEachPeriodAndNeverBack) {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    auto dev = kxp::OpenSdlSoundDevice();
    if (!dev) GTEST_SKIP() << "SDL audio cannot start on this machine";
    kxp::PcmFormat f;
    kxp::SoundResult res;
    auto buf = dev->CreateBuffer(f, 16160 * 60, &res);
    ASSERT_TRUE(buf) << static_cast<int>(res);
    ASSERT_TRUE(buf->SetPosition(0));
    ASSERT_TRUE(buf->Play());
    uint32_t last = 0;
    bool within = false, back = false, odd = false;
    EXPECT_TRUE(kxtest::WaitUntil([&] {
        uint32_t play = 0;
        buf->GetPosition(&play, nullptr);
        back |= play < last;
        odd |= play % 2 != 0;
        within |= play % 256 != 0;  // no period SDL takes is shorter than 128 samples
        last = play;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
        return within && play >= 16160 / 2;
    })) << "the cursor only ever stood at the ends of periods";
    EXPECT_FALSE(back) << "the cursor went back";
    EXPECT_FALSE(odd) << "the cursor left whole samples";
    buf->Stop();
}

// A buffer goes as soon as its device is paused, its device closes behind it; buffers of other
// rates come and go while earlier devices are still closing, and the device itself waits for
// them. A callback into a buffer already gone would show here under the address sanitizer.
TEST(SoundSdl, BuffersComeAndGoWhileTheirDevicesClose) {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    auto dev = kxp::OpenSdlSoundDevice();
    if (!dev) GTEST_SKIP() << "SDL audio cannot start on this machine";
    for (int i = 0; i < 6; ++i) {
        kxp::PcmFormat f;
        f.rate = i % 2 ? 16000 : 8080;
        kxp::SoundResult res;
        auto buf = dev->CreateBuffer(f, f.BytesPerSecond() * 2, &res);
        ASSERT_TRUE(buf) << static_cast<int>(res);
        ASSERT_TRUE(buf->Play());
        std::this_thread::sleep_for(std::chrono::milliseconds(5 * i));
        uint32_t play = 0;
        EXPECT_TRUE(buf->GetPosition(&play, nullptr));
    }
    kxp::PcmFormat f;
    auto last = dev->CreateBuffer(f, 16160, nullptr);
    ASSERT_TRUE(last);
    ASSERT_TRUE(last->Play());
    last.reset();
    dev.reset();
}
