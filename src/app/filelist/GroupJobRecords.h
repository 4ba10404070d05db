#pragma once
// Building the group-job records from the main window's file rows: the group walk of a checked
// list line, the records of the main window's commands (named "G<start>") and of the backup
// dialog (one per run of ticked recordings, named "F<start>"), the progress step and the size
// label of the backup dialog. Pure functions: no window, no engine.
#include <cstdint>
#include <string>
#include <vector>

#include "app/filelist/FileRowTable.h"
#include "storage/jobs/GroupJobInfo.h"

// The kinds of a group job, in the order the backup dialog tests the flags.
enum class GroupJobKind { Repair, Delete, Unlock, Kml, Backup };

class GroupJobRecords {
public:
    struct Walk {
        int first = -1;      // the group's first row, -1 when the line has none
        uint32_t count = 0;  // rows taken
        double seconds = 0;  // sum of their line spans
    };
    // The rows of list line `line`: from its first row while the rows continue the group; rows
    // without frames count but add no time.
    static Walk WalkGroup(const std::vector<FileRowInfo>& rows, int line);

    // The output name: the start as local time in the pattern ("G%Y-%m-%d-%H-%M-%S"), joined to
    // the folder as a path. False when the joined name does not fit a record (303 characters).
    static bool OutputName(const std::u16string& folder, const char* pattern, int64_t start,
                           std::u16string* name);
    // Copies a name into a record; false (record untouched) when it is too long.
    static bool SetName(GroupJobInfo& record, const std::u16string& name);

    struct Table {
        std::vector<GroupJobInfo> records;
        double seconds = 0;       // backup, repair, KML: the groups' length
        uint32_t recordings = 0;  // delete, unlock: the recordings counted
        std::u16string lastName;
        bool nameTooLong = false;  // nothing is to be started then
    };
    // The records of the main window's commands, one per checked line (in line order).
    static Table FromCheckedLines(const std::vector<FileRowInfo>& rows,
                                  const std::vector<int>& checkedLines,
                                  const std::u16string& folder);

    // One line of the backup dialog's list: the file row it shows and whether it is ticked.
    struct Line {
        int row = 0;
        bool ticked = false;
    };
    struct DialogTable {
        std::vector<GroupJobInfo> records;
        double seconds = 0;
        int restoreFile = 0;          // the resume position after the ticked files are gone
        std::vector<int> tickedRows;  // rows whose lock flags an accepted unlock clears
        std::u16string lastName;
        bool nameTooLong = false;
    };
    // The backup dialog's records: consecutive ticked recordings merge into one record (not in
    // the repair kind, where each damaged recording is a record of its own).
    static DialogTable FromDialogLines(const std::vector<FileRowInfo>& rows, GroupJobKind kind,
                                       const std::vector<Line>& lines, int restoreFile,
                                       const std::u16string& folder);

    // 1 / total, or 0 for an empty total (the bar then stays where it is).
    static double Step(double total) { return total > 0 ? 1.0 / total : 0.0; }

    // The size label of the backup dialog from the sizes of its lines and their ticks.
    static std::u16string SizeLabel(GroupJobKind kind, const std::vector<double>& sizes,
                                    const std::vector<bool>& ticked);
};
