/*
 * Paints a horizontal header whose sections are drawn either by the style or here, chosen per
 * logical index. The setters store a flag or colours and schedule a repaint; paintSection reads
 * them back when Qt next asks for a section, so a setter itself draws nothing.
 */
#include "app/controls/CColorHeaderCtrl.h"

#include <QPainter>

#include "app/controls/DrawGradient.h"

CColorHeaderCtrl::CColorHeaderCtrl(QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent),
      m_crGradTop(kxp::GetSysColor(kxp::SysColor::DkShadow3D)),
      m_crGradBottom(kxp::GetSysColor(kxp::SysColor::Highlight3D)),
      m_crFrameTopLeft(kxp::GetSysColor(kxp::SysColor::Highlight3D)),
      m_crFrameBottomRight(kxp::GetSysColor(kxp::SysColor::DkShadow3D)) {
    setFixedHeight(m_nHeight);
    setSectionsClickable(true);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setHighlightSections(false);
}

QSize CColorHeaderCtrl::sizeHint() const {
    QSize s = QHeaderView::sizeHint();
    s.setHeight(m_nHeight);
    return s;
}

// Repeating a call is harmless: the set ignores a second insert, and erasing an absent index does
// nothing. The index is not checked against the section count.
void CColorHeaderCtrl::SetOwnerDraw(int logicalIndex, bool ownerDraw) {
    if (ownerDraw)
        m_ownerDraw.insert(logicalIndex);
    else
        m_ownerDraw.erase(logicalIndex);
    viewport()->update();
}

void CColorHeaderCtrl::SetGradient(bool on, kxp::ColorRef top, kxp::ColorRef bottom) {
    m_bGradient = on;
    m_crGradTop = top;
    m_crGradBottom = bottom;
    viewport()->update();
}

void CColorHeaderCtrl::SetTextColor(kxp::ColorRef color) {
    m_crText = color;
    viewport()->update();
}

void CColorHeaderCtrl::SetBkColor(kxp::ColorRef color) {
    m_crBk = color;
    viewport()->update();
}

void CColorHeaderCtrl::SetFrameColors(kxp::ColorRef topLeft, kxp::ColorRef bottomRight) {
    m_crFrameTopLeft = topLeft;
    m_crFrameBottomRight = bottomRight;
    viewport()->update();
}

void CColorHeaderCtrl::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    if (!IsOwnerDraw(logicalIndex)) {
        QHeaderView::paintSection(painter, rect, logicalIndex);
        return;
    }
    // Pen, brush and clip change below; the matching restore keeps them from leaking into the
    // sections painted next with the same painter.
    painter->save();
    QString text =
        model() ? model()->headerData(logicalIndex, orientation()).toString() : QString();
    text.truncate(kMaxItemText);
    if (m_bGradient) {
        DrawGradient(*painter, rect, m_crGradTop, m_crGradBottom, false);
        DrawTwoColourFrame(*painter, rect, m_crFrameTopLeft, m_crFrameBottomRight);
    } else {
        // A plain rectangle: the flat colour inside a one-pixel black outline.
        painter->setPen(Qt::black);
        painter->setBrush(kxp::ToQColor(m_crBk));
        // drawRect with a one-pixel pen covers one pixel more than the given width and height, so
        // a 100 by 25 section is passed as 99 by 24 to keep its outline inside.
        painter->drawRect(rect.adjusted(0, 0, -1, -1));
    }
    painter->setPen(kxp::ToQColor(m_crText));
    const QRect textRect = rect.adjusted(5, 0, 0, 0);
    painter->setClipRect(rect);
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    painter->restore();
}
