#pragma once
// The font the overlay draws its mask with, and its selection into the text context: while it is
// selected, the object that was selected before is kept, to be put back on release.
#include <memory>

#include "platform/text/TextFont.h"

class COverlayFont {
public:
    // The small default font of the system: height -12, weight 400, plain quality 2, variable
    // pitch of the Swiss family (0x12).
    COverlayFont();
    ~COverlayFont();
    COverlayFont(const COverlayFont&) = delete;
    COverlayFont& operator=(const COverlayFont&) = delete;

    // Puts back what was selected before, drops an old font, stores the values and makes the
    // font. Null when no font can be made.
    kxp::TextFont* Create(const kxp::FontDesc& desc);
    // Selects the font into the context when both exist.
    void SelectInto(kxp::TextContext* context);
    // Puts the previous object back into the context and frees the font; false when there was
    // no font to free.
    bool Release();

    const kxp::FontDesc& Desc() const { return m_desc; }
    kxp::TextFont* Font() const { return m_font.get(); }

private:
    void Deselect();

    kxp::TextContext* m_context = nullptr;
    kxp::FontDesc m_desc;
    std::shared_ptr<kxp::TextFont> m_font;
    kxp::TextFont* m_previous = nullptr;
};

// The fonts a thread made last, kept for it: a date drawn frame after frame would otherwise load
// the face and hint its glyphs each time. FreeType objects stay with the thread that made them.
std::shared_ptr<kxp::TextFont> ThreadFont(const kxp::FontDesc& desc);
