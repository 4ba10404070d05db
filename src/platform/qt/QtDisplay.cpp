#include "platform/qt/QtDisplay.h"

#include <QPainter>
#include <QResizeEvent>
#include <atomic>
#include <unordered_map>

#include "platform/qt/QtWindowMessage.h"

namespace kxp {

struct PanelFrontImage {
    std::mutex mutex;
    QImage image;         // the panel's client area, RGB32
    Rect clientOnScreen;  // where that area is on the screen
    std::atomic<bool> updatePending{false};
    WindowHandle handle;
};

namespace {

std::mutex g_panelsMutex;
std::unordered_map<uint64_t, std::weak_ptr<PanelFrontImage>> g_panels;

std::shared_ptr<PanelFrontImage> FindPanel(WindowHandle h) {
    std::lock_guard<std::mutex> lock(g_panelsMutex);
    auto it = g_panels.find(h.value);
    return it == g_panels.end() ? nullptr : it->second.lock();
}

void AskRepaint(PanelFrontImage& p) {
    if (!p.updatePending.exchange(true)) {
        if (!PostMessage(p.handle, UWM_DISPLAY_UPDATED, 0, 0)) p.updatePending = false;
    }
}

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
        {
            std::lock_guard<std::mutex> lock(m_panel->mutex);
            m_panel->image.fill(Qt::black);
        }
        AskRepaint(*m_panel);
        return true;
    }
    bool Blit(const Rect& dst, DisplaySurface& src, const Rect& srcRect, bool rotate180) override {
        if (!m_panel) return false;
        uint8_t* bits = nullptr;
        int pitch = 0;
        if (src.Lock(&bits, &pitch) != 32) return false;
        {
            std::lock_guard<std::mutex> lock(m_panel->mutex);
            QImage& img = m_panel->image;
            if (!img.isNull()) {
                // The destination is in screen coordinates; the image starts at the client area.
                Rect d{dst.left - m_panel->clientOnScreen.left,
                       dst.top - m_panel->clientOnScreen.top,
                       dst.right - m_panel->clientOnScreen.left,
                       dst.bottom - m_panel->clientOnScreen.top};
                StretchBlit32(bits, pitch, src.Width(), src.Height(), srcRect, img.bits(),
                              static_cast<int>(img.bytesPerLine()), img.width(), img.height(), d,
                              rotate180);
            }
        }
        src.Unlock();
        AskRepaint(*m_panel);
        return true;
    }
    bool RestoreAll() override { return true; }

private:
    std::shared_ptr<PanelFrontImage> m_panel;
    WindowHandle m_window;
};

}  // namespace

QtVideoPanel::QtVideoPanel(QWidget* parent)
    : QWidget(parent), m_front(std::make_shared<PanelFrontImage>()) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_handle = AttachWindow(this);
    m_front->handle = m_handle;
    std::lock_guard<std::mutex> lock(g_panelsMutex);
    g_panels[m_handle.value] = m_front;
}

QtVideoPanel::~QtVideoPanel() {
    std::lock_guard<std::mutex> lock(g_panelsMutex);
    g_panels.erase(m_handle.value);
}

QImage QtVideoPanel::FrontImage() const {
    std::lock_guard<std::mutex> lock(m_front->mutex);
    return m_front->image.copy();
}

bool QtVideoPanel::event(QEvent* e) {
    if (MessageEvent* m = MessageEvent::From(e)) {
        if (m->message().id == UWM_DISPLAY_UPDATED) {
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
    const int w = width() - 2 * m_edge, h = height() - 2 * m_edge;
    return QRect(m_edge, m_edge, w > 0 ? w : 0, h > 0 ? h : 0);
}

void QtVideoPanel::PaintFront(QPainter& p) {
    const QRect client = ClientArea();
    std::lock_guard<std::mutex> lock(m_front->mutex);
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
    std::lock_guard<std::mutex> lock(m_front->mutex);
    m_front->clientOnScreen =
        Rect{origin.x(), origin.y(), origin.x() + client.width(), origin.y() + client.height()};
    if (m_front->image.size() != client.size()) {
        QImage next(client.size(), QImage::Format_RGB32);
        next.fill(Qt::black);
        m_front->image = next;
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
