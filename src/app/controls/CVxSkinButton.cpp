/*
 * Draws a push button, check box or radio button from a strip of frames lying side by side, and
 * keeps its own checked, hover and pressed flags next to the base class's down state. Mouse, key
 * and focus handlers change the flags and request a repaint; paintEvent asks CurrentFrame which
 * frame they add up to and lays edge, focus rectangle and text over it. SetCheck is the path by
 * which input changes the check, and for a radio button it also clears the others of the group
 * through an event sent to each sibling.
 */
#include "app/controls/CVxSkinButton.h"

#include <qdrawutil.h>
#include <QCoreApplication>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>

#include "app/controls/SkinResources.h"

namespace {
// Sent to the other radio buttons of a group when one of them becomes checked. It is delivered at
// once, not queued: a queued clear would still arrive after a second button of the group was
// checked in the meantime and uncheck that one too.
const QEvent::Type kRadioClearEvent = QEvent::Type(QEvent::User + 0x500);
}  // namespace

// All bits of a pattern must be set, so style 0x1 alone is a push button. The check box is tested
// first and wins when both patterns match, as with 0xB.
CVxSkinButton::Kind CVxSkinButton::KindFromStyle(std::uint32_t style) {
    if ((style & 0x3) == 0x3) return CheckBox;
    if ((style & 0x9) == 0x9) return RadioButton;
    return PushButton;
}

CVxSkinButton::CVxSkinButton(QWidget* parent, std::uint32_t style)
    : QAbstractButton(parent),
      m_nKind(KindFromStyle(style)),
      m_crText(kxp::GetSysColor(kxp::SysColor::BtnText)) {
    // Without tracking, moves arrive only while a button is held, and mouseMoveEvent could not
    // bring the hover frame back after a click.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
}

bool CVxSkinButton::SetSkin(int bitmapId, int stretchMode, int edge, int focusMargin,
                            int maskMode) {
    return SetSkin(LoadSkinImage(bitmapId), stretchMode, edge, focusMargin, maskMode);
}

bool CVxSkinButton::SetSkin(const QImage& strip, int stretchMode, int edge, int focusMargin,
                            int maskMode) {
    // The old skin is dropped before the new one is checked, so a null strip leaves the button
    // without a picture, and DrawFrame then draws nothing.
    m_strip = QImage();
    m_nFrameWidth = m_nFrameHeight = 0;
    m_nStretch = stretchMode > 1 ? 2 : (stretchMode < 0 ? 0 : stretchMode);
    m_nEdge = edge;
    m_nFocusMargin = focusMargin < 0 ? 0 : focusMargin;
    m_nMaskMode = maskMode;
    if (strip.isNull()) {
        update();
        return false;
    }
    m_strip = strip.convertToFormat(QImage::Format_ARGB32);
    // The mask mode adds a fifth frame to the strip: 200 pixels give frames 40 wide with a mask
    // and 50 without.
    m_nFrameWidth = m_strip.width() / (m_nMaskMode ? 5 : 4);
    m_nFrameHeight = m_strip.height();
    // Loading a skin sets the widget to the size of one frame, so a caller that wants another size
    // has to set it afterwards.
    resize(m_nFrameWidth, m_nFrameHeight);
    update();
    return true;
}

void CVxSkinButton::GetSkinSize(int& width, int& height) const {
    width = m_strip.width() / 4;
    height = m_strip.height();
}

// While m_bHighlight is set, neither leaving nor pressing the button clears the hover flag.
// Switching it off clears hover even under the pointer, until the next move inside sets it again.
void CVxSkinButton::SetHighlight(bool highlight) {
    m_bHighlight = highlight;
    m_bHover = highlight;
    update();
}

// A push button never becomes checked. Unchecking a radio button leaves its siblings alone, so a
// group can end up with none checked.
void CVxSkinButton::SetCheck(bool checked) {
    m_bChecked = checked && m_nKind != PushButton;
    if (m_bChecked && m_nKind == RadioButton) ClearOtherRadios();
    update();
}

void CVxSkinButton::SetTextColor(kxp::ColorRef color) {
    m_crText = color;
    update();
}

// A group is the radio buttons with the same parent widget and the same m_nGroup; without a parent
// there is nothing to clear.
void CVxSkinButton::ClearOtherRadios() {
    if (!parentWidget()) return;
    for (QObject* child : parentWidget()->children()) {
        auto* other = qobject_cast<CVxSkinButton*>(child);
        if (other && other != this && other->m_nKind == RadioButton &&
            other->m_nGroup == m_nGroup) {
            QEvent clear(kRadioClearEvent);
            QCoreApplication::sendEvent(other, &clear);
        }
    }
}

bool CVxSkinButton::event(QEvent* e) {
    if (e->type() == kRadioClearEvent) {
        // Clears the flag directly and notifies no sibling, so one check cannot set off a chain of
        // clears through the group.
        if (m_bChecked) {
            m_bChecked = false;
            update();
        }
        return true;
    }
    return QAbstractButton::event(e);
}

// The order decides: disabled (3) hides a check, and pressed or checked (2) hides hover (1). A
// checked box under the pointer therefore shows frame 2.
int CVxSkinButton::CurrentFrame() const {
    if (!isEnabled()) return 3;
    if (isDown() || m_bChecked) return 2;
    return m_bHover ? 1 : 0;
}

