#pragma once
// Report list of recordings and groups: rows with check boxes, per-column images and full-row
// selection, drawn in the list's own text and background colours, under a CColorHeaderCtrl.
// It keeps six row colours for its owner (locked and damaged rows).
#include <QTreeWidget>
#include <array>

#include "app/controls/CColorHeaderCtrl.h"
#include "platform/qt/ColorRef.h"

class CColorListCtrl : public QTreeWidget {
    Q_OBJECT
public:
    explicit CColorListCtrl(QWidget* parent = nullptr);

    // Every column present now becomes owner-drawn; text white on 0x808080.
    void InitHeader();
    void SetHeaderGradient(kxp::ColorRef top, kxp::ColorRef bottom);
    void SetHeaderTextColor(kxp::ColorRef color);
    void SetHeaderBkColor(kxp::ColorRef color);
    void SetHeaderFrameColors(kxp::ColorRef topLeft, kxp::ColorRef bottomRight);
    void SetRowColor(int index, kxp::ColorRef color);  // index 0..5
    kxp::ColorRef GetRowColor(int index) const;
    void SetTextColor(kxp::ColorRef color);
    void SetBkColor(kxp::ColorRef color);
    kxp::ColorRef GetOutlineColor() const { return m_crOutline; }

    CColorHeaderCtrl* Header() const { return m_header; }

private:
    CColorHeaderCtrl* m_header;
    std::array<kxp::ColorRef, 6> m_crRows{0x000080, 0x0AD2F5, 0xFFFFFF,
                                          0x00008B, 0xFFFFFF, 0x0000FF};
    kxp::ColorRef m_crOutline = 0xFFFFFF;
};
