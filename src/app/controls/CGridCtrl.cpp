#include "app/controls/CGridCtrl.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <numeric>

#include "app/controls/CImageList.h"
#include "platform/system/DebugLog.h"

CGridCtrl::CGridCtrl(QWidget* parent)
    : QAbstractScrollArea(parent),
      m_crColor1(kxp::GetSysColor(kxp::SysColor::DkShadow3D)),
      m_crColor2(kxp::GetSysColor(kxp::SysColor::Highlight3D)),
      m_crColor3(kxp::GetSysColor(kxp::SysColor::Highlight3D)),
      m_crColor4(kxp::GetSysColor(kxp::SysColor::DkShadow3D)) {
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::NoFrame);
}

CGridCtrl::~CGridCtrl() = default;

// Gives null for an invalid position. The pointer leads into m_cells, so it must not be kept
// across Resize or DeleteAllItems. In a grid of 4 columns, row 2, column 1 is element 9.
CGridCell* CGridCtrl::Cell(int row, int col) {
    if (!IsValid(row, col)) return nullptr;
    return &m_cells[size_t(row) * size_t(m_nCols) + size_t(col)];
}

const CGridCell* CGridCtrl::Cell(int row, int col) const {
    if (!IsValid(row, col)) return nullptr;
    return &m_cells[size_t(row) * size_t(m_nCols) + size_t(col)];
}

const CGridCell* CGridCtrl::GetCell(int row, int col) const {
    return Cell(row, col);
}

// Cells are copied into a new vector because their index depends on the column count: going from 3
// columns to 5 moves the cell at row 1, column 0 from element 3 to element 5. Cells outside the
// new size are lost.
void CGridCtrl::Resize(int rows, int cols) {
    std::vector<CGridCell> cells(size_t(rows) * size_t(cols));
    for (int r = 0; r < std::min(rows, m_nRows); ++r)
        for (int c = 0; c < std::min(cols, m_nCols); ++c)
            cells[size_t(r) * size_t(cols) + size_t(c)] = *Cell(r, c);
    // The swap has to follow the copying, and the counts must change after both, since Cell still
    // computes its index with the old column count.
    m_cells.swap(cells);
    // Rows and columns that remain keep their sizes; added ones get the default.
    m_rowHeights.resize(size_t(rows), m_nDefRowHeight);
    m_colWidths.resize(size_t(cols), m_nDefColWidth);
    m_nRows = rows;
    m_nCols = cols;
    // Keeps the fixed counts within the grid, because GetFixedRowHeight and GetFixedColumnWidth
    // sum that many entries without a check of their own.
    m_nFixedRows = std::min(m_nFixedRows, rows);
    m_nFixedCols = std::min(m_nFixedCols, cols);
    // A focus cell that no longer exists is dropped, without a signal.
    if (m_idCurrentCell.row >= rows || m_idCurrentCell.col >= cols) m_idCurrentCell = CCellID();
    ResetScrollBars();
    viewport()->update();
}

bool CGridCtrl::SetRowCount(int rows) {
    if (rows < 0) return false;
    Resize(rows, m_nCols);
    return true;
}

bool CGridCtrl::SetColumnCount(int cols) {
    if (cols < 0) return false;
    Resize(m_nRows, cols);
    return true;
}

bool CGridCtrl::SetFixedRowCount(int rows) {
    if (rows < 0) return false;
    // Asking for more fixed rows than the grid has makes the grid grow first, so the fixed count
    // does not exceed the row count.
    if (rows > m_nRows) Resize(rows, m_nCols);
    m_nFixedRows = rows;
    ResetScrollBars();
    viewport()->update();
    return true;
}

bool CGridCtrl::SetFixedColumnCount(int cols) {
    if (cols < 0) return false;
    if (cols > m_nCols) Resize(m_nRows, cols);
    m_nFixedCols = cols;
    ResetScrollBars();
    viewport()->update();
    return true;
}

// A height of 0 is accepted and hides the row: it takes up no pixels and GetCellFromPt cannot hit
// it.
bool CGridCtrl::SetRowHeight(int row, int height) {
    if (row < 0 || row >= m_nRows || height < 0) return false;
    m_rowHeights[size_t(row)] = height;
    ResetScrollBars();
    viewport()->update();
    return true;
}

bool CGridCtrl::SetColumnWidth(int col, int width) {
    if (col < 0 || col >= m_nCols || width < 0) return false;
    m_colWidths[size_t(col)] = width;
    ResetScrollBars();
    viewport()->update();
    return true;
}

// An index out of range counts as height 0 rather than an error.
int CGridCtrl::GetRowHeight(int row) const {
    return row >= 0 && row < m_nRows ? m_rowHeights[size_t(row)] : 0;
}

