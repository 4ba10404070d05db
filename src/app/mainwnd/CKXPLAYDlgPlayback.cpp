// The playback controls: buttons, sliders, speeds, channel view, repeat, rotation, view size and
// snapshots, all through the flat engine interface.
#include <QFileInfo>
#include <QMessageBox>

#include "app/controls/SkinTable.h"
#include "app/jobs/CGroupJobRunner.h"
#include "app/mainwnd/CKXPLAYDlg.h"
#include "app/mainwnd/CMainToolBoxHost.h"
#include "app/settings/LangStrings.h"
#include "app/settings/SettingsFile.h"
#include "app/settings/StringIds.h"
#include "dialogs/CFormatDlg.h"
#include "engine/KX.h"
#include "engine/output/SnapshotName.h"
#include "platform/messages/MessageBox.h"
#include "platform/qt/QtFileDialogs.h"
#include "platform/qt/QtPlatformServices.h"

void CKXPLAYDlg::SetButtonState(ButtonState state, bool) {
    m_play.buttonState = state;
    auto enable = [this](std::initializer_list<int> ids, bool on) {
        for (int id : ids)
            if (QWidget* w = GetDlgItem(id)) w->setEnabled(on);
    };
    const auto transport = {kxid::kPlay, kxid::kStop, kxid::kSnapshot,
                            kxid::kSave, kxid::kSlow, kxid::kFast};
    const auto runTime = {kxid::kDelete, kxid::kUnlock, kxid::kKml, kxid::kRotate, kxid::kRepeat};
    switch (state) {
        case ButtonState::StartUp:
            enable({kxid::kOpen}, true);
            [[fallthrough]];
        case ButtonState::NoSource:
            enable(transport, false);
            enable(runTime, false);
            enable({kxid::kRepair}, false);
            break;
        case ButtonState::Ready:
            enable(transport, true);
            enable(runTime, true);
            enable({kxid::kRepair}, true);
            break;
        case ButtonState::JobRunning:
            enable({kxid::kOpen}, false);
            enable(transport, false);
            enable({kxid::kStop}, true);
            enable(runTime, false);
            enable({kxid::kRepair, kxid::kToolBox, kxid::kList, kxid::kGrid}, false);
            break;
        case ButtonState::OnePicture:
            enable({kxid::kChannel1, kxid::kChannel2, kxid::kDualChannel}, false);
            break;
        case ButtonState::TwoPictures:
            enable({kxid::kChannel1, kxid::kChannel2, kxid::kDualChannel}, true);
            break;
        case ButtonState::FilesOpened:
            enable(
                {kxid::kOpen, kxid::kPlay, kxid::kStop, kxid::kSnapshot, kxid::kFast, kxid::kSlow},
                true);
            enable(runTime, true);
            break;
        default:
            break;
    }
}

void CKXPLAYDlg::UpdatePlayButton() {
    if (m_play.seeking) return;
    CVxSkinButton* b = Button(kxid::kPlay);
    if (!b) return;
    b->SetSkin(m_play.paused ? kxskin::kPlay : kxskin::kPause);
    b->setToolTip(LoadLangString(m_play.paused ? kxstr::kPlay : kxstr::kPause));
    b->update();
}

void CKXPLAYDlg::OnPlayPause() {
    if (!Playable(m_source.kind) || !KX_IsOpen(m_source.player)) return;
    if (KX_IsPlaying(m_source.player)) {
        KX_Pause(m_source.player);
        m_play.paused = true;
        MapStatus(kMapPause);
        if (!m_play.resumeAfterResize && m_play.speed != 4) {
            m_play.speed = 4;
            KX_SetSpeed(m_source.player, 4);
            if (QWidget* s = GetDlgItem(kxid::kSnapshot)) s->setEnabled(true);
            KX_Redraw(m_source.player);
        }
    } else {
        KX_Play(m_source.player);
        m_play.paused = false;
        MapStatus(kMapReady);
    }
    UpdatePlayButton();
}

void CKXPLAYDlg::SetRepeatSkin(bool on) {
    m_play.repeat = on;
    m_layout.SetRepeat(on ? 1 : 0);
    if (QWidget* b = GetDlgItem(kxid::kRepeat))
        b->setToolTip(LoadLangString(on ? kxstr::kRepeatOff : kxstr::kRepeatOn));
}

