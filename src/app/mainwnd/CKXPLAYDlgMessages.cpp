// What the window does with the engine's messages: playback end, position and length, the
// G-sensor blocks, and the GPS samples with their readouts and compass.
#include <QLabel>
#include <cmath>

#include "app/controls/SkinResources.h"
#include "app/controls/SkinTable.h"
#include "app/jobs/CGroupJobRunner.h"
#include "app/mainwnd/CKXPLAYDlg.h"
#include "app/settings/LangStrings.h"
#include "app/settings/StringIds.h"
#include "app/settings/UiFonts.h"
#include "engine/KX.h"
#include "platform/messages/MessageBox.h"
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
    m_readouts.gpsIcon = Picture(this, kxskin::kGpsOn, info);
    m_readouts.noGpsIcon = Picture(this, kxskin::kGpsOff, info);
    const int n = info.width() + info.x() - 20;
    const QRect captions[] = {{n, 20, 30, 16}, {n + 100, 20, 30, 16}, {n + 190, 20, 60, 16}};
    const QRect labels[] = {{n + 30, 20, 70, 16}, {n + 110, 20, 70, 16}, {n + 250, 20, 70, 16}};
    const QFont font = UiFont(QStringLiteral("Arial"), 11);
    const uint32_t captionText[] = {kxstr::kLongitude, kxstr::kLatitude, kxstr::kSpeed};
    for (size_t i = 0; i < 3; ++i) {
        m_readouts.captions[i] = new CTransStatic(this);
        m_readouts.captions[i]->setFont(font);
        m_readouts.captions[i]->SetTextColor(0xFFFFFF);
        m_readouts.captions[i]->setGeometry(captions[i]);
        m_readouts.captions[i]->setText(LoadLangString(captionText[i]));
        m_readouts.captions[i]->hide();
        m_readouts.labels[i].SetParent(this);
        m_readouts.labels[i].SetColor(kNoSignalColour);
        m_readouts.labels[i].SetRect(labels[i].x(), labels[i].y(), labels[i].width(),
                                     labels[i].height());
    }
    // The speed-unit buttons follow the readouts; the layout places them from the record.
    for (int i : {7, 8}) m_p_ui_set->m_ptButtons[i].x = n + 300;
    for (int id : {kxid::kMph, kxid::kKmh})
        if (QWidget* b = GetDlgItem(id)) b->move(n + 300, m_p_ui_set->m_ptButtons[7].y);
    if (QWidget* b = GetDlgItem(kxid::kMph)) b->show();
    m_readouts.speedUnit = 0;
    m_readouts.shown = 0;
    m_readouts.signal = false;
    UpdateGpsText(_GpsValEntry{});
}

void CKXPLAYDlg::InitCompass() {
    const UiRect& c = m_p_ui_set->m_rcCompass;
    m_readouts.compass = Picture(this, kxskin::kCompass, QRect(c.x, c.y - 1, c.w, c.h));
    m_readouts.compassIndex = 4;
    m_readouts.compass->setPixmap(
        QPixmap::fromImage(LoadSkinImage(kxskin::kCompassNorth + m_readouts.compassIndex)));
    m_readouts.compass->show();
}

void CKXPLAYDlg::SetGpsSignal(bool on) {
    if (!m_readouts.shown || !m_readouts.gpsIcon || !m_readouts.noGpsIcon) return;
    if (on == bool(m_readouts.signal) &&
        (m_readouts.gpsIcon->isVisible() || m_readouts.noGpsIcon->isVisible()))
        return;
    m_readouts.gpsIcon->setVisible(on);
    m_readouts.noGpsIcon->setVisible(!on);
    for (CTextLabel& l : m_readouts.labels) l.SetColor(on ? kSignalColour : kNoSignalColour);
    m_readouts.signal = on;
    update();
}

void CKXPLAYDlg::ShowGpsInfo(int show) {
    // The readouts exist only with the GPS features of the skin.
    const bool built = m_readouts.captions[2] && m_readouts.gpsIcon && m_readouts.noGpsIcon;
    if (show != m_readouts.shown) {
        if (built) {
            m_readouts.captions[2]->setVisible(show != 0);
            for (CTextLabel& l : m_readouts.labels) l.Show(show != 0);
            if (m_readouts.compass) m_readouts.compass->setVisible(show != 0);
            if (QWidget* b = GetDlgItem(kxid::kMph)) b->setVisible(m_readouts.speedUnit == 0);
            if (QWidget* b = GetDlgItem(kxid::kKmh)) b->setVisible(m_readouts.speedUnit != 0);
        }
        m_readouts.shown = m_readouts.showInfo = show;
    }
    if (!built) return;
    if (show) {
        SetGpsSignal(false);
        m_readouts.noGpsIcon->show();
        m_readouts.gpsIcon->hide();
    } else {
        m_readouts.noGpsIcon->hide();
        m_readouts.gpsIcon->hide();
        for (int id : {kxid::kMph, kxid::kKmh})
            if (QWidget* b = GetDlgItem(id)) b->hide();
    }
    update();
}

