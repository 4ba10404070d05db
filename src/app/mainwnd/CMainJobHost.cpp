#include "app/mainwnd/CMainJobHost.h"

#include <QThread>
#include <string_view>

#include "app/mainwnd/CKXPLAYDlg.h"
#include "app/mainwnd/CMainToolBoxHost.h"
#include "dialogs/CFormatDlg.h"
#include "dialogs/map/CMapPanel.h"
#include "engine/KX.h"
#include "platform/qt/QtPlatformServices.h"

KXCtrl* CMainJobHost::Controller() {
    return m_w.m_pCtrl[0];
}

MediaPlayCtrl* CMainJobHost::Player() {
    return m_w.m_pPlayer;
}

bool CMainJobHost::CardSource() const {
    return m_w.m_cSourceKind == SourceKind::Card;
}

kxp::WindowHandle CMainJobHost::Window() {
    return m_w.Handle();
}

std::vector<FileRowInfo>& CMainJobHost::Rows() {
    return m_w.m_pFileRows.MutableRows();
}

int CMainJobHost::SelectedGroup() const {
    return m_w.m_nSelGroup;
}

int CMainJobHost::GroupLineCount() const {
    return m_w.m_listFiles.topLevelItemCount();
}

bool CMainJobHost::IsGroupLineChecked(int line) const {
    const QTreeWidgetItem* item = m_w.m_listFiles.topLevelItem(line);
    return item && item->checkState(0) == Qt::Checked;
}

void CMainJobHost::SetGroupLineChecked(int line, bool checked) {
    if (QTreeWidgetItem* item = m_w.m_listFiles.topLevelItem(line))
        item->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
}

QString CMainJobHost::GroupLineText(int line) const {
    const QTreeWidgetItem* item = m_w.m_listFiles.topLevelItem(line);
    return item ? item->text(0) : QString();
}

void CMainJobHost::SetGroupLine(int line, const QString& text, int image) {
    QTreeWidgetItem* item = m_w.m_listFiles.topLevelItem(line);
    if (!item) return;
    item->setText(0, text);
    item->setIcon(0, m_w.m_imageList.GetImage(image));
}

int CMainJobHost::ClickedGridPosition() {
    if (m_w.m_pFileRows.Empty() || m_w.m_bGridHeaderHit) return 0;
    return m_w.m_nCurFilePos;
}

void CMainJobHost::CheckGridFileIndx(int position) {
    m_w.CheckGridFileIndx(position);
}

bool CMainJobHost::IsPlaying() {
    return KX_IsPlaying(m_w.m_pPlayer) != 0;
}

void CMainJobHost::PlayPause() {
    m_w.OnPlayPause();
}

void CMainJobHost::SetButtonState(ButtonState state) {
    m_w.SetButtonState(state, false);
}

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

void CMainJobHost::Wait(int ms) {
    QThread::msleep(static_cast<unsigned long>(ms));
}

void CMainJobHost::ShowProgress(bool show) {
    m_w.m_progress.setVisible(show);
    if (show) m_w.m_progress.raise();
}

void CMainJobHost::SetProgress(int percent) {
    m_w.m_progress.SetPos(percent);
}

void CMainJobHost::SetMapStatus(const char* status) {
    m_w.MapStatus(std::string_view(status) == "pause" ? CKXPLAYDlg::kMapPause
                                                      : CKXPLAYDlg::kMapReady);
}

// The panel is hidden and shown again, so that it draws itself over what the job changed.
void CMainJobHost::RefreshMapPanel() {
    QWidget* panel = m_w.m_pMapDlg;
    if (!panel || !panel->isVisible()) return;
    panel->hide();
    panel->show();
}

QString CMainJobHost::BackupFolder() const {
    return m_w.m_strBackupFolder;
}

bool CMainJobHost::ChooseBackupFolder() {
    CMainToolBoxHost toolBoxHost(m_w);
    CFormatDlg toolbox(toolBoxHost, &m_w);
    m_w.m_bFolderChosen = toolbox.SelectBackupFolder();
    return m_w.m_bFolderChosen != 0;
}

bool CMainJobHost::GetFolderPath() {
    return CMainToolBoxHost(m_w).GetFolderPath();
}

void CMainJobHost::ClearFileList() {
    m_w.m_pFileRows.Clear();
    m_w.m_strSourceState.clear();
    m_w.m_bFileChosen = 0;
    m_w.m_nCurFilePos = 0;
    m_w.m_bGridDblClick = 0;
    m_w.m_bGridHeaderHit = 0;
    m_w.m_nLastFileRow = -1;
    m_w.m_listFiles.clear();
}

int CMainJobHost::ReloadSourceByKind() {
    MediaPlayCtrl* player = m_w.m_pPlayer;
    switch (m_w.m_cSourceKind) {
    case SourceKind::File:
        m_w.m_nFileCount = KX_LoadFile(player, kxp::FromQString(m_w.m_strSourceFile).c_str())
                               ? KX_GetFileCount(player)
                               : 0;
        break;
    case SourceKind::List:
        m_w.m_nFileCount = KX_LoadPathList(player, m_w.m_sourcePaths);
        break;
    default:
        m_w.m_nFileCount = KX_LoadFileList(player, nullptr);
        break;
    }
    if (m_w.m_nFileCount > 0) m_w.m_strSourceState = QStringLiteral("Working");
    return m_w.m_nFileCount;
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
    const FileRowTable& rows = m_w.m_pFileRows;
    if (!rows.Row(index)) return;
    m_w.UpdateGridScroll(index, false);
    m_w.m_nCurFilePos = index + 1;
    m_w.m_nSelGroup = rows.GroupOfRow(index);
    SelectGroupLine(m_w.m_listFiles, m_w.m_nSelGroup);
    FocusGridPos(m_w.m_grid, m_w.m_bGridVertical, m_w.m_nCurFilePos);
}

void CMainJobHost::UpdateChannelButtons() {
    const FileRowTable& rows = m_w.m_pFileRows;
    const FileRowInfo* row = rows.Row(rows.FirstRowOfGroup(m_w.m_nSelGroup));
    m_w.ChannelButtonsByResolution(row ? row->resolution : 0);
}

// The card's GPS log list is the engine's own; the window keeps no copy of it.
std::vector<GPSLOG_LIST> CMainJobHost::GpsLogs() const {
    return {};
}
