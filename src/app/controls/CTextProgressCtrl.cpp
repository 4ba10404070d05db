/*
 * Turns a position within a range into a bar width in pixels and paints bar, background and
 * centred text from it. SetPos repaints by comparing the new width with m_nBarWidth; a range
 * change or a resize resets that field to -1, because the stored width no longer fits the new
 * geometry. A range whose minimum is not below its maximum counts as empty and has neither bar nor
 * percentage.
 */
#include "app/controls/CTextProgressCtrl.h"

#include <QPainter>

CTextProgressCtrl::CTextProgressCtrl(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CTextProgressCtrl::SetRange(int minimum, int maximum) {
    m_nMin = minimum;
    m_nMax = maximum;
    m_nBarWidth = -1;
    update();
}

void CTextProgressCtrl::GetRange(int& minimum, int& maximum) const {
    minimum = m_nMin;
    maximum = m_nMax;
}

// Truncated and not clamped: 200 pixels wide with range 0 to 100, position 25 gives 50, 150 gives
// 300 and -10 gives -20.
int CTextProgressCtrl::BarWidth() const {
    if (m_nMin >= m_nMax) return 0;
    const double fraction = double(m_nPos - m_nMin) / double(m_nMax - m_nMin);
    return int(double(width()) * fraction);
}

int CTextProgressCtrl::SetPos(int position) {
    const int previous = m_nPos;
    m_nPos = position;
    const int bar = BarWidth();
    // Only a change of the drawn bar repaints, so a job posting progress for every chunk does
    // not keep the window busy.
    if (bar != m_nBarWidth) {
        m_nBarWidth = bar;
        // repaint() paints before it returns, so the bar moves even while the caller's loop keeps
        // events from being processed.
        if (isVisible())
            repaint();
        else
            update();
    }
    return previous;
}

int CTextProgressCtrl::SetStep(int step) {
    const int previous = m_nStep;
    m_nStep = step;
    return previous;
}

int CTextProgressCtrl::StepIt() {
    return SetPos(m_nPos + m_nStep);
}

void CTextProgressCtrl::SetShowText(bool show) {
    m_bShowText = show;
    update();
}

void CTextProgressCtrl::SetBarColor(kxp::ColorRef color) {
    m_crBarClr = color;
    update();
}
void CTextProgressCtrl::SetTextColor(kxp::ColorRef color) {
    m_crTextClr = color;
    update();
}
void CTextProgressCtrl::SetTextBkColor(kxp::ColorRef color) {
    m_crTextBkClr = color;
    update();
}

void CTextProgressCtrl::SetWindowText(const QString& text) {
    if (text == m_strText) return;
    m_strText = text;
    update();
}

QString CTextProgressCtrl::ShownText() const {
    if (!m_strText.isEmpty()) return m_strText;
    if (m_nMin >= m_nMax) return QString();
    const double fraction = double(m_nPos - m_nMin) / double(m_nMax - m_nMin);
    // Truncated, so 3 of 8 shows 37%.
    return QStringLiteral("%1%").arg(int(fraction * 100.0));
}

void CTextProgressCtrl::resizeEvent(QResizeEvent* event) {
    m_nBarWidth = -1;
    QWidget::resizeEvent(event);
}

void CTextProgressCtrl::paintEvent(QPaintEvent*) {
    if (m_nMin >= m_nMax) return;
    QPainter p(this);
    const int bar = BarWidth();
    const QRect all = rect();
    const QRect barRect(0, 0, std::max(0, bar), height());
    const QRect restRect(bar, 0, width() - bar, height());
    p.fillRect(barRect, kxp::ToQColor(m_crBarClr));
    p.fillRect(restRect, kxp::ToQColor(m_crBgClr));
    if (!m_bShowText) return;
    const QString text = ShownText();
    // The same text is drawn twice in the same place, clipped first to the bar and then to the
    // rest, so a letter that crosses the edge changes colour exactly there.
    p.setClipRect(barRect);
    p.setPen(kxp::ToQColor(m_crTextBkClr));
    p.drawText(all, Qt::AlignCenter | Qt::TextSingleLine, text);
    p.setClipRect(restRect);
    p.setPen(kxp::ToQColor(m_crTextClr));
    p.drawText(all, Qt::AlignCenter | Qt::TextSingleLine, text);
}
