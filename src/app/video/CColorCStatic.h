#pragma once
// The video display panel: the engine presents the video into it (it is a QtVideoPanel), it fills
// its area with its background colour, offers the video context menu on a right click and goes
// to full screen and back on a double-click. Only a panel with an owner does more than fill its
// area: the main window owns the first panel; the second has no owner.
//
// The panel has the 2-pixel sunken edge of a framed static, and the engine sees the area inside
// it as the window's client area. So in full screen, where the panel covers the primary screen,
// the client area is 4 pixels narrower and lower than the screen, which is exactly how the video
// output recognises full screen; a windowed panel is always smaller than the screen.
#include <QMenu>
#include <QPointer>
#include <QRect>
#include <QString>
#include <cstdint>

#include "app/controls/ControlId.h"
#include "platform/qt/ColorRef.h"
#include "platform/qt/QtDisplay.h"

// Commands of the video context menu (menu 259); the owner receives them.
enum : uint32_t {
    // windowed popup
    ID_VIDEO_PLAYPAUSE = 32860,
    ID_VIDEO_STOP = 32861,
    ID_VIDEO_OPEN = 32862,
    ID_VIDEO_SNAPSHOT = 32863,
    ID_VIDEO_FAST = 32864,
    ID_VIDEO_SLOW = 32865,
    ID_VIDEO_SETTING = 32866,
    ID_VIDEO_MAP = 32815,
    ID_VIDEO_GSENSOR = 32867,
    ID_VIDEO_CH1 = 32870,
    ID_VIDEO_CH2 = 32871,
    ID_VIDEO_CH12 = 32872,
    // full-screen popup
    ID_FULL_PLAYPAUSE = 32819,
    ID_FULL_FAST = 32838,
    ID_FULL_SLOW = 32839,
    ID_FULL_RATIO = 32822,
    ID_FULL_CH1 = 32834,
    ID_FULL_CH2 = 32835,
    ID_FULL_CH12 = 32836,
};

// What the context menu shows of its owner's state.
struct VideoPanelState {
    bool paused = true;                              // m_bPaused: the play/pause item reads "Play"
    int channel = 0;                                 // m_nChannel: 0 both, 1 channel 1, 2 channel 2
    bool keepRatio = false;                          // m_bKeepRatio
    ButtonState buttonState = ButtonState::StartUp;  // the last code given to SetButtonState
    int speed = 4;                                   // m_nSpeed, 4 = normal
};

class CColorCStatic;

// The owner of a panel (the main window).
class CColorCStaticOwner {
public:
    virtual ~CColorCStaticOwner() = default;
    virtual VideoPanelState PanelState() const = 0;
    // A command of the context menu.
    virtual void OnPanelCommand(uint32_t commandId) = 0;
    // The panel went to full screen or came back (m_bFullScreen follows it).
    virtual void OnPanelFullScreen(bool fullScreen) = 0;
    // The panel was painted by the system: the engine should present its current frame again
    // (KX_Redraw with the owner's player).
    virtual void OnPanelRepaint() = 0;
};

class CColorCStatic : public kxp::QtVideoPanel {
    Q_OBJECT
public:
    static constexpr int kClientEdge = 2;

    explicit CColorCStatic(QWidget* parent = nullptr);
    ~CColorCStatic() override;

    // Not owned; the owner outlives the panel or clears itself first.
    void SetOwner(CColorCStaticOwner* owner) { m_pOwner = owner; }
    CColorCStaticOwner* Owner() const { return m_pOwner; }
    void SetBkColor(kxp::ColorRef color);
    kxp::ColorRef BkColor() const { return m_crBk; }

    // The menu texts in the current UI language.
    void LocalizeMenu();
    // The popup a right click shows now, set up for the owner's state (the windowed one or the
    // full-screen one). Null without an owner.
    QMenu* PrepareMenu();

    // Full screen and back: the double-click, and the main window's Esc in full screen.
    void OnLButtonDblClk();
    // One flag for the whole program: a panel is in full screen.
    static bool IsFullScreen() { return s_bFullScreen; }
    // Where the panel sits inside its owner while it is in full screen.
    QRect SavedRect() const { return m_rcSaved; }

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    // The background around the picture and the sunken edge.
    void PaintEdge(QPainter& p);
    void BuildMenu();
    void EnableByState(const VideoPanelState& st, bool fullScreen);
    QAction* Item(uint32_t id) const;

    CColorCStaticOwner* m_pOwner = nullptr;
    kxp::ColorRef m_crBk = 0;
    QPointer<QWidget> m_pParent;  // the owner's window while the panel is in full screen
    QRect m_rcSaved;
    bool m_bOut = false;  // out of the owner's window, in full screen
    QMenu m_menu;         // holds the two popups
    QMenu* m_pWindowed = nullptr;
    QMenu* m_pFull = nullptr;
    QMenu* m_pWindowedChannel = nullptr;
    QMenu* m_pFullChannel = nullptr;
    bool m_bFrontUpdated = false;  // the coming paint shows a new presentation of the engine

    static bool s_bFullScreen;
};
