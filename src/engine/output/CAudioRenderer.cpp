#include "engine/output/CAudioRenderer.h"

#include <cstring>

#include "platform/system/DebugLog.h"
#include "storage/codec/ImaAdpcm.h"

using kxp::DebugPrint;

namespace {

// The camera's ADPCM frames are 256-byte blocks, one channel.
constexpr uint32_t kAdpcmBlockAlign = 256;
// DirectSound's lowest volume, in hundredths of a decibel: -100 dB.
constexpr int32_t kSilent = -10000;

void TraceCreateResult(kxp::SoundResult r) {
    switch (r) {
        case kxp::SoundResult::Ok:
            DebugPrint("DirectSound: create buffer ok\n");
            break;
        case kxp::SoundResult::NoDevice:
            DebugPrint(
                "DirectSound: the IDirectSound8::Initialize() method has not been called or has "
                "not been called successfully before other methods were called\n");
            break;
        case kxp::SoundResult::BadFormat:
            DebugPrint("DirectSound: wave format is not supported\n");
            break;
        case kxp::SoundResult::OutOfMemory:
            DebugPrint(
                "DirectSound: the DirectSound subsystem could not allocate sufficient memory to "
                "complete the caller's request\n");
            break;
        case kxp::SoundResult::InvalidParam:
            DebugPrint("DirectSound: an invalid parameter was passed to the returning function\n");
            break;
        default:
            DebugPrint("DirectSound: create buffer failed with 0x%08x\n", static_cast<unsigned>(r));
            break;
    }
}

}  // namespace

CAudioRenderer::CAudioRenderer() = default;

CAudioRenderer::~CAudioRenderer() {
    ReleaseBuffer();
}

CAudioRenderer& CAudioRenderer::Instance() {
    static CAudioRenderer renderer;
    return renderer;
}

// The buffer is dropped before the device that made it. No new buffer is made here, so Create has
// to follow.
void CAudioRenderer::SetDevice(std::unique_ptr<kxp::SoundDevice> device) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_buffer.reset();
    m_device = std::move(device);
}

// Calling it again keeps an open device and an existing buffer. If only the buffer fails, the
// device stays open and a later call can try again.
bool CAudioRenderer::Create(const void* /*window*/) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_device) {
        m_device = kxp::OpenSoundDevice();
        if (!m_device) {
            DebugPrint("DirectSound: DirectSoundCreate8 cannot create DirectSound Object!\n");
            DebugPrint("CAudioCtx: can't create DirectSound Object...\n");
            return false;
        }
    }
    if (!m_buffer) CreateBufferLocked();
    return m_buffer != nullptr;
}

bool CAudioRenderer::CreateBufferLocked() {
    m_buffer.reset();
    if (!m_device || m_blockSize == 0) return false;
    kxp::PcmFormat f;
    f.channels = m_channels;
    f.rate = m_rate;
    f.bits = m_bits;
    kxp::SoundResult r = kxp::SoundResult::Failed;
    m_buffer = m_device->CreateBuffer(f, TotalLocked(), &r);
    TraceCreateResult(m_buffer ? kxp::SoundResult::Ok : r);
    return m_buffer != nullptr;
}

// Changing the format discards all queued sound; repeating the current one returns early and
// leaves playback undisturbed.
bool CAudioRenderer::SetFormat(uint16_t formatTag, uint16_t channels, uint32_t rate,
                               uint16_t bits) {
    // The buffer always holds 16-bit PCM for ADPCM sources.
    if (formatTag == kTagImaAdpcm && bits == 4) bits = 16;
    std::lock_guard<std::mutex> lock(m_mutex);
    // Bits count too: an 8-bit source after a 16-bit one needs another block size.
    if (formatTag == m_formatTag && channels == m_channels && rate == m_rate && bits == m_bits)
        return true;
    m_playing = false;
    m_writePos = 0;
    m_wrapMark = 0;
    if (m_buffer) {
        m_buffer->SetVolume(kSilent);
        m_buffer->Stop();
        m_buffer->SetPosition(0);
    }
    m_buffer.reset();
    // A format with no samples (or absurd ones) would give a zero block: play nothing instead.
    if (channels == 0 || channels > 8 || rate == 0 || rate > 384000 || (bits != 8 && bits != 16)) {
        DebugPrint("CAudioRenderer::SetFormat refused: tag %u channels %u rate %u bits %u\n",
                   formatTag, channels, rate, bits);
        // A zero block size makes Process return -1 and stops CreateBufferLocked from building a
        // buffer.
        m_blockSize = 0;
        return false;
    }
    m_formatTag = formatTag;
    m_channels = channels;
    m_rate = rate;
    m_bits = bits;
    // Bytes in one second: 1 channel at 8080 Hz and 16 bits gives 16 * 8080 / 8 = 16160. The
    // limits checked above keep 60 such blocks within 32 bits.
    m_blockSize = static_cast<uint32_t>(channels) * (static_cast<uint32_t>(bits) * rate / 8);
    return CreateBufferLocked();
}

