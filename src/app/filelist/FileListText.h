#pragma once
// The texts of the file list's group lines and of the date grid's cells, made from the file rows
// alone (no widget): the main window writes them into its controls, the tests read them as they
// are.
#include <QString>
#include <cstdint>

#include "app/filelist/FileRowTable.h"
#include "platform/qt/ColorRef.h"

// Images of the shared small-image list (bitmap 165).
enum FileListImage : int {
    kImagePlainGroup = 0,
    kImageLockedGroup = 1,
    kImageDamagedGroup = 2,
    kImageLockA = 3,     // lock bit 0x02 alone
    kImageLockB = 4,     // lock bit 0x08 alone
    kImageLockBoth = 5,  // both lock bits
};

// String ids of the list's columns, in column order, and their first widths.
inline constexpr int kFileListColumns = 5;
inline constexpr uint32_t kFileListColumnIds[kFileListColumns] = {102, 171, 103, 170, 169};
inline constexpr int kFileListColumnWidths[kFileListColumns] = {180, 80, 172, 120, 120};

// One line of the file list: the texts of its five columns and its image.
struct GroupLine {
    QString id;          // "%03d" of the 1-based group number, then " -Locked" or " -Damaged"
    QString resolution;  // "Full HD", "HD", ... or "%dx%d" of the picture
    QString start;       // the group's start, "%Y/%m/%d %H:%M:%S"
    QString length;      // "%02d:%02d:%02d"; empty when the length is unknown
    QString size;        // "%d MB"; empty when the length is unknown
    int image = kImagePlainGroup;
};

// Calendar seconds in local time through strftime; empty when the time cannot be converted.
QString LocalTimeText(int64_t t, const char* format);
// The name of a resolution code; code 0 names the picture size when the header has one
// ("1920x1080"), else "UNKNOWN"; an unknown code gives `otherwise`.
QString ResolutionText(uint8_t code, const FileGroup& group, const QString& otherwise);
QString GroupLengthText(int64_t seconds);
QString GroupSizeText(int64_t seconds, uint32_t sizeMiB);
// The line of group g (marks in the UI language); an empty line outside the table.
GroupLine MakeGroupLine(const FileRowTable& rows, int group);

// --- date grid ---
// Colours of the date grid from the skin: the list text, the header cell pair (text,
// background) and the row colours (locked text and background, damaged text and background).
struct DateGridColors {
    kxp::ColorRef listText = 0x000000;
    kxp::ColorRef gridCellText = 0xFFFFFF;
    kxp::ColorRef gridCellBk = 0x808080;
    kxp::ColorRef rows[4] = {0x000000, 0xCCFFFF, 0x000000, 0xCCCCFF};
};

// The grid's geometry: a 21-pixel header, 24-pixel rows.
inline constexpr int kGridHeaderHeight = 21;
inline constexpr int kGridRowHeight = 24;
inline constexpr int kGridAcrossFirstWidth = 44;
inline constexpr int kGridAcrossWidth = 80;
inline constexpr int kGridVerticalIdWidth = 50;

// Positions (header included) of a grid `gridHeight` pixels high: as many as fit, and one more
// than the rows when they do not.
int GridPositions(int rowCount, int gridHeight);
// Rows that the grid shows whole below its header.
int GridVisibleRows(int gridHeight);
// Width of the data columns in the across orientation.
int GridAcrossColumnWidth(int rowCount);
// Width of the date column in the vertical orientation: the rest of the grid's layout width
// after the ID column and the `taken` pixels of the grid's own frame and vertical scroll bar.
int GridVerticalDateWidth(int layoutWidth, int taken);

struct DateGridCell {
    QString text;
    kxp::ColorRef fg = 0;
    kxp::ColorRef bk = 0;
    int image = -1;
};
// The cell of position `pos` (0 = header) and cell line `line` (0 = ids, 1 = times).
DateGridCell MakeGridCell(const FileRowTable& rows, int pos, int line, bool vertical,
                          const DateGridColors& colors);

// The 1-based position of the recording after wrapping past the last one to the first; 0 when
// nothing is loaded.
int WrapGridPos(int pos, int rowCount);
