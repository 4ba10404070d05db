#include "engine/output/CDDraw7Ctx.h"

#include "platform/system/DebugLog.h"

using kxp::Rect;

namespace {

void TraceSurfaceResult(kxp::SurfaceResult r) {
    switch (r) {
        case kxp::SurfaceResult::Ok:
            kxp::DebugPrint("DirectDraw: create surface ok\n");
            break;
        case kxp::SurfaceResult::OutOfMemory:
            kxp::DebugPrint("DirectDraw: not enough system memory\n");
            break;
        case kxp::SurfaceResult::InvalidParams:
            kxp::DebugPrint("DirectDraw: invalid parameters\n");
            break;
        case kxp::SurfaceResult::NoDevice:
            kxp::DebugPrint("DirectDraw: no directdraw hardware\n");
            break;
        default:
            kxp::DebugPrint("DirectDraw: create surface failed with 0x%08x\n",
                            static_cast<unsigned>(r));
            break;
    }
}

// A negative inset widens the rectangle, so callers that may only shrink it test the sign first.
void InsetH(Rect& d, int e) {
    d.left += e;
    d.right -= e;
}
void InsetV(Rect& d, int f) {
    d.top += f;
    d.bottom -= f;
}
// Keeps the centre and splits the change between both sides. Rounding can leave one pixel over:
// 801 reduced to 640 gives 641.
void CentreToWidth(Rect& d, int w) {
    const int rw = d.Width();
    d.left = d.left + rw / 2 - w / 2;
    d.right = d.right - rw / 2 + w / 2;
}
void CentreToHeight(Rect& d, int h) {
    const int rh = d.Height();
    d.top = d.top + rh / 2 - h / 2;
    d.bottom = d.bottom - rh / 2 + h / 2;
}

// The 4:3 and 16:9 pictures of the small resolutions: inset to the ratio, but never larger
// than the picture's own cap.
void FitCapped(Rect& d, int ratioW, int ratioH, int capW, int capH) {
    // Half the width left over beside a picture of the full height. For 4:3 capped at 630x480, an
    // 800x450 window gives e = (800 - 600) / 2 = 100 and a 600x450 picture; a 1000x700 window
    // reaches the cap and gets 630x480.
    const int e = (d.Width() - (d.Height() / ratioH) * ratioW) / 2;
    if (d.Width() <= 640) {
        if (d.Height() <= capH)
            InsetH(d, e);
        else
            CentreToHeight(d, capH);
        return;
    }
    if (d.Height() < capH)
        InsetH(d, e);
    else
        CentreToWidth(d, capW);
    if (d.Height() > capH) CentreToHeight(d, capH);
}

void FitWindowed(Rect& d, uint8_t code) {
    switch (code) {
        case 1:
            FitCapped(d, 4, 3, 630, 480);
            break;
        case 6:
            FitCapped(d, 16, 9, 640, 390);
            break;
        case 7:
            FitCapped(d, 16, 9, 640, 360);
            break;
        case 2:
        case 11: {
            // A positive e means the window is too wide, a positive f that it is too tall, and
            // only one is applied. A 1280x800 window gives e = -64 and f = (800 - 720) / 2 = 40,
            // so the picture is 1280x720.
            const int e = (d.Width() - (d.Height() / 9) * 16) / 2;
            const int f = (d.Height() - (d.Width() / 16) * 9) / 2;
            if (e >= 1)
                InsetH(d, e);
            else if (f > 0)
                InsetV(d, f);
            break;
        }
        case 4:
        case 9: {
            // A 3:2 picture of at most 720x480: a 1000x400 window gives e = 200 and 600x400, while
            // 1000x600 is cut to 720x480.
            const int e = (d.Width() - (d.Height() / 2) * 3) / 2;
            const int f = (d.Height() - (d.Width() / 3) * 2) / 2;
            if (d.Width() <= 720 && d.Height() <= 480) {
                if (e > 0)
                    InsetH(d, e);
                else if (f > 0)
                    InsetV(d, f);
                // Both edges move, so the picture shifts right by 5 pixels without changing width.
                d.left += 5;
                d.right += 5;
            } else if (d.Width() <= 720) {
                CentreToHeight(d, 480);
            } else {
                if (d.Height() < 480)
                    InsetH(d, e);
                else
                    CentreToWidth(d, 720);
                if (d.Height() > 480) CentreToHeight(d, 480);
            }
            break;
        }
        case 5:
        case 10: {
            // A 5:4 fit: a 700x500 window gives e = (700 - 625) / 2 = 37, so the picture is 626
            // wide.
            const int e = (d.Width() - (d.Height() / 4) * 5) / 2;
            const int f = (d.Height() - (d.Width() / 5) * 4) / 2;
            if (d.Width() <= 720 && d.Height() <= 576) {
                if (e > 0)
                    InsetH(d, e);
                else if (f > 0)
                    InsetV(d, f);
            } else if (d.Width() <= 720) {
                CentreToHeight(d, 480);
            } else {
                if (d.Height() < 576)
                    InsetH(d, e);
                else
                    CentreToWidth(d, 630);
                if (d.Height() > 576) CentreToHeight(d, 480);
            }
            break;
        }
        default:
            break;  // 0, 3, 8: the picture fills the window
    }
}

// Puts bars at the sides or above and below, measured against the screen and not the client area.
// Codes without a case leave the rectangle as it came.
void FitFullScreen(Rect& d, const kxp::ScreenSize& s, uint8_t code, int mode) {
    const int sw = s.width, sh = s.height;
    int e = 0, fitted = 0;
    switch (code) {
        case 1:
            e = (sw - (sh / 3) * 4) / 2;
            fitted = (sw / 4) * 3;
            break;
        case 2:
        case 7:
        case 11:
            e = (sw - (sh / 9) * 16) / 2;
            fitted = (sw / 16) * 9;
            break;
        case 3:
        case 8:
            if (mode == 1 || mode == 2) {
                // Half a picture is fitted as 4:3 from the whole screen, replacing the narrowing
                // the caller has already applied to d.
                d = Rect{0, 0, sw, sh};
                const int ex = (sw - (sh / 3) * 4) / 2;
                if (ex > 0) InsetH(d, ex);
                const int ey = (sh - (sw / 4) * 3) / 2;
                if (ey >= 1) InsetV(d, ey);
                return;
            }
            if (sw == 1024 && sh == 768) {
                // The 8:3 picture is 1024 / 8 * 3 = 384 high here, which leaves 192 above and
                // below.
                d = Rect{0, 192, 1024, 576};
                return;
            }
            e = (sw - (sh / 3) * 8) / 2;
            fitted = (sw / 8) * 3;
            break;
        default:
            return;
    }
    // Code 1 on 1920x1080 gives e = (1920 - 1440) / 2 = 240 off each side. Code 2 on 1280x1024
    // gives a negative e, so fitted = 720 leaves (1024 - 720) / 2 = 152 above and below.
    if (e >= 1) {
        InsetH(d, e);
    } else {
        const int h = (sh - fitted) / 2;
        if (h > 0) InsetV(d, h);
    }
}

}  // namespace