int CGridCtrl::GetColumnWidth(int col) const {
    return col >= 0 && col < m_nCols ? m_colWidths[size_t(col)] : 0;
}

int CGridCtrl::GetFixedRowHeight() const {
    return std::accumulate(m_rowHeights.begin(), m_rowHeights.begin() + m_nFixedRows, 0);
}

int CGridCtrl::GetFixedColumnWidth() const {
    return std::accumulate(m_colWidths.begin(), m_colWidths.begin() + m_nFixedCols, 0);
}

bool CGridCtrl::DeleteAllItems() {
    m_cells.clear();
    m_rowHeights.clear();
    m_colWidths.clear();
    // The counts go to zero together with the arrays and before the scroll bars are touched, so
    // whatever scrolling sets off finds a consistent, empty grid.
    m_nRows = m_nCols = m_nFixedRows = m_nFixedCols = 0;
    m_idCurrentCell = CCellID();
    m_idClicked = CCellID();
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    ResetScrollBars();
    viewport()->update();
    return true;
}

// Like the other item setters, it changes the cell without scheduling a repaint; after a batch of
// changes one Refresh shows them.
bool CGridCtrl::SetItemText(int row, int col, const QString& text) {
    CGridCell* cell = Cell(row, col);
    if (!cell) return false;
    cell->text = text;
    return true;
}

QString CGridCtrl::GetItemText(int row, int col) const {
    const CGridCell* cell = Cell(row, col);
    return cell ? cell->text : QString();
}

bool CGridCtrl::SetItemImage(int row, int col, int image) {
    CGridCell* cell = Cell(row, col);
    if (!cell) return false;
    cell->image = image;
    return true;
}

// A missing cell gives -1, the same as a cell without an image.
int CGridCtrl::GetItemImage(int row, int col) const {
    const CGridCell* cell = Cell(row, col);
    return cell ? cell->image : -1;
}

bool CGridCtrl::SetItemFgColour(int row, int col, kxp::ColorRef color) {
    CGridCell* cell = Cell(row, col);
    if (!cell) return false;
    cell->fg = color;
    return true;
}

bool CGridCtrl::SetItemBkColour(int row, int col, kxp::ColorRef color) {
    CGridCell* cell = Cell(row, col);
    if (!cell) return false;
    cell->bk = color;
    return true;
}

kxp::ColorRef CGridCtrl::GetItemFgColour(int row, int col) const {
    const CGridCell* cell = Cell(row, col);
    return cell ? cell->fg : CLR_DEFAULT;
}

kxp::ColorRef CGridCtrl::GetItemBkColour(int row, int col) const {
    const CGridCell* cell = Cell(row, col);
    return cell ? cell->bk : CLR_DEFAULT;
}

bool CGridCtrl::SetItemFormat(int row, int col, Qt::Alignment format) {
    CGridCell* cell = Cell(row, col);
    if (!cell) return false;
    cell->format = format;
    return true;
}

// The pointer is kept rather than a copy of the pictures, so the list must stay alive while the
// grid paints from it.
void CGridCtrl::SetImageList(const CImageList* images) {
    m_pImageList = images;
    viewport()->update();
}

void CGridCtrl::SetBkColor(kxp::ColorRef color) {
    m_crGridBk = color;
    viewport()->update();
}

void CGridCtrl::SetHeaderColors(kxp::ColorRef top, kxp::ColorRef bottom) {
    m_crColor1 = top;
    m_crColor2 = bottom;
    viewport()->update();
}

void CGridCtrl::SetFrameColors(kxp::ColorRef light, kxp::ColorRef dark) {
    m_crColor3 = light;
    m_crColor4 = dark;
    viewport()->update();
}

// The order is header gradient top and bottom, then the light and dark frame colours, as passed to
// CGridCell::Draw.
void CGridCtrl::GetFixedColors(kxp::ColorRef out[4]) const {
    out[0] = m_crColor1;
    out[1] = m_crColor2;
    out[2] = m_crColor3;
    out[3] = m_crColor4;
}

// Returns the previous focus cell whether or not the request was accepted, so a refusal shows only
// in GetFocusCell. A -1 in either argument clears the focus: (-1, 3) leaves no focus cell. No
// selection signal comes from here; mousePressEvent sends those.
CCellID CGridCtrl::SetFocusCell(int row, int col) {
    kxp::DebugTrace("SetFocusCell: nRow = %d, nCol = %d, tmR = %d, tmC = %d)\n", row, col, m_nRows,
                    m_nCols);
    const CCellID previous = m_idCurrentCell;
    // One past the last row or column is outside the grid as much as any larger number.
    if (row >= m_nRows || col >= m_nCols || row < -1 || col < -1) return previous;
    m_idCurrentCell = (row < 0 || col < 0) ? CCellID() : CCellID{row, col};
    // The whole view is repainted because the header cells of the old and new row and column
    // change their frames too.
    if (!(previous == m_idCurrentCell)) viewport()->update();
    return previous;
}

