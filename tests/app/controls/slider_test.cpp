// The bitmap slider: pixel geometry, what mouse and keys do to the position, the messages it
// reports to its parent, the guards of its disabled state, and the transparency key.
#include <gtest/gtest.h>

#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include "app/controls/CBitmapSlider.h"
#include "app/controls/ControlId.h"
#include "platform/qt/QtWindowMessage.h"
#include "support/TestApp.h"

namespace {
// Each picture has its own colour, so one pixel tells which of them was painted there.
const QColor kChannel(40, 40, 40), kActive(0, 0, 220), kThumb(230, 230, 230), kKey(255, 0, 255);

// A 211-pixel channel with an 11-pixel thumb: travel 200.
struct SliderFixture : ::testing::Test {
    void SetUp() override {
        parent.resize(260, 40);
        slider = new CBitmapSlider(&parent);
        // The signals carry this id as their first argument, which the tests compare with 1088.
        SetControlId(slider, 1088);
        // The channel is loaded before the thumb because a thumb is checked against the channel's
        // width.
        ASSERT_TRUE(slider->SetBitmapChannel(SolidStrip({kChannel}, 211, 11),
                                             SolidStrip({kActive}, 211, 11), false, 0));
        ASSERT_TRUE(slider->SetBitmapThumb(SolidStrip({kThumb}, 11, 11), QImage(), false, 0));
        slider->move(10, 10);
        slider->SetRange(0, 100);
        parent.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    }
    WithApp app;
    QWidget parent;
    CBitmapSlider* slider = nullptr;
};
}  // namespace

TEST_F(SliderFixture, GeometryMapsPositionsToPixelsAndBack) {
    EXPECT_EQ(slider->size(), QSize(211, 11)) << "the control takes the channel's size";
    struct Case {
        int pos, centre;
    } cases[] = {{0, 5}, {50, 105}, {100, 205}, {33, 71}};
    for (const Case& c : cases) {
        EXPECT_EQ(slider->PosToPixel(c.pos), c.centre) << c.pos;
        EXPECT_EQ(slider->PixelToPos(c.centre), c.pos) << c.pos;
    }
    // SetPos returns the thumb's centre for the position after clamping, so 150 gives the pixel of
    // 100.
    EXPECT_EQ(slider->SetPos(150), 205) << "clamped to the maximum";
    EXPECT_EQ(slider->GetPos(), 100);
    EXPECT_EQ(slider->SetPos(-4), 5);
    EXPECT_EQ(slider->GetPos(), 0);
    // Margins shrink the travel: 211 - 10 - 1 - 11 = 189.
    slider->SetMargin(10, 0, 1, 0);
    // The left margin of 10 plus half the thumb, 5.
    EXPECT_EQ(slider->PosToPixel(0), 15);
    EXPECT_EQ(slider->PosToPixel(100), 10 + 189 + 5);
    slider->SetMargin(0, 0, 0, 0);
    // A one-frame recording gives the range 0..0: the thumb stays at the start.
    slider->SetRange(0, 0);
    // The range has no span here, so the mapping must not divide by it.
    EXPECT_EQ(slider->PosToPixel(0), 5);
    EXPECT_EQ(slider->SetPos(7), 5);
    EXPECT_EQ(slider->GetPos(), 0);
}

TEST_F(SliderFixture, PaintsActivePartLeftOfTheThumb) {
    slider->SetPos(50);  // thumb centre 105, thumb 100..110
    // Row 5 is the middle of the 11 rows. Columns 20 and 180 lie well clear of the thumb on either
    // side.
    const QImage shot = slider->grab().toImage();
    EXPECT_EQ(shot.pixel(20, 5) & 0xFFFFFF, kActive.rgb() & 0xFFFFFF);
    EXPECT_EQ(shot.pixel(105, 5) & 0xFFFFFF, kThumb.rgb() & 0xFFFFFF);
    EXPECT_EQ(shot.pixel(180, 5) & 0xFFFFFF, kChannel.rgb() & 0xFFFFFF);
}

