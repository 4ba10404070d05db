// The layout applied to a window on a 1280 x 1024 offscreen screen: its controls land where the
// rules say, a relayout that changes nothing moves nothing and leaves the date grid alone, a view
// size change moves everything again, buttons get their skins and tooltips, and the G-sensor
// panel docks, floats and may vanish under the layout.
#include <gtest/gtest.h>

#include <QDir>
#include <QScrollBar>
#include <QTest>
#include <QTreeWidgetItem>
#include <map>
#include <memory>

#include "app/controls/CBitmapSlider.h"
#include "app/controls/CColorListCtrl.h"
#include "app/controls/CGridCtrl.h"
#include "app/controls/CTextProgressCtrl.h"
#include "app/controls/CVxSkinButton.h"
#include "app/controls/CVxSkinDialog.h"
#include "app/controls/ControlId.h"
#include "app/layout/ButtonGroups.h"
#include "app/layout/CObjLayout.h"
#include "app/settings/LangStrings.h"
#include "platform/qt/QtPlatformServices.h"
#include "support/TestApp.h"

namespace {

QRect E(int l, int t, int r, int b) {
    return QRect(l, t, r - l, b - t);
}

std::vector<int> AllIds() {
    std::vector<int> ids = {kxid::kDisplay1, kxid::kProgress,  kxid::kSliderPos,
                            kxid::kList,     kxid::kGrid,      kxid::kSliderVolume,
                            kxid::kSpeaker,  kxid::kHyperLink, kxid::kMph,
                            kxid::kKmh,      kxid::kDockMap,   kxid::kDockGSensor};
    for (int g = 0; g < 5; ++g)
        for (int id : ButtonGroup(g)) ids.push_back(id);
    return ids;
}

bool IsButton(int id) {
    return SkinOfButton(id) != 0;
}

// Counts moves and resizes of the widgets it watches.
class MoveCounter : public QObject {
public:
    int moves = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Move || e->type() == QEvent::Resize) ++moves;
        return false;
    }
};

// A main window with a control for every id: plain widgets, or the real controls.
struct TestWindow {
    explicit TestWindow(bool realControls) {
        TestAppWithScreen(1280, 1024);
        kxp::InstallQtPlatformServices();
        SetUiLangId(kLangEnglish);
        owner = realControls ? new CVxSkinDialog(102) : new QWidget;
        owner->setWindowFlag(Qt::FramelessWindowHint);
        if (auto* dlg = qobject_cast<CVxSkinDialog*>(owner)) dlg->SetBackground(148);
        for (int id : AllIds()) {
            QWidget* w = nullptr;
            if (!realControls) {
                w = new QWidget(owner);
            } else if (IsButton(id)) {
                w = new CVxSkinButton(owner);
            } else if (id == kxid::kSliderPos || id == kxid::kSliderVolume) {
                w = new CBitmapSlider(owner);
            } else if (id == kxid::kList) {
                auto* list = new CColorListCtrl(owner);
                list->setColumnCount(5);
                w = list;
            } else if (id == kxid::kGrid) {
                w = new CGridCtrl(owner);
            } else if (id == kxid::kProgress) {
                w = new CTextProgressCtrl(owner);
            } else {
                w = new QWidget(owner);
            }
            if (realControls && id == kxid::kDisplay1) {
                w->setAutoFillBackground(true);
                w->setPalette(QPalette(Qt::black));
            }
            SetControlId(w, id);
            controls[id] = w;
        }
        // As the window makes them: the run-time buttons start hidden.
        for (int id = kxid::kFirstRunTime; id < kxid::kFirstRunTime + kxid::kRunTimeCount; ++id)
            controls[id]->hide();
        owner->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(owner));
    }
    ~TestWindow() { delete owner; }

    void Init() {
        LayoutHooks hooks;
        hooks.control = [this](int id) {
            const auto it = controls.find(id);
            return it == controls.end() ? nullptr : it->second;
        };
        hooks.viewMode = [this] { return viewMode; };
        hooks.gridResized = [this] { ++gridRefills; };
        hooks.updatePlayButton = [this] { ++playButtonUpdates; };
        layout.Init(owner, hooks);
    }

    // Every control sits where the rules put it for the window as it is now.
    void ExpectPlacedAsComputed() {
        const LayoutResult want = ComputeLayout(layout.CurrentInputs());
        EXPECT_EQ(owner->geometry(), want.window);
        for (const auto& [id, rect] : want.controls)
            EXPECT_EQ(controls[id]->geometry(), rect) << "control " << id;
    }

    UI_SET ui;
    CObjLayout layout{&ui};
    QWidget* owner = nullptr;
    std::map<int, QWidget*> controls;
    int viewMode = kViewModeSmall;
    int gridRefills = 0;
    int playButtonUpdates = 0;
};

}  // namespace

