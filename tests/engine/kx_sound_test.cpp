// What reaches the sound device while the engine plays recordings, driven through the flat
// interface as the windows drive it, against ffmpeg's decode of the same recordings' sound: the
// recordings of a camera card (copied out of the card image with mcopy for ffmpeg), and PC
// recordings with IMA-ADPCM and with PCM sound. The play loops run one step at a time under a
// fake clock and the sound device keeps every block written into it, so each second that played
// is compared sample for sample with ffmpeg's second.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/FlatInterfaceKit.h"
#include "engine/KX.h"
#include "engine/KXCtrl.h"
#include "engine/PlayerTestKit.h"
#include "engine/output/CAudioRenderer.h"
#include "engine/player/MediaPlayCtrl.h"
#include "platform/disk/DriveMap.h"
#include "platform/display/Display.h"
#include "platform/display/Screen.h"
#include "platform/messages/WindowMessage.h"
#include "platform/sound/SoundDevice.h"
#include "platform/text/TextConv.h"
#include "support/DiskTestTools.h"
#include "support/FixtureSuite.h"
#include "support/WholeFile.h"

namespace {

using disktest::Quote;

constexpr int kSeconds = 3;
// Our IMA-ADPCM decoder expands a nibble by shifts, ffmpeg's by a multiplication: the two round
// apart by up to 3 a sample, and each block's predictor carries the difference on to the block's
// end (28 at most on these tones, against peaks of 8000 and more). PCM is copied: exact.
constexpr int kAdpcmTolerance = 100;

// Everything written into the device's buffers, one entry per locked block, in writing order.
struct Capture {
    std::mutex mutex;
    kxp::PcmFormat format;
    std::vector<std::vector<uint8_t>> blocks;

