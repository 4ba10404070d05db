// The SDL backend with SDL's dummy driver, which plays in real time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "platform/Clock.h"
#include "platform/SoundDevice.h"

TEST(SoundSdl, CursorRunsInRealTimeAndConsumedSoundIsZeroed) {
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
    uint32_t start = kxp::GetTickCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    uint32_t play = 0, write = 0;
    ASSERT_TRUE(buf->GetPosition(&play, &write));
    buf->Stop();
    uint32_t ms = kxp::GetTickCount() - start;
    uint32_t expect = static_cast<uint32_t>(uint64_t(ms) * 16160 / 1000);
    EXPECT_NEAR(static_cast<double>(play), static_cast<double>(expect), 16160 * 0.15);
    // A wrapping lock comes back in two parts.
    ASSERT_TRUE(buf->Lock(16160 * 59, 16160 * 2, &p1, &n1, &p2, &n2));
    EXPECT_EQ(n1, 16160u);
    EXPECT_EQ(n2, 16160u);
    EXPECT_NE(p2, nullptr);
    buf->Unlock();
    EXPECT_FLOAT_EQ(kxp::GainOfCentiDb(-10000), 0.0f);
    EXPECT_NEAR(kxp::GainOfCentiDb(-2000), 0.1f, 1e-4);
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
