/*
 * Computes where the main window and its controls go and applies the result. ComputeMainLayout is
 * plain arithmetic on its input and touches no widget; Relayout collects that input from the
 * window, keeps the result in m_last and moves the controls. Init has to run first, since it
 * stores the owner that the other methods need and return without. It also sets the skins and tool
 * tips before the first layout.
 */
#include "app/mainwnd/MainLayout.h"

#include <QGuiApplication>
#include <QScreen>

#include "app/controls/CVxSkinButton.h"
#include "app/mainwnd/CKXPLAYDlg.h"
#include "app/settings/LangStrings.h"
#include "platform/Screen.h"

namespace {

// The picture's top left corner, the height of the position slider and the normal width of the
// grid, all in pixels.
constexpr int kViewX = 8, kViewY = 38, kSliderHeight = 11, kGridWidth = 280;

// Pairs a control id with the number of the bitmap that Init gives it as its skin.
struct ButtonSkin {
    int id;
    int bitmap;
};
// The skins of the fixed and the run-time buttons.
constexpr ButtonSkin kSkins[] = {
    {kxid::kOpen, 162},   {kxid::kStop, 149},     {kxid::kPlay, 152},     {kxid::kSlow, 160},
    {kxid::kFast, 159},   {kxid::kSnapshot, 1005}, {kxid::kSave, 154},    {kxid::kToolBox, 161},
    {kxid::kClose, 151},  {kxid::kMinimize, 155}, {1112, 189}, {1113, 198}, {1114, 196},
    {1115, 195}, {1116, 237}, {1117, 236}, {1118, 235}, {1119, 202}, {1120, 203}, {1121, 204},
    {1122, 224}, {1123, 224}, {1124, 246}, {1125, 256}, {1126, 257}, {1127, 273}, {1128, 245},
};

}  // namespace

