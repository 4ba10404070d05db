/*
 * Makes a font and keeps it selected in at most one text context, putting the displaced object
 * back before the font is replaced or freed, so the context must outlive the selection.
 */
#include "storage/overlay/COverlayFont.h"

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
    m_font = kxp::TextFont::Create(m_desc);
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
