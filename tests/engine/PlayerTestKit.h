#pragma once
// Test kit of the player: recordings made of numbers (FakeDecoder over a FakeLibrary of file
// descriptions), a player that records what reaches its sinks (TestPlayer), and a scheduler
// that runs the player's loops one step at a time under a fake clock (StepRunner).
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine/player/PlayCtrl.h"
#include "platform/system/Clock.h"
#include "storage/recording/RecordingFormat.h"
#include "storage/thread/PacingClock.h"

namespace kxtest {

// What a fake recording holds. Pictures carry their frame number in their first and last four
// bytes; packets are one second each.
struct FakeFile {
    int frames = 20;
    int fps = 10;
    int64_t frameDurationNs = -1;  // -1: 1 s / fps
    int audioSeconds = -1;         // -1: as long as the pictures
    uint32_t videoCode = VC_MJPEG;
    bool failOpen = false;
    bool noVideo = false;  // the header promises frames, none can be read
    uint32_t frameBytes = 64;
    std::map<int, uint32_t> frameSizes;  // frames of another size
    uint32_t audioBytes = 4040;
    uint32_t privateBytes = 0;

    int64_t Duration() const { return frameDurationNs >= 0 ? frameDurationNs : 1000000000 / fps; }
    int AudioCount() const {
        if (audioSeconds >= 0) return audioSeconds;
        return fps > 0 ? (frames + fps - 1) / fps : 0;
    }
    uint32_t SizeOf(int frame) const {
        auto it = frameSizes.find(frame);
        return it == frameSizes.end() ? frameBytes : it->second;
    }
};

using FakeLibrary = std::map<std::string, FakeFile>;

class FakeDecoder : public MediaDecoderInstance {
public:
    explicit FakeDecoder(const FakeLibrary* lib) : m_lib(lib) {}
    ~FakeDecoder() override { Close(); }

    int Open(const char* path, bool) override {
        Close();
        auto it = m_lib->find(path ? path : "");
        if (it == m_lib->end() || it->second.failOpen) return 1;
        m_file = &it->second;
        m_path = path;
        m_cur = m_audio = 0;
        m_vf = {m_file->videoCode, 64, 48, 64 * 3};
        m_af = {3, 8080};
        m_wave = {kWaveFormatImaAdpcm, 1, 8080, 4055, 256, 4};
        ++opens;
        return 0;
    }
    bool IsOpen() const override { return m_file != nullptr; }
    void Close() override {
        if (m_file) ++closes;
        m_file = nullptr;
        m_path.clear();
    }
    const VideoFormatInfo* GetVideoFormat() override { return m_file ? &m_vf : nullptr; }
    const AudioFormatInfo* GetAudioFormat() override { return m_file ? &m_af : nullptr; }
    const AviWaveFormat* GetWaveFormat() override { return m_file ? &m_wave : nullptr; }
    AviChunk* ReadNextChunk(AviChunk**) override { return nullptr; }
    AviChunk* ReadChunkDataByIndex(AviChunk**, uint32_t) override { return nullptr; }
    void FreeChunk(AviChunk*) override {}

    VideoPicture* ReadVideoInto(VideoPicture* pic, int skip) override {
        if (!pic || !pic->pData || !m_file || m_file->noVideo) return nullptr;
        ++videoReads;
        if (onVideoRead) onVideoRead();
        m_cur += skip;
        for (; m_cur < m_file->frames; ++m_cur) {
            const uint32_t size = m_file->SizeOf(m_cur);
            if (size > pic->dwCapacity) continue;  // as the reader does: passed over
            Fill(pic, size);
            if (pic->pData + pic->dwCapacity > maxWriteEnd)
                maxWriteEnd = pic->pData + pic->dwCapacity;
            ++m_cur;
            return pic;
        }
        return nullptr;
    }
    VideoPicture* ReadVideo(VideoPicture** pic, int skip) override {
        if (!pic || !m_file || m_file->noVideo) return nullptr;
        m_cur += skip;
        if (m_cur >= m_file->frames) return nullptr;
        const uint32_t size = m_file->SizeOf(m_cur);
        if (!*pic) *pic = NewVideoPicture(&m_vf, size);
        if (!*pic || (*pic)->dwCapacity < size) return nullptr;
        Fill(*pic, size);
        ++m_cur;
        return *pic;
    }
    void SkipVideo(int count) override { m_cur += count; }
    VideoPicture* ReadVideoFrame(VideoPicture** pic) override { return ReadVideo(pic, 0); }

