#pragma once
// Colours in the program's own notation are 0x00BBGGRR (red in the lowest byte). Every conversion
// between that notation and QColor goes through these two helpers, so no widget ever reads a
// colour constant the wrong way round.
#include <QColor>
#include <cstdint>

namespace kxp {

using ColorRef = std::uint32_t;

inline QColor ToQColor(ColorRef c) {
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

inline ColorRef ToColorRef(const QColor& c) {
    return ColorRef(c.red()) | (ColorRef(c.green()) << 8) | (ColorRef(c.blue()) << 16);
}

// The few system colours the controls start with (the classic desktop scheme); the windows
// replace nearly all of them with their own colours.
enum class SysColor { BtnText, DkShadow3D, Highlight3D, GrayText };

inline ColorRef GetSysColor(SysColor which) {
    switch (which) {
        case SysColor::BtnText:
            return 0x000000;
        case SysColor::DkShadow3D:
            return 0x404040;
        case SysColor::Highlight3D:
            return 0xFFFFFF;
        case SysColor::GrayText:
            return 0x808080;
    }
    return 0;
}

}  // namespace kxp
