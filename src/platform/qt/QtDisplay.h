#pragma once
// Qt backend of the display: a video panel widget keeps a front image of its client area. The
// play thread's blit stretches the video surface into that image under the panel's lock and asks
// for a repaint with a posted message; paintEvent only draws the image. A panel that is gone
// simply refuses the repaint message, so the play thread never touches a dead widget.
//
// On an X display with shared memory the front image lies in a segment the X server reads and
// the client area is an X window of its own: the blit puts the changed rectangle on that window
// at once (XShmPresenter) and asks for no repaint; an exposure of that window puts the picture
// again. The device's surfaces lie in such segments too, and a blit of a part of one at its own
// size over the whole client area is put from the surface, with no copy; the front image takes
// that picture only when it is read or written in part. The panel paints only its edge then.
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <memory>
#include <mutex>

#include "platform/display/Display.h"
#include "platform/messages/WindowMessage.h"

namespace kxp {

// Posted by the display to a panel after a blit or a clear.
constexpr uint32_t UWM_DISPLAY_UPDATED = WM_USER + 6900;

struct PanelFrontImage;

class QtVideoPanel : public QWidget {
public:
    explicit QtVideoPanel(QWidget* parent = nullptr);
    ~QtVideoPanel() override;

    WindowHandle Handle() const { return m_handle; }
    // A copy of what the panel shows now.
    QImage FrontImage() const;
    // When the last picture was presented into the panel, on the steady clock in nanoseconds
    // since its epoch (0 before the first).
    int64_t LastPresentationNs() const;

    // A panel with a sunken edge of px pixels on each side presents only inside it: the device
    // sees the area within the edge as the window's client area, as a framed static reports it.
    void SetClientEdge(int px);
    int ClientEdge() const { return m_edge; }
    // The client area in the panel's own coordinates.
    QRect ClientArea() const;

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void showEvent(QShowEvent* e) override;
    // Other messages posted to the panel's handle.
    virtual LRESULT OnMessage(Message& /*msg*/) { return 0; }
    // Draws the front image into the client area (black before the first presentation).
    void PaintFront(QPainter& p);

private:
    void UpdateGeometry();

    WindowHandle m_handle;
    std::shared_ptr<PanelFrontImage> m_front;
    QWidget* m_clientWindow = nullptr;  // on an X display with shared memory
    int m_edge = 0;
};

// Makes CreateDisplayDevice() give devices that present into video panels.
void InstallQtDisplay();

}  // namespace kxp
