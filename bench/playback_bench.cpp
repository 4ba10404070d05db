// Plays one recording at normal speed through the player's real threads: pictures are decoded
// with the product's MJPEG decoder as the video output would, sound goes to the process's audio
// renderer. Measures how late each picture is against the play clock, pictures stepped over,
// resyncs the loop asked for, where the sound is against the play clock, CPU time and peak memory.
// The sound device is the machine's (SDL; its dummy driver where there is no sound card) or the
// clocked one, whose cursor runs at exactly the nominal rate as a sound card's does.
// Or recordings on a camera card image, played in a row as the window plays a group, read
// through the card system as the program reads its card; given SECONDS, playback stops after
// that long, as the window benchmark stops its group (only gaps between the pictures shown then
// count as drops).
// Driven by bench/playback.sh and bench/window.sh:
//   playback_bench FILE [sdl|clocked]
//   playback_bench card IMAGE NAME[,NAME...] [sdl|clocked [SECONDS]]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ProcessTimes.h"
#include "engine/output/CAudioRenderer.h"
#include "engine/player/PlayCtrl.h"
#include "platform/sound/SoundDevice.h"
#include "storage/card/QDiskSystem.h"
#include "storage/codec/FFCodec.h"
#include "storage/recording/AVIDec.h"
#include "storage/recording/KXCardAVICodec.h"
#include "storage/stream/DiskFileIO.h"
#include "storage/thread/PacingClock.h"
#include "support/DiskTestTools.h"

namespace {

int64_t Now() {
    return static_cast<int64_t>(GetTickNanoseconds());
}

class BenchPlayer : public PlayCtrl {
public:
    explicit BenchPlayer(bool clocked) : m_audio(CAudioRenderer::Instance()) {
        if (clocked) m_audio.SetDevice(kxp::OpenClockedSoundDevice());
        m_audio.Create(nullptr);
        m_codec.Decoder().Init(AV_CODEC_ID_MJPEG);
        m_codec.Decoder().Open();
    }
    ~BenchPlayer() override { Shutdown(); }

    std::atomic<bool> finished{false};
    // Before a stop of the bench's own: what the player does while stopping is not playback.
    void EndMeasure() { m_measuring = false; }
    // Written on the play loop's thread, read after it has ended.
    std::vector<double> lateMs;
    long presented = 0, decoded = 0, dropped = 0, resyncs = 0;
    double lastDriftMs = 0, maxDriftMs = 0;
    long driftSamples = 0;

protected:
    int OnVideoFrame(VideoPicture* pic) override {
        if (!pic || !m_playing || !m_measuring) return 0;
        const int64_t now = Now();
        WatchResync();
        // The first picture sets the play clock: it is on time by definition. So does the first
        // of the next recording, whose frames count from 0 again.
        if (m_haveFrame && pic->dwFrameNumber < m_lastFrame) {
            m_haveFrame = false;
            ++m_videoRecording;
        }
        if (m_haveFrame) {
            const int64_t due = GetClockOriginNs() + pic->llTimestamp;  // normal speed: scale 1
            lateMs.push_back(static_cast<double>(now - due) / 1e6);
        }
        if (m_haveFrame && pic->dwFrameNumber > m_lastFrame + 1)
            dropped += pic->dwFrameNumber - m_lastFrame - 1;
        m_lastFrame = pic->dwFrameNumber;
        m_haveFrame = true;
        ++presented;
        if (m_codec.DecodeVideo(pic->pData, pic->dwDataLength)) ++decoded;
        return 0;
    }

    int OnAudioFrame(AudioPacket* pkt, int32_t* latencyMs) override {
        if (!pkt || !pkt->pData) return 0;
        AudioOutputFrame f;
        f.data = pkt->pData;
        f.fsize = pkt->dwDataLength;
        f.ftype = ft_imaadpcm;
        f.speed = 1;
        f.time = static_cast<uint64_t>(pkt->llTimestamp);
        uint32_t latency = 0;
        const int r = m_audio.Process(f, &latency);
        if (latencyMs) *latencyMs = static_cast<int32_t>(latency);
        // The next recording's sound starts (its times from 0 again) a little before its first
        // picture, which sets the play clock for it: until then it is not measured.
        if (pkt->llTimestamp < m_lastAudioTime) ++m_audioRecording;
        m_lastAudioTime = pkt->llTimestamp;
        if (r == 0 && m_playing && m_measuring && m_bytesPerSec > 0 &&
            m_audioRecording == m_videoRecording) {
            // The sound being heard now is this packet's start less what is queued in front of
            // it; the play clock (before the loop pulls it to the sound) says which media time
            // should be heard now.
            const double heardMs = static_cast<double>(pkt->llTimestamp) / 1e6 - latency;
            const double clockMs = static_cast<double>(Now() - GetClockOriginNs()) / 1e6;
            lastDriftMs = heardMs - clockMs;
            maxDriftMs = std::max(maxDriftMs, std::fabs(lastDriftMs));
            ++driftSamples;
        }
        return r;
    }

