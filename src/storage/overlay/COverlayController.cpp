#include "storage/overlay/COverlayController.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <new>

#include "storage/overlay/COverlayFont.h"

namespace {

struct FontPreset {
    int32_t height, width, weight;
};

// Preset 0 and any number outside 1 to 4 take the default, 16 by 14 at weight 500, so an unknown
// preset never makes Prepare fail by itself.
FontPreset PresetOf(int32_t preset) {
    switch (preset) {
        case 1:
            return {20, 18, 600};
        case 2:
            return {70, 30, 600};
        case 3:
            return {18, 18, 600};
        case 4:
            return {35, 20, 600};
        default:
            return {16, 14, 500};
    }
}

}  // namespace

COverlayController::COverlayController() = default;
COverlayController::~COverlayController() = default;

bool COverlayController::SetText(const char16_t* text, int32_t length, int32_t flip,
                                 int32_t outline) {
    m_outline = outline;
    // The outline flag has already changed, so the cached list is dropped even when a null text
    // makes the call fail below.
    ForgetWrites();
    if (!text) return false;
    size_t n = 0;
    // A zero or negative length gives a limit of 0, so the text becomes empty and no character is
    // read.
    const size_t limit = length > 0 ? static_cast<size_t>(length) : 0;
    while (n < limit && text[n] != 0) ++n;
    m_text.assign(text, n);
    m_textBufferLength = static_cast<int32_t>(limit) + 1;
    // The mask keeps the former text until Prepare runs again, while IsText reads this flag at
    // once; Prepare has to follow before the next frame is drawn.
    m_flip = flip;
    return true;
}

void COverlayController::SetPixelFormat(int32_t code) {
    if (code == m_pixelFormat) return;
    // The old writer goes first, so an unknown code leaves no writer at all, and drawing is
    // refused instead of using the wrong pixel size.
    m_writer.reset();
    m_pixelFormat = code;
    CreatePixelWriter();
}

void COverlayController::CreatePixelWriter() {
    std::unique_ptr<CBasePixel> w;
    uint8_t bytes = 0;
    switch (m_pixelFormat) {
        case kPixelPalette8:
            w.reset(new (std::nothrow) CPixelRGB8);
            bytes = 1;
            break;
        case kPixelRgb555:
            w.reset(new (std::nothrow) CPixelRGB555);
            bytes = 2;
            break;
        case kPixelRgb565:
            w.reset(new (std::nothrow) CPixelRGB565);
            bytes = 2;
            break;
        case kPixelRgb24:
            w.reset(new (std::nothrow) CPixelRGB24);
            bytes = 3;
            break;
        case kPixelRgb32:
            w.reset(new (std::nothrow) CPixelRGB32);
            bytes = 4;
            break;
        case kPixelYuv422:
            w.reset(new (std::nothrow) CPixelYUV422);
            bytes = 2;
            break;
        default:
            break;
    }
    // An unknown format or a failed allocation leaves the pointer null; Prepare and both drawing
    // methods test for that.
    if (w) {
        w->SetBytesPerPixel(bytes);
        w->SetForeColor(m_colour[0], m_colour[1], m_colour[2]);
    }
    m_writer = std::move(w);
}

void COverlayController::SetFormat(int32_t width, int32_t height, int32_t bitCount,
                                   int64_t frameDuration) {
    m_frameWidth = std::max(width, 0);
    // The absolute value of INT32_MIN does not fit an int32_t, so that one height is replaced by
    // the largest value.
    m_frameHeight = height == INT32_MIN ? INT32_MAX : std::abs(height);
    m_bitsPerPixel = static_cast<uint16_t>(std::clamp(bitCount, 0, 0xFFFF));
    m_bottomUp = height > 0 ? 1 : 0;
    // Without a whole number of bytes per pixel the row length is just the width; DrawPacked
    // refuses such depths anyway.
    if (m_bitsPerPixel == 0 || m_bitsPerPixel % 8 != 0) {
        m_frameRowLength = m_frameWidth;
    } else {
        // Rows are padded to a multiple of four bytes: 101 pixels of 24 bits take 303 bytes, and
        // (303 + 3) & ~3 gives 304. The 64-bit product keeps huge widths from overflowing before
        // the limit below.
        int64_t len = (static_cast<int64_t>(m_bitsPerPixel / 8) * m_frameWidth + 3) & ~int64_t{3};
        m_frameRowLength = static_cast<int32_t>(std::min<int64_t>(len, INT32_MAX & ~3));
    }
    if (frameDuration > 0) {
        // The duration counts 100 ns units, so 400000 gives 25 frames per second. The frame range
        // is derived from the rate and has to be worked out again.
        m_frameRate = 10000000.0 / static_cast<double>(frameDuration);
        UpdateFrameWindow();
    }
}

