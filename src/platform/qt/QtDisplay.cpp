#include "platform/qt/QtDisplay.h"

#include <sys/mman.h>
#include <unistd.h>

#include <QPainter>
#include <QResizeEvent>
#include <atomic>
#include <cstring>
#include <unordered_map>

#include "platform/qt/QtWindowMessage.h"
#include "platform/qt/XShmPresenter.h"
#include "platform/system/Clock.h"

namespace kxp {

struct PanelFrontImage {
    std::mutex mutex;
    QImage image;  // the panel's client area, RGB32 (over the shared picture when there is one)
    std::unique_ptr<XShmPicture> shared;  // the image's memory, read by the X server
    // After a presentation put straight from the video surface: the whole client area shows
    // this rectangle of that surface's picture, and the image above is older. An exposure while
    // the play thread writes the next picture there shows that one, in part, until it is put.
    std::shared_ptr<XShmPicture> straight;
    Rect straightSrc;
    uint32_t xwindow = 0;  // the client area's X window, while puts reach it as they are
    Rect clientOnScreen;   // where that area is on the screen
    std::atomic<bool> updatePending{false};
    std::atomic<int64_t> presentedNs{0};  // the steady clock at the last blit
    WindowHandle handle;

    uint8_t* Bits() { return shared ? shared->Bits() : image.bits(); }
    int Pitch() const { return shared ? shared->Pitch() : static_cast<int>(image.bytesPerLine()); }
    // Before the picture is written: the server may still be reading the last put.
    void WaitRead() {
        if (shared) shared->WaitRead();
    }
    // Brings the image up to what the client area shows, before it is read or written in part.
    void TakeStraight() {
        if (!straight) return;
        WaitRead();
        StretchBlit32(straight->Bits(), straight->Pitch(), straight->Width(), straight->Height(),
                      straightSrc, Bits(), Pitch(), image.width(), image.height(),
                      Rect{0, 0, straightSrc.Width(), straightSrc.Height()}, false);
        straight.reset();
    }
    // Puts rectangle r of a picture at (r.left + dx, r.top + dy) of the window, under the lock.
    // False when there is no window to put it on, and the panel must repaint instead.
    bool PutFrom(XShmPicture& picture, const Rect& r, int dx, int dy) {
        if (!xwindow) return false;
        if (picture.Put(xwindow, r.left, r.top, r.Width(), r.Height(), dx, dy)) return true;
        xwindow = 0;
        return false;
    }
    // Puts a changed rectangle of the image on the window.
    bool Put(const Rect& r) { return shared && PutFrom(*shared, r, 0, 0); }
    // Puts the whole client area as it stands (an exposure).
    bool PutAll() {
        if (straight) return PutFrom(*straight, straightSrc, -straightSrc.left, -straightSrc.top);
        return Put(Rect{0, 0, image.width(), image.height()});
    }
};

namespace {

std::mutex g_panelsMutex;
// Weak references: the registry does not keep an image alive, and FindPanel gives null once its
// owners are gone.
std::unordered_map<uint64_t, std::weak_ptr<PanelFrontImage>> g_panels;

std::shared_ptr<PanelFrontImage> FindPanel(WindowHandle h) {
    std::lock_guard<std::mutex> lock(g_panelsMutex);
    auto it = g_panels.find(h.value);
    return it == g_panels.end() ? nullptr : it->second.lock();
}

void AskRepaint(PanelFrontImage& p) {
    // exchange returns the old value, so three blits before the panel handles its message post
    // only one. A refused post resets the flag, or no later blit would ask again.
    if (!p.updatePending.exchange(true)) {
        if (!PostMessage(p.handle, UWM_DISPLAY_UPDATED, 0, 0)) p.updatePending = false;
    }
}

// The client area's own X window, over the panel: what it shows comes only from puts of the
// front image, the play thread's and its own paints' (exposure) alike, all on the presenter's
// connection and under the panel's lock, so the newest picture is the last one put. The toolkit
// keeps nothing of it in its backing store. Input goes through it to the panel.
class ClientXWindow final : public QWidget {
public:
    ClientXWindow(QWidget* panel, std::shared_ptr<PanelFrontImage> front)
        : QWidget(panel), m_front(std::move(front)) {
        setAttribute(Qt::WA_DontCreateNativeAncestors);
        setAttribute(Qt::WA_NativeWindow);
        setAttribute(Qt::WA_PaintOnScreen);
        setAttribute(Qt::WA_NoSystemBackground);
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    ~ClientXWindow() override {
        std::lock_guard<std::mutex> lock(m_front->mutex);
        m_front->xwindow = 0;
    }
    QPaintEngine* paintEngine() const override { return nullptr; }

protected:
    bool event(QEvent* e) override {
        if (e->type() == QEvent::WinIdChange) TakeWindow();
        return QWidget::event(e);
    }
    void showEvent(QShowEvent* e) override {
        TakeWindow();
        QWidget::showEvent(e);
    }
    void paintEvent(QPaintEvent*) override {
        std::lock_guard<std::mutex> lock(m_front->mutex);
        m_front->PutAll();
    }

private:
    void TakeWindow() {
        XShmPresenter* x = XShmPresenter::Instance();
        const uint32_t w = static_cast<uint32_t>(internalWinId());
        const bool ok = x && w && x->Accepts(w);
        {
            std::lock_guard<std::mutex> lock(m_front->mutex);
            m_front->xwindow = ok ? w : 0;
        }
        // A window that puts cannot reach as they are (another visual) goes out of the way, and
        // the panel paints the picture itself. No window at all is only a moment of a change of
        // parent.
        if (w && !ok)
            QMetaObject::invokeMethod(
                this, [this] { hide(); }, Qt::QueuedConnection);
    }

    std::shared_ptr<PanelFrontImage> m_front;
};

// The video surface in shared memory, on an X display whose panels take puts: a blit that
// shows a part of it at its own size over the whole client area is put from here, with no copy
// into the front image.
class XShmSurface final : public DisplaySurface {
public:
    explicit XShmSurface(std::shared_ptr<XShmPicture> picture) : m_picture(std::move(picture)) {}
    int Width() const override { return m_picture->Width(); }
    int Height() const override { return m_picture->Height(); }
    int Lock(uint8_t** memory, int* pitch) override {
        // The server may still be reading the last picture put from here.
        m_picture->WaitRead();
        if (memory) *memory = m_picture->Bits();
        if (pitch) *pitch = m_picture->Pitch();
        return 32;
    }
    void Unlock() override {}
    bool Fill(uint32_t xrgb) override {
        m_picture->WaitRead();
        const size_t bytes = static_cast<size_t>(m_picture->Pitch()) * m_picture->Height();
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        const size_t whole = bytes / page * page;
        // Black: the segment's pages go back to the system and read as zero again.
        if (xrgb == 0 && whole > 0 && madvise(m_picture->Bits(), whole, MADV_REMOVE) == 0) {
            std::memset(m_picture->Bits() + whole, 0, bytes - whole);
            return true;
        }
        FillPixels32(m_picture->Bits(), m_picture->Pitch(), m_picture->Width(), m_picture->Height(),
                     xrgb);
        return true;
    }
    bool IsLost() const override { return false; }
    const std::shared_ptr<XShmPicture>& Picture() const { return m_picture; }

private:
    std::shared_ptr<XShmPicture> m_picture;
};

class QtDisplayDevice final : public DisplayDevice {
public:
    bool Open(WindowHandle window) override {
        m_panel = FindPanel(window);
        m_window = m_panel ? window : WindowHandle{};
        return m_panel != nullptr;
    }
    WindowHandle Window() const override { return m_window; }
    std::unique_ptr<DisplaySurface> CreateSurface(int width, int height,
                                                  SurfaceResult* result) override {
        if (XShmPresenter* x = m_panel ? XShmPresenter::Instance() : nullptr) {
            if (std::shared_ptr<XShmPicture> picture = x->CreatePicture(width, height)) {
                if (result) *result = SurfaceResult::Ok;
                return std::make_unique<XShmSurface>(std::move(picture));
            }
        }
        return CreateMemorySurface(width, height, result);
    }
    bool ClientRectOnScreen(Rect* r) override {
        if (!m_panel) return false;
        std::lock_guard<std::mutex> lock(m_panel->mutex);
        *r = m_panel->clientOnScreen;
        return r->Width() > 0 && r->Height() > 0;
    }
    bool ClearPrimary() override {
        if (!m_panel) return false;
        bool shown;
        {
            std::lock_guard<std::mutex> lock(m_panel->mutex);
            m_panel->straight.reset();
            m_panel->WaitRead();
            m_panel->image.fill(Qt::black);
            shown = m_panel->Put(Rect{0, 0, m_panel->image.width(), m_panel->image.height()});
        }
        if (!shown) AskRepaint(*m_panel);
        return true;
    }
    bool Blit(const Rect& dst, DisplaySurface& src, const Rect& srcRect, bool rotate180) override {
        if (!m_panel) return false;
        uint8_t* bits = nullptr;
        int pitch = 0;
        if (src.Lock(&bits, &pitch) != 32) return false;
        bool shown = false;
        {
            std::lock_guard<std::mutex> lock(m_panel->mutex);
            QImage& img = m_panel->image;
            if (!img.isNull()) {
                // The destination is in screen coordinates; the image starts at the client area.
                Rect d{dst.left - m_panel->clientOnScreen.left,
                       dst.top - m_panel->clientOnScreen.top,
                       dst.right - m_panel->clientOnScreen.left,
                       dst.bottom - m_panel->clientOnScreen.top};
                shown = PutStraight(src, d, srcRect, rotate180);
                if (!shown) {
                    // A blit over the whole area leaves nothing of the picture before.
                    if (Covers(d, img))
                        m_panel->straight.reset();
                    else
                        m_panel->TakeStraight();
                    m_panel->WaitRead();
                    StretchBlit32(bits, pitch, src.Width(), src.Height(), srcRect, m_panel->Bits(),
                                  m_panel->Pitch(), img.width(), img.height(), d, rotate180);
                    shown = m_panel->Put(d);
                }
            }
        }
        src.Unlock();
        m_panel->presentedNs = SteadyNanoseconds();
        if (!shown) AskRepaint(*m_panel);
        return true;
    }
    bool RestoreAll() override { return true; }

private:
    static bool Covers(const Rect& d, const QImage& img) {
        return d.left <= 0 && d.top <= 0 && d.right >= img.width() && d.bottom >= img.height();
    }
    // A part of a shared surface at its own size, unturned, over exactly the whole client area
    // is put from the surface itself. Under the panel's lock.
    bool PutStraight(DisplaySurface& src, const Rect& d, const Rect& srcRect, bool rotate180) {
        auto* surface = dynamic_cast<XShmSurface*>(&src);
        const QImage& img = m_panel->image;
        if (!surface || rotate180 || !m_panel->xwindow || d.left != 0 || d.top != 0 ||
            d.Width() != img.width() || d.Height() != img.height() ||
            srcRect.Width() != d.Width() || srcRect.Height() != d.Height() || srcRect.left < 0 ||
            srcRect.top < 0 || srcRect.right > src.Width() || srcRect.bottom > src.Height())
            return false;
        const std::shared_ptr<XShmPicture>& picture = surface->Picture();
        if (!m_panel->PutFrom(*picture, srcRect, -srcRect.left, -srcRect.top)) return false;
        m_panel->straight = picture;
        m_panel->straightSrc = srcRect;
        return true;
    }

