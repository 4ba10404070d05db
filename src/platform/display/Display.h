#pragma once
// Display of the stand-in layer: what the video output needs of a graphics card. A screen-sized
// off-screen surface that the decoder's scaler writes into, a primary surface bound to one video
// window, and a stretching blit from the surface into the window, optionally turned by 180
// degrees. Rectangles on the primary surface are in screen coordinates, as the video output
// computes them from the window's client area.
//
// The Qt backend (platform/qt) copies the blit into the video panel's front image and queues a
// repaint, or on an X display with shared memory shows it at once; the memory backend below
// keeps what was presented, for tests.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/messages/WindowMessage.h"

namespace kxp {

struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    friend bool operator==(const Rect& a, const Rect& b) {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    }
};

// Results of surface creation, the failures the video output tells apart in its trace.
enum class SurfaceResult { Ok, OutOfMemory, InvalidParams, NoDevice, Failed };

// Surfaces are 32 bits per pixel, bytes B, G, R, X in memory (the display's own format here).
class DisplaySurface {
public:
    virtual ~DisplaySurface() = default;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    // The whole surface; the caller unlocks. Returns the bit depth, or -1 (outputs null).
    virtual int Lock(uint8_t** memory, int* pitch) = 0;
    virtual void Unlock() = 0;
    virtual bool Fill(uint32_t xrgb) = 0;
    virtual bool IsLost() const = 0;
};

class DisplayDevice {
public:
    virtual ~DisplayDevice() = default;
    // Binds the primary surface to the window (and clips it there).
    virtual bool Open(WindowHandle window) = 0;
    virtual WindowHandle Window() const = 0;
    virtual std::unique_ptr<DisplaySurface> CreateSurface(int width, int height,
                                                          SurfaceResult* result) = 0;
    // The bound window's client area in screen coordinates.
    virtual bool ClientRectOnScreen(Rect* r) = 0;
    virtual bool ClearPrimary() = 0;
    virtual bool Blit(const Rect& dst, DisplaySurface& src, const Rect& srcRect,
                      bool rotate180) = 0;
    virtual bool RestoreAll() = 0;
};

// A display device of the installed backend (the memory backend unless one was installed).
std::unique_ptr<DisplayDevice> CreateDisplayDevice();
void InstallDisplayFactory(std::function<std::unique_ptr<DisplayDevice>()> factory);

// A surface in plain memory: the surface of every backend. Its pages are taken from the system
// only where something is drawn, and a black fill hands them back: a screen-sized surface that
// shows a small picture costs the memory of that picture.
class MemorySurface final : public DisplaySurface {
public:
    MemorySurface(int width, int height);
    ~MemorySurface() override;
    MemorySurface(const MemorySurface&) = delete;
    MemorySurface& operator=(const MemorySurface&) = delete;
    int Width() const override { return m_width; }
    int Height() const override { return m_height; }
    int Lock(uint8_t** memory, int* pitch) override;
    void Unlock() override {}
    bool Fill(uint32_t xrgb) override;
    bool IsLost() const override { return m_lost; }
    void SetLost(bool lost) { m_lost = lost; }
    const uint8_t* Bits() const { return m_bits; }
    int Pitch() const { return m_pitch; }

private:
    int m_width, m_height, m_pitch;
    size_t m_bytes = 0;  // of the mapping, whole pages
    uint8_t* m_bits = nullptr;
    bool m_lost = false;
};

// A memory surface of a sensible size (every backend's surfaces live in memory).
std::unique_ptr<DisplaySurface> CreateMemorySurface(int width, int height, SurfaceResult* result);

// Sets every pixel of a 32-bit picture of width x height to xrgb.
void FillPixels32(uint8_t* bits, int pitch, int width, int height, uint32_t xrgb);

// Stretches srcRect of a 32-bit picture into dstRect of another (nearest pixel), turned by 180
// degrees when asked; both rectangles are clipped to their pictures.
void StretchBlit32(const uint8_t* src, int srcPitch, int srcW, int srcH, const Rect& srcRect,
                   uint8_t* dst, int dstPitch, int dstW, int dstH, const Rect& dstRect,
                   bool rotate180);

// The memory backend: windows are given client rectangles by the test, and every blit is kept
// as a picture (the source rectangle stretched to the destination's size) with its rectangles.
class MemoryDisplay {
public:
    struct Presented {
        WindowHandle window;
        Rect dst, src;
        bool rotate180 = false;
        int width = 0, height = 0;     // of the picture, the destination's size
        std::vector<uint32_t> pixels;  // 0xXXRRGGBB as the surface held them, row after row
        uint32_t Pixel(int x, int y) const {
            return pixels[static_cast<size_t>(y) * width + x] & 0x00FFFFFF;
        }
    };

    MemoryDisplay();
    ~MemoryDisplay();
    // Makes this display the backend of CreateDisplayDevice() while it lives.
    void Install();

    void SetClientRect(WindowHandle w, const Rect& r);
    // Keeps the last `keep` presents (older ones are counted only).
    void SetKeep(size_t keep);

    size_t PresentCount() const;
    size_t ClearCount() const;
    std::vector<Presented> TakePresented();
    bool LastPresented(Presented* out) const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

}  // namespace kxp
