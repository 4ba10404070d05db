#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/output/CAudioRenderer.h"
#include "platform/sound/SoundDevice.h"
#include "platform/system/Clock.h"
#include "platform/system/DebugLog.h"

namespace {

constexpr uint32_t B = 16160;
constexpr uint32_t kTotal = B * 60;

class Renderer : public testing::Test {
protected:
    void SetUp() override {
        kxp::InstallClock(&clock);
        auto dev = std::make_unique<kxp::FakeSoundDevice>();
        device = dev.get();
        r.SetDevice(std::move(dev));
        ASSERT_TRUE(r.Create(nullptr));
        kxp::SetDebugSink([this](const std::string& s) { traces.push_back(s); });
    }
    void TearDown() override {
        kxp::SetDebugSink({});
        r.ReleaseBuffer();
        kxp::InstallClock(nullptr);
    }
    AudioOutputFrame Pcm(uint8_t fill) {
        pcm.assign(B, fill);
        AudioOutputFrame f;
        f.data = pcm.data();
        f.fsize = B;
        f.ftype = ft_imaadpcm;
        return f;
    }
    bool Traced(const char* part) const {
        for (const auto& t : traces)
            if (t.find(part) != std::string::npos) return true;
        return false;
    }

    kxp::FakeClock clock{1000, false};
    kxp::FakeSoundDevice* device = nullptr;
    CAudioRenderer r;
    std::vector<uint8_t> pcm;
    std::vector<std::string> traces;
};

}  // namespace

TEST_F(Renderer, FirstFrameAfterFlushStartsAtZeroWithOneSecondQueued) {
    uint32_t lat = 99;
    ASSERT_EQ(r.Process(Pcm(1), &lat), 0);
    EXPECT_EQ(lat, 0u);
    EXPECT_TRUE(r.IsPlaying());
    EXPECT_EQ(r.WritePosition(), B);
    clock.Advance(300);
    ASSERT_EQ(r.Process(Pcm(2), &lat), 0);
    EXPECT_EQ(lat, 700u);  // one block queued, 300 ms of it played
    r.Flush();
    EXPECT_FALSE(r.IsPlaying());
    EXPECT_EQ(device->LastBuffer()->Volume(), -10000);
    ASSERT_EQ(r.Process(Pcm(3), &lat), 0);
    EXPECT_EQ(lat, 0u);
    EXPECT_EQ(r.WritePosition(), B);
    EXPECT_EQ(device->LastBuffer()->Data()[0], 3);
}

TEST_F(Renderer, WrapsAtTheSixtiethBlockAndKeepsLatencyAcrossTheWrap) {
    uint32_t lat = 0;
    for (int i = 0; i < 59; ++i) {
        ASSERT_EQ(r.Process(Pcm(1), &lat), 0);
        clock.Advance(1000);  // the play cursor keeps pace, one block per second
    }
    EXPECT_EQ(r.WritePosition(), 59 * B);
    ASSERT_EQ(r.Process(Pcm(1), &lat), 0);
    EXPECT_EQ(r.WritePosition(), 0u);
    EXPECT_EQ(r.WrapMark(), kTotal);
    clock.Advance(500);
    ASSERT_EQ(r.Process(Pcm(1), &lat), 0);
    EXPECT_EQ(lat, 500u);  // counted across the wrap mark
    EXPECT_TRUE(r.IsPlaying());
}

// What the play loop asks between writes: the sound still queued now, with nothing written and
// nothing reset, whatever the cursor is doing.
TEST_F(Renderer, QueuedSoundIsReadWithoutWritingOrResetting) {
    uint32_t lat = 7;
    EXPECT_EQ(r.Queued(&lat), -1);  // nothing plays yet
    EXPECT_EQ(lat, 0u);
    ASSERT_EQ(r.Process(Pcm(1), &lat), 0);
    ASSERT_EQ(r.Process(Pcm(1), &lat), 0);
    clock.Advance(300);
    ASSERT_EQ(r.Queued(&lat), 0);
    EXPECT_EQ(lat, 1700u);
    EXPECT_EQ(r.WritePosition(), 2 * B);
    // Across the wrap: 60 blocks written in all, the cursor keeping pace, then 500 ms into the
    // last of them.
    for (int i = 2; i < 60; ++i) {
        ASSERT_EQ(r.Process(Pcm(1), &lat), 0);
        clock.Advance(1000);
    }
    ASSERT_EQ(r.WritePosition(), 0u);
    ASSERT_EQ(r.Queued(&lat), 0);
    EXPECT_EQ(lat, 1700u);
    clock.Advance(1200);
    ASSERT_EQ(r.Queued(&lat), 0);
    EXPECT_EQ(lat, 500u);
    // Played past what was written: no answer, and the renderer is left as it was; the next
    // write resets it.
    clock.Advance(1000);
    EXPECT_EQ(r.Queued(&lat), -1);
    EXPECT_TRUE(r.IsPlaying());
    EXPECT_EQ(r.WrapMark(), kTotal);
    EXPECT_FALSE(Traced("Stop playing"));
    ASSERT_EQ(r.Process(Pcm(1), &lat), 0);
    EXPECT_TRUE(Traced("Stop playing"));
    r.Flush();
    EXPECT_EQ(r.Queued(&lat), -1);
}

