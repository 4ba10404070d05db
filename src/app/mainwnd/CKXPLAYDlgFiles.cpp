// The file list (one line per group) and the date grid (one line per recording), and what a
// click in either plays.

#include "app/mainwnd/CKXPLAYDlg.h"
#include "app/settings/LangStrings.h"
#include "app/settings/StringIds.h"
#include "dialogs/coloradjust/CColorAdjustDlg.h"
#include "dialogs/gsensor/CGSensor.h"
#include "engine/KX.h"
#include "platform/MessageBox.h"
#include "platform/qt/QtPlatformServices.h"

int CKXPLAYDlg::LoadFileList() {
    bool notFormatted = false;
    const int r = ::LoadFileList(m_pPlayer, m_cSourceKind, m_pFileRows, m_listFiles, &m_imageList,
                                 m_hWnd, &notFormatted);
    if (!r) {
        if (notFormatted || m_pFileRows.Empty()) m_strSourceState.clear();
        return 0;
    }
    m_sliderPos.Enable(true);
    m_sliderVolume.Enable(true);
    m_nLastFileRow = m_pFileRows.RowCount() - 1;
    m_bFileChosen = 0;
    m_nCurFilePos = 1;
    MapStatus(kMapReady);
    RefreshMapTrack();
    return 1;
}

void CKXPLAYDlg::SetGridDate() {
    DateGridOptions o;
    o.vertical = m_bGridVertical;
    o.layoutWidth = m_layout.Last().Control(kxid::kGrid).width();
    o.colors.listText = m_p_ui_set->m_crListText;
    o.colors.gridCellText = m_p_ui_set->m_crGridCell[0];
    o.colors.gridCellBk = m_p_ui_set->m_crGridCell[1];
    for (int i = 0; i < 4; ++i) o.colors.rows[i] = m_p_ui_set->m_crRows[i];
    const DateGridResult r = ::SetGridDate(m_grid, &m_listFiles, &m_pFileRows, o);
    if (r.columnWidth) m_nGridColWidth = r.columnWidth;
    if (!m_pFileRows.Empty()) m_nSelGroup = 0;
}

void CKXPLAYDlg::CheckGridFileIndx(int pos) {
    // Position 0 is the header: it names no recording.
    if (m_nCurFilePos == 0 || pos < 1 || pos > m_pFileRows.RowCount()) return;
    m_bFileChosen = 1;
    m_nCurFilePos = pos;
    SelectGroupLine(m_listFiles, m_pFileRows.GroupOfRow(pos - 1));
    m_listFiles.setFocus();
}

void CKXPLAYDlg::UpdateGridScroll(int index, bool setFocus) {
    ::UpdateGridScroll(m_grid, m_bGridVertical, index, setFocus, m_nGridColWidth);
}

// Moves the list selection and the grid focus to the current (or, with next, the following)
// recording; the position wraps to the first recording after the last.
void CKXPLAYDlg::UpdateFileFocus(bool next) {
    const int n = m_pFileRows.RowCount();
    if (m_nCurFilePos < 1 || n == 0) return;
    // At the last recording "next" has no row: the position wraps to the first.
    const int row = std::min(next ? m_nCurFilePos : m_nCurFilePos - 1, n - 1);
    m_nSelGroup = m_pFileRows.GroupOfRow(row);
    SelectGroupLine(m_listFiles, m_nSelGroup);
    if (next) ++m_nCurFilePos;
    UpdateGridScroll(m_nCurFilePos, false);
    m_nCurFilePos = WrapGridPos(m_nCurFilePos, n);
    FocusGridPos(m_grid, m_bGridVertical, m_nCurFilePos);
}

kxp::LRESULT CKXPLAYDlg::OnPlayNext(kxp::LPARAM lParam) {
    // An index posted for a list that has since been replaced by a shorter one is ignored.
    const FileRowInfo* row = m_pFileRows.Row(int(lParam));
    if (!row || m_nCurFilePos < 1) return 0;
    const int i = int(lParam);
    const bool newGroup = row->group != m_nSelGroup;
    m_nSelGroup = row->group;
    SelectGroupLine(m_listFiles, m_nSelGroup);
    ChannelButtonsByResolution(row->resolution);
    UpdateGridScroll(i, false);
    m_nCurFilePos = WrapGridPos(i + 1, m_pFileRows.RowCount());
    FocusGridPos(m_grid, m_bGridVertical, m_nCurFilePos);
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
    m_nChannel = 0;
    KX_SetChannelMode(m_pCtrl[0], 0);
    if (CVxSkinButton* b = Button(kxid::kChannel1)) b->SetHighlight(false);
    if (CVxSkinButton* b = Button(kxid::kChannel2)) b->SetHighlight(false);
    if (CVxSkinButton* b = Button(kxid::kDualChannel)) b->SetHighlight(true);
    update();
}

