#pragma once
// The small-image list of the file list and the date grid: equal square images cut from one
// bitmap row, one colour (black) standing for transparency.
#include <QPixmap>
#include <vector>

#include "platform/qt/ColorRef.h"

class CImageList {
public:
    // Cuts the picture of a bitmap id into images cx pixels wide; false when the id has no picture.
    bool Create(int bitmapId, int cx, kxp::ColorRef maskColor);
    bool Create(const QImage& strip, int cx, kxp::ColorRef maskColor);
    int GetImageCount() const { return int(m_images.size()); }
    // A null pixmap for an index outside the list.
    QPixmap GetImage(int index) const;
    QSize GetImageSize() const { return m_size; }

private:
    std::vector<QPixmap> m_images;
    QSize m_size;
};
