#pragma once
// A main window for the side-panel tests: a control for every id the layout places, the layout
// bound to them, the side panels driven as the main window drives them, and the engine's
// G-sensor and position messages handled as the main window handles them (a copy kept, the
// panel fed).
#include <QTest>
#include <QWidget>
#include <map>
#include <set>
#include <vector>

#include "app/controls/ControlId.h"
#include "app/layout/CObjLayout.h"
#include "dialogs/CPanelHost.h"
#include "dialogs/CSidePanels.h"
#include "dialogs/coloradjust/CColorAdjustDlg.h"
#include "dialogs/gsensor/CGSensor.h"
#include "engine/EngineMessages.h"
#include "platform/qt/QtWindowMessage.h"
#include "support/TestApp.h"

// The program's offscreen screen: 1280 x 1024, made before the first window.
struct ScreenFirst {
    ScreenFirst() { TestAppWithScreen(1280, 1024); }
};

class PanelTestHost : public ScreenFirst, public QWidget, public CPanelHost {
public:
    PanelTestHost() {
        setWindowFlag(Qt::FramelessWindowHint);
        // Every control the layout places, and the run-time buttons it may show.
        std::set<int> ids;
        // A set, because an id both in the layout and among the run-time buttons must still get
        // one widget.
        for (const auto& [id, rect] : ComputeLayout(LayoutInputs{}).controls) ids.insert(id);
        for (int i = 0; i < kxid::kRunTimeCount; ++i) ids.insert(kxid::kFirstRunTime + i);
        ids.insert(kxid::kHyperLink);
        for (int id : ids) {
            auto* w = new QWidget(this);
            SetControlId(w, id);
            controls[id] = w;
        }
        controls[kxid::kDisplay1]->setAutoFillBackground(true);
        controls[kxid::kDisplay1]->setPalette(QPalette(Qt::black));
        setAutoFillBackground(true);
        setPalette(QPalette(QColor(0x30, 0x34, 0x3c)));
        show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(this));
        LayoutHooks hooks;
        hooks.control = [this](int id) {
            // Uses find() and not [], which would add a null entry for an unknown id.
            const auto it = controls.find(id);
            return it == controls.end() ? nullptr : it->second;
        };
        hooks.viewMode = [this] { return viewMode; };
        layout.Init(this, hooks);
    }
    // Done in the destructor's body, while the members and the widget that the panels refer to
    // still exist.
    ~PanelTestHost() override { panels.DestroyPanels(); }

    QWidget* PanelOwner() override { return this; }
    CObjLayout& PanelLayout() override { return layout; }
    int PanelViewMode() const override { return viewMode; }
    MediaPlayCtrl* PanelPlayer() const override { return player; }
    // A reference, so that the caller can set and clear the host's pointer itself.
    CGSensor*& GSensorDlg() override { return gsensor; }
    CColorAdjustDlg*& ColorAdjustDlg() override { return colorAdjust; }
    ColorAdjustValues StoredColorAdjust() const override { return stored; }
    void StoreColorAdjust(const ColorAdjustValues& v) override { stored = v; }
    const GSensorHeader& GSensorHeaderCopy() const override { return gsHeader; }
    const std::vector<GSENSOR_VALENTRY>& GSensorDataCopy() const override { return gsData; }
    void PanelFocusBack() override { ++focusBacks; }

    bool event(QEvent* e) override {
        auto* m = kxp::MessageEvent::From(e);
        if (!m) return QWidget::event(e);
        kxp::Message& msg = m->message();
        received.push_back(msg.id);
        if (panels.OnMessage(msg)) return true;
        if (auto* h = msg.Payload<GSensorHeaderPayload>(); h && msg.id == UWM_GSENSOR_HEADER) {
            // Stored before the panels are fed, so that one asking for GSensorHeaderCopy() during
            // the call gets the new header.
            gsHeader = *h;
            panels.OnGSensorHeader(*h);
        } else if (auto* d = msg.Payload<GSensorDataPayload>(); d && msg.id == UWM_GSENSOR_DATA) {
            gsData = *d;
            panels.OnGSensorData(*d);
        } else if (msg.id == UWM_PLAY_POSITION) {
            // The first argument passed on is made up from the frame number: frame 150 reaches the
            // panels as 300 and 150.
            lastFrame = static_cast<int>(msg.lParam);
            panels.OnPlayPosition(lastFrame * 2, lastFrame, false);
        } else if (msg.id == UWM_PLAY_REFRESH) {
            panels.OnPlayRefresh();
        }
        return true;
    }

    std::map<int, QWidget*> controls;
    // Declared ahead of layout, which is given its address: built earlier and destroyed later.
    UI_SET ui;
    CObjLayout layout{&ui};
    CSidePanels panels{*this};
    int viewMode = 5;
    MediaPlayCtrl* player = nullptr;
    CGSensor* gsensor = nullptr;
    CColorAdjustDlg* colorAdjust = nullptr;
    ColorAdjustValues stored;
    GSensorHeader gsHeader{};
    std::vector<GSENSOR_VALENTRY> gsData;
    std::vector<uint32_t> received;
    int focusBacks = 0;
    int lastFrame = -1;
};
