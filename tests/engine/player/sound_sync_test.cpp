// Pictures and sound of a camera recording played by the player itself, its sound going through
// the audio renderer to a sound device whose crystal runs right, 3 % fast or 3 % slow (a USB
// headset's crystal, or SDL's dummy driver, is off by that much). The play loop, the reader, the
// preloader and the device's cursor all run on one fake clock, the loops stepped one pass at a
// time as their threads run them: what is measured is the player, not the machine's scheduler
// or a driver's sleep.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/PlayerTestKit.h"
#include "engine/PlaylistTestKit.h"
#include "engine/VideoTestKit.h"
#include "engine/output/CAudioRenderer.h"
#include "engine/player/MediaPlayCtrl.h"
#include "platform/sound/SoundDevice.h"
#include "platform/system/DebugLog.h"
#include "storage/thread/PacingClock.h"

namespace {

int64_t NowNs() {
    return static_cast<int64_t>(GetTickNanoseconds());
}

// What the device played, in the order it played it, read at its cursor as it moves: the bytes
// written at each place of the ring, and whether they were written since they were last played
// (a place played again without a new write is a dry buffer: silence or sound of a minute ago).
struct Playback {
    std::vector<uint8_t> ring;
    std::vector<bool> fresh;
    std::vector<uint8_t> played;
    uint64_t dryBytes = 0;
    int buffers = 0;
    int starts = 0;  // Play from a standstill
    int stops = 0;   // Stop while playing
    int moves = 0;   // SetPosition while playing
    uint32_t bytesPerSecond = 0;
    std::function<void()> poll;  // catches up with the cursor of the buffer in use

    // Media time of the sound at the cursor: playback started with the recording's first second
    // at the ring's start and never stopped or moved (which the test checks).
    int64_t HeardNs() const {
        return bytesPerSecond ? static_cast<int64_t>(played.size()) * 1000000000 / bytesPerSecond
                              : 0;
    }
};

class WatchedBuffer final : public kxp::SoundBuffer {
public:
    WatchedBuffer(std::unique_ptr<kxp::SoundBuffer> inner, std::shared_ptr<Playback> p)
        : m_inner(std::move(inner)), m_p(std::move(p)) {
        m_p->ring.assign(m_inner->Size(), 0);
        m_p->fresh.assign(m_inner->Size(), false);
        m_p->bytesPerSecond = m_inner->Format().BytesPerSecond();
        m_p->poll = [this] { CatchUp(); };
    }
    ~WatchedBuffer() override { m_p->poll = {}; }

    uint32_t Size() const override { return m_inner->Size(); }
    kxp::PcmFormat Format() const override { return m_inner->Format(); }
    bool Lock(uint32_t offset, uint32_t bytes, uint8_t** part1, uint32_t* len1, uint8_t** part2,
              uint32_t* len2) override {
        if (!m_inner->Lock(offset, bytes, part1, len1, part2, len2)) return false;
        m_offset = offset;
        m_p1 = *part1;
        m_n1 = *len1;
        m_p2 = part2 ? *part2 : nullptr;
        m_n2 = len2 ? *len2 : 0;
        return true;
    }
    bool Unlock() override {
        CatchUp();
        Keep(m_offset, m_p1, m_n1);
        Keep(0, m_p2, m_n2);
        m_p1 = m_p2 = nullptr;
        m_n1 = m_n2 = 0;
        return m_inner->Unlock();
    }
    bool Play() override {
        CatchUp();
        const bool was = m_inner->IsPlaying();
        const bool ok = m_inner->Play();
        if (ok && !was) {
            m_p->starts++;
            m_inner->GetPosition(&m_cursor, nullptr);
        }
        return ok;
    }
    void Stop() override {
        CatchUp();
        if (m_inner->IsPlaying()) m_p->stops++;
        m_inner->Stop();
    }
    bool IsPlaying() const override { return m_inner->IsPlaying(); }
    bool SetPosition(uint32_t playCursor) override {
        CatchUp();
        if (m_inner->IsPlaying()) m_p->moves++;
        const bool ok = m_inner->SetPosition(playCursor);
        m_inner->GetPosition(&m_cursor, nullptr);
        return ok;
    }
    bool GetPosition(uint32_t* playCursor, uint32_t* writeCursor) override {
        CatchUp();
        return m_inner->GetPosition(playCursor, writeCursor);
    }
    void SetVolume(int32_t centiDb) override { m_inner->SetVolume(centiDb); }
    int32_t Volume() const override { return m_inner->Volume(); }

private:
    void Keep(uint32_t at, const uint8_t* data, uint32_t n) {
        for (uint32_t i = 0; data && i < n && at + i < m_p->ring.size(); ++i) {
            m_p->ring[at + i] = data[i];
            m_p->fresh[at + i] = true;
        }
    }
    // Everything played since the last look; the cursor moves by less than a lap of the ring
    // (a minute of sound) between two looks.
    void CatchUp() {
        if (!m_inner->IsPlaying()) return;
        uint32_t now = 0;
        m_inner->GetPosition(&now, nullptr);
        const uint32_t size = Size();
        for (uint32_t at = m_cursor; at != now; at = (at + 1) % size) {
            if (!m_p->fresh[at]) m_p->dryBytes++;
            m_p->fresh[at] = false;
            m_p->played.push_back(m_p->ring[at]);
        }
        m_cursor = now;
    }

