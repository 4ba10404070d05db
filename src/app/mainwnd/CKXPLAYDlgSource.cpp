// Opening and closing sources: the camera card found at start-up, the Open command, dropped
// files, and the card's removal.
#include <QFileInfo>

#include "app/mainwnd/CKXPLAYDlg.h"
#include "app/settings/LangStrings.h"
#include "app/settings/StringIds.h"
#include "engine/KX.h"
#include "platform/disk/DriveMap.h"
#include "platform/messages/MessageBox.h"
#include "platform/qt/QtPlatformServices.h"
#include "platform/qt/QtWindowMessage.h"
#include "platform/system/DebugLog.h"
#include "platform/system/TimeZone.h"
#include "platform/text/TextConv.h"

namespace {

// Whole hours east of UTC, truncated toward zero (India's +5:30 gives 5).
int PcTimeZoneHours() {
    // The bias counts minutes the other way round, so it is negated first: a bias of -330 gives
    // 330 / 60.0 = 5.5 and the cast cuts it to 5, while 210 gives -3.5 and so -3.
    return static_cast<int>(-kxp::StandardBiasMinutes() / 60.0);
}

}  // namespace

// The first steps of every open: what was open is stopped and closed, the list and grid emptied.
void CKXPLAYDlg::ClosingSteps() {
    if (Playable(m_source.kind)) {
        m_play.rotate = false;
        KX_SetRotate180(m_source.ctrl[0], 0);
        SetRepeatSkin(false);
        KX_SetPlayRange(m_source.player, -1, -1);
        KX_Stop(m_source.player);
        KX_Close(m_source.player);
        KX_CloseCard();
        m_play.paused = true;
        UpdatePlayButton();
    }
    m_readouts.gsData.clear();
    KX_StopSource(m_source.ctrl[0]);
    m_source.cardPassword.clear();
    m_display1.update();
    ClearFileList();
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
    for (CTextLabel& l : m_readouts.labels) l.SetText(QStringLiteral(" "));
    SetGpsSignal(false);
    update();
    return 0;
}

// Removal messages already waiting are dropped first, so the dispatch that follows does not run
// them. The flag stays set during the dispatch because a handler run from there may reach
// OnSourceRemoved again, which then skips a nested drain.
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
    CSourcegetDlg source(&unused, CtrlSlots{m_source.ctrl, &m_source.ctrlCount}, this);
    source.LoadDriveList();
    for (const STRUCT_DRIVER& d : source.Sources()) {
        const QString root = QString::fromUtf16(d.root);
        m_source.cardAccess =
            CSourcegetDlg::CheckCardPassword(m_source.ctrl[0], root, m_source.cardPassword);
        if (!m_source.cardAccess) continue;
        m_source.cardDrive = root;
        m_source.kind = SourceKind::Card;
        int device = -1, partition = 0;
        if (!CSourcegetDlg::GetDeviceNumber(d.root[0], &device, &partition)) return;
        int slot = 0;
        CSourcegetDlg::OpenSourceSlot(CtrlSlots{m_source.ctrl, &m_source.ctrlCount}, slot,
                                      QStringLiteral("dez2://%1").arg(device));
        ++m_source.ctrlCount;
        m_source.openDrives.assign(1, kxp::FromQString(root));
        m_source.selDrive = d;
        m_source.volumePath = QStringLiteral("\\\\.\\%1:").arg(QChar(d.root[0]));
        OpenCard();
        return;
    }
}

