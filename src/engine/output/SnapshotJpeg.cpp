#include "engine/output/SnapshotJpeg.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "engine/output/DateText.h"
#include "platform/system/DebugLog.h"
#include "storage/codec/FFCodec.h"
#include "storage/codec/SnapshotFile.h"

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace {

int WriteFile(const uint8_t* data, size_t size, const std::filesystem::path& path,
              const char* who) {
    const std::string name = path.string();
    FILE* f = std::fopen(name.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "%s - Error creating file %s\n", who, name.c_str());
        return -1;
    }
    const bool written = std::fwrite(data, 1, size, f) == size;
    // fclose flushes what stdio still buffers, so a full disk may show up only here. It runs after
    // a short write too, so the handle is released either way.
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed) {
        std::fprintf(stderr, "%s - Error writing to file %s\n", who, name.c_str());
        return -1;
    }
    return 0;
}

AVFrame* NewPicture(int width, int height) {
    AVFrame* f = av_frame_alloc();
    if (!f) return nullptr;
    f->format = AV_PIX_FMT_YUVJ422P;
    f->width = width;
    f->height = height;
    f->color_range = AVCOL_RANGE_JPEG;
    // av_frame_free also sets f to null, so a failed buffer allocation returns null as well.
    if (av_frame_get_buffer(f, 0) < 0) av_frame_free(&f);
    return f;
}

// Scales src (format `from`, full range or not) into a new full-range 4:2:2 picture.
AVFrame* Convert(const uint8_t* const* data, const int* linesize, int srcW, int srcH,
                 AVPixelFormat from, bool fullRange, int width, int height, int flags) {
    if (srcW <= 0 || srcH <= 0 || width <= 0 || height <= 0) return nullptr;
    SwsContext* sws = sws_getContext(srcW, srcH, from, width, height, AV_PIX_FMT_YUV422P, flags,
                                     nullptr, nullptr, nullptr);
    if (!sws) return nullptr;
    int* inv = nullptr;
    int* table = nullptr;
    int srcRange = 0, dstRange = 0, b = 0, c = 0, s = 0;
    if (sws_getColorspaceDetails(sws, &inv, &srcRange, &table, &dstRange, &b, &c, &s) >= 0) {
        // The context was made with plain YUV422P, which stands for limited range, so the output
        // range is set to 1 (full) to match the JPEG-range frame. A source not known to be full
        // keeps swscale's own setting.
        sws_setColorspaceDetails(sws, inv, fullRange ? 1 : srcRange, table, 1, b, c, s);
    }
    AVFrame* out = NewPicture(width, height);
    if (out) sws_scale(sws, data, linesize, 0, srcH, out->data, out->linesize);
    sws_freeContext(sws);
    return out;
}

struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

// The full-quality picture of a frame of two fields or two channels: decoded, dated, scaled and
// encoded again; empty on failure.
std::vector<uint8_t> ReencodedPicture(const VideoOutputFrame& frame, int32_t mode, bool field1440,
                                      bool field) {
    FFCodec codec;
    if (!codec.Decoder().Init(AV_CODEC_ID_MJPEG)) {
        kxp::DebugPrint("KXCtrl::OnSnapShoting Init FFDecoder Failed \n");
        return {};
    }
    if (codec.Decoder().Open() != 0) {
        kxp::DebugPrint("KXCtrl::OnSnapShoting Open FFDecoder Failed \n");
        return {};
    }
    AVFrame* decoded = codec.DecodeVideo(frame.pData, frame.fsize);
    if (!decoded) {
        kxp::DebugPrint("KXCtrl::OnSnapShoting - ffcodec.DecodeVideo failed \n");
        return {};
    }
    const std::string burnTime = LocalTimeText(frame.time, "%Y/%m/%d %H:%M:%S");
    const int dw = decoded->width, dh = decoded->height;
    FramePtr scaled;
    int left = 0, outW = dw, outH = dh;
    if (field) {
        if (field1440) {
            BurnDate(decoded, burnTime, {420, 1140});
        } else if (mode == 0) {
            BurnDate(decoded, burnTime, {dw - 300});
        }
        if (mode == 0 || field1440) {
            // The fields become one picture of twice their height.
            outH = 2 * dh;
            scaled.reset(ScalePicture(decoded, dw, outH));
            if (mode != 0) {
                left = mode == 1 ? 0 : 720;
                outW = 720;
            }
        }
    }
    if (!scaled) {
        // One half of a side-by-side picture, cut out as it is.
        outW = dw / 2;
        left = mode == 1 ? 0 : dw / 2;
        AVFrame* half = codec.CropPicture(decoded, 0, left & ~1);
        if (half) half->width = outW;
        scaled.reset(half ? ScalePicture(half, outW, dh) : nullptr);
        left = 0;
    }
    if (!scaled) {
        kxp::DebugPrint("CVideoCtx: buffer malloc failed!\n");
        return {};
    }
    const AVFrame* source = left ? codec.CropPicture(scaled.get(), 0, left) : scaled.get();
    std::vector<uint8_t> jpeg;
    if (!source || !EncodeJpeg(source, outW & ~1, outH, &jpeg)) {
        kxp::DebugPrint("KXCtrl::OnSnapShoting - ffcodec.EncodeVideo failed \n");
        return {};
    }
    return jpeg;
}

}  // namespace

