#include "app/layout/CObjLayout.h"

#include "app/controls/CColorListCtrl.h"
#include "app/controls/CGridCtrl.h"
#include "app/controls/CTextProgressCtrl.h"
#include "app/controls/CVxSkinButton.h"
#include "app/layout/ButtonGroups.h"
#include "app/settings/LangStrings.h"
#include "platform/display/Screen.h"

namespace {

constexpr char kCaption[] = "KX Player";
constexpr kxp::ColorRef kWhite = 0xFFFFFF;
constexpr kxp::ColorRef kHeaderFill = 0x808080;

}  // namespace

CObjLayout::CObjLayout(UI_SET* uiSet, QWidget* owner) : m_p_ui_set(uiSet), m_pOwner(owner) {
    // The date grid and the file list are always there; the side panels come and go.
    m_fileGrid.SetPresent(true);
    m_fileList.SetPresent(true);
}

// Null when no hook is set or the window lacks the control, so callers must be ready for null.
QWidget* CObjLayout::Control(int id) const {
    return m_hooks.control ? m_hooks.control(id) : nullptr;
}

int CObjLayout::ViewMode() const {
    return m_hooks.viewMode ? m_hooks.viewMode() : kViewModeSmall;
}

void CObjLayout::MoveItem(QWidget* window, int x, int y, int w, int h) {
    if (!window) return;
    window->setGeometry(x, y, w, h);
    window->update();
}

void CObjLayout::Init(QWidget* owner, LayoutHooks hooks) {
    if (!owner) return;
    m_pOwner = owner;
    m_hooks = std::move(hooks);
    UI_SET& ui = *m_p_ui_set;

    m_body.Bind(owner, owner, m_p_ui_set);
    m_view.Bind(owner, Control(kxid::kDisplay1), m_p_ui_set);
    m_progress.Bind(owner, Control(kxid::kProgress), m_p_ui_set);
    m_slider.Bind(owner, Control(kxid::kSliderPos), m_p_ui_set);
    m_fileGrid.Bind(owner, Control(kxid::kGrid), m_p_ui_set);
    m_fileList.Bind(owner, Control(kxid::kList), m_p_ui_set);
    m_fileList.SetScale(0.25f);
    // Bind takes whatever window it is given, null included. Each panel is handed its own window
    // back, or one bound before Init would be lost.
    m_map.Bind(owner, m_map.Window(), m_p_ui_set);
    m_gsensor.Bind(owner, m_gsensor.Window(), m_p_ui_set);
    m_volume.Bind(owner, Control(kxid::kSliderVolume), m_p_ui_set);
    m_button.Bind(owner, nullptr, m_p_ui_set);
    // The groups are set further down, so on a first Init this only stores the flag; the off
    // picture comes from kButtonSkins.
    m_button.SetRepeat(0);

    for (int g = 0; g < kGroupCount; ++g) m_nGroupCount[g] = kGroupCounts[g];
    for (int g = 0; g < 5; ++g) {
        const auto ids = ButtonGroup(g);
        for (int k = 0; k < int(ids.size()); ++k)
            m_items[g][k].Bind(owner, Control(ids[k]), m_p_ui_set);
    }
    // The button element keeps a pointer into m_items, so this object has to stay where it is in
    // memory.
    m_button.SetGroups(m_items);

    if (auto* bar = qobject_cast<CTextProgressCtrl*>(Control(kxid::kProgress))) {
        bar->SetRange(0, 100);
        bar->SetPos(0);
        bar->SetBarColor(ui.m_crProgress[0]);
        bar->SetBkColor(ui.m_crProgress[1]);
        bar->SetTextColor(ui.m_crProgress[2]);
        bar->SetTextBkColor(ui.m_crProgress[3]);
    }
    if (QWidget* bar = Control(kxid::kProgress)) bar->hide();

    m_body.SetRect(QRect(ui.m_rcWindow.x, ui.m_rcWindow.y, ui.m_rcWindow.w, ui.m_rcWindow.h));
    m_body.MoveTo(owner);
    m_fileGrid.SetRect(
        QRect(ui.m_rcFileGrid.x, ui.m_rcFileGrid.y, ui.m_rcFileGrid.w, ui.m_rcFileGrid.h));

    // Skins; every skinned button takes the size of one frame of its strip.
    for (const ButtonSkin& s : kButtonSkins)
        if (auto* b = qobject_cast<CVxSkinButton*>(Control(s.controlId))) b->SetSkin(s.bitmapId);
    // These two positions last until the Relayout at the end of Init, which places both buttons
    // from the computed window width: minimise at width - 75, close at width - 50.
    if (QWidget* b = Control(kxid::kMinimize)) b->move(ui.m_ptMinBtn.x, ui.m_ptMinBtn.y);
    if (QWidget* b = Control(kxid::kClose)) b->move(ui.m_ptCloseBtn.x, ui.m_ptCloseBtn.y);
    if (m_hooks.updatePlayButton) m_hooks.updatePlayButton();

    // Both dock buttons use skin 224, so one size serves for the two.
    const QSize dock = DefaultButtonSize(kxid::kDockGSensor);
    m_dockGs.Bind(owner, Control(kxid::kDockGSensor), m_p_ui_set);
    m_dockGs.SetRect(QRect(QPoint(0, 0), dock));
    m_dockMap.Bind(owner, Control(kxid::kDockMap), m_p_ui_set);
    m_dockMap.SetRect(QRect(QPoint(0, 0), dock));

    owner->setWindowTitle(QString::fromLatin1(kCaption));

    if (auto* grid = qobject_cast<CGridCtrl*>(Control(kxid::kGrid))) grid->SetBkColor(kWhite);
    if (auto* list = qobject_cast<CColorListCtrl*>(Control(kxid::kList))) {
        list->SetTextColor(ui.m_crListText);
        list->SetBkColor(kWhite);
        list->SetHeaderTextColor(kWhite);
        list->SetHeaderBkColor(kHeaderFill);
        for (int i = 0; i < 4; ++i) list->SetRowColor(i, ui.m_crRows[i]);
    }

    InitToolTips();

    // The current channel's button stays lit; both pictures start in the dual view.
    const int channels[3] = {kxid::kChannel2, kxid::kChannel1, kxid::kDualChannel};
    for (int id : channels) {
        if (auto* b = qobject_cast<CVxSkinButton*>(Control(id))) {
            b->SetLockHover(true);
            b->SetHighlight(id == kxid::kDualChannel);
        }
    }

    for (CObjLayoutBase* e :
         {static_cast<CObjLayoutBase*>(&m_fileGrid), static_cast<CObjLayoutBase*>(&m_fileList)}) {
        if (e->Window() && e->IsPresent()) e->Window()->show();
        e->SetShown(e->IsPresent());
    }

    // The screen is read here once; later layouts go on using these stored values.
    const kxp::ScreenSize screen = kxp::GetScreenSize();
    m_nScreenWidth = screen.width;
    m_nScreenHeight = screen.height;
    m_b1024x768 = screen.width == 1024 && screen.height == 768;
    // Examples: a 768 high screen gives 736, one of 600 or 720 gives 568, and one of 900 leaves
    // the record alone. ComputeLayout does not read this height; it takes the window's height from
    // the bottom of the file list.
    if (m_b1024x768 || screen.height == 768)
        ui.m_rcWindow.h = 736;
    else if (screen.height >= 600 && screen.height < 768)
        ui.m_rcWindow.h = 568;

    // The flag may be set before the panel has a window; CurrentInputs counts such a panel as
    // absent, so no room is kept for it.
    m_gsensor.SetPresent(ui.m_bGsensorDef != 0);
    m_map.SetRect(QRect(ui.m_ptGoogleMap.x, ui.m_ptGoogleMap.y, 300, 300));

    Relayout(true);
}

