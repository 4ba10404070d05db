#pragma once
// Skinned button: its picture is one frame of a horizontal strip (normal, hover, pressed or
// checked, disabled, and in mask mode a fifth frame that masks the other four). Push button,
// check box or radio button, as the style it is created with says.
#include <QAbstractButton>
#include <QImage>
#include <cstdint>

#include "platform/qt/ColorRef.h"

class CVxSkinButton : public QAbstractButton {
    Q_OBJECT
public:
    enum Kind { PushButton = 0, CheckBox = 2, RadioButton = 4 };
    // Button style bits as a dialog layout gives them (BS_AUTOCHECKBOX 3, BS_AUTORADIOBUTTON 9).
    static Kind KindFromStyle(std::uint32_t style);

    explicit CVxSkinButton(QWidget* parent = nullptr, std::uint32_t style = 0);

    // Loads the strip of a bitmap id (for the twelve ids with a replacement file, the file in
    // the UI folder first) and sizes the button to one frame; false when there is no picture.
    bool SetSkin(int bitmapId, int stretchMode = 0, int edge = 0, int focusMargin = 0,
                 int maskMode = 0);
    // The same for a picture already loaded (tests, and the colour panel's Reset).
    bool SetSkin(const QImage& strip, int stretchMode = 0, int edge = 0, int focusMargin = 0,
                 int maskMode = 0);
    void GetSkinSize(int& width, int& height) const;
    void SetLockHover(bool lock) { m_bLockHover = lock; }
    void SetHighlight(bool highlight);
    bool GetHighlight() const { return m_bHighlight; }
    void SetCheck(bool checked);  // a push button stays unchecked
    bool GetCheck() const { return m_bChecked; }
    void SetTextColor(kxp::ColorRef color);
    void SetGroupId(int group) { m_nGroup = group; }  // radio buttons of one group clear each other
    int GetGroupId() const { return m_nGroup; }

    Kind GetKind() const { return m_nKind; }
    bool IsHovering() const { return m_bHover; }
    // The frame index the button shows now (0 normal, 1 hover, 2 pressed or checked, 3 disabled).
    int CurrentFrame() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool event(QEvent* event) override;

private:
    void DrawFrame(QPainter& painter, int index);
    void ClearOtherRadios();

    bool m_bLockHover = false;
    bool m_bHighlight = false;
    bool m_bChecked = false;
    Kind m_nKind = PushButton;
    int m_nMaskMode = 0;
    bool m_bHover = false;
    bool m_bPressed = false;
    QImage m_strip;
    int m_nFrameWidth = 0;
    int m_nFrameHeight = 0;
    int m_nFocusMargin = 0;
    kxp::ColorRef m_crText;
    int m_nEdge = 0;
    int m_nStretch = 1;
    int m_nGroup = 0;
};
