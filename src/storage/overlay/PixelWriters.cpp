/*
 * Stores one pixel at a time in the layout of a frame format. A colour set on a writer is kept as
 * three bytes and handed to UpdateColor, where the 16-bit writers repack it once instead of per
 * pixel. For packed rows GetPixelOffset comes first: its address goes to PutFore, PutBack or
 * Invert, and the parity it leaves behind picks the chroma byte in packed YUV. The base methods do
 * nothing, so a format simply skips what it does not override.
 */
#include "storage/overlay/PixelWriters.h"

namespace {

// Two neighbouring pixels share a chroma pair. With xOrigin 0, column 4 sets uRow[2] and column 5
// sets vRow[2]; an odd xOrigin swaps these roles.
void PutYuv422Planar(const uint8_t* colour, uint8_t* yRow, uint8_t* uRow, uint8_t* vRow,
                     int32_t column, int32_t xOrigin) {
    yRow[column] = colour[0];
    if (((column + xOrigin) & 1) == 0) {
        uRow[column / 2] = colour[1];
    } else {
        vRow[column / 2] = colour[2];
    }
}

}  // namespace

void CBasePixel::PutForePlanar(uint8_t*, uint8_t*, uint8_t*, int32_t, int32_t) {}
void CBasePixel::PutFore(uint8_t*) {}
void CBasePixel::PutBackPlanar(uint8_t*, uint8_t*, uint8_t*, int32_t, int32_t) {}
void CBasePixel::PutBack(uint8_t*) {}
void CBasePixel::UpdateColor() {}

void CBasePixel::Invert(uint8_t* pixel) {
    for (uint8_t i = 0; i < m_bytesPerPixel; ++i) pixel[i] ^= 0xFF;
}

void CBasePixel::SetForeColor(uint8_t c0, uint8_t c1, uint8_t c2) {
    m_fore[0] = c0;
    m_fore[1] = c1;
    m_fore[2] = c2;
    UpdateColor();
}

void CBasePixel::SetBackColor(uint8_t c0, uint8_t c1, uint8_t c2) {
    m_back[0] = c0;
    m_back[1] = c1;
    m_back[2] = c2;
    UpdateColor();
}

uint8_t* CBasePixel::GetPixelOffset(uint8_t* row, int32_t column, int32_t xOrigin) {
    m_parityPos = column + xOrigin;
    // The pixel size must be set beforehand, as it starts at 1.
    return row + static_cast<int64_t>(column) * m_bytesPerPixel;
}

void CPixelRGB8::PutFore(uint8_t* pixel) {
    pixel[0] = static_cast<uint8_t>(m_index);
}
void CPixelRGB8::UpdateColor() {}

void CPixelRGB16::PutFore(uint8_t* pixel) {
    pixel[0] = static_cast<uint8_t>(m_packed & 0xFF);
    pixel[1] = static_cast<uint8_t>(m_packed >> 8);
}

void CPixelRGB555::UpdateColor() {
    // Drops the low three bits of each colour: 255, 128, 0 gives 31, 16, 0 and packs to 0x7E00.
    m_packed =
        static_cast<uint16_t>((m_fore[0] >> 3) << 10 | (m_fore[1] >> 3) << 5 | (m_fore[2] >> 3));
}

void CPixelRGB565::UpdateColor() {
    // Green keeps six bits here: 255, 128, 0 packs to 0xFC00.
    m_packed =
        static_cast<uint16_t>((m_fore[0] >> 3) << 11 | (m_fore[1] >> 2) << 5 | (m_fore[2] >> 3));
}

void CPixelRGB24::PutFore(uint8_t* pixel) {
    pixel[0] = m_fore[2];
    pixel[1] = m_fore[1];
    pixel[2] = m_fore[0];
}

void CPixelRGB24::PutBack(uint8_t* pixel) {
    pixel[0] = m_back[2];
    pixel[1] = m_back[1];
    pixel[2] = m_back[0];
}

void CPixelRGB32::PutFore(uint8_t* pixel) {
    pixel[0] = m_fore[2];
    pixel[1] = m_fore[1];
    pixel[2] = m_fore[0];
    pixel[3] = 0;
}

void CPixelYUV422::PutForePlanar(uint8_t* yRow, uint8_t* uRow, uint8_t* vRow, int32_t column,
                                 int32_t xOrigin) {
    PutYuv422Planar(m_fore, yRow, uRow, vRow, column, xOrigin);
}

void CPixelYUV422::PutBackPlanar(uint8_t* yRow, uint8_t* uRow, uint8_t* vRow, int32_t column,
                                 int32_t xOrigin) {
    PutYuv422Planar(m_back, yRow, uRow, vRow, column, xOrigin);
}

void CPixelYUV422::PutFore(uint8_t* pixel) {
    pixel[0] = m_fore[0];
    pixel[1] = (m_parityPos & 1) == 0 ? m_fore[1] : m_fore[2];
}