    std::vector<std::vector<uint8_t>> Blocks() {
        std::lock_guard<std::mutex> lock(mutex);
        return blocks;
    }
    kxp::PcmFormat Format() {
        std::lock_guard<std::mutex> lock(mutex);
        return format;
    }
};

// The fake sound device (its play cursor runs on the installed clock), keeping what is written.
class CaptureBuffer : public kxp::SoundBuffer {
public:
    CaptureBuffer(std::unique_ptr<kxp::SoundBuffer> inner, std::shared_ptr<Capture> capture)
        : m_inner(std::move(inner)), m_capture(std::move(capture)) {}
    uint32_t Size() const override { return m_inner->Size(); }
    kxp::PcmFormat Format() const override { return m_inner->Format(); }
    bool Lock(uint32_t offset, uint32_t bytes, uint8_t** part1, uint32_t* len1, uint8_t** part2,
              uint32_t* len2) override {
        const bool ok = m_inner->Lock(offset, bytes, part1, len1, part2, len2);
        m_part = ok ? *part1 : nullptr;
        m_length = ok ? *len1 : 0;
        return ok;
    }
    bool Unlock() override {
        if (m_part) {
            std::lock_guard<std::mutex> lock(m_capture->mutex);
            m_capture->blocks.emplace_back(m_part, m_part + m_length);
        }
        m_part = nullptr;
        return m_inner->Unlock();
    }
    bool Play() override { return m_inner->Play(); }
    void Stop() override { m_inner->Stop(); }
    bool IsPlaying() const override { return m_inner->IsPlaying(); }
    bool SetPosition(uint32_t cursor) override { return m_inner->SetPosition(cursor); }
    bool GetPosition(uint32_t* play, uint32_t* write) override {
        return m_inner->GetPosition(play, write);
    }
    void SetVolume(int32_t centiDb) override { m_inner->SetVolume(centiDb); }
    int32_t Volume() const override { return m_inner->Volume(); }

private:
    std::unique_ptr<kxp::SoundBuffer> m_inner;
    std::shared_ptr<Capture> m_capture;
    uint8_t* m_part = nullptr;
    uint32_t m_length = 0;
};

class CaptureDevice : public kxp::SoundDevice {
public:
    explicit CaptureDevice(std::shared_ptr<Capture> capture) : m_capture(std::move(capture)) {}
    std::unique_ptr<kxp::SoundBuffer> CreateBuffer(const kxp::PcmFormat& format,
                                                   uint32_t totalBytes,
                                                   kxp::SoundResult* result) override {
        auto inner = m_fake.CreateBuffer(format, totalBytes, result);
        if (!inner) return nullptr;
        {
            std::lock_guard<std::mutex> lock(m_capture->mutex);
            m_capture->format = format;
        }
        return std::make_unique<CaptureBuffer>(std::move(inner), m_capture);
    }

private:
    kxp::FakeSoundDevice m_fake;
    std::shared_ptr<Capture> m_capture;
};

// The step runner's fake ticks, with a sleep that moves them only on the thread that steps the
// loops. The card-poll thread sleeps for real: its 100 ms naps would otherwise drive the fake
// clock on by themselves.
class SteppedClock : public kxp::Clock {
public:
    explicit SteppedClock(kxp::FakeClock* ticks)
        : m_ticks(ticks), m_stepper(std::this_thread::get_id()) {}
    uint32_t TickCount() override { return m_ticks->TickCount(); }
    void Sleep(uint32_t ms) override {
        if (std::this_thread::get_id() == m_stepper) {
            m_ticks->Advance(ms);
            std::this_thread::yield();
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        }
    }

private:
    kxp::FakeClock* m_ticks;
    std::thread::id m_stepper;
};

std::vector<int16_t> Samples(const std::vector<uint8_t>& bytes) {
    std::vector<int16_t> s(bytes.size() / 2);
    std::memcpy(s.data(), bytes.data(), s.size() * 2);
    return s;
}

// ffmpeg's decode of a recording's sound at its own rate, and that rate (0 on failure).
std::vector<int16_t> FfmpegSound(const std::string& file, const std::string& raw, uint32_t* rate) {
    *rate = static_cast<uint32_t>(std::atoi(
        disktest::Run("ffprobe -v error -select_streams a:0 -show_entries stream=sample_rate "
                      "-of csv=p=0 " +
                      Quote(file))
            .output.c_str()));
    if (disktest::Run("ffmpeg -v error -y -i " + Quote(file) +
                      " -map 0:a:0 -f s16le -acodec pcm_s16le " + Quote(raw))
            .status != 0)
        return {};
    return Samples(disktest::ReadWholeFile(raw));
}

class KxSound : public kxtest::FixtureSuite<KxSound> {
protected:
    static void SetUpTestSuite() {
        if (!Need({"mcopy", "ffmpeg", "ffprobe"})) return;
        const std::string common =
            " --seconds " + std::to_string(kSeconds) + " --width 160 --height 120";
        Make("card", "card.img", "--size-mib 2300 --recordings 2" + common);
        for (const char* audio : {"adpcm", "pcm"}) {
            std::filesystem::create_directories(File(audio));
            Make("rec", std::string(audio) + "/a.avi", common + " --fps 10 --audio " + audio);
        }
    }

    void SetUp() override {
        if (!Ready()) return;
        display.Install();
        display.SetKeep(2);
        display.SetClientRect(panel1.Handle(), kxp::Rect{0, 0, 320, 240});
        display.SetClientRect(panel2.Handle(), kxp::Rect{400, 0, 720, 240});
        kxp::InstallClock(&clock);
        CAudioRenderer::Instance().SetDevice(std::make_unique<CaptureDevice>(capture));
        ASSERT_TRUE(
            kxtest::StartEngine(notify.Handle(), panel1.Handle(), panel2.Handle(), &ctrl, &player));
        player->SetStepMode(true);
        KX_SetSpeed(player, 4);
    }
    void TearDown() override {
        if (player) {
            KX_Stop(player);
            KX_Close(player);
            KX_CloseCard();
        }
        kxtest::StopEngine(ctrl, player);
        CAudioRenderer::Instance().SetDevice(nullptr);
        kxp::InstallClock(nullptr);
    }

    // Plays the list from its first entry to its end.
    void PlayToTheEnd() {
        ASSERT_EQ(KX_PlayIndex(player, 0), 0);
        ASSERT_FALSE(KX_Play(player));
        ASSERT_TRUE(run.RunUntil(
            *player, [&] { return !player->IsWorkerAlive(PlayWorker::Play); }, 60000));
        notify.TakeAll();
    }