void CKXPLAYDlg::OnStop() {
    if (m_play.repeat) {
        SetRepeatSkin(false);
        KX_SetPlayRange(m_source.player, -1, -1);
    }
    if (!Playable(m_source.kind)) return;
    if (m_jobRunner->JobRunning()) {
        m_jobRunner->OnStop();
        return;
    }
    MapStatus(kMapStop);
    m_play.speed = 4;
    KX_SetSpeed(m_source.player, 4);
    if (QWidget* s = GetDlgItem(kxid::kSnapshot)) s->setEnabled(true);
    if (KX_IsOpen(m_source.player)) {
        KX_Stop(m_source.player);
        m_play.paused = true;
        UpdatePlayButton();
    }
}

void CKXPLAYDlg::OnFast() {
    if (m_play.paused || !Playable(m_source.kind) || !KX_IsOpen(m_source.player)) return;
    m_play.speed = std::min(m_play.speed + 1, 8);
    if (QWidget* s = GetDlgItem(kxid::kSnapshot)) s->setEnabled(m_play.speed == 4);
    KX_SetSpeed(m_source.player, m_play.speed);
}

void CKXPLAYDlg::OnSlow() {
    if (m_play.paused || !Playable(m_source.kind) || !KX_IsOpen(m_source.player)) return;
    m_play.speed = std::max(m_play.speed - 1, 0);
    if (QWidget* s = GetDlgItem(kxid::kSnapshot)) s->setEnabled(m_play.speed == 4);
    KX_SetSpeed(m_source.player, m_play.speed);
}

// Channel view 0 (both pictures), 1 or 2; the view's button gets the highlight.
void CKXPLAYDlg::SelectChannel(int mode) {
    m_play.channel = mode;
    KX_SetChannelMode(m_source.ctrl[0], mode);
    const std::pair<int, int> buttons[] = {
        {0, kxid::kDualChannel}, {1, kxid::kChannel1}, {2, kxid::kChannel2}};
    for (const auto& [m, id] : buttons)
        if (CVxSkinButton* b = Button(id)) b->SetHighlight(m == mode);
    update();
}

void CKXPLAYDlg::OnChannel1() {
    SelectChannel(1);
}

void CKXPLAYDlg::OnChannel2() {
    SelectChannel(2);
}

void CKXPLAYDlg::OnDualChannel() {
    SelectChannel(0);
}

// The video panel's double-click in two-picture mode steps through the three views.
void CKXPLAYDlg::CycleChannel() {
    if (QWidget* b = GetDlgItem(kxid::kDualChannel); !b || !b->isEnabled()) return;
    SelectChannel((m_play.channel + 1) % 3);
}

void CKXPLAYDlg::OnRepeat() {
    const int i = m_files.curFilePos - 1;
    const bool on = !m_play.repeat;
    SetRepeatSkin(on);
    OnPlayPause();
    KX_SetPlayRange(m_source.player, on ? i : -1, on ? i : -1);
    OnPlayPause();
}

void CKXPLAYDlg::OnRotate() {
    m_play.rotate = !m_play.rotate;
    KX_SetRotate180(m_source.ctrl[0], m_play.rotate);
    if (CVxSkinButton* b = Button(kxid::kRotate)) b->SetHighlight(m_play.rotate);
    update();
}

void CKXPLAYDlg::OnRatio() {
    m_play.keepRatio = !m_play.keepRatio;
    KX_SetKeepRatio(m_source.ctrl[0], m_play.keepRatio);
    KX_Redraw(m_source.player);
}

void CKXPLAYDlg::OnSpeedMph() {
    if (m_readouts.speedUnit != 0) return;
    m_readouts.speedUnit = 1;
    if (QWidget* b = GetDlgItem(kxid::kMph)) b->hide();
    if (QWidget* b = GetDlgItem(kxid::kKmh)) b->show();
}

void CKXPLAYDlg::OnSpeedKmh() {
    if (m_readouts.speedUnit != 1) return;
    m_readouts.speedUnit = 0;
    if (QWidget* b = GetDlgItem(kxid::kMph)) b->show();
    if (QWidget* b = GetDlgItem(kxid::kKmh)) b->hide();
}

