/*
 * Paints one grid cell in layers: background, header frame, image, then text. Colours left at
 * CLR_DEFAULT are looked up in the grid while drawing, and the focus cell takes its text and
 * background from the palette instead.
 */
#include "app/controls/CGridCell.h"

#include "app/controls/CGridCtrl.h"
#include "app/controls/CImageList.h"
#include "app/controls/DrawGradient.h"

void CGridCell::Draw(QPainter& p, const CGridCtrl& grid, int row, int col, const QRect& rect,
                     kxp::ColorRef color1, kxp::ColorRef color2, kxp::ColorRef color3,
                     kxp::ColorRef color4, bool erase, bool gradient) const {
    const bool fixed = grid.IsFixedCell(row, col);
    const CCellID focus = grid.GetFocusCell();
    const bool isFocus = !fixed && focus.row == row && focus.col == col;
    kxp::ColorRef textColor = fg != CLR_DEFAULT ? fg : grid.GetTextColor();
    if (isFocus) {
        // The focus cell shows as selected.
        p.fillRect(rect, grid.palette().highlight());
        textColor = kxp::ToColorRef(grid.palette().highlightedText().color());
    } else if (bk != CLR_DEFAULT || erase) {
        const kxp::ColorRef fill =
            bk != CLR_DEFAULT ? bk : (fixed ? grid.GetFixedBkColor() : grid.GetBkColor());
        // For a fixed cell the gradient wins over bk, which then merely decides that a fill
        // happens.
        if (fixed && gradient)
            DrawGradient(p, rect, color1, color2, false);
        else
            p.fillRect(rect, kxp::ToQColor(fill));
    }
    if (fixed) {
        // The bounds leave out the corner cells, which belong to no scrolling row or column.
        // Without a focus cell both indices are -1 and match nothing.
        const bool inFocusLine = (focus.row == row && row >= grid.GetFixedRowCount()) ||
                                 (focus.col == col && col >= grid.GetFixedColumnCount());
        if (inFocusLine) {
            // Header cells of the focus cell's row and column keep the sunken edge.
            DrawTwoColourFrame(p, rect, 0x808080, 0xFFFFFF);
        } else {
            DrawTwoColourFrame(p, rect, color3, color4);
        }
    }
    QRect inner = rect.adjusted(3, 0, -3, 0);
    const CImageList* images = grid.GetImageList();
    if (image >= 0 && images) {
        const QPixmap pm = images->GetImage(image);
        if (!pm.isNull()) {
            const int y = rect.top() + (rect.height() - pm.height()) / 2;
            p.drawPixmap(inner.left(), y, pm);
            // A 16-pixel image starts 3 pixels from the cell's left edge, so the text starts at
            // 21.
            inner.setLeft(inner.left() + pm.width() + 2);
        }
    }
    if (text.isEmpty()) return;
    p.setPen(kxp::ToQColor(textColor));
    p.save();
    // Keeps long text out of the neighbouring cells; restore brings back the caller's clip.
    p.setClipRect(rect);
    p.drawText(inner, int(format) | Qt::TextSingleLine, this->text);
    p.restore();
}
