// What the window does with the engine's messages: playback end, position and length, the
// G-sensor blocks, and the GPS samples with their readouts and compass.
#include <QLabel>
#include <cmath>

#include "app/controls/SkinResources.h"
#include "app/jobs/CGroupJobRunner.h"
#include "app/mainwnd/CKXPLAYDlg.h"
#include "app/settings/LangStrings.h"
#include "app/settings/UiFonts.h"
#include "engine/KX.h"
#include "platform/MessageBox.h"
#include "platform/qt/QtPlatformServices.h"

namespace {

constexpr kxp::ColorRef kSignalColour = 0x0080FF;  // orange
constexpr kxp::ColorRef kNoSignalColour = 0x404040;

QLabel* Picture(QWidget* parent, int bitmapId, const QRect& where) {
    auto* l = new QLabel(parent);
    l->setPixmap(QPixmap::fromImage(LoadSkinImage(bitmapId)));
    l->setGeometry(where);
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    l->hide();
    return l;
}

}  // namespace

// The compass picture of a heading: north for -inf..22 and 338..359, then clockwise in
// 45-degree steps.
int CompassIndex(double direction) {
    const int d = static_cast<int>(direction);
    const int r = d % 360;
    return (r >= 23 && r <= 338) ? ((r - 23) / 45 + 1) % 8 : 0;
}

void CKXPLAYDlg::InitGpsLabels() {
    // The readout row sits 30 to the right of the skin's; the record itself stays as it is, so
    // that a second window reads the same skin.
    const UiRect& row = m_p_ui_set->m_rcGpsInfo;
    const QRect info(row.x + 30, row.y, row.w, row.h);
    m_gpsIcon = Picture(this, 200, info);
    m_noGpsIcon = Picture(this, 201, info);
    const int n = info.width() + info.x() - 20;
    const QRect captions[] = {{n, 20, 30, 16}, {n + 100, 20, 30, 16}, {n + 190, 20, 60, 16}};
    const QRect labels[] = {{n + 30, 20, 70, 16}, {n + 110, 20, 70, 16}, {n + 250, 20, 70, 16}};
    const QFont font = UiFont(QStringLiteral("Arial"), 11);
    const int captionText[] = {337, 338, 339};
    for (size_t i = 0; i < 3; ++i) {
        m_gpsCaption[i] = new CTransStatic(this);
        m_gpsCaption[i]->setFont(font);
        m_gpsCaption[i]->SetTextColor(0xFFFFFF);
        m_gpsCaption[i]->setGeometry(captions[i]);
        m_gpsCaption[i]->setText(LoadLangString(uint32_t(captionText[i])));
        m_gpsCaption[i]->hide();
        m_gpsLabel[i].SetParent(this);
        m_gpsLabel[i].SetColor(kNoSignalColour);
        m_gpsLabel[i].SetRect(labels[i].x(), labels[i].y(), labels[i].width(), labels[i].height());
    }
    // The speed-unit buttons follow the readouts; the layout places them from the record.
    for (int i : {7, 8}) m_p_ui_set->m_ptButtons[i].x = n + 300;
    for (int id : {kxid::kMph, kxid::kKmh})
        if (QWidget* b = GetDlgItem(id)) b->move(n + 300, m_p_ui_set->m_ptButtons[7].y);
    if (QWidget* b = GetDlgItem(kxid::kMph)) b->show();
    m_nSpeedUnit = 0;
    m_bGpsLabels = 0;
    m_bGpsSignal = 0;
    UpdateGpsText(_GpsValEntry{});
}

void CKXPLAYDlg::InitCompass() {
    const UiRect& c = m_p_ui_set->m_rcCompass;
    m_compass = Picture(this, 247, QRect(c.x, c.y - 1, c.w, c.h));
    m_nCompassIndex = 4;
    m_compass->setPixmap(QPixmap::fromImage(LoadSkinImage(248 + m_nCompassIndex)));
    m_compass->show();
}

