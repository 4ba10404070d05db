// Opening and closing sources: the camera card found at start-up, the Open command, dropped
// files, and the card's removal.
#include <QFileInfo>

#include "app/mainwnd/CKXPLAYDlg.h"
#include "app/settings/LangStrings.h"
#include "app/settings/StringIds.h"
#include "engine/KX.h"
#include "platform/DebugLog.h"
#include "platform/DriveMap.h"
#include "platform/MessageBox.h"
#include "platform/TextConv.h"
#include "platform/TimeZone.h"
#include "platform/qt/QtPlatformServices.h"
#include "platform/qt/QtWindowMessage.h"

namespace {

// Whole hours east of UTC, truncated toward zero (India's +5:30 gives 5).
int PcTimeZoneHours() {
    return static_cast<int>(-kxp::StandardBiasMinutes() / 60.0);
}

}  // namespace

// Steps 1 to 3 of every open: what was open is stopped and closed, the list and grid emptied.
void CKXPLAYDlg::ClosingSteps() {
    if (Playable(m_cSourceKind)) {
        m_bRotate = 0;
        KX_SetRotate180(m_pCtrl[0], 0);
        SetRepeatSkin(false);
        KX_SetPlayRange(m_pPlayer, -1, -1);
        KX_Stop(m_pPlayer);
        KX_Close(m_pPlayer);
        KX_CloseCard();
        m_bPaused = 1;
        UpdatePlayButton();
    }
    m_pGsData.clear();
    KX_StopSource(m_pCtrl[0]);
    m_strCardPassword.clear();
    m_strSourceState.clear();
    m_display1.update();
    m_nCurFilePos = 0;
    m_bFileChosen = 0;
    m_bGridDblClick = 0;
    m_bGridHeaderHit = 0;
    m_nLastFileRow = -1;
    m_pFileRows.Clear();
    m_listFiles.clear();
    m_listFiles.setFocus();
    SetGridDate();
    m_progress.hide();
    if (QWidget* open = GetDlgItem(kxid::kOpen)) open->setEnabled(true);
    SetButtonState(ButtonState::NoSource, false);
}

// The player stops before the card closes, then everything that showed the source is emptied.
kxp::LRESULT CKXPLAYDlg::OnSourceRemoved(kxp::WPARAM, kxp::LPARAM) {
    ClosingSteps();
    m_sliderPos.SetPos(0);
    m_sliderPos.Enable(false);
    // A removal queued twice, or one that comes while a click drains the queue, is handled once.
    if (!m_bInDrain) DrainQueuedExceptPlayNext();
    for (CTextLabel& l : m_gpsLabel) l.SetText(QStringLiteral(" "));
    SetGpsSignal(false);
    update();
    return 0;
}

void CKXPLAYDlg::DrainQueuedExceptPlayNext() {
    m_bInDrain = true;
    kxp::DropQueuedMessages(m_hWnd, UWM_SOURCE_REMOVED);
    kxp::DispatchQueuedExcept(m_hWnd, UWM_PLAY_NEXT);
    m_bInDrain = false;
}

// The first drive of the map whose card takes the empty password opens at start-up; nothing is
// said when there is none.
void CKXPLAYDlg::AutoOpenCard() {
    kxp::DriveMap::Instance().Reload();
    SourceChoice unused;
    CSourcegetDlg source(&unused, CtrlSlots{m_pCtrl, &m_nCtrlCount}, this);
    source.LoadDriveList();
    for (const STRUCT_DRIVER& d : source.Sources()) {
        const QString root = QString::fromUtf16(d.root);
        m_bCardAccess = CSourcegetDlg::CheckCardPassword(m_pCtrl[0], root, m_strCardPassword);
        if (!m_bCardAccess) continue;
        m_strCardDrive = root;
        m_cSourceKind = SourceKind::Card;
        int device = -1, partition = 0;
        if (!CSourcegetDlg::GetDeviceNumber(d.root[0], &device, &partition)) return;
        int slot = 0;
        CSourcegetDlg::OpenSourceSlot(CtrlSlots{m_pCtrl, &m_nCtrlCount}, slot,
                                      QStringLiteral("dez2://%1").arg(device));
        ++m_nCtrlCount;
        m_openDrives.assign(1, kxp::FromQString(root));
        m_selDrive = d;
        m_strVolumePath = QStringLiteral("\\\\.\\%1:").arg(QChar(d.root[0]));
        OpenCard();
        return;
    }
}

