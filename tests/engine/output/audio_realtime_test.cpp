// Sound through SDL itself (its dummy driver where the machine has no sound card): that the
// renderer's buffers open and play there. How fast the driver plays is the driver's and the
// machine's scheduler's business, so nothing here depends on it; the player's pacing against a
// device that runs fast or slow is measured on the clocked device (engine/player sound_sync).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "engine/output/CAudioRenderer.h"
#include "platform/sound/SoundDevice.h"

namespace {

// The buffer the renderer made, its play cursor within the test's reach.
struct Made {
    kxp::SoundBuffer* buffer = nullptr;
};

class WatchedBuffer final : public kxp::SoundBuffer {
public:
    WatchedBuffer(std::unique_ptr<kxp::SoundBuffer> inner, std::shared_ptr<Made> made)
        : m_inner(std::move(inner)), m_made(std::move(made)) {
        m_made->buffer = m_inner.get();
    }
    ~WatchedBuffer() override {
        if (m_made->buffer == m_inner.get()) m_made->buffer = nullptr;
    }
    uint32_t Size() const override { return m_inner->Size(); }
    kxp::PcmFormat Format() const override { return m_inner->Format(); }
    bool Lock(uint32_t offset, uint32_t bytes, uint8_t** part1, uint32_t* len1, uint8_t** part2,
              uint32_t* len2) override {
        return m_inner->Lock(offset, bytes, part1, len1, part2, len2);
    }
    bool Unlock() override { return m_inner->Unlock(); }
    bool Play() override { return m_inner->Play(); }
    void Stop() override { m_inner->Stop(); }
    bool IsPlaying() const override { return m_inner->IsPlaying(); }
    bool SetPosition(uint32_t playCursor) override { return m_inner->SetPosition(playCursor); }
    bool GetPosition(uint32_t* playCursor, uint32_t* writeCursor) override {
        return m_inner->GetPosition(playCursor, writeCursor);
    }
    void SetVolume(int32_t centiDb) override { m_inner->SetVolume(centiDb); }
    int32_t Volume() const override { return m_inner->Volume(); }

private:
    std::unique_ptr<kxp::SoundBuffer> m_inner;
    std::shared_ptr<Made> m_made;
};

class WatchedDevice final : public kxp::SoundDevice {
public:
    WatchedDevice(std::unique_ptr<kxp::SoundDevice> inner, std::shared_ptr<Made> made)
        : m_inner(std::move(inner)), m_made(std::move(made)) {}
    std::unique_ptr<kxp::SoundBuffer> CreateBuffer(const kxp::PcmFormat& format,
                                                   uint32_t totalBytes,
                                                   kxp::SoundResult* result) override {
        auto b = m_inner->CreateBuffer(format, totalBytes, result);
        if (!b) return nullptr;
        return std::make_unique<WatchedBuffer>(std::move(b), m_made);
    }

private:
    std::unique_ptr<kxp::SoundDevice> m_inner;
    std::shared_ptr<Made> m_made;
};

}  // namespace

// A file whose sound has another format than the renderer's first buffer gets a device of its
// own while the one before still closes; its sound starts with its first block all the same.
TEST(AudioRealTime, SoundOfAnotherFormatStartsWithItsFirstBlock) {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    auto sdl = kxp::OpenSdlSoundDevice();
    if (!sdl) GTEST_SKIP() << "SDL audio cannot start on this machine";
    auto made = std::make_shared<Made>();
    CAudioRenderer r;
    r.SetDevice(std::make_unique<WatchedDevice>(std::move(sdl), made));
    ASSERT_TRUE(r.Create(nullptr));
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

    // The device plays: its cursor leaves the start of the first block, however long the driver
    // and a busy machine take to get there.
    ASSERT_NE(made->buffer, nullptr);
    uint32_t cursor = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (cursor == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(made->buffer->GetPosition(&cursor, nullptr));
    }
    ASSERT_GT(cursor, 0u) << "the device never played";
    ASSERT_EQ(r.Process(f, &lat), 0);
    EXPECT_LT(lat, 2000u);  // some of the two blocks was heard
    EXPECT_TRUE(r.IsPlaying());
}
