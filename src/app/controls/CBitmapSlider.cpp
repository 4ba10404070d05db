#include "app/controls/CBitmapSlider.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>
#include <algorithm>
#include <cstdlib>

#include "app/controls/ControlId.h"
#include "app/controls/SkinResources.h"
#include "platform/qt/QtWindowMessage.h"

namespace {
// Pixels of the key colour become fully transparent; the key is either given or read from the
// picture at (x, y).
QImage KeyedImage(const QImage& source, bool transparent, kxp::ColorRef key, int x, int y) {
    // The 32-bit format gives every pixel an alpha byte and makes the QRgb cast of the scan lines
    // below valid.
    QImage image = source.convertToFormat(QImage::Format_ARGB32);
    if (!transparent) return image;
    QRgb keyRgb = 0;
    if (key == CBitmapSlider::kKeyFromPixel) {
        // A key point outside the picture leaves the picture opaque.
        if (!image.rect().contains(x, y)) return image;
        // Alpha is masked off here and in the comparison below, so only the colour decides a
        // match.
        keyRgb = image.pixel(x, y) & 0xFFFFFF;
    } else {
        keyRgb = kxp::ToQColor(key).rgb() & 0xFFFFFF;
    }
    for (int row = 0; row < image.height(); ++row) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(row));
        for (int col = 0; col < image.width(); ++col)
            if ((line[col] & 0xFFFFFF) == keyRgb) line[col] = 0;
    }
    return image;
}

// A picture and its optional active picture by bitmap id; false when either is missing.
bool LoadPair(int id, int activeId, QImage& picture, QImage& active) {
    picture = LoadSkinImage(id);
    // Active id 0 means that no active picture is wanted, which is not a failure.
    active = activeId ? LoadSkinImage(activeId) : QImage();
    return !picture.isNull() && (activeId == 0 || !active.isNull());
}
}  // namespace

CBitmapSlider::CBitmapSlider(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
}

bool CBitmapSlider::SetBitmapChannel(int channelId, int activeId, bool transparent,
                                     kxp::ColorRef key, int x, int y) {
    // Id 0 takes the channel away but leaves m_nWidth and m_nHeight, so positions still map to
    // pixels as before.
    if (channelId == 0) {
        m_bChannel = m_bChannelActive = false;
        m_bmChannel = m_bmChannelActive = QImage();
        update();
        return true;
    }
    // Loaded into locals first, so a missing picture leaves the present channel untouched.
    QImage channel, active;
    if (!LoadPair(channelId, activeId, channel, active)) return false;
    return SetBitmapChannel(channel, active, transparent, key, x, y);
}

bool CBitmapSlider::SetBitmapChannel(const QImage& channel, const QImage& active, bool transparent,
                                     kxp::ColorRef key, int x, int y) {
    if (channel.isNull()) return false;
    // An active picture of another size is a mistake of the skin; it is refused rather than
    // drawn shifted.
    if (!active.isNull() && active.size() != channel.size()) return false;
    m_bmChannel = KeyedImage(channel, transparent, key, x, y);
    // With kKeyFromPixel the active picture's key is read from its own pixel at (x, y), not from
    // the plain picture's.
    m_bmChannelActive = active.isNull() ? QImage() : KeyedImage(active, transparent, key, x, y);
    m_bChannelActive = !active.isNull();
    m_nWidth = channel.width();
    m_nHeight = channel.height();
    resize(m_nWidth, m_nHeight);
    m_bTransparentChannel = transparent;
    m_bChannel = true;
    update();
    return true;
}

bool CBitmapSlider::SetBitmapThumb(int thumbId, int activeId, bool transparent, kxp::ColorRef key,
                                   int x, int y) {
    if (thumbId == 0) {
        m_bThumb = m_bThumbActive = false;
        m_bmThumb = m_bmThumbActive = QImage();
        update();
        return true;
    }
    QImage thumb, active;
    if (!LoadPair(thumbId, activeId, thumb, active)) return false;
    return SetBitmapThumb(thumb, active, transparent, key, x, y);
}

bool CBitmapSlider::SetBitmapThumb(const QImage& thumb, const QImage& active, bool transparent,
                                   kxp::ColorRef key, int x, int y) {
    if (thumb.isNull()) return false;
    if (!active.isNull() && active.size() != thumb.size()) return false;
    // Without a channel the widget's size at this call is the limit, and it is stored below as the
    // size the pixel mapping works with.
    const int channelWidth = m_bChannel ? m_nWidth : width();
    const int channelHeight = m_bChannel ? m_nHeight : height();
    if (thumb.width() > channelWidth || thumb.height() > channelHeight) return false;
    m_bmThumb = KeyedImage(thumb, transparent, key, x, y);
    m_bmThumbActive = active.isNull() ? QImage() : KeyedImage(active, transparent, key, x, y);
    m_bThumbActive = !active.isNull();
    m_nThumbWidth = thumb.width();
    m_nThumbHeight = thumb.height();
    if (!m_bChannel) {
        m_nWidth = width();
        m_nHeight = height();
    }
    m_bTransparentThumb = transparent;
    m_bThumb = true;
    update();
    return true;
}