// Needs a non-null m_buffer. Process carries on after this call: the current frame goes to offset
// 0 and restarts playback, so only the older queued sound is lost.
void CAudioRenderer::StopAndResetLocked() {
    m_playing = false;
    m_buffer->Stop();
    m_wrapMark = 0;
    m_writePos = 0;
    m_buffer->SetPosition(0);
}

int CAudioRenderer::Process(const AudioOutputFrame& frame, uint32_t* latencyMs) {
    std::lock_guard<std::mutex> lock(m_mutex);
    uint32_t latency = 0;
    if (latencyMs) *latencyMs = 0;
    if (!m_buffer || m_blockSize == 0) {
        DebugPrint("CAudioCtx::Process ddsound init failed cuz no device or something \n");
        return -1;
    }
    const uint32_t B = m_blockSize;
    const uint32_t total = TotalLocked();

    if (m_playing) {
        uint32_t play = 0, write = 0;
        if (!m_buffer->GetPosition(&play, &write)) {
            m_playing = false;
            m_buffer->Stop();
            m_wrapMark = m_writePos = 0;
            m_buffer->SetPosition(0);
            DebugPrint("CAudioCtx::Process GetCurrentPosition failed \n");
            return -1;
        }
        const int64_t queued = QueuedBytesLocked(play);
        if (queued == kPlayerAhead) {
            DebugPrint(
                "CAudioCtx::Process Stop playing, &&&&&&&&&&&&&&&&&&&& play pos %d > current "
                "pos %d ,  diff %d\n",
                static_cast<int>(play), static_cast<int>(m_writePos),
                static_cast<int>(play - m_writePos));
            StopAndResetLocked();
        } else if (queued == kWriterFarAhead) {
            DebugPrint(
                "CAudioCtx::Process Stop playing, &&&&&&&&&&&&&&&&&&&& current pos %d > play pos "
                "%d too much , diff %d\n",
                static_cast<int>(m_writePos), static_cast<int>(play),
                static_cast<int>(m_writePos - play));
            StopAndResetLocked();
        } else {
            // The play cursor has followed the writer across the wrap.
            if (play <= m_writePos) m_wrapMark = 0;
            latency = MsOfLocked(queued);
        }
    } else {
        m_wrapMark = m_writePos = 0;
        if (!m_buffer->SetPosition(0)) {
            DebugPrint("CAudioCtx::Process SetCurrentPosition failed \n");
            return -1;
        }
    }
    if (latencyMs) *latencyMs = latency;

    const bool skip = frame.fsize < 1 || frame.ftype != ft_imaadpcm || !frame.data;
    if (skip)
        DebugPrint(
            "CAudioCtx::Process audio data ????? afrm.fsize %d < 1 || afrm.ftype %d != "
            "ft_imaadpcm  \n",
            static_cast<int>(frame.fsize), static_cast<int>(frame.ftype));

    uint8_t *p1 = nullptr, *p2 = nullptr;
    uint32_t n1 = 0, n2 = 0;
    if (!m_buffer->Lock(m_writePos, B, &p1, &n1, &p2, &n2)) {
        m_buffer->Unlock();
        DebugPrint("CAudioCtx::Process2 DSERR_BUFFERLOST \n");
        return -1;
    }
    if (p2 || n2 != 0 || n1 != B) {
        m_buffer->Unlock();
        DebugPrint("CAudioCtx::Process m_pDSBuf8->Unlock continue\n");
        return -1;
    }
    if (skip) {
        // A skipped frame's block is silenced: left alone it would replay the sound written
        // there a minute earlier.
        std::memset(p1, 0, B);
    } else if (frame.fsize == B) {
        std::memcpy(p1, frame.data, B);
    } else {
        int used = 0;
        if (m_formatTag == kTagImaAdpcm || m_formatTag == 2)
            used = ImaAdpcmConvert(frame.data, p1, IMA_OP_DECODE_MONO, frame.fsize,
                                   kAdpcmBlockAlign, m_bits == 16, false, nullptr, B);
        if (static_cast<uint32_t>(used) != B) {
            std::memset(p1, 0, B);
            DebugPrint("CAudioCtx::Process used!=DSB8_NOTIFY_SIZE \n");
        }
    }
    m_buffer->Unlock();

    m_writePos += B;
    if (static_cast<uint64_t>(m_writePos) + B > total) {
        m_wrapMark = m_writePos;
        m_writePos = 0;
    }
    if (skip) return 0;

    if (!m_playing) {
        m_buffer->SetPosition(0);
        m_buffer->SetVolume(m_volume);
        if (m_buffer->Play()) {
            m_playing = true;
            DebugPrint("CAudioCtx::Process Audio start to play ~~~~~~~~~~~~ \n");
        } else {
            m_writePos = m_wrapMark = 0;
            DebugPrint("CAudioCtx::Process Start to play failed XXX \n");
            return -1;
        }
    }
    return 0;
}

