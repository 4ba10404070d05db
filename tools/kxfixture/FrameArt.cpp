#include "FrameArt.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "storage/FFCodec.h"

namespace fixture {
namespace {

// 5 x 7 block digits, one row per byte, bit 4 = leftmost column.
constexpr uint8_t kDigits[10][7] = {
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}, {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}, {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}, {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}, {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}, {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},
};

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
    const int advance = 6 * cell;
    FillRect(f, x - cell, y - cell, advance * static_cast<int>(text.size()) + cell, 9 * cell, 16,
             128, 128);
    for (size_t i = 0; i < text.size(); ++i) {
        const uint8_t* glyph = kDigits[text[i] - '0'];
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

namespace {
constexpr int kStepTable[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
constexpr int kIndexTable[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

struct AdpcmState {
    int predictor = 0;
    int index = 0;
};

uint8_t EncodeNibble(AdpcmState& s, int sample) {
    const int step = kStepTable[s.index];
    int diff = sample - s.predictor;
    uint8_t nibble = 0;
    if (diff < 0) {
        nibble = 8;
        diff = -diff;
    }
    int delta = step >> 3;
    if (diff >= step) {
        nibble |= 4;
        diff -= step;
        delta += step;
    }
    if (diff >= step >> 1) {
        nibble |= 2;
        diff -= step >> 1;
        delta += step >> 1;
    }
    if (diff >= step >> 2) {
        nibble |= 1;
        delta += step >> 2;
    }
    s.predictor += (nibble & 8) ? -delta : delta;
    s.predictor = std::clamp(s.predictor, -32768, 32767);
    s.index = std::clamp(s.index + kIndexTable[nibble], 0, 88);
    return nibble;
}
}  // namespace

std::vector<uint8_t> EncodeToneSecond(double hertz, double* phase) {
    std::vector<uint8_t> out(kAdpcmBlockBytes * kAdpcmBlocksPerSecond, 0);
    AdpcmState state;
    const double step = 2 * M_PI * hertz / kAdpcmSampleRate;
    auto next = [&]() {
        const int v = static_cast<int>(std::lround(std::sin(*phase) * 8000.0));
        *phase = std::fmod(*phase + step, 2 * M_PI);
        return v;
    };
    for (uint32_t b = 0; b < kAdpcmBlocksPerSecond; ++b) {
        uint8_t* block = out.data() + b * kAdpcmBlockBytes;
        // Block head: the first sample as it is and the step index the block starts with.
        const int first = next();
        state.predictor = first;
        block[0] = static_cast<uint8_t>(first & 0xFF);
        block[1] = static_cast<uint8_t>((first >> 8) & 0xFF);
        block[2] = static_cast<uint8_t>(state.index);
        block[3] = 0;
        for (uint32_t i = 4; i < kAdpcmBlockBytes; ++i) {
            const uint8_t lo = EncodeNibble(state, next());
            const uint8_t hi = EncodeNibble(state, next());
            block[i] = static_cast<uint8_t>(lo | (hi << 4));
        }
    }
    return out;
}

}  // namespace fixture
