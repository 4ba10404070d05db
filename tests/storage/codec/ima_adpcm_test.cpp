/*
 * Checks ImaAdpcmConvert against two references: a small encoder in this file, which records the
 * samples a decoder must rebuild, and the ffmpeg tool when it is installed. Tone makes the input,
 * EncodeBlocks turns it into blocks with their expected samples, and Samples turns the converter's
 * output bytes back into 16-bit values. The encoder comparison is exact, the ffmpeg one has a
 * tolerance. A table of cases covers partial blocks, short output buffers and refused arguments.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "storage/codec/ImaAdpcm.h"

namespace {

const int kSteps[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
// Looked up by the code without its sign bit. Small codes lower the step index by one and large
// ones raise it: code 7 at index 0 leads to index 8, so the step grows from 7 to 16.
const int kIdx[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

// A reference IMA encoder. It keeps the predictor exactly as a decoder must rebuild it, so the
// samples it records are what a correct decoder has to output, bit for bit.
struct RefEncoded {
    // Whole blocks, end to end, with one expected sample for each sample coded, block headers
    // included.
    std::vector<uint8_t> bytes;
    std::vector<int16_t> expected;
};

RefEncoded EncodeBlocks(const std::vector<int16_t>& pcm, int blockAlign) {
    RefEncoded r;
    // The 4-byte header carries the first sample and each later byte two more: for 256 bytes, 1 +
    // 2 * 252 = 505.
    const int spb = 2 * blockAlign - 7;
    // Carried from block to block and stored in each header, while the predictor starts afresh
    // from the block's first sample.
    int index = 0;
    // Samples at the end that do not fill a block are dropped.
    for (size_t start = 0; start + spb <= pcm.size(); start += spb) {
        int pred = pcm[start];
        std::vector<uint8_t> blk(blockAlign, 0);
        blk[0] = static_cast<uint8_t>(pred & 0xff);
        blk[1] = static_cast<uint8_t>((pred >> 8) & 0xff);
        blk[2] = static_cast<uint8_t>(index);
        r.expected.push_back(static_cast<int16_t>(pred));
        for (int i = 1; i < spb; ++i) {
            int step = kSteps[index];
            int diff = pcm[start + i] - pred;
            int nib = 0;
            if (diff < 0) {
                nib = 8;
                diff = -diff;
            }
            // The decoder adds an eighth of the step for every code, so d starts there. With step
            // 16 and a difference of 25, d goes 2, 18, 26 and the code is 6; the remaining 1 is
            // below the last quarter step of 4.
            int d = step >> 3;
            if (diff >= step) {
                nib |= 4;
                diff -= step;
                d += step;
            }
            if (diff >= step >> 1) {
                nib |= 2;
                diff -= step >> 1;
                d += step >> 1;
            }
            if (diff >= step >> 2) {
                nib |= 1;
                d += step >> 2;
            }
            // The predictor moves by the rebuilt difference, not the true one, so coding errors do
            // not add up. The clamps of predictor and index belong to the decoder's state too;
            // leaving one out would make the expected samples wrong.
            pred += (nib & 8) ? -d : d;
            pred = std::max(-32768, std::min(32767, pred));
            index = std::max(0, std::min(88, index + kIdx[nib & 7]));
            r.expected.push_back(static_cast<int16_t>(pred));
            // Samples 1 and 2 share byte 4, low nibble first, and sample 504 fills the high nibble
            // of byte 255. The low nibble is assigned and the high one is then merged into it.
            int byte = 4 + (i - 1) / 2;
            if ((i - 1) % 2 == 0)
                blk[byte] = static_cast<uint8_t>(nib);
            else
                blk[byte] |= static_cast<uint8_t>(nib << 4);
        }
        r.bytes.insert(r.bytes.end(), blk.begin(), blk.end());
    }
    return r;
}

// n counts bytes, not samples. Joining the bytes by hand makes the result independent of the
// host's byte order.
std::vector<int16_t> Samples(const std::vector<uint8_t>& out, int n) {
    std::vector<int16_t> s(n / 2);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<int16_t>(out[2 * i] | (out[2 * i + 1] << 8));
    return s;
}

// The two amplitudes add up to 29000 at most, so the cast to 16 bits cannot overflow.
std::vector<int16_t> Tone(size_t n) {
    std::vector<int16_t> pcm(n);
    for (size_t i = 0; i < n; ++i)
        pcm[i] = static_cast<int16_t>(20000 * std::sin(i * 0.07) + 9000 * std::sin(i * 0.9));
    return pcm;
}

}  // namespace

TEST(ImaAdpcm, DecodesBitExactlyWhatTheReferenceEncoderReconstructs) {
    RefEncoded enc = EncodeBlocks(Tone(505 * 16), 256);
    ASSERT_EQ(enc.bytes.size(), 4096u);
    // The 64 extra bytes hold a known value, so a write past the stated capacity shows up at byte
    // 16160.
    std::vector<uint8_t> out(16160 + 64, 0xAA);
    int n =
        ImaAdpcmConvert(enc.bytes.data(), out.data(), 2, 4096, 256, true, false, nullptr, 16160);
    ASSERT_EQ(n, 16160);  // a camera frame of 16 blocks is one second at 8080 Hz
    EXPECT_EQ(Samples(out, n), enc.expected);
    EXPECT_EQ(out[16160], 0xAA);
}

TEST(ImaAdpcm, BlockCountsCapacityAndBadArguments) {
    RefEncoded enc = EncodeBlocks(Tone(505 * 16), 256);
    std::vector<uint8_t> out(20000);
    // Output comes in whole blocks of 505 samples, or 1010 bytes. 4095 source bytes hold 15 full
    // blocks, which gives 15150; a capacity of 16159 is one byte short of the sixteenth block and
    // gives the same.
    struct Case {
        uint32_t srcBytes, capacity;
        int op;
        uint32_t align;
        int expect;
    } cases[] = {
        {4095, 20000, 2, 256, 15150},  // remainder of a block is ignored
        {4096, 16159, 2, 256, 15150},  // never past the caller's capacity
        {4096, 0, 2, 256, 0},         {255, 20000, 2, 256, 0},
        {4096, 20000, 1, 256, 0},  // only mono decoding exists
        {4096, 20000, 2, 4, 0},    // a block must hold its header
    };
    for (const Case& c : cases) {
        int n = ImaAdpcmConvert(enc.bytes.data(), out.data(), c.op, c.srcBytes, c.align, true,
                                false, nullptr, c.capacity);
        EXPECT_EQ(n, c.expect) << c.srcBytes << " " << c.capacity;
    }
    // Out-of-range step index in the header is clamped, not used as an index.
    std::vector<uint8_t> blk(256, 0x77);
    // The step table ends at index 88. The block must still decode to its full 1010 bytes.
    blk[2] = 200;
    EXPECT_EQ(ImaAdpcmConvert(blk.data(), out.data(), 2, 256, 256, true, false, nullptr, 20000),
              1010);
}

TEST(ImaAdpcm, AgreesWithFfmpegDecoder) {
    if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ffmpeg";
    std::string dir = testing::TempDir();
    std::string wav = dir + "/ima.wav", raw = dir + "/ima.s16";
    // The block size matches the 256 passed to the converter below, and && makes the exit status
    // cover both ffmpeg runs.
    std::string cmd =
        "ffmpeg -v error -y -f lavfi -i sine=f=440:r=8080:d=2 -ac 1 -c:a adpcm_ima_wav"
        " -block_size 256 " +
        wav + " && ffmpeg -v error -y -i " + wav + " -f s16le " + raw;
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream f(wav, std::ios::binary);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(f)), {});
    // Find the data chunk.
    size_t pos = 12;
    std::vector<uint8_t> data;
    // The walk begins after the 12-byte RIFF header. Each chunk has a 4-byte name and a 4-byte
    // little-endian length before its body.
    while (pos + 8 <= file.size()) {
        uint32_t len =
            file[pos + 4] | file[pos + 5] << 8 | file[pos + 6] << 16 | file[pos + 7] << 24;
        if (std::memcmp(&file[pos], "data", 4) == 0) {
            // The end is limited to the file size, in case the chunk states more than the file
            // holds.
            data.assign(file.begin() + pos + 8,
                        file.begin() + std::min<size_t>(file.size(), pos + 8 + len));
            break;
        }
        // Chunk bodies are padded to an even length, so one of 5 bytes moves the position by 8 + 5
        // + 1 = 14.
        pos += 8 + len + (len & 1);
    }
    ASSERT_GE(data.size(), 256u * 8);
    std::ifstream r(raw, std::ios::binary);
    std::vector<uint8_t> ref((std::istreambuf_iterator<char>(r)), {});
    // A source byte gives at most two 16-bit samples, so four times the input is always enough.
    std::vector<uint8_t> out(data.size() * 4 + 16);
    int n = ImaAdpcmConvert(data.data(), out.data(), 2, static_cast<uint32_t>(data.size()), 256,
                            true, false, nullptr, static_cast<uint32_t>(out.size()));
    ASSERT_GT(n, 0);
    // The outputs may differ in length, so the comparison covers the part they share.
    int cmp = std::min<int>(n, static_cast<int>(ref.size()));
    auto ours = Samples(out, cmp), theirs = Samples(ref, cmp);
    int worst = 0;
    for (size_t i = 0; i < ours.size(); ++i) worst = std::max(worst, std::abs(ours[i] - theirs[i]));
    // ffmpeg rebuilds each difference with a rounded product instead of the shifts of the
    // standard decoder, so the two drift apart by a few units at most.
    EXPECT_LE(worst, 16);
}
