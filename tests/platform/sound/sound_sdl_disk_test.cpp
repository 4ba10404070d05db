// What the SDL backend hands to the sound device, read back from SDL's disk driver, which writes
// every period it is given to a file. The ring's bytes come out once, as they were written, and
// silence behind them: the callback zeroes what it consumed, so a writer that falls behind leaves
// silence rather than the sound of a lap before. The driver's pace plays no part.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/sound/SoundDevice.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"
#include "support/WholeFile.h"

TEST(SoundSdlDisk, TheRingIsPlayedOnceAsWrittenThenSilence) {
    kxtest::TempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    const std::string out = dir / "device.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);

    const kxp::PcmFormat f;          // 8080 Hz mono 16-bit, as the camera records
    const uint32_t lap = 16160 / 4;  // a quarter of a second
    std::vector<uint8_t> written(lap);
    for (uint32_t i = 0; i < lap / 2; ++i) {
        const int16_t sample = static_cast<int16_t>(1000 + (i * 37) % 20000);  // never silent
        std::memcpy(&written[2 * i], &sample, 2);
    }
    {
        auto dev = kxp::OpenSdlSoundDevice();
        if (!dev) GTEST_SKIP() << "SDL's disk audio driver cannot start on this machine";
        kxp::SoundResult res;
        auto buf = dev->CreateBuffer(f, lap, &res);
        ASSERT_TRUE(buf) << static_cast<int>(res);
        uint8_t *p1, *p2;
        uint32_t n1, n2;
        ASSERT_TRUE(buf->Lock(0, lap, &p1, &n1, &p2, &n2));
        ASSERT_EQ(n1, lap);
        std::memcpy(p1, written.data(), lap);
        ASSERT_TRUE(buf->Unlock());
        ASSERT_TRUE(buf->SetPosition(0));
        ASSERT_TRUE(buf->Play());
        // The cursor is seen coming round past the ring's start twice: the written lap and at
        // least one lap of what the callback left behind have reached the device.
        uint32_t last = 0;
        int wraps = 0;
        EXPECT_TRUE(kxtest::WaitUntil([&] {
            uint32_t play = 0;
            buf->GetPosition(&play, nullptr);
            wraps += play < last;
            last = play;
            return wraps >= 2;
        })) << "the ring was not played round twice";
        buf->Stop();
    }  // the buffer and the device go: the driver closes its file

    const std::string got = disktest::ReadText(out);
    // The device plays silence while it waits for the buffer to start.
    size_t at = 0;
    while (at < got.size() && got[at] == 0) ++at;
    ASSERT_GE(got.size() - at, 2u * lap) << "the device got " << got.size() << " bytes";
    EXPECT_EQ(0, std::memcmp(got.data() + at, written.data(), lap)) << "the lap as written";
    size_t loud = 0;
    for (size_t i = at + lap; i < got.size(); ++i) loud += got[i] != 0;
    EXPECT_EQ(loud, 0u) << "bytes of an earlier lap were played again";
}
