/*
 * Converts the player's entries into rows and gathers consecutive rows into groups. One pass
 * compares each new row with the one before it and either opens a group or extends the last one; a
 * second pass computes the group lengths, which need the final row counts. The lookups below
 * accept indexes out of range and answer with null, -1 or 0, so callers can pass a selection on
 * unchecked.
 */
#include "app/filelist/FileRowTable.h"

#include "storage/recording/RecordingFormat.h"

namespace {

// The recording's length in whole seconds and the fraction beyond them; a recording without
// frames, or whose header gives no frame rate, has no known length.
struct Length {
    bool known = false;
    int64_t whole = 0;
    double fraction = 0;
};

Length LengthOf(const KXFileInfo& e) {
    Length l;
    // Keeps the division below from a zero frame rate.
    if (e.totalFrames == 0 || e.fps == 0) return l;
    l.known = true;
    // Example: 1825 frames at 30 per second give 60 whole seconds and a fraction of 25 / 30, about
    // 0.83.
    l.whole = e.totalFrames / e.fps;
    l.fraction = static_cast<double>(e.totalFrames % e.fps) / e.fps;
    return l;
}

}  // namespace

void FileRowTable::Clear() {
    m_rows.clear();
    m_groups.clear();
}

void FileRowTable::Build(const std::vector<KXFileInfo>& entries) {
    std::vector<const KXFileInfo*> list;
    list.reserve(entries.size());
    // The pointers refer to the caller's vector and are needed just until the other Build has
    // copied the fields.
    for (const KXFileInfo& e : entries) list.push_back(&e);
    Build(list);
}

void FileRowTable::Build(const std::vector<const KXFileInfo*>& entries) {
    Clear();
    m_rows.reserve(entries.size());
    for (const KXFileInfo* e : entries) {
        // A null entry gets no row and takes no part in the grouping.
        if (!e) continue;
        const int index = RowCount();
        const Length len = LengthOf(*e);
        FileRowInfo r;
        r.start = static_cast<int64_t>(KxDateToTime(e->date));
        r.end = len.known ? r.start + len.whole : 0;
        r.fraction = len.fraction;
        r.lockFlags = e->attributes;
        r.entryByte = e->entryByte;
        r.damaged = e->broken != 0 ? 1 : 0;
        r.resolution = e->resolution;
        r.sizeMiB = e->sizeMiB;
        r.groupKey = static_cast<uint8_t>(e->groupKey);
        r.frames = e->totalFrames;

        bool opens = m_rows.empty();
        if (!opens) {
            const FileRowInfo& p = m_rows.back();
            // A recording that ran into a part of a second may start one second later.
            const int64_t gap = r.start - p.end - (p.fraction > 0 ? 1 : 0);
            // If the previous recording ended at 100 with a fraction left and this one starts at
            // 103, the gap is 103 - 100 - 1 = 2 and the group goes on; without the fraction it is
            // 3 and a new group opens. Overlapping times give a negative gap and do not split.
            // After a row of unknown length p.end is 0, so an ordinary start time is far beyond
            // the limit and opens a group.
            opens = gap > kGroupGapSeconds || r.damaged || r.groupKey != p.groupKey ||
                    r.IsLocked() != p.IsLocked();
        }
        if (opens) {
            r.lineStart = r.start;
            r.groupFirstRow = index;
            r.group = GroupCount();
            FileGroup g;
            g.firstRow = index;
            // A change of the lock state opens a group, so at build time this value holds for all
            // its rows.
            g.locked = r.IsLocked();
            g.damaged = r.damaged != 0;
            g.headerKind = e->kind;
            g.width = e->width;
            g.height = e->height;
            m_groups.push_back(g);
        } else {
            const FileRowInfo& p = m_rows.back();
            r.lineStart = p.lineEnd + (len.fraction >= 0.1 ? 1 : 0);
            r.groupFirstRow = 0;
            r.group = p.group;
        }
        r.lineEnd = len.known ? r.lineStart + len.whole : 0;
        r.duration = static_cast<double>(r.end - r.start);
        // The last group is the one this row belongs to, whether it was just opened or is being
        // continued.
        ++m_groups.back().rowCount;
        m_groups.back().sizeMiB += r.sizeMiB;
        m_rows.push_back(r);
    }
    // Without rows the back() below would be undefined.
    if (m_rows.empty()) return;
    m_rows.back().groupFirstRow = RowCount() - 1;
    for (FileGroup& g : m_groups) {
        int64_t from = 0;
        for (int i = g.firstRow; i < g.firstRow + g.rowCount; ++i) {
            // A start of 0 counts as unknown, so the length is measured from the first row that
            // has one. If no row has one, from stays 0.
            if (m_rows[size_t(i)].start != 0) {
                from = m_rows[size_t(i)].start;
                break;
            }
        }
        g.length = m_rows[size_t(g.firstRow + g.rowCount - 1)].end - from;
    }
}

// The pointer refers into the vector and is invalid after the next Build or Clear.
const FileRowInfo* FileRowTable::Row(int row) const {
    return row >= 0 && row < RowCount() ? &m_rows[size_t(row)] : nullptr;
}

const FileGroup* FileRowTable::Group(int group) const {
    return group >= 0 && group < GroupCount() ? &m_groups[size_t(group)] : nullptr;
}

int FileRowTable::GroupOfRow(int row) const {
    const FileRowInfo* r = Row(row);
    return r ? r->group : -1;
}

int FileRowTable::FirstRowOfGroup(int group) const {
    const FileGroup* g = Group(group);
    return g ? g->firstRow : -1;
}

int FileRowTable::RowCountOfGroup(int group) const {
    const FileGroup* g = Group(group);
    return g ? g->rowCount : 0;
}

int FileRowTable::PartOfRow(int row) const {
    const FileRowInfo* r = Row(row);
    if (!r) return 0;
    // Example: in a group whose first row is 5, row 7 is part 7 - 5 + 1 = 3.
    return row - m_groups[size_t(r->group)].firstRow + 1;
}

int FileRowTable::RowOfGridPos(int pos) const {
    return pos >= 1 && pos <= RowCount() ? pos - 1 : -1;
}
