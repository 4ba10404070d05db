// Skinned buttons and the skinned dialog: the frame each state shows, the strip arithmetic, the
// replacement pictures of the UI folder, check and radio behaviour, the background composition,
// the rounded window shape and the double-click that switches the main window's view size.
#include <gtest/gtest.h>

#include <QDir>
#include <QEnterEvent>
#include <QTemporaryDir>
#include <QTest>

#include "app/controls/CVxSkinButton.h"
#include "app/controls/CVxSkinDialog.h"
#include "app/controls/SkinResources.h"
#include "app/controls/SkinTable.h"
#include "support/TestApp.h"

namespace {
// The first four follow the order of the frames in a strip, 0 to 3. They differ from one another,
// so one pixel is enough to tell which frame was painted.
const QColor kNormal(200, 0, 0), kHover(0, 200, 0), kPressed(0, 0, 200), kDisabled(90, 90, 90),
    kMask(0, 0, 0);

// Google Test builds a new fixture for each test, so no button state carries over. The member
// order matters: the application object comes before the parent widget and outlives it, and the
// parent deletes the button.
struct ButtonFixture : ::testing::Test {
    void SetUp() override {
        TestApp();
        parent.resize(200, 100);
        button = new CVxSkinButton(&parent);
        // Each frame is 30 x 20, so the strip is 120 pixels wide. A failed assertion in SetUp
        // keeps the test body from running with a button that has no skin.
        ASSERT_TRUE(button->SetSkin(SolidStrip({kNormal, kHover, kPressed, kDisabled}, 30, 20)));
        button->move(10, 10);
        parent.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    }
    // Samples the middle of the 30 x 20 frame. The tests mask their expected colours with 0xFFFFFF
    // because rgb() also carries the alpha byte.
    QRgb Shown() { return PixelOf(*button, 15, 10); }
    void Enter() {
        // The button sits at (10, 10) in the parent, so the local point (5, 5) is (15, 15) there.
        // sendEvent delivers at once, and the frame can be checked without running the event loop.
        QEnterEvent e(QPointF(5, 5), QPointF(15, 15), QPointF(15, 15));
        QCoreApplication::sendEvent(button, &e);
    }
    void Leave() {
        QEvent e(QEvent::Leave);
        QCoreApplication::sendEvent(button, &e);
    }
    WithApp app;
    QWidget parent;
    CVxSkinButton* button = nullptr;
};
}  // namespace

TEST_F(ButtonFixture, EachStateShowsItsFrame) {
    EXPECT_EQ(button->size(), QSize(30, 20));
    EXPECT_EQ(Shown(), kNormal.rgb() & 0xFFFFFF);
    Enter();
    EXPECT_EQ(Shown(), kHover.rgb() & 0xFFFFFF);
    // The pointer is still inside, so this also shows that pressed takes precedence over hover.
    button->setDown(true);  // pressed and held
    EXPECT_EQ(Shown(), kPressed.rgb() & 0xFFFFFF);
    button->setDown(false);
    Leave();
    EXPECT_EQ(Shown(), kNormal.rgb() & 0xFFFFFF);
    button->setEnabled(false);
    EXPECT_EQ(Shown(), kDisabled.rgb() & 0xFFFFFF);
}

TEST_F(ButtonFixture, MousePressShowsPressedAndClickEmits) {
    int clicks = 0;
    QObject::connect(button, &QAbstractButton::clicked, [&] { ++clicks; });
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(button->CurrentFrame(), 2);
    EXPECT_EQ(Shown(), kPressed.rgb() & 0xFFFFFF);
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(clicks, 1);
    // The frame after a release may be normal or hover, depending on where the pointer is taken to
    // be, so only the pressed frame is ruled out.
    EXPECT_NE(button->CurrentFrame(), 2);
}

TEST_F(ButtonFixture, HighlightHoldsHoverFrameAndLockHoverIgnoresPointer) {
    button->SetLockHover(true);
    Enter();
    EXPECT_EQ(button->CurrentFrame(), 0) << "a locked button does not follow the pointer";
    // The lock blocks the pointer only: a highlight set by code still brings up the hover frame.
    button->SetHighlight(true);
    EXPECT_EQ(Shown(), kHover.rgb() & 0xFFFFFF);
    Leave();
    EXPECT_EQ(button->CurrentFrame(), 1) << "the highlight survives the pointer leaving";
    button->SetHighlight(false);
    EXPECT_EQ(button->CurrentFrame(), 0);
}

