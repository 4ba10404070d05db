#include "FrameArt.h"
#include "BlockDigits.h"
#include "RecContent.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "storage/codec/FFCodec.h"

namespace fixture {
namespace {

// Clips to the frame, so callers may pass rectangles that stick out. Two neighbouring columns
// share one chroma sample, so an odd left or right edge also tints the column beside it.
void FillRect(AVFrame* f, int x0, int y0, int w, int h, uint8_t y, uint8_t u, uint8_t v) {
    for (int yy = std::max(0, y0); yy < std::min(f->height, y0 + h); ++yy) {
        uint8_t* py = f->data[0] + yy * f->linesize[0];
        uint8_t* pu = f->data[1] + yy * f->linesize[1];  // 4:2:2: full-height chroma
        uint8_t* pv = f->data[2] + yy * f->linesize[2];
        for (int xx = std::max(0, x0); xx < std::min(f->width, x0 + w); ++xx) {
            py[xx] = y;
            pu[xx / 2] = u;
            pv[xx / 2] = v;
        }
    }
}

// Draws text (digits only) with blocks of cell pixels, white on a black box.
void DrawNumber(AVFrame* f, int x, int y, int cell, const std::string& text) {
    // A digit is 5 cells wide with one cell of space after it. The box starts one cell up and
    // left, so two digits at cell 4 cover 52 by 36 pixels. Characters other than digits would
    // index outside the glyph table.
    const int advance = 6 * cell;
    FillRect(f, x - cell, y - cell, advance * static_cast<int>(text.size()) + cell, 9 * cell, 16,
             128, 128);
    for (size_t i = 0; i < text.size(); ++i) {
        const uint8_t* glyph = kBlockDigits[text[i] - '0'];
        for (int row = 0; row < 7; ++row)
            for (int col = 0; col < 5; ++col)
                if (glyph[row] & (0x10 >> col))
                    FillRect(f, x + static_cast<int>(i) * advance + col * cell, y + row * cell,
                             cell, cell, 235, 128, 128);
    }
}

void DrawPicture(AVFrame* f, int channels, int frame) {
    const int channelWidth = f->width / channels;
    for (int c = 0; c < channels; ++c) {
        const int x0 = c * channelWidth;
        // A moving colour band, so consecutive frames differ everywhere, not just in the digits.
        for (int band = 0; band < 8; ++band) {
            const uint8_t u = static_cast<uint8_t>(64 + ((band * 23 + frame * 3) % 128));
            const uint8_t v = static_cast<uint8_t>(64 + ((band * 41 + c * 60) % 128));
            // The extra column closes gaps left by integer division: for a 100-pixel channel the
            // bands start at 0, 12, 25, but 100 / 8 is 12. A spill into the next channel is
            // painted over when that one is drawn.
            FillRect(f, x0 + band * channelWidth / 8, 0, channelWidth / 8 + 1, f->height,
                     static_cast<uint8_t>(60 + band * 15), u, v);
        }
        const int cell = std::max(2, std::min(channelWidth / 30, f->height / 14));
        DrawNumber(f, x0 + 2 * cell, 2 * cell, cell, std::to_string(frame));
        DrawNumber(f, x0 + 2 * cell, f->height - 9 * cell, std::max(1, cell / 2),
                   std::to_string(c + 1));
    }
}

}  // namespace

// All or nothing: any failure returns an empty list, never a partial one.
std::vector<std::vector<uint8_t>> EncodeNumberedFrames(int width, int height, int channels,
                                                       int count) {
    std::vector<std::vector<uint8_t>> frames;
    if (width <= 0 || height <= 0 || channels < 1) return frames;
    // The program's own JPEG encoder, with the settings of its exports.
    FFEncoder encoder;
    if (!encoder.Init(AV_CODEC_ID_MJPEG)) return frames;
    encoder.SetJpegSettings(width, height, 6);
    AVFrame* pic = av_frame_alloc();
    bool ok = pic && encoder.Open() == 0;
    if (ok) {
        pic->format = AV_PIX_FMT_YUVJ422P;
        pic->width = width;
        pic->height = height;
        ok = av_frame_get_buffer(pic, 0) == 0;
    }
    // A frame never needs more than its raw size.
    std::vector<uint8_t> out(static_cast<size_t>(width) * height * 3 + 4096);
    for (int i = 0; ok && i < count; ++i) {
        // The encoder may still hold a reference to the last picture's buffer, so it must be made
        // writable before it is drawn over.
        ok = av_frame_make_writable(pic) == 0;
        if (!ok) break;
        DrawPicture(pic, channels, i);
        pic->pts = i;
        const int n = encoder.EncodeVideo(pic, out.data(), static_cast<int>(out.size()));
        ok = n > 0;
        if (ok) frames.emplace_back(out.begin(), out.begin() + n);
    }
    if (!ok) frames.clear();
    av_frame_free(&pic);
    return frames;
}

std::vector<uint8_t> EncodeToneSecond(double hertz, double* phase) {
    std::vector<uint8_t> out(kAdpcmBytesPerSecond, 0);
    const double step = 2 * M_PI * hertz / kAdpcmSampleRate;
    int16_t samples[kAdpcmSamplesPerBlock];
    int index = 0;  // the step index runs on from block to block, as an encoder's does
    for (uint32_t b = 0; b < kAdpcmBlocksPerSecond; ++b) {
        for (auto& v : samples) {
            v = static_cast<int16_t>(std::lround(std::sin(*phase) * 8000.0));
            *phase = std::fmod(*phase + step, 2 * M_PI);
        }
        const std::vector<uint8_t> block =
            EncodeImaAdpcmBlock(samples, kAdpcmSamplesPerBlock, &index);
        std::memcpy(out.data() + b * kAdpcmBlockBytes, block.data(),
                    std::min<size_t>(block.size(), kAdpcmBlockBytes));
    }
    return out;
}

}  // namespace fixture
