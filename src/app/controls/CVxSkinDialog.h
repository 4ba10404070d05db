#pragma once
// Skinned dialog: a background picture stretched to any size from its four quarters and four
// edge strips, a window shape with rounded corners, and dragging by the client area.
#include <QDialog>
#include <QImage>
#include <QPoint>
#include <QRegion>
#include <functional>

class CVxSkinDialog : public QDialog {
    Q_OBJECT
public:
    explicit CVxSkinDialog(int templateId = 0, QWidget* parent = nullptr);

    // "bg.bmp" of the UI folder, else the bitmap id's built-in picture; always true.
    bool SetBackground(int bitmapId);
    bool SetBackground(const QImage& picture);  // tests and callers with their own picture
    void SetRoundCorners(int width, int height);
    void SetDrag(bool drag) { m_bDrag = drag; }
    int GetTemplateId() const { return m_nTemplateId; }
    bool HasBackground() const { return !m_bmBackground.isNull(); }

    // The window shape for a client size and corner ellipse (also what the dialog sets as mask).
    static QRegion RoundRectRegion(int width, int height, int cornerWidth, int cornerHeight);

    // A double-click on any skinned dialog switches the main window's view size; the main window
    // installs what that does. Screens up to 1024 wide or under 768 high ignore the double-click.
    static void SetViewSizeToggle(std::function<void()> toggle);
    static bool ScreenAllowsViewToggle(const QSize& screen) {
        return screen.width() > 1024 && screen.height() >= 768;
    }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void ApplyShape();

    int m_nTemplateId;
    QImage m_bmBackground;
    int m_nBkWidth = 0;
    int m_nBkHeight = 0;
    bool m_bDrag = true;
    int m_nCornerWidth = 0;
    int m_nCornerHeight = 0;
    bool m_bDragPending = false;
    bool m_bManualDrag = false;
    QPoint m_dragOffset;
};
