/*
 * Writes recorded JPEG frames to disk and turns decoded pictures or surface pixels into JPEG
 * bytes. Both save functions end in WriteFile, one with a rebuilt header and the other with the
 * bytes as given. ScalePicture and PictureOfSurface share Convert, whose new AVFrame belongs to
 * the caller. EncodeJpeg takes such a frame and fills a byte vector that SaveJPEG2 can store.
 */
#include "engine/output/SnapshotJpeg.h"

#include <cstdio>

#include "engine/output/CVideoCtx.h"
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

}  // namespace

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
