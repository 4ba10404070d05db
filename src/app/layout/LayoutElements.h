#pragma once
// The layout's elements: each binds one window of the main window (or none) to its rectangle of
// the computed layout and moves the window there. The two side panels also carry the panel's
// present and float-wanted flags and can dock into the main window or float beside it.
#include <QPointer>
#include <QRect>
#include <QScrollBar>
#include <QWidget>

#include "app/layout/SkinLayout.h"
#include "app/layout/UiSet.h"

class CObjLayoutBase {
public:
    virtual ~CObjLayoutBase() = default;

    // Owner and record stay as they were when null is passed; the window and the value are always
    // taken, and the rectangle is emptied.
    void Bind(QWidget* owner, QWidget* window, UI_SET* uiSet = nullptr, int value = 0);
    // Takes this element's rectangle from a computed layout and moves the window there.
    virtual void Layout(const LayoutResult&) {}

    QWidget* Window() const { return m_pWnd; }
    QWidget* Owner() const { return m_pOwner; }
    const QRect& Rect() const { return m_rect; }
    void SetRect(const QRect& rect) { m_rect = rect; }

    void SetPresent(bool present) { m_bPresent = present; }
    bool IsPresent() const { return m_bPresent; }
    void SetShown(bool shown) { m_bShown = shown; }
    bool IsShown() const { return m_bShown; }
    void SetFloatWanted(bool wanted) { m_bFloatWanted = wanted; }
    bool IsFloatWanted() const { return m_bFloatWanted; }
    void SetScale(float scale) { m_fScale = scale; }
    float Scale() const { return m_fScale; }

    // Stores the window; false without one, else floating tells whether it is a window of its own.
    bool IsFloating(QWidget* window, bool& floating);
    // Stores the window; true when it exists, has a width and sits inside its owner.
    bool IsDocked(QWidget* window);
    // Stores the window and floats or docks it now (float-wanted follows); false without a window.
    bool SetFloating(QWidget* window, bool floating);
    // Makes window a child of parent (dock) or a tool window of parent's (float), keeping where
    // it is on the screen. It is left hidden; the next layout shows it.
    static void DockWindow(QWidget* window, QWidget* parent, bool dock);
    // Stores the window and moves it to the element's rectangle when it exists.
    void MoveTo(QWidget* window);

protected:
    QWidget* m_pOwner = nullptr;
    QPointer<QWidget> m_pWnd;  // a panel may be deleted by its owner at any time
    UI_SET* m_pUiSet = nullptr;
    bool m_bFloatWanted = false;
    bool m_bShown = false;
    bool m_bPresent = false;
    float m_fScale = 1.0f;
    int m_nValue = 0;
    QRect m_rect;
};

// The main window itself.
class CiBody : public CObjLayoutBase {
public:
    void Layout(const LayoutResult& r) override;
};

// Video display panel 1078: moved only when its width changes, so that a relayout that changes
// nothing does not disturb the picture.
class CiView : public CObjLayoutBase {
public:
    void Layout(const LayoutResult& r) override;
    bool WidthChanged(const LayoutResult& r) const;

private:
    int m_nLastWidth = 0;
};

class CiFileGrid : public CObjLayoutBase {
public:
    void Layout(const LayoutResult& r) override;
};

// File list 1034, and its five column widths. The widths add up to the list's inner width; while
// the lines overflow, the vertical scroll bar takes its room from the last column, so that no
// horizontal bar comes in to hide one more line.
class CiFileList : public CObjLayoutBase {
public:
    ~CiFileList() override;
    void Layout(const LayoutResult& r) override;

private:
    void FitLastColumn();

    int m_nColumns = 0;      // columns laid out
    int m_nLastWidth = 0;    // the last column's width when every line fits
    int m_nOthersWidth = 0;  // the other columns together
    QPointer<QScrollBar> m_pWatchedBar;
    QMetaObject::Connection m_barRange;
};

class CiGoogleMap : public CObjLayoutBase {
public:
    void Layout(const LayoutResult& r) override;
};

class CiGSensor : public CObjLayoutBase {
public:
    void Layout(const LayoutResult& r) override;
};

class CiProgressBar : public CObjLayoutBase {
public:
    void Layout(const LayoutResult& r) override;
};

// Position slider 1088, and its channel pictures for the view width.
class CiSliderBar : public CObjLayoutBase {
public:
    void Layout(const LayoutResult& r) override;

private:
    int m_nChannel = 0;
};

// Places the button groups (it has no window of its own) and keeps the repeat flag.
class CiButton : public CObjLayoutBase {
public:
    void SetGroups(CObjLayoutBase (*items)[10]) { m_pItems = items; }
    void Layout(const LayoutResult& r) override;
    // Skins the repeat button on (258) or off (257).
    void SetRepeat(int flag);
    int Repeat() const { return m_nRepeat; }

private:
    CObjLayoutBase (*m_pItems)[10] = nullptr;
    int m_nRepeat = 0;
};
