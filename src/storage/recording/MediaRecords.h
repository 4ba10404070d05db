#pragma once
// The records in which the recording reader hands frames to the player: a reference-counted video
// picture with its own pixel buffer, and an audio packet whose payload follows its header in the
// same allocation. Both are plain records: the player's rings hold copies of them, and a copy
// whose data points into a store (rather than into its own buffer) is never freed.
//
// Each record keeps the capacity of its data buffer beside the data length. Whoever reads a chunk
// into a record checks the chunk's length against the capacity first and refuses a chunk that does
// not fit; a damaged or crafted recording can ask for any length.
#include <cstdint>

class MediaDecoderInstance;

// The recording reader's video format record.
struct VideoFormatInfo {
    uint32_t dwCode;
    uint32_t dwWidth;
    uint32_t dwHeight;
    uint32_t dwBytesPerLine;
};

// The recording reader's audio format record (the first word is the wave format tag for the
// packets the player reads).
struct AudioFormatInfo {
    uint32_t dwCode;
    uint32_t dwRate;
};

struct VideoPicture;
using VideoPictureFreeFn = void (*)(VideoPicture*);

struct VideoPicture {
    VideoFormatInfo format;          // copied from the reader
    uint32_t dwDataLength;           // bytes of frame data in pData
    uint8_t* pData;                  // frame data: the picture's own buffer, or a place in a store
    uint32_t dwReserved1;            // set to 0 by the reader
    uint32_t dwReserved2;            // set to 0 by the reader
    uint32_t dwListIndex;            // list index of the picture's file (player's reader thread)
    MediaDecoderInstance* pDecoder;  // decoder that read it (player's reader thread)
    int64_t llTimestamp;             // nanoseconds of media time
    uint32_t dwFrameNumber;
    uint32_t dwFlags;
    uint8_t bReserved;    // set to 0 by the reader
    uint32_t dwRefCount;  // 1 at allocation; changed atomically by ReleasePicture
    VideoPictureFreeFn pfnFree;
    uint32_t dwCapacity;  // bytes pData can hold
};

struct AudioPacket {
    AudioFormatInfo format;    // copied from the reader
    uint32_t dwDataLength;     // bytes of audio in pData
    uint8_t* pData;            // the payload: the byte after the header, or a place in a store
    uint32_t dwListIndex;      // list index of the packet's file (player's reader thread)
    uint8_t* pPrivate;         // private record behind the audio data in the payload buffer
    uint32_t dwPrivateLength;  // 0 when there is none
    MediaDecoderInstance* pDecoder;  // decoder that read it (player's reader thread)
    int64_t llTimestamp;             // nanoseconds of media time
    uint32_t dwCapacity;             // bytes the payload buffer can hold (audio + private record)
};

// Largest buffer a record is given: more than any chunk of a 128 MiB recording file, and room for
// an uncompressed 8K RGB picture.
inline constexpr uint64_t kMaxMediaRecordBytes = 128ull * 1024 * 1024;

// A zeroed picture with a data buffer of width x height x 3 bytes, or of dataLength bytes when the
// chunk is larger than that; count 1, free function FreeVideoPicture. Null when fmt is null, the
// buffer would exceed kMaxMediaRecordBytes, or memory runs out.
VideoPicture* NewVideoPicture(const VideoFormatInfo* fmt, uint32_t dataLength);
// Lowers the count; the holder of the last reference frees the picture through its free function.
// A picture whose count is already 0 (a copy that owns nothing) is left alone. Null is ignored.
void ReleasePicture(VideoPicture* pic);
// Frees the data buffer and the record. Null is ignored.
void FreeVideoPicture(VideoPicture* pic);

// A packet in one allocation: the zeroed header, then payloadLength bytes of payload. Null when
// the payload would exceed kMaxMediaRecordBytes or memory runs out.
AudioPacket* NewAudioPacket(const AudioFormatInfo* fmt, uint32_t payloadLength);
// Frees the one allocation. Null is ignored.
void FreeAudioPacket(AudioPacket* pkt);