    // As the player's own sink: what is still queued, for the clock after a file's last second.
    int OnAudioQueued(int32_t* latencyMs) override {
        uint32_t latency = 0;
        const int r = m_audio.Queued(&latency);
        if (latencyMs) *latencyMs = r == 0 ? static_cast<int32_t>(latency) : 0;
        return r;
    }

    int OnEvent(int code, void* arg) override {
        switch (code) {
            case PLAYEVT_OPENED: {
                auto* dec = static_cast<MediaDecoderInstance*>(arg);
                const AviWaveFormat* w = dec ? dec->GetWaveFormat() : nullptr;
                if (w && w->formatTag != 0) {
                    m_audio.SetFormat(w->formatTag, w->channels, w->samplesPerSec,
                                      w->bitsPerSample);
                    m_bytesPerSec = w->avgBytesPerSec;
                }
                break;
            }
            case PLAYEVT_STARTED:
                m_playing = true;
                break;
            case PLAYEVT_FINISHED:
                m_audio.Flush();
                m_playing = false;
                finished.store(true);
                break;
            case PLAYEVT_PAUSED:
            case PLAYEVT_STOPPED:
            case PLAYEVT_POSITION:
                m_audio.Flush();
                break;
            default:
                break;
        }
        return 0;
    }

private:
    // A resync of the loop's own shows as a seek pending that no one asked for.
    void WatchResync() {
        const bool pending = IsSeekPending();
        if (pending && !m_seekSeen) ++resyncs;
        m_seekSeen = pending;
    }

    CAudioRenderer& m_audio;
    FFCodec m_codec;
    std::atomic<bool> m_playing{false};
    std::atomic<bool> m_measuring{true};
    uint32_t m_bytesPerSec = 0;
    uint32_t m_lastFrame = 0;
    bool m_haveFrame = false;
    // Recordings begun, counted where the frame numbers and the sound's times start again.
    std::atomic<int> m_videoRecording{0};
    int m_audioRecording = 0;
    int64_t m_lastAudioTime = 0;
    bool m_seekSeen = false;
};

// The decoders of one source: two, for the take-over from one recording to the next.
struct Source {
    std::vector<ListFileInfo> files;
    std::unique_ptr<DiskFileIO> io[2];
    std::unique_ptr<AVIDec> dec[2];
};

bool OpenFileSource(const std::string& path, Source* src) {
    for (int i = 0; i < 2; ++i) {
        src->io[i] = std::make_unique<DiskFileIO>();
        src->dec[i] = std::make_unique<AVIDec>(src->io[i].get());
    }
    src->files = {{path, 0, 0}};
    return true;
}

// The card image as drive letter E, opened by the card system; the recordings by their names.
bool OpenCardSource(const std::string& image, const std::string& names, Source* src) {
    disktest::MapDrive('E', image);
    if (QDiskSystem::Instance().Init('E', 1) != 0) {
        std::fprintf(stderr, "playback_bench: %s is not a camera card\n", image.c_str());
        return false;
    }
    std::stringstream list(names);
    for (std::string name; std::getline(list, name, ',');)
        if (!name.empty()) src->files.push_back({name, 0, 0});
    for (auto& d : src->dec) d = std::make_unique<KXCardAVICodec>();
    return !src->files.empty();
}

}  // namespace

