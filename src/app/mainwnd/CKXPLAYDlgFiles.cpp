// The file list (one line per group) and the date grid (one line per recording), and what a
// click in either plays.
#include <QThread>
#include <ctime>

#include "app/mainwnd/CKXPLAYDlg.h"
#include "app/settings/LangStrings.h"
#include "engine/KX.h"
#include "platform/MessageBox.h"
#include "platform/qt/QtPlatformServices.h"

namespace {

QString GridDate(int64_t t, bool marked) {
    const time_t tt = static_cast<time_t>(t);
    struct tm tmv {};
    localtime_r(&tt, &tmv);
    char buf[64];
    std::strftime(buf, sizeof buf, marked ? " %Y/%m/%d  %H:%M:%S " : "        %Y/%m/%d  %H:%M:%S ",
                  &tmv);
    return QString::fromLatin1(buf);
}

}  // namespace

int CKXPLAYDlg::LoadFileList() {
    const int count = KX_GetFileCount(m_pPlayer);
    m_pFileRows.clear();
    int out = 0;
    const KXFileInfo* first = KX_GetFirstFileInfo(m_pPlayer, &out);
    if (out == -7 || !first) {
        m_strSourceState.clear();
        WarningBox(out == -7 ? 301 : 302);
        return 0;
    }
    // The walk stops at the count the player gave, whatever the list holds beyond it.
    std::vector<const KXFileInfo*> entries;
    for (const KXFileInfo* e = first; e && int(entries.size()) < count;
         e = KX_GetNextFileInfo(m_pPlayer, e))
        entries.push_back(e);
    m_pFileRows = BuildFileRows(entries);
    const std::vector<FileGroupLine> lines = BuildGroupLines(m_pFileRows);
    m_listFiles.clear();
    for (const FileGroupLine& l : lines) {
        auto* item = new QTreeWidgetItem(&m_listFiles);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, Qt::Unchecked);
        item->setText(0, l.id);
        item->setIcon(0, QIcon(m_imageList.GetImage(l.image)));
        item->setText(1, l.resolution);
        item->setText(2, l.start);
        item->setText(3, l.length);
        item->setText(4, l.size);
        item->setData(0, Qt::UserRole, l.firstRow);
        const FileRowInfo& r = m_pFileRows[size_t(l.firstRow)];
        if (r.Locked() || r.damaged) {
            const QColor bk = kxp::ToQColor(r.Locked() ? 0xCCFFFF : 0xCCCCFF);
            for (int c = 0; c < 5; ++c) item->setBackground(c, bk);
        }
    }
    m_sliderPos.Enable(true);
    m_sliderVolume.Enable(true);
    m_nLastFileRow = int(m_pFileRows.size()) - 1;
    m_bFileChosen = 0;
    m_nCurFilePos = 1;
    return 1;
}

void CKXPLAYDlg::SetGridDate() {
    const int n = int(m_pFileRows.size());
    const int fit = std::max(0, (m_grid.height() - 23) / 24) + 1;
    const int positions = n ? std::max(n + 1, fit) : fit;
    m_grid.DeleteAllItems();
    m_grid.setEnabled(false);
    m_grid.SetRowCount(positions);
    m_grid.SetColumnCount(2);
    m_grid.SetFixedRowCount(1);
    m_grid.SetFixedColumnCount(0);
    const int width = m_layout.Last().items.count(kxid::kGrid)
                          ? m_layout.Last().items.at(kxid::kGrid).width()
                          : m_grid.width();
    m_grid.SetColumnWidth(0, 50);
    m_grid.SetColumnWidth(1, width > 10 ? width - 72 : 50);
    m_grid.SetItemText(0, 0, LoadLangString(453));
    m_grid.SetItemText(0, 1, LoadLangString(440));
    for (int t = 0; t < 2; ++t) {
        m_grid.SetItemFgColour(0, t, 0xFFFFFF);
        m_grid.SetItemBkColour(0, t, 0x808080);
    }
    m_grid.SetRowHeight(0, 21);
    int part = 1;
    for (int p = 1; p < positions; ++p) {
        m_grid.SetRowHeight(p, 24);
        for (int t = 0; t < 2; ++t) {
            m_grid.SetItemBkColour(p, t, 0xFFFFFF);
            m_grid.SetItemFgColour(p, t, 0x000000);
        }
        if (p > n) continue;
        const FileRowInfo& r = m_pFileRows[size_t(p - 1)];
        m_grid.SetItemText(p, 0, QString::asprintf("G%d-%d", r.group + 1, part));
        part = (p < n && m_pFileRows[size_t(p)].group == r.group) ? part + 1 : 1;
        m_grid.SetItemText(p, 1, GridDate(r.start, r.Locked() || r.damaged));
        if (r.Locked() || r.damaged) {
            const kxp::ColorRef bk = r.Locked() ? 0xCCFFFF : 0xCCCCFF;
            for (int t = 0; t < 2; ++t) m_grid.SetItemBkColour(p, t, bk);
        }
        if (r.Locked()) {
            const bool a = r.lockFlags & 0x02, b = r.lockFlags & 0x08;
            m_grid.SetItemImage(p, 1, a && b ? 5 : a ? 3 : 4);
        } else if (r.damaged) {
            m_grid.SetItemImage(p, 1, 2);
        }
    }
    m_grid.Refresh();
    if (n) {
        m_grid.SetFocusCell(1, 1);
        SelectListLine(0, false);
        m_listFiles.setFocus();
        m_nSelGroup = 0;
        m_grid.setEnabled(true);
    }
}

