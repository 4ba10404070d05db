#pragma once
// One cell of the grid control: text, image, colours and alignment, and the cell painter that
// gives fixed (header) cells the banded gradient and two-colour frame.
#include <QPainter>
#include <QRect>
#include <QString>

#include "platform/qt/ColorRef.h"

class CGridCtrl;

inline constexpr kxp::ColorRef CLR_DEFAULT = 0xFF000000;  // "use the grid's default colour"

struct CCellID {
    int row = -1;
    int col = -1;
    bool IsValid() const { return row >= 0 && col >= 0; }
    bool operator==(const CCellID&) const = default;
};

class CGridCellBase {
public:
    virtual ~CGridCellBase() = default;
    // Paints the cell: a cell with its own background colour is always filled, one with the
    // default colour only when `erase` is set; a filled fixed cell gets the gradient from colour
    // 1 (top) to colour 2 (bottom) when `gradient` is set; fixed cells get the frame in colour 3
    // (top, left) and colour 4 (right, bottom).
    virtual void Draw(QPainter& painter, const CGridCtrl& grid, int row, int col, const QRect& rect,
                      kxp::ColorRef color1, kxp::ColorRef color2, kxp::ColorRef color3,
                      kxp::ColorRef color4, bool erase, bool gradient) const = 0;
};

class CGridCell : public CGridCellBase {
public:
    QString text;
    int image = -1;
    kxp::ColorRef fg = CLR_DEFAULT;
    kxp::ColorRef bk = CLR_DEFAULT;
    Qt::Alignment format = Qt::AlignLeft | Qt::AlignVCenter;

    void Draw(QPainter& painter, const CGridCtrl& grid, int row, int col, const QRect& rect,
              kxp::ColorRef color1, kxp::ColorRef color2, kxp::ColorRef color3,
              kxp::ColorRef color4, bool erase, bool gradient) const override;
};