TEST(LayoutApply, PlainWidgetsLandOnTheRules) {
    TestWindow w(false);
    w.Init();
    ASSERT_EQ(w.layout.ScreenWidth(), 1280);
    ASSERT_EQ(w.layout.ScreenHeight(), 1024);
    EXPECT_FALSE(w.layout.Is1024x768());
    EXPECT_EQ(w.owner->size(), QSize(936, 505));
    EXPECT_EQ(w.owner->windowTitle(), QString("KX Player"));
    w.ExpectPlacedAsComputed();
    EXPECT_EQ(w.controls[kxid::kDisplay1]->geometry(), E(8, 38, 648, 278));
    EXPECT_EQ(w.controls[kxid::kGrid]->geometry(), E(648, 38, 928, 449));
    EXPECT_EQ(w.controls[kxid::kList]->geometry(), E(8, 289, 648, 449));
    EXPECT_EQ(w.controls[kxid::kSave]->geometry(), QRect(106, 473, 42, 28));
    EXPECT_EQ(w.controls[kxid::kClose]->geometry(), QRect(886, 1, 22, 20));
    EXPECT_EQ(w.controls[kxid::kSpeaker]->geometry(), QRect(540, 479, 16, 16));
    EXPECT_EQ(w.controls[kxid::kMph]->pos(), QPoint(710, 19));
    EXPECT_EQ(w.ui.m_rcWindow.h, 752);  // the screen is neither 768 nor 600..767 high

    // What the layout shows and hides.
    for (int id : kAlwaysShown) EXPECT_FALSE(w.controls[id]->isHidden()) << id;
    EXPECT_FALSE(w.controls[kxid::kMapBtn]->isHidden());
    EXPECT_TRUE(w.controls[kxid::kMph]->isHidden());  // the GPS readouts show it
    EXPECT_TRUE(w.controls[kxid::kHyperLink]->isHidden());
    EXPECT_TRUE(w.controls[kxid::kProgress]->isHidden());
    EXPECT_EQ(w.gridRefills, 1);
    EXPECT_EQ(w.playButtonUpdates, 1);

    // The window hides Snapshot: the file buttons close up at the next layout.
    w.controls[kxid::kSnapshot]->hide();
    w.layout.Relayout(false);
    EXPECT_EQ(w.controls[kxid::kSave]->pos(), QPoint(61, 473));
    EXPECT_EQ(w.controls[kxid::kToolBox]->pos(), QPoint(151, 473));
}

