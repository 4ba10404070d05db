#include "app/controls/CTextLabel.h"

void CTextLabel::Show(bool visible) {
    if (m_pParent) m_pParent->update(m_rect);
    m_bVisible = visible;
}

void CTextLabel::SetText(const QString& text) {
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