// Accepts positions from -1 to the bar's maximum, with -1 treated as 0, and refuses others without
// moving.
bool CGridCtrl::SetScrollPos32(int bar, int pos, bool redraw) {
    kxp::DebugTrace("SetFocusCell: nBar = %d, nPos = %d, m_nVScrollMax =%d)\n", bar, pos,
                    m_nVScrollMax);
    if (bar == SB_VERT && (pos > m_nVScrollMax || pos < -1)) return false;
    if (bar == SB_HORZ && (pos > m_nHScrollMax || pos < -1)) return false;
    QScrollBar* sb = bar == SB_VERT ? verticalScrollBar() : horizontalScrollBar();
    // An unknown bar reports success but moves nothing.
    if (bar != SB_VERT && bar != SB_HORZ) return true;
    sb->setValue(std::max(0, pos));
    if (redraw) viewport()->update();
    return true;
}

int CGridCtrl::GetScrollPos32(int bar) const {
    if (bar == SB_VERT) return verticalScrollBar()->value();
    if (bar == SB_HORZ) return horizontalScrollBar()->value();
    return 0;
}

// Measured from the top of the content, fixed rows included and scrolling ignored. Passing the row
// count gives the total height.
int CGridCtrl::RowTop(int row) const {
    return std::accumulate(m_rowHeights.begin(), m_rowHeights.begin() + std::min(row, m_nRows), 0);
}

int CGridCtrl::ColLeft(int col) const {
    return std::accumulate(m_colWidths.begin(), m_colWidths.begin() + std::min(col, m_nCols), 0);
}

// The scroll position counts from the first scrolling row, so the fixed rows are left out of the
// sum. With rows 20 high and a position of 25, the sums 20 and 40 make the second scrolling row
// the top one, although it is partly hidden.
int CGridCtrl::TopLeftNonFixedRow() const {
    const int pos = GetScrollPos32(SB_VERT);
    int y = 0;
    for (int r = m_nFixedRows; r < m_nRows; ++r) {
        y += m_rowHeights[size_t(r)];
        if (y > pos) return r;
    }
    // Without scrolling rows this is a fixed row, or -1 in an empty grid; OnScroll compares the
    // result with the fixed count before stepping by a row's size.
    return m_nRows - 1;
}

int CGridCtrl::TopLeftNonFixedCol() const {
    const int pos = GetScrollPos32(SB_HORZ);
    int x = 0;
    for (int c = m_nFixedCols; c < m_nCols; ++c) {
        x += m_colWidths[size_t(c)];
        if (x > pos) return c;
    }
    return m_nCols - 1;
}

void CGridCtrl::SendHScroll(int code) {
    OnScroll(SB_HORZ, code);
}
void CGridCtrl::SendVScroll(int code) {
    OnScroll(SB_VERT, code);
}

void CGridCtrl::OnScroll(int bar, int code) {
    const bool vert = bar == SB_VERT;
    const int pos = GetScrollPos32(bar);
    const int maximum = GetScrollMax(bar);
    // A page is the view without the fixed band. It may come out as zero or less when the band
    // fills the view, hence the minimum of 1 where it is used.
    const int page = vert ? viewport()->height() - GetFixedRowHeight()
                          : viewport()->width() - GetFixedColumnWidth();
    const int topLeft = vert ? TopLeftNonFixedRow() : TopLeftNonFixedCol();
    const int fixedCount = vert ? m_nFixedRows : m_nFixedCols;
    int target = pos;
    switch (code) {
        case SB_LINEDOWN:
            // Steps by the size of the row or column now at the edge, so a partial offset is kept:
            // with rows of 20, position 25 goes to 45.
            if (pos < maximum && topLeft >= fixedCount)
                target = pos + (vert ? GetRowHeight(topLeft) : GetColumnWidth(topLeft));
            break;
        case SB_LINEUP:
            // Steps back by the size of the previous row or column. With rows of 20, position 25
            // goes to 5; there the first scrolling row is already on top, so the next step goes to
            // 0.
            if (pos > 0 && topLeft > fixedCount)
                target = pos - (vert ? GetRowHeight(topLeft - 1) : GetColumnWidth(topLeft - 1));
            else if (pos > 0)
                target = 0;
            break;
        case SB_PAGEDOWN:
            target = pos + std::max(1, page);
            break;
        case SB_PAGEUP:
            target = pos - std::max(1, page);
            break;
        case SB_TOP:
            target = 0;
            break;
        case SB_BOTTOM:
            target = maximum;
            break;
        default:
            return;
    }
    // Our own steps stop at the ends; only a position asked from outside is refused.
    target = std::clamp(target, 0, maximum);
    // Skipped when a step at either end changes nothing, which saves a repaint.
    if (target != pos) SetScrollPos32(bar, target, true);
}

