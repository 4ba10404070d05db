// SDL2 backend of the looping sound buffer. SDL asks for sound on its own thread; the callback
// copies from our ring at the play cursor, applies the volume and zeroes what it consumed, so a
// writer that falls behind leaves silence rather than sound from a minute ago.
//
// SDL takes a period of about 60 ms at a time, and plays it while it waits for the next. The
// play cursor moves through the period taken last at the format's rate, as a sound card's does
// through its buffer, instead of jumping a period at each call: the player reads the sound's
// queue from it once a second to keep the pictures on the sound.
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/sound/SoundDevice.h"
#include "platform/system/Clock.h"

namespace kxp {

namespace {

std::mutex g_factoryMutex;
std::function<std::unique_ptr<SoundDevice>()> g_factory;

// Keeps SDL's audio subsystem up while a device or a buffer needs it.
struct SdlAudioRef {
    bool ok = false;
    SdlAudioRef() { ok = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0; }
    ~SdlAudioRef() {
        if (ok) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
};

// A device the device thread opens for a buffer. The buffer waits for it before it first plays;
// a buffer that goes first leaves the device to the thread, which closes it.
struct PendingOpen {
    std::mutex mutex;
    std::condition_variable opened;
    SDL_AudioSpec want{};
    bool finished = false;   // the open was tried: dev is the device, or 0
    bool abandoned = false;  // the buffer is gone
    SDL_AudioDeviceID dev = 0;
    uint16_t samples = 0;
};

// Closing an SDL device waits for its audio thread, which sleeps for up to a period or two:
// tens of milliseconds on the thread that changes the format when a file opens, before its first
// picture. A paused device calls its callback no more, so the device thread closes it. A driver
// with a single output device refuses the next one until the one before is closed: a buffer made
// meanwhile has its device opened here too, behind the closes, and the file's first picture does
// not wait for them.
class SdlDeviceThread {
public:
    SdlDeviceThread() : m_thread([this] { Run(); }) {}
    ~SdlDeviceThread() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();  // does what is still queued first
    }
    SdlDeviceThread(const SdlDeviceThread&) = delete;
    SdlDeviceThread& operator=(const SdlDeviceThread&) = delete;

    void Close(SDL_AudioDeviceID dev, std::shared_ptr<SdlAudioRef> ref) {
        Queue({dev, std::move(ref), nullptr});
    }

    void Open(std::shared_ptr<PendingOpen> open, std::shared_ptr<SdlAudioRef> ref) {
        Queue({0, std::move(ref), std::move(open)});
    }

    // True while devices are queued or being closed or opened.
    bool Busy() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return !m_queue.empty() || m_working;
    }

private:
    struct Job {
        SDL_AudioDeviceID close;            // a device to close, or 0
        std::shared_ptr<SdlAudioRef> ref;   // SDL's audio stays up until the job is done
        std::shared_ptr<PendingOpen> open;  // a device to open, or null
    };

    void Queue(Job job) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_queue.push_back(std::move(job));
        }
        m_wake.notify_one();
    }

    static void OpenFor(PendingOpen& p) {
        {
            std::lock_guard<std::mutex> lock(p.mutex);
            if (p.abandoned) return;
        }
        // The device opens paused, and the callback, which reads the buffer, does not run until
        // the buffer itself starts it: a buffer gone meanwhile is never called.
        SDL_AudioSpec have{};
        const SDL_AudioDeviceID dev = SDL_OpenAudioDevice(nullptr, 0, &p.want, &have, 0);
        std::unique_lock<std::mutex> lock(p.mutex);
        if (p.abandoned) {
            lock.unlock();
            if (dev) SDL_CloseAudioDevice(dev);
            return;
        }
        p.dev = dev;
        p.samples = have.samples;
        p.finished = true;
        lock.unlock();
        p.opened.notify_all();
    }

    void Run() {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
            if (m_queue.empty()) return;  // stopping, nothing left
            std::vector<Job> batch;
            batch.swap(m_queue);
            m_working = true;
            lock.unlock();
            // In the order handed over: a device opens once the ones before it are closed.
            for (Job& job : batch) {
                if (job.close) SDL_CloseAudioDevice(job.close);
                if (job.open) OpenFor(*job.open);
            }
            batch.clear();
            lock.lock();
            m_working = false;
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_working = false;
    std::vector<Job> m_queue;
    bool m_stop = false;
    std::thread m_thread;  // last: it starts once everything it uses is there
};