TEST(LayoutApply, SecondRelayoutMovesNothingAndViewSizeMovesAll) {
    TestWindow w(false);
    w.Init();
    MoveCounter counter;
    w.owner->installEventFilter(&counter);
    for (auto& [id, c] : w.controls) c->installEventFilter(&counter);

    w.layout.Relayout(true);
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.moves, 0);
    EXPECT_EQ(w.gridRefills, 1);

    w.viewMode = kViewModeLarge;
    w.layout.Relayout(true);
    QCoreApplication::processEvents();
    EXPECT_GT(counter.moves, 0);
    EXPECT_EQ(w.gridRefills, 2);
    EXPECT_EQ(w.owner->size(), QSize(1144, 585));
    EXPECT_EQ(w.controls[kxid::kDisplay1]->geometry(), E(8, 38, 856, 358));
    EXPECT_EQ(w.controls[kxid::kRepeat]->pos(), QPoint(912, 553));
    w.ExpectPlacedAsComputed();

    counter.moves = 0;
    w.layout.Relayout(false);
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.moves, 0);
    EXPECT_EQ(w.gridRefills, 2);
}

TEST(LayoutApply, RealControlsSkinsTooltipsAndColumns) {
    TestWindow w(true);
    w.Init();
    w.ExpectPlacedAsComputed();
    // Every button has its skin's frame size; the repeat button changes picture with the flag.
    EXPECT_EQ(w.controls[kxid::kPlay]->size(), QSize(42, 28));
    EXPECT_EQ(w.controls[kxid::kChannel2]->size(), QSize(24, 16));
    EXPECT_EQ(w.controls[kxid::kDockMap]->size(), QSize(16, 16));
    auto* repeat = static_cast<CVxSkinButton*>(w.controls[kxid::kRepeat]);
    const QImage off = repeat->grab().toImage();
    w.layout.SetRepeat(1);
    EXPECT_NE(repeat->grab().toImage(), off);
    w.layout.SetRepeat(0);
    EXPECT_EQ(repeat->grab().toImage(), off);

    struct Tip {
        int id;
        const char* text;
    };
    for (const Tip& t :
         {Tip{kxid::kRotate, "Rotation 180\u00B0"}, Tip{kxid::kPlay, "Pause"},
          Tip{kxid::kChannel2, "CH2"}, Tip{kxid::kDualChannel, "Dual CH"},
          Tip{kxid::kSize, "large size display"}, Tip{kxid::kRepair, "Repair Video"}})
        EXPECT_EQ(w.controls[t.id]->toolTip(), QString::fromUtf8(t.text)) << t.id;
    EXPECT_TRUE(static_cast<CVxSkinButton*>(w.controls[kxid::kDualChannel])->GetHighlight());
    EXPECT_FALSE(static_cast<CVxSkinButton*>(w.controls[kxid::kChannel1])->GetHighlight());

    auto* list = static_cast<CColorListCtrl*>(w.controls[kxid::kList]);
    const int columns[5] = {101, 101, 181, 121, 131};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(list->columnWidth(i), columns[i]) << i;
    // More lines than the list shows: the vertical bar takes its room from the last column, and
    // no horizontal bar hides another line.
    for (int i = 0; i < 12; ++i) new QTreeWidgetItem(list, {QString::asprintf("%03d", i + 1)});
    EXPECT_TRUE(QTest::qWaitFor([&] { return list->verticalScrollBar()->isVisible(); }));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(list->columnWidth(i), columns[i]) << i;
    EXPECT_EQ(list->columnWidth(4), list->viewport()->width() - (101 + 101 + 181 + 121));
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
    list->clear();
    EXPECT_EQ(list->GetRowColor(1), 0xCCFFFFu);
    auto* slider = static_cast<CBitmapSlider*>(w.controls[kxid::kSliderPos]);
    EXPECT_EQ(slider->GetChannelWidth(), 640);

    // Another language: the tooltips follow on request.
    const uint16_t russian = 1049;
    SetUiLangId(russian);
    w.layout.InitToolTips();
    EXPECT_EQ(w.controls[kxid::kRotate]->toolTip(),
              LoadLangString(148) + QString::fromUtf8(" 180\u00B0"));
    EXPECT_NE(w.controls[kxid::kRotate]->toolTip(), QString::fromUtf8("Rotation 180\u00B0"));
    SetUiLangId(kLangEnglish);

    // A picture of each view size for a person to look at.
    const QByteArray bin = qgetenv("KX_BINARY_DIR");
    QDir dir(bin.isEmpty() ? QDir::currentPath() : QString::fromLocal8Bit(bin));
    dir.mkpath("screenshots");
    for (int mode : {kViewModeSmall, kViewModeLarge}) {
        w.viewMode = mode;
        w.layout.Relayout(true);
        QCoreApplication::processEvents();
        const QString path = dir.filePath(QString("screenshots/layout_mode%1.png").arg(mode));
        EXPECT_TRUE(w.owner->grab().toImage().save(path)) << path.toStdString();
    }
    EXPECT_EQ(slider->GetChannelWidth(), 848);
}

