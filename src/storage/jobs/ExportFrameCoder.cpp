#include "storage/jobs/ExportFrameCoder.h"

#include <cstring>
#include <ctime>
#include <utility>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "platform/system/DebugLog.h"
#include "storage/jobs/ExportJob.h"
#include "storage/overlay/PixelWriters.h"
#include "storage/overlay/TextOverlay.h"
#include "storage/recording/RecordingFormat.h"

namespace {

// What the encoder is offered for one frame (the job's work buffer): a larger frame fails.
constexpr int kWorkBufferBytes = 2359288;
constexpr uint32_t kDefaultFps = 30;
constexpr int kLineDoubleQuantiser = 3;
constexpr int kHalfFrameQuantiser = 1;
constexpr int kHalfWidth = 640;
// The encoder works on a picture whose rows are laid out as its own (64-byte multiples) in
// place; one laid out otherwise it copies first.
constexpr int kScaledRowAlign = 64;

// The format the scaler reads a decoded picture as, and whether its samples are full range: the
// JPEG forms, and grey pictures, which JPEG (and the scaler, left to itself) takes as full range
// whatever the decoder marks.
AVPixelFormat ScalerSourceOf(const AVFrame* f, bool* fullRange) {
    const AVPixelFormat plain = PlainPixelFormat(AVPixelFormat(f->format), fullRange);
    if (plain == AV_PIX_FMT_GRAY8 || f->color_range == AVCOL_RANGE_JPEG) *fullRange = true;
    return plain;
}

// The fixed JFIF APP0 that the first half frame of an output carries.
constexpr uint8_t kJfifHead[20] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J',  'F',  'I',  'F',
                                   0x00, 0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00};

// Puts SOI and the JFIF APP0 in place of SOI and the encoder's first APPn or comment segment.
void PutJfifHead(std::vector<uint8_t>* frame) {
    const uint8_t* data = frame->data();
    const size_t n = frame->size();
    size_t rest = 2;
    if (n >= 6 && data[2] == 0xFF && ((data[3] & 0xF0) == 0xE0 || data[3] == 0xFE)) {
        const size_t seg = 2 + ((size_t(data[4]) << 8) | data[5]);
        if (2 + seg <= n) rest = 2 + seg;
    }
    std::vector<uint8_t> out(kJfifHead, kJfifHead + sizeof kJfifHead);
    if (n > rest) out.insert(out.end(), data + rest, data + n);
    frame->swap(out);
}

}  // namespace

std::u16string ExportDateText(const uint8_t startDate[6], uint32_t frame, uint32_t fps) {
    if (fps == 0) fps = kDefaultFps;
    const time_t t = KxDateToTime(startDate) + time_t(frame / fps);
    struct tm tmv {};
    localtime_r(&t, &tmv);
    char text[64] = {};
    std::strftime(text, sizeof text, "%Y/%m/%d  %H:%M:%S", &tmv);
    return std::u16string(text, text + std::strlen(text));
}

ExportFrameCoder::ExportFrameCoder() = default;
ExportFrameCoder::~ExportFrameCoder() = default;

bool ExportFrameCoder::SameSetUp(const ExportFrameCoding& c) const {
    return m_ready && c.pipeline == m_setUp.pipeline && c.outWidth == m_setUp.outWidth &&
           c.outHeight == m_setUp.outHeight;
}

bool ExportFrameCoder::SetUp(const ExportFrameCoding& coding) {
    if (coding.pipeline == ExportPipeline::Copy) return true;
    if (SameSetUp(coding)) return true;
    m_ready = false;
    if (!m_codec.Decoder().Init(AV_CODEC_ID_MJPEG)) {
        kxp::DebugPrint("CSourceBoxCtx: Init FFDecoder Failed \n");
        return false;
    }
    if (m_codec.Decoder().Open() != 0) {
        kxp::DebugPrint("CSourceBoxCtx: Open FFDecoder Failed \n");
        return false;
    }
    if (!m_codec.Encoder().Init(AV_CODEC_ID_MJPEG)) {
        kxp::DebugPrint("CSourceBoxCtx: Init FFEncoder Failed \n");
        return false;
    }
    m_codec.Encoder().SetJpegSettings(
        int(coding.outWidth), int(coding.outHeight),
        coding.pipeline == ExportPipeline::LineDouble ? kLineDoubleQuantiser : kHalfFrameQuantiser);
    if (m_codec.Encoder().Open() != 0) {
        kxp::DebugPrint("CSourceBoxCtx: Open FFEncoder Failed \n");
        return false;
    }
    m_spare.reset();
    m_scaled.reset(av_frame_alloc());
    if (m_scaled) {
        m_scaled->format = AV_PIX_FMT_YUVJ422P;
        m_scaled->width = int(coding.outWidth);
        m_scaled->height = int(coding.outHeight);
    }
    if (!m_scaled || av_frame_get_buffer(m_scaled.get(), kScaledRowAlign) != 0) {
        kxp::DebugPrint("CVideoCtx: buffer malloc failed!\n");
        return false;
    }
    m_setUp = coding;
    m_ready = true;
    return true;
}