void CKXPLAYDlg::SetGpsSignal(bool on) {
    if (!m_bGpsLabels || !m_gpsIcon || !m_noGpsIcon) return;
    if (on == bool(m_bGpsSignal) && (m_gpsIcon->isVisible() || m_noGpsIcon->isVisible())) return;
    m_gpsIcon->setVisible(on);
    m_noGpsIcon->setVisible(!on);
    for (CTextLabel& l : m_gpsLabel) l.SetColor(on ? kSignalColour : kNoSignalColour);
    m_bGpsSignal = on;
    update();
}

void CKXPLAYDlg::ShowGpsInfo(int show) {
    // The readouts exist only with the GPS features of the skin.
    const bool built = m_gpsCaption[2] && m_gpsIcon && m_noGpsIcon;
    if (show != m_bGpsLabels) {
        if (built) {
            m_gpsCaption[2]->setVisible(show != 0);
            for (CTextLabel& l : m_gpsLabel) l.Show(show != 0);
            if (m_compass) m_compass->setVisible(show != 0);
            if (QWidget* b = GetDlgItem(kxid::kMph)) b->setVisible(m_nSpeedUnit == 0);
            if (QWidget* b = GetDlgItem(kxid::kKmh)) b->setVisible(m_nSpeedUnit != 0);
        }
        m_bGpsLabels = m_bShowGpsInfo = show;
    }
    if (!built) return;
    if (show) {
        SetGpsSignal(false);
        m_noGpsIcon->show();
        m_gpsIcon->hide();
    } else {
        m_noGpsIcon->hide();
        m_gpsIcon->hide();
        for (int id : {kxid::kMph, kxid::kKmh})
            if (QWidget* b = GetDlgItem(id)) b->hide();
    }
    update();
}

void CKXPLAYDlg::UpdateGpsText(const _GpsValEntry& g) {
    if (g.dLongitude == 0) {
        m_gpsLabel[0].SetText(QStringLiteral("-"));
    } else {
        SetGpsSignal(true);
        m_gpsLabel[0].SetText(
            QString::asprintf(g.dLongitude > 0 ? "%.4f E      " : "%.4f W      ", g.dLongitude));
    }
    if (g.dLatitude == 0) {
        m_gpsLabel[1].SetText(QStringLiteral("-"));
    } else {
        SetGpsSignal(true);
        m_gpsLabel[1].SetText(
            QString::asprintf(g.dLatitude > 0 ? "%.4f N        " : "%.4f S        ", g.dLatitude));
    }
    if (g.dSpeed == 0 && g.dLongitude == 0 && g.dLatitude == 0) {
        SetGpsSignal(false);
        m_gpsLabel[2].SetText(QStringLiteral("    -    "));
        return;
    }
    SetGpsSignal(true);
    const double speed = m_nSpeedUnit == 1 ? g.dSpeed * 0.6214 : g.dSpeed;
    m_gpsLabel[2].SetText(QString::asprintf("%3.1f                   ", speed));
}

void CKXPLAYDlg::OnGpsSample(const _GpsValEntry& received) {
    if (m_bShowGpsInfo) {
        _GpsValEntry copy = received;
        if (copy.bFix == 0) copy.dLatitude = copy.dLongitude = copy.dSpeed = 0;
        // A drive in this box is shown on the Google page: an open Baidu page is replaced by
        // it, since changing the provider alone would leave the Baidu page showing.
        if (m_nMapProvider == 1 && copy.dLatitude >= 22 && copy.dLatitude <= 25 &&
            copy.dLongitude >= 120 && copy.dLongitude <= 122)
            SetMapProvider(0);
        UpdateGpsText(copy);
        m_nCompassIndex = CompassIndex(copy.dDirection);
        if (m_compass)
            m_compass->setPixmap(QPixmap::fromImage(LoadSkinImage(248 + m_nCompassIndex)));
    }
    // The map follows the drive whether or not the readouts are shown.
    MapSample(received);
}

void CKXPLAYDlg::OnPlayPosition(int frame) {
    // A position queued before the user took the thumb must not pull it away from the pointer.
    // Only the slider repaints: thirty whole-window repaints a second would cost more than the
    // video itself.
    if (!m_bSeeking && !m_sliderPos.IsDragging()) m_sliderPos.SetPos(frame);
    m_sidePanels.OnPlayPosition(m_sliderPos.PosToPixel(frame), frame, m_b1024x768);
}

