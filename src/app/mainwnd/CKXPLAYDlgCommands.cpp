// The main window's command dispatch: the run-time skin buttons by id, and the fixed buttons and
// the video panel's menu commands, each to its handler.
#include "app/jobs/CGroupJobRunner.h"
#include "app/mainwnd/CKXPLAYDlg.h"
#include "dialogs/gsensor/CGSensor.h"
#include "dialogs/map/CMapPanel.h"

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