class SdlSoundBuffer final : public SoundBuffer {
public:
    SdlSoundBuffer(std::shared_ptr<SdlAudioRef> ref, std::weak_ptr<SdlDeviceThread> thread,
                   const PcmFormat& f, uint32_t total)
        : m_ref(std::move(ref)), m_thread(std::move(thread)), m_format(f), m_ring(total, 0) {}

    ~SdlSoundBuffer() override {
        if (m_pending) {
            std::lock_guard<std::mutex> lock(m_pending->mutex);
            if (m_pending->finished)
                m_dev = m_pending->dev;  // opened, never started
            else
                m_pending->abandoned = true;  // the device thread closes what it opens
        }
        if (!m_dev) return;
        // Once paused, SDL calls the callback, which reads this object, no more.
        SDL_PauseAudioDevice(m_dev, 1);
        if (std::shared_ptr<SdlDeviceThread> thread = m_thread.lock()) {
            thread->Close(m_dev, m_ref);
        } else {
            SDL_CloseAudioDevice(m_dev);
        }
    }

    // Opens the device here, or while earlier devices are still closing, on the device thread
    // right behind them.
    SoundResult OpenDevice() {
        std::shared_ptr<SdlDeviceThread> thread = m_thread.lock();
        if (thread && thread->Busy()) return OpenBehind(*thread);
        const SoundResult r = Open();
        // A driver with a single output device refuses a second one while the one before is
        // still closing (handed over meanwhile by another buffer).
        if (r != SoundResult::Ok && thread && thread->Busy()) return OpenBehind(*thread);
        return r;
    }

private:
    // About 60 ms, a power of two as SDL prefers: 1024 samples at the camera's 16,160 Hz. A
    // short period wakes SDL's thread that much more often for nothing, and a driver that
    // sleeps whole milliseconds for it (SDL's dummy driver) runs the sound fast by the fraction
    // it cuts off: 5 % at 256 samples, 0.6 % at 1024.
    static uint16_t PeriodSamples(uint32_t rate) {
        uint32_t samples = 256;
        while (samples < 8192 && samples * 2 <= rate * 64 / 1000) samples *= 2;
        return static_cast<uint16_t>(samples);
    }

    SDL_AudioSpec Wanted() {
        SDL_AudioSpec want{};
        want.freq = static_cast<int>(m_format.rate);
        want.format = m_format.bits == 8 ? AUDIO_U8 : AUDIO_S16LSB;
        want.channels = static_cast<Uint8>(m_format.channels);
        want.samples = PeriodSamples(m_format.rate);
        want.callback = &SdlSoundBuffer::Callback;
        want.userdata = this;
        return want;
    }

    SoundResult Open() {
        SDL_AudioSpec want = Wanted();
        SDL_AudioSpec have{};
        const SDL_AudioDeviceID dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (!dev) return SoundResult::NoDevice;
        Adopt(dev, have.samples);
        return SoundResult::Ok;
    }

    SoundResult OpenBehind(SdlDeviceThread& thread) {
        m_pending = std::make_shared<PendingOpen>();
        m_pending->want = Wanted();
        thread.Open(m_pending, m_ref);
        return SoundResult::Ok;
    }

    // Takes over the device the device thread opened, once it is there.
    void AwaitDevice() {
        if (!m_pending) return;
        {
            std::unique_lock<std::mutex> lock(m_pending->mutex);
            m_pending->opened.wait(lock, [this] { return m_pending->finished; });
            if (m_pending->dev) Adopt(m_pending->dev, m_pending->samples);
        }
        m_pending.reset();
    }

    void Adopt(SDL_AudioDeviceID dev, uint16_t samples) {
        m_dev = dev;
        m_period = static_cast<uint32_t>(samples) * m_format.channels * (m_format.bits / 8u);
    }

public:
    uint32_t Size() const override { return static_cast<uint32_t>(m_ring.size()); }
    PcmFormat Format() const override { return m_format; }

