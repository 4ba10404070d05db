// The file list (one line per group) and the date grid (one line per recording), and what a
// click in either plays.

#include "app/mainwnd/CKXPLAYDlg.h"
#include "app/settings/LangStrings.h"
#include "app/settings/StringIds.h"
#include "dialogs/coloradjust/CColorAdjustDlg.h"
#include "dialogs/gsensor/CGSensor.h"
#include "engine/KX.h"
#include "platform/messages/MessageBox.h"
#include "platform/qt/QtPlatformServices.h"

int CKXPLAYDlg::LoadFileList() {
    bool notFormatted = false;
    const int r = ::LoadFileList(m_source.player, m_source.kind, m_files.rows, m_listFiles,
                                 &m_imageList, m_hWnd, &notFormatted);
    if (!r) {
        if (notFormatted || m_files.rows.Empty()) m_source.state.clear();
        return 0;
    }
    m_sliderPos.Enable(true);
    m_sliderVolume.Enable(true);
    m_files.lastRow = m_files.rows.RowCount() - 1;
    m_files.fileChosen = false;
    m_files.curFilePos = 1;
    MapStatus(kMapReady);
    RefreshMapTrack();
    return 1;
}

void CKXPLAYDlg::ClearFileList() {
    m_files.rows.Clear();
    m_source.state.clear();
    m_files.fileChosen = false;
    m_files.curFilePos = 0;
    m_files.gridDblClick = false;
    m_files.gridHeaderHit = false;
    m_files.lastRow = -1;
    m_listFiles.clear();
}

void CKXPLAYDlg::SetGridDate() {
    DateGridOptions o;
    o.vertical = m_files.gridVertical;
    o.layoutWidth = m_layout.Last().Control(kxid::kGrid).width();
    o.colors.listText = m_p_ui_set->m_crListText;
    o.colors.gridCellText = m_p_ui_set->m_crGridCell[0];
    o.colors.gridCellBk = m_p_ui_set->m_crGridCell[1];
    for (int i = 0; i < 4; ++i) o.colors.rows[i] = m_p_ui_set->m_crRows[i];
    const DateGridResult r = ::SetGridDate(m_grid, &m_listFiles, &m_files.rows, o);
    if (r.columnWidth) m_files.gridColumnWidth = r.columnWidth;
    if (!m_files.rows.Empty()) m_files.selGroup = 0;
}

void CKXPLAYDlg::CheckGridFileIndx(int pos) {
    // Position 0 is the header: it names no recording.
    if (m_files.curFilePos == 0 || pos < 1 || pos > m_files.rows.RowCount()) return;
    m_files.fileChosen = true;
    m_files.curFilePos = pos;
    SelectGroupLine(m_listFiles, m_files.rows.GroupOfRow(pos - 1));
    m_listFiles.setFocus();
}

void CKXPLAYDlg::UpdateGridScroll(int index, bool setFocus) {
    ::UpdateGridScroll(m_grid, m_files.gridVertical, index, setFocus, m_files.gridColumnWidth);
}

// Moves the list selection and the grid focus to the current (or, with next, the following)
// recording; the position wraps to the first recording after the last.
void CKXPLAYDlg::UpdateFileFocus(bool next) {
    const int n = m_files.rows.RowCount();
    if (m_files.curFilePos < 1 || n == 0) return;
    // At the last recording "next" has no row: the position wraps to the first.
    const int row = std::min(next ? m_files.curFilePos : m_files.curFilePos - 1, n - 1);
    m_files.selGroup = m_files.rows.GroupOfRow(row);
    SelectGroupLine(m_listFiles, m_files.selGroup);
    if (next) ++m_files.curFilePos;
    UpdateGridScroll(m_files.curFilePos, false);
    m_files.curFilePos = WrapGridPos(m_files.curFilePos, n);
    FocusGridPos(m_grid, m_files.gridVertical, m_files.curFilePos);
}

void CKXPLAYDlg::ShowRecording(int index) {
    if (!m_files.rows.Row(index)) return;
    UpdateGridScroll(index, false);
    m_files.curFilePos = index + 1;
    m_files.selGroup = m_files.rows.GroupOfRow(index);
    SelectGroupLine(m_listFiles, m_files.selGroup);
    FocusGridPos(m_grid, m_files.gridVertical, m_files.curFilePos);
}

void CKXPLAYDlg::UpdateChannelButtons() {
    const FileRowInfo* row = m_files.rows.Row(m_files.rows.FirstRowOfGroup(m_files.selGroup));
    ChannelButtonsByResolution(row ? row->resolution : 0);
}

kxp::LRESULT CKXPLAYDlg::OnPlayNext(kxp::LPARAM lParam) {
    // An index posted for a list that has since been replaced by a shorter one is ignored.
    const FileRowInfo* row = m_files.rows.Row(int(lParam));
    if (!row || m_files.curFilePos < 1) return 0;
    const int i = int(lParam);
    const bool newGroup = row->group != m_files.selGroup;
    m_files.selGroup = row->group;
    SelectGroupLine(m_listFiles, m_files.selGroup);
    ChannelButtonsByResolution(row->resolution);
    UpdateGridScroll(i, false);
    m_files.curFilePos = WrapGridPos(i + 1, m_files.rows.RowCount());
    FocusGridPos(m_grid, m_files.gridVertical, m_files.curFilePos);
    // Another recording plays: the map's marker waits for its first position, and a new group
    // brings its own track.
    MapStatus(kMapSetMark);
    if (newGroup) RefreshMapTrack();
    return 0;
}