bool ExportFrameCoder::DrawDate(const ExportFrameCoding& coding, uint32_t frame, AVFrame* f) {
    const std::u16string text = ExportDateText(coding.startDate, frame, coding.fps);
    // The date changes once a second: its masks are drawn again only when the text or the
    // picture changes, and burnt into every frame.
    if (text != m_dateText || f->width != m_dateWidth || f->height != m_dateHeight ||
        m_dateOverlays.empty()) {
        static constexpr uint8_t kWhite[3] = {255, 128, 128};
        static constexpr uint8_t kBlack[3] = {0, 128, 128};
        const int y = f->height - 17;
        std::vector<int> xs;
        if (f->width == 1440) {
            xs = {1140, 420};  // two channels side by side, each with its own date
        } else {
            xs = {f->width == 720 ? 420 : f->width - 300};
        }
        m_dateOverlays.clear();
        m_dateText.clear();
        for (int x : xs) {
            COverlayController* ov = nullptr;
            if (!OverlayCreate(&ov)) return false;
            m_dateOverlays.emplace_back(ov);
            OverlaySetFormat(ov, f->width, f->height, 16, kPixelYuv422);
            OverlaySetText(ov, text, kWhite, x, y, 1, kBlack, 0);
            if (!ov->Prepare(0)) {
                m_dateOverlays.clear();
                return false;
            }
        }
        m_dateText = text;
        m_dateWidth = f->width;
        m_dateHeight = f->height;
    }
    bool drawn = true;
    for (const auto& ov : m_dateOverlays) drawn = ov->ProcessPlanar(OverlayFrameOf(f)) && drawn;
    return drawn;
}

bool ExportFrameCoder::ScaledWritable() {
    if (av_frame_is_writable(m_scaled.get())) return true;
    // The encoder still holds the picture before; the spare is free again by now (the encoder
    // keeps one picture at a time), so the two take turns and no frame is allocated anew.
    if (m_spare && av_frame_is_writable(m_spare.get())) {
        std::swap(m_scaled, m_spare);
        return true;
    }
    // The scaler fills every byte of a fresh picture, so nothing is copied into it.
    FramePtr fresh(av_frame_alloc());
    if (!fresh) return false;
    fresh->format = m_scaled->format;
    fresh->width = m_scaled->width;
    fresh->height = m_scaled->height;
    if (av_frame_get_buffer(fresh.get(), kScaledRowAlign) != 0) return false;
    m_spare = std::move(m_scaled);
    m_scaled = std::move(fresh);
    return true;
}