    AudioPacket* ReadAudioInto(AudioPacket* pkt) override {
        if (!pkt || !pkt->pData || !m_file) return nullptr;
        for (; m_audio < m_file->AudioCount(); ++m_audio) {
            const uint32_t size = m_file->audioBytes + m_file->privateBytes;
            if (size > pkt->dwCapacity) continue;
            std::memset(pkt->pData, m_audio & 0x7F, size);
            pkt->format = m_af;
            pkt->dwDataLength = m_file->audioBytes;
            pkt->pPrivate = m_file->privateBytes ? pkt->pData + m_file->audioBytes : nullptr;
            pkt->dwPrivateLength = m_file->privateBytes;
            pkt->llTimestamp = int64_t{m_audio} * 1000000000;
            ++m_audio;
            return pkt;
        }
        return nullptr;
    }
    AudioPacket* ReadAudio(AudioPacket**) override { return nullptr; }
    void SkipAudio() override { ++m_audio; }
    void FreeVideoFrame(VideoPicture* pic) override { ReleasePicture(pic); }
    void FreeAudioFrame(AudioPacket* pkt) override { FreeAudioPacket(pkt); }
    uint64_t GetFrameDuration() override {
        return m_file ? static_cast<uint64_t>(m_file->Duration()) : 0;
    }
    int GetFrameRate() override { return m_file ? m_file->fps : 0; }
    int GetTotalFrames() override { return m_file ? m_file->frames : 0; }
    int SeekVideoExact(int frame) override {
        if (!m_file || frame < 0 || frame >= m_file->frames) return -1;
        m_cur = frame;
        m_audio = m_file->fps > 0 ? frame / m_file->fps : 0;
        return frame;
    }
    // Lands on the first frame of the second holding the frame, as the reader's aligned seek.
    int SeekVideoSynced(int frame) override {
        if (!m_file || frame < 0 || frame >= m_file->frames) return -1;
        const int fps = m_file->fps > 0 ? m_file->fps : 1;
        m_cur = frame / fps * fps;
        m_audio = m_cur / fps;
        return m_cur;
    }
    uint64_t GetCurrentTime() override {
        return m_file ? static_cast<uint64_t>(m_cur * m_file->Duration()) : 0;
    }
    int GetCurrentFrame() override { return m_file ? m_cur : 0; }
    const char* GetFileName() override { return m_file ? m_path.c_str() : nullptr; }

    std::function<void()> onVideoRead;  // a slow card: runs before each read into a store
    int opens = 0;
    int closes = 0;
    int videoReads = 0;
    const uint8_t* maxWriteEnd = nullptr;  // farthest byte a read was allowed to write

private:
    void Fill(VideoPicture* pic, uint32_t size) {
        std::memset(pic->pData, 0x5A, size);
        const uint32_t n = static_cast<uint32_t>(m_cur);
        if (size >= 8) {
            std::memcpy(pic->pData, &n, 4);
            std::memcpy(pic->pData + size - 4, &n, 4);
        }
        pic->format = m_vf;
        pic->dwDataLength = size;
        pic->dwFrameNumber = n;
        pic->llTimestamp = int64_t{m_cur} * m_file->Duration();
        pic->dwFlags = 0x10;
    }

    const FakeLibrary* m_lib;
    const FakeFile* m_file = nullptr;
    std::string m_path;
    int m_cur = 0;
    int m_audio = 0;
    VideoFormatInfo m_vf{};
    AudioFormatInfo m_af{};
    AviWaveFormat m_wave{};
};

// A picture's own bytes say which frame it is; a picture whose bytes were overwritten by a later
// read no longer does.
inline bool PictureIntact(const VideoPicture* pic) {
    if (!pic->pData || pic->dwDataLength < 8) return true;
    uint32_t head = 0, tail = 0;
    std::memcpy(&head, pic->pData, 4);
    std::memcpy(&tail, pic->pData + pic->dwDataLength - 4, 4);
    return head == pic->dwFrameNumber && tail == pic->dwFrameNumber;
}

// A sound card that plays each packet's second after what it holds already. A muted packet
// (no data) is not played and reports nothing queued, as the real player's sink does.
struct SoundModel {
    int Write(const AudioPacket& pkt, int32_t* latency) {
        *latency = 0;
        if (!pkt.pData) return 0;
        const int64_t now = static_cast<int64_t>(GetTickNanoseconds());
        int64_t end = queuedEnd.load();
        if (end < now) end = now;
        *latency = static_cast<int32_t>((end - now) / 1000000);
        queuedEnd.store(end + 1000000000);
        return 0;
    }
    void Flush() { queuedEnd.store(0); }
    std::atomic<int64_t> queuedEnd{0};
};

class TestPlayer : public PlayCtrl {
public:
    using PlayCtrl::StoreRoom;
    struct Shown {
        uint32_t frame;
        uint32_t list;
        MediaDecoderInstance* decoder;
        int64_t atMs;
        bool intact;
    };
    struct Heard {
        int64_t time;
        bool muted;
        MediaDecoderInstance* decoder;
        int64_t atMs;
    };
    struct Event {
        int code;
        int32_t value;
    };

    ~TestPlayer() override { Shutdown(); }

    std::vector<Shown> Pictures() const {
        std::lock_guard<std::mutex> l(m_mutex);
        return m_shown;
    }
    std::vector<Heard> Sounds() const {
        std::lock_guard<std::mutex> l(m_mutex);
        return m_heard;
    }
    std::vector<Event> Events() const {
        std::lock_guard<std::mutex> l(m_mutex);
        return m_events;
    }
    void ClearRecords() {
        std::lock_guard<std::mutex> l(m_mutex);
        m_shown.clear();
        m_heard.clear();
        m_events.clear();
    }
    bool HasEvent(int code) const {
        for (const Event& e : Events())
            if (e.code == code) return true;
        return false;
    }