int64_t CAudioRenderer::QueuedBytesLocked(uint32_t play) const {
    const uint32_t total = TotalLocked();
    if (play > m_writePos) {
        // The writer wrapped to the buffer's start and the play cursor has not yet.
        if (m_wrapMark != 0 && play > total / 2) {
            const int64_t queued = static_cast<int64_t>(m_wrapMark) - play + m_writePos;
            return queued < 0 ? 0 : queued;
        }
        return kPlayerAhead;
    }
    if (m_writePos - play > total / 2) return kWriterFarAhead;
    return m_writePos - play;
}

uint32_t CAudioRenderer::MsOfLocked(int64_t bytes) const {
    // 64-bit: a large PCM format's byte distances times 1000 pass 32 bits.
    return static_cast<uint32_t>(static_cast<uint64_t>(bytes) * 1000 / m_blockSize);
}

int CAudioRenderer::Queued(uint32_t* latencyMs) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (latencyMs) *latencyMs = 0;
    if (!m_buffer || m_blockSize == 0 || !m_playing) return -1;
    uint32_t play = 0;
    if (!m_buffer->GetPosition(&play, nullptr)) return -1;
    const int64_t queued = QueuedBytesLocked(play);
    // A cursor past the sound written (it plays what was there before) or one the writer is
    // far ahead of tells nothing of what is heard; the next frame written resets the buffer.
    if (queued < 0) return -1;
    if (latencyMs) *latencyMs = MsOfLocked(queued);
    return 0;
}

// Keeps the buffer and m_volume, so the next playable frame starts at offset 0 with the volume
// restored.
void CAudioRenderer::Flush() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_playing = false;
    m_writePos = m_wrapMark = 0;
    if (m_buffer) {
        m_buffer->SetVolume(kSilent);
        m_buffer->Stop();
        m_buffer->SetPosition(0);
    }
}

// Ignored without a buffer, and m_volume then keeps its old value, so call it after Create has
// succeeded.
void CAudioRenderer::SetVolume(int32_t centiDb) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_buffer) return;
    m_volume = centiDb;
    m_buffer->SetVolume(centiDb);
}

// Takes the non-recursive mutex itself, so it must not be called with the lock held. The device
// and format stay, and Create can rebuild the buffer from them.
void CAudioRenderer::ReleaseBuffer() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_buffer) return;
    m_playing = false;
    m_writePos = m_wrapMark = 0;
    m_buffer->SetVolume(kSilent);
    m_buffer->Stop();
    m_buffer->SetPosition(0);
    m_buffer.reset();
}

// Each of these read-outs locks separately, so two values read in a row may come from either side
// of a Process call.
uint32_t CAudioRenderer::BlockSize() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_blockSize;
}
uint32_t CAudioRenderer::WritePosition() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_writePos;
}
uint32_t CAudioRenderer::WrapMark() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_wrapMark;
}
bool CAudioRenderer::IsPlaying() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_playing;
}
bool CAudioRenderer::HasBuffer() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_buffer != nullptr;
}
int32_t CAudioRenderer::StoredVolume() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_volume;
}
