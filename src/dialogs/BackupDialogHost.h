#pragma once
// What the backup dialog reads of the main window's group jobs and what it starts in them: the
// kind of job the window's flags ask for, the file rows and the selected group line, the backup
// folder and the card's GPS logs; then the job over the records the dialog built from the lines
// the user ticked. The main window's job runner implements it, so that the dialog knows neither
// the runner nor the window. Called on the window's thread only.
#include <QString>
#include <string>
#include <vector>

#include "app/filelist/FileRowTable.h"
#include "app/filelist/GroupJobRecords.h"
#include "engine/KX.h"  // GPSLOG_LIST, as the engine hands the card's GPS logs
#include "storage/jobs/GroupJobInfo.h"

class BackupDialogHost {
public:
    virtual ~BackupDialogHost() = default;

    // --- what the dialog lists ---
    virtual GroupJobKind Kind() const = 0;  // from the flags, in the order the dialog tests them
    // The rows of the loaded list; the dialog marks the rows an unlock it started clears.
    virtual std::vector<FileRowInfo>& Rows() = 0;
    virtual int SelectedGroup() const = 0;  // the selected line of the group list, -1 none
    virtual QString BackupFolder() const = 0;
    virtual std::vector<GPSLOG_LIST> GpsLogs() const = 0;

    // --- what the dialog starts ---
    virtual void SetExportFormat(int format) = 0;  // 1, 2: that channel alone; 3: both
    virtual void SetExportName(const std::u16string& name) = 0;
    virtual void SetJobTable(std::vector<GroupJobInfo> records) = 0;
    // Starts the job of the flags over the table set before; false when nothing started.
    virtual bool StartJob(int records, double duration) = 0;
    virtual bool StartGpsLogJob(const std::vector<GPSLOG_LIST>& logs) = 0;
    // The resume position after the files of a job are gone: read to build the records, set
    // once the job is under way.
    virtual int RestoreFile() const = 0;
    virtual void SetRestoreFile(int file) = 0;
    virtual void ClearDialogFlags() = 0;  // the dialog closes and started nothing
};