    // Optional hooks, run on the loop's thread after the record is made.
    std::function<void(const VideoPicture&)> onVideo;
    // Replaces the sound-card model: result and latency of a packet.
    std::function<int(const AudioPacket&, int32_t*)> onAudio;

protected:
    int OnVideoFrame(VideoPicture* pic) override {
        {
            std::lock_guard<std::mutex> l(m_mutex);
            m_shown.push_back(
                {pic->dwFrameNumber, pic->dwListIndex, pic->pDecoder, NowMs(), PictureIntact(pic)});
        }
        if (onVideo) onVideo(*pic);
        return 0;
    }
    int OnAudioFrame(AudioPacket* pkt, int32_t* latency) override {
        {
            std::lock_guard<std::mutex> l(m_mutex);
            m_heard.push_back({pkt->llTimestamp, pkt->pData == nullptr, pkt->pDecoder, NowMs()});
        }
        if (onAudio) return onAudio(*pkt, latency);
        return sound.Write(*pkt, latency);
    }
    int OnEvent(int code, void* arg) override {
        int32_t value = 0;
        if (code == PLAYEVT_POSITION || code == PLAYEVT_TOTAL_FRAMES ||
            code == PLAYEVT_LIST_INDEX || code == PLAYEVT_SPEED_CHANGED)
            value = *static_cast<int32_t*>(arg);
        // The sound output is emptied as the real player does it.
        if (code == PLAYEVT_PAUSED || code == PLAYEVT_STOPPED || code == PLAYEVT_FINISHED ||
            code == PLAYEVT_POSITION || (code == PLAYEVT_SPEED_CHANGED && value != 4))
            sound.Flush();
        std::lock_guard<std::mutex> l(m_mutex);
        m_events.push_back({code, value});
        return 0;
    }

private:
    static int64_t NowMs() { return static_cast<int64_t>(GetTickNanoseconds() / 1000000); }

    mutable std::mutex m_mutex;
    std::vector<Shown> m_shown;
    std::vector<Heard> m_heard;
    std::vector<Event> m_events;

public:
    SoundModel sound;
};

// Runs a step-mode player's loops under a fake clock: each loop is stepped when the wait it
// asked for is over, and the clock jumps to the next loop that is due.
class StepRunner {
public:
    StepRunner() { kxp::InstallClock(&clock); }
    ~StepRunner() { kxp::InstallClock(nullptr); }

    // Until pred() holds or maxMs of clock time have passed; the result is pred().
    bool RunUntil(PlayCtrl& p, const std::function<bool()>& pred, uint32_t maxMs,
                  const std::function<void()>& afterStep = {}) {
        const uint32_t end = clock.TickCount() + maxMs;
        int sameInstant = 0;
        for (;;) {
            if (pred()) return true;
            const uint32_t now = clock.TickCount();
            if (static_cast<int32_t>(now - end) >= 0) return pred();
            bool any = false, stepped = false;
            uint32_t nextDelta = UINT32_MAX;
            for (int i = 0; i < 3; ++i) {
                const PlayWorker w = static_cast<PlayWorker>(i);
                if (!p.IsWorkerAlive(w)) {
                    m_known[i] = false;
                    continue;
                }
                any = true;
                if (!m_known[i]) {
                    m_wake[i] = now;
                    m_known[i] = true;
                }
                const int32_t due = static_cast<int32_t>(m_wake[i] - clock.TickCount());
                if (due <= 0) {
                    const WorkerStep s = p.StepWorker(w);
                    stepped = true;
                    if (s.done) {
                        m_known[i] = false;
                    } else {
                        m_wake[i] = clock.TickCount() + s.sleepMs;
                    }
                    if (afterStep) afterStep();
                    if (pred()) return true;
                } else if (static_cast<uint32_t>(due) < nextDelta) {
                    nextDelta = static_cast<uint32_t>(due);
                }
            }
            if (!any) {
                clock.Advance(1);
            } else if (stepped) {
                // Loops that only yield to each other still see time pass.
                if (++sameInstant > 2000) {
                    clock.Advance(1);
                    sameInstant = 0;
                }
            } else {
                clock.Advance(nextDelta == UINT32_MAX ? 1 : nextDelta);
                sameInstant = 0;
            }
        }
    }
    bool RunFor(PlayCtrl& p, uint32_t ms) {
        return RunUntil(
            p, [] { return false; }, ms);
    }

    kxp::FakeClock clock{100000, true};

private:
    uint32_t m_wake[3] = {};
    bool m_known[3] = {};
};

// A list of play-list entries named by the library's keys, in the order given.
inline std::vector<ListFileInfo> ListOf(const std::vector<std::string>& names) {
    std::vector<ListFileInfo> list;
    for (const std::string& n : names) list.push_back({n, 1000, 0});
    return list;
}

}  // namespace kxtest