void CGridCtrl::ResetScrollBars() {
    const int contentH = RowTop(m_nRows) - GetFixedRowHeight();
    const int contentW = ColLeft(m_nCols) - GetFixedColumnWidth();
    // The room is the whole area inside the frame, not the viewport of the moment: the viewport
    // has already given room to the bars shown before, and measured against it two bars that
    // are no longer needed would keep each other up. Two rounds: a scroll bar that appears
    // takes room from the other direction.
    const QRect area = contentsRect();
    const int vbarWidth = verticalScrollBar()->sizeHint().width();
    const int hbarHeight = horizontalScrollBar()->sizeHint().height();
    bool needV = false, needH = false;
    // Both lambdas read the flags by reference, so each call reflects the latest decision about
    // the bars.
    auto viewH = [&] { return area.height() - (needH ? hbarHeight : 0) - GetFixedRowHeight(); };
    auto viewW = [&] { return area.width() - (needV ? vbarWidth : 0) - GetFixedColumnWidth(); };
    for (int round = 0; round < 2; ++round) {
        // Both sizes are taken before either flag changes. Example without fixed cells: area 100
        // by 100, bars 15 thick, content 95 wide and 120 high. Round one needs just the vertical
        // bar; round two sees a width of 85 and adds the horizontal one. The maxima become 35 down
        // and 10 across.
        const int h = viewH(), w = viewW();
        needV = contentH > h;
        needH = contentW > w;
    }
    m_nVScrollMax = std::max(0, contentH - std::max(0, viewH()));
    m_nHScrollMax = std::max(0, contentW - std::max(0, viewW()));
    // setRange also pulls a value beyond the new maximum back, so the view cannot stay scrolled
    // past content that has shrunk.
    verticalScrollBar()->setRange(0, m_nVScrollMax);
    verticalScrollBar()->setPageStep(std::max(1, viewH()));
    verticalScrollBar()->setSingleStep(m_nDefRowHeight);
    horizontalScrollBar()->setRange(0, m_nHScrollMax);
    horizontalScrollBar()->setPageStep(std::max(1, viewW()));
    horizontalScrollBar()->setSingleStep(m_nDefColWidth);
}

void CGridCtrl::Refresh() {
    ResetScrollBars();
    viewport()->update();
}

// The result is in viewport coordinates, and empty for an invalid cell. Each direction is treated
// on its own: a row header moves with vertical scrolling but not with horizontal.
QRect CGridCtrl::GetCellRect(int row, int col) const {
    if (!IsValid(row, col)) return QRect();
    int x = ColLeft(col);
    int y = RowTop(row);
    if (col >= m_nFixedCols) x -= GetScrollPos32(SB_HORZ);
    if (row >= m_nFixedRows) y -= GetScrollPos32(SB_VERT);
    return QRect(x, y, m_colWidths[size_t(col)], m_rowHeights[size_t(row)]);
}

CCellID CGridCtrl::GetCellFromPt(const QPoint& point) const {
    const int fixedH = GetFixedRowHeight();
    const int fixedW = GetFixedColumnWidth();
    // A point in the fixed band is used as it is; one below it is moved into content coordinates.
    // With a band of 25, a scroll position of 30 and rows of 20, y = 35 becomes 65 and hits the
    // third scrolling row.
    const int cy = point.y() < fixedH ? point.y() : point.y() + GetScrollPos32(SB_VERT);
    const int cx = point.x() < fixedW ? point.x() : point.x() + GetScrollPos32(SB_HORZ);
    CCellID id;
    for (int r = 0, y = 0; r < m_nRows; ++r) {
        if (point.y() >= fixedH && r < m_nFixedRows) {
            // A point below the band cannot be in a fixed row, but the row's height still counts
            // because cy is measured from the top of the content.
            y += m_rowHeights[size_t(r)];
            continue;
        }
        if (cy >= y && cy < y + m_rowHeights[size_t(r)]) {
            id.row = r;
            break;
        }
        y += m_rowHeights[size_t(r)];
    }
    for (int c = 0, x = 0; c < m_nCols; ++c) {
        if (point.x() >= fixedW && c < m_nFixedCols) {
            x += m_colWidths[size_t(c)];
            continue;
        }
        if (cx >= x && cx < x + m_colWidths[size_t(c)]) {
            id.col = c;
            break;
        }
        x += m_colWidths[size_t(c)];
    }
    // A point beside the last column or below the last row may have matched in one direction; such
    // half results become a plain invalid cell.
    if (!id.IsValid()) return CCellID();
    return id;
}