void CKXPLAYDlg::ChannelButtonsByResolution(int resolution) {
    if (resolution == 5 || resolution == 9) {
        SetButtonState(ButtonState::TwoPictures, true);
        return;
    }
    SetButtonState(ButtonState::OnePicture, true);
    m_play.channel = 0;
    KX_SetChannelMode(m_source.ctrl[0], 0);
    if (CVxSkinButton* b = Button(kxid::kChannel1)) b->SetHighlight(false);
    if (CVxSkinButton* b = Button(kxid::kChannel2)) b->SetHighlight(false);
    if (CVxSkinButton* b = Button(kxid::kDualChannel)) b->SetHighlight(true);
    update();
}

void CKXPLAYDlg::LeaveRepeat() {
    if (!m_play.repeat) return;
    SetRepeatSkin(false);
    KX_SetPlayRange(m_source.player, -1, -1);
}

// The open sequence of a list or grid pick: the chosen recording is opened and shown stopped.
void CKXPLAYDlg::OpenChosenRow() {
    m_grid.setEnabled(false);
    m_listFiles.setEnabled(false);
    m_play.speed = 4;
    KX_SetSpeed(m_source.player, 4);
    if (QWidget* s = GetDlgItem(kxid::kSnapshot)) s->setEnabled(true);
    if (m_source.kind == SourceKind::File) {
        OnStop();
        OnPlayPause();
        m_grid.setEnabled(true);
        m_listFiles.setEnabled(true);
        return;
    }
    KX_Stop(m_source.player);
    KX_PlayIndex(m_source.player, m_files.curFilePos - 1);  // a refusal arrives as UWM_PLAY_REFUSED
    m_play.paused = true;
    UpdatePlayButton();
    m_grid.setEnabled(true);
    m_listFiles.setEnabled(true);
    DrainQueuedExceptPlayNext();
}

void CKXPLAYDlg::OnLButtonDownGrid() {
    LeaveRepeat();
    if (m_files.rows.Empty() || m_files.gridHeaderHit) return;
    const int row = RowOfGridCell(m_files.rows, m_grid.GetClickedCell(), m_files.gridVertical);
    if (row < 0) {
        // An empty cell below the last recording: the grid has already moved its focus there on
        // the press, so it goes back to the recording that is open.
        FocusGridPos(m_grid, m_files.gridVertical, m_files.curFilePos);
        return;
    }
    const int pos = row + 1;
    CheckGridFileIndx(pos);
    if (m_files.gridDblClick) {
        m_files.gridDblClick = false;
        return;
    }
    m_files.gridHeaderHit = false;
    if (m_files.fileChosen) OpenChosenRow();
    if (QTreeWidgetItem* line = m_listFiles.currentItem()) {
        m_files.selGroup = m_listFiles.indexOfTopLevelItem(line);
        m_listFiles.scrollToItem(line);
    }
    ChannelButtonsByResolution(m_files.rows.Row(row)->resolution);
    update();
    m_grid.setFocus();
    MapStatus(kMapReady);
    RefreshMapTrack();
}

void CKXPLAYDlg::OnLDButtonDownGrid() {
    if (m_files.rows.Empty() || m_files.gridHeaderHit) return;
    if (RowOfGridCell(m_files.rows, m_grid.GetClickedCell(), m_files.gridVertical) < 0) {
        FocusGridPos(m_grid, m_files.gridVertical, m_files.curFilePos);
        return;
    }
    m_files.gridDblClick = true;
    m_play.paused = true;
    OnPlayPause();
    if (QTreeWidgetItem* line = m_listFiles.currentItem())
        m_files.selGroup = m_listFiles.indexOfTopLevelItem(line);
}

void CKXPLAYDlg::OnClickFileList() {
    LeaveRepeat();
    const int g = SelectedGroupLine(m_listFiles, m_files.rows);
    const int row = m_files.rows.FirstRowOfGroup(g);
    if (row < 0) return;
    ChannelButtonsByResolution(m_files.rows.Row(row)->resolution);
    UpdateGridScroll(row, true);
    CheckGridFileIndx(row + 1);
    if (m_files.fileChosen) OpenChosenRow();
    m_listFiles.setEnabled(true);
    SelectGroupLine(m_listFiles, g);
    m_listFiles.setFocus();
    m_files.selGroup = g;
    MapStatus(kMapReady);
    RefreshMapTrack();
}

void CKXPLAYDlg::OnDblclkFileList() {
    m_listFiles.setEnabled(false);
    const int g = SelectedGroupLine(m_listFiles, m_files.rows);
    const int row = m_files.rows.FirstRowOfGroup(g);
    if (row >= 0) {
        UpdateGridScroll(row, true);
        m_play.paused = true;
        OnPlayPause();
        m_files.selGroup = g;
    }
    m_listFiles.setEnabled(true);
}

void CKXPLAYDlg::UpdateLanguage() {
    RetextFileListColumns(m_listFiles);
    if (m_readouts.captions[2]) m_readouts.captions[2]->setText(LoadLangString(kxstr::kSpeed));
    if (m_pColorAdjustDlg) m_pColorAdjustDlg->UpdateTexts();
    if (!m_files.rows.Empty() && m_source.cardAccess) {
        m_files.lastRow = -1;
        m_listFiles.clear();
        m_listFiles.setFocus();
        LoadFileList();
    }
}
