#pragma once
// Text of the stand-in layer, for the overlay that burns texts into frames: a font chosen the way
// the system's font mapper chooses one (cell or character height, average character width,
// weight), measured and drawn without smoothing into a 1-bit bitmap.
//
// The backend is FreeType. "Arial" is served by Liberation Sans, which has Arial's metrics, found
// through fontconfig (or at its Debian path when fontconfig offers nothing alike).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kxp {

// The values of a font request, in the font mapper's terms.
struct FontDesc {
    // > 0: cell height in pixels (ascent + descent); < 0: character height (the em); 0: default.
    int32_t height = 0;
    // Average character width in pixels; 0 keeps the face's own proportions.
    int32_t width = 0;
    // Tenths of a degree. Turned text is not drawn; the overlay always asks for 0.
    int32_t escapement = 0;
    int32_t orientation = 0;
    // 100..900, 0 = normal. Faces come in regular and bold: 550 and above takes the bold one.
    int32_t weight = 0;
    uint8_t italic = 0;
    // Kept for the record of the request; no line is drawn.
    uint8_t underline = 0;
    uint8_t strikeOut = 0;
    uint8_t charSet = 0;
    uint8_t outPrecision = 0;
    uint8_t clipPrecision = 0;
    // Drawing is always without smoothing, whatever the quality asks.
    uint8_t quality = 0;
    uint8_t pitchAndFamily = 0;
    std::u16string face;
};

struct TextExtent {
    int32_t width = 0;
    int32_t height = 0;
};

// One bit per pixel, most significant bit first, each row padded to 32 bits, rows stored
// bottom-up like a device-independent bitmap; bit 1 = white (paper), 0 = black (ink).
class MonoBitmap {
public:
    // All white. False (and empty) for a size <= 0, beyond 65536 pixels a side or 64 MiB.
    bool Create(int32_t width, int32_t height);
    int32_t Width() const { return m_width; }
    int32_t Height() const { return m_height; }
    int32_t Stride() const { return m_stride; }
    static int32_t StrideOf(int32_t width) { return ((width + 31) / 32) * 4; }
    uint8_t* Bits() { return m_bits.data(); }
    const uint8_t* Bits() const { return m_bits.data(); }
    size_t Size() const { return m_bits.size(); }
    void Fill(uint8_t byte);
    // y counts from the top of the picture; outside the bitmap nothing is ink.
    bool IsInk(int32_t x, int32_t y) const;
    void SetInk(int32_t x, int32_t y);
    // Moves the bytes out (the bitmap is empty afterwards).
    std::vector<uint8_t> TakeBits();

private:
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_stride = 0;
    std::vector<uint8_t> m_bits;
};

class TextFont {
public:
    // Null when no face file can be found or FreeType refuses it.
    static std::unique_ptr<TextFont> Create(const FontDesc& desc);
    ~TextFont();
    TextFont(const TextFont&) = delete;
    TextFont& operator=(const TextFont&) = delete;

    const FontDesc& Desc() const;
    const std::string& FilePath() const;
    int32_t CellHeight() const;  // ascent + descent
    int32_t Ascent() const;

    // Lines break at '\n' ("\r\n" counts as one break). Width: the widest line's advances;
    // height: one cell per line. An empty text is 0 wide and one cell high.
    TextExtent Measure(std::u16string_view text) const;
    // Draws black, the first line's cell with its top-left corner at (x, y), y counting from the
    // top. Ink that falls outside the bitmap is dropped.
    bool Draw(std::u16string_view text, MonoBitmap& bitmap, int32_t x = 0, int32_t y = 0) const;

private:
    TextFont();
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// What a font is selected into: Measure and Draw use the font selected last.
class TextContext {
public:
    // Returns the font that was selected before (not owned).
    TextFont* SelectFont(TextFont* font);
    TextFont* Font() const { return m_font; }
    TextExtent Measure(std::u16string_view text) const;
    bool Draw(std::u16string_view text, MonoBitmap& bitmap, int32_t x = 0, int32_t y = 0) const;

private:
    TextFont* m_font = nullptr;
};

}  // namespace kxp
