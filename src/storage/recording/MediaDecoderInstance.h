#pragma once
// The recording reader as the player, the export job and the private-data readers see it. AVIDec
// is the one implementation.
#include <cstdint>

#include "storage/recording/MediaRecords.h"
#include "storage/recording/RecordingFormat.h"

// One raw chunk of a recording. The buffer belongs to the record and grows to fit each chunk (and
// the private record behind it) that is read into it; FreeChunk releases both.
struct AviChunk {
    uint32_t fourcc;
    uint32_t length;         // data bytes in buffer
    uint8_t* buffer;         // data, then the chunk's private trailer (see trailerLength)
    uint32_t capacity;       // bytes buffer can hold
    uint32_t trailerLength;  // bytes of "RLOG" / "USR1" record behind the data, 0 when none
};

class MediaDecoderInstance {
public:
    virtual ~MediaDecoderInstance() = default;

    // 0 on success, 1 on failure. Without parse only the file's identifier is read.
    virtual int Open(const char* path, bool parse) = 0;
    virtual bool IsOpen() const = 0;
    virtual void Close() = 0;
    virtual const VideoFormatInfo* GetVideoFormat() = 0;
    virtual const AudioFormatInfo* GetAudioFormat() = 0;
    virtual const AviWaveFormat* GetWaveFormat() = 0;
    // The next video or audio chunk, raw; null at the end. *chunk is allocated when null.
    virtual AviChunk* ReadNextChunk(AviChunk** chunk) = 0;
    // The chunk of one index entry with its private trailer; null when there is none.
    virtual AviChunk* ReadChunkDataByIndex(AviChunk** chunk, uint32_t entry) = 0;
    virtual void FreeChunk(AviChunk* chunk) = 0;
    // The next frame into the caller's picture, whose buffer holds pic->dwCapacity bytes; a frame
    // that does not fit is passed over. Skips `skip` frames first. Null at the end.
    virtual VideoPicture* ReadVideoInto(VideoPicture* pic, int skip) = 0;
    // As ReadVideoInto, allocating the picture when *pic is null and growing a picture whose
    // buffer is too small.
    virtual VideoPicture* ReadVideo(VideoPicture** pic, int skip) = 0;
    virtual void SkipVideo(int count) = 0;
    virtual VideoPicture* ReadVideoFrame(VideoPicture** pic) = 0;
    // The next audio chunk into the caller's packet, whose payload holds pkt->dwCapacity bytes
    // (audio plus its private record); a chunk that does not fit is passed over. Null at the end.
    virtual AudioPacket* ReadAudioInto(AudioPacket* pkt) = 0;
    // As ReadAudioInto, allocating the packet when *pkt is null and reallocating one that is too
    // small (*pkt then changes).
    virtual AudioPacket* ReadAudio(AudioPacket** pkt) = 0;
    virtual void SkipAudio() = 0;
    virtual void FreeVideoFrame(VideoPicture* pic) = 0;
    virtual void FreeAudioFrame(AudioPacket* pkt) = 0;
    virtual uint64_t GetFrameDuration() = 0;  // nanoseconds
    virtual int GetFrameRate() = 0;
    virtual int GetTotalFrames() = 0;
    virtual int SeekVideoExact(int frame) = 0;
    virtual int SeekVideoSynced(int frame) = 0;
    virtual uint64_t GetCurrentTime() = 0;  // nanoseconds
    virtual int GetCurrentFrame() = 0;
    virtual const char* GetFileName() = 0;
};
