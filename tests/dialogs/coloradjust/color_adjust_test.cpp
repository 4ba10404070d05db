// The colour-adjust panel beside a main window, with the real engine presenting a recording on
// the memory display: its sliders, driven by synthesised mouse and key events, reach the video
// output and change the presented picture; Reset brings the picture back; Esc stores the
// positions and the Color button does not.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <memory>

#include "app/controls/CBitmapSlider.h"
#include "app/controls/CVxSkinButton.h"
#include "app/settings/LangStrings.h"
#include "dialogs/DialogTestKit.h"
#include "dialogs/PanelTestHost.h"
#include "engine/KX.h"
#include "engine/KXCtrl.h"
#include "platform/display/Display.h"
#include "platform/display/Screen.h"
#include "platform/text/TextConv.h"
#include "support/FixtureSuite.h"
#include "support/WaitUntil.h"
#include "support/WholeFile.h"

namespace {

using Id = CColorAdjustDlg;

// Mean of red, green and blue over the presented picture.
double MeanBrightness(const kxp::MemoryDisplay::Presented& p) {
    // Each pixel holds red, green and blue in its low 24 bits, so the result runs from 0 to 255: a
    // picture filled with 0xFF8000 gives (255 + 128 + 0) / 3, about 127.7. An empty picture gives
    // 0, which the lower limit in SetUp then rejects.
    double sum = 0;
    for (uint32_t px : p.pixels) sum += ((px >> 16) & 0xFF) + ((px >> 8) & 0xFF) + (px & 0xFF);
    return p.pixels.empty() ? 0 : sum / (3.0 * p.pixels.size());
}

class ColorAdjust : public kxtest::FixtureSuite<ColorAdjust> {
protected:
    static void SetUpTestSuite() {
        if (Need()) Make("rec", "a.avi", "--seconds 4 --width 640 --height 480");
    }
    void SetUp() override {
        if (!Ready()) return;
        SetUiLangId(kLangEnglish);
        display.Install();
        display.SetKeep(2);
        kxp::SetScreenSizeProvider([] { return kxp::ScreenSize{1280, 1024}; });
        display.SetClientRect(video1.Handle(), kxp::Rect{0, 0, 640, 480});
        display.SetClientRect(video2.Handle(), kxp::Rect{0, 0, 320, 240});
        ctrl = KX_CreateCtrl();
        ASSERT_NE(ctrl, nullptr);
        KX_SetNotifyWindow(ctrl, kxp::AttachWindow(&host), kxp::AttachWindow(&host));
        KX_SetVideoWindows(ctrl, video1.Handle(), video2.Handle());
        host.player = KX_CreatePlayer(ctrl);
        ASSERT_NE(host.player, nullptr);
        ASSERT_EQ(KX_SetSourceKind(host.player, 1), 0);
        ASSERT_EQ(KX_LoadPathList(host.player, {kxp::Utf8ToUtf16(File("a.avi"))}), 1);
        ASSERT_EQ(KX_PlayIndex(host.player, 0), 0);
        ASSERT_FALSE(KX_Play(host.player));
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return display.PresentCount() > 3; }, kxtest::kEventBoundMs));
        KX_Pause(host.player);
        QTest::qWait(200);
        neutral = Mean();
        ASSERT_GT(neutral, 30);
        ASSERT_LT(neutral, 220);
    }
    void TearDown() override {
        host.panels.DestroyPanels();
        if (ctrl) KX_DestroyCtrl(ctrl);
        kxp::SetScreenSizeProvider({});
    }

    // The picture presented after a repaint of the frame shown now.
    double Mean() {
        // While paused no new frame comes by itself, so without this call the last picture would
        // still carry the old colours.
        KX_Redraw(host.player);
        kxp::MemoryDisplay::Presented p;
        EXPECT_TRUE(display.LastPresented(&p));
        return MeanBrightness(p);
    }
    // Reads what has reached the controller, in the order brightness, contrast, saturation. The
    // thumbs are checked apart from this through the panel's Positions().
    ColorAdjustValues Engine() const {
        return {ctrl->Brightness(), ctrl->Contrast(), ctrl->Saturation()};
    }
    // ShowColorAdjust also closes a panel that is open, so this may be called only while none is
    // showing. Fatal assertions need a void function, so callers test the returned pointer
    // themselves.
    CColorAdjustDlg* OpenWithColorButton() {
        host.panels.ShowColorAdjust();
        CColorAdjustDlg* dlg = host.colorAdjust;
        EXPECT_NE(dlg, nullptr);
        if (dlg) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(dlg));
        }
        return dlg;
    }
    static CBitmapSlider* Slider(CColorAdjustDlg* dlg, int id) {
        CBitmapSlider* s = Control<CBitmapSlider>(*dlg, id);
        EXPECT_NE(s, nullptr) << id;
        return s;
    }
    // Presses the thumb and drags it to x without letting go; the slider posts as it moves.
    static void DragThumb(CBitmapSlider* s, int x) {
        // PosToPixel gives the centre of the thumb, so the press takes hold of the thumb and not
        // of the channel beside it.
        const QPoint thumb(s->PosToPixel(s->GetPos()), s->height() / 2);
        QTest::mousePress(s, Qt::LeftButton, {}, thumb);
        QTest::mouseMove(s, QPoint(x, thumb.y()));
        QCoreApplication::processEvents();
    }
    static void Release(CBitmapSlider* s) {
        // Letting go where the thumb already is keeps the release from moving it once more.
        QTest::mouseRelease(s, Qt::LeftButton, {}, QPoint(s->PosToPixel(s->GetPos()), 5));
        QCoreApplication::processEvents();
    }

    kxp::MemoryDisplay display;
    kxp::MessageQueueWindow video1, video2;
    PanelTestHost host;
    KXCtrl* ctrl = nullptr;
    // Mean brightness of the paused frame before a panel has been opened.
    double neutral = 0;
};