void CKXPLAYDlg::OnSnapshot() {
    m_play.wasPaused = m_play.paused;
    if (KX_IsPlaying(m_source.player)) OnPlayPause();
    setEnabled(false);
    const QString chosen = kxp::FileDialogs().SaveFile(
        this, QString(), QStringLiteral("Files(*.jpg)|*.jpg||"), QString());
    if (!chosen.isEmpty()) {
        // The question concerns the very file the controller will write.
        const QString target = kxp::ToQString(SnapshotFileName(kxp::FromQString(chosen)));
        bool write = true;
        if (QFileInfo::exists(target))
            write = kxp::MessageBox(m_hWnd, kxp::FromQString(LoadLangString(kxstr::kAskOverwrite)),
                                    kxp::FromQString(LoadLangString(kxstr::kWarning)),
                                    kxp::MB_OKCANCEL | kxp::MB_ICONWARNING) == kxp::IDOK;
        if (write) {
            KX_RequestSnapshot(m_source.player, 0, 0, 255, kxp::FromQString(chosen).c_str());
            // A paused picture is drawn once more, so that the request has a frame to take.
            KX_Redraw(m_source.player);
        }
    }
    if (!m_play.wasPaused && m_play.paused) OnPlayPause();
    setEnabled(true);
}

void CKXPLAYDlg::ToggleViewSize() {
    if (KX_IsPlaying(m_source.player)) {
        m_play.resumeAfterResize = true;
        OnPlayPause();
    }
    QWidget* size = GetDlgItem(kxid::kSize);
    if (m_play.viewMode == 5) {
        OnViewSizeChange(4);
        if (size) size->setToolTip(LoadLangString(kxstr::kSmallSize));
    } else {
        OnViewSizeChange(5);
        if (size) size->setToolTip(LoadLangString(kxstr::kLargeSize));
    }
    if (m_play.resumeAfterResize) {
        OnPlayPause();
        m_play.resumeAfterResize = false;
    }
}

void CKXPLAYDlg::OnViewSizeChange(int mode) {
    if (mode == m_play.viewMode) return;
    m_play.prevViewMode = m_play.viewMode;
    m_play.viewMode = mode;
    m_layout.Relayout(false);
    // The panel changed size: a paused picture is drawn again at the new size.
    KX_Redraw(m_source.player);
    UpdateFileFocus(false);
    m_sidePanels.OnViewSizeChange(mode);
}

void CKXPLAYDlg::OnMinimize() {
    showMinimized();
}

void CKXPLAYDlg::OnExit() {
    done(QDialog::Accepted);
}

void CKXPLAYDlg::OnToolBox() {
    if (KX_IsPlaying(m_source.player)) OnPlayPause();
    CMainToolBoxHost host(*this);
    CFormatDlg toolbox(host, this);
    toolbox.exec();
}

// The ToolBox's folder choice, on a ToolBox that is never shown.
bool CKXPLAYDlg::ChooseBackupFolder() {
    CMainToolBoxHost host(*this);
    CFormatDlg toolbox(host, this);
    m_jobs.folderChosen = toolbox.SelectBackupFolder();
    return m_jobs.folderChosen;
}

bool CKXPLAYDlg::LoadBackupFolder() {
    return SettingsFile::GetFolderPath(m_jobs.backupFolder, {}) != 0;
}

void CKXPLAYDlg::OnSliderMoving(int id, int pos) {
    if (id != kxid::kSliderPos || !Playable(m_source.kind)) return;
    if (m_files.rows.Empty() && m_source.kind != SourceKind::File) return;
    if (!m_play.seeking) m_play.wasPaused = m_play.paused;
    if (KX_IsPlaying(m_source.player)) KX_Pause(m_source.player);
    if (KX_IsOpen(m_source.player)) KX_Seek(m_source.player, pos);
    m_play.seeking = true;
}

void CKXPLAYDlg::OnSliderMoved(int id, int pos) {
    if (m_files.rows.Empty() && m_source.kind != SourceKind::File) return;
    if (id == kxid::kSliderVolume) {
        KX_SetVolume(m_source.player, pos);
        return;
    }
    if (id != kxid::kSliderPos || !Playable(m_source.kind)) return;
    m_play.seeking = false;
    if (KX_IsOpen(m_source.player)) {
        KX_Seek(m_source.player, pos);
        if (!m_play.wasPaused) {
            KX_Play(m_source.player);
            m_play.paused = false;
        }
    }
    UpdatePlayButton();
}
