#include "dialogs/CSidePanels.h"

#include "app/controls/WindowMessages.h"
#include "app/layout/CObjLayout.h"
#include "app/settings/LangStrings.h"
#include "app/settings/StringIds.h"
#include "dialogs/coloradjust/CColorAdjustDlg.h"
#include "dialogs/gsensor/CGSensor.h"
#include "platform/display/Screen.h"
#include "platform/messages/MessageBox.h"

namespace {
constexpr int kShow = 5;
constexpr int kColorPanelAbove = 160;  // the colour panel's top lies this far above the bottom

// A panel that asked for its own removal may still be inside its handler: it goes later.
void Remove(QWidget* panel) {
    // The panel vanishes from the screen now, but the object lives until control is back in the
    // event loop. The caller has to clear the host's pointer itself.
    panel->hide();
    panel->deleteLater();
}
}  // namespace

void CSidePanels::ShowGSensor(int cmd) {
    CGSensor*& dlg = m_host.GSensorDlg();
    CObjLayout& layout = m_host.PanelLayout();
    CiGSensor& element = layout.GSensor();
    if (cmd == kShow) {
        if (dlg) return;
        dlg = new CGSensor(m_host.PanelOwner());
        dlg->setWindowFlag(Qt::FramelessWindowHint);
        if (UI_SET* ui = layout.UiSet()) dlg->SetBkColor(ui->m_crGsensorBk);
        // The element gets its panel and its flags before Relayout, so that this layout pass
        // already makes room for it. The float wish is cleared for each new panel.
        element.Bind(nullptr, dlg);
        element.SetFloatWanted(false);
        element.SetPresent(true);
        layout.Relayout(true);
        dlg->show();
        // A recording already open shows its curves at once.
        const std::vector<GSENSOR_VALENTRY>& copy = m_host.GSensorDataCopy();
        if (!copy.empty()) {
            dlg->SetSource(m_host.GSensorHeaderCopy());
            dlg->SetSamples(copy.data(), copy.size());
            dlg->ScaleToWindow();
        }
        return;
    }
    if (!dlg) return;
    Remove(dlg);
    // dlg refers to the host's own pointer, so from here on the other methods treat the panel as
    // gone.
    dlg = nullptr;
    element.Bind(nullptr, nullptr);
    element.SetPresent(false);
    layout.Relayout(true);
}

void CSidePanels::OnGSensor() {
    CObjLayout& layout = m_host.PanelLayout();
    if (!m_host.GSensorDlg()) {
        const kxp::ScreenSize screen = kxp::GetScreenSize();
        if (screen.width < 1024 || screen.height < 768)
            kxp::AppMessageBox(LoadLangString(kxstr::kScreenTooSmall).toStdU16String(),
                               kxp::MB_OK | kxp::MB_ICONINFORMATION);
        ShowGSensor(kShow);
        layout.LayoutFooter();
        if (CGSensor* dlg = m_host.GSensorDlg()) dlg->SetViewSize(m_host.PanelViewMode());
    } else {
        ShowGSensor(0);
        layout.LayoutFooter();
    }
    m_host.PanelFocusBack();
}

bool CSidePanels::OnDockPanel(int dialogId) {
    if (dialogId != CGSensor::kDialogId) return false;
    CGSensor* dlg = m_host.GSensorDlg();
    // True says that the message was for this panel, even when nothing changes because the view
    // mode is 0 or no panel exists.
    if (m_host.PanelViewMode() == 0 || !dlg) return true;
    CiGSensor& element = m_host.PanelLayout().GSensor();
    bool floating = false;
    if (element.IsFloating(dlg, floating)) {
        element.SetFloating(dlg, !floating);
        m_host.PanelLayout().Relayout(false);
    }
    return true;
}

void CSidePanels::ShowColorAdjust() {
    CColorAdjustDlg*& dlg = m_host.ColorAdjustDlg();
    if (dlg) {
        const bool shown = dlg->isVisible();
        Remove(dlg);
        dlg = nullptr;
        // Esc only hid it: the click that finds it hidden opens it again.
        if (shown) return;
    }
    dlg = new CColorAdjustDlg(&m_host);
    const QRect owner = m_host.PanelOwner()->frameGeometry();
    // The panel's outer corner (caption included) goes there.
    dlg->resize(CColorAdjustDlg::kWidth, CColorAdjustDlg::kHeight);
    // An owner at (100, 50) with 1200 x 800 puts the panel at (1300, 690): 100 + 1200, and 50 +
    // 800 - 160.
    dlg->move(owner.x() + owner.width(), owner.y() + owner.height() - kColorPanelAbove);
    dlg->show();
}

bool CSidePanels::OnMessage(const kxp::Message& msg) {
    if (msg.id == UWM_SHOW_GSENSOR) {
        OnGSensor();
        return true;
    }
    if (msg.id == UWM_DOCK_PANEL) return OnDockPanel(static_cast<int>(msg.wParam));
    return false;
}

void CSidePanels::OnGSensorHeader(const GSensorHeader& header) {
    if (CGSensor* dlg = m_host.GSensorDlg()) dlg->SetSource(header);
}

void CSidePanels::OnGSensorData(const std::vector<GSENSOR_VALENTRY>& samples) {
    if (CGSensor* dlg = m_host.GSensorDlg()) dlg->SetSamples(samples.data(), samples.size());
}

// An offset of 100 gives 110 on other screens; on 1024 x 768 it gives 59 in view mode 5 and 49 in
// the other modes.
double CSidePanels::CursorXOf(int sliderOffset, bool is1024x768, int viewMode) {
    if (!is1024x768) return sliderOffset + 10;
    return viewMode == 5 ? sliderOffset * 0.42 + 17 : sliderOffset * 0.31 + 18;
}

void CSidePanels::OnPlayPosition(int sliderOffset, int frame, bool is1024x768) {
    if (CGSensor* dlg = m_host.GSensorDlg())
        dlg->SetPlayTime(CursorXOf(sliderOffset, is1024x768, m_host.PanelViewMode()), frame);
}

void CSidePanels::OnPlayRefresh() {
    if (CGSensor* dlg = m_host.GSensorDlg()) dlg->ScaleToWindow();
}

void CSidePanels::OnViewSizeChange(int viewMode) {
    if (CGSensor* dlg = m_host.GSensorDlg()) {
        dlg->SetViewSize(viewMode);
        dlg->ScaleToWindow();
    }
}

void CSidePanels::DestroyPanels() {
    if (CGSensor*& gs = m_host.GSensorDlg()) {
        // The layout element lets go of the panel before the delete, so that it is not left with a
        // pointer to a destroyed widget.
        m_host.PanelLayout().GSensor().Bind(nullptr, nullptr);
        m_host.PanelLayout().GSensor().SetPresent(false);
        delete gs;
        gs = nullptr;
    }
    if (CColorAdjustDlg*& ca = m_host.ColorAdjustDlg()) {
        delete ca;
        ca = nullptr;
    }
}
