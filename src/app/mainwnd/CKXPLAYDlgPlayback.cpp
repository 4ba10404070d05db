// The playback controls: buttons, sliders, speeds, channel view, repeat, rotation, view size and
// snapshots, all through the flat engine interface.
#include <QFileInfo>
#include <QMessageBox>

#include "app/jobs/CGroupJobRunner.h"
#include "app/mainwnd/CKXPLAYDlg.h"
#include "app/mainwnd/CMainToolBoxHost.h"
#include "dialogs/CFormatDlg.h"
#include "dialogs/coloradjust/CColorAdjustDlg.h"
#include "dialogs/gsensor/CGSensor.h"
#include "dialogs/map/CMapPanel.h"
#include "app/settings/LangStrings.h"
#include "engine/KX.h"
#include "engine/output/SnapshotName.h"
#include "platform/MessageBox.h"
#include "platform/qt/QtFileDialogs.h"
#include "platform/qt/QtPlatformServices.h"

namespace {

bool Playable(char kind) {
    return kind == 'F' || kind == 'L' || kind == 'C';
}

}  // namespace

void CKXPLAYDlg::SetButtonState(int state, bool) {
    m_nButtonState = state;
    auto enable = [this](std::initializer_list<int> ids, bool on) {
        for (int id : ids)
            if (QWidget* w = GetDlgItem(id)) w->setEnabled(on);
    };
    const auto transport = {kxid::kPlay, kxid::kStop, kxid::kSnapshot, kxid::kSave, kxid::kSlow,
                            kxid::kFast};
    const auto runTime = {kxid::kDelete, kxid::kUnlock, kxid::kKml, kxid::kRotate, kxid::kRepeat};
    switch (state) {
    case 0:
        enable({kxid::kOpen}, true);
        [[fallthrough]];
    case 2:
        enable(transport, false);
        enable(runTime, false);
        enable({kxid::kRepair}, false);
        break;
    case 3:
        enable(transport, true);
        enable(runTime, true);
        enable({kxid::kRepair}, true);
        break;
    case 7:
        enable({kxid::kOpen}, false);
        enable(transport, false);
        enable({kxid::kStop}, true);
        enable(runTime, false);
        enable({kxid::kRepair, kxid::kToolBox, kxid::kList, kxid::kGrid}, false);
        break;
    case 8:
        enable({kxid::kChannel1, kxid::kChannel2, kxid::kDualChannel}, false);
        break;
    case 9:
        enable({kxid::kChannel1, kxid::kChannel2, kxid::kDualChannel}, true);
        break;
    case 10:
        enable({kxid::kOpen, kxid::kPlay, kxid::kStop, kxid::kSnapshot, kxid::kFast, kxid::kSlow},
               true);
        enable(runTime, true);
        break;
    default:
        break;
    }
}

void CKXPLAYDlg::UpdatePlayButton() {
    if (m_bSeeking) return;
    CVxSkinButton* b = Button(kxid::kPlay);
    if (!b) return;
    b->SetSkin(m_bPaused ? 153 : 152);
    b->setToolTip(LoadLangString(m_bPaused ? 108 : 107));
    b->update();
}

void CKXPLAYDlg::OnPlayPause() {
    if (!Playable(m_cSourceKind) || !KX_IsOpen(m_pPlayer)) return;
    if (KX_IsPlaying(m_pPlayer)) {
        KX_Pause(m_pPlayer);
        m_bPaused = 1;
        MapStatus(kMapPause);
        if (!m_bResumeAfterResize && m_nSpeed != 4) {
            m_nSpeed = 4;
            KX_SetSpeed(m_pPlayer, 4);
            if (QWidget* s = GetDlgItem(kxid::kSnapshot)) s->setEnabled(true);
            KX_Redraw(m_pPlayer);
        }
    } else {
        KX_Play(m_pPlayer);
        m_bPaused = 0;
        MapStatus(kMapReady);
    }
    UpdatePlayButton();
}

void CKXPLAYDlg::SetRepeatSkin(bool on) {
    m_bRepeat = on;
    m_layout.SetRepeat(on ? 1 : 0);
    if (QWidget* b = GetDlgItem(kxid::kRepeat)) b->setToolTip(LoadLangString(on ? 151 : 150));
}

