// The main window's placement rules, case by case: every rectangle for the two view sizes on a
// large screen, the small and low screens, the side panels docked and floating, a window that
// would leave the screen, and hidden file buttons.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/controls/ControlId.h"
#include "app/layout/ButtonGroups.h"
#include "app/layout/SkinLayout.h"

namespace {

// Rectangles as left, top, right, bottom (right and bottom exclusive).
QRect E(int l, int t, int r, int b) {
    return QRect(l, t, r - l, b - t);
}

using Controls = std::vector<std::pair<int, QRect>>;

// A row of buttons: ids from x0 on in steps, all of one frame size.
template <class Ids>
void Row(Controls& c, const Ids& ids, int x0, int step, int y, QSize size) {
    for (int id : ids) {
        c.push_back({id, QRect(QPoint(x0, y), size)});
        x0 += step;
    }
}

// Every button of the window for a window of width w and height h over view v.
void AllButtons(Controls& c, int w, int h, const QRect& v) {
    const int row = h - 32;
    c.push_back({kxid::kClose, QRect(w - 50, 1, 22, 20)});
    c.push_back({kxid::kMinimize, QRect(w - 75, 1, 22, 20)});
    Row(c, kGroupTransport, 298, 45, row, QSize(42, 28));
    Row(c, kGroupFile, 16, 45, row, QSize(42, 28));
    Row(c, kGroupTools, w - 16 - 24 * 9, 24, row, QSize(22, 22));
    Row(c, kGroupChannel, v.right() + 1 - 33, -25, v.top() - 16, QSize(24, 16));
    c.push_back({kxid::kSpeaker, QRect(540, h - 26, 16, 16)});
    c.push_back({kxid::kSliderVolume, QRect(560, h - 25, 100, 13)});
}

struct Case {
    std::string name;
    std::function<void(LayoutInputs&)> setUp;
    QRect window;
    Controls controls;
    std::optional<std::array<int, 5>> columns;
    std::optional<PanelPlace> map;
    std::optional<PanelPlace> gsensor;
    bool is1024x768 = false;
};

LayoutInputs Inputs(int mode, int sw, int sh, QPoint pos) {
    LayoutInputs in;
    in.viewMode = mode;
    in.screen = QSize(sw, sh);
    in.windowPos = pos;
    return in;
}

std::vector<Case> Cases() {
    std::vector<Case> cases;

    {  // small view on a 1280 x 1024 screen, no side panel: everything
        Case c{"small_view_1280x1024",
               [](LayoutInputs& in) {
                   in = Inputs(5, 1280, 1024, {100, 100});
               },
               QRect(100, 100, 936, 505),
               {},
               std::array<int, 5>{101, 101, 181, 121, 131},
               PanelPlace{},
               PanelPlace{}};
        const QRect v = E(8, 38, 648, 278);
        c.controls = {{kxid::kDisplay1, v},
                      {kxid::kProgress, E(8, 258, 648, 278)},
                      {kxid::kSliderPos, E(8, 278, 648, 289)},
                      {kxid::kList, E(8, 289, 648, 449)},
                      {kxid::kGrid, E(648, 38, 928, 449)}};
        AllButtons(c.controls, 936, 505, v);
        cases.push_back(c);
    }
    {  // large view on the same screen: everything
        Case c{"large_view_1280x1024",
               [](LayoutInputs& in) {
                   in = Inputs(4, 1280, 1024, {100, 100});
               },
               QRect(100, 100, 1144, 585),
               {},
               std::array<int, 5>{143, 143, 223, 163, 173},
               PanelPlace{},
               PanelPlace{}};
        const QRect v = E(8, 38, 856, 358);
        c.controls = {{kxid::kDisplay1, v},
                      {kxid::kProgress, E(8, 338, 856, 358)},
                      {kxid::kSliderPos, E(8, 358, 856, 369)},
                      {kxid::kList, E(8, 369, 856, 529)},
                      {kxid::kGrid, E(856, 38, 1136, 529)}};
        AllButtons(c.controls, 1144, 585, v);
        cases.push_back(c);
    }
    // 1024 x 768: same places; a window low on the screen moves up to stay 32 clear of the edge.
    cases.push_back({"small_view_1024x768_low_window",
                     [](LayoutInputs& in) {
                         in = Inputs(5, 1024, 768, {50, 300});
                     },
                     QRect(50, 231, 936, 505),
                     {{kxid::kDisplay1, E(8, 38, 648, 278)},
                      {kxid::kList, E(8, 289, 648, 449)},
                      {kxid::kGrid, E(648, 38, 928, 449)}},
                     std::nullopt,
                     PanelPlace{},
                     PanelPlace{},
                     true});
    // 1024 x 768 with the G-sensor panel: it docks in the right-hand column beside the view and
    // the grid starts below it; list and slider stay where they were.
    cases.push_back({"gsensor_docked_1024x768",
                     [](LayoutInputs& in) {
                         in = Inputs(5, 1024, 768, {0, 0});
                         in.gsensor.present = true;
                     },
                     QRect(0, 0, 936, 505),
                     {{kxid::kSliderPos, E(8, 278, 648, 289)},
                      {kxid::kList, E(8, 289, 648, 449)},
                      {kxid::kGrid, E(648, 92, 928, 449)}},
                     std::nullopt,
                     PanelPlace{},
                     PanelPlace{true, false, E(648, 38, 948, 92)},
                     true});
    // ... and under the docked map when there is one.
    cases.push_back({"map_and_gsensor_docked_1024x768",
                     [](LayoutInputs& in) {
                         in = Inputs(5, 1024, 768, {0, 0});
                         in.gsensor.present = true;
                         in.map.present = true;
                     },
                     QRect(0, 0, 936, 505),
                     {{kxid::kList, E(8, 289, 648, 449)}, {kxid::kGrid, E(648, 372, 928, 449)}},
                     std::nullopt,
                     PanelPlace{true, false, E(648, 38, 928, 318)},
                     PanelPlace{true, false, E(648, 318, 928, 372)},
                     true});
    // Low screens: the list loses 60 pixels (and gets 35 back at 1024 x 600), the grid loses 60
    // and is 88 wider at 1024 x 600.
    cases.push_back({"small_view_1280x600",
                     [](LayoutInputs& in) {
                         in = Inputs(5, 1280, 600, {0, 0});
                     },
                     QRect(0, 0, 936, 445),
                     {{kxid::kList, E(8, 289, 648, 389)},
                      {kxid::kGrid, E(648, 38, 928, 329)},
                      {kxid::kOpen, QRect(16, 413, 42, 28)},
                      {kxid::kSpeaker, QRect(540, 419, 16, 16)}},
                     std::array<int, 5>{101, 101, 181, 121, 131},
                     PanelPlace{},
                     PanelPlace{}});
    cases.push_back({"small_view_1024x600",
                     [](LayoutInputs& in) {
                         in = Inputs(5, 1024, 600, {0, 0});
                     },
                     QRect(0, 0, 1024, 480),
                     {{kxid::kList, E(8, 289, 648, 424)},
                      {kxid::kGrid, E(648, 38, 1016, 364)},
                      {kxid::kClose, QRect(974, 1, 22, 20)},
                      {kxid::kRepeat, QRect(792, 448, 22, 22)}},
                     std::nullopt,
                     PanelPlace{},
                     PanelPlace{}});
    // The G-sensor panel docked under the view: slider and list move down, the list gives up the
    // panel's height, the grid still ends with the list. The slider keeps the view's width.
    cases.push_back({"gsensor_docked_small_view",
                     [](LayoutInputs& in) {
                         in = Inputs(5, 1280, 1024, {0, 0});
                         in.gsensor.present = true;
                     },
                     QRect(0, 0, 936, 505),
                     {{kxid::kSliderPos, E(8, 332, 648, 343)},
                      {kxid::kList, E(8, 343, 648, 449)},
                      {kxid::kGrid, E(648, 38, 928, 449)}},
                     std::nullopt,
                     PanelPlace{},
                     PanelPlace{true, false, E(9, 278, 646, 332)}});
    cases.push_back({"gsensor_docked_large_view",
                     [](LayoutInputs& in) {
                         in = Inputs(4, 1280, 1024, {0, 0});
                         in.gsensor.present = true;
                     },
                     QRect(0, 0, 1144, 585),
                     {{kxid::kSliderPos, E(8, 412, 856, 423)},
                      {kxid::kList, E(8, 423, 856, 529)},
                      {kxid::kGrid, E(856, 38, 1136, 529)}},
                     std::nullopt,
                     PanelPlace{},
                     PanelPlace{true, false, E(9, 358, 854, 412)}});
    // Floating, the G-sensor panel stays where it is on the screen and takes no room.
    cases.push_back({"gsensor_floating",
                     [](LayoutInputs& in) {
                         in = Inputs(5, 1280, 1024, {0, 0});
                         in.gsensor = {true, true, QPoint(300, 700)};
                     },
                     QRect(0, 0, 936, 505),
                     {{kxid::kSliderPos, E(8, 278, 648, 289)}, {kxid::kList, E(8, 289, 648, 449)}},
                     std::nullopt,
                     PanelPlace{},
                     PanelPlace{true, true, QRect(300, 700, 637, 54)}});
    // The docked map heads the right-hand column; floating it is left alone.
    cases.push_back({"map_docked",
                     [](LayoutInputs& in) {
                         in = Inputs(5, 1280, 1024, {0, 0});
                         in.map.present = true;
                     },
                     QRect(0, 0, 936, 505),
                     {{kxid::kGrid, E(648, 318, 928, 449)}},
                     std::nullopt,
                     PanelPlace{true, false, E(648, 38, 928, 318)},
                     PanelPlace{}});
    cases.push_back({"map_floating",
                     [](LayoutInputs& in) {
                         in = Inputs(5, 1280, 1024, {0, 0});
                         in.map = {true, true, QPoint(900, 50)};
                     },
                     QRect(0, 0, 936, 505),
                     {{kxid::kGrid, E(648, 38, 928, 449)}},
                     std::nullopt,
                     PanelPlace{},
                     PanelPlace{}});
    // Screen edges: left just enough, to x = 1 when wider than the screen; too small or too large
    // screens are not judged.
    cases.push_back({"crosses_right_edge",
                     [](LayoutInputs& in) {
                         in = Inputs(4, 1280, 1024, {300, 100});
                     },
                     QRect(136, 100, 1144, 585),
                     {},
                     std::nullopt,
                     PanelPlace{},
                     PanelPlace{}});
    cases.push_back({"wider_than_screen",
                     [](LayoutInputs& in) {
                         in = Inputs(4, 1024, 768, {50, 0});
                     },
                     QRect(1, 0, 1144, 585),
                     {},
                     std::nullopt,
                     PanelPlace{},
                     PanelPlace{},
                     true});
    cases.push_back({"crosses_bottom_edge_low_screen",
                     [](LayoutInputs& in) {
                         in = Inputs(5, 1280, 600, {0, 300});
                     },
                     QRect(0, 123, 936, 445),
                     {},
                     std::nullopt,
                     PanelPlace{},
                     PanelPlace{}});
    cases.push_back({"very_large_screen_not_judged",
                     [](LayoutInputs& in) {
                         in = Inputs(4, 2560, 1440, {2000, 1200});
                     },
                     QRect(2000, 1200, 1144, 585),
                     {},
                     std::nullopt,
                     PanelPlace{},
                     PanelPlace{}});
    cases.push_back({"very_small_screen_not_judged",
                     [](LayoutInputs& in) {
                         in = Inputs(5, 640, 480, {100, 100});
                     },
                     QRect(100, 100, 936, 505),
                     {},
                     std::nullopt,
                     PanelPlace{},
                     PanelPlace{}});
    // Hidden file buttons take no room; Delete is always shown, so hiding it changes nothing.
    auto fileRow = [](std::initializer_list<int> xs) {
        Controls c;
        auto x = xs.begin();
        for (int id : kGroupFile) c.push_back({id, QRect(*x++, 473, 42, 28)});
        return c;
    };
    cases.push_back({"snapshot_hidden",
                     [](LayoutInputs& in) {
                         in = Inputs(5, 1280, 1024, {0, 0});
                         in.hiddenButtons = {kxid::kSnapshot};
                     },
                     QRect(0, 0, 936, 505), fileRow({16, 61, 61, 106, 151}), std::nullopt,
                     PanelPlace{}, PanelPlace{}});
    cases.push_back({"snapshot_and_save_hidden",
                     [](LayoutInputs& in) {
                         in = Inputs(5, 1280, 1024, {0, 0});
                         in.hiddenButtons = {kxid::kSnapshot, kxid::kSave};
                     },
                     QRect(0, 0, 936, 505), fileRow({16, 61, 61, 61, 106}), std::nullopt,
                     PanelPlace{}, PanelPlace{}});
    cases.push_back({"delete_always_shown",
                     [](LayoutInputs& in) {
                         in = Inputs(5, 1280, 1024, {0, 0});
                         in.hiddenButtons = {kxid::kDelete};
                     },
                     QRect(0, 0, 936, 505), fileRow({16, 61, 106, 151, 196}), std::nullopt,
                     PanelPlace{}, PanelPlace{}});
    // A replaced skin of another size keeps its place and its own size.
    cases.push_back({"replaced_skin_size",
                     [](LayoutInputs& in) {
                         in = Inputs(5, 1280, 1024, {0, 0});
                         in.buttonSizes[kxid::kPlay] = QSize(50, 30);
                     },
                     QRect(0, 0, 936, 505),
                     {{kxid::kPlay, QRect(388, 473, 50, 30)}},
                     std::nullopt,
                     PanelPlace{},
                     PanelPlace{}});
    return cases;
}

void ExpectPanel(const char* what, const PanelPlace& want, const PanelPlace& got) {
    EXPECT_EQ(got.place, want.place) << what;
    if (!want.place) return;
    EXPECT_EQ(got.floating, want.floating) << what;
    EXPECT_EQ(got.rect, want.rect) << what;
}

}  // namespace

