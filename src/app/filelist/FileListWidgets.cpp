#include "app/filelist/FileListWidgets.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QTreeWidgetItem>
#include <algorithm>
#include <new>

#include "app/controls/CColorListCtrl.h"
#include "app/controls/CImageList.h"
#include "app/settings/LangStrings.h"
#include "app/settings/StringIds.h"
#include "engine/KX.h"
#include "platform/messages/MessageBox.h"

namespace {

// Longer header texts are cut to this many characters before they reach the list.
constexpr int kMaxColumnText = 128;

void Warn(kxp::WindowHandle owner, uint32_t id) {
    kxp::MessageBox(owner, LoadLangString(id).toStdU16String(),
                    LoadLangString(kxstr::kWarning).toStdU16String(),
                    kxp::MB_OK | kxp::MB_ICONWARNING);
}

// The width that the vertical grid's frame and, when its rows overflow its height, its
// vertical scroll bar take from its layout width: the date column fills the rest exactly.
int VerticalGridChrome(const CGridCtrl& grid, int positions) {
    // Example: 10 positions need 21 + 9 * 24 = 237 pixels. With a 1-pixel frame a grid 238 pixels
    // high has 236 left for them, so the bar's width is added to the 2 frame pixels; a grid 239
    // pixels high needs no bar and the result is 2.
    const int frame = 2 * grid.frameWidth();
    const int rowsHeight = kGridHeaderHeight + (positions - 1) * kGridRowHeight;
    const bool bar = rowsHeight > grid.height() - frame;
    return frame + (bar ? grid.verticalScrollBar()->sizeHint().width() : 0);
}

}  // namespace

void InitFileListColumns(CColorListCtrl& list) {
    // The sections have to exist before the loop below can give them widths, so the column count
    // and the texts come first.
    list.setColumnCount(kFileListColumns);
    RetextFileListColumns(list);
    for (int c = 0; c < kFileListColumns; ++c)
        list.header()->resizeSection(c, kFileListColumnWidths[c]);
    list.InitHeader();
}

void RetextFileListColumns(CColorListCtrl& list) {
    QStringList labels;
    // The labels follow the order of the id array, which is also the order of the widths and of
    // the texts in GroupLine.
    for (uint32_t id : kFileListColumnIds) labels << LoadLangString(id).left(kMaxColumnText);
    list.setHeaderLabels(labels);
}

void FillFileList(CColorListCtrl& list, const FileRowTable& rows, const CImageList* images) {
    // The old lines go first and the new ones are appended in group order, so a line's index
    // equals its group's index. SelectedGroupLine, SelectGroupLine and the group jobs rely on
    // that.
    list.clear();
    QList<QTreeWidgetItem*> items;
    for (int g = 0; g < rows.GroupCount(); ++g) {
        const GroupLine line = MakeGroupLine(rows, g);
        auto* item =
            new QTreeWidgetItem({line.id, line.resolution, line.start, line.length, line.size});
        // Without an image list the lines carry text alone.
        if (images) item->setIcon(0, images->GetImage(line.image));
        // A tree item shows a check box once it has a check state, so setting it to unchecked is
        // what makes the box appear.
        item->setCheckState(0, Qt::Unchecked);
        items << item;
    }
    list.addTopLevelItems(items);
}

int LoadFileList(MediaPlayCtrl* player, SourceKind sourceKind, FileRowTable& rows,
                 CColorListCtrl& list, const CImageList* images, kxp::WindowHandle owner,
                 bool* notFormatted) {
    if (notFormatted) *notFormatted = false;
    rows.Clear();
    list.clear();
    const int count = KX_GetFileCount(player);
    int code = 0;
    const KXFileInfo* e = KX_GetFirstFileInfo(player, &code);
    if (Playable(sourceKind)) {
        if (code == kListNotFormatted) {
            if (notFormatted) *notFormatted = true;
            Warn(owner, kxstr::kNotFormatted);
            return 0;
        }
        if (!e) {
            Warn(owner, kxstr::kNoVideoData);
            return 0;
        }
    }
    // The walk stops at the count the player gave: the rows never outgrow it.
    std::vector<const KXFileInfo*> entries;
    entries.reserve(size_t(std::max(count, 0)));
    for (; e && int(entries.size()) < count; e = KX_GetNextFileInfo(player, e))
        entries.push_back(e);
    rows.Build(entries);
    FillFileList(list, rows, images);
    return 1;
}

int SelectedGroupLine(const CColorListCtrl& list, const FileRowTable& rows) {
    const QTreeWidgetItem* item = list.currentItem();
    // The current item has the focus but need not be selected, so both are required for a line to
    // count.
    if (!item || !item->isSelected()) return -1;
    // The lookup takes a non-const pointer although it changes nothing, hence the cast.
    const int line = list.indexOfTopLevelItem(const_cast<QTreeWidgetItem*>(item));
    return line >= 0 && line < rows.GroupCount() ? line : -1;
}

void SelectGroupLine(CColorListCtrl& list, int group) {
    QTreeWidgetItem* item = list.topLevelItem(group);
    // An index outside the list gives no item, and the present selection stays as it was.
    if (!item) return;
    // The old selection is dropped first, so that one line remains selected even if the list
    // allows several.
    list.clearSelection();
    list.setCurrentItem(item);
    item->setSelected(true);
    list.scrollToItem(item);
}

