#pragma once
// The text overlay as the video output, the snapshot and the export call it: make a controller,
// give it the frame format and the text, draw one frame (which also destroys the controller).
//
//   COverlayController* ov = nullptr;
//   OverlayCreate(&ov);
//   OverlaySetFormat(ov, frame->width, frame->height, 16, kPixelYuv422);
//   OverlaySetText(ov, u"2026/12/21  23:20:26", white, x, y, 1, black, 0);
//   OverlayDrawPlanar(ov, OverlayFrameOf(frame), 0);   // ov is gone now
//
// The width is the picture's width, not a row length: the row lengths of the planes come with
// the frame. Every function accepts a null controller and then does nothing.
#include <cstdint>
#include <string_view>

#include "storage/overlay/COverlayController.h"

struct AVFrame;

// The planes of a decoded frame of 8-bit planar YUV in any of the samplings JPEG pictures come in
// (4:2:2, 4:2:0, 4:4:4, 4:4:0, 4:1:1, ...), or of 8-bit grey; a frame of any other layout (RGB,
// deeper samples, interleaved chroma) gives empty planes, which draw nothing.
OverlayFrame OverlayFrameOf(const AVFrame* frame);

// A new controller in *controller, or null when memory runs out; false then.
bool OverlayCreate(COverlayController** controller);
// Pixel format code (kPixel...) and frame size; a positive height means a bottom-up packed frame.
void OverlaySetFormat(COverlayController* controller, int32_t width, int32_t height,
                      int32_t bitCount, int32_t pixelFormat);
// Colours are three bytes in the format's order (Y, U, V for planar frames). The position is the
// text's top-left corner in frame pixels; it may lie partly or wholly outside the frame.
void OverlaySetText(COverlayController* controller, std::u16string_view text,
                    const uint8_t fillColour[3], int32_t x, int32_t y, int32_t outline,
                    const uint8_t outlineColour[3], int32_t flip);
// Draws into the planes with a font preset (0 for the date), then destroys the controller; true
// when the text met the frame. The caller must not use the controller afterwards.
bool OverlayDrawPlanar(COverlayController* controller, const OverlayFrame& frame,
                       int32_t fontPreset);
