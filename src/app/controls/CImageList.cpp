/*
 * Cuts a picture strip into equal-width pixmaps, with pixels of the mask colour made transparent,
 * and hands them out by index.
 */
#include "app/controls/CImageList.h"

#include "app/controls/SkinResources.h"

bool CImageList::Create(int bitmapId, int cx, kxp::ColorRef maskColor) {
    return Create(LoadSkinBuiltin(bitmapId), cx, maskColor);
}

bool CImageList::Create(const QImage& strip, int cx, kxp::ColorRef maskColor) {
    m_images.clear();
    if (strip.isNull() || cx <= 0) return false;
    QImage keyed = strip.convertToFormat(QImage::Format_ARGB32);
    const QRgb key = kxp::ToQColor(maskColor).rgb() & 0xFFFFFF;
    for (int y = 0; y < keyed.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(keyed.scanLine(y));
        for (int x = 0; x < keyed.width(); ++x)
            if ((line[x] & 0xFFFFFF) == key) line[x] = 0;
    }
    m_size = QSize(cx, keyed.height());
    // Columns left over at the right are dropped: a strip 50 wide with cx 16 gives three images
    // and loses two columns. A strip narrower than cx gives none, so the result is false.
    for (int x = 0; x + cx <= keyed.width(); x += cx)
        m_images.push_back(QPixmap::fromImage(keyed.copy(x, 0, cx, keyed.height())));
    return !m_images.empty();
}

QPixmap CImageList::GetImage(int index) const {
    if (index < 0 || index >= int(m_images.size())) return QPixmap();
    return m_images[size_t(index)];
}