    bool Lock(uint32_t offset, uint32_t bytes, uint8_t** part1, uint32_t* len1, uint8_t** part2,
              uint32_t* len2) override {
        if (m_locked || offset >= m_ring.size() || bytes > m_ring.size()) return false;
        m_staging.assign(bytes, 0);
        m_lockOffset = offset;
        m_locked = true;
        uint32_t first = std::min<uint32_t>(bytes, Size() - offset);
        *part1 = m_staging.data();
        *len1 = first;
        if (part2) *part2 = first < bytes ? m_staging.data() + first : nullptr;
        if (len2) *len2 = bytes - first;
        return true;
    }

    bool Unlock() override {
        if (!m_locked) return false;
        m_locked = false;
        std::lock_guard<std::mutex> lock(m_mutex);
        uint32_t n = static_cast<uint32_t>(m_staging.size());
        uint32_t first = std::min<uint32_t>(n, Size() - m_lockOffset);
        std::memcpy(m_ring.data() + m_lockOffset, m_staging.data(), first);
        if (first < n) std::memcpy(m_ring.data(), m_staging.data() + first, n - first);
        return true;
    }

    // A device still opening behind earlier ones is waited for; one that did not open is tried
    // once more.
    bool Play() override {
        AwaitDevice();
        if (!m_dev && Open() != SoundResult::Ok) return false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_taken = 0;  // the cursor holds until the device takes its first period
        }
        m_playing.store(true);
        SDL_PauseAudioDevice(m_dev, 0);
        return true;
    }

    void Stop() override {
        m_playing.store(false);
        if (m_dev) SDL_PauseAudioDevice(m_dev, 1);
    }

    bool IsPlaying() const override { return m_playing.load(); }

    bool SetPosition(uint32_t playCursor) override {
        if (playCursor >= m_ring.size()) return false;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_cursor = playCursor;
        m_taken = 0;
        return true;
    }

    // The play cursor lies in the period the device took last, as far into it as the time since
    // it took it; the write cursor behind the end of what it took.
    bool GetPosition(uint32_t* playCursor, uint32_t* writeCursor) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        const uint32_t end = m_cursor;
        uint32_t play = end;
        if (m_playing.load() && m_taken > 0) {
            const int64_t ns = std::max<int64_t>(SteadyNanoseconds() - m_takenAt, 0);
            const uint32_t align = m_format.channels * (m_format.bits / 8u);
            uint64_t into = static_cast<uint64_t>(ns) * m_format.BytesPerSecond() / 1000000000u;
            into -= into % align;
            // The period began m_taken bytes before its end (a period is never longer than the
            // ring: SDL's is a few kilobytes, the ring seconds).
            if (into < m_taken)
                play = static_cast<uint32_t>((end + Size() - m_taken + into) % Size());
        }
        if (playCursor) *playCursor = play;
        if (writeCursor) *writeCursor = static_cast<uint32_t>((end + m_period) % Size());
        return true;
    }

    void SetVolume(int32_t centiDb) override { m_volume.store(centiDb); }
    int32_t Volume() const override { return m_volume.load(); }