void CVxSkinButton::DrawFrame(QPainter& p, int index) {
    if (m_strip.isNull() || m_nFrameWidth <= 0) return;
    const QRect source(index * m_nFrameWidth, 0, m_nFrameWidth, m_nFrameHeight);
    QImage frame = m_strip.copy(source);
    if (m_nMaskMode) {
        // The fifth frame is the mask: black shows the frame, white leaves the background.
        const QImage mask = m_strip.copy(4 * m_nFrameWidth, 0, m_nFrameWidth, m_nFrameHeight);
        for (int y = 0; y < frame.height(); ++y) {
            QRgb* line = reinterpret_cast<QRgb*>(frame.scanLine(y));
            const QRgb* m = reinterpret_cast<const QRgb*>(mask.constScanLine(y));
            for (int x = 0; x < frame.width(); ++x)
                line[x] = (line[x] & 0xFFFFFF) | (QRgb(255 - qGray(m[x])) << 24);
        }
    }
    // Any non-zero stretch mode scales the frame to the whole widget; mode 0 draws it at its own
    // size in the top left corner.
    const QRect target = m_nStretch ? rect() : QRect(0, 0, m_nFrameWidth, m_nFrameHeight);
    p.drawImage(target, frame);
}

void CVxSkinButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const int frame = CurrentFrame();
    const int inset = m_nFocusMargin + 2;
    QRect textRect = rect().adjusted(inset, 0, -inset, 0);
    const QString label = text();
    const int flags = Qt::AlignCenter | Qt::TextSingleLine;
    DrawFrame(p, frame);
    if (frame == 3) {
        if (m_nEdge) qDrawWinPanel(&p, rect(), palette(), false);
        // Disabled text looks engraved: a light copy first, then the grey one a pixel up and to
        // the left over it. The return leaves out the focus rectangle.
        p.setPen(kxp::ToQColor(kxp::GetSysColor(kxp::SysColor::Highlight3D)));
        p.drawText(textRect, flags, label);
        p.setPen(kxp::ToQColor(kxp::GetSysColor(kxp::SysColor::GrayText)));
        p.drawText(textRect.translated(-1, -1), flags, label);
        return;
    }
    if (frame == 2) {
        // The text moves with the pushed-in look. Frame 2 also stands for checked, so a checked
        // button keeps the shifted text and the sunken edge after the release.
        textRect.translate(2, 1);
        if (m_nEdge) qDrawWinPanel(&p, rect(), palette(), true);
    } else if (m_nEdge) {
        qDrawWinPanel(&p, rect(), palette(), false);
    }
    if (hasFocus() && m_nFocusMargin > 0) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect =
            rect().adjusted(m_nFocusMargin, m_nFocusMargin, -m_nFocusMargin, -m_nFocusMargin);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &p, this);
    }
    p.setPen(kxp::ToQColor(m_crText));
    p.drawText(textRect, flags, label);
}

void CVxSkinButton::enterEvent(QEnterEvent* event) {
    if (!m_bHover && !m_bLockHover) {
        m_bHover = true;
        update();
    }
    QAbstractButton::enterEvent(event);
}

void CVxSkinButton::leaveEvent(QEvent* event) {
    if (!m_bLockHover && !m_bHighlight) m_bHover = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void CVxSkinButton::mouseMoveEvent(QMouseEvent* event) {
    // While pressed the base class keeps the pushed state in step with the pointer; otherwise a
    // move inside after a click brings the hover frame back.
    if (!m_bPressed && !m_bHover && !m_bLockHover && rect().contains(event->position().toPoint())) {
        m_bHover = true;
        update();
    }
    QAbstractButton::mouseMoveEvent(event);
}

void CVxSkinButton::mousePressEvent(QMouseEvent* event) {
    // Hover is dropped for the press, so after the release the normal frame shows until the
    // pointer moves again, unless the button is checked.
    if (event->button() == Qt::LeftButton && m_bHover && !m_bLockHover && !m_bHighlight)
        m_bHover = false;
    QAbstractButton::mousePressEvent(event);
    if (event->button() == Qt::LeftButton) m_bPressed = true;
}

void CVxSkinButton::mouseReleaseEvent(QMouseEvent* event) {
    // The check changes only if the press began on this button and the release is still inside it;
    // dragging out before letting go cancels it.
    if (event->button() == Qt::LeftButton && m_bPressed &&
        rect().contains(event->position().toPoint())) {
        if (m_nKind == CheckBox)
            SetCheck(!m_bChecked);
        else if (m_nKind == RadioButton)
            SetCheck(true);
    }
    // The check and this flag are settled before the base class handles the release and emits
    // clicked(), so a slot connected to it reads the new state.
    if (event->button() == Qt::LeftButton) m_bPressed = false;
    QAbstractButton::mouseReleaseEvent(event);
}

void CVxSkinButton::keyPressEvent(QKeyEvent* event) {
    // Auto-repeat is ignored, or a held space bar would keep toggling a check box. The check
    // changes on the key press, while the base class emits clicked() on the key release.
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat()) {
        if (m_nKind == CheckBox)
            SetCheck(!m_bChecked);
        else if (m_nKind == RadioButton)
            SetCheck(true);
    }
    QAbstractButton::keyPressEvent(event);
}

void CVxSkinButton::focusOutEvent(QFocusEvent* event) {
    // A press interrupted by the loss of focus is forgotten, so the later release no longer
    // changes the check.
    m_bPressed = false;
    QAbstractButton::focusOutEvent(event);
}