void CKXPLAYDlg::CheckGridFileIndx(int pos) {
    if (m_nCurFilePos == 0 || pos < 1 || pos > int(m_pFileRows.size())) return;
    m_bFileChosen = 1;
    m_nCurFilePos = pos;
    SelectListLine(m_pFileRows[size_t(pos - 1)].group, false);
    m_listFiles.setFocus();
}

void CKXPLAYDlg::SelectListLine(int group, bool scroll) {
    QTreeWidgetItem* line = m_listFiles.topLevelItem(group);
    if (!line) return;
    m_listFiles.clearSelection();
    m_listFiles.setCurrentItem(line);
    line->setSelected(true);
    if (scroll) m_listFiles.scrollToItem(line);
}

void CKXPLAYDlg::UpdateGridScroll(int index, bool setFocus) {
    const int visible = std::max(1, (m_grid.height() - 23) / 24);
    if (setFocus) m_grid.SetFocusCell(index + 1, 1);
    if (index == 0) {
        m_grid.SetScrollPos32(SB_VERT, 0);
        m_grid.SendVScroll(SB_LINEDOWN);
        m_grid.SendVScroll(SB_LINEUP);
    } else {
        const int d = index - visible;
        const int top = m_grid.GetScrollPos32(SB_VERT) / 24;
        if (top > index || top <= d) {
            m_grid.SetScrollPos32(SB_VERT, std::max(0, d) * 24);
            m_grid.SendVScroll(SB_LINEDOWN);
        }
    }
    m_grid.Refresh();
}

// Moves the list selection and the grid focus to the current (or, with next, the following)
// recording; the position wraps to the first recording after the last.
void CKXPLAYDlg::UpdateFileFocus(bool next) {
    const int n = int(m_pFileRows.size());
    if (m_nCurFilePos < 1 || n == 0) return;
    const int row = std::min(next ? m_nCurFilePos : m_nCurFilePos - 1, n - 1);
    m_nSelGroup = m_pFileRows[size_t(row)].group;
    SelectListLine(m_nSelGroup, true);
    if (next) ++m_nCurFilePos;
    UpdateGridScroll(m_nCurFilePos, false);
    if (m_nCurFilePos > n) m_nCurFilePos = 1;
    m_grid.SetFocusCell(m_nCurFilePos, 1);
    m_grid.update();
}

kxp::LRESULT CKXPLAYDlg::OnPlayNext(kxp::LPARAM lParam) {
    const int n = int(m_pFileRows.size());
    // An index posted for a list that has since been replaced by a shorter one is ignored.
    if (lParam < 0 || lParam >= n || m_nCurFilePos < 1) return 0;
    const int i = int(lParam);
    m_nSelGroup = m_pFileRows[size_t(i)].group;
    SelectListLine(m_nSelGroup, true);
    ChannelButtonsByResolution(m_pFileRows[size_t(i)].resolution);
    UpdateGridScroll(i, false);
    m_nCurFilePos = i + 1;
    m_grid.SetFocusCell(m_nCurFilePos, 1);
    m_grid.update();
    return 0;
}

