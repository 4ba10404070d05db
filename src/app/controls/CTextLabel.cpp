#include "app/controls/CTextLabel.h"

void CTextLabel::Show(bool visible) {
    if (m_pParent) m_pParent->update(m_rect);
    m_bVisible = visible;
}

void CTextLabel::SetText(const QString& text) {
    // The readouts are set for every sample; the same text needs no repaint of the skin under it.
    if (text == m_strText) return;
    m_strText = text;
    if (m_pParent) m_pParent->update(m_rect);
}

void CTextLabel::Draw(QPainter& painter) const {
    if (!m_bVisible || m_rect.isEmpty()) return;
    painter.save();
    painter.setPen(kxp::ToQColor(m_crText));
    painter.drawText(m_rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_strText);
    painter.restore();
}
