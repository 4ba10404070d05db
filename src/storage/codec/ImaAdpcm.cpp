#include "storage/codec/ImaAdpcm.h"

#include <algorithm>

namespace {

constexpr int16_t kStepTable[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

// Bit 3 of a code is its sign and does not affect the step, so both halves are equal. Small
// magnitudes shrink the step, large ones raise it quickly.
constexpr int8_t kIndexTable[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

// Each (step index, nibble) pair's signed difference and next step index, worked out once: the
// decoder's inner loop is then two table reads and a clamp per sample, with no branches.
struct StepTables {
    int32_t diff[89][16];
    uint8_t next[89][16];
    constexpr StepTables() : diff(), next() {
        for (int index = 0; index < 89; ++index) {
            for (int nibble = 0; nibble < 16; ++nibble) {
                const int step = kStepTable[index];
                int d = step >> 3;
                if (nibble & 1) d += step >> 2;
                if (nibble & 2) d += step >> 1;
                if (nibble & 4) d += step;
                diff[index][nibble] = (nibble & 8) ? -d : d;
                next[index][nibble] =
                    static_cast<uint8_t>(std::clamp(index + kIndexTable[nibble], 0, 88));
            }
        }
    }
};
constexpr StepTables kTables;

template <bool kOut16>
inline uint8_t* PutSample(uint8_t* out, int sample, bool outUnsigned) {
    if constexpr (kOut16) {
        const auto v = static_cast<uint16_t>(static_cast<int16_t>(sample));
        out[0] = static_cast<uint8_t>(v & 0xff);
        out[1] = static_cast<uint8_t>(v >> 8);
        return out + 2;
    } else {
        const int hi = sample >> 8;  // -128..127
        out[0] = static_cast<uint8_t>(outUnsigned ? hi + 128 : hi);
        return out + 1;
    }
}

// The blocks' samples; the sample width is fixed per call, so the inner loop has no test of it.
template <bool kOut16>
uint8_t* DecodeBlocks(const uint8_t* src, uint8_t* out, uint32_t blocks, uint32_t blockAlign,
                      bool outUnsigned) {
    for (uint32_t b = 0; b < blocks; ++b) {
        const uint8_t* blk = src + static_cast<uint64_t>(b) * blockAlign;
        int predictor = static_cast<int16_t>(static_cast<uint16_t>(blk[0] | (blk[1] << 8)));
        int index = std::clamp<int>(blk[2], 0, 88);
        out = PutSample<kOut16>(out, predictor, outUnsigned);
        for (uint32_t i = 4; i < blockAlign; ++i) {
            const int low = blk[i] & 0x0f, high = blk[i] >> 4;
            predictor = std::clamp(predictor + kTables.diff[index][low], -32768, 32767);
            out = PutSample<kOut16>(out, predictor, outUnsigned);
            index = kTables.next[index][low];
            predictor = std::clamp(predictor + kTables.diff[index][high], -32768, 32767);
            out = PutSample<kOut16>(out, predictor, outUnsigned);
            index = kTables.next[index][high];
        }
    }
    return out;
}

}  // namespace

int ImaAdpcmConvert(const uint8_t* src, uint8_t* dst, int operation, uint32_t srcBytes,
                    uint32_t blockAlign, bool out16, bool outUnsigned, const void* /*waveHeader*/,
                    uint32_t dstCapacity) {
    if (operation != IMA_OP_DECODE_MONO || !src || !dst || blockAlign < 5) return 0;
    const uint32_t samplesPerBlock = 2 * blockAlign - 7;
    const uint64_t bytesPerBlock = static_cast<uint64_t>(samplesPerBlock) * (out16 ? 2 : 1);
    uint32_t blocks = srcBytes / blockAlign;
    blocks = static_cast<uint32_t>(std::min<uint64_t>(blocks, dstCapacity / bytesPerBlock));
    const uint8_t* end = out16 ? DecodeBlocks<true>(src, dst, blocks, blockAlign, outUnsigned)
                               : DecodeBlocks<false>(src, dst, blocks, blockAlign, outUnsigned);
    return static_cast<int>(end - dst);
}