    std::unique_ptr<kxp::SoundBuffer> m_inner;
    std::shared_ptr<Playback> m_p;
    uint32_t m_cursor = 0;
    uint32_t m_offset = 0;
    uint8_t *m_p1 = nullptr, *m_p2 = nullptr;
    uint32_t m_n1 = 0, m_n2 = 0;
};

// ffmpeg rebuilds each ADPCM difference with a rounded product instead of the standard decoder's
// shifts, so its samples and ours drift apart by a few tens of units within a block; a sample
// out of place differs by hundreds or thousands in the recording's 440 Hz tone.
constexpr int kAdpcmRounding = 64;

int WorstSampleDifference(const std::vector<uint8_t>& ours, const std::vector<uint8_t>& theirs) {
    int worst = 0;
    for (size_t i = 0; i + 1 < ours.size() && i + 1 < theirs.size(); i += 2) {
        const int a = static_cast<int16_t>(ours[i] | ours[i + 1] << 8);
        const int b = static_cast<int16_t>(theirs[i] | theirs[i + 1] << 8);
        worst = std::max(worst, std::abs(a - b));
    }
    return worst;
}

// The clocked device at a rate factor, on the pacing clock (the test's fake clock), watched.
class WatchedDevice final : public kxp::SoundDevice {
public:
    WatchedDevice(double rate, std::shared_ptr<Playback> p)
        : m_inner(kxp::OpenClockedSoundDevice(rate, NowNs)), m_p(std::move(p)) {}
    std::unique_ptr<kxp::SoundBuffer> CreateBuffer(const kxp::PcmFormat& format,
                                                   uint32_t totalBytes,
                                                   kxp::SoundResult* result) override {
        auto b = m_inner ? m_inner->CreateBuffer(format, totalBytes, result) : nullptr;
        if (!b) return nullptr;
        m_p->buffers++;
        return std::make_unique<WatchedBuffer>(std::move(b), m_p);
    }

private:
    std::unique_ptr<kxp::SoundDevice> m_inner;
    std::shared_ptr<Playback> m_p;
};

// The real player; it only notes which picture it was handed when.
class WatchedPlayer : public MediaPlayCtrl {
public:
    using MediaPlayCtrl::MediaPlayCtrl;
    ~WatchedPlayer() override { Shutdown(); }