// Playback moves the thumb a pixel at a time and each move repaints only the band around the
// thumb: what the window shows after many moves, forward, back and in jumps, is what a whole
// paint of the slider gives.
TEST_F(SliderFixture, MovesRepaintOnlyAroundTheThumbAndLeaveNoTrace) {
    auto shown = [&] {
        const QPoint at = slider->mapTo(&parent, QPoint(0, 0));
        return parent.screen()
            ->grabWindow(parent.winId(), at.x(), at.y(), slider->width(), slider->height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    };
    ASSERT_TRUE(ProcessUntil(
        [&] { return shown() == slider->grab().toImage().convertToFormat(QImage::Format_RGB32); }));
    for (int pos : {1, 2, 3, 4, 5, 30, 31, 29, 100, 60, 0, 7}) {
        slider->SetPos(pos);
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
    }
    const QImage whole = slider->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(whole.pixel(slider->PosToPixel(7), 5) & 0xFFFFFF, kThumb.rgb() & 0xFFFFFF);
    EXPECT_TRUE(ProcessUntil([&] { return shown() == whole; })) << "a thumb drawn before stays";
}

TEST_F(SliderFixture, PressAwayFromThumbJumpsAndReleaseReportsFinalPosition) {
    QSignalSpy moving(slider, &CBitmapSlider::SliderMoving);
    QSignalSpy moved(slider, &CBitmapSlider::SliderMoved);
    // Outside the thumb, which starts at position 0 and covers 0 to 10. The new position is (155 -
    // 5) / 2 = 75.
    QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(155, 5));
    EXPECT_TRUE(slider->IsDragging());
    ASSERT_EQ(moving.count(), 1) << "the jump is reported at once";
    EXPECT_EQ(moving[0][0].toInt(), 1088);
    EXPECT_EQ(moving[0][1].toInt(), 75);
    EXPECT_EQ(slider->PosToPixel(slider->GetPos()), 155) << "the centre is under the pointer";
    QTest::mouseMove(slider, QPoint(1000, 5));  // beyond the end: clamped to the maximum
    EXPECT_EQ(slider->GetPos(), 100);
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(1000, 5));
    ASSERT_EQ(moved.count(), 1);
    EXPECT_EQ(moved[0][0].toInt(), 1088);
    EXPECT_EQ(moved[0][1].toInt(), 100);
    EXPECT_FALSE(slider->IsDragging());
    // The drag holds the mouse grab so that moves outside the control still reach it; the release
    // must give the grab back.
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
}

namespace {
// A parent window that records the slider messages posted to it.
class MessageParent : public QWidget {
public:
    // The values are copied out of the event, because Qt deletes a posted event once it has been
    // delivered.
    struct Got {
        uint32_t id;
        kxp::WPARAM w;
        kxp::LPARAM l;
    };
    std::vector<Got> got;

protected:
    // From() yields null for events of another kind. Those must go on to QWidget, or the window
    // would not be shown and painted normally; returning true marks a recorded message as handled.
    bool event(QEvent* e) override {
        if (auto* m = kxp::MessageEvent::From(e)) {
            got.push_back({m->message().id, m->message().wParam, m->message().lParam});
            return true;
        }
        return QWidget::event(e);
    }
};
}  // namespace

TEST(Slider, PostsItsMessagesToTheParentWindow) {
    WithApp app;
    MessageParent parent;
    parent.resize(260, 40);
    auto* slider = new CBitmapSlider(&parent);
    SetControlId(slider, 1090);
    // The second picture is the active part, and the key colour is read from the pixel at (0, 0).
    ASSERT_TRUE(slider->SetBitmapChannel(190, 191, true, CBitmapSlider::kKeyFromPixel, 0, 0));
    ASSERT_TRUE(slider->SetBitmapThumb(192, 194, false, 0));
    slider->SetRange(0, 10);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    // Pixel 40 is position 3: (40 - 4) / 91 * 10 truncated.
    QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(40, 5));
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(40, 5));
    EXPECT_TRUE(parent.got.empty()) << "posted, not sent";
    // Posted messages wait in the queue until this call, so the parent has received nothing before
    // it.
    QCoreApplication::processEvents();
    // One message for the jump on the press and one for the release, delivered in the order they
    // were posted.
    ASSERT_EQ(parent.got.size(), 2u);
    EXPECT_EQ(parent.got[0].id, UWM_SLIDER_MOVING);
    EXPECT_EQ(parent.got[0].w, 1090u);
    EXPECT_EQ(parent.got[0].l, 3);
    EXPECT_EQ(parent.got[1].id, UWM_SLIDER_MOVED);
    EXPECT_EQ(parent.got[1].l, 3);
}