private:
    static void Callback(void* user, Uint8* stream, int len) {
        static_cast<SdlSoundBuffer*>(user)->Fill(stream, static_cast<uint32_t>(len));
    }

    void Fill(uint8_t* out, uint32_t len) {
        const uint8_t silence = m_format.bits == 8 ? 0x80 : 0;
        if (!m_playing.load()) {
            std::memset(out, silence, len);
            return;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        uint32_t cur = m_cursor;
        m_taken = len;
        m_takenAt = SteadyNanoseconds();
        uint32_t done = 0;
        while (done < len) {
            uint32_t n = std::min<uint32_t>(len - done, Size() - cur);
            std::memcpy(out + done, m_ring.data() + cur, n);
            std::memset(m_ring.data() + cur, silence, n);
            done += n;
            cur = (cur + n) % Size();
        }
        m_cursor = cur;
        ApplyGain(out, len);
    }

    void ApplyGain(uint8_t* out, uint32_t len) {
        int32_t v = m_volume.load();
        if (v >= 0) return;
        float g = GainOfCentiDb(v);
        if (m_format.bits == 16) {
            for (uint32_t i = 0; i + 1 < len; i += 2) {
                int16_t s = static_cast<int16_t>(out[i] | (out[i + 1] << 8));
                int16_t r = static_cast<int16_t>(static_cast<float>(s) * g);
                out[i] = static_cast<uint8_t>(r & 0xff);
                out[i + 1] = static_cast<uint8_t>((static_cast<uint16_t>(r) >> 8) & 0xff);
            }
        } else {
            for (uint32_t i = 0; i < len; ++i)
                out[i] = static_cast<uint8_t>(128 + static_cast<int>((out[i] - 128) * g));
        }
    }

    std::shared_ptr<SdlAudioRef> m_ref;
    std::weak_ptr<SdlDeviceThread> m_thread;
    PcmFormat m_format;
    std::vector<uint8_t> m_ring;
    std::vector<uint8_t> m_staging;
    uint32_t m_lockOffset = 0;
    bool m_locked = false;
    uint32_t m_period = 0;
    SDL_AudioDeviceID m_dev = 0;
    std::shared_ptr<PendingOpen> m_pending;  // the device while the device thread opens it
    std::mutex m_mutex;
    // Under m_mutex: the end of what the device took, and the period it took last (its bytes, 0
    // when none since the cursor was set or play began, and when).
    uint32_t m_cursor = 0;
    uint32_t m_taken = 0;
    int64_t m_takenAt = 0;
    std::atomic<bool> m_playing{false};
    std::atomic<int32_t> m_volume{0};
};

class SdlSoundDevice final : public SoundDevice {
public:
    explicit SdlSoundDevice(std::shared_ptr<SdlAudioRef> ref) : m_ref(std::move(ref)) {
        // Without a device thread buffers open and close their devices themselves.
        try {
            m_thread = std::make_shared<SdlDeviceThread>();
        } catch (const std::exception&) {
            m_thread.reset();
        }
    }
    std::unique_ptr<SoundBuffer> CreateBuffer(const PcmFormat& format, uint32_t totalBytes,
                                              SoundResult* result) override {
        SoundResult r = SoundResult::Ok;
        if (totalBytes == 0 || format.channels == 0 || format.channels > 8 || format.rate == 0 ||
            (format.bits != 8 && format.bits != 16))
            r = SoundResult::BadFormat;
        std::unique_ptr<SdlSoundBuffer> b;
        if (r == SoundResult::Ok) {
            b = std::make_unique<SdlSoundBuffer>(m_ref, m_thread, format, totalBytes);
            // The device opens with its buffer, so that its clock runs from the start as the
            // renderer expects; a device that cannot open is reported here. Behind a device
            // still closing it opens on the device thread, and the buffer's first play waits
            // for it.
            r = b->OpenDevice();
            if (r != SoundResult::Ok) b.reset();
        }
        if (result) *result = r;
        return b;
    }

private:
    std::shared_ptr<SdlAudioRef> m_ref;
    std::shared_ptr<SdlDeviceThread> m_thread;
};

}  // namespace

std::unique_ptr<SoundDevice> OpenSdlSoundDevice() {
    auto ref = std::make_shared<SdlAudioRef>();
    if (!ref->ok) return nullptr;
    return std::make_unique<SdlSoundDevice>(std::move(ref));
}

bool StartSoundSystem() {
    static const auto ref = std::make_shared<SdlAudioRef>();
    return ref->ok;
}

std::unique_ptr<SoundDevice> OpenSoundDevice() {
    std::function<std::unique_ptr<SoundDevice>()> f;
    {
        std::lock_guard<std::mutex> lock(g_factoryMutex);
        f = g_factory;
    }
    return f ? f() : OpenSdlSoundDevice();
}

void InstallSoundDeviceFactory(std::function<std::unique_ptr<SoundDevice>()> factory) {
    std::lock_guard<std::mutex> lock(g_factoryMutex);
    g_factory = std::move(factory);
}

}  // namespace kxp
