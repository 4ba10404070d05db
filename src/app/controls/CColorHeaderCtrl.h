#pragma once
// Column header of the colour list: 25 pixels high; owner-drawn sections get a banded vertical
// gradient with a light/dark frame (or a flat fill) and left-aligned text, the others are drawn
// by the style.
#include <QHeaderView>
#include <set>

#include "platform/qt/ColorRef.h"

class CColorHeaderCtrl : public QHeaderView {
    Q_OBJECT
public:
    explicit CColorHeaderCtrl(QWidget* parent = nullptr);

    void SetOwnerDraw(int logicalIndex, bool ownerDraw);
    bool IsOwnerDraw(int logicalIndex) const { return m_ownerDraw.count(logicalIndex) != 0; }
    void SetGradient(bool on, kxp::ColorRef top, kxp::ColorRef bottom);
    void SetTextColor(kxp::ColorRef color);
    void SetBkColor(kxp::ColorRef color);
    void SetFrameColors(kxp::ColorRef topLeft, kxp::ColorRef bottomRight);
    int GetHeight() const { return m_nHeight; }

    static constexpr int kMaxItemText = 255;

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    QSize sizeHint() const override;

private:
    int m_nHeight = 25;
    bool m_bGradient = false;
    kxp::ColorRef m_crText = 0;
    kxp::ColorRef m_crBk = 0x275165;
    kxp::ColorRef m_crGradTop;
    kxp::ColorRef m_crGradBottom;
    kxp::ColorRef m_crFrameTopLeft;
    kxp::ColorRef m_crFrameBottomRight;
    std::set<int> m_ownerDraw;
};
