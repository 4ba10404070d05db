#pragma once
// The messages the windows post or send one another. The engine never sends these; its own
// messages are in engine/EngineMessages.h. The numbers are the ones the windows always had.
#include <cstdint>

#include "platform/messages/WindowMessage.h"

// The G-sensor panel asks its owner to show it again (sent).
constexpr uint32_t UWM_SHOW_GSENSOR = kxp::WM_USER + 7016;
// The map panel asks its owner to hide and delete it (sent).
constexpr uint32_t UWM_HIDE_MAP = kxp::WM_USER + 7017;
// A side panel asks its owner to dock or float it; wParam is the panel's dialog id (sent).
constexpr uint32_t UWM_DOCK_PANEL = kxp::WM_USER + 7018;
// The main window to itself: the command line asked for the ToolBox (posted at start-up).
constexpr uint32_t UWM_OPEN_TOOLBOX = kxp::WM_USER + 7022;

// A bitmap slider to its parent (posted): wParam the slider's control id, lParam the position,
// while the thumb moves and when it has been put down.
inline constexpr unsigned UWM_SLIDER_MOVING = 0x28D1;  // WM_USER + 9425
inline constexpr unsigned UWM_SLIDER_MOVED = 0x28D2;   // WM_USER + 9426
