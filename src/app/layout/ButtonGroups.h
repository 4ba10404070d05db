#pragma once
// The main window's buttons as the layout arranges them: five groups, the skin of every button
// and the string of its tooltip.
#include <array>
#include <cstdint>
#include <span>

#include "app/controls/ControlId.h"
#include "app/controls/SkinTable.h"

inline constexpr int kGroupSlots = 10;  // element k of group g is slot 10 g + k
inline constexpr int kGroupCount = 6;   // the sixth count is kept but has no members

// 0 close and minimise; 1 channel buttons (CH2 rightmost); 2 transport; 3 file commands (hidden
// ones take no room); 4 tools, right-aligned.
inline constexpr std::array<int, 2> kGroupWindow = {kxid::kClose, kxid::kMinimize};
inline constexpr std::array<int, 3> kGroupChannel = {kxid::kChannel2, kxid::kChannel1,
                                                     kxid::kDualChannel};
inline constexpr std::array<int, 4> kGroupTransport = {kxid::kSlow, kxid::kStop, kxid::kPlay,
                                                       kxid::kFast};
inline constexpr std::array<int, 5> kGroupFile = {kxid::kOpen, kxid::kSnapshot, kxid::kSave,
                                                  kxid::kDelete, kxid::kToolBox};
inline constexpr std::array<int, 9> kGroupTools = {kxid::kRepeat, kxid::kRotate,     kxid::kKml,
                                                   kxid::kMapBtn, kxid::kGSensorBtn, kxid::kRepair,
                                                   kxid::kUnlock, kxid::kColor,      kxid::kSize};

inline std::span<const int> ButtonGroup(int group) {
    switch (group) {
        case 0:
            return kGroupWindow;
        case 1:
            return kGroupChannel;
        case 2:
            return kGroupTransport;
        case 3:
            return kGroupFile;
        case 4:
            return kGroupTools;
    }
    return {};
}
inline constexpr std::array<int, kGroupCount> kGroupCounts = {2, 3, 4, 5, 9, 4};

// Bitmap ids of the buttons' skins. The repeat button shows kxskin::kRepeatOn while repeat is on.
struct ButtonSkin {
    int controlId;
    int bitmapId;
};
inline constexpr ButtonSkin kButtonSkins[] = {
    {kxid::kClose, kxskin::kExit},
    {kxid::kMinimize, kxskin::kMinimize},
    {kxid::kOpen, kxskin::kOpen},
    {kxid::kStop, kxskin::kStop},
    {kxid::kPlay, kxskin::kPause},
    {kxid::kSlow, kxskin::kSlow},
    {kxid::kFast, kxskin::kFast},
    {kxid::kSnapshot, kxskin::kSnapshot},
    {kxid::kSave, kxskin::kSave},
    {kxid::kToolBox, kxskin::kToolBox},
    {kxid::kDelete, kxskin::kDelete},
    {kxid::kUnlock, kxskin::kUnlock},
    {kxid::kGSensorBtn, kxskin::kGSensor},
    {kxid::kMapBtn, kxskin::kMap},
    {kxid::kChannel2, kxskin::kChannel2},
    {kxid::kChannel1, kxskin::kChannel1},
    {kxid::kDualChannel, kxskin::kDualChannel},
    {kxid::kMph, kxskin::kMph},
    {kxid::kKmh, kxskin::kKmh},
    {kxid::kRepair, kxskin::kRepair},
    {kxid::kDockMap, kxskin::kDock},
    {kxid::kDockGSensor, kxskin::kDock},
    {kxid::kKml, kxskin::kKml},
    {kxid::kRotate, kxskin::kRotate},
    {kxid::kRepeat, kxskin::kRepeatOff},
    {kxid::kColor, kxskin::kColor},
    {kxid::kSize, kxskin::kSize},
};

inline constexpr int SkinOfButton(int controlId) {
    for (const ButtonSkin& s : kButtonSkins)
        if (s.controlId == controlId) return s.bitmapId;
    return 0;
}

// Tooltips: a string id, or a fixed text where stringId is 0. The rotation button's text is the
// string followed by " 180°".
struct ButtonTip {
    int controlId;
    std::uint32_t stringId;
    const char* fixed;
};
inline constexpr ButtonTip kButtonTips[] = {
    {kxid::kPlay, 107, nullptr},     {kxid::kStop, 109, nullptr},
    {kxid::kOpen, 106, nullptr},     {kxid::kSnapshot, 110, nullptr},
    {kxid::kSave, 111, nullptr},     {kxid::kFast, 112, nullptr},
    {kxid::kSlow, 113, nullptr},     {kxid::kToolBox, 114, nullptr},
    {kxid::kDelete, 349, nullptr},   {kxid::kRepair, 450, nullptr},
    {kxid::kUnlock, 32791, nullptr}, {kxid::kColor, 159, nullptr},
    {kxid::kMapBtn, 32793, nullptr}, {kxid::kGSensorBtn, 32792, nullptr},
    {kxid::kKml, 141, nullptr},      {kxid::kRotate, 148, nullptr},
    {kxid::kRepeat, 150, nullptr},   {kxid::kChannel2, 0, "CH2"},
    {kxid::kChannel1, 0, "CH1"},     {kxid::kDualChannel, 0, "Dual CH"},
    {kxid::kSize, 32796, nullptr},
};

// Run-time buttons the layout always shows; the Map and KML buttons follow the GPS flag and the
// G-Sensor button its own flag; the others keep the visibility the window gave them.
inline constexpr std::array<int, 10> kAlwaysShown = {
    kxid::kDelete, kxid::kUnlock, kxid::kChannel2, kxid::kChannel1, kxid::kDualChannel,
    kxid::kRepair, kxid::kRotate, kxid::kRepeat,   kxid::kColor,    kxid::kSize};
