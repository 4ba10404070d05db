#include "app/controls/CTransStatic.h"

// Qt paints the parent below a child that does not fill its background, so the copy of the
// parent's pixels that a transparent static keeps elsewhere is not needed here.
CTransStatic::CTransStatic(QWidget* parent) : QLabel(parent) {
    setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
}

void CTransStatic::SetTextColor(kxp::ColorRef color) {
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, kxp::ToQColor(color));
    setPalette(pal);
}

void CTransStatic::SetBitmap(const QImage& picture) {
    QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if ((line[x] & 0xFFFFFF) == 0xFF0000) line[x] = 0;  // QRgb is 0xAARRGGBB
    }
    setPixmap(QPixmap::fromImage(image));
}