PresentGeometry ComputePresentGeometry(const Rect& client, const kxp::ScreenSize& screen, bool fill,
                                       const Rect& srcIn, uint8_t code, int mode) {
    PresentGeometry g;
    Rect d = client;
    g.fullScreen = d.Width() + 4 == screen.width && d.Height() + 4 == screen.height;
    if (!g.fullScreen) FitWindowed(d, code);

    if (mode == 1 || mode == 2) {
        const int e = (d.Width() - (d.Height() / 3) * 4) / 2;
        d.left = d.left + e - 3;
        d.right = d.right - e + 3;
    }

    Rect s = srcIn;
    const int sw = s.right - s.left;
    const int sHeight = s.bottom - s.top;
    if (d.Height() <= 720 && d.Width() <= 1280) {
        // A 1440x240 picture holds its two halves in its 240 lines; any other keeps its
        // height, the left half as the right one (a 1920x1080 half cut to 240 lines would show
        // its top stretched over the window).
        const int h = code == 8 ? 240 : sHeight;
        if (mode == 1) {
            s = Rect{0, 0, sw / 2 - 1, h};
        } else if (mode == 2) {
            s = Rect{sw / 2 + 1, 0, sw, h};
        } else if (code == 8 || code == 9) {
            s = Rect{0, 0, d.Width(), 240};
        } else if (code == 10) {
            s = Rect{0, 0, d.Width(), 288};
        } else {
            s = Rect{0, 0, d.Width(), d.Height()};
        }
    } else if (mode == 1) {
        s = Rect{0, 0, sw / 2, sHeight};
    } else if (mode == 2) {
        s = Rect{sw / 2, 0, sw, sHeight};
    }

    if (g.fullScreen) {
        if (s.Width() > screen.width || s.Height() > screen.height) {
            s.right = screen.width;
            s.bottom = screen.height;
        }
        if (!fill) FitFullScreen(d, screen, code, mode);
    }
    g.dst = d;
    g.src = s;
    return g;
}

