#pragma once
// The recording writer as the export job sees it. AVIEnc is the one implementation.
#include <cstdint>

#include "storage/recording/MediaRecords.h"
#include "storage/stream/AviCryptInfo.h"

// What the writer puts into the headers for the video codec: the stream header's handler, the
// bitmap header's compression, and the factor of the image size and the maximum data rate.
// The export passes {"MJPG", "MJPG", 3}.
struct AviCodecInfo {
    uint32_t fccHandler;
    uint32_t fccCompression;
    int32_t nSizeFactor;
};

class MediaEncoderInstance {
public:
    virtual ~MediaEncoderInstance() = default;

    // 0 success, 1 failure. video or audio may be null (or code 0) for a file without that
    // stream; crypt null or of a type other than 1 writes a plain file. The two reserved
    // arguments are passed as 0.
    virtual int Open(const char* path, int reserved1, const VideoFormatInfo* video,
                     const AviCodecInfo* codec, int frameRate, const AudioFormatInfo* audio,
                     int reserved2, const AviCryptInfo* crypt) = 0;
    // One video chunk: 0, or -1 when a write failed (nothing is counted then).
    virtual int WriteVideo(const VideoPicture* picture) = 0;
    // One audio chunk and the private bytes behind it: 0 or -1.
    virtual int WriteAudio(const AudioPacket* packet) = 0;
    // Ends the movi data: 0, or -1 when a write failed.
    virtual int FlushIndex() = 0;
    // Rewrites the headers with the final counts (enciphering when asked) and closes the file:
    // 0, or -1 when a write or the close failed. Nothing when no file is open.
    virtual int Close() = 0;
    virtual bool IsOpen() const = 0;
};