DateGridResult SetGridDate(CGridCtrl& grid, CColorListCtrl* list, const FileRowTable* rows,
                           const DateGridOptions& options) {
    static const FileRowTable kNone;
    const FileRowTable& table = rows ? *rows : kNone;
    const int n = table.RowCount();
    const int positions = GridPositions(n, grid.height());
    DateGridResult result;
    result.columnWidth = GridAcrossColumnWidth(n);
    grid.DeleteAllItems();
    grid.setEnabled(false);
    try {
        if (options.vertical) {
            grid.SetRowCount(positions);
            grid.SetColumnCount(2);
            grid.SetFixedRowCount(1);
            grid.SetFixedColumnCount(0);
            grid.SetColumnWidth(0, kGridVerticalIdWidth);
            grid.SetColumnWidth(
                1, GridVerticalDateWidth(options.layoutWidth, VerticalGridChrome(grid, positions)));
        } else {
            grid.SetRowCount(2);
            grid.SetColumnCount(positions);
            grid.SetFixedRowCount(1);
            grid.SetFixedColumnCount(1);
        }
    } catch (const std::bad_alloc&) {
        grid.DeleteAllItems();
        kxp::AppMessageBox(u"Out of memory.", kxp::MB_OK | kxp::MB_ICONERROR);
        return result;
    }
    for (int p = 0; p < positions; ++p) {
        for (int t = 0; t < 2; ++t) {
            const int r = options.vertical ? p : t;
            const int c = options.vertical ? t : p;
            const DateGridCell cell = MakeGridCell(table, p, t, options.vertical, options.colors);
            grid.SetItemText(r, c, cell.text);
            grid.SetItemFgColour(r, c, cell.fg);
            grid.SetItemBkColour(r, c, cell.bk);
            grid.SetItemImage(r, c, cell.image);
            if (p == 0 || (!options.vertical && t == 0)) grid.SetItemFormat(r, c, Qt::AlignCenter);
        }
        if (options.vertical) {
            grid.SetRowHeight(p, p == 0 ? kGridHeaderHeight : kGridRowHeight);
        } else {
            grid.SetColumnWidth(p, p == 0 ? kGridAcrossFirstWidth : result.columnWidth);
        }
    }
    if (!options.vertical)
        for (int t = 0; t < 2; ++t) grid.SetRowHeight(t, kGridRowHeight);
    grid.Refresh();
    result.filled = true;
    if (n == 0) return result;
    grid.SetFocusCell(1, 1);
    if (list) {
        SelectGroupLine(*list, 0);
        list->setFocus();
    }
    grid.setEnabled(true);
    return result;
}

int GridPosOfCell(const CCellID& cell, bool vertical) {
    // An invalid cell gives -1, which differs from 0, the header's position.
    if (!cell.IsValid()) return -1;
    return vertical ? cell.row : cell.col;
}

int RowOfGridCell(const FileRowTable& rows, const CCellID& cell, bool vertical) {
    // RowOfGridPos gives -1 for position 0 and for negative positions, so header and invalid cells
    // need no check of their own.
    return rows.RowOfGridPos(GridPosOfCell(cell, vertical));
}

void UpdateGridScroll(CGridCtrl& grid, bool vertical, int index, bool setFocus, int columnWidth) {
    if (index < 0) return;
    if (vertical) {
        // Index 0 belongs to grid position 1, because position 0 is the header.
        if (setFocus) grid.SetFocusCell(index + 1, 1);
        if (index == 0) {
            grid.SetScrollPos32(SB_VERT, 0);
            grid.SendVScroll(SB_LINEDOWN);
            grid.SendVScroll(SB_LINEUP);
        } else {
            // With 10 visible rows and index 15, d is 5. A top row of 5 shows rows 5 to 14, so the
            // recording is out of view; a top row of 6 shows 6 to 15 and nothing scrolls. When it
            // does scroll, the position becomes 5 * 24 = 120 and the line step adds the last row.
            const int d = index - GridVisibleRows(grid.height());
            const int top = grid.GetScrollPos32(SB_VERT) / kGridRowHeight;
            if (top > index || top <= d) {
                // The recording becomes the last row in view. Near the top there is no such
                // position: the grid would refuse it and the line step would then scroll away
                // from the recording, so the view goes to the top instead.
                if (d >= -1) {
                    grid.SetScrollPos32(SB_VERT, d * kGridRowHeight);
                    grid.SendVScroll(SB_LINEDOWN);
                } else {
                    grid.SetScrollPos32(SB_VERT, 0);
                }
            }
        }
    } else {
        // columnWidth has to be the width that SetGridDate returned for these rows, since the
        // pixel position is computed from it: index 6 with 80-pixel columns asks for (6 - 1) * 80
        // = 400 before the line step.
        if (setFocus) grid.SetFocusCell(1, index + 1);
        if (index == 0) {
            grid.SetScrollPos32(SB_HORZ, 0);
            grid.SendHScroll(SB_LINERIGHT);
            grid.SendHScroll(SB_LINELEFT);
        } else {
            // Near the end the column's position lies past the scroll range, which the grid
            // refuses: the view then stops at its end, where the last columns show.
            grid.SetScrollPos32(SB_HORZ,
                                std::min((index - 1) * columnWidth, grid.GetScrollMax(SB_HORZ)));
            grid.SendHScroll(SB_LINERIGHT);
        }
    }
    grid.Refresh();
}

// Takes a position, not an index: the recording with index 4 is at position 5. The focus goes to
// the time cell, and unlike UpdateGridScroll no scroll position is set here.
void FocusGridPos(CGridCtrl& grid, bool vertical, int pos) {
    if (vertical)
        grid.SetFocusCell(pos, 1);
    else
        grid.SetFocusCell(1, pos);
    grid.Refresh();
}