// The old surface goes first, so after a failure the object is empty and Lock returns -1.
bool CDDS7Ctx::Create(kxp::DisplayDevice* device, int width, int height) {
    m_surface.reset();
    if (!device) return false;
    kxp::SurfaceResult r = kxp::SurfaceResult::Failed;
    m_surface = device->CreateSurface(width, height, &r);
    TraceSurfaceResult(m_surface ? kxp::SurfaceResult::Ok : r);
    return m_surface != nullptr;
}

int CDDS7Ctx::Lock(uint8_t** memory, int* pitch) {
    if (!m_surface) {
        if (memory) *memory = nullptr;
        if (pitch) *pitch = 0;
        return -1;
    }
    return m_surface->Lock(memory, pitch);
}

void CDDS7Ctx::Unlock() {
    if (m_surface) m_surface->Unlock();
}

bool CDDS7Ctx::Fill(uint32_t colour) {
    return m_surface && m_surface->Fill(colour);
}

bool CDDS7Ctx::IsUsable() const {
    return m_surface && !m_surface->IsLost();
}

CDDraw7Ctx::~CDDraw7Ctx() {
    Release();
}

// Can be called again, since it releases the old device first. A failed Open clears both device
// and window, and Present then returns false.
bool CDDraw7Ctx::Create(kxp::WindowHandle window) {
    Release();
    m_hWnd = window;
    m_rcDest = Rect{};
    m_device = kxp::CreateDisplayDevice();
    if (!m_device || !m_device->Open(window)) {
        m_device.reset();
        m_hWnd = kxp::WindowHandle{};
        return false;
    }
    return true;
}

bool CDDraw7Ctx::CreateSurface(CDDS7Ctx* surface, int width, int height) {
    return surface && surface->Create(m_device.get(), width, height);
}

bool CDDraw7Ctx::ClearPrimary() {
    return m_device && m_device->ClearPrimary();
}

bool CDDraw7Ctx::RestoreAll() {
    return m_device && m_device->RestoreAll();
}

// src is overwritten with the part that was drawn, so set it afresh before each call: reused in
// mode 1, a width of 720 would become 359 and then 178.
bool CDDraw7Ctx::Present(CDDS7Ctx& surface, bool fillScreen, Rect& src, uint8_t code, int mode) {
    if (!m_device || !surface.Surface()) return false;
    Rect client;
    if (!m_device->ClientRectOnScreen(&client)) return false;
    if (code != m_lastCode || mode != m_lastMode) {
        m_lastCode = code;
        m_lastMode = mode;
        // The new target may be smaller than the last one, and the old picture would stay visible
        // around it.
        ClearPrimary();
    }
    const kxp::ScreenSize screen = kxp::GetScreenSize();
    PresentGeometry g = ComputePresentGeometry(client, screen, fillScreen, src, code, mode);
    // m_lastFill changes only in full screen, so a switch made while windowed still clears the
    // screen once full screen is reached.
    if (g.fullScreen && fillScreen != m_lastFill) {
        m_lastFill = fillScreen;
        ClearPrimary();
    }
    m_rcDest = g.dst;
    src = g.src;
    return m_device->Blit(g.dst, *surface.Surface(), g.src, m_bRotate);
}

// Surfaces held by CDDS7Ctx objects are not touched here.
void CDDraw7Ctx::Release() {
    m_device.reset();
    m_hWnd = kxp::WindowHandle{};
}