// A recording of the list that does not open when it is played (damaged since it was listed,
// changed, or its card went away): the user is told; the list stays as it is.
void CKXPLAYDlg::OnPlayRefused(int index) {
    if (!m_pFileRows.Row(index)) return;
    m_bPaused = 1;
    UpdatePlayButton();
    WarningBox(302);
}

kxp::LRESULT CKXPLAYDlg::OnMessage(kxp::Message& msg) {
    const bool playable = m_cSourceKind == 'L' || m_cSourceKind == 'F' || m_cSourceKind == 'C';
    if (m_sidePanels.OnMessage(msg)) return 0;
    if (kxp::LRESULT r = 0; m_jobRunner->HandleMessage(msg, &r)) return r;
    switch (msg.id) {
    case UWM_PLAY_FINISHED:
        if (!playable) break;
        m_bPaused = 1;
        UpdatePlayButton();
        m_nSpeed = 4;
        KX_SetSpeed(m_pPlayer, 4);
        if (QWidget* s = GetDlgItem(kxid::kSnapshot)) s->setEnabled(true);
        break;
    case UWM_PLAY_POSITION:
        OnPlayPosition(int(msg.lParam));
        break;
    case UWM_PLAY_LENGTH:
        m_nSliderMax = std::max(int(msg.lParam) - 1, 0);
        break;
    case UWM_PLAY_REFRESH:
        m_sliderPos.SetRange(0, m_nSliderMax, false);
        m_sidePanels.OnPlayRefresh();
        break;
    case UWM_GSENSOR_HEADER:
        if (auto* h = msg.Payload<GSensorHeaderPayload>()) {
            m_gsHeader = *h;
            m_sidePanels.OnGSensorHeader(*h);
        }
        break;
    case UWM_GSENSOR_DATA:
        // The block carries its own count; the copy never reads past it.
        if (auto* d = msg.Payload<GSensorDataPayload>()) {
            m_pGsData = *d;
            m_sidePanels.OnGSensorData(*d);
        }
        break;
    case UWM_GPS_SAMPLE:
        if (auto* g = msg.Payload<_GpsValEntry>()) OnGpsSample(*g);
        break;
    case UWM_ENABLE_CONTROLS:
        SetButtonState(3, false);
        m_grid.setEnabled(true);
        m_listFiles.setEnabled(true);
        break;
    case UWM_DISABLE_CONTROLS:
        SetButtonState(2, false);
        m_listFiles.setEnabled(false);
        m_grid.setEnabled(false);
        break;
    case UWM_SEEK_DONE:
        if (msg.wParam == 1 ? m_bPaused != 1 : (m_bWasPaused == 0 && m_bPaused == 1))
            OnPlayPause();
        m_listFiles.setEnabled(true);
        m_grid.setEnabled(true);
        update();
        break;
    case UWM_PLAY_NEXT:
        return OnPlayNext(msg.lParam);
    case UWM_PLAY_REFUSED:
        OnPlayRefused(int(msg.lParam));
        break;
    case UWM_SOURCE_REMOVED:
        return OnSourceRemoved(msg.wParam, msg.lParam);
    case UWM_OPEN_TOOLBOX:
        if (m_cStartCmd == 'f') OnToolBox();
        break;
    case UWM_SLIDER_MOVING:
        OnSliderMoving(int(msg.wParam), int(msg.lParam));
        break;
    case UWM_SLIDER_MOVED:
        OnSliderMoved(int(msg.wParam), int(msg.lParam));
        break;
    case kxp::WM_SYSCOMMAND:
        OnSysCommand(int(msg.wParam));
        break;
    case UWM_HIDE_MAP:
        OnHideMap();
        break;
    case UWM_DOCK_PANEL:
        OnDockPanel(int(msg.wParam));
        break;
    case UWM_MAP_REPAINT:
        OnMapRepaint();
        break;
    default:
        break;
    }
    return 0;
}