// Runs the source dialog (or the tests' chooser) on the window's source members; false when it
// was cancelled.
bool CKXPLAYDlg::RunSourceDialog() {
    SourceChoice c;
    c.cardNeedsPassword = m_source.cardNeedsPassword;
    for (const std::u16string& d : m_source.openDrives) c.openDrives << kxp::ToQString(d);
    c.selDrive = m_source.selDrive;
    if (m_fnChooseSource) {
        if (!m_fnChooseSource(c)) return false;
    } else {
        CSourcegetDlg dlg(&c, CtrlSlots{m_source.ctrl, &m_source.ctrlCount}, this);
        if (dlg.DoModal() != QDialog::Accepted) return false;
    }
    m_source.kind = c.kind;
    m_source.selDrive = c.selDrive;
    m_source.cardPassword = c.cardPassword;
    m_source.volumePath = c.volumePath;
    m_source.file = c.sourceFile;
    m_source.folder = c.sourceFolder;
    m_jobs.folderChosen = c.folderChosen;
    m_source.paths.clear();
    for (const QString& p : c.sourcePaths) m_source.paths.push_back(kxp::FromQString(p));
    m_source.openDrives.clear();
    for (const QString& d : c.openDrives) m_source.openDrives.push_back(kxp::FromQString(d));
    return true;
}

void CKXPLAYDlg::OpenCard() {
    ClosingSteps();
    m_source.timeZone = PcTimeZoneHours();
    if (QWidget* tb = GetDlgItem(kxid::kToolBox)) tb->setEnabled(true);
    KX_SetSourceKind(m_source.player, kSourceKindCard);
    if (m_source.openDrives.empty()) {
        OnSourceRemoved(0, 0);
        return;
    }
    const std::u16string drive = kxp::FromQString(m_source.cardDrive);
    const int r = KX_OpenCard(drive.c_str(), kxp::FromQString(m_source.cardPassword).c_str());
    if (r == 0) {
        KX_Close(m_source.player);
        m_source.fileCount = KX_LoadFileList(m_source.player, nullptr);
        if (m_source.fileCount <= 0) {
            KX_SetCardTimeZone(m_source.ctrl[0], drive.c_str(), m_source.timeZone);
            OnSourceRemoved(0, 0);
            return;
        }
    } else {
        m_source.state.clear();
        if (r == -8) WarningBox(kxstr::kNoPrivilege);
        OnSourceRemoved(0, 0);
        return;
    }
    SuccessSteps(m_source.cardDrive);
}

void CKXPLAYDlg::OnOpen() {
    OpenSource(false);
}

void CKXPLAYDlg::OpenDroppedPaths(const QStringList& paths) {
    kxp::DebugTrace("Detect DropFiles\n");
    m_source.paths.clear();
    for (const QString& p : paths) {
        kxp::DebugTrace("DropFiles filepath = %s\n", p.toUtf8().constData());
        m_source.paths.push_back(kxp::FromQString(p));
    }
    m_source.kind = SourceKind::List;
    OpenSource(true);
}

void CKXPLAYDlg::OpenSource(bool withoutDialog) {
    ClosingSteps();
    m_source.timeZone = PcTimeZoneHours();
    if (!withoutDialog) {
        // Which drives refuse the empty password decides whether the dialog asks for one.
        m_source.cardNeedsPassword = false;
        SourceChoice unused;
        CSourcegetDlg source(&unused, CtrlSlots{m_source.ctrl, &m_source.ctrlCount}, this);
        source.LoadDriveList();
        for (const STRUCT_DRIVER& d : source.Sources()) {
            m_source.cardAccess = CSourcegetDlg::CheckCardPassword(
                m_source.ctrl[0], QString::fromUtf16(d.root), QString());
            m_source.cardNeedsPassword = !m_source.cardAccess;
            if (m_source.cardAccess) break;
        }
        if (!RunSourceDialog()) return;
    }
    if (m_source.kind == SourceKind::List || m_source.kind == SourceKind::File) {
        SetButtonState(ButtonState::FilesOpened, true);
        m_sliderPos.Enable(true);
        m_sliderVolume.Enable(true);
        KX_SetSourceKind(m_source.player, kSourceKindFiles);
    } else {
        if (QWidget* tb = GetDlgItem(kxid::kToolBox)) tb->setEnabled(true);
        KX_SetSourceKind(m_source.player, kSourceKindCard);
    }
    if (m_source.kind == SourceKind::Card) {
        if (m_source.openDrives.empty()) {
            WarningBox(kxstr::kNoVideoData);
            OnSourceRemoved(0, 0);
            return;
        }
        m_source.cardAccess = CSourcegetDlg::CheckCardAccess(
            m_source.ctrl[0], kxp::ToQString(m_source.openDrives[0]), m_source.cardPassword);
        if (!m_source.cardAccess) return;
    }
    LoadByKind();
}