TEST(LayoutRules, WorkedCases) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        LayoutInputs in;
        c.setUp(in);
        const LayoutResult r = ComputeLayout(in);
        EXPECT_EQ(r.window, c.window);
        EXPECT_EQ(r.is1024x768, c.is1024x768);
        for (const auto& [id, rect] : c.controls)
            EXPECT_EQ(r.Control(id), rect) << "control " << id;
        if (c.columns) {
            EXPECT_EQ(r.columns, *c.columns);
        }
        if (c.map) ExpectPanel("map", *c.map, r.map);
        if (c.gsensor) ExpectPanel("G-sensor", *c.gsensor, r.gsensor);
        // Whatever the case, the buttons sit on one row 32 above the window's bottom.
        EXPECT_EQ(r.buttonRowY, c.window.height() - 32);
    }
}

// What the layout shows and hides, the slider's pictures for each view width, and where the
// speed-unit buttons go.
TEST(LayoutRules, ShownButtonsPicturesAndUnits) {
    LayoutInputs in = Inputs(5, 1280, 1024, {0, 0});
    LayoutResult r = ComputeLayout(in);
    for (int id : {kxid::kDelete, kxid::kUnlock, kxid::kChannel2, kxid::kChannel1,
                   kxid::kDualChannel, kxid::kRepair, kxid::kRotate, kxid::kRepeat, kxid::kColor,
                   kxid::kSize, kxid::kMapBtn, kxid::kKml, kxid::kGSensorBtn})
        EXPECT_TRUE(r.shownButtons.count(id)) << id;
    EXPECT_FALSE(r.shownButtons.count(kxid::kOpen));  // template buttons keep their visibility
    EXPECT_EQ(r.hiddenControls, std::set<int>{kxid::kHyperLink});
    EXPECT_EQ(r.sliderChannel, 341);
    EXPECT_EQ(r.sliderActive, 344);
    EXPECT_EQ(r.unitButtons[0], QPoint(710, 19));
    EXPECT_EQ(r.unitButtons[1], QPoint(710, 19));

    // Without GPS features and G-sensor button those three are left as the window has them;
    // the tool row keeps its places.
    in.ui.m_bGps = 0;
    in.ui.m_bGsensorBtn = 0;
    in.ui.m_ptButtons[7].x = 400;  // the window moves the unit buttons beside its readouts
    in.viewMode = 4;
    r = ComputeLayout(in);
    for (int id : {kxid::kMapBtn, kxid::kKml, kxid::kGSensorBtn})
        EXPECT_FALSE(r.shownButtons.count(id)) << id;
    EXPECT_EQ(r.Control(kxid::kMapBtn), QRect(912 + 3 * 24, 553, 22, 22));
    EXPECT_EQ(r.sliderChannel, 342);
    EXPECT_EQ(r.sliderActive, 345);
    EXPECT_EQ(r.unitButtons[0], QPoint(400, 19));

    in.viewMode = 0;  // a 1280-wide view
    r = ComputeLayout(in);
    EXPECT_EQ(r.sliderChannel, 343);
    EXPECT_EQ(r.sliderActive, 346);
}
