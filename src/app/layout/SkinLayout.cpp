#include "app/layout/SkinLayout.h"

#include <algorithm>

#include "app/controls/SkinTable.h"
#include "app/layout/ButtonGroups.h"

namespace {

// The right-hand column ends at this x whatever the view's corner: grid and docked map share it.
constexpr int kColumnRight = 928;
constexpr float kFileListScale = 0.25f;
constexpr int kListBaseColumns[5] = {50, 50, 130, 70, 80};
constexpr int kGSensorWidthBeside = 300;  // docked beside the view on a 1024 x 768 screen
constexpr int kFooterSpace = 56;          // below the file list: the button row and the border
constexpr int kBottomClearance = 32;      // the window stays this far above the screen's bottom
constexpr int kRowTop = 752;              // the button row lies at window height - 752 + 720

QSize ButtonSize(const LayoutInputs& in, int id) {
    const auto it = in.buttonSizes.find(id);
    return it != in.buttonSizes.end() ? it->second : DefaultButtonSize(id);
}

}  // namespace

QSize DefaultButtonSize(int controlId) {
    const SkinEntry* e = FindSkinEntry(SkinOfButton(controlId));
    if (!e) return QSize();
    return QSize(e->width / 4, e->height);  // a skinned button's strip has four frames
}

