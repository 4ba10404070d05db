#include "app/mainwnd/CMainJobHost.h"

#include <QThread>
#include <string_view>

#include "app/mainwnd/CKXPLAYDlg.h"
#include "dialogs/map/CMapPanel.h"
#include "engine/KX.h"

KXCtrl* CMainJobHost::Controller() {
    return m_w.Source().ctrl[0];
}

MediaPlayCtrl* CMainJobHost::Player() {
    return m_w.Source().player;
}

bool CMainJobHost::CardSource() const {
    return m_w.Source().kind == SourceKind::Card;
}

kxp::WindowHandle CMainJobHost::Window() {
    return m_w.Handle();
}

std::vector<FileRowInfo>& CMainJobHost::Rows() {
    return m_w.FileRowsForJobs();
}

int CMainJobHost::SelectedGroup() const {
    return m_w.Files().selGroup;
}

int CMainJobHost::GroupLineCount() const {
    return m_w.FileList().topLevelItemCount();
}

bool CMainJobHost::IsGroupLineChecked(int line) const {
    const QTreeWidgetItem* item = m_w.FileList().topLevelItem(line);
    return item && item->checkState(0) == Qt::Checked;
}

void CMainJobHost::SetGroupLineChecked(int line, bool checked) {
    if (QTreeWidgetItem* item = m_w.FileList().topLevelItem(line))
        item->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
}

QString CMainJobHost::GroupLineText(int line) const {
    const QTreeWidgetItem* item = m_w.FileList().topLevelItem(line);
    return item ? item->text(0) : QString();
}

void CMainJobHost::SetGroupLine(int line, const QString& text, int image) {
    QTreeWidgetItem* item = m_w.FileList().topLevelItem(line);
    if (!item) return;
    item->setText(0, text);
    item->setIcon(0, m_w.FileImages().GetImage(image));
}

int CMainJobHost::ClickedGridPosition() {
    const CKXPLAYDlg::FileListState& files = m_w.Files();
    if (files.rows.Empty() || files.gridHeaderHit) return 0;
    return files.curFilePos;
}

void CMainJobHost::CheckGridFileIndx(int position) {
    m_w.CheckGridFileIndx(position);
}

bool CMainJobHost::IsPlaying() {
    return KX_IsPlaying(m_w.Source().player) != 0;
}

void CMainJobHost::PlayPause() {
    m_w.OnPlayPause();
}

void CMainJobHost::SetButtonState(ButtonState state) {
    m_w.SetButtonState(state, false);
}

// Open, ToolBox, list and grid follow the flag both ways. The second group, which also holds
// Snapshot and Save, is switched off here but not on again.
void CMainJobHost::EnableJobControls(bool enable) {
    // Stop stays usable throughout; the transport comes back with the idle button state.
    for (int id : {kxid::kOpen, kxid::kToolBox, kxid::kList, kxid::kGrid})
        if (QWidget* w = m_w.GetDlgItem(id)) w->setEnabled(enable);
    if (enable) return;
    for (int id : {kxid::kPlay, kxid::kSnapshot, kxid::kSave, kxid::kFast, kxid::kSlow})
        if (QWidget* w = m_w.GetDlgItem(id)) w->setEnabled(false);
}

void CMainJobHost::DisableCardCommands() {
    for (int id : {kxid::kSave, kxid::kDelete, kxid::kUnlock, kxid::kRepair})
        if (QWidget* w = m_w.GetDlgItem(id)) w->setEnabled(false);
}

void CMainJobHost::EnableWindow(bool enable) {
    m_w.setEnabled(enable);
}

void CMainJobHost::Repaint() {
    m_w.update();
}

// Blocks the calling thread, so a window on that thread handles no events meanwhile. A negative
// value would become a huge unsigned wait.
void CMainJobHost::Wait(int ms) {
    QThread::msleep(static_cast<unsigned long>(ms));
}

void CMainJobHost::ShowProgress(bool show) {
    m_w.Progress().setVisible(show);
    if (show) m_w.Progress().raise();
}

void CMainJobHost::SetProgress(int percent) {
    m_w.Progress().SetPos(percent);
}

// Compares the text itself: exactly "pause" selects the pause state and any other text the ready
// state. The pointer must not be null.
void CMainJobHost::SetMapStatus(const char* status) {
    m_w.MapStatus(std::string_view(status) == "pause" ? CKXPLAYDlg::kMapPause
                                                      : CKXPLAYDlg::kMapReady);
}

// The panel is hidden and shown again, so that it draws itself over what the job changed.
void CMainJobHost::RefreshMapPanel() {
    QWidget* panel = m_w.MapPanel();
    if (!panel || !panel->isVisible()) return;
    panel->hide();
    panel->show();
}

QString CMainJobHost::BackupFolder() const {
    return m_w.Jobs().backupFolder;
}

bool CMainJobHost::ChooseBackupFolder() {
    return m_w.ChooseBackupFolder();
}

bool CMainJobHost::GetFolderPath() {
    return m_w.LoadBackupFolder();
}

void CMainJobHost::ClearFileList() {
    m_w.ClearFileList();
}

int CMainJobHost::ReloadSourceByKind() {
    return m_w.ReloadSource();
}

void CMainJobHost::OnSourceRemoved() {
    m_w.OnSourceRemoved(0, 0);
}

void CMainJobHost::LoadFileList() {
    m_w.LoadFileList();
}

void CMainJobHost::SetGridDate() {
    m_w.SetGridDate();
}

void CMainJobHost::ShowRecording(int index) {
    m_w.ShowRecording(index);
}

void CMainJobHost::UpdateChannelButtons() {
    m_w.UpdateChannelButtons();
}

// The card's GPS log list is the engine's own; the window keeps no copy of it.
std::vector<GPSLOG_LIST> CMainJobHost::GpsLogs() const {
    return {};
}
