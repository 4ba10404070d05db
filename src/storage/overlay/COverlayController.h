#pragma once
// Burns one line of text into a decoded frame: the text is drawn once into a one-bit mask, and
// the mask is copied pixel by pixel into the frame in the fill colour, optionally with a
// one-pixel outline in a second colour. Callers normally go through the four functions of
// TextOverlay.h.
//
// Frames come as planes with their own row lengths, the way the decoder hands them out (its rows
// are padded, chroma rows separately from luma rows). Whatever the position, nothing is written
// outside the frame: the text is cut at all four edges.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/text/TextFont.h"
#include "storage/overlay/PixelWriters.h"

struct OverlayFrame {
    // Planar: Y, U, V. Packed: data[0] only.
    uint8_t* data[3] = {nullptr, nullptr, nullptr};
    // Bytes from one row to the next of each plane. A packed frame may leave linesize[0] at 0
    // for the row length that the frame format implies.
    int32_t linesize[3] = {0, 0, 0};
    // Planar only: how many frame rows share one chroma row, and frame columns one chroma
    // sample, as powers of two (4:2:2: rows 0, columns 1; 4:2:0: 1, 1; 4:4:4: 0, 0; 4:1:1: 0, 2).
    int32_t chromaRowShift = 0;
    int32_t chromaColumnShift = 1;
    // Planar only: a grey picture, Y only (data[1] and data[2] stay null).
    bool lumaOnly = false;
};

class COverlayController {
public:
    COverlayController();
    virtual ~COverlayController();
    COverlayController(const COverlayController&) = delete;
    COverlayController& operator=(const COverlayController&) = delete;

    // Replaces the text by at most length characters (up to a NUL). The flip flag is taken only
    // together with a text, the outline flag always.
    virtual bool SetText(const char16_t* text, int32_t length, int32_t flip, int32_t outline);
    // Draws the mask with a font preset (0..4); false, and not ready, without a writer or when
    // the mask cannot be drawn.
    virtual bool Prepare(int32_t fontPreset);
    virtual void Reset();
    virtual bool CheckFormat();
    virtual void UpdateFrameWindow();
    virtual void CreatePixelWriter();
    virtual void ClearFontAngle();
    // Whether the current frame lies in the shown frame range; a frame outside is counted.
    virtual bool IsVisible();
    virtual void AdvanceFrame();
    virtual bool DrawPlanarYUV(const OverlayFrame& frame);
    virtual bool DrawPacked(const OverlayFrame& frame);

    void SetPixelFormat(int32_t code);
    // A negative height is a top-down frame, a positive one bottom-up (packed frames only). A
    // frame duration above 0 (100 ns units) sets the frame rate.
    void SetFormat(int32_t width, int32_t height, int32_t bitCount, int64_t frameDuration = 0);
    void SetTextColor(const uint8_t colour[3]);
    void SetOutlineColor(const uint8_t colour[3]);
    void SetPosition(int32_t x, int32_t y);
    // 1: text pixels take the fill colour; 0: they are inverted (packed frames only).
    void SetFillMode(int32_t fill) { m_fillMode = fill; }
    bool ProcessPlanar(const OverlayFrame& frame);
    bool ProcessPacked(const OverlayFrame& frame);

    bool IsReady() const { return m_ready != 0; }
    int32_t MaskWidth() const { return m_maskWidth; }
    int32_t MaskHeight() const { return m_maskHeight; }
    const CBasePixel* PixelWriter() const { return m_writer.get(); }
    const kxp::FontDesc& FontDesc() const { return m_font; }

protected:
    // The mask's bit at a row counted from the text's top: true where the text is.
    bool IsText(int32_t row, int32_t column) const;
    bool RenderMask(kxp::TextContext& context, int32_t fontPreset);
    static void FlipImageRows(std::vector<uint8_t>& bits, int32_t stride, int32_t rows);
    static int32_t MaskStrideOf(int32_t width) { return ((width + 31) / 8) & ~3; }

    std::unique_ptr<CBasePixel> m_writer;
    int32_t m_ready = 0;
    int32_t m_fillMode = 1;
    int32_t m_frameCounter = 0;
    double m_startTime = 0.0;
    double m_endTime = -1.0;
    int32_t m_startFrame = 0;
    int32_t m_endFrame = -1;
    std::u16string m_text;
    int32_t m_textBufferLength = 0;
    // One bit per pixel, rows bottom-up and 32-bit aligned; 1 = background, 0 = text.
    std::vector<uint8_t> m_mask;
    uint8_t m_colour[3] = {0, 128, 0};
    int32_t m_maskWidth = 0;
    int32_t m_maskHeight = 0;
    int32_t m_x = 0;
    int32_t m_y = 0;
    kxp::FontDesc m_font;
    int32_t m_maskStride = 0;
    int32_t m_flip = 0;
    int32_t m_outline = 0;
    int32_t m_pixelFormat = 0;
    int32_t m_frameWidth = 0;
    int32_t m_frameHeight = 0;
    int32_t m_frameRowLength = 0;
    uint16_t m_bitsPerPixel = 0;
    int32_t m_bottomUp = 0;
    double m_frameRate = 25.0;

private:
    struct Window {
        int32_t r0, r1, c0, c1;  // frame rows and columns, end exclusive
    };
    bool ClipToFrame(Window* w) const;
    // Calls put(row, column, fore) for each pixel to write, in drawing order: for each text
    // pixel first the background neighbours inside the window (outline), then the pixel.
    template <typename Put>
    void ForEachWrite(const Window& w, Put put) const;
    // The pixel writes of the mask in a window, worked out once: the same text is drawn into
    // frame after frame. Cleared when the mask, its position or its outline changes.
    struct Write {
        int32_t row, column;
        bool fore;
    };
    void ListWrites(const Window& w) const;
    void ForgetWrites() { m_writesValid = false; }
    mutable std::vector<Write> m_writes;
    mutable Window m_writesWindow{};
    mutable bool m_writesValid = false;
};
