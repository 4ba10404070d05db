/*
 * Sets up a flat, single-selection tree as a report list and passes header colours on to its
 * CColorHeaderCtrl. Text and background colours go through the widget's palette, while the six row
 * colours are merely stored and read back here.
 */
#include "app/controls/CColorListCtrl.h"

CColorListCtrl::CColorListCtrl(QWidget* parent)
    : QTreeWidget(parent), m_header(new CColorHeaderCtrl(this)) {
    setHeader(m_header);
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setAllColumnsShowFocus(true);
    setIconSize(QSize(16, 16));
}

void CColorListCtrl::InitHeader() {
    for (int i = 0; i < columnCount(); ++i) m_header->SetOwnerDraw(i, true);
    m_header->SetTextColor(0xFFFFFF);
    m_header->SetBkColor(0x808080);
}

// Besides turning the gradient on, this changes the outline colour from its initial white to
// black, which GetOutlineColor then reports.
void CColorListCtrl::SetHeaderGradient(kxp::ColorRef top, kxp::ColorRef bottom) {
    m_header->SetGradient(true, top, bottom);
    m_crOutline = 0x000000;
}

void CColorListCtrl::SetHeaderTextColor(kxp::ColorRef color) {
    m_header->SetTextColor(color);
}
void CColorListCtrl::SetHeaderBkColor(kxp::ColorRef color) {
    m_header->SetBkColor(color);
}
void CColorListCtrl::SetHeaderFrameColors(kxp::ColorRef topLeft, kxp::ColorRef bottomRight) {
    m_header->SetFrameColors(topLeft, bottomRight);
}

// An index outside the six entries is ignored without notice.
void CColorListCtrl::SetRowColor(int index, kxp::ColorRef color) {
    if (index >= 0 && index < int(m_crRows.size())) m_crRows[size_t(index)] = color;
}

// An index out of range gives 0, which a caller cannot tell from a stored black.
kxp::ColorRef CColorListCtrl::GetRowColor(int index) const {
    if (index < 0 || index >= int(m_crRows.size())) return 0;
    return m_crRows[size_t(index)];
}

void CColorListCtrl::SetTextColor(kxp::ColorRef color) {
    QPalette pal = palette();
    pal.setColor(QPalette::Text, kxp::ToQColor(color));
    setPalette(pal);
}

void CColorListCtrl::SetBkColor(kxp::ColorRef color) {
    QPalette pal = palette();
    pal.setColor(QPalette::Base, kxp::ToQColor(color));
    // Set together with Base so that alternating rows, if switched on, do not show a second
    // colour.
    pal.setColor(QPalette::AlternateBase, kxp::ToQColor(color));
    setPalette(pal);
}