// Runs the source dialog on the window's source members; false when it was cancelled.
bool CKXPLAYDlg::RunSourceDialog() {
    SourceChoice c;
    c.cardNeedsPassword = m_bCardNeedsPassword;
    for (const std::u16string& d : m_openDrives) c.openDrives << kxp::ToQString(d);
    c.selDrive = m_selDrive;
    CSourcegetDlg dlg(&c, CtrlSlots{m_pCtrl, &m_nCtrlCount}, this);
    if (dlg.DoModal() != QDialog::Accepted) return false;
    m_cSourceKind = c.kind;
    m_selDrive = c.selDrive;
    m_strCardPassword = c.cardPassword;
    m_strVolumePath = c.volumePath;
    m_strSourceFile = c.sourceFile;
    m_strSourceFolder = c.sourceFolder;
    m_bFolderChosen = c.folderChosen;
    m_sourcePaths.clear();
    for (const QString& p : c.sourcePaths) m_sourcePaths.push_back(kxp::FromQString(p));
    m_openDrives.clear();
    for (const QString& d : c.openDrives) m_openDrives.push_back(kxp::FromQString(d));
    return true;
}

void CKXPLAYDlg::OpenCard() {
    ClosingSteps();
    m_nTimeZone = PcTimeZoneHours();
    if (QWidget* tb = GetDlgItem(kxid::kToolBox)) tb->setEnabled(true);
    KX_SetSourceKind(m_pPlayer, kSourceKindCard);
    if (m_openDrives.empty()) {
        OnSourceRemoved(0, 0);
        return;
    }
    const std::u16string drive = kxp::FromQString(m_strCardDrive);
    const int r = KX_OpenCard(drive.c_str(), kxp::FromQString(m_strCardPassword).c_str());
    if (r == 0) {
        KX_Close(m_pPlayer);
        m_nFileCount = KX_LoadFileList(m_pPlayer, nullptr);
        if (m_nFileCount <= 0) {
            KX_SetCardTimeZone(m_pCtrl[0], drive.c_str(), m_nTimeZone);
            OnSourceRemoved(0, 0);
            return;
        }
    } else {
        m_strSourceState.clear();
        if (r == -8) WarningBox(kxstr::kNoPrivilege);
        OnSourceRemoved(0, 0);
        return;
    }
    SuccessSteps(m_strCardDrive);
}

void CKXPLAYDlg::OnOpen() {
    OpenSource(false);
}

void CKXPLAYDlg::OpenDroppedPaths(const QStringList& paths) {
    kxp::DebugTrace("Detect DropFiles\n");
    m_sourcePaths.clear();
    for (const QString& p : paths) {
        kxp::DebugTrace("DropFiles filepath = %s\n", p.toUtf8().constData());
        m_sourcePaths.push_back(kxp::FromQString(p));
    }
    m_cSourceKind = SourceKind::List;
    OpenSource(true);
}

void CKXPLAYDlg::OpenSource(bool withoutDialog) {
    ClosingSteps();
    m_nTimeZone = PcTimeZoneHours();
    if (!withoutDialog) {
        // Which drives refuse the empty password decides whether the dialog asks for one.
        m_bCardNeedsPassword = 0;
        SourceChoice unused;
        CSourcegetDlg source(&unused, CtrlSlots{m_pCtrl, &m_nCtrlCount}, this);
        source.LoadDriveList();
        for (const STRUCT_DRIVER& d : source.Sources()) {
            m_bCardAccess =
                CSourcegetDlg::CheckCardPassword(m_pCtrl[0], QString::fromUtf16(d.root), QString());
            m_bCardNeedsPassword = !m_bCardAccess;
            if (m_bCardAccess) break;
        }
        const bool chosen = m_fnChooseSource ? m_fnChooseSource(*this) : RunSourceDialog();
        if (!chosen) return;
    }
    if (m_cSourceKind == SourceKind::List || m_cSourceKind == SourceKind::File) {
        SetButtonState(ButtonState::FilesOpened, true);
        m_sliderPos.Enable(true);
        m_sliderVolume.Enable(true);
        KX_SetSourceKind(m_pPlayer, kSourceKindFiles);
    } else {
        if (QWidget* tb = GetDlgItem(kxid::kToolBox)) tb->setEnabled(true);
        KX_SetSourceKind(m_pPlayer, kSourceKindCard);
    }
    if (m_cSourceKind == SourceKind::Card) {
        if (m_openDrives.empty()) {
            WarningBox(kxstr::kNoVideoData);
            OnSourceRemoved(0, 0);
            return;
        }
        m_bCardAccess = CSourcegetDlg::CheckCardAccess(
            m_pCtrl[0], kxp::ToQString(m_openDrives[0]), m_strCardPassword);
        if (!m_bCardAccess) return;
    }
    LoadByKind();
}