    std::shared_ptr<PanelFrontImage> m_panel;
    WindowHandle m_window;
};

}  // namespace

QtVideoPanel::QtVideoPanel(QWidget* parent)
    : QWidget(parent), m_front(std::make_shared<PanelFrontImage>()) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    // On an X display with shared memory the client area has an X window of its own, which the
    // play thread's presentations go to straight.
    if (XShmPresenter::Instance()) m_clientWindow = new ClientXWindow(this, m_front);
    m_handle = AttachWindow(this);
    m_front->handle = m_handle;
    std::lock_guard<std::mutex> lock(g_panelsMutex);
    g_panels[m_handle.value] = m_front;
}

QtVideoPanel::~QtVideoPanel() {
    std::lock_guard<std::mutex> lock(g_panelsMutex);
    g_panels.erase(m_handle.value);
}

int64_t QtVideoPanel::LastPresentationNs() const {
    return m_front->presentedNs;
}

QImage QtVideoPanel::FrontImage() const {
    std::lock_guard<std::mutex> lock(m_front->mutex);
    m_front->TakeStraight();
    return m_front->image.copy();
}

bool QtVideoPanel::event(QEvent* e) {
    if (MessageEvent* m = MessageEvent::From(e)) {
        if (m->message().id == UWM_DISPLAY_UPDATED) {
            // Cleared before the repaint is scheduled: a blit that lands from here on posts a new
            // message, so its picture is not left undrawn.
            m_front->updatePending = false;
            // A presentation changes only the picture: the edge around it stays as painted.
            update(ClientArea());
            return true;
        }
        m->SetResult(OnMessage(m->message()));
        return true;
    }
    return QWidget::event(e);
}

void QtVideoPanel::SetClientEdge(int px) {
    m_edge = px < 0 ? 0 : px;
    UpdateGeometry();
    update();
}

QRect QtVideoPanel::ClientArea() const {
    // A panel 10 pixels wide with an edge of 6 gives -2 here, which becomes an empty area instead
    // of a negative size.
    const int w = width() - 2 * m_edge, h = height() - 2 * m_edge;
    return QRect(m_edge, m_edge, w > 0 ? w : 0, h > 0 ? h : 0);
}

void QtVideoPanel::PaintFront(QPainter& p) {
    const QRect client = ClientArea();
    // Under the client area's own X window nothing painted here would show.
    if (m_clientWindow && !m_clientWindow->isHidden()) return;
    std::lock_guard<std::mutex> lock(m_front->mutex);
    m_front->TakeStraight();
    if (m_front->image.isNull())
        p.fillRect(client, Qt::black);
    else
        p.drawImage(client.topLeft(), m_front->image);
}

void QtVideoPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    PaintFront(p);
}

