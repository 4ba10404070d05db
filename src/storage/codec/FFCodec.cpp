#include "storage/codec/FFCodec.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace {

// FFmpeg's MJPEG reader may look up to this many bytes past a packet's end.
constexpr size_t kPacketPadding = std::max<size_t>(64, AV_INPUT_BUFFER_PADDING_SIZE);

// Both library calls accept a null pointer and leave null behind, so this may run before Init,
// after a failed Init or twice in a row. The packets are not touched here: they live from
// constructor to destructor.
void FreeContext(AVCodecContext*& context, AVFrame*& frame, const AVCodec*& codec, bool& opened) {
    avcodec_free_context(&context);  // closes an opened context as well
    av_frame_free(&frame);
    codec = nullptr;
    opened = false;
}

// Both halves set up the same way: the codec found, then its context, with one thread.
AVCodecContext* InitContext(const AVCodec* found, const AVCodec*& codec, AVCodecContext*& context) {
    // A codec that is not found, or a context that cannot be allocated, leaves codec null, and
    // OpenContext then answers -1.
    codec = found;
    if (!codec) return nullptr;
    context = avcodec_alloc_context3(codec);
    if (!context) {
        codec = nullptr;
        return nullptr;
    }
    // Frame threading would hold pictures back by some frames, while Decode and EncodeVideo expect
    // the result of an input within the same call.
    context->thread_count = 1;
    return context;
}

