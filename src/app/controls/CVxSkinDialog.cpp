#include "app/controls/CVxSkinDialog.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>
#include <cmath>

#include "app/controls/SkinResources.h"

namespace {
std::function<void()>& ViewSizeToggle() {
    static std::function<void()> toggle;
    return toggle;
}
}  // namespace

CVxSkinDialog::CVxSkinDialog(int templateId, QWidget* parent)
    : QDialog(parent), m_nTemplateId(templateId) {}

void CVxSkinDialog::SetViewSizeToggle(std::function<void()> toggle) {
    ViewSizeToggle() = std::move(toggle);
}

bool CVxSkinDialog::SetBackground(int bitmapId) {
    QImage picture = LoadSkinUiFile(QStringLiteral("bg.bmp"));
    if (picture.isNull()) picture = LoadSkinBuiltin(bitmapId);
    return SetBackground(picture);
}

bool CVxSkinDialog::SetBackground(const QImage& picture) {
    m_bmBackground = picture;
    m_nBkWidth = picture.width();
    m_nBkHeight = picture.height();
    // The centre of the window is left to the controls; whatever they leave uncovered shows
    // the picture's middle colour rather than the desktop's default dialog colour.
    if (!picture.isNull()) {
        QPalette pal = palette();
        pal.setColor(QPalette::Window,
                     picture.pixelColor(picture.width() / 2, picture.height() / 2));
        setPalette(pal);
    }
    ApplyShape();
    update();
    return true;
}

void CVxSkinDialog::SetRoundCorners(int width, int height) {
    m_nCornerWidth = width;
    m_nCornerHeight = height;
    ApplyShape();
}

QRegion CVxSkinDialog::RoundRectRegion(int width, int height, int cornerWidth, int cornerHeight) {
    if (width <= 0 || height <= 0) return QRegion();
    const double rx = std::min(cornerWidth, width) / 2.0;
    const double ry = std::min(cornerHeight, height) / 2.0;
    if (rx < 1.0 || ry < 1.0) return QRegion(0, 0, width, height);
    QRegion region(0, int(ry), width, height - 2 * int(ry));
    // Row by row through the corner ellipses, so the shape is the same on every platform.
    for (int y = 0; y < int(ry); ++y) {
        const double dy = (ry - (y + 0.5)) / ry;
        const int inset = int(std::lround(rx - rx * std::sqrt(std::max(0.0, 1.0 - dy * dy))));
        const int w = width - 2 * inset;
        if (w <= 0) continue;
        region += QRegion(inset, y, w, 1);
        region += QRegion(inset, height - 1 - y, w, 1);
    }
    return region;
}

void CVxSkinDialog::ApplyShape() {
    if (m_bmBackground.isNull()) {
        clearMask();
        return;
    }
    setMask(RoundRectRegion(width(), height(), m_nCornerWidth, m_nCornerHeight));
}

void CVxSkinDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    if (!m_bmBackground.isNull()) {
        update();
        ApplyShape();
    }
}

void CVxSkinDialog::paintEvent(QPaintEvent* event) {
    if (m_bmBackground.isNull()) {
        QDialog::paintEvent(event);
        return;
    }
    const int w = width();
    const int h = height();
    const int bw = m_nBkWidth;
    const int bh = m_nBkHeight;
    const int hw = bw / 2;
    const int hh = bh / 2;
    // The right and bottom quarters sit flush with the window's edges, so the edge strips meet
    // them exactly and no column or row of the window is left unpainted.
    const int rightX = w - hw;
    const int bottomY = h - hh;
    QPainter p(this);
    const QImage& b = m_bmBackground;
    p.drawImage(QPoint(0, 0), b, QRect(0, 0, hw, hh));
    p.drawImage(QPoint(rightX, 0), b, QRect(hw, 0, bw - hw, hh));
    p.drawImage(QPoint(0, bottomY), b, QRect(0, hh, hw, bh - hh));
    p.drawImage(QPoint(rightX, bottomY), b, QRect(hw, hh, bw - hw, bh - hh));
    if (w > bw) {
        p.drawImage(QRect(hw, bottomY, w - bw, bh - hh), b, QRect(hw, hh, bw / 10, bh - hh));
        p.drawImage(QRect(hw, 0, w - bw, hh), b, QRect(hw, 0, bw / 10, hh));
    }
    if (h > bh) {
        p.drawImage(QRect(0, hh, hw, h - bh), b, QRect(0, hh, hw, bh / 10));
        p.drawImage(QRect(rightX, hh, bw - hw, h - bh), b, QRect(hw, hh, bw - hw, bh / 10));
    }
}

void CVxSkinDialog::mousePressEvent(QMouseEvent* event) {
    if (m_bDrag && event->button() == Qt::LeftButton) {
        // The move starts with the first movement, not the press, so that the window manager
        // does not take the pointer away from a double-click.
        m_bDragPending = true;
        m_dragOffset = event->globalPosition().toPoint() - window()->pos();
    }
    QDialog::mousePressEvent(event);
}

void CVxSkinDialog::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton) {
        if (m_bDragPending) {
            m_bDragPending = false;
            QWindow* handle = window()->windowHandle();
            // The window manager moves the window when it can; elsewhere we follow the pointer.
            m_bManualDrag = !handle || !handle->startSystemMove();
        }
        if (m_bManualDrag) window()->move(event->globalPosition().toPoint() - m_dragOffset);
    }
    QDialog::mouseMoveEvent(event);
}

void CVxSkinDialog::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) m_bManualDrag = m_bDragPending = false;
    QDialog::mouseReleaseEvent(event);
}

void CVxSkinDialog::mouseDoubleClickEvent(QMouseEvent* event) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize size = screen ? screen->geometry().size() : QSize();
    if (ScreenAllowsViewToggle(size) && ViewSizeToggle()) ViewSizeToggle()();
    QDialog::mouseDoubleClickEvent(event);
}