// Each text is built afresh, so calling this again replaces the tooltips and does not add a second
// degree suffix.
void CObjLayout::InitToolTips() {
    for (const ButtonTip& tip : kButtonTips) {
        QWidget* w = Control(tip.controlId);
        if (!w) continue;
        QString text = tip.fixed ? QString::fromLatin1(tip.fixed) : LoadLangString(tip.stringId);
        if (tip.controlId == kxid::kRotate) text += QStringLiteral(" 180\u00B0");
        w->setToolTip(text);
    }
}

LayoutInputs CObjLayout::CurrentInputs() const {
    LayoutInputs in;
    in.viewMode = ViewMode();
    in.screen = QSize(m_nScreenWidth, m_nScreenHeight);
    if (m_pOwner) in.windowPos = m_pOwner->geometry().topLeft();
    auto panel = [](const CObjLayoutBase& e) {
        PanelInput p;
        QWidget* w = e.Window();
        p.present = e.IsPresent() && w;
        p.floating = p.present && w->isWindow();
        // The place of a floating panel is passed on so that the G-sensor can be resized without
        // being moved.
        if (p.floating) p.screenPos = w->geometry().topLeft();
        return p;
    };
    in.map = panel(m_map);
    in.gsensor = panel(m_gsensor);
    for (int g = 0; g < 5; ++g) {
        for (int id : ButtonGroup(g)) {
            QWidget* w = Control(id);
            if (!w) continue;
            // isHidden, unlike !isVisible, stays false for a button that merely waits for its
            // parent to be shown. ComputeLayout closes the file row over hidden buttons: with
            // Snapshot hidden, Save moves from x 106 to 61.
            if (w->isHidden()) in.hiddenButtons.insert(id);
            int fw = 0, fh = 0;
            if (auto* b = qobject_cast<CVxSkinButton*>(w)) b->GetSkinSize(fw, fh);
            // An empty size is left out, so that ComputeLayout falls back to the default size from
            // the skin table.
            if (fw > 0 && fh > 0) in.buttonSizes[id] = QSize(fw, fh);
        }
    }
    in.ui = *m_p_ui_set;
    return in;
}