TEST_F(Renderer, CursorFarBehindResetsAndRestartsWithTheSameFrame) {
    uint32_t lat = 0;
    for (int i = 0; i < 31; ++i) ASSERT_EQ(r.Process(Pcm(1), &lat), 0);  // clock never moves
    EXPECT_EQ(r.WritePosition(), 31 * B);
    ASSERT_EQ(r.Process(Pcm(9), &lat), 0);
    EXPECT_TRUE(Traced("too much"));
    EXPECT_TRUE(r.IsPlaying());
    EXPECT_EQ(r.WritePosition(), B);
    EXPECT_EQ(device->LastBuffer()->Data()[0], 9);
    EXPECT_EQ(device->LastBuffer()->Starts(), 2);
}

TEST_F(Renderer, BadFramesPlaySilence) {
    uint32_t lat = 0;
    ASSERT_EQ(r.Process(Pcm(5), &lat), 0);
    r.Flush();
    // A block written earlier must not replay when a frame is skipped.
    AudioOutputFrame skipped = Pcm(0);
    skipped.fsize = 0;
    ASSERT_EQ(r.Process(skipped, &lat), 0);
    EXPECT_TRUE(Traced("afrm.fsize"));
    EXPECT_EQ(device->LastBuffer()->Data()[0], 0);
    EXPECT_EQ(r.WritePosition(), B);
    EXPECT_FALSE(r.IsPlaying());  // a skip does not start playback

    // 4095 bytes are 15 whole ADPCM blocks: 15150 bytes, not one block, so silence.
    std::vector<uint8_t> adpcm(4095, 0x33);
    AudioOutputFrame f;
    f.data = adpcm.data();
    f.fsize = 4095;
    f.ftype = ft_imaadpcm;
    traces.clear();
    ASSERT_EQ(r.Process(f, &lat), 0);  // not playing: written at the start again
    EXPECT_TRUE(Traced("used!=DSB8_NOTIFY_SIZE"));
    EXPECT_EQ(r.WritePosition(), B);
    const uint8_t* d = device->LastBuffer()->Data();
    EXPECT_EQ(std::vector<uint8_t>(d, d + B), std::vector<uint8_t>(B, 0));
    // An oversized ADPCM frame cannot write past the block either.
    std::vector<uint8_t> big(8192, 0x33);
    f.data = big.data();
    f.fsize = 8192;
    ASSERT_EQ(r.Process(f, &lat), 0);
    EXPECT_EQ(r.WritePosition(), 2 * B);
}

TEST_F(Renderer, VolumeSurvivesFormatChangeAndIsAppliedAtEveryStart) {
    r.SetVolume(-1500);
    ASSERT_TRUE(r.SetFormat(1, 1, 8000, 16));
    EXPECT_EQ(r.BlockSize(), 16000u);
    EXPECT_EQ(device->BuffersCreated(), 2);
    std::vector<uint8_t> p(16000, 1);
    AudioOutputFrame f;
    f.data = p.data();
    f.fsize = 16000;
    f.ftype = ft_imaadpcm;
    uint32_t lat = 0;
    ASSERT_EQ(r.Process(f, &lat), 0);
    EXPECT_EQ(device->LastBuffer()->Volume(), -1500);
    r.Flush();
    ASSERT_EQ(r.Process(f, &lat), 0);
    EXPECT_EQ(device->LastBuffer()->Volume(), -1500);
    // Same tag, channels and rate but other bits: a new block size.
    ASSERT_TRUE(r.SetFormat(1, 1, 8000, 8));
    EXPECT_EQ(r.BlockSize(), 8000u);
    // ADPCM's 4 bits are played as 16-bit PCM.
    ASSERT_TRUE(r.SetFormat(17, 1, 8080, 4));
    EXPECT_EQ(r.BlockSize(), B);
}

TEST_F(Renderer, LatencyOfLargeFormatsDoesNotOverflow) {
    ASSERT_TRUE(r.SetFormat(1, 2, 44100, 16));
    const uint32_t big = r.BlockSize();
    ASSERT_EQ(big, 176400u);
    std::vector<uint8_t> p(big, 1);
    AudioOutputFrame f;
    f.data = p.data();
    f.fsize = big;
    f.ftype = ft_imaadpcm;
    uint32_t lat = 0;
    for (int i = 0; i < 30; ++i) ASSERT_EQ(r.Process(f, &lat), 0);
    EXPECT_EQ(lat, 29000u);  // 29 blocks ahead; 32-bit arithmetic gave nonsense here
}

TEST_F(Renderer, FailuresReportMinusOneAndNoLatency) {
    uint32_t lat = 5;
    ASSERT_EQ(r.Process(Pcm(1), &lat), 0);
    device->LastBuffer()->FailGetPosition(true);
    EXPECT_EQ(r.Process(Pcm(1), &lat), -1);
    EXPECT_EQ(lat, 0u);
    EXPECT_FALSE(r.IsPlaying());
    device->LastBuffer()->FailGetPosition(false);
    device->LastBuffer()->FailPlay(true);
    EXPECT_EQ(r.Process(Pcm(1), &lat), -1);
    EXPECT_EQ(r.WritePosition(), 0u);

    EXPECT_FALSE(r.SetFormat(1, 0, 8000, 16));  // no channels: nothing to play
    lat = 5;
    EXPECT_EQ(r.Process(Pcm(1), &lat), -1);
    EXPECT_EQ(lat, 0u);

    CAudioRenderer none;
    kxp::InstallSoundDeviceFactory([] { return std::unique_ptr<kxp::SoundDevice>(); });
    EXPECT_FALSE(none.Create(nullptr));
    kxp::InstallSoundDeviceFactory({});
    EXPECT_EQ(none.Process(Pcm(1), &lat), -1);
    EXPECT_EQ(lat, 0u);
    none.SetVolume(-300);  // lost without a buffer
    EXPECT_EQ(none.StoredVolume(), 0);
}
