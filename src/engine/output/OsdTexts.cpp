#include "engine/output/OsdTexts.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

constexpr uint32_t kGreen = 0x0000FF00;
constexpr uint32_t kBlack = 0;

const char16_t* SpeedLabel(int32_t code) {
    static const char16_t* const kLabels[] = {u"X2",   u"X3",   u"X4",   u"X5",
                                              u"X1/2", u"X1/3", u"X1/4", u"X1/5"};
    return code >= 2 && code <= 9 ? kLabels[code - 2] : nullptr;
}

}  // namespace

void OsdTexts::Confirm(const std::u16string& line, bool show) {
    std::lock_guard<std::mutex> lock(m_confirmMutex);
    m_strLine = line;
    m_bShown.store(show);
    m_nConfirmCount = 0;
}

void OsdTexts::ResetCounters() {
    std::lock_guard<std::mutex> lock(m_confirmMutex);
    m_nConfirmCount = 0;
    m_bShown.store(false);
}

void OsdTexts::Draw(const SurfaceDC& dc, const Place& place, int32_t speedCode) {
    {
        std::lock_guard<std::mutex> lock(m_confirmMutex);
        if (m_bShown.load()) DrawConfirmation(dc, place);
    }
    DrawSpeedLabel(dc, place, speedCode);
}

const kxp::TextFont* OsdTexts::CreateOsdFont(bool bold, int32_t tenthsOfPoint) {
    const int32_t key = tenthsOfPoint * 2 + (bold ? 1 : 0);
    auto it = m_fonts.find(key);
    if (it != m_fonts.end()) return it->second.get();
    kxp::FontDesc desc;
    desc.height = -(tenthsOfPoint * 96 / 720);  // a point size at the screen's 96 dpi
    desc.weight = bold ? 700 : 400;
    desc.face = u"Arial";
    std::unique_ptr<kxp::TextFont> font = kxp::TextFont::Create(desc);
    const kxp::TextFont* result = font.get();
    if (font) m_fonts.emplace(key, std::move(font));
    return result;
}

void OsdTexts::DrawOutlinedText(const SurfaceDC& dc, const Place& place, int x, int y,
                                std::u16string_view text, uint32_t rgb, int distance,
                                const kxp::TextFont& font) {
    if (!dc.Valid() || text.empty()) return;
    const kxp::TextExtent extent = font.Measure(text);
    kxp::MonoBitmap mask;
    if (!mask.Create(std::max(1, extent.width), std::max(1, extent.height))) return;
    if (!font.Draw(text, mask, 0, 0)) return;
    const bool turned = place.rotate;
    const int extW = place.scaledWidth, extH = place.scaledHeight;
    // The text's ink, found once for the outline's eight copies and the text itself.
    std::vector<std::pair<int, int>> ink;
    for (int ty = 0; ty < mask.Height(); ++ty) {
        for (int tx = 0; tx < mask.Width(); ++tx) {
            if (mask.IsInk(tx, ty)) ink.emplace_back(tx, ty);
        }
    }
    auto paint = [&](int ox, int oy, uint32_t colour) {
        for (const auto& [tx, ty] : ink) {
            int px = x + ox + tx, py = y + oy + ty;
            if (turned) {
                // The whole surface is blitted turned by 180 degrees over the scaled
                // picture, so the text is drawn turned to read upright on screen.
                px = extW - 1 - px;
                py = extH - 1 - py;
            }
            dc.Put(px, py, colour);
        }
    };
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            if (dx != 0 || dy != 0) paint(dx * distance, dy * distance, kBlack);
        }
    }
    paint(0, 0, rgb);
}

void OsdTexts::DrawConfirmation(const SurfaceDC& dc, const Place& place) {
    const bool large = place.pictureWidth >= 1024;
    const kxp::TextFont* font = CreateOsdFont(false, large ? 280 : 196);
    if (font) {
        std::u16string line = m_strLine;
        if (line.size() > 34) line = u".." + line.substr(line.size() - 34);
        DrawOutlinedText(dc, place, 20, 20, line, kGreen, 1, *font);
        DrawOutlinedText(dc, place, 20, large ? 60 : 48, u"file save ok", kGreen, 1, *font);
    }
    if (++m_nConfirmCount > kConfirmFrames - 1) {
        m_nConfirmCount = 0;
        m_bShown.store(false);
    }
}

void OsdTexts::DrawSpeedLabel(const SurfaceDC& dc, const Place& place, int32_t code) {
    const char16_t* label = SpeedLabel(code);
    const kxp::TextFont* font = label ? CreateOsdFont(true, kLabelSize) : nullptr;
    if (!font) return;
    const int x = place.channelMode == 1 ? place.scaledWidth / 2 - 60 : place.scaledWidth - 60;
    const int y = (place.pictureWidth < 640 || place.pictureHeight < 480) ? 20 : 16;
    DrawOutlinedText(dc, place, x, y, label, kGreen, 1, *font);
}
