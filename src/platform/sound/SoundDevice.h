#pragma once
// Sound of the stand-in layer: one looping PCM buffer that the player writes block by block while
// the device plays it round and round, as the renderer expects of a sound card.
//
// The real backend is SDL2 (SoundDeviceSdl.cpp): our own ring, read by SDL's callback a period
// at a time; its play cursor moves on through the period taken last. The fake backend
// (SoundDeviceFake.cpp) moves its play cursor with the clock of Clock.h, so tests can drive
// pacing with a fake clock. The clocked backend (SoundDeviceClocked.cpp) plays nothing and moves
// its cursor by the steady clock (or one it is given), at the nominal rate or a set amount fast
// or slow.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kxp {

struct PcmFormat {
    uint16_t channels = 1;
    uint32_t rate = 8080;
    uint16_t bits = 16;
    uint32_t BytesPerSecond() const { return rate * channels * (bits / 8u); }
};

// Results of buffer creation, in the order of the failures the renderer reports.
enum class SoundResult { Ok, NoDevice, BadFormat, OutOfMemory, InvalidParam, Failed };

class SoundBuffer {
public:
    virtual ~SoundBuffer() = default;
    virtual uint32_t Size() const = 0;
    virtual PcmFormat Format() const = 0;
    // Locks bytes at offset for writing. Like a sound card's buffer it may hand back two parts
    // when the range wraps; the data is committed by Unlock.
    virtual bool Lock(uint32_t offset, uint32_t bytes, uint8_t** part1, uint32_t* len1,
                      uint8_t** part2, uint32_t* len2) = 0;
    virtual bool Unlock() = 0;
    virtual bool Play() = 0;  // looping, from the current position
    virtual void Stop() = 0;
    virtual bool IsPlaying() const = 0;
    virtual bool SetPosition(uint32_t playCursor) = 0;
    virtual bool GetPosition(uint32_t* playCursor, uint32_t* writeCursor) = 0;
    // Hundredths of a decibel, 0 = full, -10000 = silent.
    virtual void SetVolume(int32_t centiDb) = 0;
    virtual int32_t Volume() const = 0;
};

class SoundDevice {
public:
    virtual ~SoundDevice() = default;
    virtual std::unique_ptr<SoundBuffer> CreateBuffer(const PcmFormat& format, uint32_t totalBytes,
                                                      SoundResult* result) = 0;
};

// The machine's sound device, or null when there is none (or audio cannot start). A test can
// install a factory of its own; an empty function goes back to SDL.
std::unique_ptr<SoundDevice> OpenSoundDevice();
// Brings the machine's sound system up for the life of the process. main() calls it first,
// while the process still has one thread: the sound library's start-up may fork a helper, and a
// fork beside running threads (the browser's, once the map panel is made) can leave the child
// stuck on a lock that another thread held, and the program waiting for it for ever.
bool StartSoundSystem();
void InstallSoundDeviceFactory(std::function<std::unique_ptr<SoundDevice>()> factory);
std::unique_ptr<SoundDevice> OpenSdlSoundDevice();
// A device that plays nothing, its cursor running at the format's rate times `rate` by a clock
// (SoundDeviceClocked.cpp): at 1.0 what a sound card does, for measuring pacing where there is
// none; 1.03 or 0.97 is a device whose crystal runs 3 % fast or slow. `clockNs` gives the
// nanoseconds of the clock it runs by, empty for the machine's steady clock (a test gives its
// fake clock). Null for a rate that is not above 0 or is above 10.
std::unique_ptr<SoundDevice> OpenClockedSoundDevice(double rate = 1.0,
                                                    std::function<int64_t()> clockNs = {});

// Gain of a volume in hundredths of a decibel: 10^(v/2000); -10000 and below is silence.
float GainOfCentiDb(int32_t centiDb);

// The fake device: its play cursor runs at the format's byte rate on the installed clock while
// playing, in steps of `quantumBytes` (0 = no steps). It keeps the bytes written so tests can
// read them back.
class FakeSoundBuffer;
class FakeSoundDevice : public SoundDevice {
public:
    explicit FakeSoundDevice(uint32_t quantumBytes = 0);
    ~FakeSoundDevice() override;
    std::unique_ptr<SoundBuffer> CreateBuffer(const PcmFormat& format, uint32_t totalBytes,
                                              SoundResult* result) override;
    // The buffer made last (null when none, or after it was destroyed).
    FakeSoundBuffer* LastBuffer() const;
    int BuffersCreated() const;
    void FailNextCreate(SoundResult r) { m_failNext = r; }

    struct Shared;

private:
    uint32_t m_quantum;
    SoundResult m_failNext = SoundResult::Ok;
    std::shared_ptr<Shared> m_shared;
};

class FakeSoundBuffer : public SoundBuffer {
public:
    FakeSoundBuffer(const PcmFormat& f, uint32_t total, uint32_t quantum,
                    std::shared_ptr<FakeSoundDevice::Shared> shared);
    ~FakeSoundBuffer() override;
    uint32_t Size() const override { return static_cast<uint32_t>(m_data.size()); }
    PcmFormat Format() const override { return m_format; }
    bool Lock(uint32_t offset, uint32_t bytes, uint8_t** part1, uint32_t* len1, uint8_t** part2,
              uint32_t* len2) override;
    bool Unlock() override;
    bool Play() override;
    void Stop() override;
    bool IsPlaying() const override { return m_playing; }
    bool SetPosition(uint32_t playCursor) override;
    bool GetPosition(uint32_t* playCursor, uint32_t* writeCursor) override;
    void SetVolume(int32_t centiDb) override { m_volume = centiDb; }
    int32_t Volume() const override { return m_volume; }

    const uint8_t* Data() const { return m_data.data(); }
    int Starts() const { return m_starts; }
    void FailGetPosition(bool fail) { m_failGetPosition = fail; }
    void FailPlay(bool fail) { m_failPlay = fail; }

private:
    uint32_t Cursor() const;

    PcmFormat m_format;
    std::vector<uint8_t> m_data;
    uint32_t m_quantum;
    std::shared_ptr<FakeSoundDevice::Shared> m_shared;
    bool m_playing = false;
    bool m_locked = false;
    uint32_t m_base = 0;       // cursor when playback (re)started or was set
    uint32_t m_startTick = 0;  // clock when playback started
    int32_t m_volume = 0;
    int m_starts = 0;
    bool m_failGetPosition = false;
    bool m_failPlay = false;
};

}  // namespace kxp
