#pragma once
// The main window's skin layout: binds the window's controls, skins its buttons and gives them
// their tooltips, and places everything where ComputeLayout says for the current view mode,
// screen and side panels. The window only calls it: Init once at start-up, Relayout after a
// change of view size or panels, LayoutFooter after showing or hiding a panel, InitToolTips
// after a change of language.
#include <QWidget>
#include <functional>

#include "app/layout/LayoutElements.h"
#include "app/layout/SkinLayout.h"
#include "app/layout/UiSet.h"

struct LayoutHooks {
    // The main window's child control with a control id (kxid), or null when it has none.
    std::function<QWidget*(int controlId)> control;
    // The window's view mode now (4 large, 5 small); 5 when not given.
    std::function<int()> viewMode;
    // The date grid changed height: the window refills it (first layout included).
    std::function<void()> gridResized;
    // The Play/Pause button was skinned as "Pause": the window shows its real state again.
    std::function<void()> updatePlayButton;
};

class CObjLayout {
public:
    explicit CObjLayout(UI_SET* uiSet = &TheUiSet(), QWidget* owner = nullptr);
    virtual ~CObjLayout() = default;

    // Binds, skins, sets the tooltips and the colours, reads the screen and lays out (with the
    // dock pass). Nothing happens without an owner.
    void Init(QWidget* owner, LayoutHooks hooks);
    // Full layout; with dockPass the side panels are first docked or floated as they want.
    virtual void Relayout(bool dockPass = true);
    // The side panels, the speaker and the volume slider only.
    virtual void LayoutFooter();
    // One full repaint of the main window.
    virtual void Repaint();
    // Every button's tooltip again, in the UI language now.
    void InitToolTips();
    // The repeat button's picture: on (1) or off.
    void SetRepeat(int flag) { m_button.SetRepeat(flag); }

    static int ButtonId(int i) { return 1112 + i; }
    static void MoveItem(QWidget* window, int x, int y, int w, int h);

    // The side panels: the window binds a panel's window when it makes it and sets it present;
    // a deleted panel's window reads as null by itself.
    CiGoogleMap& GoogleMap() { return m_map; }
    CiGSensor& GSensor() { return m_gsensor; }

    // The inputs the widgets give now, and the layout last applied.
    LayoutInputs CurrentInputs() const;
    const LayoutResult& Last() const { return m_last; }

    UI_SET* UiSet() const { return m_p_ui_set; }
    QWidget* Owner() const { return m_pOwner; }
    int ScreenWidth() const { return m_nScreenWidth; }
    int ScreenHeight() const { return m_nScreenHeight; }
    bool Is1024x768() const { return m_b1024x768; }

private:
    QWidget* Control(int id) const;
    int ViewMode() const;
    void DockPass(CObjLayoutBase& panel);
    void ApplyFooter(const LayoutResult& r);
    void ShowPanels();

    UI_SET* m_p_ui_set;
    CiBody m_body;
    CiView m_view;
    CiFileGrid m_fileGrid;
    CiFileList m_fileList;
    CiGoogleMap m_map;
    CiGSensor m_gsensor;
    CiProgressBar m_progress;
    CiSliderBar m_slider;
    CiButton m_button;
    CObjLayoutBase m_volume;   // volume slider
    CObjLayoutBase m_dockGs;   // dock buttons of the G-sensor and the map panel: skinned and
    CObjLayoutBase m_dockMap;  // sized, never placed
    QWidget* m_pOwner = nullptr;
    int m_nGroupCount[10] = {};
    CObjLayoutBase m_items[10][10];
    LayoutHooks m_hooks;
    LayoutResult m_last;
    int m_nLastGridHeight = 0;
    int m_nScreenWidth = 0;
    int m_nScreenHeight = 0;
    bool m_b1024x768 = false;
};