void CGridCtrl::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    const QRect area = viewport()->rect();
    p.fillRect(area, kxp::ToQColor(m_crGridBk));
    // Limiting the bands to the view keeps the clip sizes below from going negative when the fixed
    // cells are larger than the window.
    const int fixedH = std::min(GetFixedRowHeight(), area.height());
    const int fixedW = std::min(GetFixedColumnWidth(), area.width());
    const QColor lines = kxp::ToQColor(m_crGridLines);
    // Scrolling cells first, each clipped to the part of the view outside the fixed bands, then
    // the fixed rows and columns over them.
    auto drawRange = [&](bool fixedRows, bool fixedCols) {
        const QRect clip(fixedCols ? 0 : fixedW, fixedRows ? 0 : fixedH,
                         fixedCols ? fixedW : area.width() - fixedW,
                         fixedRows ? fixedH : area.height() - fixedH);
        // Also ends the pass when there are no fixed rows or columns to draw.
        if (clip.isEmpty()) return;
        p.save();
        p.setClipRect(clip);
        const int r0 = fixedRows ? 0 : m_nFixedRows;
        const int r1 = fixedRows ? m_nFixedRows : m_nRows;
        const int c0 = fixedCols ? 0 : m_nFixedCols;
        const int c1 = fixedCols ? m_nFixedCols : m_nCols;
        for (int r = r0; r < r1; ++r) {
            for (int c = c0; c < c1; ++c) {
                const QRect cell = GetCellRect(r, c);
                if (!cell.intersects(clip)) continue;
                // Draw is called with erase off and leaves cells of the default colour unfilled,
                // so the fixed ground is laid here. A header cell gets the gradient when it has
                // its own bk.
                if (IsFixedCell(r, c)) p.fillRect(cell, kxp::ToQColor(m_crFixedBk));
                Cell(r, c)->Draw(p, *this, r, c, cell, m_crColor1, m_crColor2, m_crColor3,
                                 m_crColor4, false, true);
                if (!IsFixedCell(r, c)) {
                    // Grid lines take the cell's own last pixel column and row, and are drawn
                    // after the cell so that its fill does not cover them.
                    p.fillRect(QRect(cell.right(), cell.top(), 1, cell.height()), lines);
                    p.fillRect(QRect(cell.left(), cell.bottom(), cell.width(), 1), lines);
                }
            }
        }
        p.restore();
    };
    drawRange(false, false);
    drawRange(false, true);
    drawRange(true, false);
    // The corner comes last, as it stays put in both directions.
    drawRange(true, true);
}

void CGridCtrl::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // The scroll maxima depend on the visible area, so they are recomputed with every size change.
    ResetScrollBars();
}

void CGridCtrl::scrollContentsBy(int, int) {
    // Repaints everything instead of shifting pixels, since the fixed bands must not move with the
    // rest.
    viewport()->update();
}

void CGridCtrl::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    setFocus(Qt::MouseFocusReason);
    // Remembered for mouseReleaseEvent. A press outside the cells stores an invalid cell, sends no
    // signal and leaves the focus alone.
    m_idClicked = GetCellFromPt(event->position().toPoint());
    if (!m_idClicked.IsValid()) return;
    // Sent for header cells too, and before the focus moves, so a handler still finds the old cell
    // in GetFocusCell. SelChanged follows for scrolling cells, once the new focus is set.
    emit SelChanging(m_idClicked.row, m_idClicked.col);
    if (!IsFixedCell(m_idClicked.row, m_idClicked.col)) {
        SetFocusCell(m_idClicked.row, m_idClicked.col);
        emit SelChanged(m_idClicked.row, m_idClicked.col);
    }
}

void CGridCtrl::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // Reports the cell where the button went down, even if the pointer has moved since; both
    // numbers are -1 when the press hit no cell.
    emit GridClick(m_idClicked.row, m_idClicked.col);
}

void CGridCtrl::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // Qt delivers this in place of the second press, so the cell is looked up again; the release
    // that follows then sends GridClick for it as well.
    m_idClicked = GetCellFromPt(event->position().toPoint());
    emit GridDblClick(m_idClicked.row, m_idClicked.col);
}
