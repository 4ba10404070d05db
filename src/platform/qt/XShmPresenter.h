#pragma once
// Shows a video panel's picture on its X window at once, from the play thread, the way a
// primary surface shows a blit: the picture lives in a shared-memory segment that the X server
// reads, so a presentation costs no repaint of the window, no copy into the toolkit's backing
// store and no trip through the user-interface thread. It works on an X display with the
// MIT-SHM extension whose windows take 32-bit pixels in the surfaces' B, G, R, X order; on any
// other display (the offscreen platform, Wayland, a remote display without shared memory) there
// is no presenter and the panel repaints its front image as before.
//
// The presenter has an X connection of its own: a request for a window that has just gone (a
// panel put into full screen gets a new window) fails there alone, quietly.
#include <cstdint>
#include <memory>
#include <mutex>

namespace kxp {

class XShmPresenter;

// One picture in shared memory, bytes B, G, R, X, its rows a multiple of 64 bytes apart. A new
// picture is black. Its writer and the threads that put it may differ: waits and puts are
// serialised inside.
class XShmPicture {
public:
    ~XShmPicture();
    XShmPicture(const XShmPicture&) = delete;
    XShmPicture& operator=(const XShmPicture&) = delete;

    uint8_t* Bits() const { return m_bits; }
    int Pitch() const { return m_pitch; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }

    // Waits until the X server has read the last put: the picture may then be written again.
    void WaitRead();
    // Puts the picture's rectangle (x, y, w, h), clipped to the picture, at (x + dx, y + dy)
    // of the window. False when the presenter's connection is broken.
    bool Put(uint32_t window, int x, int y, int w, int h, int dx, int dy);

private:
    friend class XShmPresenter;
    XShmPicture() = default;
    void WaitReadLocked();

    XShmPresenter* m_presenter = nullptr;
    uint8_t* m_bits = nullptr;
    int m_width = 0, m_height = 0, m_pitch = 0;
    uint32_t m_segment = 0;
    std::mutex m_mutex;              // over the two below
    unsigned int m_pendingSync = 0;  // sequence of the request that follows the last put
    bool m_pending = false;
};

class XShmPresenter {
public:
    // The process's presenter, made at the first call; null when the display cannot have one.
    // Call it on the user-interface thread once the application object exists.
    static XShmPresenter* Instance();
    ~XShmPresenter();

    // A black picture of w x h in a new segment, or null. Its pages are taken only where it is
    // written.
    std::unique_ptr<XShmPicture> CreatePicture(int width, int height);
    // Whether puts into the window reach it as they are: a window of the screen's own depth and
    // visual. One round trip; ask it when a window is made, not for every picture.
    bool Accepts(uint32_t window);

    struct Connection;

private:
    friend class XShmPicture;
    XShmPresenter() = default;
    static std::unique_ptr<XShmPresenter> Make();

    std::unique_ptr<Connection> m_x;
};

}  // namespace kxp