void CKXPLAYDlg::UpdateGpsText(const _GpsValEntry& g) {
    if (g.dLongitude == 0) {
        m_readouts.labels[0].SetText(QStringLiteral("-"));
    } else {
        SetGpsSignal(true);
        m_readouts.labels[0].SetText(
            QString::asprintf(g.dLongitude > 0 ? "%.4f E      " : "%.4f W      ", g.dLongitude));
    }
    if (g.dLatitude == 0) {
        m_readouts.labels[1].SetText(QStringLiteral("-"));
    } else {
        SetGpsSignal(true);
        m_readouts.labels[1].SetText(
            QString::asprintf(g.dLatitude > 0 ? "%.4f N        " : "%.4f S        ", g.dLatitude));
    }
    if (g.dSpeed == 0 && g.dLongitude == 0 && g.dLatitude == 0) {
        SetGpsSignal(false);
        m_readouts.labels[2].SetText(QStringLiteral("    -    "));
        return;
    }
    SetGpsSignal(true);
    const double speed = m_readouts.speedUnit == 1 ? g.dSpeed * 0.6214 : g.dSpeed;
    m_readouts.labels[2].SetText(QString::asprintf("%3.1f                   ", speed));
}

void CKXPLAYDlg::OnGpsSample(const _GpsValEntry& received) {
    if (m_readouts.showInfo) {
        _GpsValEntry copy = received;
        if (copy.bFix == 0) copy.dLatitude = copy.dLongitude = copy.dSpeed = 0;
        // A drive in this box is shown on the Google page: an open Baidu page is replaced by
        // it, since changing the provider alone would leave the Baidu page showing.
        if (m_readouts.mapProvider == 1 && copy.dLatitude >= 22 && copy.dLatitude <= 25 &&
            copy.dLongitude >= 120 && copy.dLongitude <= 122)
            SetMapProvider(0);
        UpdateGpsText(copy);
        // The needle's picture is loaded and repainted only when the heading moves it.
        const int index = CompassIndex(copy.dDirection);
        if (index != m_readouts.compassIndex && m_readouts.compass)
            m_readouts.compass->setPixmap(
                QPixmap::fromImage(LoadSkinImage(kxskin::kCompassNorth + index)));
        m_readouts.compassIndex = index;
    }
    // The map follows the drive whether or not the readouts are shown.
    MapSample(received);
}

void CKXPLAYDlg::OnPlayPosition(int frame) {
    // A position queued before the user took the thumb must not pull it away from the pointer.
    // Only the slider repaints: thirty whole-window repaints a second would cost more than the
    // video itself.
    if (!m_play.seeking && !m_sliderPos.IsDragging()) m_sliderPos.SetPos(frame);
    m_sidePanels.OnPlayPosition(m_sliderPos.PosToPixel(frame), frame, m_play.is1024x768);
}

// A recording of the list that does not open when it is played (damaged since it was listed,
// changed, or its card went away): the user is told; the list stays as it is.
void CKXPLAYDlg::OnPlayRefused(int index) {
    if (!m_files.rows.Row(index)) return;
    m_play.paused = true;
    UpdatePlayButton();
    WarningBox(kxstr::kNoVideoData);
}

kxp::LRESULT CKXPLAYDlg::OnMessage(kxp::Message& msg) {
    const bool playable = Playable(m_source.kind);
    if (m_sidePanels.OnMessage(msg)) return 0;
    if (kxp::LRESULT r = 0; m_jobRunner->HandleMessage(msg, &r)) return r;
    switch (msg.id) {
        case UWM_PLAY_FINISHED:
            if (!playable) break;
            m_play.paused = true;
            UpdatePlayButton();
            m_play.speed = 4;
            KX_SetSpeed(m_source.player, 4);
            if (QWidget* s = GetDlgItem(kxid::kSnapshot)) s->setEnabled(true);
            break;
        case UWM_PLAY_POSITION:
            OnPlayPosition(int(msg.lParam));
            break;
        case UWM_PLAY_LENGTH:
            m_play.sliderMax = std::max(int(msg.lParam) - 1, 0);
            break;
        case UWM_PLAY_REFRESH:
            m_sliderPos.SetRange(0, m_play.sliderMax, false);
            m_sidePanels.OnPlayRefresh();
            break;
        case UWM_GSENSOR_HEADER:
            if (auto* h = msg.Payload<GSensorHeaderPayload>()) {
                m_readouts.gsHeader = *h;
                m_sidePanels.OnGSensorHeader(*h);
            }
            break;
        case UWM_GSENSOR_DATA:
            // The block carries its own count; the copy never reads past it.
            if (auto* d = msg.Payload<GSensorDataPayload>()) {
                m_readouts.gsData = *d;
                m_sidePanels.OnGSensorData(*d);
            }
            break;
        case UWM_GPS_SAMPLE:
            if (auto* g = msg.Payload<_GpsValEntry>()) OnGpsSample(*g);
            break;
        case UWM_ENABLE_CONTROLS:
            SetButtonState(ButtonState::Ready, false);
            m_grid.setEnabled(true);
            m_listFiles.setEnabled(true);
            break;
        case UWM_DISABLE_CONTROLS:
            SetButtonState(ButtonState::NoSource, false);
            m_listFiles.setEnabled(false);
            m_grid.setEnabled(false);
            break;
        case UWM_SEEK_DONE:
            if (msg.wParam == 1 ? !m_play.paused : (!m_play.wasPaused && m_play.paused))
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
            if (m_source.startCmd == 'f') OnToolBox();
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