void CKXPLAYDlg::OnStop() {
    if (m_bRepeat) {
        SetRepeatSkin(false);
        KX_SetPlayRange(m_pPlayer, -1, -1);
    }
    if (!Playable(m_cSourceKind)) return;
    if (m_jobRunner->JobRunning()) {
        m_jobRunner->OnStop();
        return;
    }
    MapStatus(kMapStop);
    m_nSpeed = 4;
    KX_SetSpeed(m_pPlayer, 4);
    if (QWidget* s = GetDlgItem(kxid::kSnapshot)) s->setEnabled(true);
    if (KX_IsOpen(m_pPlayer)) {
        KX_Stop(m_pPlayer);
        m_bPaused = 1;
        UpdatePlayButton();
    }
}

void CKXPLAYDlg::OnFast() {
    if (m_bPaused == 1 || !Playable(m_cSourceKind) || !KX_IsOpen(m_pPlayer)) return;
    m_nSpeed = std::min(m_nSpeed + 1, 8);
    if (QWidget* s = GetDlgItem(kxid::kSnapshot)) s->setEnabled(m_nSpeed == 4);
    KX_SetSpeed(m_pPlayer, m_nSpeed);
}

void CKXPLAYDlg::OnSlow() {
    if (m_bPaused == 1 || !Playable(m_cSourceKind) || !KX_IsOpen(m_pPlayer)) return;
    m_nSpeed = std::max(m_nSpeed - 1, 0);
    if (QWidget* s = GetDlgItem(kxid::kSnapshot)) s->setEnabled(m_nSpeed == 4);
    KX_SetSpeed(m_pPlayer, m_nSpeed);
}

// Channel view 0 (both pictures), 1 or 2; the view's button gets the highlight.
void CKXPLAYDlg::SelectChannel(int mode) {
    m_nChannel = mode;
    KX_SetChannelMode(m_pCtrl[0], mode);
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
    SelectChannel((m_nChannel + 1) % 3);
}

void CKXPLAYDlg::OnRepeat() {
    const int i = m_nCurFilePos - 1;
    const bool on = !m_bRepeat;
    SetRepeatSkin(on);
    OnPlayPause();
    KX_SetPlayRange(m_pPlayer, on ? i : -1, on ? i : -1);
    OnPlayPause();
}

void CKXPLAYDlg::OnRotate() {
    m_bRotate = !m_bRotate;
    KX_SetRotate180(m_pCtrl[0], m_bRotate);
    if (CVxSkinButton* b = Button(kxid::kRotate)) b->SetHighlight(m_bRotate);
    update();
}

void CKXPLAYDlg::OnRatio() {
    m_bKeepRatio = !m_bKeepRatio;
    KX_SetKeepRatio(m_pCtrl[0], m_bKeepRatio);
    KX_Redraw(m_pPlayer);
}

void CKXPLAYDlg::OnSpeedMph() {
    if (m_nSpeedUnit != 0) return;
    m_nSpeedUnit = 1;
    if (QWidget* b = GetDlgItem(kxid::kMph)) b->hide();
    if (QWidget* b = GetDlgItem(kxid::kKmh)) b->show();
}

void CKXPLAYDlg::OnSpeedKmh() {
    if (m_nSpeedUnit != 1) return;
    m_nSpeedUnit = 0;
    if (QWidget* b = GetDlgItem(kxid::kMph)) b->show();
    if (QWidget* b = GetDlgItem(kxid::kKmh)) b->hide();
}

void CKXPLAYDlg::OnSnapshot() {
    m_bWasPaused = m_bPaused;
    if (KX_IsPlaying(m_pPlayer)) OnPlayPause();
    setEnabled(false);
    const QString chosen = kxp::FileDialogs().SaveFile(
        this, QString(), QStringLiteral("Files(*.jpg)|*.jpg||"), QString());
    if (!chosen.isEmpty()) {
        // The question concerns the very file the controller will write.
        const QString target = kxp::ToQString(SnapshotFileName(kxp::FromQString(chosen)));
        bool write = true;
        if (QFileInfo::exists(target))
            write = kxp::MessageBox(m_hWnd, kxp::FromQString(LoadLangString(356)),
                                    kxp::FromQString(LoadLangString(147)),
                                    kxp::MB_OKCANCEL | kxp::MB_ICONWARNING) == kxp::IDOK;
        if (write) {
            KX_RequestSnapshot(m_pPlayer, 0, 0, 255, kxp::FromQString(chosen).c_str());
            // A paused picture is drawn once more, so that the request has a frame to take.
            KX_Redraw(m_pPlayer);
        }
    }
    if (m_bWasPaused == 0 && m_bPaused == 1) OnPlayPause();
    setEnabled(true);
}

