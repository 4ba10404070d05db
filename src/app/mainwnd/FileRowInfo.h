#pragma once
// One row per recording of the loaded list, in list order, and the groups they form: a group is
// a run of consecutive recordings; the next recording starts a new group when it begins more than
// 2 seconds after the previous one ends, is damaged, or has another group key or locked state.
#include <QString>
#include <cstdint>
#include <vector>

struct KXFileInfo;

struct FileRowInfo {
    int64_t start = 0;      // calendar seconds of the recording's start (local time)
    int64_t end = 0;        // start + whole seconds; 0 without frames
    int64_t lineStart = 0;  // start on the group's continuous time line
    int64_t lineEnd = 0;
    double fraction = 0;  // the part of a second past the whole seconds
    int32_t groupFirstRow = 0;  // own index when the row begins a group (and on the last row)
    int32_t group = 0;
    uint8_t lockFlags = 0;  // 0x02 and 0x08 mark a locked recording
    uint8_t entryByte = 0;
    double duration = 0;
    uint8_t damaged = 0;
    uint8_t resolution = 0;
    uint16_t sizeMiB = 0;
    uint8_t groupKey = 0;
    uint32_t frames = 0;
    // picture size for resolution code 0
    uint8_t headKind = 0;
    uint16_t width = 0, height = 0;

    bool Locked() const { return (lockFlags & 0x0A) != 0; }
};

// One line of the file list: a group.
struct FileGroupLine {
    int firstRow = 0;
    QString id, resolution, start, length, size;
    int image = 0;  // 0 plain, 1 locked, 2 damaged
};

// The rows of a list walk (first entry first).
std::vector<FileRowInfo> BuildFileRows(const std::vector<const KXFileInfo*>& entries);
// The group lines of the rows, with their texts (locked and damaged suffixes in the UI language).
std::vector<FileGroupLine> BuildGroupLines(std::vector<FileRowInfo>& rows);
// The resolution text of a row; groupText for codes without a name.
QString ResolutionText(const FileRowInfo& row, const QString& groupText);
