#include <cmath>
#include <mutex>

#include "platform/sound/SoundDevice.h"
#include "platform/system/Clock.h"

namespace kxp {

struct FakeSoundDevice::Shared {
    std::mutex mutex;
    FakeSoundBuffer* last = nullptr;
    int created = 0;
};

FakeSoundDevice::FakeSoundDevice(uint32_t quantumBytes)
    : m_quantum(quantumBytes), m_shared(std::make_shared<Shared>()) {}

FakeSoundDevice::~FakeSoundDevice() = default;

std::unique_ptr<SoundBuffer> FakeSoundDevice::CreateBuffer(const PcmFormat& format,
                                                           uint32_t totalBytes,
                                                           SoundResult* result) {
    SoundResult r = m_failNext;
    m_failNext = SoundResult::Ok;
    if (r == SoundResult::Ok && (totalBytes == 0 || format.channels == 0 || format.rate == 0 ||
                                 (format.bits != 8 && format.bits != 16)))
        r = SoundResult::BadFormat;
    if (result) *result = r;
    if (r != SoundResult::Ok) return nullptr;
    auto b = std::make_unique<FakeSoundBuffer>(format, totalBytes, m_quantum, m_shared);
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->last = b.get();
    m_shared->created++;
    return b;
}

FakeSoundBuffer* FakeSoundDevice::LastBuffer() const {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->last;
}

int FakeSoundDevice::BuffersCreated() const {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->created;
}

FakeSoundBuffer::FakeSoundBuffer(const PcmFormat& f, uint32_t total, uint32_t quantum,
                                 std::shared_ptr<FakeSoundDevice::Shared> shared)
    : m_format(f), m_data(total, 0), m_quantum(quantum), m_shared(std::move(shared)) {}

FakeSoundBuffer::~FakeSoundBuffer() {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    if (m_shared->last == this) m_shared->last = nullptr;
}

uint32_t FakeSoundBuffer::Cursor() const {
    if (!m_playing) return m_base;
    uint64_t elapsedMs = static_cast<uint32_t>(GetTickCount() - m_startTick);
    uint64_t bytes = elapsedMs * m_format.BytesPerSecond() / 1000;
    if (m_quantum) bytes -= bytes % m_quantum;
    uint32_t align = m_format.channels * (m_format.bits / 8u);
    if (align > 1) bytes -= bytes % align;
    return static_cast<uint32_t>((m_base + bytes) % m_data.size());
}

bool FakeSoundBuffer::Lock(uint32_t offset, uint32_t bytes, uint8_t** part1, uint32_t* len1,
                           uint8_t** part2, uint32_t* len2) {
    if (m_locked || offset >= m_data.size() || bytes > m_data.size()) return false;
    m_locked = true;
    uint32_t first = std::min<uint32_t>(bytes, static_cast<uint32_t>(m_data.size()) - offset);
    *part1 = m_data.data() + offset;
    *len1 = first;
    if (part2) *part2 = first < bytes ? m_data.data() : nullptr;
    if (len2) *len2 = bytes - first;
    return true;
}

bool FakeSoundBuffer::Unlock() {
    bool was = m_locked;
    m_locked = false;
    return was;
}

bool FakeSoundBuffer::Play() {
    if (m_failPlay) return false;
    if (!m_playing) {
        m_startTick = GetTickCount();
        m_playing = true;
        m_starts++;
    }
    return true;
}

void FakeSoundBuffer::Stop() {
    if (!m_playing) return;
    m_base = Cursor();
    m_playing = false;
}

bool FakeSoundBuffer::SetPosition(uint32_t playCursor) {
    if (playCursor >= m_data.size()) return false;
    m_base = playCursor;
    m_startTick = GetTickCount();
    return true;
}

bool FakeSoundBuffer::GetPosition(uint32_t* playCursor, uint32_t* writeCursor) {
    if (m_failGetPosition) return false;
    uint32_t c = Cursor();
    if (playCursor) *playCursor = c;
    if (writeCursor) *writeCursor = c;
    return true;
}

float GainOfCentiDb(int32_t centiDb) {
    if (centiDb <= -10000) return 0.0f;
    if (centiDb >= 0) return 1.0f;
    return std::pow(10.0f, static_cast<float>(centiDb) / 2000.0f);
}

}  // namespace kxp
