#pragma once
// Horizontal slider drawn from pictures: a channel (with an optional "active" picture for the
// part left of the thumb) and a thumb (with an optional active picture while dragging), each
// optionally with one key colour drawn transparent.
//
// It reports to its parent window by posting the private messages UWM_SLIDER_MOVING and
// UWM_SLIDER_MOVED (wParam = the slider's control id, lParam = the new position), which the parent
// receives as kxp::MessageEvent; the two signals below carry the same report for Qt connections.
#include <QImage>
#include <QWidget>

#include "app/controls/WindowMessages.h"
#include "platform/qt/ColorRef.h"

class CBitmapSlider : public QWidget {
    Q_OBJECT
public:
    // Key colour meaning "the colour of the picture's pixel at (x, y)".
    static constexpr kxp::ColorRef kKeyFromPixel = 0xFF000000;

    explicit CBitmapSlider(QWidget* parent = nullptr);

    bool SetBitmapChannel(int channelId, int activeId, bool transparent, kxp::ColorRef key,
                          int x = 0, int y = 0);
    bool SetBitmapThumb(int thumbId, int activeId, bool transparent, kxp::ColorRef key, int x = 0,
                        int y = 0);
    // The same with pictures already loaded; a null active picture means none. A null channel
    // or thumb picture fails.
    bool SetBitmapChannel(const QImage& channel, const QImage& active, bool transparent,
                          kxp::ColorRef key, int x = 0, int y = 0);
    bool SetBitmapThumb(const QImage& thumb, const QImage& active, bool transparent,
                        kxp::ColorRef key, int x = 0, int y = 0);

    void SetRange(int minimum, int maximum, bool redraw = false);
    int GetRangeMin() const { return m_nMin; }
    int GetRangeMax() const { return m_nMax; }
    int SetPageSize(int size);  // returns the old one
    int GetPageSize() const { return m_nPage; }
    int SetPos(int position);  // clamps; returns the thumb centre's pixel offset
    int GetPos() const { return m_nPos; }
    int PosToPixel(int position) const;
    int PixelToPos(int x) const;
    void SetMargin(int left, int top, int right, int bottom);
    void Enable(bool enable);
    bool IsSliderEnabled() const { return m_bEnable; }
    void DrawFocusRect(bool draw, bool redraw = false);
    bool IsDragging() const { return m_bLButtonDown; }
    int GetThumbWidth() const { return m_nThumbWidth; }
    int GetChannelWidth() const { return m_nWidth; }

signals:
    void SliderMoving(int id, int position);
    void SliderMoved(int id, int position);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void DragTo(int x);
    void Post(unsigned message);

    int m_nMax = 100;
    int m_nMin = 0;
    int m_nPos = 0;
    int m_nPaintedPixel = -1;  // where the thumb was last drawn
    int m_nPage = 20;
    int m_nWidth = 0;  // channel size
    int m_nHeight = 0;
    int m_nThumbWidth = 0;
    int m_nThumbHeight = 0;
    int m_nMarginLeft = 0;
    int m_nMarginRight = 0;
    int m_nMarginTop = 0;
    int m_nMarginBottom = 0;
    int m_nDragOffset = 0;
    bool m_bChannelActive = false;
    bool m_bThumbActive = false;
    bool m_bTransparentChannel = false;
    bool m_bTransparentThumb = false;
    bool m_bThumb = false;
    bool m_bChannel = false;
    bool m_bLButtonDown = false;
    bool m_bFocus = false;
    bool m_bDrawFocusRect = true;
    bool m_bEnable = true;
    QImage m_bmChannel;
    QImage m_bmChannelActive;
    QImage m_bmThumb;
    QImage m_bmThumbActive;
};