void COverlayController::SetTextColor(const uint8_t colour[3]) {
    // Kept as well, for a writer made by a later change of pixel format.
    std::copy(colour, colour + 3, m_colour);
    if (m_writer) m_writer->SetForeColor(colour[0], colour[1], colour[2]);
}

void COverlayController::SetOutlineColor(const uint8_t colour[3]) {
    // The colour goes only to the present writer and is not kept here, so the pixel format has to
    // be set first.
    if (m_writer) m_writer->SetBackColor(colour[0], colour[1], colour[2]);
}

void COverlayController::SetPosition(int32_t x, int32_t y) {
    m_x = x;
    m_y = y;
    ForgetWrites();
}

bool COverlayController::Prepare(int32_t fontPreset) {
    // Cleared before anything can fail, so a failed call never leaves an earlier mask marked as
    // ready.
    m_ready = 0;
    if (!m_writer) return false;
    kxp::TextContext context;
    if (!RenderMask(context, fontPreset)) return false;
    m_ready = 1;
    return true;
}

bool COverlayController::RenderMask(kxp::TextContext& context, int32_t fontPreset) {
    // The old mask and its sizes go first; after a failure below ClipToFrame finds a width of 0
    // and nothing is drawn.
    m_mask.clear();
    m_maskWidth = m_maskHeight = m_maskStride = 0;
    ForgetWrites();

    const FontPreset p = PresetOf(fontPreset);
    kxp::FontDesc desc;
    desc.height = p.height;
    desc.width = p.width;
    desc.weight = p.weight;
    desc.face = u"Arial";
    COverlayFont font;
    if (!font.Create(desc)) return false;
    font.SelectInto(&context);

    const kxp::TextExtent e = context.Measure(m_text);
    kxp::MonoBitmap bitmap;
    // A text that measures to no width or height ends here, so a finished mask has at least one
    // row and column.
    if (e.width <= 0 || e.height <= 0 || !bitmap.Create(e.width, e.height)) {
        font.Release();
        return false;
    }
    if (!context.Draw(m_text, bitmap, 0, 0)) {
        font.Release();
        return false;
    }
    // The font leaves the context before it is freed; the context belongs to Prepare and outlives
    // it.
    font.Release();

    m_maskWidth = bitmap.Width();
    m_maskHeight = bitmap.Height();
    m_maskStride = MaskStrideOf(m_maskWidth);
    m_mask = bitmap.TakeBits();
    // This is only half of the 180-degree turn; IsText mirrors the columns.
    if (m_flip) FlipImageRows(m_mask, m_maskStride, m_maskHeight);
    return true;
}

// Swaps whole rows from the outside inwards; with 5 rows, 0 and 4 then 1 and 3 change places and
// row 2 stays.
void COverlayController::FlipImageRows(std::vector<uint8_t>& bits, int32_t stride, int32_t rows) {
    const size_t s = static_cast<size_t>(stride);
    for (int32_t top = 0, bottom = rows - 1; top < bottom; ++top, --bottom) {
        std::swap_ranges(bits.begin() + static_cast<ptrdiff_t>(top * s),
                         bits.begin() + static_cast<ptrdiff_t>((top + 1) * s),
                         bits.begin() + static_cast<ptrdiff_t>(bottom * s));
    }
}

bool COverlayController::ProcessPlanar(const OverlayFrame& frame) {
    if (!m_ready || !IsVisible()) return false;
    bool drawn = DrawPlanarYUV(frame);
    // The frame counts even if drawing failed, so the range stays in step with the video. Frames
    // that arrive before the object is ready are not counted.
    AdvanceFrame();
    return drawn;
}

bool COverlayController::ProcessPacked(const OverlayFrame& frame) {
    if (!m_ready || !IsVisible()) return false;
    bool drawn = DrawPacked(frame);
    AdvanceFrame();
    return drawn;
}

// Restarts the frame count and blocks drawing until the next Prepare; text, mask, writer and
// position stay.
void COverlayController::Reset() {
    m_ready = 0;
    m_frameCounter = 0;
}

bool COverlayController::CheckFormat() {
    return true;
}

bool COverlayController::IsVisible() {
    // Both ends are inclusive, and an end of -1 means no end: with 50 and 100, frames 50 to 100
    // are shown.
    if (m_startFrame <= m_frameCounter && (m_endFrame == -1 || m_frameCounter <= m_endFrame))
        return true;
    // A hidden frame is counted here because the callers return without AdvanceFrame; calling both
    // would count it twice.
    ++m_frameCounter;
    return false;
}