// DockWindow leaves a panel alone when it is already as wanted. One that does change is left
// hidden until ShowPanels runs at the end of Relayout.
void CObjLayout::DockPass(CObjLayoutBase& panel) {
    QWidget* w = panel.Window();
    if (!panel.IsPresent() || !w) return;
    CObjLayoutBase::DockWindow(w, m_pOwner, !panel.IsFloatWanted());
}

void CObjLayout::Relayout(bool dockPass) {
    if (!m_pOwner) return;
    // This has to come before CurrentInputs, which reads from the windows whether each panel
    // floats and where it is.
    if (dockPass) {
        DockPass(m_map);
        DockPass(m_gsensor);
    }
    const LayoutResult r = ComputeLayout(CurrentInputs());

    // Hold the window's painting while the view changes size, so it is drawn once.
    const bool lock = m_view.WidthChanged(r) && m_pOwner->updatesEnabled();
    // Painting is held only if it was enabled before, so a hold set by a caller is not released
    // below. The width test above must precede m_view.Layout, which stores the new width and would
    // make it false.
    if (lock) m_pOwner->setUpdatesEnabled(false);
    m_view.Layout(r);
    m_body.Layout(r);
    m_button.Layout(r);
    m_progress.Layout(r);
    for (CObjLayoutBase* e :
         {static_cast<CObjLayoutBase*>(&m_fileGrid), static_cast<CObjLayoutBase*>(&m_fileList)}) {
        if (QWidget* w = e->Window()) w->setVisible(e->IsPresent());
        e->SetShown(e->IsPresent());
    }
    m_gsensor.Layout(r);
    m_fileList.Layout(r);
    m_fileGrid.Layout(r);
    m_map.Layout(r);
    ApplyFooter(r);
    m_slider.Layout(r);
    for (int i = 0; i < 2; ++i)
        if (QWidget* b = Control(i == 0 ? kxid::kMph : kxid::kKmh)) b->move(r.unitButtons[i]);
    m_last = r;

    const int gridHeight = r.Control(kxid::kGrid).height();
    // The height and m_last are stored before the hook runs: the hook can read the new layout, and
    // a nested layout of the same height does not call it again.
    if (gridHeight != m_nLastGridHeight) {
        m_nLastGridHeight = gridHeight;
        if (m_hooks.gridResized) m_hooks.gridResized();
    }
    if (lock) m_pOwner->setUpdatesEnabled(true);
    ShowPanels();
}

void CObjLayout::ShowPanels() {
    for (CObjLayoutBase* e :
         {static_cast<CObjLayoutBase*>(&m_gsensor), static_cast<CObjLayoutBase*>(&m_map)}) {
        QWidget* w = e->Window();
        if (!w || !e->IsPresent()) continue;
        w->show();
        w->update();
    }
}

void CObjLayout::ApplyFooter(const LayoutResult& r) {
    for (int id : {kxid::kSpeaker, kxid::kSliderVolume}) {
        QWidget* w = Control(id);
        const QRect rect = r.Control(id);
        if (w && w->geometry() != rect) w->setGeometry(rect);
    }
    for (int id : r.hiddenControls)
        if (QWidget* w = Control(id)) w->hide();
}

// Computes a whole layout but applies only part of it: the grid, the list and the window stay put,
// m_last is not updated, and no panel is docked, floated or shown.
void CObjLayout::LayoutFooter() {
    if (!m_pOwner) return;
    const LayoutResult r = ComputeLayout(CurrentInputs());
    m_map.Layout(r);
    m_gsensor.Layout(r);
    ApplyFooter(r);
}

// Qt merges pending updates into one paint event. Updates are enabled afterwards whatever they
// were before, so a caller's own hold on painting ends here.
void CObjLayout::Repaint() {
    if (!m_pOwner) return;
    m_pOwner->setUpdatesEnabled(false);
    m_pOwner->setUpdatesEnabled(true);
    m_pOwner->update();
}
