#pragma once
// The static geometry and colour record of the main window's skin, and the table of view sizes.
// No file backs the record: it is the program's own, and the layout engine and the main window
// read it (the main window moves the GPS readout row, the compass and the speed-unit buttons in
// it once at start-up; the layout engine rewrites only the window height).
#include <cstdint>

#include "app/controls/ControlId.h"
#include "platform/qt/ColorRef.h"

struct UiRect {
    std::int32_t x, y, w, h;
};

struct UiPoint {
    std::int32_t x, y;
};

struct ViewSize {
    int width;
    int height;
};

// Indexed by view mode; the main window uses 4 (large view) and 5 (small view).
inline constexpr ViewSize ViewSizeTable[6] = {{1280, 720}, {848, 480}, {640, 360},
                                              {1280, 480}, {848, 320}, {640, 240}};
// The width of row 2: the base of the file list's height and of the right-hand column.
inline constexpr int kViewBaseWidth = ViewSizeTable[2].width;
inline constexpr int kViewModeSmall = 5;
inline constexpr int kViewModeLarge = 4;

struct UI_SET {
    std::uint8_t m_bGps = 1;            // GPS features: Map and KML buttons, readouts, map panel
    std::uint8_t m_bGoogleMapDef = 0;   // default of the map panel's enable setting
    std::uint8_t m_bGsensorBtn = 1;     // the G-Sensor button is shown
    std::uint8_t m_bGsensorDef = 1;     // the G-sensor panel is present by default
    std::uint8_t m_bSliderBar = 1;      // the position slider sits between the view and the list
    UiRect m_rcWindow{0, 0, 936, 752};  // main window before the first layout
    UiPoint m_ptView{8, 38};            // top-left corner of the video view
    std::int32_t m_nSliderHeight = 11;
    UiRect m_rcFileGrid{8, 526, 200, 100};  // date grid before the first layout
    UiPoint m_ptGoogleMap{800, 8};          // the map panel's first corner (300 x 300)
    std::int32_t m_nSliderWidthGs = 848;    // position slider width while the G-sensor is there
    std::int32_t m_nGsensorHeight = 54;     // height of the docked G-sensor panel
    UiRect m_rcGpsInfo{170, 12, 36, 24};    // GPS readout row
    UiRect m_rcCompass{658, 12, 36, 24};    // compass picture
    kxp::ColorRef m_crListText = 0x000000;
    kxp::ColorRef m_crGridCell[2] = {0xFFFFFF, 0x808080};
    // job progress bar: bar, background, text over the background, text over the bar
    kxp::ColorRef m_crProgress[4] = {0x3F1B16, 0xFFFFFF, 0x000000, 0xFFFFFF};
    kxp::ColorRef m_crRows[4] = {0x000000, 0xCCFFFF, 0x000000, 0xCCCCFF};
    kxp::ColorRef m_crViewBk = 0x000000;
    kxp::ColorRef m_crGsensorBk = 0x281414;
    UiPoint m_ptMinBtn{850, 1};
    UiPoint m_ptCloseBtn{876, 1};
    // One entry per run-time button 1112..1128. Entries 7 and 8 place the speed-unit buttons
    // 1119 and 1120; the y of entry 1 is the row offset of the tool buttons.
    UiPoint m_ptButtons[kxid::kRunTimeCount] = {
        {154, 720}, {744, 720}, {792, 720}, {816, 720}, {896, 720}, {872, 720},
        {848, 720}, {710, 19},  {710, 19},  {768, 720}, {720, 720}, {0, 0},
        {0, 0},     {0, 0},     {0, 0},     {0, 0},     {0, 0}};
};

// The program's one record.
UI_SET& TheUiSet();
