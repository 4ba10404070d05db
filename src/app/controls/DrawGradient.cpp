#include "app/controls/DrawGradient.h"

#include <algorithm>

void FillBand(QPainter& painter, int x, int y, int width, int height, kxp::ColorRef color) {
    painter.fillRect(QRect(x, y, width, height), kxp::ToQColor(color));
}

namespace {
int Channel(kxp::ColorRef c, int shift) {
    return int((c >> shift) & 0xFF);
}

// second + (first - second) * k * s / E per channel, truncated toward zero.
kxp::ColorRef BandColour(kxp::ColorRef first, kxp::ColorRef second, long long ks,
                         long long extent) {
    kxp::ColorRef out = 0;
    for (int shift : {0, 8, 16}) {
        const long long a = Channel(first, shift);
        const long long b = Channel(second, shift);
        long long v = b + (a - b) * ks / extent;
        v = std::clamp(v, 0LL, 255LL);
        out |= kxp::ColorRef(v) << shift;
    }
    return out;
}
}  // namespace

void DrawGradient(QPainter& painter, const QRect& rect, kxp::ColorRef first, kxp::ColorRef second,
                  bool horizontal) {
    const int extent = horizontal ? rect.width() : rect.height();
    if (extent <= 0 || rect.isEmpty()) return;
    const int band = std::max(1, extent / 255);
    // Bands are counted from the far edge back to the start; when the extent is not a multiple
    // of the band size, the last band at the start edge is a partial one in the first colour.
    for (long long k = 1;; ++k) {
        const long long farEnd = extent - (k - 1) * band;
        if (farEnd <= 0) break;
        const long long nearEnd = std::max<long long>(0, farEnd - band);
        const kxp::ColorRef c =
            BandColour(first, second, std::min<long long>(k * band, extent), extent);
        if (horizontal)
            FillBand(painter, rect.left() + int(nearEnd), rect.top(), int(farEnd - nearEnd),
                     rect.height(), c);
        else
            FillBand(painter, rect.left(), rect.top() + int(nearEnd), rect.width(),
                     int(farEnd - nearEnd), c);
    }
}

void DrawTwoColourFrame(QPainter& painter, const QRect& r, kxp::ColorRef topLeft,
                        kxp::ColorRef bottomRight) {
    const QColor tl = kxp::ToQColor(topLeft);
    const QColor br = kxp::ToQColor(bottomRight);
    painter.fillRect(QRect(r.left(), r.top(), r.width(), 1), tl);
    painter.fillRect(QRect(r.left(), r.top(), 1, r.height()), tl);
    painter.fillRect(QRect(r.right(), r.top(), 1, r.height()), br);
    painter.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), br);
}
