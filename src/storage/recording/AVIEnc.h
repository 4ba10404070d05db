#pragma once
// The recording writer: a PC-form recording (RIFF "AVI " with a header list, "00db" and "01wb"
// chunks in "movi", the "idx1" index, "AVIX" extension forms past 0x7D000000 bytes of movi data),
// written through a FileIOInstance. With a password the header window is enciphered and the
// "cryp" trailer appended when the file is closed.
//
// Calling order: Open; any sequence of WriteVideo, WriteAudio and WriteDummyVideo; FlushIndex;
// then, optionally, the private chunks through the owning codec object (they go to the stream's
// current position); Close.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "storage/recording/MediaEncoderInstance.h"
#include "storage/recording/RecordingFormat.h"
#include "storage/stream/FileIOInstance.h"

struct AviWriteState;

class AVIEnc : public MediaEncoderInstance {
public:
    explicit AVIEnc(FileIOInstance* io);
    ~AVIEnc() override;
    AVIEnc(const AVIEnc&) = delete;
    AVIEnc& operator=(const AVIEnc&) = delete;

    int Open(const char* path, int reserved1, const VideoFormatInfo* video,
             const AviCodecInfo* codec, int frameRate, const AudioFormatInfo* audio, int reserved2,
             const AviCryptInfo* crypt) override;
    int WriteVideo(const VideoPicture* picture) override;
    int WriteAudio(const AudioPacket* packet) override;
    int FlushIndex() override;
    int Close() override;
    bool IsOpen() const override { return m_state != nullptr; }

    // The same chunks from plain buffers.
    int WriteVideoData(const uint8_t* data, uint32_t length);
    int WriteAudioData(const uint8_t* data, uint32_t length, const uint8_t* priv,
                       uint32_t privLength);
    // Repeats the last video frame in the index without writing data (a dummy frame that keeps
    // the frame count in step with the audio): 0, or -1 when there is no frame to repeat or the
    // file is already in an extension form, whose chunks have no index.
    int WriteDummyVideo();
    // Whether the file has gone on into an extension form (where WriteDummyVideo cannot repeat
    // a frame).
    bool InExtensionForm() const;

    // The movi data past which a new extension form starts (tests lower it to reach that path
    // with small files). Set before Open.
    void SetExtensionThreshold(uint64_t bytes) { m_extensionThreshold = bytes; }
    // The audio stream's wave format as given, instead of the PCM one derived from the audio
    // code: for recordings in the camera's own audio form (IMA-ADPCM), which the test and demo
    // makers write. Null goes back to PCM. Set before Open.
    void SetWaveFormat(const AviWaveFormat* wave);

    // For tests and the owner: where the next chunk head goes, and the header's length.
    int64_t GetWritePosition() const;
    uint32_t GetHeaderBytes() const;

protected:
    FileIOInstance* GetWriterStream() const { return m_io; }

private:
    int OpenWrite(const char* path, const VideoFormatInfo* video, const AviCodecInfo* codec,
                  int frameRate, const AudioFormatInfo* audio);
    std::vector<uint8_t> BuildHeaders() const;
    int WriteHeaders(bool finalPass);
    int WriteTrailer();
    bool WriteAt(int64_t position, const void* data, uint32_t length);
    bool WriteRaw(const void* data, uint32_t length);
    int WriteFirstFormIndex();
    int StartRiffSegment();
    int FinishRiffSegment();
    void CountChunk(uint32_t fourcc, uint32_t flags, uint32_t length, uint32_t span);
    void FreeState();

    FileIOInstance* m_io;
    std::unique_ptr<AviWriteState> m_state;
    AviCryptInfo m_crypt{};
    uint64_t m_extensionThreshold = kExtensionFormThreshold;
    bool m_bWaveOverride = false;
    AviWaveFormat m_waveOverride{};
};