void QtVideoPanel::UpdateGeometry() {
    const QRect client = ClientArea();
    const QPoint origin = mapToGlobal(client.topLeft());
    if (m_clientWindow && m_clientWindow->geometry() != client) m_clientWindow->setGeometry(client);
    std::lock_guard<std::mutex> lock(m_front->mutex);
    m_front->clientOnScreen =
        Rect{origin.x(), origin.y(), origin.x() + client.width(), origin.y() + client.height()};
    if (m_front->image.size() != client.size()) {
        m_front->image = QImage();
        m_front->straight.reset();
        m_front->shared.reset();
        if (XShmPresenter* x = XShmPresenter::Instance())
            m_front->shared = x->CreatePicture(client.width(), client.height());
        if (m_front->shared) {
            // Black already: a new segment is zeroed.
            m_front->image = QImage(m_front->shared->Bits(), client.width(), client.height(),
                                    m_front->shared->Pitch(), QImage::Format_RGB32);
        } else {
            QImage next(client.size(), QImage::Format_RGB32);
            next.fill(Qt::black);
            m_front->image = next;
        }
    }
}

void QtVideoPanel::resizeEvent(QResizeEvent* e) {
    UpdateGeometry();
    QWidget::resizeEvent(e);
}

void QtVideoPanel::moveEvent(QMoveEvent* e) {
    UpdateGeometry();
    QWidget::moveEvent(e);
}

void QtVideoPanel::showEvent(QShowEvent* e) {
    UpdateGeometry();
    QWidget::showEvent(e);
}

void InstallQtDisplay() {
    InstallDisplayFactory([] { return std::unique_ptr<DisplayDevice>(new QtDisplayDevice()); });
}

}  // namespace kxp
