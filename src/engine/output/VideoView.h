#pragma once
// What a video output is handed with each frame besides the picture: the view values of its
// controller as they stand when the frame is drawn, and where the frame's messages go. The
// controller fills it for every frame and every repaint, so a change of a view value takes effect
// with the next frame, and the output never reads its controller.
#include <cstdint>

#include "platform/messages/WindowMessage.h"

class SnapshotOrder;

struct VideoView {
    // The notify window and the wParam of the messages the output posts for a frame (its
    // position and GPS sample): the controller that the windows know.
    kxp::WindowHandle notify;
    kxp::WPARAM sender = 0;
    bool rotate = false;      // shown turned by 180 degrees
    bool fillScreen = true;   // in full screen the picture fills the screen
    int32_t channelMode = 0;  // 0 both halves, 1 the left half (CH1), 2 the right half (CH2)
    // The colour adjustment as the controller keeps it (see ColourDetailsOf).
    int32_t brightness = 0;
    int32_t contrast = 65536;
    int32_t saturation = 65536;
    int32_t speedCode = 1;  // codes 2 to 9 show a speed label
    // The snapshot that is pending, null when none: the frame that gets to it takes it.
    SnapshotOrder* snapshot = nullptr;
};
