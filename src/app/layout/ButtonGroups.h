#pragma once
// The main window's buttons as the layout arranges them: five groups, the skin of every button
// and the string of its tooltip.
#include <array>
#include <cstdint>
#include <span>

#include "app/controls/ControlId.h"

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

// Bitmap ids of the buttons' skins. The repeat button shows 258 while repeat is on.
struct ButtonSkin {
    int controlId;
    int bitmapId;
};
inline constexpr int kRepeatOffSkin = 257;
inline constexpr int kRepeatOnSkin = 258;
inline constexpr ButtonSkin kButtonSkins[] = {
    {kxid::kClose, 151},
    {kxid::kMinimize, 155},
    {kxid::kOpen, 162},
    {kxid::kStop, 149},
    {kxid::kPlay, 152},
    {kxid::kSlow, 160},
    {kxid::kFast, 159},
    {kxid::kSnapshot, 1005},
    {kxid::kSave, 154},
    {kxid::kToolBox, 161},
    {kxid::kDelete, 189},
    {kxid::kUnlock, 198},
    {kxid::kGSensorBtn, 196},
    {kxid::kMapBtn, 195},
    {kxid::kChannel2, 237},
    {kxid::kChannel1, 236},
    {kxid::kDualChannel, 235},
    {kxid::kMph, 202},
    {kxid::kKmh, 203},
    {kxid::kRepair, 204},
    {kxid::kDockMap, 224},
    {kxid::kDockGSensor, 224},
    {kxid::kKml, 246},
    {kxid::kRotate, 256},
    {kxid::kRepeat, kRepeatOffSkin},
    {kxid::kColor, 273},
    {kxid::kSize, 245},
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