void COverlayController::AdvanceFrame() {
    ++m_frameCounter;
}

void COverlayController::UpdateFrameWindow() {
    // Fractions are cut off: 2.5 seconds at 25 frames per second is 62.5 and becomes frame 62. An
    // end time of 0 or less leaves the range open.
    m_startFrame = static_cast<int32_t>(m_startTime * m_frameRate);
    m_endFrame = m_endTime > 0 ? static_cast<int32_t>(m_endTime * m_frameRate) : -1;
}

void COverlayController::ClearFontAngle() {
    m_font.escapement = 0;
    m_font.orientation = 0;
}

// Does no range check; ListWrites stays inside the mask because its window is already clipped.
bool COverlayController::IsText(int32_t row, int32_t column) const {
    // The mask is bottom-up; a flipped text had its rows reversed when it was drawn, and its
    // columns are mirrored here, which together turn it by 180 degrees.
    const int32_t maskRow = m_maskHeight - 1 - row;
    const int32_t maskCol = m_flip ? m_maskWidth - 1 - column : column;
    const uint8_t byte = m_mask[static_cast<size_t>(maskRow) * static_cast<size_t>(m_maskStride) +
                                static_cast<size_t>(maskCol) / 8];
    // The leftmost pixel is the highest bit: column 10 lies in byte 1 under 0x80 >> 2, that is
    // 0x20. A cleared bit is text.
    return (byte & (0x80u >> (maskCol % 8))) == 0;
}

bool COverlayController::ClipToFrame(Window* w) const {
    if (m_maskWidth <= 0 || m_maskHeight <= 0 || m_maskStride <= 0 ||
        m_mask.size() < static_cast<size_t>(m_maskStride) * static_cast<size_t>(m_maskHeight))
        return false;
    // The sums are 64-bit so that a position near the int32_t limit cannot wrap. With x = -5, a
    // mask 40 wide and a frame 720 wide, columns 0 to 35 remain, end exclusive.
    const int64_t c0 = std::max<int64_t>(m_x, 0);
    const int64_t c1 = std::min<int64_t>(static_cast<int64_t>(m_x) + m_maskWidth, m_frameWidth);
    const int64_t r0 = std::max<int64_t>(m_y, 0);
    const int64_t r1 = std::min<int64_t>(static_cast<int64_t>(m_y) + m_maskHeight, m_frameHeight);
    if (c0 >= c1 || r0 >= r1) return false;
    *w = {static_cast<int32_t>(r0), static_cast<int32_t>(r1), static_cast<int32_t>(c0),
          static_cast<int32_t>(c1)};
    return true;
}

void COverlayController::ListWrites(const Window& w) const {
    // The window's text pixels, one byte each, read from the mask once: the outline looks at
    // every neighbour of every text pixel.
    const int32_t cols = w.c1 - w.c0, rows = w.r1 - w.r0;
    std::vector<uint8_t> text(static_cast<size_t>(cols) * static_cast<size_t>(rows));
    for (int32_t i = 0; i < rows; ++i)
        for (int32_t j = 0; j < cols; ++j)
            text[static_cast<size_t>(i) * cols + j] = IsText(w.r0 + i - m_y, w.c0 + j - m_x);
    auto at = [&](int32_t i, int32_t j) { return text[static_cast<size_t>(i) * cols + j] != 0; };

    m_writes.clear();
    for (int32_t i = 0; i < rows; ++i) {
        for (int32_t j = 0; j < cols; ++j) {
            if (!at(i, j)) continue;
            if (m_outline) {
                // Neighbours stop at the window, so the outline never leaves the mask or the
                // frame. A background pixel beside several text pixels is listed more than once,
                // but a text pixel only once, which matters when it is inverted.
                for (int32_t ni = std::max(i - 1, 0); ni <= std::min(i + 1, rows - 1); ++ni)
                    for (int32_t nj = std::max(j - 1, 0); nj <= std::min(j + 1, cols - 1); ++nj)
                        if (!at(ni, nj)) m_writes.push_back({w.r0 + ni, w.c0 + nj, false});
            }
            m_writes.push_back({w.r0 + i, w.c0 + j, true});
        }
    }
    m_writesWindow = w;
    m_writesValid = true;
}

template <typename Put>
void COverlayController::ForEachWrite(const Window& w, Put put) const {
    // Comparing the window also catches a new frame size that changes the clipping, as SetFormat
    // does not drop the list.
    if (!m_writesValid || w.r0 != m_writesWindow.r0 || w.r1 != m_writesWindow.r1 ||
        w.c0 != m_writesWindow.c0 || w.c1 != m_writesWindow.c1)
        ListWrites(w);
    for (const Write& write : m_writes) put(write.row, write.column, write.fore);
}