void CKXPLAYDlg::ToggleViewSize() {
    if (KX_IsPlaying(m_pPlayer)) {
        m_bResumeAfterResize = 1;
        OnPlayPause();
    }
    QWidget* size = GetDlgItem(kxid::kSize);
    if (m_nViewMode == 5) {
        OnViewSizeChange(4);
        if (size) size->setToolTip(LoadLangString(32794));
    } else {
        OnViewSizeChange(5);
        if (size) size->setToolTip(LoadLangString(32796));
    }
    if (m_bResumeAfterResize) {
        OnPlayPause();
        m_bResumeAfterResize = 0;
    }
}

void CKXPLAYDlg::OnViewSizeChange(int mode) {
    if (mode == m_nViewMode) return;
    m_nPrevViewMode = m_nViewMode;
    m_nViewMode = mode;
    m_layout.Relayout(false);
    // The panel changed size: a paused picture is drawn again at the new size.
    KX_Redraw(m_pPlayer);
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
    if (KX_IsPlaying(m_pPlayer)) OnPlayPause();
    CMainToolBoxHost host(*this);
    CFormatDlg toolbox(host, this);
    toolbox.exec();
}

void CKXPLAYDlg::OnSliderMoving(int id, int pos) {
    if (id != kxid::kSliderPos || !Playable(m_cSourceKind)) return;
    if (m_pFileRows.Empty() && m_cSourceKind != 'F') return;
    if (!m_bSeeking) m_bWasPaused = m_bPaused;
    if (KX_IsPlaying(m_pPlayer)) KX_Pause(m_pPlayer);
    if (KX_IsOpen(m_pPlayer)) KX_Seek(m_pPlayer, pos);
    m_bSeeking = 1;
}

void CKXPLAYDlg::OnSliderMoved(int id, int pos) {
    if (m_pFileRows.Empty() && m_cSourceKind != 'F') return;
    if (id == kxid::kSliderVolume) {
        KX_SetVolume(m_pPlayer, pos);
        return;
    }
    if (id != kxid::kSliderPos || !Playable(m_cSourceKind)) return;
    m_bSeeking = 0;
    if (KX_IsOpen(m_pPlayer)) {
        KX_Seek(m_pPlayer, pos);
        if (m_bWasPaused == 0) {
            KX_Play(m_pPlayer);
            m_bPaused = 0;
        }
    }
    UpdatePlayButton();
}

void CKXPLAYDlg::OnSkinButton(int id) {
    switch (id) {
    case kxid::kChannel2: OnChannel2(); break;
    case kxid::kChannel1: OnChannel1(); break;
    case kxid::kDualChannel: OnDualChannel(); break;
    case kxid::kMph: OnSpeedMph(); break;
    case kxid::kKmh: OnSpeedKmh(); break;
    case kxid::kRotate: OnRotate(); break;
    case kxid::kRepeat: OnRepeat(); break;
    case kxid::kSize: ToggleViewSize(); break;
    case kxid::kMapBtn: OnGoogleMap(); break;
    case kxid::kDockMap: OnDockPanel(CMapPanel::IDD); break;
    case kxid::kGSensorBtn: m_sidePanels.OnGSensor(); break;
    case kxid::kDockGSensor: m_sidePanels.OnDockPanel(CGSensor::kDialogId); break;
    case kxid::kColor: m_sidePanels.ShowColorAdjust(); break;
    case kxid::kDelete: m_jobRunner->OnDelete(); break;
    case kxid::kUnlock: m_jobRunner->OnUnlock(); break;
    case kxid::kRepair: m_jobRunner->OnRepairVideo(); break;
    case kxid::kKml: m_jobRunner->OnOutputKml(); break;
    default: break;  // the side panels plug in here
    }
}

void CKXPLAYDlg::OnCommand(int id) {
    switch (id) {
    case kxid::kOpen: case 32862: OnOpen(); break;
    case kxid::kStop: case 32861: OnStop(); break;
    case kxid::kPlay: case 32860: case 32819: OnPlayPause(); break;
    case kxid::kSnapshot: case 32863: OnSnapshot(); break;
    case kxid::kFast: case 32864: case 32838: OnFast(); break;
    case kxid::kSlow: case 32865: case 32839: OnSlow(); break;
    case kxid::kToolBox: case 32866: OnToolBox(); break;
    case kxid::kSave: m_jobRunner->OnSave(); break;
    case kxid::kMinimize: OnMinimize(); break;
    case kxid::kClose: OnExit(); break;
    case 32870: case 32834: OnChannel1(); break;
    case 32871: case 32835: OnChannel2(); break;
    case 32872: case 32836: OnDualChannel(); break;
    case 32822: OnRatio(); break;
    case 32815: OnGoogleMap(); break;
    case 32867: m_sidePanels.OnGSensor(); break;
    default: break;
    }
}
