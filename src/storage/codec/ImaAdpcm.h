#pragma once
// IMA/DVI ADPCM (WAVE format 0x11) decoder, shared by the audio renderer and the export job.
#include <cstdint>

// Operation 2: mono IMA-ADPCM to PCM. The source is taken as whole blocks of blockAlign bytes
// (the remainder is ignored); each block yields 2 * blockAlign - 7 samples. 16-bit output is
// signed little-endian; 8-bit output is the high byte, offset by 128 when unsigned output is asked.
// Only whole blocks that fit into dstCapacity are written, so the result is short rather than an
// overrun when a frame is longer than the caller's block. Returns the bytes produced (0 for an
// operation other than 2, a block align below 5, or null buffers). waveHeader is not read.
int ImaAdpcmConvert(const uint8_t* src, uint8_t* dst, int operation, uint32_t srcBytes,
                    uint32_t blockAlign, bool out16, bool outUnsigned, const void* waveHeader,
                    uint32_t dstCapacity);

constexpr int IMA_OP_DECODE_MONO = 2;