TEST(SkinButton, StripArithmeticAndOptionsClamp) {
    TestApp();
    CVxSkinButton b;
    // 4-frame strip 103 wide: frames of 103 / 4 = 25.
    ASSERT_TRUE(b.SetSkin(SolidStrip({Qt::red}, 103, 17)));
    // Integer division drops the remainder: 4 * 25 = 100, and the last 3 columns belong to no
    // frame. One colour will do for the strip, since only sizes are checked.
    int w = 0, h = 0;
    b.GetSkinSize(w, h);
    EXPECT_EQ(w, 25);
    EXPECT_EQ(h, 17);
    EXPECT_EQ(b.size(), QSize(25, 17));
    // Mask mode: five frames; the mask's white leaves the background visible.
    const QImage masked = SolidStrip({kNormal, kHover, kPressed, kDisabled, Qt::white}, 10, 10);
    // The last argument switches to mask mode, so the 50-pixel strip is divided by five instead of
    // four and the button becomes 10 wide.
    ASSERT_TRUE(b.SetSkin(masked, 0, 0, 0, 1));
    EXPECT_EQ(b.size(), QSize(10, 10));
    // A format with an alpha channel is needed to tell a painted pixel from one left transparent.
    EXPECT_EQ(qAlpha(b.grab().toImage().convertToFormat(QImage::Format_ARGB32).pixel(5, 5)), 255)
        << "the widget's own background shows through the mask";
    EXPECT_FALSE(b.SetSkin(QImage())) << "no picture, no skin";
}

