#pragma once
// How the overlay writes a colour into one pixel of a frame, one writer per pixel format. The
// colours are three bytes: R, G, B for the RGB writers, Y, U, V for the YUV writer. The fill
// colour paints the text, the outline colour the one-pixel rim around it.
//
// The writers write where they are told: the overlay clips every address to the frame before it
// hands it on.
#include <cstdint>

// Pixel format codes of the overlay.
constexpr int32_t kPixelPalette8 = 1;
constexpr int32_t kPixelRgb555 = 2;
constexpr int32_t kPixelRgb565 = 3;
constexpr int32_t kPixelRgb24 = 4;
constexpr int32_t kPixelRgb32 = 5;
constexpr int32_t kPixelYuv422 = 6;

class CBasePixel {
public:
    virtual ~CBasePixel() = default;

    // Planar writing: the Y, U and V rows of one frame row (each starting at the row's first
    // pixel), the pixel's column in the row, and an x origin that only decides the chroma parity.
    virtual void PutForePlanar(uint8_t* yRow, uint8_t* uRow, uint8_t* vRow, int32_t column,
                               int32_t xOrigin);
    // Packed writing at the address from GetPixelOffset.
    virtual void PutFore(uint8_t* pixel);
    virtual void PutBackPlanar(uint8_t* yRow, uint8_t* uRow, uint8_t* vRow, int32_t column,
                               int32_t xOrigin);
    virtual void PutBack(uint8_t* pixel);
    // Every byte of the pixel XOR FF.
    virtual void Invert(uint8_t* pixel);
    // Turns the stored colours into the format's storage.
    virtual void UpdateColor();

    void SetForeColor(uint8_t c0, uint8_t c1, uint8_t c2);
    void SetBackColor(uint8_t c0, uint8_t c1, uint8_t c2);
    void SetBytesPerPixel(uint8_t n) { m_bytesPerPixel = n; }
    uint8_t BytesPerPixel() const { return m_bytesPerPixel; }
    // The address of a column in a packed row; remembers column + x origin for the chroma parity
    // of the packed YUV writer.
    uint8_t* GetPixelOffset(uint8_t* row, int32_t column, int32_t xOrigin);

protected:
    uint8_t m_fore[3] = {0, 0, 0};
    uint8_t m_back[3] = {0, 0, 0};
    uint8_t m_bytesPerPixel = 1;
    int32_t m_parityPos = 0;
};

// 8-bit palette frames: the text takes palette index 10 whatever the colour (the palette of the
// screen that the index would be chosen from is not ours to read).
class CPixelRGB8 : public CBasePixel {
public:
    void PutFore(uint8_t* pixel) override;
    void UpdateColor() override;
    uint32_t PaletteIndex() const { return m_index; }

private:
    uint32_t m_index = 10;
};

// The 16-bit writers store their packed value low byte first.
class CPixelRGB16 : public CBasePixel {
public:
    void PutFore(uint8_t* pixel) override;
    uint16_t Packed() const { return m_packed; }

protected:
    uint16_t m_packed = 0;
};

class CPixelRGB555 : public CPixelRGB16 {
public:
    void UpdateColor() override;
};

class CPixelRGB565 : public CPixelRGB16 {
public:
    void UpdateColor() override;
};

// B, G, R in memory; the only packed writer that draws an outline.
class CPixelRGB24 : public CBasePixel {
public:
    void PutFore(uint8_t* pixel) override;
    void PutBack(uint8_t* pixel) override;
};

class CPixelRGB32 : public CBasePixel {
public:
    void PutFore(uint8_t* pixel) override;
};

// 4:2:2: packed as Y-then-chroma byte pairs (U at even, V at odd positions); planar as a Y byte
// per pixel and a chroma byte per two pixels, of which an even pixel sets U and an odd one V.
class CPixelYUV422 : public CBasePixel {
public:
    void PutForePlanar(uint8_t* yRow, uint8_t* uRow, uint8_t* vRow, int32_t column,
                       int32_t xOrigin) override;
    void PutFore(uint8_t* pixel) override;
    void PutBackPlanar(uint8_t* yRow, uint8_t* uRow, uint8_t* vRow, int32_t column,
                       int32_t xOrigin) override;
};
