#pragma once
// Text or picture readout drawn over the skin without a background of its own. In a picture, pure
// red pixels are see-through.
#include <QImage>
#include <QLabel>

#include "platform/qt/ColorRef.h"

class CTransStatic : public QLabel {
    Q_OBJECT
public:
    explicit CTransStatic(QWidget* parent = nullptr);
    void SetTextColor(kxp::ColorRef color);
    // Shows a picture; its pure red (0x0000FF) pixels let the window below show through.
    void SetBitmap(const QImage& picture);
};