    // The blocks the device received are the seconds of the recordings' sound, in order, each as
    // ffmpeg decodes it (within tolerance samples). files: the recordings as ffmpeg reads them,
    // in play order.
    void ExpectDeviceHeard(const std::vector<std::string>& files, int tolerance) {
        std::vector<int16_t> expected;
        uint32_t rate = 0;
        for (size_t i = 0; i < files.size(); ++i) {
            uint32_t r = 0;
            const std::vector<int16_t> s =
                FfmpegSound(files[i], File("ffmpeg-" + std::to_string(i) + ".raw"), &r);
            EXPECT_EQ(s.size(), size_t(r) * kSeconds) << files[i] << ": whole seconds of sound";
            ASSERT_TRUE(r > 0 && (rate == 0 || r == rate)) << files[i];
            rate = r;
            expected.insert(expected.end(), s.begin(), s.end());
        }
        int peak = 0;
        for (int16_t v : expected) peak = std::max(peak, std::abs(int{v}));
        ASSERT_GT(peak, 1000) << "ffmpeg hears no sound in the recordings";

        const kxp::PcmFormat f = capture->Format();
        EXPECT_EQ(f.rate, rate) << "the device plays at the recording's rate";
        EXPECT_EQ(f.channels, 1);
        EXPECT_EQ(f.bits, 16);
        const auto blocks = capture->Blocks();
        EXPECT_EQ(blocks.size(), files.size() * kSeconds) << "one block for each second played";
        for (size_t b = 0; b < blocks.size(); ++b) {
            SCOPED_TRACE("second " + std::to_string(b));
            const std::vector<int16_t> heard = Samples(blocks[b]);
            EXPECT_EQ(heard.size(), size_t(rate)) << "a block is one second at the rate";
            int worst = 0, loudest = 0;
            size_t at = 0;
            for (size_t i = 0; i < heard.size() && b * rate + i < expected.size(); ++i) {
                const int d = std::abs(heard[i] - expected[b * rate + i]);
                if (d > worst) worst = d, at = i;
                loudest = std::max(loudest, std::abs(int{heard[i]}));
            }
            EXPECT_GT(loudest, peak / 4) << "silence where ffmpeg hears sound";
            EXPECT_LE(worst, tolerance) << "sample " << at << ": device " << heard[at]
                                        << ", ffmpeg " << expected[b * rate + at];
        }
    }

    kxtest::StepRunner run;
    SteppedClock clock{&run.clock};  // installed over the runner's fake clock while a test runs
    std::shared_ptr<Capture> capture = std::make_shared<Capture>();
    kxp::MemoryDisplay display;
    kxp::MessageQueueWindow notify, panel1, panel2;
    KXCtrl* ctrl = nullptr;
    MediaPlayCtrl* player = nullptr;
};

TEST_F(KxSound, CardRecordingsReachTheDeviceAsFfmpegDecodesThem) {
    ASSERT_EQ(kxtest::OpenCardSource(ctrl, player, File("card.img")), 2);
    PlayToTheEnd();

    std::vector<std::string> copies;
    for (const char* name : {"PICT0001.AVI", "PICT0002.AVI"}) {
        copies.push_back(File(name));
        ASSERT_EQ(disktest::Run("mcopy -n -o -i " + Quote(File("card.img")) + "@@128M ::" + name +
                                " " + Quote(copies.back()))
                      .status,
                  0);
    }
    ExpectDeviceHeard(copies, kAdpcmTolerance);
}

TEST_F(KxSound, PcRecordingsReachTheDeviceAsFfmpegDecodesThem) {
    struct Case {
        const char* folder;
        int tolerance;
    };
    for (const Case& c : {Case{"adpcm", kAdpcmTolerance}, Case{"pcm", 0}}) {
        SCOPED_TRACE(c.folder);
        const std::string folder = File(c.folder);
        {
            std::lock_guard<std::mutex> lock(capture->mutex);
            capture->blocks.clear();
        }
        KX_SetSource(ctrl, kxp::Utf8ToUtf16(folder).c_str());
        ASSERT_EQ(KX_SetSourceKind(player, 1), 0);
        ASSERT_EQ(KX_LoadFileList(player, kxp::Utf8ToUtf16(folder).c_str()), 1);
        PlayToTheEnd();
        ExpectDeviceHeard({folder + "/a.avi"}, c.tolerance);
        KX_Stop(player);
        KX_Close(player);
    }
}

}  // namespace
