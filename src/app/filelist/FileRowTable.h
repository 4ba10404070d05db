#pragma once
// The file rows of the main window: one row per recording of the player's loaded list, in list
// order, with the recording's times, its place on its group's continuous time line and its group.
// The main window owns the table (rebuilt by every load of a source); the job builders, the
// backup dialog and the map window read it.
//
// A group is a run of consecutive recordings that the camera wrote as one drive: the next
// recording opens a new group when it begins more than 2 seconds after the previous one ended, is
// damaged, or has another group key or another locked state. A group is one line of the file
// list; each of its rows is one cell line of the date grid.
#include <cstdint>
#include <vector>

#include "engine/player/KXFileInfo.h"

// Lock bits of the attribute byte: either marks a recording as protected.
inline constexpr uint8_t kRowLockedA = 0x02;
inline constexpr uint8_t kRowLockedB = 0x08;
inline constexpr uint8_t kRowLockMask = kRowLockedA | kRowLockedB;

// The largest gap between two recordings of one group, in seconds.
inline constexpr int64_t kGroupGapSeconds = 2;

struct FileRowInfo {
    int64_t start = 0;      // calendar seconds of the six-byte start date, read as local time
    int64_t end = 0;        // start + whole seconds of frames; 0 when the length is unknown
    int64_t lineStart = 0;  // start on the group's continuous time line
    int64_t lineEnd = 0;    // lineStart + whole seconds; 0 when the length is unknown
    double fraction = 0;    // the part of a second that the frames run past the whole seconds
    // This row's own index when it begins a group, else 0 (so the first group shows 0). The
    // last row of the table also holds its own index: a walk over the rows of a group, started
    // at its first row, ends at the next non-zero field or at the last row.
    int32_t groupFirstRow = 0;
    int32_t group = 0;       // 0-based group index = line of the file list
    uint8_t lockFlags = 0;   // the attribute byte of the recording
    uint8_t entryByte = 0;   // card: the lock-map slot; carried by the job records
    double duration = 0;     // end - start, seconds
    uint8_t damaged = 0;     // 1: the recording has no usable frames
    uint8_t resolution = 0;  // resolution code of the recording header
    uint16_t sizeMiB = 0;    // size in MiB as the player gives it
    uint8_t groupKey = 0;    // the camera's group byte: equal within a group
    uint32_t frames = 0;     // total video frames

    bool IsLocked() const { return (lockFlags & kRowLockMask) != 0; }
    // Two camera pictures side by side in one frame (the channel buttons CH1 and CH2 apply).
    bool IsTwoChannel() const { return resolution == 5 || resolution == 9; }
};

// One group, as the file list shows it and the group jobs take it: a job record of group g
// carries the first row's entry byte, the list index FirstRowOfGroup(g) and the count
// RowCountOfGroup(g).
struct FileGroup {
    int32_t firstRow = 0;  // index of its first row = list index of its first recording
    int32_t rowCount = 0;  // its recordings are firstRow .. firstRow + rowCount - 1
    // Seconds from the start of the first row with a known start to the end of the last row;
    // negative when the last row's length is unknown (its end is 0).
    int64_t length = 0;
    uint32_t sizeMiB = 0;  // sum of the rows' sizes
    bool locked = false;   // of its first row, which decides the line's mark
    bool damaged = false;
    // The first recording's picture size as its header gives it (used when the resolution code
    // is 0) and the header-kind byte that says whether the size is there.
    uint8_t headerKind = 0;
    uint16_t width = 0;
    uint16_t height = 0;
};

class FileRowTable {
public:
    // Builds the rows and groups from the player's list, in its order. Pure: reads nothing but
    // the entries (and the time zone for the local start times).
    void Build(const std::vector<const KXFileInfo*>& entries);
    void Build(const std::vector<KXFileInfo>& entries);
    void Clear();

    int RowCount() const { return static_cast<int>(m_rows.size()); }
    int GroupCount() const { return static_cast<int>(m_groups.size()); }
    bool Empty() const { return m_rows.empty(); }
    const std::vector<FileRowInfo>& Rows() const { return m_rows; }
    // The rows themselves, for the jobs that clear a group's lock flags before the list is read
    // again.
    std::vector<FileRowInfo>& MutableRows() { return m_rows; }
    const std::vector<FileGroup>& Groups() const { return m_groups; }
    // Null outside the table.
    const FileRowInfo* Row(int row) const;
    const FileGroup* Group(int group) const;

    // Group of a row, -1 outside the table.
    int GroupOfRow(int row) const;
    // First row (= list index to play) and number of rows of a group; -1 and 0 outside.
    int FirstRowOfGroup(int group) const;
    int RowCountOfGroup(int group) const;
    // 1-based number of the row within its group ("G2-3" is row 3 of group 2); 0 outside.
    int PartOfRow(int row) const;

    // The date grid's positions: position 0 is the header, position p >= 1 shows row p - 1.
    // The row of a position, -1 for the header or a position past the rows.
    int RowOfGridPos(int pos) const;

private:
    std::vector<FileRowInfo> m_rows;
    std::vector<FileGroup> m_groups;
};