void CKXPLAYDlg::LoadByKind() {
    auto fileNotFound = [this] {
        kxp::AppMessageBox(kxp::FromQString(LoadLangString(kxstr::kFileNotFound)),
                           kxp::MB_OK | kxp::MB_ICONINFORMATION);
        OnSourceRemoved(0, 0);
    };
    if (m_cSourceKind == SourceKind::File) {
        if (!KX_LoadFile(m_pPlayer, kxp::FromQString(m_strSourceFile).c_str())) return fileNotFound();
        m_nFileCount = KX_GetFileCount(m_pPlayer);
    } else if (m_cSourceKind == SourceKind::List) {
        m_nFileCount = KX_LoadPathList(m_pPlayer, m_sourcePaths);
        if (m_nFileCount <= 0) return fileNotFound();
    } else {
        const std::u16string drive = m_openDrives[0];
        const int r = KX_OpenCard(drive.c_str(), kxp::FromQString(m_strCardPassword).c_str());
        if (r == 0) {
            KX_Close(m_pPlayer);
            m_nFileCount = KX_LoadFileList(m_pPlayer, nullptr);
        }
        if (r != 0 || m_nFileCount <= 0) {
            if (r == 0) {
                KX_SetCardTimeZone(m_pCtrl[0], m_selDrive.root, m_nTimeZone);
                WarningBox(kxstr::kNoVideoData);
            } else {
                m_strSourceState.clear();
                if (r == -8) {
                    WarningBox(kxstr::kNoPrivilege);
                } else if (r < 0 && r >= -3) {
                    // The drive that did not answer, by its letter.
                    const QString text = LoadLangString(kxstr::kMakeSureDisk)
                                             .replace(QStringLiteral("%c"), QChar(drive[0]));
                    kxp::AppMessageBox(kxp::FromQString(text), kxp::MB_OK | kxp::MB_ICONWARNING);
                } else {
                    WarningBox(kxstr::kNotFormatted);
                }
            }
            OnSourceRemoved(0, 0);
            return;
        }
    }
    SuccessSteps(QString::fromUtf16(m_selDrive.root));
}

void CKXPLAYDlg::SuccessSteps(const QString& timeZoneDrive) {
    if (m_cSourceKind == SourceKind::Card)
        KX_SetCardTimeZone(m_pCtrl[0], kxp::FromQString(timeZoneDrive).c_str(), m_nTimeZone);
    KX_SetJobPath(m_pCtrl[0], kxp::FromQString(m_strVolumePath).c_str());
    if (!LoadFileList()) return;
    m_strSourceState = QStringLiteral("Working");
    m_nSpeed = 4;
    KX_SetSpeed(m_pPlayer, 4);
    int out = 0;
    KX_GetFirstFileInfo(m_pPlayer, &out);
    if (m_cSourceKind == SourceKind::List || m_cSourceKind == SourceKind::Card) {
        KX_PlayIndex(m_pPlayer, 0);  // a refusal arrives as UWM_PLAY_REFUSED
    }
    m_bPaused = 1;
    UpdatePlayButton();
    if (m_cSourceKind == SourceKind::Card) SetButtonState(ButtonState::Ready, false);
    const FileRowInfo* first = m_pFileRows.Row(0);
    ChannelButtonsByResolution(first ? first->resolution : 0);
    m_listFiles.setEnabled(true);
    m_grid.setEnabled(true);
    SetGridDate();
}