LayoutResult ComputeLayout(const LayoutInputs& in) {
    const UI_SET& ui = in.ui;
    LayoutResult r;
    const int sw = in.screen.width();
    const int sh = in.screen.height();
    r.is1024x768 = sw == 1024 && sh == 768;
    const bool small = r.is1024x768;
    const bool height600 = sh == 600;
    const bool is1024x600 = sw == 1024 && sh == 600;

    const int mode = in.viewMode >= 0 && in.viewMode < 6 ? in.viewMode : kViewModeSmall;
    const QRect v(ui.m_ptView.x, ui.m_ptView.y, ViewSizeTable[mode].width,
                  ViewSizeTable[mode].height);
    const int columnWidth = kColumnRight - kViewBaseWidth - ui.m_ptView.x;

    const bool mapDocked = in.map.present && !in.map.floating;
    const bool gsDocked = in.gsensor.present && !in.gsensor.floating;

    // Side panels first: the list, the slider and the grid make room for the docked ones.
    QRect m;
    if (mapDocked) {
        m = QRect(v.right() + 1, v.top(), columnWidth, columnWidth);
        r.map = {true, false, m};
    }
    QRect g;
    if (in.gsensor.present) {
        const int gh = ui.m_nGsensorHeight;
        if (in.gsensor.floating)
            g = QRect(in.gsensor.screenPos, QSize(v.width() - 3, gh));
        else if (!small)
            g = QRect(v.left() + 1, v.bottom() + 1, v.width() - 3, gh);
        else if (mapDocked)
            g = QRect(m.left(), m.bottom() + 1, m.width(), gh);
        else
            g = QRect(v.right() + 1, v.top(), kGSensorWidthBeside, gh);
        r.gsensor = {true, in.gsensor.floating, g};
    }
    const bool gsBelowView = gsDocked && !small;

    // The slider keeps to the view's width: the G-sensor width of the record would carry it
    // over the date grid in the small view.
    QRect s(v.left(), v.bottom() + 1, v.width(), ui.m_nSliderHeight);
    if (in.gsensor.present) s.setWidth(std::min(ui.m_nSliderWidthGs, v.width()));
    if (gsBelowView) s.translate(0, ui.m_nGsensorHeight);
    r.controls[kxid::kSliderPos] = s;
    if (v.width() >= 1280) {
        r.sliderChannel = kxskin::kPosChannel1280;
        r.sliderActive = kxskin::kPosActive1280;
    } else if (v.width() >= 848) {
        r.sliderChannel = kxskin::kPosChannel848;
        r.sliderActive = kxskin::kPosActive848;
    } else {
        r.sliderChannel = kxskin::kPosChannel640;
        r.sliderActive = kxskin::kPosActive640;
    }

    int listTop = v.bottom() + 1;
    int listHeight = int(kFileListScale * kViewBaseWidth);
    if (gsBelowView) {
        listTop += g.height();
        listHeight -= g.height();
    }
    if (ui.m_bSliderBar == 1) listTop += s.height();
    if (height600) listHeight -= 60;
    if (is1024x600) listHeight += 35;
    const QRect l(v.left(), listTop, v.width(), listHeight);
    for (int i = 0; i < 5; ++i) r.columns[i] = kListBaseColumns[i] + (l.width() - 380 - 2) / 5;

    int gridTop = v.top();
    int gridWidth = columnWidth;
    int gridHeight = v.height();
    if (gsBelowView) gridHeight += g.height();
    if (ui.m_bSliderBar == 1) gridHeight += s.height() + l.height();
    if (mapDocked) {
        gridTop = v.top() + m.height();
        gridHeight -= m.height();
    }
    if (small && gsDocked) {
        gridTop = g.bottom() + 1;
        gridHeight -= g.height();
    }
    if (height600) gridHeight -= 60;
    if (is1024x600) gridWidth += 88;
    const QRect grid(v.right() + 1, gridTop, gridWidth, gridHeight);

    r.controls[kxid::kDisplay1] = v;
    r.controls[kxid::kProgress] = QRect(v.left(), v.bottom() + 1 - 20, v.width(), 20);
    r.controls[kxid::kList] = l;
    r.controls[kxid::kGrid] = grid;

    // The window: sized to its content, kept on the screen (but for screens too small or too
    // large to judge).
    const int ww = v.width() + grid.width() + 16;
    const int wh = l.bottom() + 1 + kFooterSpace;
    int wx = in.windowPos.x();
    int wy = in.windowPos.y();
    if (sw > 640 && sw < 2000) {
        const int over = wx + ww - sw;
        if (over > 0) wx = over > wx ? 1 : wx - over;
        const int overY = wy + wh + kBottomClearance - sh;
        if (overY > 0) wy = overY > wy ? 0 : wy - overY;
    }
    r.window = QRect(wx, wy, ww, wh);

    // Buttons.
    const int t = wh - kRowTop;
    r.buttonRowY = t + 720;
    auto place = [&](int id, int x, int y) {
        r.controls[id] = QRect(QPoint(x, y), ButtonSize(in, id));
    };
    place(kxid::kClose, ww - 50, 1);
    place(kxid::kMinimize, ww - 75, 1);
    for (int k = 0; k < int(kGroupTransport.size()); ++k)
        place(kGroupTransport[k], 298 + 45 * k, r.buttonRowY);
    for (int k = 0; k < int(kGroupChannel.size()); ++k)
        place(kGroupChannel[k], v.right() + 1 - 33 - 25 * k, v.top() - 16);

    for (int id : kAlwaysShown) r.shownButtons.insert(id);
    if (ui.m_bGps) {
        r.shownButtons.insert(kxid::kMapBtn);
        r.shownButtons.insert(kxid::kKml);
    }
    if (ui.m_bGsensorBtn) r.shownButtons.insert(kxid::kGSensorBtn);
    int x = 16;
    for (int id : kGroupFile) {
        place(id, x, r.buttonRowY);
        if (r.shownButtons.count(id) || !in.hiddenButtons.count(id)) x += 45;
    }
    const int toolsLeft = ww - 16 - 24 * int(kGroupTools.size());
    for (int k = 0; k < int(kGroupTools.size()); ++k)
        place(kGroupTools[k], toolsLeft + 24 * k, t + ui.m_ptButtons[1].y);
    r.unitButtons[0] = QPoint(ui.m_ptButtons[7].x, ui.m_ptButtons[7].y);
    r.unitButtons[1] = QPoint(ui.m_ptButtons[8].x, ui.m_ptButtons[8].y);

    // Footer.
    r.controls[kxid::kSpeaker] = QRect(540, wh - 26, 16, 16);
    r.controls[kxid::kSliderVolume] = QRect(560, wh - 25, 100, 13);
    r.hiddenControls.insert(kxid::kHyperLink);
    return r;
}
