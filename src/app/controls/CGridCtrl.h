#pragma once
// The date grid: a grid of text cells with fixed (header) rows and columns that stay in place
// while the rest scrolls by pixels. Besides the usual grid operations it has four colours for the
// fixed cells (gradient top and bottom, frame light and dark), line and page scrolling sent to
// itself, and range guards on the focus cell and the scroll positions.
//
// Notifications: GridClick (a click released on a cell), GridDblClick, SelChanging (a press on a
// cell, before the focus moves; also for fixed cells) and SelChanged (after the focus moved).
#include <QAbstractScrollArea>
#include <vector>

#include "app/controls/CGridCell.h"
#include "platform/qt/ColorRef.h"

class CImageList;

// Scroll bars and scroll codes of the scroll messages.
inline constexpr int SB_HORZ = 0;
inline constexpr int SB_VERT = 1;
inline constexpr int SB_LINEUP = 0;
inline constexpr int SB_LINEDOWN = 1;
inline constexpr int SB_PAGEUP = 2;
inline constexpr int SB_PAGEDOWN = 3;
inline constexpr int SB_THUMBPOSITION = 4;
inline constexpr int SB_THUMBTRACK = 5;
inline constexpr int SB_TOP = 6;
inline constexpr int SB_BOTTOM = 7;
inline constexpr int SB_ENDSCROLL = 8;
inline constexpr int SB_LINELEFT = SB_LINEUP;
inline constexpr int SB_LINERIGHT = SB_LINEDOWN;

class CGridCtrl : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit CGridCtrl(QWidget* parent = nullptr);
    ~CGridCtrl() override;

    bool SetRowCount(int rows);
    bool SetColumnCount(int cols);
    bool SetFixedRowCount(int rows);
    bool SetFixedColumnCount(int cols);
    int GetRowCount() const { return m_nRows; }
    int GetColumnCount() const { return m_nCols; }
    int GetFixedRowCount() const { return m_nFixedRows; }
    int GetFixedColumnCount() const { return m_nFixedCols; }
    bool SetRowHeight(int row, int height);
    bool SetColumnWidth(int col, int width);
    int GetRowHeight(int row) const;
    int GetColumnWidth(int col) const;
    int GetFixedRowHeight() const;
    int GetFixedColumnWidth() const;
    bool DeleteAllItems();

    bool SetItemText(int row, int col, const QString& text);
    QString GetItemText(int row, int col) const;
    bool SetItemImage(int row, int col, int image);
    int GetItemImage(int row, int col) const;
    bool SetItemFgColour(int row, int col, kxp::ColorRef color);
    bool SetItemBkColour(int row, int col, kxp::ColorRef color);
    kxp::ColorRef GetItemFgColour(int row, int col) const;
    kxp::ColorRef GetItemBkColour(int row, int col) const;
    bool SetItemFormat(int row, int col, Qt::Alignment format);
    const CGridCell* GetCell(int row, int col) const;

    void SetImageList(const CImageList* images);
    const CImageList* GetImageList() const { return m_pImageList; }
    void SetBkColor(kxp::ColorRef color);
    kxp::ColorRef GetBkColor() const { return m_crGridBk; }
    kxp::ColorRef GetTextColor() const { return m_crText; }
    kxp::ColorRef GetFixedBkColor() const { return m_crFixedBk; }
    void SetHeaderColors(kxp::ColorRef top, kxp::ColorRef bottom);
    void SetFrameColors(kxp::ColorRef light, kxp::ColorRef dark);
    void GetFixedColors(kxp::ColorRef out[4]) const;

    // Refuses (returns the unchanged focus) a row or column outside the grid; (-1, -1) clears.
    CCellID SetFocusCell(int row, int col);
    CCellID GetFocusCell() const { return m_idCurrentCell; }
    // Pixel scroll positions; a position above the bar's maximum or below -1 is refused.
    bool SetScrollPos32(int bar, int pos, bool redraw = true);
    int GetScrollPos32(int bar) const;
    int GetScrollMax(int bar) const { return bar == SB_VERT ? m_nVScrollMax : m_nHScrollMax; }
    void SendHScroll(int code);
    void SendVScroll(int code);

    void Refresh();
    bool IsFixedCell(int row, int col) const { return row < m_nFixedRows || col < m_nFixedCols; }
    bool IsValid(int row, int col) const {
        return row >= 0 && row < m_nRows && col >= 0 && col < m_nCols;
    }
    QRect GetCellRect(int row, int col) const;  // in viewport coordinates
    CCellID GetCellFromPt(const QPoint& point) const;
    // The cell of the last press (NM_CLICK, NM_DBLCLK and the selection notifications carry it).
    CCellID GetClickedCell() const { return m_idClicked; }

signals:
    void GridClick(int row, int col);
    void GridDblClick(int row, int col);
    void SelChanging(int row, int col);
    void SelChanged(int row, int col);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void OnScroll(int bar, int code);
    void ResetScrollBars();
    CGridCell* Cell(int row, int col);
    const CGridCell* Cell(int row, int col) const;
    void Resize(int rows, int cols);
    int RowTop(int row) const;  // in content coordinates
    int ColLeft(int col) const;
    int TopLeftNonFixedRow() const;
    int TopLeftNonFixedCol() const;

    int m_nRows = 0;
    int m_nCols = 0;
    int m_nFixedRows = 0;
    int m_nFixedCols = 0;
    int m_nDefRowHeight = 20;
    int m_nDefColWidth = 64;
    std::vector<int> m_rowHeights;
    std::vector<int> m_colWidths;
    std::vector<CGridCell> m_cells;  // row-major
    const CImageList* m_pImageList = nullptr;
    CCellID m_idCurrentCell;
    CCellID m_idClicked;
    int m_nVScrollMax = 0;
    int m_nHScrollMax = 0;
    kxp::ColorRef m_crGridBk = 0xFFFFFF;
    kxp::ColorRef m_crText = 0x000000;
    kxp::ColorRef m_crFixedBk = 0xC0C0C0;
    kxp::ColorRef m_crGridLines = 0xC0C0C0;
    kxp::ColorRef m_crColor1;  // fixed-cell gradient top
    kxp::ColorRef m_crColor2;  // fixed-cell gradient bottom
    kxp::ColorRef m_crColor3;  // fixed-cell frame, top and left
    kxp::ColorRef m_crColor4;  // fixed-cell frame, right and bottom
};
