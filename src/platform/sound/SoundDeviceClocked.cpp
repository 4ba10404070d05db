// The clocked backend of the looping sound buffer: no sound leaves the process, and the play
// cursor is worked out from a clock (the machine's steady clock unless told otherwise) at the
// format's byte rate times a rate factor, in whole sample frames. At 1.0 it is a sound card
// whose crystal is right; SDL's dummy driver wakes on a sleep and runs some per cent fast, and
// a USB headset's crystal is off too, which the factor plays on purpose: how well the player
// keeps pictures and sound together is then measured against a device that is off by a known
// amount, not by whatever the scheduler did.
#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>

#include "platform/sound/SoundDevice.h"
#include "platform/system/Clock.h"

namespace kxp {

namespace {

class ClockedSoundBuffer final : public SoundBuffer {
public:
    ClockedSoundBuffer(const PcmFormat& f, uint32_t total, double rate,
                       std::function<int64_t()> clockNs)
        : m_format(f), m_data(total, 0), m_rate(rate), m_clockNs(std::move(clockNs)) {}

    uint32_t Size() const override { return static_cast<uint32_t>(m_data.size()); }
    PcmFormat Format() const override { return m_format; }

    bool Lock(uint32_t offset, uint32_t bytes, uint8_t** part1, uint32_t* len1, uint8_t** part2,
              uint32_t* len2) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_locked || !part1 || !len1 || offset >= m_data.size() || bytes > m_data.size())
            return false;
        m_locked = true;
        const uint32_t first = std::min<uint32_t>(bytes, Size() - offset);
        *part1 = m_data.data() + offset;
        *len1 = first;
        if (part2) *part2 = first < bytes ? m_data.data() : nullptr;
        if (len2) *len2 = bytes - first;
        return true;
    }

    bool Unlock() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        const bool was = m_locked;
        m_locked = false;
        return was;
    }

    bool Play() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_playing) {
            m_start = m_clockNs();
            m_playing = true;
        }
        return true;
    }

    void Stop() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_playing) return;
        m_base = CursorLocked();
        m_playing = false;
    }

    bool IsPlaying() const override {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_playing;
    }

    bool SetPosition(uint32_t playCursor) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (playCursor >= m_data.size()) return false;
        m_base = playCursor - playCursor % FrameBytes();
        m_start = m_clockNs();
        return true;
    }

    bool GetPosition(uint32_t* playCursor, uint32_t* writeCursor) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        const uint32_t c = CursorLocked();
        if (playCursor) *playCursor = c;
        if (writeCursor) *writeCursor = c;
        return true;
    }

    void SetVolume(int32_t centiDb) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_volume = centiDb;
    }
    int32_t Volume() const override {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_volume;
    }

private:
    uint32_t FrameBytes() const { return std::max(1u, m_format.channels * (m_format.bits / 8u)); }

    uint32_t CursorLocked() const {
        if (!m_playing) return m_base;
        const int64_t ns = m_clockNs() - m_start;
        // The device's own time: the clock's, run fast or slow by the factor (exact at 1.0 for
        // the first hundred days of play). Whole sample frames played since the start, whole
        // seconds apart so that the product never leaves 64 bits however long it plays.
        const uint64_t t =
            static_cast<uint64_t>(static_cast<double>(std::max<int64_t>(ns, 0)) * m_rate);
        const uint64_t frames =
            t / 1000000000u * m_format.rate + t % 1000000000u * m_format.rate / 1000000000u;
        const uint64_t bytes = frames * FrameBytes();
        return static_cast<uint32_t>((m_base + bytes) % m_data.size());
    }

    const PcmFormat m_format;
    std::vector<uint8_t> m_data;
    mutable std::mutex m_mutex;
    bool m_locked = false;
    bool m_playing = false;
    const double m_rate;
    const std::function<int64_t()> m_clockNs;
    uint32_t m_base = 0;  // cursor when playback started or the position was set
    int64_t m_start = 0;  // clock then, nanoseconds
    int32_t m_volume = 0;
};

class ClockedSoundDevice final : public SoundDevice {
public:
    ClockedSoundDevice(double rate, std::function<int64_t()> clockNs)
        : m_rate(rate), m_clockNs(std::move(clockNs)) {}

    std::unique_ptr<SoundBuffer> CreateBuffer(const PcmFormat& format, uint32_t totalBytes,
                                              SoundResult* result) override {
        const bool ok = totalBytes > 0 && format.channels > 0 && format.rate > 0 &&
                        (format.bits == 8 || format.bits == 16);
        if (result) *result = ok ? SoundResult::Ok : SoundResult::BadFormat;
        if (!ok) return nullptr;
        return std::make_unique<ClockedSoundBuffer>(format, totalBytes, m_rate, m_clockNs);
    }

private:
    const double m_rate;
    const std::function<int64_t()> m_clockNs;
};

}  // namespace

std::unique_ptr<SoundDevice> OpenClockedSoundDevice(double rate, std::function<int64_t()> clockNs) {
    // A device that stands still or runs backwards is no sound card; ten times too fast neither.
    if (!std::isfinite(rate) || rate <= 0.0 || rate > 10.0) return nullptr;
    return std::make_unique<ClockedSoundDevice>(rate,
                                                clockNs ? std::move(clockNs) : SteadyNanoseconds);
}

}  // namespace kxp