int OpenContext(const AVCodec* codec, AVCodecContext* context, bool& opened, AVFrame*& frame) {
    if (!codec || !context) return -1;
    if (avcodec_open2(context, codec, nullptr) < 0) return -1;
    opened = true;
    if (!frame) frame = av_frame_alloc();
    return frame ? 0 : -1;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

FFDecoder::FFDecoder() {
    m_pPacket = av_packet_alloc();
    m_pCrop = av_frame_alloc();
}

FFDecoder::~FFDecoder() {
    Close();
    av_buffer_pool_uninit(&m_packetPool);
    av_packet_free(&m_pPacket);
    av_frame_free(&m_pCrop);
}

AVCodecContext* FFDecoder::Init(AVCodecID id) {
    // InitContext overwrites the codec and context pointers, so an earlier context has to be freed
    // first or it would leak.
    if (m_pCodec) Close();
    if (!InitContext(avcodec_find_decoder(id), m_pCodec, m_pContext)) return nullptr;
    // The stream gives the size.
    m_pContext->width = 0;
    m_pContext->height = 0;
    // The XviD inverse DCT meets the same accuracy standard (IEEE 1180) as FFmpeg's default one
    // and, with its SIMD form, decodes a camera picture in about two thirds of the time; the two
    // differ by at most a level here and there.
    m_pContext->idct_algo = FF_IDCT_XVID;
    return m_pContext;
}

int FFDecoder::Open() {
    return OpenContext(m_pCodec, m_pContext, m_bOpened, m_pFrame);
}

void FFDecoder::Close() {
    FreeContext(m_pContext, m_pFrame, m_pCodec, m_bOpened);
}

AVFrame* FFDecoder::Decode(const uint8_t* data, size_t size) {
    if (!m_bOpened || !m_pFrame || !m_pPacket || !data || size == 0 || size > INT32_MAX) {
        return nullptr;
    }
    const size_t need = size + kPacketPadding;
    if (need > m_packetPoolSize) {
        // Buffers of the old pool still held stay valid until they are let go.
        av_buffer_pool_uninit(&m_packetPool);
        m_packetPoolSize = need + need / 4;
        m_packetPool = av_buffer_pool_init(m_packetPoolSize, nullptr);
        if (!m_packetPool) {
            m_packetPoolSize = 0;
            return nullptr;
        }
    }
    AVBufferRef* buffer = av_buffer_pool_get(m_packetPool);
    if (!buffer) return nullptr;
    std::memcpy(buffer->data, data, size);
    std::memset(buffer->data + size, 0, kPacketPadding);
    m_pPacket->buf = buffer;
    m_pPacket->data = buffer->data;
    m_pPacket->size = static_cast<int>(size);
    int rc = avcodec_send_packet(m_pContext, m_pPacket);
    av_packet_unref(m_pPacket);
    if (rc < 0) {
        // A damaged frame must not leave the next one waiting behind it.
        avcodec_flush_buffers(m_pContext);
        return nullptr;
    }
    rc = avcodec_receive_frame(m_pContext, m_pFrame);
    if (rc < 0) {
        if (rc != AVERROR(EAGAIN)) avcodec_flush_buffers(m_pContext);
        return nullptr;
    }
    return m_pFrame;
}

AVFrame* FFDecoder::Crop(const AVFrame* source, int top, int left) {
    if (!source || !m_pCrop || top < 0 || left < 0 || top >= source->height ||
        left >= source->width) {
        return nullptr;
    }
    AVPixelFormat format = static_cast<AVPixelFormat>(source->format);
    if (format == AV_PIX_FMT_NONE && m_pContext) format = m_pContext->pix_fmt;
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    if (!desc || (desc->flags & AV_PIX_FMT_FLAG_PLANAR) == 0) return nullptr;
    const int shiftX = desc->log2_chroma_w;
    const int shiftY = desc->log2_chroma_h;
    // The corner must fall on a whole chroma sample, or the colour planes would shift against the
    // luma. In 4:2:2 (shiftX 1, shiftY 0) left has to be even and top may be any row.
    if ((left & ((1 << shiftX) - 1)) != 0 || (top & ((1 << shiftY) - 1)) != 0) return nullptr;

    // The view holds no buffer reference, so this resets its fields without releasing pixels. The
    // source must outlive the view.
    av_frame_unref(m_pCrop);
    m_pCrop->format = format;
    m_pCrop->width = source->width - left;
    m_pCrop->height = source->height - top;
    for (int plane = 0; plane < AV_NUM_DATA_POINTERS; ++plane) {
        m_pCrop->data[plane] = nullptr;
        m_pCrop->linesize[plane] = 0;
    }
    const int planes = av_pix_fmt_count_planes(format);
    for (int plane = 0; plane < planes && plane < 4; ++plane) {
        if (!source->data[plane]) return nullptr;
        const bool chroma = plane == 1 || plane == 2;
        const int x = chroma ? left >> shiftX : left;
        const int y = chroma ? top >> shiftY : top;
        // For 8-bit 4:2:2 with top 3 and left 6, luma starts 3 lines and 6 bytes in, chroma 3
        // lines and 3 bytes in. The line size stays the source's, so stepping down a row skips the
        // part cut off.
        m_pCrop->data[plane] =
            source->data[plane] + static_cast<ptrdiff_t>(y) * source->linesize[plane] + x;
        m_pCrop->linesize[plane] = source->linesize[plane];
    }
    m_pCrop->pts = source->pts;
    m_pCrop->pict_type = source->pict_type;
    return m_pCrop;
}

// ---------------------------------------------------------------------------------------------

FFEncoder::FFEncoder() {
    m_pPacket = av_packet_alloc();
}

FFEncoder::~FFEncoder() {
    Close();
    av_packet_free(&m_pPacket);
}

AVCodecContext* FFEncoder::Init(AVCodecID id) {
    if (m_pCodec) Close();
    return InitContext(avcodec_find_encoder(id), m_pCodec, m_pContext);
}

void FFEncoder::SetJpegSettings(int width, int height, int quantiser) {
    // Call this between Init and Open: the context does not exist earlier, and the library reads
    // these fields when it opens the encoder.
    if (!m_pContext) return;
    AVCodecContext* c = m_pContext;
    c->codec_type = AVMEDIA_TYPE_VIDEO;
    c->codec_id = AV_CODEC_ID_MJPEG;
    c->bit_rate = 0;
    // With this flag the quantiser comes from the quality of the frame that is sent, which
    // EncodeVideo fills in; equal qmin and qmax pin it to one value.
    c->flags |= AV_CODEC_FLAG_QSCALE;
    c->bits_per_coded_sample = 24;
    c->width = width;
    c->height = height;
    c->pix_fmt = AV_PIX_FMT_YUVJ422P;
    c->color_range = AVCOL_RANGE_JPEG;
    c->gop_size = 12;
    c->time_base = AVRational{33333, 1000000};
    c->qmin = quantiser;
    c->qmax = quantiser;
    c->global_quality = 32767;
    // The camera's frames and the old encoder use the standard tables; they also save the
    // second pass that optimal tables cost.
    if (c->priv_data) av_opt_set_int(c->priv_data, "huffman", 0, 0);
}

int FFEncoder::Open() {
    return OpenContext(m_pCodec, m_pContext, m_bOpened, m_pFrame);
}

void FFEncoder::Close() {
    FreeContext(m_pContext, m_pFrame, m_pCodec, m_bOpened);
}

int FFEncoder::EncodeVideo(const AVFrame* picture, uint8_t* out, int capacity) {
    if (!out) return AVERROR(EINVAL);
    const int size = EncodeToPacket(picture, capacity);
    if (size > 0) std::memcpy(out, m_pPacket->data, static_cast<size_t>(size));
    av_packet_unref(m_pPacket);
    return size;
}

int FFEncoder::EncodeVideo(const AVFrame* picture, std::vector<uint8_t>* out, int capacity) {
    if (!out) return AVERROR(EINVAL);
    const int size = EncodeToPacket(picture, capacity);
    if (size > 0) out->assign(m_pPacket->data, m_pPacket->data + size);
    av_packet_unref(m_pPacket);
    return size;
}

int FFEncoder::EncodeToPacket(const AVFrame* picture, int capacity) {
    if (!m_bOpened || !m_pPacket || !picture || capacity <= 0) return AVERROR(EINVAL);
    const AVCodecContext* c = m_pContext;
    if (picture->width < c->width || picture->height < c->height ||
        (picture->format != AV_PIX_FMT_NONE && picture->format != c->pix_fmt)) {
        return AVERROR(EINVAL);
    }
    // A view of the picture at the encoder's size. A picture with buffers of its own is
    // handed over by reference; one without (a crop, a caller's planes) is copied by the library.
    AVFrame* view = av_frame_alloc();
    if (!view) return AVERROR(ENOMEM);
    if (picture->buf[0]) {
        if (av_frame_ref(view, picture) < 0) {
            av_frame_free(&view);
            return AVERROR(ENOMEM);
        }
    } else {
        for (int plane = 0; plane < AV_NUM_DATA_POINTERS; ++plane) {
            view->data[plane] = picture->data[plane];
            view->linesize[plane] = picture->linesize[plane];
        }
    }
    view->format = c->pix_fmt;
    view->width = c->width;
    view->height = c->height;
    view->pts = picture->pts;
    view->pict_type = picture->pict_type;
    view->quality = picture->quality > 0 ? picture->quality : FF_QP2LAMBDA * c->qmax;
    view->color_range = AVCOL_RANGE_JPEG;

    int rc = avcodec_send_frame(m_pContext, view);
    av_frame_free(&view);
    if (rc < 0) return rc;
    rc = avcodec_receive_packet(m_pContext, m_pPacket);
    if (rc < 0) return rc;
    return m_pPacket->size > capacity ? AVERROR(ENOBUFS) : m_pPacket->size;
}

// ---------------------------------------------------------------------------------------------

AVFrame* FFCodec::DecodeVideo(const AVPacket* packet) {
    // A negative size has to stop here, because the conversion to size_t would make it huge.
    if (!packet || packet->size <= 0) return nullptr;
    return Decode(packet->data, static_cast<size_t>(packet->size));
}

const AVPixFmtDescriptor* PlanarYuv8Of(AVPixelFormat format) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    if (!d || !(d->flags & AV_PIX_FMT_FLAG_PLANAR) || (d->flags & AV_PIX_FMT_FLAG_RGB) ||
        d->nb_components != 3)
        return nullptr;
    // This turns away NV12, whose two chroma components share a plane, and 10-bit formats, so a
    // caller may address plane i as plain bytes of component i.
    for (int i = 0; i < 3; ++i) {
        if (d->comp[i].plane != i || d->comp[i].depth != 8 || d->comp[i].step != 1) return nullptr;
    }
    return d;
}

AVPixelFormat PlainPixelFormat(AVPixelFormat f, bool* fullRange) {
    *fullRange = true;
    switch (f) {
        case AV_PIX_FMT_YUVJ420P:
            return AV_PIX_FMT_YUV420P;
        case AV_PIX_FMT_YUVJ422P:
            return AV_PIX_FMT_YUV422P;
        case AV_PIX_FMT_YUVJ444P:
            return AV_PIX_FMT_YUV444P;
        case AV_PIX_FMT_YUVJ440P:
            return AV_PIX_FMT_YUV440P;
        case AV_PIX_FMT_YUVJ411P:
            return AV_PIX_FMT_YUV411P;
        default:
            *fullRange = false;
            return f;
    }
}