TEST_F(ColorAdjust, ThumbsChangeThePictureLiveAndResetRestoresIt) {
    CColorAdjustDlg* dlg = OpenWithColorButton();
    ASSERT_NE(dlg, nullptr);
    // Beside the main window's bottom-right corner, applying the neutral values at once.
    const QRect main = host.frameGeometry();
    EXPECT_EQ(dlg->frameGeometry().topLeft(),
              QPoint(main.x() + main.width(), main.y() + main.height() - 160));
    EXPECT_EQ(dlg->size(), QSize(190, 160));
    EXPECT_EQ(Engine(), (ColorAdjustValues{0, 0, 0}));
    EXPECT_NEAR(Mean(), neutral, 0.5);

    // Brightness dragged to its right end: the picture is brighter while the thumb is held.
    CBitmapSlider* bright = Slider(dlg, Id::IDC_BRIGHTNESS);
    DragThumb(bright, bright->width() + 40);
    EXPECT_TRUE(bright->IsDragging());
    ASSERT_TRUE(QTest::qWaitFor([&] { return ctrl->Brightness() == 100; }, kxtest::kEventBoundMs));
    const double brighter = Mean();
    EXPECT_GT(brighter, neutral + 20);
    Release(bright);
    EXPECT_EQ(ctrl->Brightness(), 100);

    // Contrast dragged to its left end sends -80 while dragging.
    CBitmapSlider* contrast = Slider(dlg, Id::IDC_CONTRAST);
    DragThumb(contrast, -40);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ctrl->Contrast() == -80; }, kxtest::kEventBoundMs));
    EXPECT_TRUE(contrast->IsDragging());
    EXPECT_NE(Mean(), brighter);
    Release(contrast);

    // Saturation by keys: End, then Home.
    CBitmapSlider* sat = Slider(dlg, Id::IDC_SATURATION);
    sat->setFocus();
    QTest::keyClick(sat, Qt::Key_End);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ctrl->Saturation() == 100; }, kxtest::kEventBoundMs));
    QTest::keyClick(sat, Qt::Key_Home);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ctrl->Saturation() == -100; }, kxtest::kEventBoundMs));
    EXPECT_EQ(Engine(), (ColorAdjustValues{100, -80, -100}));
    dlg->grab().save(ShotPath("color_adjust_moved.png"));

    // Reset: every thumb at 0 (contrast 80/180 of its travel from the left), the picture as it
    // was, the panel still open.
    auto* reset = Control<CVxSkinButton>(*dlg, Id::IDC_RESET);
    ASSERT_NE(reset, nullptr);
    QTest::mouseClick(reset, Qt::LeftButton, {}, QPoint(10, 10));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return Engine() == ColorAdjustValues{0, 0, 0};
        },
        kxtest::kEventBoundMs));
    EXPECT_EQ(dlg->Positions(), (ColorAdjustValues{0, 0, 0}));
    const int half = contrast->GetThumbWidth() / 2;
    const int travel = contrast->GetChannelWidth() - 2 * half;
    EXPECT_NEAR(contrast->PosToPixel(0), half + travel * 80.0 / 180, 1);
    EXPECT_NEAR(bright->PosToPixel(0), half + travel / 2.0, 1);
    EXPECT_NEAR(Mean(), neutral, 0.5);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(host.stored, (ColorAdjustValues{0, 0, 0}));  // only Esc stores
}