void CBitmapSlider::SetRange(int minimum, int maximum, bool redraw) {
    m_nMin = minimum;
    m_nMax = maximum;
    // Clamps the old position into the new range: 80 becomes 50 when the range shrinks to 0..50.
    // This may ask for a repaint even when redraw is false.
    SetPos(m_nPos);
    if (redraw) update();
}

int CBitmapSlider::SetPageSize(int size) {
    const int old = m_nPage;
    m_nPage = size;
    return old;
}

void CBitmapSlider::SetMargin(int left, int top, int right, int bottom) {
    m_nMarginLeft = left;
    m_nMarginTop = top;
    m_nMarginRight = right;
    m_nMarginBottom = bottom;
    update();
}

// Returns the x of the thumb's centre, not its left edge. With a 200 pixel channel, margins of 10
// and a thumb of 20, travel is 160, so position 50 of 0..100 lands at 10 + 80 + 10 = 100. Working
// in double keeps the product from overflowing an int.
int CBitmapSlider::PosToPixel(int position) const {
    const int travel = m_nWidth - m_nMarginRight - m_nMarginLeft - m_nThumbWidth;
    // An empty range (a one-frame recording gives 0..0) puts the thumb at the start instead of
    // dividing by zero.
    const double range = double(m_nMax) - double(m_nMin);
    const int offset = range > 0 ? int(double(travel) * (double(position) - m_nMin) / range) : 0;
    return m_nMarginLeft + offset + m_nThumbWidth / 2;
}

// The inverse of PosToPixel, cut down to a whole position. It does not clamp: DragTo limits the
// pixel before and SetPos the position after.
int CBitmapSlider::PixelToPos(int x) const {
    const int travel = m_nWidth - m_nMarginRight - m_nMarginLeft - m_nThumbWidth;
    if (travel <= 0) return m_nMin;  // a thumb as wide as the channel has nowhere to go
    const double fraction = double(x - m_nThumbWidth / 2 - m_nMarginLeft) / double(travel);
    return m_nMin + int(fraction * (double(m_nMax) - double(m_nMin)));
}

int CBitmapSlider::SetPos(int position) {
    if (position > m_nMax) position = m_nMax;
    if (position < m_nMin) position = m_nMin;
    // The thumb moves a pixel every few positions: only a thumb away from where it was last
    // drawn is drawn again.
    m_nPos = position;
    const int pixel = PosToPixel(m_nPos);
    if (pixel == m_nPaintedPixel) return pixel;
    if (m_nPaintedPixel < 0) {
        update();
        return pixel;
    }
    // Only the band from the thumb as drawn to the thumb at its new place changes: the channel
    // splits at the thumb's centre, under the thumb.
    const int thumb = std::max({m_nThumbWidth, m_bmThumb.width(), m_bmThumbActive.width()});
    const int left = std::min(pixel, m_nPaintedPixel) - thumb / 2 - 1;
    const int right = std::max(pixel, m_nPaintedPixel) + thumb - thumb / 2 + 1;
    update(QRect(left, 0, right - left, height()));
    return pixel;
}

void CBitmapSlider::Enable(bool enable) {
    m_bEnable = enable;
    // The release handler ignores a disabled slider, so a drag under way has to give the mouse
    // back here. No UWM_SLIDER_MOVED is posted for it.
    if (!enable && m_bLButtonDown) {
        m_bLButtonDown = false;
        releaseMouse();
    }
    update();
}

void CBitmapSlider::DrawFocusRect(bool draw, bool redraw) {
    m_bDrawFocusRect = draw;
    if (redraw) update();
}

void CBitmapSlider::Post(unsigned message) {
    const int id = GetControlId(this);
    // The message carries the control id and the position. A slider without a parent still emits
    // the signal.
    if (QWidget* parent = parentWidget())
        kxp::PostMessage(kxp::AttachWindow(parent), message, kxp::WPARAM(id), kxp::LPARAM(m_nPos));
    if (message == UWM_SLIDER_MOVING)
        emit SliderMoving(id, m_nPos);
    else
        emit SliderMoved(id, m_nPos);
}