    struct Shown {
        uint32_t list;
        uint32_t frame;
        int64_t mediaNs;
        int64_t atNs;
    };
    std::vector<Shown> shown;  // while playing
    bool playing = false;
    int seeks = 0;  // positions the loop moved to while playing

protected:
    int OnVideoFrame(VideoPicture* pic) override {
        if (playing && pic)
            shown.push_back({pic->dwListIndex, pic->dwFrameNumber, pic->llTimestamp, NowNs()});
        return MediaPlayCtrl::OnVideoFrame(pic);
    }
    int OnEvent(int code, void* arg) override {
        if (code == PLAYEVT_STARTED) playing = true;
        if (code == PLAYEVT_FINISHED || code == PLAYEVT_PAUSED || code == PLAYEVT_STOPPED)
            playing = false;
        if (code == PLAYEVT_POSITION && playing) ++seeks;
        return MediaPlayCtrl::OnEvent(code, arg);
    }
};

// Two recordings of a group, as the camera writes them one after the other.
class SoundSync : public vtk::VideoTest {
protected:
    static constexpr int kSeconds[2] = {10, 8};
    static constexpr int kFps = 30;

    void SetUp() override {
        if (!pltest::Fixture()) GTEST_SKIP() << "KXFIXTURE is not set";
        vtk::VideoTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        for (int i = 0; i < 2; ++i) {
            const std::string name = std::string(1, static_cast<char>('a' + i));
            recs.push_back((tmp.Path() / (name + ".avi")).string());
            ASSERT_TRUE(pltest::MakeRec(recs[i], "--seconds " + std::to_string(kSeconds[i]) +
                                                     " --fps " + std::to_string(kFps) +
                                                     " --width 160 --height 120 --audio adpcm"));
            // ffmpeg's own decode of the recording's sound: what the device must have played.
            const std::string raw = (tmp.Path() / (name + ".s16")).string();
            ASSERT_EQ(std::system(("ffmpeg -v error -y -i '" + recs[i] +
                                   "' -map 0:a:0 -f s16le -ac 1 '" + raw + "'")
                                      .c_str()),
                      0);
            const std::vector<uint8_t> pcm = vtk::ReadFile(raw);
            ASSERT_FALSE(pcm.empty());
            reference.insert(reference.end(), pcm.begin(), pcm.end());
        }
    }
    void TearDown() override {
        kxp::SetDebugSink({});
        CAudioRenderer::Instance().SetDevice(nullptr);
        vtk::VideoTest::TearDown();
    }