bool ExportFrameCoder::ToEncoderFormat(AVFrame* f, int width, int height, AVFrame** out) {
    // The scaler takes the full-range JPEG formats as their plain forms with full range set.
    bool fullRange = false;
    const AVPixelFormat src = ScalerSourceOf(f, &fullRange);
    const int outWidth = int(m_setUp.outWidth), outHeight = int(m_setUp.outHeight);
    SwsContext* before = m_sws.release();
    m_sws.reset(sws_getCachedContext(before, width, height, src, outWidth, outHeight,
                                     AV_PIX_FMT_YUV422P, SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!m_sws || !ScaledWritable()) return false;
    const SwsSetUp setUp{width, height, int(src), outWidth, outHeight, fullRange};
    if (m_sws.get() != before || !(setUp == m_swsSetUp)) {
        const int* coefficients = sws_getCoefficients(SWS_CS_DEFAULT);
        sws_setColorspaceDetails(m_sws.get(), coefficients, fullRange ? 1 : 0, coefficients, 1, 0,
                                 1 << 16, 1 << 16);
        m_swsSetUp = setUp;
    }
    if (sws_scale(m_sws.get(), f->data, f->linesize, 0, height, m_scaled->data,
                  m_scaled->linesize) != outHeight)
        return false;
    *out = m_scaled.get();
    return true;
}

bool ExportFrameCoder::ToDrawable(AVFrame* f, AVFrame** out) {
    bool fullRange = false;
    const AVPixelFormat src = ScalerSourceOf(f, &fullRange);
    SwsContext* before = m_drawableSws.release();
    m_drawableSws.reset(sws_getCachedContext(before, f->width, f->height, src, f->width, f->height,
                                             AV_PIX_FMT_YUV422P, SWS_BICUBIC, nullptr, nullptr,
                                             nullptr));
    if (!m_drawableSws) return false;
    const SwsSetUp setUp{f->width, f->height, int(src), f->width, f->height, fullRange};
    if (m_drawableSws.get() != before || !(setUp == m_drawableSwsSetUp)) {
        m_drawableSwsSetUp = setUp;
        // RGB pictures take the same matrix as YUV ones would: full-range output, as JPEG's.
        const int* coefficients = sws_getCoefficients(SWS_CS_DEFAULT);
        sws_setColorspaceDetails(m_drawableSws.get(), coefficients, fullRange ? 1 : 0, coefficients,
                                 1, 0, 1 << 16, 1 << 16);
    }
    if (!m_drawable || m_drawable->width != f->width || m_drawable->height != f->height) {
        m_drawable.reset(av_frame_alloc());
        if (!m_drawable) return false;
        m_drawable->format = AV_PIX_FMT_YUVJ422P;
        m_drawable->width = f->width;
        m_drawable->height = f->height;
        if (av_frame_get_buffer(m_drawable.get(), kScaledRowAlign) != 0) return false;
    }
    if (sws_scale(m_drawableSws.get(), f->data, f->linesize, 0, f->height, m_drawable->data,
                  m_drawable->linesize) != f->height)
        return false;
    *out = m_drawable.get();
    return true;
}

ExportFrameCoder::Status ExportFrameCoder::Code(const ExportFrameCoding& coding, uint32_t frame,
                                                const uint8_t* data, size_t n,
                                                std::vector<uint8_t>* out) {
    if (!SetUp(coding)) return Status::CodecFailed;
    AVFrame* f = m_codec.DecodeVideo(data, n);
    if (!f || uint32_t(f->width) != coding.width || uint32_t(f->height) != coding.height) {
        kxp::DebugPrint("FATSaveByGroup - ffcodec.DecodeVideo failed \n");
        return Status::NotDecoded;
    }
    AVFrame* pic = nullptr;
    if (coding.pipeline == ExportPipeline::LineDouble) {
        // A picture the overlay cannot draw into (RGB or deeper samples, as some JPEG writers
        // give) first becomes 4:2:2 at its own size: every doubled frame carries the date.
        if (!OverlayFrameOf(f).data[0] && !ToDrawable(f, &f)) return Status::NotDecoded;
        DrawDate(coding, frame, f);
        if (!ToEncoderFormat(f, f->width, f->height, &pic)) return Status::NotDecoded;
    } else {
        const int left = coding.channelChoice == 2 ? kHalfWidth : 0;
        AVFrame* crop = m_codec.CropPicture(f, 0, left);
        if (!crop) return Status::NotDecoded;
        crop->width = kHalfWidth;
        crop->height = f->height;
        if (crop->format == AV_PIX_FMT_YUVJ422P) {
            pic = crop;
        } else if (!ToEncoderFormat(crop, kHalfWidth, f->height, &pic)) {
            return Status::NotDecoded;
        }
        pic->pict_type = AV_PICTURE_TYPE_I;
        pic->pts = frame;
    }
    if (m_codec.Encoder().EncodeVideo(pic, out, kWorkBufferBytes) <= 0) return Status::NotDecoded;
    if (coding.pipeline == ExportPipeline::HalfFrame && frame == 0) PutJfifHead(out);
    return Status::Ok;
}
