#pragma once
// The main window's placement as a pure function: from the view mode, the screen, the side
// panels, the buttons shown and the skin record to every rectangle. CObjLayout applies the
// result to the widgets.
#include <QPoint>
#include <QRect>
#include <QSize>
#include <array>
#include <map>
#include <set>
#include <vector>

#include "app/layout/UiSet.h"

// A side panel (map or G-sensor) as the layout sees it.
struct PanelInput {
    bool present = false;   // the panel's window exists
    bool floating = false;  // it is a window of its own rather than docked into the main window
    QPoint screenPos;       // floating: its corner on the screen
};

struct LayoutInputs {
    int viewMode = kViewModeSmall;
    QSize screen{1280, 1024};
    QPoint windowPos;  // the main window's corner on the screen now
    PanelInput map;
    PanelInput gsensor;
    // Buttons the window has hidden (Snapshot, Save...); the ones the layout always shows are
    // shown whatever this says.
    std::set<int> hiddenButtons;
    // Frame sizes of the buttons' skins by control id; a button missing here has the size of
    // its built-in skin.
    std::map<int, QSize> buttonSizes;
    UI_SET ui;
};

// Where a side panel goes: nowhere (left where it is), into the main window (client
// coordinates), or as a window of its own (screen coordinates).
struct PanelPlace {
    bool place = false;
    bool floating = false;
    QRect rect;
};

struct LayoutResult {
    bool is1024x768 = false;
    QRect window;  // screen coordinates
    // Every child control by control id, in the main window's client coordinates: the view, the
    // progress bar, both sliders, the list, the grid, the speaker and every grouped button.
    std::map<int, QRect> controls;
    std::set<int> shownButtons;    // buttons the layout shows (the others keep their visibility)
    std::set<int> hiddenControls;  // controls the layout hides
    std::array<int, 5> columns{};  // file-list column widths
    int sliderChannel = 0;         // position slider pictures for this view width
    int sliderActive = 0;
    QPoint unitButtons[2];  // speed-unit buttons 1119 (mph) and 1120 (km/h): moved, not sized
    int buttonRowY = 0;
    PanelPlace map;
    PanelPlace gsensor;

    QRect Control(int id) const {
        const auto it = controls.find(id);
        return it == controls.end() ? QRect() : it->second;
    }
};

// The frame size of a button's built-in skin (one frame of its strip); empty for an unknown id.
QSize DefaultButtonSize(int controlId);

LayoutResult ComputeLayout(const LayoutInputs& in);
