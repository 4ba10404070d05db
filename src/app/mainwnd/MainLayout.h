#pragma once
// The main window's placement: every rectangle as a pure function of the view mode and the
// screen, then applied to the window's controls by their ids.
#include <QPoint>
#include <QRect>
#include <QSize>
#include <array>
#include <map>

class CKXPLAYDlg;

// The view sizes by view mode; the window uses 4 (large) and 5 (small).
inline constexpr std::array<QSize, 6> kViewSizes = {QSize(1280, 720), QSize(848, 480),
                                                    QSize(640, 360),  QSize(1280, 480),
                                                    QSize(848, 320),  QSize(640, 240)};

struct MainLayoutInput {
    int viewMode = 5;
    QSize screen{1280, 1024};
    QPoint windowPos{0, 0};  // the window's current corner on the screen
    bool snapshotShown = true;
    bool saveShown = true;
};

struct MainLayoutResult {
    QRect window;                 // in screen coordinates
    std::map<int, QRect> items;   // control id -> rectangle in the window
    std::array<int, 5> columns{};  // file-list column widths
    QPoint speaker;
};

MainLayoutResult ComputeMainLayout(const MainLayoutInput& in);

// Binds the window's controls and places them; Relayout places them again after a change.
class CObjLayout {
public:
    void Init(CKXPLAYDlg* owner);
    void Relayout(bool dockPass = false);
    void InitToolTips();
    // The repeat button's picture: on (258) or off (257).
    void SetRepeat(bool on);
    const MainLayoutResult& Last() const { return m_last; }

private:
    CKXPLAYDlg* m_pOwner = nullptr;
    MainLayoutResult m_last;
    int m_nLastGridHeight = 0;
};
