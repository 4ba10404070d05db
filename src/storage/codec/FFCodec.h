#pragma once
// MJPEG decoder and JPEG encoder pair over libavcodec, used by the export job and the snapshot.
//
// FFDecoder and FFEncoder are the two halves; FFCodec combines them the way the export and the
// snapshot use them: set up the halves they need, decode and encode any number of frames, destroy.
// One object is used by one thread; the library runs with one thread of its own.
#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

class FFDecoder {
public:
    FFDecoder();
    ~FFDecoder();
    FFDecoder(const FFDecoder&) = delete;
    FFDecoder& operator=(const FFDecoder&) = delete;

    // Finds the decoder and allocates its context; an earlier codec is closed first.
    AVCodecContext* Init(AVCodecID id);
    // 0, or -1 without a codec or when the library refuses to open it.
    int Open();
    // The packet the caller points at one compressed frame before DecodeVideo.
    AVPacket* GetPacket() { return m_pPacket; }
    void Close();

    AVCodecContext* GetContext() const { return m_pContext; }
    bool IsOpened() const { return m_bOpened; }

protected:
    // Decodes one compressed frame; the frame stays valid until the next decode or Close.
    AVFrame* Decode(const uint8_t* data, size_t size);
    AVFrame* Crop(const AVFrame* source, int top, int left);

private:
    const AVCodec* m_pCodec = nullptr;
    AVCodecContext* m_pContext = nullptr;
    AVFrame* m_pFrame = nullptr;
    AVFrame* m_pCrop = nullptr;  // points into another frame's planes, owns no buffer
    AVPacket* m_pPacket = nullptr;
    bool m_bOpened = false;
    // The library reads past the end of a packet, and copies a packet it does not share. Every
    // packet it sees is copied once, with zeroed padding behind it, into a buffer of this pool,
    // which it shares: the decoder holds the last one until the next, and the two come round.
    AVBufferPool* m_packetPool = nullptr;
    size_t m_packetPoolSize = 0;
};

class FFEncoder {
public:
    FFEncoder();
    ~FFEncoder();
    FFEncoder(const FFEncoder&) = delete;
    FFEncoder& operator=(const FFEncoder&) = delete;

    // Finds the encoder and allocates its context; the caller then sets the context fields
    // (SetJpegSettings gives the ones every caller of this system uses).
    AVCodecContext* Init(AVCodecID id);
    // JPEG settings of the export and the snapshot: fixed quantiser q, full-range 4:2:2.
    void SetJpegSettings(int width, int height, int quantiser);
    int Open();
    // Encodes one picture into out (capacity bytes): the encoded length, or a negative error
    // (also when the encoded frame does not fit). The picture may be larger than the encoder's
    // size (a crop); only the encoder's width and height are read from it. A picture with
    // buffers of its own is passed by reference, which the encoder may keep: make it writable
    // before drawing into it again.
    int EncodeVideo(const AVFrame* picture, uint8_t* out, int capacity);
    // The same into *out, which takes the encoded frame's size (at most capacity bytes).
    int EncodeVideo(const AVFrame* picture, std::vector<uint8_t>* out, int capacity);
    void Close();

    AVCodecContext* GetContext() const { return m_pContext; }
    AVFrame* GetFrame() const { return m_pFrame; }
    bool IsOpened() const { return m_bOpened; }

private:
    const AVCodec* m_pCodec = nullptr;
    AVCodecContext* m_pContext = nullptr;
    AVFrame* m_pFrame = nullptr;
    AVPacket* m_pPacket = nullptr;
    bool m_bOpened = false;

    // Sends the picture and takes the packet: its size, or a negative error (also for a packet
    // larger than capacity). The caller unreferences the packet.
    int EncodeToPacket(const AVFrame* picture, int capacity);
};

// The full-range formats of JPEG are the plain ones with the full range set on the scaler.
AVPixelFormat PlainPixelFormat(AVPixelFormat format, bool* fullRange);
// The format's description when it has three planes of 8-bit samples, one component each, as
// the camera's JPEG pictures decode; null otherwise.
const AVPixFmtDescriptor* PlanarYuv8Of(AVPixelFormat format);

class FFCodec : public FFDecoder, public FFEncoder {
public:
    // Bases are destroyed in reverse order: the encoder part closes before the decoder part.
    FFCodec() = default;

    FFDecoder& Decoder() { return *this; }
    FFEncoder& Encoder() { return *this; }

    // The decoded frame, or null when the packet did not give a picture.
    AVFrame* DecodeVideo(const AVPacket* packet);
    AVFrame* DecodeVideo(const uint8_t* data, size_t size) { return Decode(data, size); }
    // A picture that points into source's planes at (top, left), without copying; null when the
    // position lies outside the picture or off the chroma grid.
    AVFrame* CropPicture(const AVFrame* source, int top, int left) {
        return Crop(source, top, left);
    }
};
