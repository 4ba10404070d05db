#pragma once
// The re-encoding of one video frame of an export: decode, burn in the date and double the lines
// (720 or 1440 x 240 or 288 sources), or take one half of a side-by-side two-channel picture
// (1280 x 480), and encode as JPEG. A coder keeps its codecs, scaler and date masks from frame to
// frame; one coder belongs to one thread at a time, and every coder makes the same bytes of the
// same frame, so the frames of an output can be shared out among several.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "storage/codec/FFCodec.h"
#include "storage/overlay/COverlayController.h"

enum class ExportPipeline { Copy, LineDouble, HalfFrame };

// What an output asks of its frames, the same for each of them.
struct ExportFrameCoding {
    ExportPipeline pipeline = ExportPipeline::Copy;
    uint32_t width = 0, height = 0;        // the source's
    uint32_t outWidth = 0, outHeight = 0;  // the output's
    int channelChoice = 0;                 // 1 left half, 2 right half
    uint8_t startDate[6] = {};             // the output's start, for the date text
    uint32_t fps = 30;
};

class ExportFrameCoder {
public:
    enum class Status { Ok, NotDecoded, CodecFailed };

    ExportFrameCoder();
    ~ExportFrameCoder();
    ExportFrameCoder(const ExportFrameCoder&) = delete;
    ExportFrameCoder& operator=(const ExportFrameCoder&) = delete;

    // Sets the codecs up for an output (again only when its sizes or pipeline changed); false
    // after one of the export's diagnostics.
    bool SetUp(const ExportFrameCoding& coding);
    // Frame `frame` of the output from one compressed source frame, into *out (its bytes as the
    // output carries them). NotDecoded: the picture is cut or damaged; CodecFailed: the codecs
    // could not be set up.
    Status Code(const ExportFrameCoding& coding, uint32_t frame, const uint8_t* data, size_t n,
                std::vector<uint8_t>* out);

private:
    struct FrameDeleter {
        void operator()(AVFrame* f) const { av_frame_free(&f); }
    };
    using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
    struct SwsDeleter {
        void operator()(SwsContext* c) const { sws_freeContext(c); }
    };
    using SwsPtr = std::unique_ptr<SwsContext, SwsDeleter>;
    // What a scaler was made and given its ranges for. sws_getCachedContext makes a new context
    // when any of it changes, and the new one may lie at the freed one's address, so the address
    // cannot tell that the ranges have to be set again.
    struct SwsSetUp {
        int srcWidth = 0, srcHeight = 0, srcFormat = -1, outWidth = 0, outHeight = 0;
        bool fullRange = false;
        bool operator==(const SwsSetUp&) const = default;
    };

    bool SameSetUp(const ExportFrameCoding& c) const;
    bool DrawDate(const ExportFrameCoding& coding, uint32_t frame, AVFrame* f);
    bool ToEncoderFormat(AVFrame* f, int width, int height, AVFrame** out);
    bool ToDrawable(AVFrame* f, AVFrame** out);
    bool ScaledWritable();

    bool m_ready = false;
    ExportFrameCoding m_setUp;
    FFCodec m_codec;
    FramePtr m_scaled;  // the line-doubled or converted picture
    FramePtr m_spare;   // the one before, while the encoder may still hold it
    SwsPtr m_sws;
    SwsSetUp m_swsSetUp;
    FramePtr m_drawable;  // a picture of another format, at its own size, to draw the date on
    SwsPtr m_drawableSws;
    SwsSetUp m_drawableSwsSetUp;
    // The date's masks, kept while the text and the picture size stay the same.
    std::vector<std::unique_ptr<COverlayController>> m_dateOverlays;
    std::u16string m_dateText;
    int m_dateWidth = 0, m_dateHeight = 0;
};
