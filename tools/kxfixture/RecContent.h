#pragma once
// The synthetic content of a fixture recording: moving pictures with the frame number and a clock
// in block digits, a tone, a GPS route, G-sensor and image-quality samples and the recording
// header. Everything is a function of the options, so a test can make the same bytes again and
// compare them with what a reader returns.
#include <cstdint>
#include <string>
#include <vector>

#include "FrameArt.h"
#include "storage/codec/FFCodec.h"
#include "storage/recording/RecordingFormat.h"

struct RecOptions {
    enum class Audio { None, Pcm, Adpcm };
    std::string file;
    int seconds = 3;
    int fps = 30;
    int width = 640;
    int height = 480;
    Audio audio = Audio::Pcm;
    bool video = true;
    std::string password;
    bool qiff = false;
    bool gps = true;
    int oem = 0;  // OEM code of the recording header; non-zero: under the code's own chunk id
};

// Reads the options after the file name; false with a reason for anything it does not know.
bool ParseRecOptions(int argc, char** argv, RecOptions* out, std::string* error);

class RecContent {
public:
    // The camera's sound: one second is one audio chunk of 16160 samples, as PCM or as 32
    // IMA-ADPCM blocks.
    static constexpr uint32_t kSampleRate = fixture::kAdpcmSampleRate;
    static constexpr uint32_t kAdpcmBlock = fixture::kAdpcmBlockBytes;
    static constexpr uint8_t kStartDate[6] = {24, 5, 17, 8, 30, 0};

    explicit RecContent(const RecOptions& options);

    int FrameCount() const { return m_o.video ? m_o.fps * m_o.seconds : 0; }
    // The JPEG of frame i (quantiser 3, full-range 4:2:2); false when the encoder fails.
    bool EncodeFrame(int i, std::vector<uint8_t>* out);
    // One second of sound: 16-bit PCM (32320 bytes) or IMA-ADPCM blocks (8192 bytes).
    std::vector<uint8_t> AudioSecond(int second) const;
    // The "USR1" record written behind the audio block of a second.
    std::vector<uint8_t> UserRecord(int second) const;
    AviWaveFormat AdpcmWave() const;

    std::vector<GpsRecord> Gps() const;
    std::vector<GSENSOR_VALENTRY> GSensor() const;
    GSensorHeader GSensorHead() const;
    std::vector<pack_iq_info2> Iq() const;
    IqHeader IqHead() const;
    KXAviHeader Header(uint16_t sizeMiB) const;

private:
    void DrawPicture(int i, AVFrame* f) const;

    RecOptions m_o;
    FFCodec m_codec;
    AVFrame* m_frame = nullptr;
    bool m_encoderReady = false;

public:
    ~RecContent();
    RecContent(const RecContent&) = delete;
    RecContent& operator=(const RecContent&) = delete;
};

// IMA-ADPCM encoding of one mono block: a 4-byte head (first sample, step index) and the
// nibbles of the following samples. samples holds 1 + 2 x (blockBytes - 4) values.
std::vector<uint8_t> EncodeImaAdpcmBlock(const int16_t* samples, size_t count, int* stepIndex);
