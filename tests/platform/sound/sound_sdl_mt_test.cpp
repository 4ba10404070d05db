// The SDL backend's device thread, which closes devices behind their buffers and opens the
// devices of buffers made meanwhile, with SDL's dummy driver.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/sound/SoundDevice.h"
#include "support/WaitUntil.h"

// The dummy driver has one output device: a buffer made while the device before it still closes
// has its device opened behind the close. Dropped before it ever played, at once or once its
// device is open, it leaves that device free for the next buffer, which plays on another thread
// as the play loop plays it.
TEST(SoundSdl, ABufferDroppedBeforeItPlayedLeavesTheDeviceFree) {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    auto dev = kxp::OpenSdlSoundDevice();
    if (!dev) GTEST_SKIP() << "SDL audio cannot start on this machine";
    for (int keptMs : {0, 200}) {
        kxp::PcmFormat f;
        kxp::SoundResult res;
        auto first = dev->CreateBuffer(f, f.BytesPerSecond(), &res);
        ASSERT_TRUE(first) << static_cast<int>(res);
        ASSERT_TRUE(first->Play());
        first.reset();
        f.rate = 16000;
        auto unplayed = dev->CreateBuffer(f, f.BytesPerSecond(), &res);
        ASSERT_TRUE(unplayed) << static_cast<int>(res);
        std::this_thread::sleep_for(std::chrono::milliseconds(keptMs));
        unplayed.reset();
        f.rate = 8080;
        auto next = dev->CreateBuffer(f, f.BytesPerSecond(), &res);
        ASSERT_TRUE(next) << static_cast<int>(res);
        bool played = false;
        std::thread player([&] { played = next->Play(); });
        player.join();
        ASSERT_TRUE(played) << "kept " << keptMs << " ms";
        uint32_t play = 0;
        EXPECT_TRUE(kxtest::WaitUntil([&] {
            return next->GetPosition(&play, nullptr) && play > 0;
        })) << "kept "
            << keptMs << " ms: the next buffer never played";
    }
}
