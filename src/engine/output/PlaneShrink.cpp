#include "engine/output/PlaneShrink.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "platform/CpuFeatures.h"

namespace kxp {

namespace {

// Sixteen outputs in two halves of eight, each half from one 16-byte load: at most a quarter
// shrink keeps a half's taps within ten bytes of its load.
constexpr int kBlock = 16;
constexpr int kHalf = 8;
// A 16-byte load may start as late as the second-to-last sample and so run 14 bytes past the row.
constexpr int kRowSlack = 32;

// a + (b - a) * w / 32768, rounded as the processor's rounding multiply does.
inline uint8_t Blend(int a, int b, int w) {
    // With a = 100, b = 200 and w = 16384 the result is 150. The largest weight, 32767, still
    // reaches b exactly: from 0 to 255 it gives 255.
    return static_cast<uint8_t>(a + (((b - a) * w + 0x4000) >> 15));
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) inline __m256i Blend16(__m256i a, __m256i b, __m256i w) {
    return _mm256_add_epi16(a, _mm256_mulhrs_epi16(_mm256_sub_epi16(b, a), w));
}

// Packing works within each 128-bit lane and leaves the two halves of the result in quarters 0 and
// 2; the permutation brings them together in the low 16 bytes.
__attribute__((target("avx2"))) inline void Store16(uint8_t* out, __m256i v) {
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(v, v), 0xd8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(packed));
}

__attribute__((target("avx2"))) void BlendRowsAvx2(const uint8_t* a, const uint8_t* b, int w,
                                                   uint8_t* out, int n) {
    const __m256i weight = _mm256_set1_epi16(static_cast<int16_t>(w));
    int x = 0;
    for (; x + 16 <= n; x += 16) {
        const __m256i va =
            _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x)));
        const __m256i vb =
            _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x)));
        Store16(out + x, Blend16(va, vb, weight));
    }
    // The last n % 16 samples go one by one, so nothing past n is read or written.
    for (; x < n; ++x) out[x] = Blend(a[x], b[x], w);
}

__attribute__((target("avx2"))) void PickRowAvx2(const uint8_t* row, const int* at, const int* load,
                                                 const uint8_t* pick, const int16_t* weight,
                                                 size_t blocks, uint8_t* out) {
    const __m256i zero = _mm256_setzero_si256();
    for (size_t k = 0; k < blocks; ++k) {
        // The byte shuffle cannot cross lanes, so each group of eight outputs has its own load in
        // its own lane. The first argument fills the high lane, hence the odd index first.
        const __m256i bytes =
            _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(row + load[2 * k + 1]),
                                reinterpret_cast<const __m128i*>(row + load[2 * k]));
        // Each half: its eight first samples, then its eight second ones.
        const __m256i picked = _mm256_shuffle_epi8(
            bytes, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pick + 32 * k)));
        const __m256i a = _mm256_unpacklo_epi8(picked, zero);
        const __m256i b = _mm256_unpackhi_epi8(picked, zero);
        const int x = at[k];
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weight + x));
        Store16(out + x, Blend16(a, b, w));
    }
}
#endif

}  // namespace

// Each side may be at most 5/4 of its target: 1280 to 1024 passes (5120 <= 5120), 1280 to 1023
// does not. One side may stay unchanged, but not both. The minimum of 2 guarantees that TapsFor
// finds a pair of samples.
bool IsNearShrink(int srcW, int srcH, int dstW, int dstH) {
    if (dstW < 2 || dstH < 2 || dstW > srcW || dstH > srcH) return false;
    if (dstW == srcW && dstH == srcH) return false;
    return 4 * static_cast<int64_t>(srcW) <= 5 * static_cast<int64_t>(dstW) &&
           4 * static_cast<int64_t>(srcH) <= 5 * static_cast<int64_t>(dstH);
}

PlaneShrink::Taps PlaneShrink::TapsFor(int m, int n) {
    // Centres map onto centres; the last output's second sample is the last input sample.
    Taps t;
    t.first.resize(static_cast<size_t>(n));
    t.weight.resize(static_cast<size_t>(n));
    const double ratio = static_cast<double>(m) / n;
    for (int i = 0; i < n; ++i) {
        const double centre = std::max((i + 0.5) * ratio - 0.5, 0.0);
        // The limit m - 2 keeps first + 1 inside the input. From 5 to 4 samples, output 0 has its
        // centre at 0.125 (first 0, weight 4096) and output 3 at 3.875 (first 3, fraction 0.875).
        const int first = std::min(static_cast<int>(centre), m - 2);
        const double frac = std::min(centre - first, 1.0);
        t.first[static_cast<size_t>(i)] = first;
        t.weight[static_cast<size_t>(i)] = static_cast<int16_t>(std::lround(frac * 32767));
    }
    return t;
}