    std::vector<std::string> recs;
    std::vector<uint8_t> reference;
};

TEST_F(SoundSync, SoundStaysWholeAndPicturesInStepWithADeviceOffByThreePerCent) {
    const int64_t frameNs = 1000000000 / kFps;
    struct Case {
        double rate;
        const char* name;
    };
    for (const Case c : {Case{1.0, "nominal"}, Case{1.03, "3 % fast"}, Case{0.97, "3 % slow"}}) {
        SCOPED_TRACE(c.name);
        auto p = std::make_shared<Playback>();
        CAudioRenderer::Instance().SetDevice(std::make_unique<WatchedDevice>(c.rate, p));
        int resets = 0, resyncs = 0;
        kxp::SetDebugSink([&](const std::string& s) {
            resets += s.find("Stop playing") != std::string::npos;
            resyncs += s.find("sync a/v") != std::string::npos ||
                       s.find("after No Video Sync") != std::string::npos;
        });
        kxtest::StepRunner run;
        WatchedPlayer player(ctrl.get());
        player.SetStepMode(true);
        ASSERT_EQ(player.LoadFileList(recs, false), 2);
        ASSERT_EQ(player.PlayIndex(0), 0);
        // The recordings' sound format made the buffer that plays.
        ASSERT_GE(p->buffers, 1);

        // At every step: how far the play clock is from the sound being heard. At every picture:
        // how late it is on the play clock, and how far ahead of the sound heard then.
        int64_t worstClock = 0;
        int64_t earliest = INT64_MAX, latest = INT64_MIN;       // picture on the play clock
        int64_t leastAhead = INT64_MAX, mostAhead = INT64_MIN;  // picture on the sound
        int64_t firstAhead = INT64_MIN;                         // a file's first picture
        size_t seen = 0;
        const auto afterStep = [&] {
            if (p->poll) p->poll();
            if (!player.playing || p->starts == 0) return;
            const int64_t origin = player.GetClockOriginNs();
            // The sound of the file on screen: the recordings' seconds follow each other.
            const int64_t heard =
                p->HeardNs() - (player.GetListIndex() == 1 ? kSeconds[0] * int64_t{1000000000} : 0);
            const int64_t gap = heard - (NowNs() - origin);
            worstClock = std::max(worstClock, gap < 0 ? -gap : gap);
            for (; seen < player.shown.size(); ++seen) {
                const WatchedPlayer::Shown& s = player.shown[seen];
                const int64_t late = s.atNs - (origin + s.mediaNs);
                latest = std::max(latest, late);
                // A file's first picture is shown as soon as it is there and starts the clock;
                // the next file's comes right behind the last picture of the one before.
                if (s.frame == 0) {
                    firstAhead = std::max(firstAhead, s.mediaNs - heard);
                    continue;
                }
                earliest = std::min(earliest, late);
                leastAhead = std::min(leastAhead, s.mediaNs - heard);
                mostAhead = std::max(mostAhead, s.mediaNs - heard);
            }
        };
        ASSERT_EQ(player.Play(), 0);
        ASSERT_TRUE(run.RunUntil(
            player, [&] { return !player.IsWorkerAlive(PlayWorker::Play); },
            (kSeconds[0] + kSeconds[1] + 10) * 1000, afterStep));

        std::printf(
            "%-9s %zu pictures, %.3f s of sound heard (%llu bytes dry), %d device starts, %d "
            "resets, %d resyncs; play clock within %.1f ms of the sound; pictures %.1f to %.1f ms "
            "late on the clock, %.1f to %.1f ms ahead of the sound (a file's first: up to %.1f)\n",
            c.name, player.shown.size(), static_cast<double>(p->played.size()) / p->bytesPerSecond,
            static_cast<unsigned long long>(p->dryBytes), p->starts, resets, resyncs,
            worstClock / 1e6, earliest / 1e6, latest / 1e6, leastAhead / 1e6, mostAhead / 1e6,
            firstAhead / 1e6);

        // Sound: started once, never reset, moved or dry, and what was heard is the recordings'
        // sound as ffmpeg decodes it, one after the other, from the first sample to the last
        // second.
        EXPECT_EQ(p->starts, 1);
        EXPECT_EQ(p->moves, 0);
        EXPECT_EQ(resets, 0);
        EXPECT_EQ(p->dryBytes, 0u);
        EXPECT_GE(p->played.size(), size_t(kSeconds[0] + kSeconds[1] - 1) * p->bytesPerSecond);
        EXPECT_LE(p->played.size(), reference.size());
        EXPECT_LE(WorstSampleDifference(p->played, reference), kAdpcmRounding);

        // Pictures: every one, once, in order, without a seek to catch up.
        EXPECT_EQ(resyncs, 0);
        EXPECT_EQ(player.seeks, 0);
        EXPECT_EQ(player.shown.size(), size_t(kSeconds[0] + kSeconds[1]) * kFps);
        size_t inOrder = 0;
        for (const WatchedPlayer::Shown& s : player.shown) {
            const bool first = inOrder < size_t{kSeconds[0]} * kFps;
            if (s.list != (first ? 0u : 1u) ||
                s.frame != (first ? inOrder : inOrder - kSeconds[0] * kFps))
                break;
            ++inOrder;
        }
        EXPECT_EQ(inOrder, player.shown.size()) << "pictures shown in order before one out of it";
        // In step: the play clock follows the sound within a frame, and no picture comes later
        // than a frame after its time on that clock. Nor much earlier: the loop shows a picture
        // half its wait early, which runs up to a frame, and half as much again when the clock
        // was just put back on a slow device's sound (a file's first picture aside).
        EXPECT_LE(worstClock, frameNs);
        EXPECT_LE(latest, frameNs);
        EXPECT_GE(earliest, -2 * frameNs);
        // The next file's first picture follows the last one of the file before, itself up to a
        // frame early, at once; the sound of the next file begins a frame after that last one.
        EXPECT_LE(firstAhead, 3 * frameNs);
        kxp::SetDebugSink({});
    }
}

}  // namespace
