#include "app/jobs/CGroupJobRunner.h"

#include <QFileInfo>
#include <QTimer>
#include <algorithm>

#include "app/settings/LangStrings.h"
#include "app/settings/StringIds.h"
#include "engine/KX.h"
#include "platform/messages/MessageBox.h"
#include "platform/qt/QtPlatformServices.h"

namespace {

// After these kinds the loaded rows may be out of date, so the source is read again at the end of
// the job, after a failure and after a stop.
bool ChangesCard(GroupJobKind kind) {
    return kind == GroupJobKind::Delete || kind == GroupJobKind::Unlock ||
           kind == GroupJobKind::Repair;
}
// These kinds need a writable folder before they start, and their failure is reported with the
// save error text.
bool WritesFolder(GroupJobKind kind) {
    return kind == GroupJobKind::Backup || kind == GroupJobKind::Kml;
}
}  // namespace

CGroupJobRunner::CGroupJobRunner(GroupJobSource& source, GroupJobView& view)
    : m_source(source), m_view(view) {}

int CGroupJobRunner::Box(uint32_t stringId, uint32_t type) {
    return kxp::MessageBox(m_view.Window(), kxp::FromQString(LoadLangString(stringId)),
                           kxp::FromQString(LoadLangString(kxstr::kWarning)), type);
}

std::vector<int> CGroupJobRunner::CheckedLines() const {
    std::vector<int> lines;
    for (int i = 0; i < m_source.GroupLineCount(); ++i)
        if (m_source.IsGroupLineChecked(i)) lines.push_back(i);
    return lines;
}

void CGroupJobRunner::UncheckAll() {
    for (int i = 0; i < m_source.GroupLineCount(); ++i) m_view.SetGroupLineChecked(i, false);
}

// The order matters when several flags are up: repair wins, then delete, unlock and track. Backup
// has no flag of its own and is what remains.
GroupJobKind CGroupJobRunner::Kind() const {
    if (m_bRepairMode) return GroupJobKind::Repair;
    if (m_bJobDelete) return GroupJobKind::Delete;
    if (m_bJobUnlock) return GroupJobKind::Unlock;
    if (m_bJobKml) return GroupJobKind::Kml;
    return GroupJobKind::Backup;
}

void CGroupJobRunner::ClearDialogFlags() {
    m_bJobDelete = m_bJobUnlock = m_bJobKml = false;
}

// An empty path is refused outright, as is a path that is not a directory.
bool CGroupJobRunner::FolderWritable(const QString& folder) {
    const QFileInfo info(folder);
    return !folder.isEmpty() && info.isDir() && info.isWritable();
}

bool CGroupJobRunner::PrepareFolder(bool* pausedHere) {
    *pausedHere = false;
    if (m_source.IsPlaying()) {
        m_view.PlayPause();
        *pausedHere = true;
    }
    if (!m_view.ChooseBackupFolder()) {
        m_view.EnableWindow(true);
        m_view.Repaint();
        return false;
    }
    if (m_source.BackupFolder().isEmpty() && !m_view.GetFolderPath()) {
        if (*pausedHere) m_view.PlayPause();
        m_view.EnableWindow(true);
        return false;
    }
    return true;
}

void CGroupJobRunner::OnSave() {
    SaveOrTrack(false);
}

void CGroupJobRunner::OnOutputKml() {
    SaveOrTrack(true);
}

void CGroupJobRunner::SaveOrTrack(bool track) {
    m_view.EnableWindow(false);
    bool pausedHere = false;
    if (!m_bRepairMode && !PrepareFolder(&pausedHere)) return;
    m_view.EnableWindow(true);
    m_view.SetMapStatus("pause");
    const QString damaged = LoadLangString(kxstr::kDamagedMark);
    bool work = false;
    for (int line : CheckedLines()) {
        const QString text = m_source.GroupLineText(line);
        const bool isDamaged = m_bRepairMode ? text.contains(damaged) : text.indexOf(damaged) >= 1;
        // Repair takes only damaged groups, a backup or track only sound ones; a checked line
        // still asks for a track when its group is left out.
        if (m_bRepairMode != isDamaged) {
            m_view.SetGroupLineChecked(line, false);
        } else {
            work = true;
        }
        if (track) work = true;
    }
    if (work) {
        if (m_bRepairMode) m_bJobRepair = true;
        BuildJobs(m_bRepairMode ? GroupJobKind::Repair
                  : track       ? GroupJobKind::Kml
                                : GroupJobKind::Backup);
    } else {
        if (track) m_bJobKml = true;
        RunDialog();
        m_view.RefreshMapPanel();
    }
    m_view.Repaint();
}

