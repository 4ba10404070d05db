#pragma once
// Filling the main window's file list (control 1034, one line per group) and date grid (control
// 1033, one cell line per recording) from the player's loaded list, and the moves of selection,
// focus and scroll position that the window's click and play-next handlers make on them.
//
// The window keeps its own state (current position, selected group, chosen flag); these
// functions only read the rows and write the controls.
#include "app/SourceKind.h"
#include "app/controls/CGridCtrl.h"
#include "app/filelist/FileListText.h"
#include "app/filelist/FileRowTable.h"
#include "platform/messages/WindowMessage.h"

class CColorListCtrl;
class CImageList;
class MediaPlayCtrl;

// Out code of the first list entry that means the card is not formatted.
inline constexpr int kListNotFormatted = -7;

// --- file list ---
// Columns of the list (string ids 102, 171, 103, 170, 169) with their first widths, check boxes
// and the header's own look; made once at start-up.
void InitFileListColumns(CColorListCtrl& list);
// Texts of the columns again, in the UI language (after a language change).
void RetextFileListColumns(CColorListCtrl& list);
// One line per group: texts, image, an unchecked check box. Replaces what the list held.
void FillFileList(CColorListCtrl& list, const FileRowTable& rows, const CImageList* images);

// Reads the player's list into `rows` and fills `list`. Returns 1 when rows were built; 0 after
// the failure box (owner's box with caption string 147): string 301 when the first entry's out
// code says the card is not formatted (then *notFormatted is set, the caller clears its source
// state), else string 302 when the list is empty. A source kind of SourceKind::None skips
// those checks. At most KX_GetFileCount entries are read. After a 1 the window enables its
// position and volume sliders, shows its map panel again, and starts at grid position 1 with no
// recording chosen yet.
int LoadFileList(MediaPlayCtrl* player, SourceKind sourceKind, FileRowTable& rows,
                 CColorListCtrl& list, const CImageList* images, kxp::WindowHandle owner,
                 bool* notFormatted = nullptr);

// The selected and focused line (a group), -1 when there is none or it lies outside the rows.
int SelectedGroupLine(const CColorListCtrl& list, const FileRowTable& rows);
// Deselects the line that was selected, selects and focuses line `group`, makes it visible.
void SelectGroupLine(CColorListCtrl& list, int group);

// --- date grid ---
struct DateGridOptions {
    bool vertical = false;  // two columns down (dates as rows) instead of two cell lines across
    int layoutWidth = 0;    // width of the grid's layout rectangle (vertical date column)
    DateGridColors colors;  // from the skin
};
struct DateGridResult {
    bool filled = false;  // false when the grid could not be sized (the box was shown)
    int columnWidth = 0;  // width of the data columns across (the window keeps it for scrolls)
};
// Rebuilds the grid: rows that fit its height, or one position per recording and the header.
// With rows loaded: focus cell (1, 1), list line 0 selected and focused, the grid enabled; with
// none (rows null or empty) the grid stays disabled.
DateGridResult SetGridDate(CGridCtrl& grid, CColorListCtrl* list, const FileRowTable* rows,
                           const DateGridOptions& options);

// The 1-based grid position of a cell (its row when vertical, its column across); the row of the
// table it shows, -1 for the header, outside the loaded positions or an invalid cell.
int GridPosOfCell(const CCellID& cell, bool vertical);
int RowOfGridCell(const FileRowTable& rows, const CCellID& cell, bool vertical);

// Scrolls so that recording `index` (0-based) is visible, optionally with the focus on its cell.
void UpdateGridScroll(CGridCtrl& grid, bool vertical, int index, bool setFocus, int columnWidth);
// Focus cell on grid position `pos` (1-based) and a repaint.
void FocusGridPos(CGridCtrl& grid, bool vertical, int pos);