TEST(SkinButton, KindsFromStyleAndCheckBehaviour) {
    TestApp();
    struct Case {
        std::uint32_t style;
        CVxSkinButton::Kind kind;
    } cases[] = {{0x0, CVxSkinButton::PushButton},
                 {0x3, CVxSkinButton::CheckBox},
                 {0x9, CVxSkinButton::RadioButton},
                 {0x1, CVxSkinButton::PushButton}};
    // KindFromStyle is static, so the mapping is checked without creating a button. 0x1 shows that
    // a style other than 0x3 and 0x9 gives a push button.
    for (const Case& c : cases) EXPECT_EQ(CVxSkinButton::KindFromStyle(c.style), c.kind) << c.style;

    QWidget parent;
    auto* push = new CVxSkinButton(&parent, 0x0);
    auto* check = new CVxSkinButton(&parent, 0x3);
    for (auto* b : {push, check})
        b->SetSkin(SolidStrip({kNormal, kHover, kPressed, kDisabled}, 20, 20));
    // Both buttons are 20 wide and start at the origin; moving one to x = 40 keeps them from
    // overlapping.
    check->move(40, 0);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    push->SetCheck(true);
    EXPECT_FALSE(push->GetCheck()) << "a push button stays unchecked";
    QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(check->GetCheck());
    EXPECT_EQ(PixelOf(*check, 10, 10), kPressed.rgb() & 0xFFFFFF) << "checked shows frame 2";
    // Released outside the button: no toggle.
    QTest::mousePress(check, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseRelease(check, Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_TRUE(check->GetCheck());
    check->setFocus();
    // The button is still checked from the first click, so one press of the space bar must clear
    // it.
    QTest::keyClick(check, Qt::Key_Space);
    EXPECT_FALSE(check->GetCheck());
}

TEST(SkinButton, CheckingOneRadioClearsTheOthersOfItsGroup) {
    TestApp();
    QWidget parent;
    CVxSkinButton* radios[3];
    // The loop variable is a reference to the array element; without the & the new pointers would
    // be lost and the array left uninitialised.
    for (auto*& r : radios) r = new CVxSkinButton(&parent, 0x9);
    auto* otherGroup = new CVxSkinButton(&parent, 0x9);
    otherGroup->SetGroupId(1);
    // Checked before the other radios, so a clearing that ignored group ids would reach it and
    // fail the last check.
    otherGroup->SetCheck(true);
    radios[0]->SetCheck(true);
    radios[1]->SetCheck(true);  // right after the first: the first's clearing must not undo it
    // Runs whatever the two SetCheck calls may have queued, so the checks below see the settled
    // state.
    QCoreApplication::processEvents();
    EXPECT_FALSE(radios[0]->GetCheck());
    EXPECT_TRUE(radios[1]->GetCheck());
    EXPECT_FALSE(radios[2]->GetCheck());
    EXPECT_TRUE(otherGroup->GetCheck()) << "another group is left alone";
}

TEST(SkinButton, ReplacementFileInUiFolderWins) {
    TestApp();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The folder is a setting shared by the whole process, so the test ends by setting it back to
    // an empty path.
    SetSkinUiFolder(dir.path());
    CVxSkinButton play, stop;
    // The folder is still empty here, so the built-in strip is used and gives the size to compare
    // with.
    ASSERT_TRUE(play.SetSkin(153));
    const QSize builtin = play.size();
    EXPECT_EQ(builtin.width(), FindSkinEntry(153)->width / 4);
    ASSERT_TRUE(SolidStrip({kNormal, kHover, kPressed, kDisabled}, 33, 19)
                    .save(QDir(dir.path()).filePath("Play.bmp"), "BMP"));
    // Same id and same object as before: the folder must be searched again on each SetSkin, or the
    // file written in between would go unnoticed.
    ASSERT_TRUE(play.SetSkin(153));
    EXPECT_EQ(play.size(), QSize(33, 19));
    // BMP stores the colours without loss, so an exact comparison works.
    EXPECT_EQ(PixelOf(play, 3, 3), kNormal.rgb() & 0xFFFFFF);
    // Ids without a replacement name never look in the folder.
    ASSERT_TRUE(
        QFile::copy(QDir(dir.path()).filePath("Play.bmp"), QDir(dir.path()).filePath("Stop.bmp")));
    CVxSkinButton repeat;
    ASSERT_TRUE(repeat.SetSkin(257));
    EXPECT_EQ(repeat.width(), FindSkinEntry(257)->width / 4);
    // An unreadable replacement falls back to the built-in picture.
    QFile bad(QDir(dir.path()).filePath("Exit.bmp"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // The file exists and opens but does not decode, which is a different case from a missing
    // file.
    bad.write("not a bitmap");
    bad.close();
    CVxSkinButton exitButton;
    ASSERT_TRUE(exitButton.SetSkin(151));
    EXPECT_EQ(exitButton.width(), FindSkinEntry(151)->width / 4);
    SetSkinUiFolder(QString());
}

TEST(SkinPictures, EveryTableEntryIsBuiltInAtItsSize) {
    TestApp();
    for (const SkinEntry& e : kSkinTable) {
        const QImage image = LoadSkinBuiltin(e.id);
        ASSERT_FALSE(image.isNull()) << e.id;
        EXPECT_EQ(image.size(), QSize(e.width, e.height)) << e.id;
        // A remainder would leave columns at the end of the strip that no frame shows, as with the
        // 103-pixel strip above.
        EXPECT_EQ(e.width % e.frames, 0) << e.id;
    }
}

namespace {
// A background whose quarters and edge strips have their own colours.
QImage QuarterBackground() {
    // QImage leaves its pixels uninitialised. The four quarter fills cover all 100 x 80 of them,
    // and the strips then overwrite parts, so the quarters must come first.
    QImage b(100, 80, QImage::Format_ARGB32);
    QPainter p(&b);
    p.fillRect(0, 0, 50, 40, QColor(10, 0, 0));    // top-left
    p.fillRect(50, 0, 50, 40, QColor(20, 0, 0));   // top-right
    p.fillRect(0, 40, 50, 40, QColor(30, 0, 0));   // bottom-left
    p.fillRect(50, 40, 50, 40, QColor(40, 0, 0));  // bottom-right
    p.fillRect(50, 0, 10, 40, QColor(0, 50, 0));   // top edge strip
    p.fillRect(50, 40, 10, 40, QColor(0, 60, 0));  // bottom edge strip
    p.fillRect(0, 40, 50, 8, QColor(0, 0, 70));    // left edge strip
    // Overlaps the bottom edge strip at x = 50 to 59, y = 40 to 47; being painted last, this
    // colour wins there.
    p.fillRect(50, 40, 50, 8, QColor(0, 0, 80));   // right edge strip
    return b;
}
}  // namespace

TEST(SkinDialog, BackgroundComposedFromQuartersAndEdges) {
    TestApp();
    CVxSkinDialog dlg(102);
    dlg.SetBackground(QuarterBackground());
    dlg.resize(300, 200);
    const QImage shot = dlg.grab().toImage();
    // At 300 x 200 the 50 x 40 quarters sit unscaled in the corners, the bottom-right one at x
    // from 250 and y from 160. The point (297, 162) is row 2 of that quarter, inside its 8 strip
    // rows, while (297, 197) is row 37, below them. The edges fill x = 50 to 249 and y = 40 to
    // 159.
    struct Probe {
        int x, y;
        QColor expected;
    } probes[] = {
        {2, 2, QColor(10, 0, 0)},      // top-left quarter, 1:1
        {297, 2, QColor(20, 0, 0)},    // top-right quarter, flush with the right edge
        {299, 30, QColor(20, 0, 0)},   // the last column is painted too
        {2, 199, QColor(30, 0, 0)},    // ... and the last row
        {297, 162, QColor(0, 0, 80)},  // bottom-right quarter, starting with the strip rows
        {297, 197, QColor(40, 0, 0)},  // ... and flush with the bottom-right corner
        {150, 2, QColor(0, 50, 0)},    // top edge stretched
        {150, 190, QColor(0, 60, 0)},  // bottom edge stretched
        {10, 100, QColor(0, 0, 70)},   // left edge stretched
        {290, 100, QColor(0, 0, 80)},  // right edge stretched
    };
    for (const Probe& p : probes)
        EXPECT_EQ(shot.pixel(p.x, p.y) & 0xFFFFFF, p.expected.rgb() & 0xFFFFFF)
            << p.x << "," << p.y;
}

TEST(SkinDialog, RoundedShapeFollowsSize) {
    TestApp();
    CVxSkinDialog dlg(102);
    dlg.SetRoundCorners(11, 11);
    dlg.resize(200, 100);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    EXPECT_TRUE(dlg.mask().isEmpty()) << "no background, plain window";
    // The background arrives while the window is already visible, so the mask must be set at once
    // and not wait for the next resize.
    dlg.SetBackground(148);
    QRegion shape = dlg.mask();
    EXPECT_TRUE(shape.contains(QPoint(100, 50)));
    EXPECT_TRUE(shape.contains(QPoint(5, 0)));
    EXPECT_FALSE(shape.contains(QPoint(0, 0)));
    EXPECT_FALSE(shape.contains(QPoint(199, 99)));
    EXPECT_FALSE(shape.contains(QPoint(1, 1)));
    EXPECT_TRUE(shape.contains(QPoint(0, 50)));
    EXPECT_TRUE(shape.contains(QPoint(199, 50)));
    // The mask does not grow with the window by itself; one left from the old size would still end
    // at 200 x 100.
    dlg.resize(400, 300);
    shape = dlg.mask();
    EXPECT_FALSE(shape.contains(QPoint(399, 299)));
    EXPECT_TRUE(shape.contains(QPoint(399, 150)));
    EXPECT_EQ(shape.boundingRect(), QRect(0, 0, 400, 300));
    // With no rounding the region is the plain rectangle.
    EXPECT_EQ(CVxSkinDialog::RoundRectRegion(200, 100, 0, 0), QRegion(0, 0, 200, 100));
}

TEST(SkinDialog, DragMovesTheWindowWhereTheWindowManagerCannot) {
    TestApp();
    CVxSkinDialog dlg(102);
    dlg.SetBackground(148);
    dlg.resize(300, 200);
    dlg.move(100, 100);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    // Read back after showing, because the window may not be placed exactly where move() asked.
    const QPoint start = dlg.pos();
    QTest::mousePress(&dlg, Qt::LeftButton, {}, QPoint(50, 50));
    // Built by hand so that the left button counts as held during the move. The global point is
    // computed before the window moves, and lies (30, 20) from the press.
    QMouseEvent move(QEvent::MouseMove, QPointF(80, 70), dlg.mapToGlobal(QPointF(80, 70)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&dlg, &move);
    // The window has moved by now, so this local point lies further out on the screen; the check
    // below shows that the release adds no movement.
    QTest::mouseRelease(&dlg, Qt::LeftButton, {}, QPoint(80, 70));
    EXPECT_EQ(dlg.pos(), start + QPoint(30, 20));
}

TEST(SkinDialog, ViewSizeToggleOnlyOnLargeScreens) {
    // The limits are tested one pixel apart: width 1024 fails and 1025 passes, height 767 fails
    // and 768 passes. 800 x 800 is tall enough but too narrow.
    struct Case {
        QSize screen;
        bool toggles;
    } cases[] = {{{1280, 1024}, true},
                 {{1024, 768}, false},
                 {{1280, 767}, false},
                 {{1025, 768}, true},
                 {{800, 800}, false}};
    for (const Case& c : cases)
        EXPECT_EQ(CVxSkinDialog::ScreenAllowsViewToggle(c.screen), c.toggles) << c.screen.width();
}