void CGroupJobRunner::OnDelete() {
    PauseForCommand();
    std::vector<FileRowInfo>& rows = m_source.Rows();
    const int p = m_source.ClickedGridPosition();
    if (p >= 1 && p <= static_cast<int>(rows.size())) {
        m_view.CheckGridFileIndx(p);
        // The recording shown afterwards is the one that moves into the clicked position: only
        // the deleted recordings before it move it.
        m_nRestoreFile = p - 1;
        for (int r = 0; r < p - 1; ++r)
            if (m_source.IsGroupLineChecked(rows[r].group)) --m_nRestoreFile;
    }
    if (!CheckedLines().empty()) {
        AskAndBuild(kxstr::kAskDelete, m_bJobDelete, GroupJobKind::Delete);
    } else {
        const int sel = m_source.SelectedGroup();
        const bool locked = std::any_of(rows.begin(), rows.end(), [sel](const FileRowInfo& r) {
            return r.group == sel && r.IsLocked();
        });
        if (!locked ||
            Box(kxstr::kAskDeleteProtected, kxp::MB_OKCANCEL | kxp::MB_ICONQUESTION) == kxp::IDOK) {
            m_bJobDelete = true;
            RunDialog();
        }
    }
    RefreshWindow();
}

void CGroupJobRunner::OnUnlock() {
    PauseForCommand();
    if (!CheckedLines().empty()) {
        AskAndBuild(kxstr::kAskUnlock, m_bJobUnlock, GroupJobKind::Unlock);
    } else {
        m_bJobUnlock = true;
        RunDialog();
    }
    RefreshWindow();
}

// flag refers to the member for this kind. It is up while the question is open and goes down on a
// refusal, which also clears the check marks; when BuildJobs fails, BackToIdle lowers it.
void CGroupJobRunner::AskAndBuild(uint32_t question, bool& flag, GroupJobKind kind) {
    flag = true;
    if (Box(question, kxp::MB_OKCANCEL | kxp::MB_ICONQUESTION) == kxp::IDOK) {
        BuildJobs(kind);
    } else {
        flag = false;
        UncheckAll();
    }
}

void CGroupJobRunner::OnRepairVideo() {
    if (m_source.IsPlaying()) m_view.PlayPause();
    RunRepair();
}

void CGroupJobRunner::RunRepair() {
    // Repair shares the path of OnSave, and the mode holds for this call alone. The job may
    // outlast it, so its end is handled by m_bJobRepair and m_running.
    m_bRepairMode = true;
    OnSave();
    m_bRepairMode = false;
}

void CGroupJobRunner::RunDialog() {
    if (m_backupDialog) m_backupDialog(*this);
}

bool CGroupJobRunner::BuildJobs(GroupJobKind kind) {
    m_bJobRunning = true;
    m_strExportName.clear();
    m_jobs.clear();
    std::vector<FileRowInfo>& rows = m_source.Rows();
    const std::vector<int> lines = CheckedLines();
    const QString folder = m_source.BackupFolder();
    if (WritesFolder(kind) && !FolderWritable(folder)) {
        Box(kxstr::kSaveFileError, kxp::MB_OK | kxp::MB_ICONWARNING);
        BackToIdle();
        return false;
    }
    GroupJobRecords::Table table =
        GroupJobRecords::FromCheckedLines(rows, lines, kxp::FromQString(folder));
    if (table.nameTooLong) {
        Box(kxstr::kSaveFileError, kxp::MB_OK | kxp::MB_ICONWARNING);
        BackToIdle();
        return false;
    }
    m_jobs = std::move(table.records);
    m_strExportName = table.lastName;

    const QString lockedMark = LoadLangString(kxstr::kLockedMark);
    for (const GroupJobInfo& job : m_jobs) {
        KX_StopSource(m_source.Controller());
        if (WritesFolder(kind)) {
            m_view.SetButtonState(ButtonState::JobRunning);
        } else {
            m_view.EnableJobControls(false);
        }
        if ((kind == GroupJobKind::Delete || kind == GroupJobKind::Unlock) &&
            rows[job.nFirst].IsLocked()) {
            const int line = rows[job.nFirst].group;
            QString text = m_source.GroupLineText(line);
            const int at = text.indexOf(lockedMark);
            if (at >= 0) text.truncate(at);
            m_view.SetGroupLine(line, text, 0);
            for (uint32_t r = job.nFirst; r < job.nFirst + job.nCount && r < rows.size(); ++r)
                rows[r].lockFlags = 0;
        }
    }
    const bool byCount = kind == GroupJobKind::Delete || kind == GroupJobKind::Unlock;
    m_dJobStep = GroupJobRecords::Step(byCount ? double(table.recordings) : table.seconds);
    m_view.ShowProgress(true);
    KX_StopSource(m_source.Controller());
    m_view.Repaint();
    m_view.Wait(500);
    const bool started =
        Start(kind, static_cast<uint32_t>(m_jobs.size()),
              kind == GroupJobKind::Backup || kind == GroupJobKind::Kml ? 3 : 0, true);
    UncheckAll();
    return started;
}