TEST_F(SliderFixture, GrabbingTheThumbKeepsItsOffset) {
    slider->SetPos(50);  // centre 105
    QSignalSpy moving(slider, &CBitmapSlider::SliderMoving);
    // The thumb covers 100 to 110 at this position, so the press hits it and the offset of 3 is
    // kept for the drag.
    QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(108, 5));  // 3 right of the centre
    EXPECT_EQ(moving.count(), 0) << "grabbing the thumb does not move it";
    EXPECT_EQ(slider->GetPos(), 50);
    // 128 less the offset of 3 puts the centre at 125, which is position (125 - 5) / 2 = 60.
    // Without the offset the thumb would jump as soon as the drag began.
    QTest::mouseMove(slider, QPoint(128, 5));
    EXPECT_EQ(slider->PosToPixel(slider->GetPos()), 125);
    EXPECT_EQ(moving.count(), 1);
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(128, 5));
}

TEST_F(SliderFixture, KeysMoveByStepPageAndEnds) {
    slider->SetPageSize(25);
    slider->setFocus();
    QSignalSpy moved(slider, &CBitmapSlider::SliderMoved);
    // Each case starts from where the one before it ended, so the order matters: 50, 75, 100, and
    // then a third page down that stays clamped at 100.
    struct Case {
        Qt::Key key;
        int expected;
    } cases[] = {{Qt::Key_PageDown, 75}, {Qt::Key_PageDown, 100}, {Qt::Key_PageDown, 100},
                 {Qt::Key_Left, 99},     {Qt::Key_Up, 98},        {Qt::Key_Right, 99},
                 {Qt::Key_Down, 100},    {Qt::Key_Home, 0},       {Qt::Key_PageUp, 0},
                 {Qt::Key_End, 100}};
    // The spy is already listening, yet the first key must bring its count to 1, so a position set
    // by code sends no report.
    slider->SetPos(50);
    int reports = 0;
    for (const Case& c : cases) {
        QTest::keyClick(slider, c.key);
        ++reports;
        EXPECT_EQ(slider->GetPos(), c.expected) << c.key;
        ASSERT_EQ(moved.count(), reports) << "every key reports, even at the end: " << c.key;
        EXPECT_EQ(moved.last()[1].toInt(), c.expected);
    }
    QTest::keyClick(slider, Qt::Key_A);
    EXPECT_EQ(moved.count(), reports) << "other keys do nothing";
}

TEST_F(SliderFixture, DisabledIgnoresInputAndDisablingEndsADrag) {
    QSignalSpy moving(slider, &CBitmapSlider::SliderMoving);
    QSignalSpy moved(slider, &CBitmapSlider::SliderMoved);
    // The press jumps to 75 and reports it. That is the single SliderMoving the test still counts
    // at its end.
    QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(155, 5));
    ASSERT_EQ(QWidget::mouseGrabber(), slider);
    // Ends the drag without a SliderMoved, so a parent does not get a final position for a
    // cancelled drag.
    slider->Enable(false);
    EXPECT_FALSE(slider->IsDragging());
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr) << "disabling mid-drag releases the mouse";
    QTest::mouseMove(slider, QPoint(30, 5));
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(30, 5));
    // The expected value is read here because the checks below ask only that the key and the
    // second press leave the position alone.
    const int pos = slider->GetPos();
    slider->setFocus();
    QTest::keyClick(slider, Qt::Key_End);
    QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(20, 5));
    EXPECT_EQ(slider->GetPos(), pos);
    EXPECT_EQ(moving.count(), 1);
    EXPECT_EQ(moved.count(), 0);
    slider->Enable(true);
    // The same key that was ignored while disabled now reports, so disabling leaves nothing
    // blocked behind it.
    QTest::keyClick(slider, Qt::Key_End);
    EXPECT_EQ(moved.count(), 1);
}