void CKXPLAYDlg::LeaveRepeat() {
    if (!m_bRepeat) return;
    SetRepeatSkin(false);
    KX_SetPlayRange(m_pPlayer, -1, -1);
}

// The open sequence of a list or grid pick: the chosen recording is opened and shown stopped.
void CKXPLAYDlg::OpenChosenRow() {
    m_grid.setEnabled(false);
    m_listFiles.setEnabled(false);
    m_nSpeed = 4;
    KX_SetSpeed(m_pPlayer, 4);
    if (QWidget* s = GetDlgItem(kxid::kSnapshot)) s->setEnabled(true);
    if (m_cSourceKind == SourceKind::File) {
        OnStop();
        OnPlayPause();
        m_grid.setEnabled(true);
        m_listFiles.setEnabled(true);
        return;
    }
    KX_Stop(m_pPlayer);
    KX_PlayIndex(m_pPlayer, m_nCurFilePos - 1);  // a refusal arrives as UWM_PLAY_REFUSED
    m_bPaused = 1;
    UpdatePlayButton();
    m_grid.setEnabled(true);
    m_listFiles.setEnabled(true);
    DrainQueuedExceptPlayNext();
}

void CKXPLAYDlg::OnLButtonDownGrid() {
    LeaveRepeat();
    if (m_pFileRows.Empty() || m_bGridHeaderHit) return;
    const int row = RowOfGridCell(m_pFileRows, m_grid.GetClickedCell(), m_bGridVertical);
    if (row < 0) {
        // An empty cell below the last recording: the grid has already moved its focus there on
        // the press, so it goes back to the recording that is open.
        FocusGridPos(m_grid, m_bGridVertical, m_nCurFilePos);
        return;
    }
    const int pos = row + 1;
    CheckGridFileIndx(pos);
    if (m_bGridDblClick) {
        m_bGridDblClick = 0;
        return;
    }
    m_bGridHeaderHit = 0;
    if (m_bFileChosen) OpenChosenRow();
    if (QTreeWidgetItem* line = m_listFiles.currentItem()) {
        m_nSelGroup = m_listFiles.indexOfTopLevelItem(line);
        m_listFiles.scrollToItem(line);
    }
    ChannelButtonsByResolution(m_pFileRows.Row(row)->resolution);
    update();
    m_grid.setFocus();
    MapStatus(kMapReady);
    RefreshMapTrack();
}

void CKXPLAYDlg::OnLDButtonDownGrid() {
    if (m_pFileRows.Empty() || m_bGridHeaderHit) return;
    if (RowOfGridCell(m_pFileRows, m_grid.GetClickedCell(), m_bGridVertical) < 0) {
        FocusGridPos(m_grid, m_bGridVertical, m_nCurFilePos);
        return;
    }
    m_bGridDblClick = 1;
    m_bPaused = 1;
    OnPlayPause();
    if (QTreeWidgetItem* line = m_listFiles.currentItem())
        m_nSelGroup = m_listFiles.indexOfTopLevelItem(line);
}

void CKXPLAYDlg::OnClickFileList() {
    LeaveRepeat();
    const int g = SelectedGroupLine(m_listFiles, m_pFileRows);
    const int row = m_pFileRows.FirstRowOfGroup(g);
    if (row < 0) return;
    ChannelButtonsByResolution(m_pFileRows.Row(row)->resolution);
    UpdateGridScroll(row, true);
    CheckGridFileIndx(row + 1);
    if (m_bFileChosen) OpenChosenRow();
    m_listFiles.setEnabled(true);
    SelectGroupLine(m_listFiles, g);
    m_listFiles.setFocus();
    m_nSelGroup = g;
    MapStatus(kMapReady);
    RefreshMapTrack();
}

void CKXPLAYDlg::OnDblclkFileList() {
    m_listFiles.setEnabled(false);
    const int g = SelectedGroupLine(m_listFiles, m_pFileRows);
    const int row = m_pFileRows.FirstRowOfGroup(g);
    if (row >= 0) {
        UpdateGridScroll(row, true);
        m_bPaused = 1;
        OnPlayPause();
        m_nSelGroup = g;
    }
    m_listFiles.setEnabled(true);
}

void CKXPLAYDlg::UpdateLanguage() {
    RetextFileListColumns(m_listFiles);
    if (m_gpsCaption[2]) m_gpsCaption[2]->setText(LoadLangString(kxstr::kSpeed));
    if (m_pColorAdjustDlg) m_pColorAdjustDlg->UpdateTexts();
    if (!m_pFileRows.Empty() && m_bCardAccess) {
        m_nLastFileRow = -1;
        m_listFiles.clear();
        m_listFiles.setFocus();
        LoadFileList();
    }
}