bool CGroupJobRunner::Start(GroupJobKind kind, uint32_t count, int32_t choice, bool report) {
    KXCtrl* ctrl = m_source.Controller();
    const GroupJobInfo* jobs = m_jobs.empty() ? nullptr : m_jobs.data();
    bool ok = false;
    switch (kind) {
        case GroupJobKind::Backup:
            ok = KX_StartBackup(ctrl, jobs, count, choice);
            break;
        case GroupJobKind::Delete:
            ok = KX_StartDelete(ctrl, jobs, count, choice);
            break;
        case GroupJobKind::Unlock:
            ok = KX_StartUnlock(ctrl, jobs, count, choice);
            break;
        case GroupJobKind::Repair:
            ok = KX_StartRepair(ctrl, jobs, count, choice);
            break;
        case GroupJobKind::Kml:
            ok = KX_StartKml(ctrl, jobs, count, choice);
            break;
    }
    m_running = kind;
    // A job that never started sends no message: the window goes back to idle here, and says so
    // when there was something to do.
    if (!ok) {
        if (report && count > 0) Box(kxstr::kSaveFileError, kxp::MB_OK | kxp::MB_ICONWARNING);
        BackToIdle();
    }
    return ok;
}

bool CGroupJobRunner::StartJob(int records, double duration) {
    const GroupJobKind kind = Kind();
    if (records <= 0 || static_cast<size_t>(records) > m_jobs.size()) return false;
    if (WritesFolder(kind) && !FolderWritable(m_source.BackupFolder())) return false;
    m_bJobRunning = true;
    m_nJobRecords = records;
    m_view.ShowProgress(true);
    if (kind == GroupJobKind::Repair || kind == GroupJobKind::Kml) {
        m_dJobStep = GroupJobRecords::Step(2.0 * records);
    } else if (kind == GroupJobKind::Delete || kind == GroupJobKind::Unlock) {
        m_dJobStep = GroupJobRecords::Step(double(m_jobs[0].nCount));
    } else {
        m_dJobStep = GroupJobRecords::Step(duration);
    }
    KX_StopSource(m_source.Controller());
    m_view.Repaint();
    m_view.Wait(500);
    m_view.SetButtonState(ButtonState::JobRunning);
    const uint32_t n = static_cast<uint32_t>(records);
    switch (kind) {
        case GroupJobKind::Repair:
            m_bJobRepair = true;
            return Start(kind, n, 0, false);
        case GroupJobKind::Backup:
            return Start(kind, n, m_nExportFormat, false);
        default:
            return Start(kind, n, 0, false);
    }
}

bool CGroupJobRunner::StartGpsLogJob(const std::vector<GPSLOG_LIST>& logs) {
    const QString folder = m_source.BackupFolder();
    if (!FolderWritable(folder)) return false;
    return KX_StartGpsLogKml(kxp::FromQString(folder).c_str(), logs);
}

// For a message of another kind it returns false and leaves the result untouched, so the caller
// can handle it elsewhere.
bool CGroupJobRunner::HandleMessage(const kxp::Message& msg, kxp::LRESULT* result) {
    kxp::LRESULT r = 0;
    switch (msg.id) {
        case UWM_JOB_PROGRESS:
            OnJobProgress();
            break;
        case UWM_JOB_DONE:
            OnJobDone();
            break;
        case UWM_JOB_ERROR:
            OnJobError(msg.lParam);
            break;
        case UWM_REPAIR_DONE:
            r = OnRepairDone();
            break;
        default:
            return false;
    }
    if (result) *result = r;
    return true;
}