bool COverlayController::DrawPlanarYUV(const OverlayFrame& frame) {
    Window w;
    if (!m_writer || !ClipToFrame(&w)) return false;
    const int32_t rowShift = frame.chromaRowShift, columnShift = frame.chromaColumnShift;
    if (rowShift < 0 || rowShift > 2 || columnShift < 0 || columnShift > 2) return false;
    if (!frame.data[0] || (!frame.lumaOnly && (!frame.data[1] || !frame.data[2]))) return false;
    // Rows shorter than the picture would put the text into the next row, and the last rows
    // beyond the plane.
    const int64_t chromaWidth =
        (static_cast<int64_t>(m_frameWidth) + (1 << columnShift) - 1) >> columnShift;
    if (frame.linesize[0] < m_frameWidth ||
        (!frame.lumaOnly && (frame.linesize[1] < chromaWidth || frame.linesize[2] < chromaWidth)))
        return false;

    CBasePixel& writer = *m_writer;
    if (columnShift == 1 && !frame.lumaOnly) {
        // Two pixels to a chroma byte pair: an even column sets U, an odd one V.
        ForEachWrite(w, [&](int32_t r, int32_t c, bool fore) {
            uint8_t* y = frame.data[0] + static_cast<int64_t>(r) * frame.linesize[0];
            uint8_t* u = frame.data[1] + static_cast<int64_t>(r >> rowShift) * frame.linesize[1];
            uint8_t* v = frame.data[2] + static_cast<int64_t>(r >> rowShift) * frame.linesize[2];
            // Rows from the frame's first column, so the chroma byte is that of the pixel's own
            // column at any x, even or odd.
            if (fore) {
                writer.PutForePlanar(y, u, v, c, 0);
            } else {
                writer.PutBackPlanar(y, u, v, c, 0);
            }
        });
        return true;
    }
    // Other samplings (4:4:4, 4:4:0, 4:1:1, grey, as JPEG pictures may come): the pixel's Y byte
    // and both bytes of the chroma sample it lies on, which no parity rule could share out. A
    // grey picture has no chroma to write: the writer writes it into a scratch pair.
    uint8_t scratch[2] = {0, 0};
    ForEachWrite(w, [&](int32_t r, int32_t c, bool fore) {
        uint8_t* y = frame.data[0] + static_cast<int64_t>(r) * frame.linesize[0] + c;
        uint8_t* u = scratch;
        uint8_t* v = scratch + 1;
        if (!frame.lumaOnly) {
            const int64_t cc = c >> columnShift;
            u = frame.data[1] + static_cast<int64_t>(r >> rowShift) * frame.linesize[1] + cc;
            v = frame.data[2] + static_cast<int64_t>(r >> rowShift) * frame.linesize[2] + cc;
        }
        // Column 0 with x origins 0 and 1: the writer's U, then its V, each at index 0.
        for (int32_t parity = 0; parity < 2; ++parity) {
            if (fore) {
                writer.PutForePlanar(y, u, v, 0, parity);
            } else {
                writer.PutBackPlanar(y, u, v, 0, parity);
            }
        }
    });
    return true;
}

bool COverlayController::DrawPacked(const OverlayFrame& frame) {
    Window w;
    if (!m_writer || !ClipToFrame(&w) || !frame.data[0]) return false;
    const int32_t bpp = m_writer->BytesPerPixel();
    // The writers write whole pixels of their own size; a frame of another depth is not theirs.
    if (bpp <= 0 || m_bitsPerPixel != 8 * bpp) return false;
    // A row length of 0 or less falls back to the padded one from SetFormat.
    const int64_t rowLength = frame.linesize[0] > 0 ? frame.linesize[0] : m_frameRowLength;
    if (rowLength < static_cast<int64_t>(m_frameWidth) * bpp) return false;

    CBasePixel& writer = *m_writer;
    const bool invert = m_fillMode == 0;
    ForEachWrite(w, [&](int32_t r, int32_t c, bool fore) {
        // A bottom-up frame keeps its first picture row last in memory.
        const int64_t memRow = m_bottomUp ? (static_cast<int64_t>(m_frameHeight) - 1 - r) : r;
        uint8_t* row = frame.data[0] + memRow * rowLength;
        uint8_t* pixel = writer.GetPixelOffset(row, c, 0);
        if (!fore) {
            writer.PutBack(pixel);
        } else if (invert) {
            writer.Invert(pixel);
        } else {
            writer.PutFore(pixel);
        }
    });
    return true;
}