SnapshotPictures SnapshotPicturesOf(const SurfaceDC& dc, const VideoOutputFrame& frame,
                                    int32_t mode, int W, int H) {
    SnapshotPictures out;
    const bool field1440 = W == 1440 && (H == 240 || H == 288);
    const bool field = field1440 || (W == 720 && (H == 240 || H == 288));

    // The screen capture: the displayed picture as it stands in the surface. The input size is
    // this frame's own, so the copy starts at the surface's left edge, or in its middle for the
    // right half.
    int cw = W, ch = H;
    if (mode == 1 || mode == 2) {
        cw = W / 2;
    } else if (field1440) {
        cw = 1440;
        ch = 2 * H;
    }
    const int cx = mode == 2 ? W / 2 : 0;
    // Only what lies in the surface is copied.
    const int x0 = std::clamp(cx, 0, std::max(0, dc.width));
    cw = std::min(cw, dc.width - x0) & ~1;
    ch = std::min(ch, dc.height);
    if (!dc.Valid() || cw <= 0 || ch <= 0) return out;
    out.captured = true;
    FramePtr shot(PictureOfSurface(dc.bits + x0 * 4, dc.pitch, cw, ch));
    if (!shot || !EncodeJpeg(shot.get(), cw, ch, &out.capture)) out.capture.clear();

    if (mode == 0 && !field) {
        out.recorded = true;
        return out;
    }
    out.encoded = ReencodedPicture(frame, mode, field1440, field);
    return out;
}

int SaveJPEG(const uint8_t* frame, size_t size, const std::filesystem::path& path) {
    // The header of the file is the JFIF header and tables of the GPS snapshot without its GPS
    // block, set to JFIF 1.1 with a 1:1 pixel density.
    SnapshotRecord record;
    record.pData = frame;
    record.nSize = static_cast<uint32_t>(size);
    // A size beyond 32 bits would be cut by the cast above; it gets an empty vector instead and
    // fails the length test below.
    std::vector<uint8_t> bytes =
        size <= UINT32_MAX ? BuildJpegWithGps(record) : std::vector<uint8_t>{};
    if (bytes.size() < 20) {
        std::fprintf(stderr, "SaveJPEG - Error writing to file %s\n", path.string().c_str());
        return -1;
    }
    const uint8_t jfif[7] = {1, 1, 0, 0, 1, 0, 1};  // version 1.1, no units, density 1 x 1
    // Offset 11 lies behind start-of-image (2), segment marker (2), length (2) and the zero-ended
    // JFIF name (5). The seven values fill bytes 11 to 17.
    std::copy(jfif, jfif + 7, bytes.begin() + 11);
    return WriteFile(bytes.data(), bytes.size(), path, "SaveJPEG");
}

int SaveJPEG2(const uint8_t* data, size_t size, const std::filesystem::path& path) {
    // Refused before WriteFile opens the path, as mode "wb" would empty a file already there.
    if (!data || size == 0) return -1;
    return WriteFile(data, size, path, "SaveJPEG2");
}

AVFrame* ScalePicture(const AVFrame* picture, int width, int height) {
    if (!picture) return nullptr;
    bool fullRange = false;
    const AVPixelFormat from =
        PlainPixelFormat(static_cast<AVPixelFormat>(picture->format), &fullRange);
    return Convert(picture->data, picture->linesize, picture->width, picture->height, from,
                   fullRange, width, height, SWS_BICUBIC);
}

AVFrame* PictureOfSurface(const uint8_t* bits, int pitch, int width, int height) {
    if (!bits) return nullptr;
    // A little-endian 0x00RRGGBB word lies in memory as B, G, R, 0, which is the BGRA order named
    // below, in one packed plane.
    const uint8_t* data[4] = {bits, nullptr, nullptr, nullptr};
    const int linesize[4] = {pitch, 0, 0, 0};
    return Convert(data, linesize, width, height, AV_PIX_FMT_BGRA, true, width, height, SWS_POINT);
}

bool EncodeJpeg(const AVFrame* picture, int width, int height, std::vector<uint8_t>* out) {
    if (!picture || !out || width <= 0 || height <= 0) return false;
    FFEncoder encoder;
    if (!encoder.Init(AV_CODEC_ID_MJPEG)) return false;
    encoder.SetJpegSettings(width, height, 1);
    if (encoder.Open() != 0) return false;
    // Four bytes per pixel is twice the raw 4:2:2 size, with 64 KiB on top: 1920 x 1080 gives
    // 8,359,936 bytes.
    out->resize(static_cast<size_t>(width) * height * 4 + 65536);
    const int n = encoder.EncodeVideo(picture, out->data(), static_cast<int>(out->size() - 8));
    if (n <= 0) {
        out->clear();
        return false;
    }
    out->resize(static_cast<size_t>(n));
    return true;
}
