#pragma once

#include <cstdint>
#include <vector>

// Shrinking a picture by a few pixels: a window a little smaller than the picture it shows.
// Each output sample is the linear blend of the two input samples around its centre, first down
// the columns, then along the row. Where every output sample covers less than one and a quarter
// input samples, this is what an area filter computes, at a fraction of a general scaler's cost.

namespace kxp {

// True when a picture of srcW x srcH may be shrunk to dstW x dstH here: smaller or equal in both
// directions, at least one of them smaller, and by at most a quarter in each.
bool IsNearShrink(int srcW, int srcH, int dstW, int dstH);

// One plane of 8-bit samples, srcW x srcH into dstW x dstH. The input rows need not be padded.
class PlaneShrink {
public:
    // False, and nothing to shrink, for sizes outside IsNearShrink's.
    bool Prepare(int srcW, int srcH, int dstW, int dstH);
    void Shrink(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride);
    // The same through plain loops, as on a machine without AVX2: the same samples to the bit.
    void ShrinkPlain(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride);

private:
    template <bool kAvx2>
    void Run(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride);

    struct Taps {
        std::vector<int> first;       // the first of the two input samples
        std::vector<int16_t> weight;  // the second one's weight, in 1/32768ths
    };
    static Taps TapsFor(int m, int n);

    int m_srcW = 0, m_srcH = 0, m_dstW = 0, m_dstH = 0;
    Taps m_across, m_down;
    // Per run of sixteen outputs along a row: where its two halves load, and how each half
    // picks its first and second samples from its load.
    std::vector<int> m_blockAt;
    std::vector<int> m_blockLoad;
    std::vector<uint8_t> m_blockPick;
    std::vector<uint8_t> m_row;  // one blended row, with room for the last loads
};

}  // namespace kxp
