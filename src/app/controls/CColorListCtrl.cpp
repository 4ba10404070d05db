#include "app/controls/CColorListCtrl.h"

#include <QApplication>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOptionViewItem>
#include <algorithm>

namespace {

// A line's first column as the system's report list lays it out: the check box in a 16-pixel
// slot at the start, the picture right after it, then the text with 2 pixels either side. The
// column widths of the list were made for that; the style's own roomier margins would leave a
// group's mark (" -Locked") a few letters and an ellipsis, which in a right-to-left script no
// longer reads as a word at all.
class ListLineStyle : public QProxyStyle {
public:
    explicit ListLineStyle(QStyle* base) : QProxyStyle(base) {}

    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        // The text's inset on either side, less one.
        if (metric == PM_FocusFrameHMargin) return 1;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }

    QRect subElementRect(SubElement element, const QStyleOption* option,
                         const QWidget* widget) const override {
        const auto* item = qstyleoption_cast<const QStyleOptionViewItem*>(option);
        const bool lineElement = element == SE_ItemViewItemCheckIndicator ||
                                 element == SE_ItemViewItemDecoration ||
                                 element == SE_ItemViewItemText;
        if (!item || !lineElement || item->direction == Qt::RightToLeft ||
            item->decorationPosition != QStyleOptionViewItem::Left)
            return QProxyStyle::subElementRect(element, option, widget);
        const QRect r = item->rect;
        int x = r.left();
        QRect check, picture;
        if (item->features & QStyleOptionViewItem::HasCheckIndicator) {
            const int w = pixelMetric(PM_IndicatorWidth, option, widget);
            const int h = pixelMetric(PM_IndicatorHeight, option, widget);
            check = QRect(x + (kStateSlot - w) / 2, r.top() + (r.height() - h) / 2, w, h);
            x += kStateSlot;
        }
        if (item->features & QStyleOptionViewItem::HasDecoration) {
            const QSize s = item->decorationSize;
            picture = QRect(x, r.top() + (r.height() - s.height()) / 2, s.width(), s.height());
            x += s.width();
        }
        if (element == SE_ItemViewItemCheckIndicator) return check;
        if (element == SE_ItemViewItemDecoration) return picture;
        return QRect(x, r.top(), std::max(0, r.right() - x + 1), r.height());
    }

private:
    static constexpr int kStateSlot = 16;
};

}  // namespace

CColorListCtrl::CColorListCtrl(QWidget* parent)
    : QTreeWidget(parent), m_header(new CColorHeaderCtrl(this)) {
    auto* lineStyle = new ListLineStyle(QStyleFactory::create(QApplication::style()->name()));
    lineStyle->setParent(this);
    setStyle(lineStyle);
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