void CGroupJobRunner::OnJobProgress() {
    m_view.SetMapStatus("ready");
    m_dJobPos += m_dJobStep * 100;
    if (m_dJobPos <= 100) m_view.SetProgress(static_cast<int>(m_dJobPos));
}

void CGroupJobRunner::PauseForCommand() {
    if (m_source.IsPlaying()) m_view.PlayPause();
    m_view.SetMapStatus("pause");
}

void CGroupJobRunner::RefreshWindow() {
    m_view.RefreshMapPanel();
    m_view.Repaint();
}

void CGroupJobRunner::ResetJobControls() {
    m_view.SetButtonState(ButtonState::Ready);
    m_view.EnableJobControls(true);
    m_view.ShowProgress(false);
    m_dJobPos = 0;
    m_view.SetProgress(0);
    m_jobs.clear();
}

void CGroupJobRunner::BackToIdle() {
    ResetJobControls();
    m_bJobRunning = false;
    m_bJobDelete = m_bJobUnlock = m_bJobRepair = m_bJobKml = false;
    RefreshWindow();
}

void CGroupJobRunner::OnJobDone() {
    KX_StopSource(m_source.Controller());
    m_view.Repaint();
    ResetJobControls();
    const bool card = m_source.CardSource();
    if (m_bJobKml && !card) m_view.DisableCardCommands();
    m_bJobKml = false;

    const bool deleted = m_bJobDelete;
    if (m_bJobDelete || m_bJobUnlock || m_bJobRepair || ChangesCard(m_running)) {
        m_view.ClearFileList();
        m_bJobDelete = m_bJobUnlock = m_bJobRepair = m_bJobKml = false;
        if (card) KX_ReloadCardEntries();
        KX_Close(m_source.Player());
        const int count = m_view.ReloadSourceByKind();
        if (count < 1) {
            m_bJobRunning = false;
            m_view.OnSourceRemoved();
            return;
        }
        m_view.LoadFileList();
        m_view.SetGridDate();
        int show = 0;
        if (deleted) {
            show = std::clamp(m_nRestoreFile, 0, count - 1);
            m_view.ShowRecording(show);
            m_nRestoreFile = 0;
        }
        KX_PlayIndex(m_source.Player(), show);
    }
    m_bJobRunning = false;
    RefreshWindow();
    m_view.UpdateChannelButtons();
    if (m_bRepairDonePending) {
        // The stop above waited for the job's thread, so a failure it reported after its end is
        // already queued: it comes first and takes the success text back.
        std::weak_ptr<bool> alive = m_alive;
        QTimer::singleShot(0, [this, alive] {
            if (alive.expired() || !m_bRepairDonePending) return;
            m_bRepairDonePending = false;
            Box(kxstr::kRepairDone, kxp::MB_OK | kxp::MB_ICONINFORMATION);
        });
    }
}

void CGroupJobRunner::OnJobError(intptr_t code) {
    // A job may report its end before its failure. An export that filled the disk has said so
    // itself; a card job's failure still needs saying (its rows were read again at its end).
    if (!m_bJobRunning) {
        if (code == kJobErrorFailed && ChangesCard(m_running)) {
            m_bRepairDonePending = false;
            Box(kxstr::kCardLocked, kxp::MB_OK | kxp::MB_ICONWARNING);
        }
        return;
    }
    if (code == kJobErrorFailed) {
        // An export or track fails on the PC's side, the card jobs on the card.
        Box(WritesFolder(m_running) ? kxstr::kSaveFileError : kxstr::kCardLocked,
            kxp::MB_OK | kxp::MB_ICONWARNING);
    }
    if (ChangesCard(m_running)) {
        // Part of the groups may be done already: the rows are read again before anything else
        // can act on them.
        m_bJobDelete = m_bJobUnlock = m_bJobRepair = false;
        m_nRestoreFile = 0;
        OnJobDone();
        return;
    }
    BackToIdle();
}

void CGroupJobRunner::OnStop() {
    if (!m_bJobRunning) return;
    KX_StopSource(m_source.Controller());
    if (ChangesCard(m_running)) {
        m_bJobDelete = m_bJobUnlock = m_bJobRepair = false;
        OnJobDone();
        return;
    }
    BackToIdle();
}

kxp::LRESULT CGroupJobRunner::OnRepairDone() {
    // Said once the job has ended without a failure (see OnJobDone).
    m_bRepairDonePending = true;
    return 1;
}
