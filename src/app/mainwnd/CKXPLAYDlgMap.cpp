// The main window's map panel: made when shown, deleted when hidden, docked into the window or
// floating beside it, and kept told of what plays.
#include <QTimer>

#include "app/mainwnd/CKXPLAYDlg.h"
#include "app/settings/SettingsFile.h"
#include "app/settings/StringIds.h"
#include "dialogs/map/CMapPanel.h"
#include "dialogs/map/OnlineCheck.h"
#include "engine/KX.h"
#include "platform/system/DebugLog.h"

namespace {
constexpr int kShow = 5;
}  // namespace

int MainWindowMapHost::CurFilePos() const {
    return m_dlg.Files().curFilePos;
}
int MainWindowMapHost::SelGroup() const {
    return m_dlg.Files().selGroup;
}
const std::vector<FileRowInfo>& MainWindowMapHost::FileRows() const {
    return m_dlg.Files().rows.Rows();
}
bool MainWindowMapHost::ReadGps(uint32_t listIndex, std::vector<_GpsValEntry>& out) {
    return KX_GetGPSData(m_dlg.Source().player, &out, listIndex, 1);
}
void MainWindowMapHost::ShowGoogleMap(int cmd) {
    m_dlg.ShowGoogleMap(cmd);
}
void MainWindowMapHost::OnGoogleMap() {
    m_dlg.OnGoogleMap();
}

void CKXPLAYDlg::ShowGoogleMap(int cmd, int) {
    CiGoogleMap& element = m_layout.GoogleMap();
    if (cmd == kShow) {
        m_readouts.showInfo = 1;
        ShowGpsInfo(kShow);
        if (!IsMachineOnline()) {
            WarningBox(kxstr::kNetworkNotConnected);
            return;
        }
        if (!m_pMapDlg) {
            QString why;
            m_pMapDlg = MakeMapPanel(this, &m_mapHost, m_readouts.mapProvider, &why);
            if (!m_pMapDlg) {
                // A broken installation: the panel stays closed and the window goes on.
                kxp::DebugTrace("CKXPLAYDlg::ShowGoogleMap - no map panel: %s\n",
                                why.toUtf8().constData());
                return;
            }
            m_pMapDlg->Create();
        }
        element.Bind(nullptr, m_pMapDlg);
        element.SetPresent(true);
        m_layout.Relayout(true);
        m_pMapDlg->show();
        return;
    }
    if (!m_pMapDlg) return;
    CMapPanel* panel = m_pMapDlg;
    m_pMapDlg = nullptr;
    panel->hide();
    // The panel may be the one asking (Esc): it goes once its handler has returned.
    panel->deleteLater();
    element.Bind(nullptr, nullptr);
    element.SetPresent(false);
    m_layout.Relayout(true);
}

void CKXPLAYDlg::OnGoogleMap() {
    ShowGoogleMap(m_pMapDlg ? 0 : kShow);
    UpdateFileFocus(false);
}

void CKXPLAYDlg::OnHideMap() {
    ShowGoogleMap(0);
}

void CKXPLAYDlg::SetMapProvider(int provider) {
    if (provider == m_readouts.mapProvider) return;
    m_readouts.mapProvider = provider;
    if (!m_pMapDlg) return;
    ShowGoogleMap(0);
    UpdateFileFocus(false);
    ShowGoogleMap(kShow);
    UpdateFileFocus(false);
}

void CKXPLAYDlg::OnMapRepaint() {
    if (!m_pMapDlg) return;
    m_pMapDlg->hide();
    m_pMapDlg->show();
}

void CKXPLAYDlg::OnDockPanel(int id) {
    if (m_play.viewMode == 0 || id != CMapPanel::IDD || !m_pMapDlg) return;
    bool floating = false;
    if (!m_layout.GoogleMap().IsFloating(m_pMapDlg, floating)) return;
    m_layout.GoogleMap().SetFloating(m_pMapDlg, !floating);
    m_layout.Relayout(false);
}

void CKXPLAYDlg::StartMapPanel() {
    // Once, half a second after start, the panel opened at start draws the group's track.
    QTimer::singleShot(500, this, [this] { RefreshMapTrack(); });
}

void CKXPLAYDlg::RefreshMapTrack() {
    if (m_pMapDlg) m_pMapDlg->CallPageScript(QStringLiteral("Createline"));
}

void CKXPLAYDlg::MapSample(const _GpsValEntry& sample) {
    if (m_pMapDlg) m_pMapDlg->UpdateGps(sample, m_readouts.showInfo);
}

void CKXPLAYDlg::MapStatus(int status) {
    if (!m_pMapDlg) return;
    switch (status) {
        case kMapPause:
            m_pMapDlg->SetStatusPause();
            break;
        case kMapStop:
            m_pMapDlg->SetStatusStop();
            break;
        case kMapSetMark:
            m_pMapDlg->SetStatusSetMark();
            break;
        default:
            m_pMapDlg->SetStatusReady();
            break;
    }
}

bool CKXPLAYDlg::IsInMapPanel(const QWidget* w) const {
    return m_pMapDlg && (w == m_pMapDlg || m_pMapDlg->isAncestorOf(w));
}