int main(int argc, char** argv) {
    const bool card = argc > 1 && std::string(argv[1]) == "card";
    const int first = card ? 3 : 1;  // the first recording's argument
    const std::string sound = argc > first + 1 ? argv[first + 1] : "sdl";
    const double seconds = card && argc > first + 2 ? std::atof(argv[first + 2]) : 0;
    if (argc < first + 1 || argc > first + (card ? 3 : 2) ||
        (sound != "sdl" && sound != "clocked") || (argc > first + 2 && seconds <= 0)) {
        std::fprintf(stderr,
                     "usage: playback_bench FILE [sdl|clocked]\n"
                     "       playback_bench card IMAGE NAME[,NAME...] [sdl|clocked [SECONDS]]\n");
        return 2;
    }
    Source src;
    if (!(card ? OpenCardSource(argv[2], argv[3], &src) : OpenFileSource(argv[1], &src))) return 1;
    const std::string what = card ? std::string(argv[3]) + " on " + argv[2] : argv[1];
    int frameRate = 0, totalFrames = 0;
    for (const ListFileInfo& f : src.files) {
        AVIDec& probe = *src.dec[0];
        if (probe.Open(f.path.c_str(), true) != 0) {
            std::fprintf(stderr, "playback_bench: cannot open %s\n", f.path.c_str());
            return 1;
        }
        frameRate = probe.GetFrameRate();
        totalFrames += probe.GetTotalFrames();
        probe.Close();
    }
    BenchPlayer player(sound == "clocked");
    player.SetDecoders(src.dec[0].get(), src.dec[1].get());
    player.SetFileList(src.files);
    if (player.PlayIndex(0) != 0) {
        std::fprintf(stderr, "playback_bench: the player cannot open %s\n", what.c_str());
        return 1;
    }
    const double cpuBefore = ProcessCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    if (player.Play() != 0) {
        std::fprintf(stderr, "playback_bench: Play failed\n");
        return 1;
    }
    const double limit = seconds > 0 ? seconds : totalFrames / std::max(frameRate, 1) * 1.5 + 10;
    while (!player.finished.load() &&
           std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpuAfter = ProcessCpuSeconds();
    const long peakKiB = ProcessPeakKiB();
    // A run stopped after its seconds counts as played through.
    const bool ended = player.finished.load() || seconds > 0;
    player.EndMeasure();
    player.Stop();
    player.Shutdown();
    if (card) QDiskSystem::Instance().Close();

    std::vector<double> late = player.lateMs;
    std::sort(late.begin(), late.end());
    double mean = 0;
    for (double v : late) mean += v;
    if (!late.empty()) mean /= static_cast<double>(late.size());
    const double p99 = late.empty() ? 0 : late[std::min(late.size() - 1, late.size() * 99 / 100)];
    const double frameMs = frameRate > 0 ? 1000.0 / frameRate : 0;
    // Pictures the file has that were never shown, besides gaps between shown ones (a run
    // stopped after its seconds never reaches the rest).
    const long missing =
        seconds > 0 ? 0 : std::max(0L, totalFrames - player.presented - player.dropped);
    const long drops = player.dropped + missing;
    const double cpu = (cpuAfter - cpuBefore) / wall;

    std::printf("file: %s, %d frames at %d/s, sound device: %s\n", what.c_str(), totalFrames,
                frameRate, sound.c_str());
    if (seconds > 0)
        std::printf("played for %.2f s, then stopped as asked\n", wall);
    else
        std::printf("played to the end: %s in %.2f s (the play clock follows the sound device)\n",
                    ended ? "yes" : "NO", wall);
    std::printf("pictures presented %ld, decoded %ld, stepped over %ld, never reached %ld\n",
                player.presented, player.decoded, player.dropped, missing);
    std::printf(
        "lateness against due time (negative: early): mean %.2f ms, p99 %.2f ms, max %.2f ms, "
        "earliest %.2f ms\n",
        mean, p99, late.empty() ? 0 : late.back(), late.empty() ? 0 : late.front());
    std::printf("sound against the play clock: at the end %.1f ms, largest %.1f ms (%ld samples)\n",
                player.lastDriftMs, player.maxDriftMs, player.driftSamples);
    std::printf("resyncs %ld\n", player.resyncs);
    std::printf("cpu per second of playback %.3f s, peak memory %ld KiB\n", cpu, peakKiB);
    const bool goal = ended && drops == 0 && player.resyncs == 0 &&
                      std::fabs(player.lastDriftMs) <= frameMs && p99 <= frameMs;
    std::printf("goal (no drops, no resync, drift and p99 lateness within %.1f ms): %s\n", frameMs,
                goal ? "met" : "NOT met");
    std::printf("playback: drops %ld resyncs %ld drift_ms %.1f p99_late_ms %.2f cpu_per_s %.3f\n",
                drops, player.resyncs, player.lastDriftMs, p99, cpu);
    return ended ? 0 : 1;
}