void CKXPLAYDlg::LoadByKind() {
    auto fileNotFound = [this] {
        kxp::AppMessageBox(kxp::FromQString(LoadLangString(kxstr::kFileNotFound)),
                           kxp::MB_OK | kxp::MB_ICONINFORMATION);
        OnSourceRemoved(0, 0);
    };
    if (m_source.kind == SourceKind::File) {
        if (!KX_LoadFile(m_source.player, kxp::FromQString(m_source.file).c_str()))
            return fileNotFound();
        m_source.fileCount = KX_GetFileCount(m_source.player);
    } else if (m_source.kind == SourceKind::List) {
        m_source.fileCount = KX_LoadPathList(m_source.player, m_source.paths);
        if (m_source.fileCount <= 0) return fileNotFound();
    } else {
        const std::u16string drive = m_source.openDrives[0];
        const int r = KX_OpenCard(drive.c_str(), kxp::FromQString(m_source.cardPassword).c_str());
        if (r == 0) {
            KX_Close(m_source.player);
            m_source.fileCount = KX_LoadFileList(m_source.player, nullptr);
        }
        if (r != 0 || m_source.fileCount <= 0) {
            if (r == 0) {
                KX_SetCardTimeZone(m_source.ctrl[0], m_source.selDrive.root, m_source.timeZone);
                WarningBox(kxstr::kNoVideoData);
            } else {
                m_source.state.clear();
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
    SuccessSteps(QString::fromUtf16(m_source.selDrive.root));
}

void CKXPLAYDlg::SuccessSteps(const QString& timeZoneDrive) {
    if (m_source.kind == SourceKind::Card)
        KX_SetCardTimeZone(m_source.ctrl[0], kxp::FromQString(timeZoneDrive).c_str(),
                           m_source.timeZone);
    KX_SetJobPath(m_source.ctrl[0], kxp::FromQString(m_source.volumePath).c_str());
    if (!LoadFileList()) return;
    m_source.state = QStringLiteral("Working");
    m_play.speed = 4;
    KX_SetSpeed(m_source.player, 4);
    int out = 0;
    KX_GetFirstFileInfo(m_source.player, &out);
    if (m_source.kind == SourceKind::List || m_source.kind == SourceKind::Card) {
        KX_PlayIndex(m_source.player, 0);  // a refusal arrives as UWM_PLAY_REFUSED
    }
    m_play.paused = true;
    UpdatePlayButton();
    if (m_source.kind == SourceKind::Card) SetButtonState(ButtonState::Ready, false);
    const FileRowInfo* first = m_files.rows.Row(0);
    ChannelButtonsByResolution(first ? first->resolution : 0);
    m_listFiles.setEnabled(true);
    m_grid.setEnabled(true);
    SetGridDate();
}

// After a job that changed the card: the source is read again by its kind, nothing asked.
int CKXPLAYDlg::ReloadSource() {
    MediaPlayCtrl* player = m_source.player;
    switch (m_source.kind) {
        case SourceKind::File:
            m_source.fileCount = KX_LoadFile(player, kxp::FromQString(m_source.file).c_str())
                                     ? KX_GetFileCount(player)
                                     : 0;
            break;
        case SourceKind::List:
            m_source.fileCount = KX_LoadPathList(player, m_source.paths);
            break;
        default:
            m_source.fileCount = KX_LoadFileList(player, nullptr);
            break;
    }
    if (m_source.fileCount > 0) m_source.state = QStringLiteral("Working");
    return m_source.fileCount;
}
