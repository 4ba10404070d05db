#pragma once
// The main window's group jobs: Save, Delete, UnLock, Repair and KML over the groups checked in
// the file list (or, when none is checked, through the backup dialog), the questions before a
// destructive job, the progress bar and the answers to the job messages. The main window owns
// one runner, forwards its commands and the job messages to it, and implements what the runner
// reads of it (GroupJobSource) and what the runner shows in it (GroupJobView). The backup dialog
// reaches the runner through the host it declares (BackupDialogHost).
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "app/filelist/GroupJobRecords.h"
#include "app/jobs/GroupJobSource.h"
#include "app/jobs/GroupJobView.h"
#include "dialogs/BackupDialogHost.h"
#include "platform/messages/WindowMessage.h"

class CGroupJobRunner : public BackupDialogHost {
public:
    CGroupJobRunner(GroupJobSource& source, GroupJobView& view);

    // --- commands of the main window ---
    void OnSave();         // button 1003; the ToolBox's Repair in repair mode
    void OnDelete();       // button 1112
    void OnUnlock();       // button 1113
    void OnOutputKml();    // button 1124
    void OnRepairVideo();  // button 1121: the ToolBox's repair routine without the ToolBox
    // The ToolBox's repair routine (CFormatDlg::OnRepair): repair mode around OnSave.
    void RunRepair();
    // Stop of the main window while a job runs: the job is stopped, the window is idle again.
    void OnStop();

    // --- the backup dialog's calls (BackupDialogHost) ---
    GroupJobKind Kind() const override;
    std::vector<FileRowInfo>& Rows() override { return m_source.Rows(); }
    int SelectedGroup() const override { return m_source.SelectedGroup(); }
    QString BackupFolder() const override { return m_source.BackupFolder(); }
    std::vector<GPSLOG_LIST> GpsLogs() const override { return m_source.GpsLogs(); }
    void SetJobTable(std::vector<GroupJobInfo> records) override { m_jobs = std::move(records); }
    bool StartJob(int records, double duration) override;
    bool StartGpsLogJob(const std::vector<GPSLOG_LIST>& logs) override;
    void ClearDialogFlags() override;  // delete, unlock and KML: the dialog started nothing
    int RestoreFile() const override { return m_nRestoreFile; }
    void SetRestoreFile(int file) override { m_nRestoreFile = file; }
    void SetExportFormat(int format) override { m_nExportFormat = format; }
    void SetExportName(const std::u16string& name) override { m_strExportName = name; }

    // --- job messages (UWM_JOB_PROGRESS, _DONE, _ERROR, UWM_REPAIR_DONE) ---
    // True when the message was a job message; *result gets the handler's answer.
    bool HandleMessage(const kxp::Message& msg, kxp::LRESULT* result = nullptr);
    void OnJobProgress();
    void OnJobDone();
    void OnJobError(intptr_t code);
    kxp::LRESULT OnRepairDone();

    // The backup dialog, run modally for the current flags. The main window hands the runner
    // its dialog; without one, a command that needs the dialog asks nothing and starts nothing.
    using BackupDialog = std::function<void(CGroupJobRunner&)>;
    void SetBackupDialog(BackupDialog dialog) { m_backupDialog = std::move(dialog); }

    // Read-outs of the state (the main window and tests).
    bool JobRunning() const { return m_bJobRunning; }
    bool RepairMode() const { return m_bRepairMode; }
    void SetRepairMode(bool on) { m_bRepairMode = on; }
    bool DeleteFlag() const { return m_bJobDelete; }
    bool UnlockFlag() const { return m_bJobUnlock; }
    bool RepairFlag() const { return m_bJobRepair; }
    bool KmlFlag() const { return m_bJobKml; }
    void SetDeleteFlag(bool on) { m_bJobDelete = on; }
    void SetUnlockFlag(bool on) { m_bJobUnlock = on; }
    void SetKmlFlag(bool on) { m_bJobKml = on; }
    double JobStep() const { return m_dJobStep; }
    double JobPos() const { return m_dJobPos; }
    int ExportFormat() const { return m_nExportFormat; }
    const std::vector<GroupJobInfo>& Jobs() const { return m_jobs; }
    const std::u16string& ExportName() const { return m_strExportName; }

private:
    int Box(uint32_t stringId, uint32_t type);
    std::vector<int> CheckedLines() const;
    void UncheckAll();
    bool PrepareFolder(bool* pausedHere);
    void SaveOrTrack(bool track);
    // The question before a delete or unlock: OK builds the job, Cancel clears flag and ticks.
    void AskAndBuild(uint32_t question, bool& flag, GroupJobKind kind);
    // The common builder: records of the checked lines, the per-group steps, the start.
    bool BuildJobs(GroupJobKind kind);
    // report: a refused start says so (the backup dialog says it itself).
    bool Start(GroupJobKind kind, uint32_t count, int32_t choice, bool report);
    // Playback paused and the map told so, before a command asks or builds.
    void PauseForCommand();
    // The map panel and the window drawn again over what a command changed.
    void RefreshWindow();
    // The controls, the progress bar and the job table as they are while no job runs.
    void ResetJobControls();
    void BackToIdle();
    void RunDialog();
    static bool FolderWritable(const QString& folder);

    GroupJobSource& m_source;
    GroupJobView& m_view;
    BackupDialog m_backupDialog;
    std::vector<GroupJobInfo> m_jobs;  // m_pJobs
    std::u16string m_strExportName;
    bool m_bRepairMode = false;
    bool m_bJobDelete = false;
    bool m_bJobUnlock = false;
    bool m_bJobRepair = false;
    bool m_bJobKml = false;
    double m_dJobStep = 0;
    int m_nExportFormat = 3;
    bool m_bJobRunning = false;
    double m_dJobPos = 0;
    int m_nJobRecords = 0;
    int m_nRestoreFile = 0;
    GroupJobKind m_running = GroupJobKind::Backup;  // what the last job started writes
    bool m_bRepairDonePending = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
