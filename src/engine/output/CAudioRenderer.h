#pragma once
// The process's one sound output: a looping buffer of 60 one-second blocks. The play thread
// writes one decoded audio frame per call and learns how much sound is queued ahead of the play
// cursor, which is what the play loop paces its pictures against at normal speed.
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/sound/SoundDevice.h"

// Frame type of every audio frame the player hands over.
constexpr uint32_t ft_imaadpcm = 48;

// The audio frame handed to the renderer by the player's audio sink.
struct AudioOutputFrame {
    const uint8_t* data = nullptr;
    uint32_t fsize = 0;
    uint32_t ftype = 0;
    uint32_t reserved = 0;
    uint32_t speed = 0;
    uint64_t time = 0;  // nanoseconds
};

class CAudioRenderer {
public:
    static constexpr uint16_t kTagImaAdpcm = 17;
    static constexpr uint32_t kDefaultBlockCount = 60;

    CAudioRenderer();
    ~CAudioRenderer();
    CAudioRenderer(const CAudioRenderer&) = delete;
    CAudioRenderer& operator=(const CAudioRenderer&) = delete;

    // The process-wide renderer.
    static CAudioRenderer& Instance();

    // Opens the sound device (unless one is open) and makes the buffer. The window is where a
    // sound card would bind its focus; sound here is not tied to a window. False when there is no
    // device or no buffer: the renderer then plays nothing and reports no latency.
    bool Create(const void* window);
    // Tests: use this device instead of the machine's.
    void SetDevice(std::unique_ptr<kxp::SoundDevice> device);

    bool SetFormat(uint16_t formatTag, uint16_t channels, uint32_t rate, uint16_t bits);
    // 0 or -1; latencyMs gets the sound queued ahead of the play cursor in milliseconds.
    int Process(const AudioOutputFrame& frame, uint32_t* latencyMs);
    // The sound still queued ahead of the play cursor now, without writing: 0 and the
    // milliseconds, or -1 when nothing plays or the cursor is not within the sound written.
    int Queued(uint32_t* latencyMs) const;
    void Flush();
    void SetVolume(int32_t centiDb);
    void ReleaseBuffer();

    // Read-outs for the play loop and tests.
    uint32_t BlockSize() const;
    uint32_t BlockCount() const { return m_blockCount; }
    uint32_t WritePosition() const;
    uint32_t WrapMark() const;
    bool IsPlaying() const;
    bool HasBuffer() const;
    int32_t StoredVolume() const;

private:
    // Bytes queued ahead of the play cursor `play`, or one of these two: the cursor has overtaken
    // the writer, or the writer is more than half the buffer ahead of it.
    static constexpr int64_t kPlayerAhead = -1;
    static constexpr int64_t kWriterFarAhead = -2;
    int64_t QueuedBytesLocked(uint32_t play) const;
    uint32_t MsOfLocked(int64_t bytes) const;
    bool CreateBufferLocked();
    void StopAndResetLocked();
    uint32_t TotalLocked() const { return m_blockSize * m_blockCount; }

    mutable std::mutex m_mutex;
    uint32_t m_writePos = 0;
    uint32_t m_wrapMark = 0;
    bool m_playing = false;
    int32_t m_volume = 0;
    uint16_t m_formatTag = kTagImaAdpcm;
    uint16_t m_channels = 1;
    uint32_t m_rate = 8080;
    uint16_t m_bits = 16;
    std::unique_ptr<kxp::SoundDevice> m_device;
    std::unique_ptr<kxp::SoundBuffer> m_buffer;
    uint32_t m_blockSize = 16160;
    uint32_t m_blockCount = kDefaultBlockCount;
};