MainLayoutResult ComputeMainLayout(const MainLayoutInput& in) {
    MainLayoutResult r;
    // A view mode outside 0 to 5 falls back to the last size in the table.
    const QSize vs = kViewSizes[size_t(in.viewMode >= 0 && in.viewMode < 6 ? in.viewMode : 5)];
    const QRect view(kViewX, kViewY, vs.width(), vs.height());
    r.items[kxid::kDisplay1] = view;
    // QRect's bottom() is the last row inside the rectangle, hence the + 1 to get the edge. A view
    // 480 high at y 38 has bottom() 517, so the progress bar starts at 498 and the slider right
    // below the picture at 518.
    r.items[kxid::kProgress] = QRect(view.left(), view.bottom() + 1 - 20, view.width(), 20);
    const QRect slider(view.left(), view.bottom() + 1, view.width(), kSliderHeight);
    r.items[kxid::kSliderPos] = slider;
    // The list is 160 high, 100 on screens 600 high, and 100 + 35 = 135 on a 1024 x 600 screen,
    // where both conditions hold.
    int listHeight = 160;
    if (in.screen.height() == 600) listHeight -= 60;
    if (in.screen == QSize(1024, 600)) listHeight += 35;
    const QRect list(view.left(), slider.bottom() + 1, view.width(), listHeight);
    r.items[kxid::kList] = list;
    int gridWidth = kGridWidth;
    if (in.screen == QSize(1024, 600)) gridWidth += 88;
    const QRect grid(view.right() + 1, view.top(), gridWidth, list.bottom() + 1 - view.top());
    r.items[kxid::kGrid] = grid;
    const int w = view.width() + kGridWidth + 16;
    const int h = list.bottom() + 1 + 56;
    int x = in.windowPos.x(), y = in.windowPos.y();
    const int sw = in.screen.width(), sh = in.screen.height();
    // The window is pulled back onto the screen for widths from 641 to 1999; outside that range
    // its position is left alone.
    if (sw > 640 && sw < 2000) {
        const int over = x + w - sw;
        // With x 300, a window width of 900 and a screen of 1024, the excess is 176 and x becomes
        // 124. An excess larger than x means the window is wider than the screen, so it is put at
        // 1.
        if (over > 0) x = over > x ? 1 : x - over;
        // Vertically another 32 pixels are kept free below the window.
        const int overY = y + h + 32 - sh;
        if (overY > 0) y = overY > y ? 0 : y - overY;
    }
    r.window = QRect(x, y, w, h);
    // The base widths add up to 380, and what the list has beyond 382 is shared equally. A list
    // 640 wide adds 258 / 5 = 51 to each, giving 101, 101, 181, 121 and 131.
    for (int k = 0; k < 5; ++k) r.columns[size_t(k)] = std::array<int, 5>{50, 50, 130, 70, 80}[size_t(k)] + (list.width() - 382) / 5;
    const int row = h - 32;
    r.items[kxid::kClose] = QRect(w - 50, 1, 22, 20);
    r.items[kxid::kMinimize] = QRect(w - 75, 1, 22, 20);
    const int transport[] = {kxid::kSlow, kxid::kStop, kxid::kPlay, kxid::kFast};
    for (int k = 0; k < 4; ++k) r.items[transport[k]] = QRect(298 + 45 * k, row, 42, 28);
    const int channels[] = {kxid::kChannel2, kxid::kChannel1, kxid::kDualChannel};
    // Placed from right to left, so the first id in the array ends up rightmost.
    for (int k = 0; k < 3; ++k)
        r.items[channels[k]] = QRect(view.right() + 1 - 33 - 25 * k, view.top() - 16, 24, 16);
    int gx = 16;
    const std::pair<int, bool> files[] = {{kxid::kOpen, true},
                                          {kxid::kSnapshot, in.snapshotShown},
                                          {kxid::kSave, in.saveShown},
                                          {kxid::kDelete, true},
                                          {kxid::kToolBox, true}};
    for (const auto& [id, shown] : files) {
        r.items[id] = QRect(gx, row, 42, 28);
        // A hidden button still gets a rectangle but takes no space, so the next one lands on the
        // same spot. With Snapshot hidden, Save moves from 106 to 61.
        if (shown) gx += 45;
    }
    const int tools[] = {kxid::kRepeat, kxid::kRotate, kxid::kKml,    kxid::kMapBtn, kxid::kGSensorBtn,
                         kxid::kRepair, kxid::kUnlock, kxid::kColor, kxid::kSize};
    // Nine buttons at a spacing of 24 end 16 pixels short of the right edge, so they start at w -
    // 232 and the last one is at w - 40.
    for (int k = 0; k < 9; ++k) r.items[tools[k]] = QRect(w - 16 - 24 * 9 + 24 * k, row, 22, 22);
    r.speaker = QPoint(540, h - 26);
    r.items[kxid::kSliderVolume] = QRect(560, h - 25, 100, 13);
    return r;
}

// The owner is stored first because InitToolTips and Relayout at the end use it. Ids without a
// button are skipped.
void CObjLayout::Init(CKXPLAYDlg* owner) {
    if (!owner) return;
    m_pOwner = owner;
    for (const ButtonSkin& s : kSkins)
        if (CVxSkinButton* b = owner->Button(s.id)) b->SetSkin(s.bitmap);
    for (int id : {kxid::kDelete, kxid::kUnlock, kxid::kChannel2, kxid::kChannel1,
                   kxid::kDualChannel, kxid::kRepair, kxid::kRotate, kxid::kRepeat, kxid::kColor,
                   kxid::kSize, kxid::kMapBtn, kxid::kKml, kxid::kGSensorBtn})
        if (CVxSkinButton* b = owner->Button(id)) b->show();
    for (int id : {kxid::kChannel2, kxid::kChannel1, kxid::kDualChannel})
        if (CVxSkinButton* b = owner->Button(id)) {
            // All three channel buttons get the hover lock, but the dual channel button alone
            // starts highlighted.
            b->SetLockHover(true);
            b->SetHighlight(id == kxid::kDualChannel);
        }
    const kxp::ScreenSize s = kxp::GetScreenSize();
    owner->m_b1024x768 = s.width == 1024 && s.height == 768;
    InitToolTips();
    Relayout(true);
}