void CBitmapSlider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // An opaque channel starts from the background colour; a transparent one over what the
    // parent painted below the slider.
    if (!m_bTransparentChannel || !m_bChannel) p.fillRect(rect(), palette().window());
    const int centre = PosToPixel(m_nPos);
    // Recorded only when really drawn, so SetPos compares against what is on the screen.
    m_nPaintedPixel = centre;
    if (m_bChannel) {
        if (m_bChannelActive) {
            // The active picture fills the channel up to the thumb's centre and the plain one the
            // rest. The clamp keeps both source widths from going negative.
            const int split = std::clamp(centre, 0, m_nWidth);
            p.drawImage(QPoint(0, 0), m_bmChannelActive, QRect(0, 0, split, m_nHeight));
            p.drawImage(QPoint(split, 0), m_bmChannel,
                        QRect(split, 0, m_nWidth - split, m_nHeight));
        } else {
            p.drawImage(QPoint(0, 0), m_bmChannel);
        }
    }
    if (m_bThumb) {
        const QImage& thumb = (m_bLButtonDown && m_bThumbActive) ? m_bmThumbActive : m_bmThumb;
        p.drawImage(QPoint(centre - m_nThumbWidth / 2, m_nMarginTop), thumb);
    }
    if (m_bDrawFocusRect && m_bFocus && m_bEnable) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = rect();
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &p, this);
    }
}

// Moves the thumb's centre to the pointer less the grab offset, kept within the margins.
void CBitmapSlider::DragTo(int x) {
    int p = x - m_nDragOffset;
    const int low = m_nMarginLeft + m_nThumbWidth / 2;
    const int high = m_nWidth - m_nMarginRight - m_nThumbWidth / 2;
    p = std::max(low, std::min(p, high));
    // Skipping an unmoved thumb avoids a rounding step. With the 200 pixel channel above, position
    // 51 is drawn at 101, which PixelToPos would turn into 50, so a mere click would shift it.
    if (p != PosToPixel(m_nPos)) {
        const int before = m_nPos;
        SetPos(PixelToPos(p));
        // A pixel of movement may be less than one position, and then nothing is reported.
        if (m_nPos != before) Post(UWM_SLIDER_MOVING);
    }
}

void CBitmapSlider::mousePressEvent(QMouseEvent* event) {
    if (!m_bEnable || event->button() != Qt::LeftButton) return;
    // The grab keeps moves and the release coming here when the pointer leaves the slider.
    grabMouse();
    setFocus(Qt::MouseFocusReason);
    m_bLButtonDown = true;
    const int x = int(event->position().x());
    const int offset = x - PosToPixel(m_nPos);
    // Grabbing the thumb keeps the pointer where it took it; a press elsewhere on the channel
    // brings the thumb's centre under the pointer.
    m_nDragOffset = std::abs(offset) <= m_nThumbWidth / 2 ? offset : 0;
    DragTo(x);
    // Needed even when the position stays, to show the active thumb.
    update();
}

void CBitmapSlider::mouseMoveEvent(QMouseEvent* event) {
    if (!m_bEnable || !m_bLButtonDown) return;
    DragTo(int(event->position().x()));
}

void CBitmapSlider::mouseReleaseEvent(QMouseEvent* event) {
    if (!m_bEnable || event->button() != Qt::LeftButton || !m_bLButtonDown) return;
    releaseMouse();
    m_bLButtonDown = false;
    update();
    // Sent after every drag, even one that changed nothing. The drag state is cleared first, so a
    // receiver that disables the slider does not release the mouse again.
    Post(UWM_SLIDER_MOVED);
}

void CBitmapSlider::keyPressEvent(QKeyEvent* event) {
    if (!m_bEnable) return;
    int position = m_nPos;
    switch (event->key()) {
        case Qt::Key_PageUp:
            position -= m_nPage;
            break;
        case Qt::Key_PageDown:
            position += m_nPage;
            break;
        case Qt::Key_End:
            position = m_nMax;
            break;
        case Qt::Key_Home:
            position = m_nMin;
            break;
        case Qt::Key_Right:
        case Qt::Key_Down:
            position += 1;
            break;
        case Qt::Key_Left:
        case Qt::Key_Up:
            position -= 1;
            break;
        default:
            // Other keys go to the base class, which ignores them so that they reach the parent.
            QWidget::keyPressEvent(event);
            return;
    }
    // SetPos clamps a step past either end. The report follows even if the position did not
    // change, as with Home at the minimum.
    SetPos(position);
    Post(UWM_SLIDER_MOVED);
}

void CBitmapSlider::focusInEvent(QFocusEvent* event) {
    // paintEvent reads this flag to decide on the focus frame, hence the repaint on gaining and
    // losing focus.
    m_bFocus = true;
    update();
    QWidget::focusInEvent(event);
}

void CBitmapSlider::focusOutEvent(QFocusEvent* event) {
    m_bFocus = false;
    update();
    QWidget::focusOutEvent(event);
}
