#include "storage/overlay/COverlayFont.h"

#include <algorithm>
#include <vector>

namespace {

bool SameDesc(const kxp::FontDesc& a, const kxp::FontDesc& b) {
    return a.height == b.height && a.width == b.width && a.escapement == b.escapement &&
           a.orientation == b.orientation && a.weight == b.weight && a.italic == b.italic &&
           a.underline == b.underline && a.strikeOut == b.strikeOut && a.charSet == b.charSet &&
           a.outPrecision == b.outPrecision && a.clipPrecision == b.clipPrecision &&
           a.quality == b.quality && a.pitchAndFamily == b.pitchAndFamily && a.face == b.face;
}

// A few fonts are all a thread draws with (the date's, the on-screen texts').
constexpr size_t kThreadFonts = 4;

}  // namespace

std::shared_ptr<kxp::TextFont> ThreadFont(const kxp::FontDesc& desc) {
    using Entry = std::pair<kxp::FontDesc, std::shared_ptr<kxp::TextFont>>;
    thread_local std::vector<Entry> fonts;  // the one used last first
    auto it = std::find_if(fonts.begin(), fonts.end(),
                           [&](const Entry& e) { return SameDesc(e.first, desc); });
    if (it != fonts.end()) {
        std::rotate(fonts.begin(), it, it + 1);
        return fonts.front().second;
    }
    std::shared_ptr<kxp::TextFont> font = kxp::TextFont::Create(desc);
    if (!font) return nullptr;
    if (fonts.size() == kThreadFonts) fonts.pop_back();
    fonts.insert(fonts.begin(), Entry{desc, font});
    return font;
}

COverlayFont::COverlayFont() {
    m_desc.height = -12;
    m_desc.weight = 400;
    m_desc.quality = 2;
    m_desc.pitchAndFamily = 0x12;
}

COverlayFont::~COverlayFont() {
    Release();
}

void COverlayFont::Deselect() {
    if (m_context) {
        m_context->SelectFont(m_previous);
        m_context = nullptr;
        m_previous = nullptr;
    }
}

kxp::TextFont* COverlayFont::Create(const kxp::FontDesc& desc) {
    Deselect();
    m_font.reset();
    m_desc = desc;
    m_font = ThreadFont(m_desc);
    return m_font.get();
}

void COverlayFont::SelectInto(kxp::TextContext* context) {
    if (!context || !m_font) return;
    // Selected again into the same context, the first previous object is the one to restore.
    if (m_context == context) {
        context->SelectFont(m_font.get());
        return;
    }
    // Only one displaced object can be remembered, so the former context gets its own back before
    // another is taken.
    Deselect();
    m_previous = context->SelectFont(m_font.get());
    m_context = context;
}

bool COverlayFont::Release() {
    Deselect();
    bool had = m_font != nullptr;
    m_font.reset();
    return had;
}