// Can be called again whenever the view mode, the screen or the visible buttons change, as it
// reads all of these afresh.
void CObjLayout::Relayout(bool) {
    CKXPLAYDlg* o = m_pOwner;
    if (!o) return;
    MainLayoutInput in;
    in.viewMode = o->m_nViewMode;
    const kxp::ScreenSize s = kxp::GetScreenSize();
    in.screen = QSize(s.width, s.height);
    in.windowPos = o->pos();
    QWidget* snap = o->GetDlgItem(kxid::kSnapshot);
    QWidget* save = o->GetDlgItem(kxid::kSave);
    // isHidden() tells whether the button itself was hidden, so the answer is right even while the
    // window is not yet on screen. A missing button counts as shown.
    in.snapshotShown = !snap || !snap->isHidden();
    in.saveShown = !save || !save->isHidden();
    m_last = ComputeMainLayout(in);
    o->setGeometry(m_last.window);
    for (const auto& [id, rect] : m_last.items) {
        QWidget* w = o->GetDlgItem(id);
        if (!w) continue;
        // Buttons keep the size of their skin.
        if (auto* b = qobject_cast<CVxSkinButton*>(w))
            b->move(rect.topLeft());
        else
            w->setGeometry(rect);
    }
    for (int c = 0; c < 5; ++c) o->m_listFiles.setColumnWidth(c, m_last.columns[size_t(c)]);
    const int gridHeight = m_last.items[kxid::kGrid].height();
    // The grid is refilled when its height has changed, and then starts in vertical mode again.
    // Other layout calls leave its mode and contents alone.
    if (gridHeight != m_nLastGridHeight) {
        m_nLastGridHeight = gridHeight;
        o->m_bGridVertical = 1;
        o->SetGridDate();
    }
    o->UpdatePlayButton();
}

void CObjLayout::SetRepeat(bool on) {
    if (!m_pOwner) return;
    if (CVxSkinButton* b = m_pOwner->Button(kxid::kRepeat)) {
        b->SetSkin(on ? 258 : 257);
        b->update();
    }
}

// Run again after a language change, because each tip holds the text loaded at the time.
void CObjLayout::InitToolTips() {
    if (!m_pOwner) return;
    const std::pair<int, int> tips[] = {
        {kxid::kPlay, 107},    {kxid::kStop, 109},  {kxid::kOpen, 106},   {kxid::kSnapshot, 110},
        {kxid::kSave, 111},    {kxid::kFast, 112},  {kxid::kSlow, 113},   {kxid::kToolBox, 114},
        {kxid::kDelete, 349},  {kxid::kRepair, 450}, {kxid::kUnlock, 32791}, {kxid::kColor, 159},
        {kxid::kMapBtn, 32793}, {kxid::kGSensorBtn, 32792}, {kxid::kKml, 141},
        {kxid::kRepeat, 150},  {kxid::kSize, 32796}};
    for (const auto& [id, text] : tips)
        if (QWidget* w = m_pOwner->GetDlgItem(id)) w->setToolTip(LoadLangString(uint32_t(text)));
    // Set apart from the table because the degrees are added to the translated text.
    if (QWidget* w = m_pOwner->GetDlgItem(kxid::kRotate))
        w->setToolTip(LoadLangString(148) + QStringLiteral(" 180\u00B0"));
    // These three tips are the same in each language and do not come from the language texts.
    const std::pair<int, const char*> fixed[] = {
        {kxid::kChannel2, "CH2"}, {kxid::kChannel1, "CH1"}, {kxid::kDualChannel, "Dual CH"}};
    for (const auto& [id, text] : fixed)
        if (QWidget* w = m_pOwner->GetDlgItem(id)) w->setToolTip(QString::fromLatin1(text));
}