TEST(LayoutApply, GSensorPanelDocksFloatsAndMayVanish) {
    TestWindow w(false);
    w.Init();
    auto* panel = new QWidget(w.owner);
    CiGSensor& gs = w.layout.GSensor();
    gs.Bind(nullptr, panel);
    gs.SetPresent(true);
    gs.SetFloatWanted(false);
    w.layout.Relayout(true);
    EXPECT_EQ(panel->parentWidget(), w.owner);
    EXPECT_FALSE(panel->isWindow());
    EXPECT_FALSE(panel->isHidden());
    EXPECT_EQ(panel->geometry(), E(9, 278, 646, 332));
    EXPECT_EQ(w.controls[kxid::kSliderPos]->geometry(), E(8, 332, 648, 343));
    EXPECT_EQ(w.controls[kxid::kList]->geometry(), E(8, 343, 648, 449));
    EXPECT_TRUE(gs.IsDocked(panel));

    // Floated: a window of its own where it was on the screen, the list takes its room back.
    const QPoint onScreen = panel->mapToGlobal(QPoint(0, 0));
    gs.SetFloatWanted(true);
    w.layout.Relayout(true);
    EXPECT_TRUE(panel->isWindow());
    EXPECT_FALSE(panel->isHidden());
    EXPECT_EQ(panel->geometry(), QRect(onScreen, QSize(637, 54)));
    EXPECT_EQ(w.controls[kxid::kList]->geometry(), E(8, 289, 648, 449));
    bool floating = false;
    EXPECT_TRUE(gs.IsFloating(panel, floating));
    EXPECT_TRUE(floating);

    // Docked again through the double-click route.
    EXPECT_TRUE(gs.SetFloating(panel, false));
    w.layout.Relayout(false);
    EXPECT_FALSE(panel->isWindow());
    EXPECT_EQ(panel->geometry(), E(9, 278, 646, 332));

    // The window deletes its panel: the layout forgets it by itself.
    delete panel;
    gs.SetPresent(false);
    w.layout.Relayout(true);
    EXPECT_EQ(gs.Window(), nullptr);
    EXPECT_EQ(w.controls[kxid::kList]->geometry(), E(8, 289, 648, 449));
}

TEST(LayoutApply, MapPanelDocksAtTheColumnHead) {
    TestWindow w(false);
    w.Init();
    auto panel = std::make_unique<QWidget>(w.owner);
    CiGoogleMap& map = w.layout.GoogleMap();
    map.Bind(nullptr, panel.get());
    map.SetPresent(true);
    w.layout.Relayout(true);
    EXPECT_EQ(panel->geometry(), E(648, 38, 928, 318));
    EXPECT_EQ(w.controls[kxid::kGrid]->geometry(), E(648, 318, 928, 449));
    EXPECT_EQ(w.gridRefills, 2);

    // Floating, the map keeps its place and size; the grid has the column again.
    map.SetFloatWanted(true);
    w.layout.Relayout(true);
    EXPECT_TRUE(panel->isWindow());
    EXPECT_EQ(panel->size(), QSize(280, 280));
    EXPECT_EQ(w.controls[kxid::kGrid]->geometry(), E(648, 38, 928, 449));
    map.SetPresent(false);
    panel.reset();
}
