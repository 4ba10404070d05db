/*
 * Turns the engine's list of recordings into rows, gathers the rows into groups and makes the text
 * lines shown for those groups. BuildFileRows comes first and numbers the groups from 0 without
 * gaps; BuildGroupLines relies on that numbering and on the rows of a group lying together. The
 * times are whole seconds, with the rest of a second kept apart as a fraction.
 */
#include "app/mainwnd/FileRowInfo.h"

#include <ctime>
#include <map>

#include "app/settings/LangStrings.h"
#include "engine/player/KXFileInfo.h"

namespace {

QString DateText(int64_t t) {
    const time_t tt = static_cast<time_t>(t);
    struct tm tmv {};
    localtime_r(&tt, &tmv);
    char buf[64];
    std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S", &tmv);
    return QString::fromLatin1(buf);
}

}  // namespace

std::vector<FileRowInfo> BuildFileRows(const std::vector<const KXFileInfo*>& entries) {
    std::vector<FileRowInfo> rows;
    rows.reserve(entries.size());
    int group = -1;
    for (const KXFileInfo* e : entries) {
        FileRowInfo r;
        r.start = static_cast<int64_t>(KxDateToTime(e->date));
        // A frame rate of 0 is taken as 1 to keep the divisions below from dividing by zero.
        const uint32_t fps = e->fps ? e->fps : 1;
        const int64_t whole = e->totalFrames / fps;
        // For example, 1815 frames at 30 per second give 60 whole seconds and a fraction of 0.5,
        // so the end is start + 60.
        r.end = e->totalFrames ? r.start + whole : 0;
        r.fraction = e->totalFrames ? double(e->totalFrames) / fps - double(whole) : 0;
        r.lockFlags = e->attributes;
        r.entryByte = e->entryByte;
        r.damaged = e->broken;
        r.resolution = e->resolution;
        r.sizeMiB = e->sizeMiB;
        r.groupKey = static_cast<uint8_t>(e->groupKey);
        r.frames = e->totalFrames;
        r.headKind = e->kind;
        r.width = e->width;
        r.height = e->height;
        bool starts = rows.empty();
        if (!starts) {
            const FileRowInfo& p = rows.back();
            // A fraction means the previous recording ran into the next second, so one second is
            // taken off. With an end of 100 and a fraction of 0.5, a start at 103 gives a gap of 2
            // and stays in the group; 104 gives 3 and starts a new one.
            const int64_t gap = r.start - p.end - (p.fraction > 0 ? 1 : 0);
            starts = gap > 2 || r.damaged || r.groupKey != p.groupKey || r.Locked() != p.Locked();
        }
        if (starts) {
            r.lineStart = r.start;
            r.groupFirstRow = static_cast<int32_t>(rows.size());
            r.group = ++group;
        } else {
            const FileRowInfo& p = rows.back();
            r.lineStart = p.lineEnd + (r.fraction >= 0.1 ? 1 : 0);
            r.group = p.group;
        }
        r.lineEnd = e->totalFrames ? r.lineStart + whole : 0;
        rows.push_back(r);
    }
    // The last row carries its own index even when it does not begin a group.
    if (!rows.empty()) rows.back().groupFirstRow = static_cast<int32_t>(rows.size() - 1);
    return rows;
}

QString ResolutionText(const FileRowInfo& row, const QString& groupText) {
    switch (row.resolution) {
    case 8: return QStringLiteral("Full HD");
    case 9: case 5: return QStringLiteral("2CH");
    case 1: return QStringLiteral("HD");
    case 2: return QStringLiteral("VGA");
    case 3: return QStringLiteral("NTSC");
    case 4: return QStringLiteral("PAL");
    case 6: return QStringLiteral("WVGA");
    // Code 0 has no fixed name. The picture size is shown, such as 1920x1080, if the kind is 4 or
    // more and both sides are known.
    case 0:
        if (row.headKind >= 4 && row.width && row.height)
            return QStringLiteral("%1x%2").arg(row.width).arg(row.height);
        return QStringLiteral("UNKNOWN");
    default: return groupText;
    }
}

// Also writes each row's duration, which is why the rows are not const.
std::vector<FileGroupLine> BuildGroupLines(std::vector<FileRowInfo>& rows) {
    std::vector<FileGroupLine> lines;
    std::map<int, int64_t> firstStart, lastEnd;
    std::map<int, int64_t> size;
    for (size_t i = 0; i < rows.size(); ++i) {
        FileRowInfo& r = rows[i];
        r.duration = double(r.end - r.start);
        // The first nonzero start of a group is kept, while the end is overwritten by each row and
        // so finishes as that of the last one.
        if (r.start && !firstStart.count(r.group)) firstStart[r.group] = r.start;
        lastEnd[r.group] = r.end;
        size[r.group] += r.sizeMiB;
        const bool begins = i == 0 || r.group != rows[i - 1].group;
        if (!begins) continue;
        FileGroupLine line;
        line.firstRow = static_cast<int>(i);
        const QString number = QString::asprintf("%03d", r.group + 1);
        line.id = number;
        // A locked group shows the locked mark even if its first recording is damaged too.
        if (r.Locked()) {
            line.id += LoadLangString(174);
            line.image = 1;
        } else if (r.damaged) {
            line.id += LoadLangString(175);
            line.image = 2;
        }
        line.resolution = ResolutionText(r, number);
        line.start = DateText(r.lineStart);
        lines.push_back(line);
    }
    for (size_t g = 0; g < lines.size(); ++g) {
        // A length of 3725 seconds gives 01:02:05. A length of 0 gets fixed texts, and a negative
        // one, as when the last recording has no frames and its end is 0, leaves both texts empty.
        const int64_t length = lastEnd[int(g)] - (firstStart.count(int(g)) ? firstStart[int(g)] : 0);
        if (length > 0) {
            lines[g].length = QString::asprintf("%02d:%02d:%02d", int(length / 3600),
                                                int(length / 60 % 60), int(length % 60));
            lines[g].size = QStringLiteral("%1 MB").arg(size[int(g)]);
        } else if (length == 0) {
            lines[g].length = QStringLiteral("00:00:00");
            lines[g].size = QStringLiteral("1 MB");
        }
    }
    return lines;
}
