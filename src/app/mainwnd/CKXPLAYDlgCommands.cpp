// The main window's command dispatch: the run-time skin buttons by id, and the fixed buttons and
// the video panel's menu commands, each to its handler.
#include "app/jobs/CGroupJobRunner.h"
#include "app/mainwnd/CKXPLAYDlg.h"
#include "dialogs/gsensor/CGSensor.h"
#include "dialogs/map/CMapPanel.h"

void CKXPLAYDlg::OnSkinButton(int id) {
    switch (id) {
        case kxid::kChannel2:
            OnChannel2();
            break;
        case kxid::kChannel1:
            OnChannel1();
            break;
        case kxid::kDualChannel:
            OnDualChannel();
            break;
        case kxid::kMph:
            OnSpeedMph();
            break;
        case kxid::kKmh:
            OnSpeedKmh();
            break;
        case kxid::kRotate:
            OnRotate();
            break;
        case kxid::kRepeat:
            OnRepeat();
            break;
        case kxid::kSize:
            ToggleViewSize();
            break;
        case kxid::kMapBtn:
            OnGoogleMap();
            break;
        case kxid::kDockMap:
            OnDockPanel(CMapPanel::IDD);
            break;
        case kxid::kGSensorBtn:
            m_sidePanels.OnGSensor();
            break;
        case kxid::kDockGSensor:
            m_sidePanels.OnDockPanel(CGSensor::kDialogId);
            break;
        case kxid::kColor:
            m_sidePanels.ShowColorAdjust();
            break;
        case kxid::kDelete:
            m_jobRunner->OnDelete();
            break;
        case kxid::kUnlock:
            m_jobRunner->OnUnlock();
            break;
        case kxid::kRepair:
            m_jobRunner->OnRepairVideo();
            break;
        case kxid::kKml:
            m_jobRunner->OnOutputKml();
            break;
        default:
            break;  // the side panels plug in here
    }
}

// The fixed buttons by control id; the video panel's menu items by their command ids.
void CKXPLAYDlg::OnCommand(int id) {
    switch (id) {
        case kxid::kOpen:
        case ID_VIDEO_OPEN:
            OnOpen();
            break;
        case kxid::kStop:
        case ID_VIDEO_STOP:
            OnStop();
            break;
        case kxid::kPlay:
        case ID_VIDEO_PLAYPAUSE:
        case ID_FULL_PLAYPAUSE:
            OnPlayPause();
            break;
        case kxid::kSnapshot:
        case ID_VIDEO_SNAPSHOT:
            OnSnapshot();
            break;
        case kxid::kFast:
        case ID_VIDEO_FAST:
        case ID_FULL_FAST:
            OnFast();
            break;
        case kxid::kSlow:
        case ID_VIDEO_SLOW:
        case ID_FULL_SLOW:
            OnSlow();
            break;
        case kxid::kToolBox:
        case ID_VIDEO_SETTING:
            OnToolBox();
            break;
        case kxid::kSave:
            m_jobRunner->OnSave();
            break;
        case kxid::kMinimize:
            OnMinimize();
            break;
        case kxid::kClose:
            OnExit();
            break;
        case ID_VIDEO_CH1:
        case ID_FULL_CH1:
            OnChannel1();
            break;
        case ID_VIDEO_CH2:
        case ID_FULL_CH2:
            OnChannel2();
            break;
        case ID_VIDEO_CH12:
        case ID_FULL_CH12:
            OnDualChannel();
            break;
        case ID_FULL_RATIO:
            OnRatio();
            break;
        case ID_VIDEO_MAP:
            OnGoogleMap();
            break;
        case ID_VIDEO_GSENSOR:
            m_sidePanels.OnGSensor();
            break;
        default:
            break;
    }
}
