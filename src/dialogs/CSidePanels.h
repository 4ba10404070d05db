#pragma once
// The main window's G-sensor and colour-adjust panels: made when shown, destroyed when hidden,
// the G-sensor panel docked into the main window's layout or floating beside it, and fed the
// player's G-sensor data and play position. The main window keeps one of these and calls it
// from its buttons and message handlers; everything it needs of the window goes through
// CPanelHost.
#include <vector>

#include "dialogs/CPanelHost.h"
#include "platform/messages/WindowMessage.h"

class CSidePanels {
public:
    explicit CSidePanels(CPanelHost& host) : m_host(host) {}
    CSidePanels(const CSidePanels&) = delete;
    CSidePanels& operator=(const CSidePanels&) = delete;

    // cmd 5 shows the G-sensor panel (making it), anything else hides it (destroying it).
    void ShowGSensor(int cmd);
    // Button 1114, menu 32867 and the panel's own close: toggles the panel.
    void OnGSensor();
    // Buttons 1122 and 1123, UWM_DOCK_PANEL: docks a floating panel or floats a docked one.
    // False for a panel that is not the G-sensor panel's (the map window has its own).
    bool OnDockPanel(int dialogId);
    // Button 1127: toggles the colour-adjust panel, placed beside the main window's bottom-right
    // corner.
    void ShowColorAdjust();

    // UWM_SHOW_GSENSOR and UWM_DOCK_PANEL from the panels; false for any other message.
    bool OnMessage(const kxp::Message& msg);
    // The player's data as the main window receives it (after taking its own copies).
    void OnGSensorHeader(const GSensorHeader& header);
    void OnGSensorData(const std::vector<GSENSOR_VALENTRY>& samples);
    // UWM_PLAY_POSITION: sliderOffset is the frame's pixel offset on the position slider.
    void OnPlayPosition(int sliderOffset, int frame, bool is1024x768);
    // UWM_PLAY_REFRESH, and after a change of view size.
    void OnPlayRefresh();
    void OnViewSizeChange(int viewMode);
    // Shut-down: both panels go at once.
    void DestroyPanels();

    // The panel's cursor x for a pixel offset on the position slider: the slider and the panel
    // line up differently on a 1024 x 768 screen.
    static double CursorXOf(int sliderOffset, bool is1024x768, int viewMode);

private:
    CPanelHost& m_host;
};