void CKXPLAYDlg::ChannelButtonsByResolution(int resolution) {
    if (resolution == 5 || resolution == 9) {
        SetButtonState(9, true);
        return;
    }
    SetButtonState(8, true);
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
    if (m_cSourceKind == 'F') {
        OnStop();
        OnPlayPause();
        m_grid.setEnabled(true);
        m_listFiles.setEnabled(true);
        return;
    }
    KX_Stop(m_pPlayer);
    const int r = KX_PlayIndex(m_pPlayer, m_nCurFilePos - 1);
    if (r < 0) SetPlayIndexFailed(m_nCurFilePos - 1, r);
    m_bPaused = 1;
    UpdatePlayButton();
    m_grid.setEnabled(true);
    m_listFiles.setEnabled(true);
    DrainQueuedExceptPlayNext();
}

void CKXPLAYDlg::OnLButtonDownGrid() {
    LeaveRepeat();
    if (m_pFileRows.empty() || m_bGridHeaderHit) return;
    const CCellID cell = m_grid.GetClickedCell();
    const int pos = m_bGridVertical ? cell.row : cell.col;
    if (pos < 1 || pos > int(m_pFileRows.size())) return;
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
    ChannelButtonsByResolution(m_pFileRows[size_t(pos - 1)].resolution);
    update();
    m_grid.setFocus();
}

void CKXPLAYDlg::OnLDButtonDownGrid() {
    if (m_pFileRows.empty() || m_bGridHeaderHit) return;
    const CCellID cell = m_grid.GetClickedCell();
    const int pos = m_bGridVertical ? cell.row : cell.col;
    if (pos < 1 || pos > int(m_pFileRows.size())) return;
    m_bGridDblClick = 1;
    m_bPaused = 1;
    OnPlayPause();
    if (QTreeWidgetItem* line = m_listFiles.currentItem())
        m_nSelGroup = m_listFiles.indexOfTopLevelItem(line);
}

// The first row of the group on line g of the list.
static int FirstRowOfGroup(const std::vector<FileRowInfo>& rows, int g) {
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].group == g) return int(i);
    return -1;
}

void CKXPLAYDlg::OnClickFileList() {
    LeaveRepeat();
    QTreeWidgetItem* line = m_listFiles.currentItem();
    const int g = line ? m_listFiles.indexOfTopLevelItem(line) : -1;
    const int row = FirstRowOfGroup(m_pFileRows, g);
    if (row < 0) return;
    ChannelButtonsByResolution(m_pFileRows[size_t(row)].resolution);
    UpdateGridScroll(row, true);
    CheckGridFileIndx(row + 1);
    if (m_bFileChosen) OpenChosenRow();
    m_listFiles.setEnabled(true);
    SelectListLine(g, false);
    m_listFiles.setFocus();
    m_nSelGroup = g;
}

void CKXPLAYDlg::OnDblclkFileList() {
    m_listFiles.setEnabled(false);
    QTreeWidgetItem* line = m_listFiles.currentItem();
    const int g = line ? m_listFiles.indexOfTopLevelItem(line) : -1;
    const int row = FirstRowOfGroup(m_pFileRows, g);
    if (row >= 0) {
        UpdateGridScroll(row, true);
        m_bPaused = 1;
        OnPlayPause();
        m_nSelGroup = g;
    }
    m_listFiles.setEnabled(true);
}

void CKXPLAYDlg::UpdateLanguage() {
    const int titles[] = {102, 171, 103, 170, 169};
    QStringList header;
    for (int t : titles) header << LoadLangString(uint32_t(t)).left(128);
    m_listFiles.setHeaderLabels(header);
    if (m_gpsCaption[2]) m_gpsCaption[2]->setText(LoadLangString(339));
    if (!m_pFileRows.empty() && m_bCardAccess) {
        m_nLastFileRow = -1;
        m_listFiles.clear();
        m_listFiles.setFocus();
        LoadFileList();
    }
}