TEST_F(ColorAdjust, EscStoresThePositionsAndTheColorButtonDoesNot) {
    CColorAdjustDlg* dlg = OpenWithColorButton();
    ASSERT_NE(dlg, nullptr);
    CBitmapSlider* bright = Slider(dlg, Id::IDC_BRIGHTNESS);
    bright->setFocus();
    QTest::keyClick(bright, Qt::Key_PageDown);
    QTest::keyClick(bright, Qt::Key_PageDown);  // two pages of 25
    ASSERT_TRUE(QTest::qWaitFor([&] { return ctrl->Brightness() == 50; }, kxtest::kEventBoundMs));
    const double stored = Mean();
    EXPECT_GT(stored, neutral + 10);
    QTest::keyClick(bright, Qt::Key_Escape);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(host.stored, (ColorAdjustValues{50, 0, 0}));

    // The Color button after Esc opens the panel again where it was left.
    dlg = OpenWithColorButton();
    ASSERT_NE(dlg, nullptr);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(dlg->Positions(), (ColorAdjustValues{50, 0, 0}));

    // Moved, then closed with the Color button: nothing stored, the engine keeps what was
    // applied last, and the next opening brings the stored values and their picture back.
    CBitmapSlider* contrast = Slider(dlg, Id::IDC_CONTRAST);
    contrast->setFocus();
    QTest::keyClick(contrast, Qt::Key_PageDown);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ctrl->Contrast() == 25; }, kxtest::kEventBoundMs));
    host.panels.ShowColorAdjust();
    QTest::qWait(50);
    EXPECT_EQ(host.colorAdjust, nullptr);
    EXPECT_EQ(Engine(), (ColorAdjustValues{50, 25, 0}));
    EXPECT_EQ(host.stored, (ColorAdjustValues{50, 0, 0}));
    dlg = OpenWithColorButton();
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->Positions(), (ColorAdjustValues{50, 0, 0}));
    EXPECT_EQ(Engine(), (ColorAdjustValues{50, 0, 0}));
    EXPECT_NEAR(Mean(), stored, 0.5);
}

TEST_F(ColorAdjust, BlackPanelWithWhiteLabelsInTheUiLanguage) {
    CColorAdjustDlg* dlg = OpenWithColorButton();
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->windowTitle(), "Color Adjust");
    const std::pair<int, const char*> labels[] = {{Id::IDC_BRIGHTNESS_LABEL, "Brightness"},
                                                  {Id::IDC_CONTRAST_LABEL, "Contrast"},
                                                  {Id::IDC_SATURATION_LABEL, "Saturation"},
                                                  {Id::IDC_RESET_LABEL, "Reset"}};
    for (const auto& [id, text] : labels) {
        QLabel* l = Control<QLabel>(*dlg, id);
        ASSERT_NE(l, nullptr) << id;
        EXPECT_EQ(l->text(), text);
        EXPECT_TRUE(l->isVisible());
    }
    auto* cancel = Control<QPushButton>(*dlg, Id::IDC_CANCEL);
    ASSERT_NE(cancel, nullptr);
    EXPECT_FALSE(cancel->isVisible());
    const struct {
        int id, min, max;
    } ranges[] = {{Id::IDC_BRIGHTNESS, -100, 100},
                  {Id::IDC_CONTRAST, -80, 100},
                  {Id::IDC_SATURATION, -100, 100}};
    for (const auto& r : ranges) {
        CBitmapSlider* s = Slider(dlg, r.id);
        EXPECT_EQ(s->GetRangeMin(), r.min);
        EXPECT_EQ(s->GetRangeMax(), r.max);
        EXPECT_EQ(s->GetPageSize(), 25);
        EXPECT_TRUE(s->geometry().right() < dlg->width()) << r.id;
    }
    const QImage shot = dlg->grab().toImage();
    shot.save(ShotPath("color_adjust.png"));
    EXPECT_EQ(shot.pixel(2, 2) & 0xFFFFFF, 0x000000u);
    QLabel* first = Control<QLabel>(*dlg, Id::IDC_BRIGHTNESS_LABEL);
    bool white = false;
    const QRect r = first->geometry();
    for (int y = r.top(); y <= r.bottom() && !white; ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (qGray(shot.pixel(x, y)) >= 0xC0) white = true;  // smoothed glyphs, near white
    EXPECT_TRUE(white);

    SetUiLangId(1031);
    dlg->UpdateTexts();
    EXPECT_EQ(Control<QLabel>(*dlg, Id::IDC_BRIGHTNESS_LABEL)->text(), LoadLangString(180));
    EXPECT_NE(LoadLangString(180), "Brightness");
    EXPECT_EQ(dlg->windowTitle(), LoadLangString(159));
    SetUiLangId(kLangEnglish);
}

}  // namespace
