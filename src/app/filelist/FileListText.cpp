#include "app/filelist/FileListText.h"

#include <algorithm>
#include <ctime>

#include "app/settings/LangStrings.h"
#include "app/settings/StringIds.h"

namespace {

constexpr kxp::ColorRef kWhite = 0xFFFFFF;
constexpr kxp::ColorRef kGrey = 0x808080;

}  // namespace

// The result is in the machine's local time zone. Text that does not fit the 64-byte buffer makes
// strftime return 0, which gives an empty string.
QString LocalTimeText(int64_t t, const char* format) {
    const time_t when = static_cast<time_t>(t);
    struct tm tm {};
    if (!localtime_r(&when, &tm)) return QString();
    char text[64];
    const size_t n = std::strftime(text, sizeof text, format, &tm);
    return QString::fromLatin1(text, static_cast<qsizetype>(n));
}

QString ResolutionText(uint8_t code, const FileGroup& group, const QString& otherwise) {
    switch (code) {
        case 1:
            return QStringLiteral("HD");
        case 2:
            return QStringLiteral("VGA");
        case 3:
            return QStringLiteral("NTSC");
        case 4:
            return QStringLiteral("PAL");
        case 5:
        case 9:
            return QStringLiteral("2CH");
        case 6:
            return QStringLiteral("WVGA");
        case 8:
            return QStringLiteral("Full HD");
        case 0:
            // Code 0 falls back to the group's pixel size, for example "640x480", but only from
            // header kind 4 up and with both sides non-zero.
            if (group.headerKind >= 4 && group.width != 0 && group.height != 0)
                return QStringLiteral("%1x%2").arg(group.width).arg(group.height);
            return QStringLiteral("UNKNOWN");
        default:
            return otherwise;
    }
}

QString GroupLengthText(int64_t seconds) {
    if (seconds < 0) return QString();
    return QString::asprintf("%02d:%02d:%02d", static_cast<int>(seconds / 3600),
                             static_cast<int>(seconds % 3600 / 60), static_cast<int>(seconds % 60));
}

// A negative length leaves the size blank, as it does the length text; a zero length shows 1 MB
// whatever sizeMiB holds.
QString GroupSizeText(int64_t seconds, uint32_t sizeMiB) {
    if (seconds < 0) return QString();
    if (seconds == 0) return QStringLiteral("1 MB");
    return QStringLiteral("%1 MB").arg(sizeMiB);
}

GroupLine MakeGroupLine(const FileRowTable& rows, int group) {
    GroupLine line;
    const FileGroup* g = rows.Group(group);
    if (!g) return line;
    const FileRowInfo& first = *rows.Row(g->firstRow);
    const QString number = QString::asprintf("%03d", group + 1);
    line.id = number;
    if (g->locked) {
        line.id += LoadLangString(kxstr::kLockedMark);
        line.image = kImageLockedGroup;
    } else if (g->damaged) {
        line.id += LoadLangString(kxstr::kDamagedMark);
        line.image = kImageDamagedGroup;
    }
    line.resolution = ResolutionText(first.resolution, *g, number);
    line.start = LocalTimeText(first.lineStart, "%Y/%m/%d %H:%M:%S");
    line.length = GroupLengthText(g->length);
    line.size = GroupSizeText(g->length, g->sizeMiB);
    return line;
}

// Counts rows below the heading: one heading's height comes off first, and a last row short by a
// single pixel still counts.
int GridVisibleRows(int gridHeight) {
    return (gridHeight - (kGridRowHeight - 1)) / kGridRowHeight;
}

// At least enough positions to fill the grid: if 10 fit, 3 rows still give 10, while 30 rows give
// 31 with the heading.
int GridPositions(int rowCount, int gridHeight) {
    const int fit = std::max(1, GridVisibleRows(gridHeight) + 1);
    return rowCount > 0 ? std::max(rowCount + 1, fit) : fit;
}

// Up to ten rows share 800 pixels, so 4 rows get 200 each and 3 get 266; more rows use the fixed
// width.
int GridAcrossColumnWidth(int rowCount) {
    return rowCount > 0 && rowCount <= 10 ? 800 / rowCount : kGridAcrossWidth;
}

int GridVerticalDateWidth(int layoutWidth, int taken) {
    return layoutWidth > 10 ? layoutWidth - kGridVerticalIdWidth - taken : kGridVerticalIdWidth;
}

DateGridCell MakeGridCell(const FileRowTable& rows, int pos, int line, bool vertical,
                          const DateGridColors& colors) {
    DateGridCell cell;
    if (pos == 0) {
        if (line == 0) cell.text = LoadLangString(kxstr::kId);
        if (line == 1 && vertical) cell.text = LoadLangString(kxstr::kDateTime);
    }
    const bool header = pos == 0 || (!vertical && line == 0);
    if (vertical) {
        cell.fg = pos == 0 ? colors.gridCellText : colors.listText;
        cell.bk = pos == 0 ? colors.gridCellBk : kWhite;
    } else {
        cell.fg = header ? kWhite : kGrey;
        cell.bk = header ? kGrey : kWhite;
    }
    const int index = rows.RowOfGridPos(pos);
    const FileRowInfo* row = rows.Row(index);
    if (!row) return cell;
    const int group = row->group + 1;
    const int part = rows.PartOfRow(index);
    const bool marked = row->IsLocked() || row->damaged;
    if (line == 0) {
        cell.text = vertical ? QString::asprintf("G%d-%d", group, part)
                             : QString::asprintf("G%d-%d  ", group, part) +
                                   LocalTimeText(row->start, "%Y/%m/%d");
    } else if (vertical) {
        // A marked row's picture stands where the plain rows have their blanks.
        cell.text = LocalTimeText(row->start,
                                  marked ? " %Y/%m/%d  %H:%M:%S " : "        %Y/%m/%d  %H:%M:%S ");
    } else {
        cell.text = LocalTimeText(row->start, " %H:%M:%S ");
    }
    if (header) return cell;
    if (row->IsLocked()) {
        cell.fg = colors.rows[0];
        cell.bk = colors.rows[1];
        if (vertical && line == 1) {
            const uint8_t bits = row->lockFlags & kRowLockMask;
            cell.image = bits == kRowLockMask  ? kImageLockBoth
                         : bits == kRowLockedA ? kImageLockA
                                               : kImageLockB;
        }
    }
    if (row->damaged) {
        cell.fg = colors.rows[2];
        cell.bk = colors.rows[3];
        if (vertical && line == 1 && !row->IsLocked()) cell.image = kImageDamagedGroup;
    }
    return cell;
}

// Past the end it wraps to the start: with 5 rows, 6 becomes 1. Below 1 it stops at 1 instead of
// wrapping to the last row, and 0 means there are no rows.
int WrapGridPos(int pos, int rowCount) {
    if (rowCount <= 0) return 0;
    if (pos < 1) return 1;
    return (pos - 1) % rowCount + 1;
}