bool PlaneShrink::Prepare(int srcW, int srcH, int dstW, int dstH) {
    if (!IsNearShrink(srcW, srcH, dstW, dstH)) {
        // Clearing the sizes makes Run return at once and keeps a later Prepare from taking the
        // old tables as current.
        m_srcW = m_srcH = m_dstW = m_dstH = 0;
        return false;
    }
    if (srcW == m_srcW && srcH == m_srcH && dstW == m_dstW && dstH == m_dstH) return true;
    m_srcW = srcW;
    m_srcH = srcH;
    m_dstW = dstW;
    m_dstH = dstH;
    m_across = TapsFor(srcW, dstW);
    m_down = TapsFor(srcH, dstH);
    m_row.assign(static_cast<size_t>(srcW) + kRowSlack, 0);
    // Runs of sixteen from the row's start; a row whose length is no multiple of sixteen ends
    // with a run that overlaps the one before it.
    m_blockAt.clear();
    for (int x = 0; x + kBlock <= dstW; x += kBlock) m_blockAt.push_back(x);
    // A width of 40 gives runs at 0, 16 and 24; samples 24 to 31 are written twice with the same
    // values. Widths below 16 get no runs and use the plain loop.
    if (dstW >= kBlock && dstW % kBlock != 0) m_blockAt.push_back(dstW - kBlock);
    m_blockLoad.assign(m_blockAt.size() * 2, 0);
    m_blockPick.assign(m_blockAt.size() * 32, 0);
    for (size_t k = 0; k < m_blockAt.size(); ++k) {
        for (int h = 0; h < 2; ++h) {
            const int x0 = m_blockAt[k] + h * kHalf;
            const int load = m_across.first[static_cast<size_t>(x0)];
            m_blockLoad[2 * k + h] = load;
            uint8_t* pick = &m_blockPick[32 * k + 16 * h];
            for (int j = 0; j < kHalf; ++j) {
                // Offsets count from the half's own load. Seven steps of at most 1.25 move the
                // first sample by 9 at most, so the second is at offset 10 or less, within the 16
                // bytes loaded.
                const int first = m_across.first[static_cast<size_t>(x0 + j)] - load;
                pick[j] = static_cast<uint8_t>(first);
                pick[kHalf + j] = static_cast<uint8_t>(first + 1);
            }
        }
    }
    return true;
}

// Blends vertically first, so that a single scratch row is enough. Row b exists even for the last
// output row, because the first row is at most srcH - 2.
template <bool kAvx2>
void PlaneShrink::Run(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride) {
    if (!src || !dst || m_dstW == 0) return;
    uint8_t* row = m_row.data();
    for (int y = 0; y < m_dstH; ++y) {
        const int r = m_down.first[static_cast<size_t>(y)];
        const uint8_t* a = src + static_cast<ptrdiff_t>(r) * srcStride;
        const uint8_t* b = a + srcStride;
        const int wy = m_down.weight[static_cast<size_t>(y)];
        uint8_t* out = dst + static_cast<ptrdiff_t>(y) * dstStride;
#if defined(__x86_64__)
        if constexpr (kAvx2) {
            if (!m_blockAt.empty()) {
                BlendRowsAvx2(a, b, wy, row, m_srcW);
                PickRowAvx2(row, m_blockAt.data(), m_blockLoad.data(), m_blockPick.data(),
                            m_across.weight.data(), m_blockAt.size(), out);
                continue;
            }
        }
#endif
        for (int x = 0; x < m_srcW; ++x) row[x] = Blend(a[x], b[x], wy);
        for (int x = 0; x < m_dstW; ++x) {
            const int i = m_across.first[static_cast<size_t>(x)];
            out[x] = Blend(row[i], row[i + 1], m_across.weight[static_cast<size_t>(x)]);
        }
    }
}

void PlaneShrink::Shrink(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride) {
#if defined(__x86_64__)
    if (HasAvx2()) return Run<true>(src, srcStride, dst, dstStride);
#endif
    Run<false>(src, srcStride, dst, dstStride);
}

// Gives the same result without the vector code, whatever the processor offers.
void PlaneShrink::ShrinkPlain(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride) {
    Run<false>(src, srcStride, dst, dstStride);
}

}  // namespace kxp
