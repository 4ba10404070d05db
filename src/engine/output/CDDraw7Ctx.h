#pragma once
// The display device of one video output: a primary surface bound to the channel's video window
// and the presentation of the output's off-screen video surface in it, fitted to the picture's
// aspect ratio, with the channel halves, the full-screen rules and the 180-degree turn.
// Used on the play thread and, for repaints, on the user-interface thread, always under the
// video output's lock.
#include <cstdint>
#include <memory>

#include "platform/display/Display.h"
#include "platform/display/Screen.h"

// One off-screen surface.
class CDDS7Ctx {
public:
    CDDS7Ctx() = default;
    virtual ~CDDS7Ctx() = default;
    bool Create(kxp::DisplayDevice* device, int width, int height);
    // Bit depth, or -1 with null outputs when there is no surface or it cannot be locked.
    int Lock(uint8_t** memory, int* pitch);
    void Unlock();
    bool Fill(uint32_t colour);
    bool IsUsable() const;
    void Release() { m_surface.reset(); }
    kxp::DisplaySurface* Surface() const { return m_surface.get(); }

private:
    std::unique_ptr<kxp::DisplaySurface> m_surface;
};

// What a presentation blits, worked out from the window, the screen and the picture.
struct PresentGeometry {
    kxp::Rect dst;  // on the screen
    kxp::Rect src;  // in the video surface
    bool fullScreen = false;
};

// The fitting rules as a pure function: client is the window's client area in screen
// coordinates, src the rectangle the video output hands in (overwritten by the result's src),
// code the picture's resolution code, mode the channel mode (0 whole, 1 left half, 2 right half),
// fill the full-screen fill flag.
PresentGeometry ComputePresentGeometry(const kxp::Rect& client, const kxp::ScreenSize& screen,
                                       bool fill, const kxp::Rect& src, uint8_t code, int mode);

class CDDraw7Ctx {
public:
    CDDraw7Ctx() = default;
    virtual ~CDDraw7Ctx();
    CDDraw7Ctx(const CDDraw7Ctx&) = delete;
    CDDraw7Ctx& operator=(const CDDraw7Ctx&) = delete;

    bool Create(kxp::WindowHandle window);
    // The video output's off-screen surface of this device.
    bool CreateSurface(CDDS7Ctx* surface, int width, int height);
    bool ClearPrimary();
    bool RestoreAll();
    // Presents the surface; src is overwritten with the source rectangle blitted.
    bool Present(CDDS7Ctx& surface, bool fillScreen, kxp::Rect& src, uint8_t code, int mode);
    void Release();

    void SetRotate(bool rotate) { m_bRotate = rotate; }
    bool Rotate() const { return m_bRotate; }
    kxp::WindowHandle Window() const { return m_hWnd; }
    const kxp::Rect& DestRect() const { return m_rcDest; }
    bool HasDevice() const { return m_device != nullptr; }
    // The window's client area in screen coordinates; false without a device.
    bool ClientRect(kxp::Rect* r) const { return m_device && r && m_device->ClientRectOnScreen(r); }

private:
    uint8_t m_lastCode = 0;
    int m_lastMode = 0;
    bool m_lastFill = true;
    bool m_bRotate = false;
    kxp::WindowHandle m_hWnd;
    kxp::Rect m_rcDest;
    std::unique_ptr<kxp::DisplayDevice> m_device;
};