TEST(Slider, TransparencyKeyLetsTheParentShowThrough) {
    WithApp app;
    QWidget parent;
    parent.setAutoFillBackground(true);
    QPalette pal = parent.palette();
    pal.setColor(QPalette::Window, QColor(0, 160, 0));
    parent.setPalette(pal);
    parent.resize(120, 30);
    auto* slider = new CBitmapSlider(&parent);
    // Channel: key colour everywhere but a 3-pixel groove in rows 5..7; key read at (0, 0).
    QImage channel = SolidStrip({kKey}, 100, 13);
    // The unnamed painter is destroyed at the end of the statement, so painting is finished before
    // the image is passed on.
    QPainter(&channel).fillRect(0, 5, 100, 3, kChannel);
    ASSERT_TRUE(
        slider->SetBitmapChannel(channel, QImage(), true, CBitmapSlider::kKeyFromPixel, 0, 0));
    ASSERT_TRUE(slider->SetBitmapThumb(SolidStrip({kThumb}, 9, 13), QImage(), false, 0));
    slider->move(10, 10);
    // The thumb takes the slider's columns 91 to 99, which are 101 to 109 in the parent, and
    // leaves the channel at x = 30 uncovered.
    slider->SetPos(100);  // thumb at the right end
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    // The parent is grabbed, not the slider, because the green under the keyed pixels is the
    // parent's. The slider sits at (10, 10), so y = 11 is its row 1 and y = 16 its row 6, inside
    // the groove.
    const QImage shot = parent.grab().toImage();
    EXPECT_EQ(shot.pixel(30, 11) & 0xFFFFFF, QColor(0, 160, 0).rgb() & 0xFFFFFF) << "keyed pixel";
    EXPECT_EQ(shot.pixel(30, 16) & 0xFFFFFF, kChannel.rgb() & 0xFFFFFF) << "groove";
    EXPECT_EQ(shot.pixel(105, 11) & 0xFFFFFF, kThumb.rgb() & 0xFFFFFF) << "opaque thumb";
}

TEST(Slider, PictureLoadingFailsCleanly) {
    WithApp app;
    CBitmapSlider slider;
    EXPECT_FALSE(slider.SetBitmapChannel(99999, 0, false, 0)) << "unknown bitmap id";
    // The first id is valid and the second is not; the call must refuse both, which the zero width
    // below confirms.
    EXPECT_FALSE(slider.SetBitmapChannel(341, 99999, false, 0)) << "unknown active id";
    EXPECT_EQ(slider.GetChannelWidth(), 0) << "nothing half-loaded";
    ASSERT_TRUE(slider.SetBitmapChannel(190, 191, true, CBitmapSlider::kKeyFromPixel, 0, 0));
    EXPECT_EQ(slider.size(), QSize(100, 13));
    EXPECT_FALSE(slider.SetBitmapThumb(SolidStrip({kThumb}, 120, 13), QImage(), false, 0))
        << "a thumb wider than the channel";
    // The two channel pictures must match in size, since they are parts of one bar split at the
    // thumb.
    EXPECT_FALSE(slider.SetBitmapChannel(SolidStrip({kChannel}, 100, 13),
                                         SolidStrip({kActive}, 90, 13), false, 0))
        << "an active channel of another size";
    // The refused calls leave the loaded channel in place, so a fitting thumb is still accepted.
    ASSERT_TRUE(slider.SetBitmapThumb(192, 194, false, 0));
    EXPECT_EQ(slider.GetThumbWidth(), 9);
    // Unlike an unknown id, 0 is a valid request for no picture, so the call succeeds.
    EXPECT_TRUE(slider.SetBitmapChannel(0, 0, false, 0)) << "id 0 removes the channel";
}
