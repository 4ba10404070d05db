// The date grid: range guards on the focus cell and the scroll positions, line and page
// scrolling, click and selection notifications, and the fixed cells' gradient and frame.
#include <gtest/gtest.h>

#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include "app/controls/CGridCtrl.h"
#include "app/controls/CImageList.h"
#include "support/TestApp.h"

namespace {
// The date grid as the main window fills it vertically: one fixed header row 21 high, rows 24
// high, two columns 50 and 200 wide.
struct GridFixture : ::testing::Test {
    void Fill(int rows) {
        grid.DeleteAllItems();
        grid.SetRowCount(rows);
        grid.SetColumnCount(2);
        grid.SetFixedRowCount(1);
        grid.SetColumnWidth(0, 50);
        grid.SetColumnWidth(1, 200);
        grid.SetRowHeight(0, 21);
        for (int r = 1; r < rows; ++r) grid.SetRowHeight(r, 24);
        grid.SetItemText(0, 0, "ID");
        grid.SetItemText(0, 1, "Date/Time");
        for (int c = 0; c < 2; ++c) {
            grid.SetItemFgColour(0, c, 0xFFFFFF);
            grid.SetItemBkColour(0, c, 0x808080);
        }
        for (int r = 1; r < rows; ++r) grid.SetItemText(r, 0, QString("G1-%1").arg(r));
        grid.Refresh();
    }
    void SetUp() override {
        // Five data rows visible; both columns and the vertical scroll bar across.
        grid.resize(250 + grid.verticalScrollBar()->sizeHint().width(), 21 + 5 * 24);
        grid.SetHeaderColors(0x806060, 0x202020);
        grid.SetFrameColors(0x606060, 0x000000);
        grid.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
        Fill(11);  // header + 10 recordings
    }
    QPoint CellCentre(int row, int col) { return grid.GetCellRect(row, col).center(); }
    WithApp app;
    CGridCtrl grid;
};
}  // namespace

TEST_F(GridFixture, ScrollPositionGuard) {
    const int vmax = grid.GetScrollMax(SB_VERT);
    EXPECT_EQ(vmax, 10 * 24 - grid.viewport()->height() + 21);
    ASSERT_LT(vmax, 200);
    EXPECT_FALSE(grid.SetScrollPos32(SB_VERT, 200)) << "far beyond the range";
    EXPECT_FALSE(grid.SetScrollPos32(SB_VERT, vmax + 1));
    EXPECT_FALSE(grid.SetScrollPos32(SB_VERT, -2));
    EXPECT_EQ(grid.GetScrollPos32(SB_VERT), 0) << "refused requests change nothing";
    EXPECT_TRUE(grid.SetScrollPos32(SB_VERT, vmax));
    EXPECT_EQ(grid.GetScrollPos32(SB_VERT), vmax);
    EXPECT_TRUE(grid.SetScrollPos32(SB_VERT, -1));
    EXPECT_EQ(grid.GetScrollPos32(SB_VERT), 0);
    // The horizontal bar is checked against its own maximum: 250 wide columns in a narrower
    // view scroll a little, 50 pixels do not fit.
    grid.resize(200, grid.height());
    QCoreApplication::processEvents();
    const int hmax = grid.GetScrollMax(SB_HORZ);
    EXPECT_GT(hmax, 0);
    EXPECT_LT(hmax, vmax + 200);
    EXPECT_TRUE(grid.SetScrollPos32(SB_HORZ, hmax));
    EXPECT_FALSE(grid.SetScrollPos32(SB_HORZ, hmax + 1));
    EXPECT_TRUE(grid.SetScrollPos32(2, 12345)) << "other bar codes pass unchecked";
}

TEST_F(GridFixture, AGridThatFitsRefusesAnyScroll) {
    Fill(3);
    EXPECT_EQ(grid.GetScrollMax(SB_VERT), 0);
    EXPECT_FALSE(grid.SetScrollPos32(SB_VERT, 50));
    EXPECT_TRUE(grid.SetScrollPos32(SB_VERT, 0));
}

// A grid that grows to hold all its cells drops both scroll bars, though each bar took the room
// whose loss kept the other one up.
TEST_F(GridFixture, BothBarsGoWhenTheCellsFit) {
    auto bars = [&](bool shown) {
        return QTest::qWaitFor([&] {
            return grid.verticalScrollBar()->isVisible() == shown &&
                   grid.horizontalScrollBar()->isVisible() == shown;
        });
    };
    grid.SetColumnWidth(1, 300);  // wider and taller than the grid
    ASSERT_TRUE(bars(true));
    grid.SetColumnWidth(1, 200);
    grid.resize(50 + 200, 21 + 10 * 24);
    EXPECT_TRUE(bars(false));
    EXPECT_EQ(grid.GetScrollMax(SB_VERT), 0);
    EXPECT_EQ(grid.GetScrollMax(SB_HORZ), 0);
    EXPECT_EQ(grid.viewport()->size(), grid.size());
}

TEST_F(GridFixture, FocusCellGuard) {
    struct Case {
        int row, col;
        bool accepted;
    } cases[] = {{3, 1, true},  {-2, 1, false}, {1, -2, false}, {11, 1, false},
                 {10, 1, true}, {5, 2, false},  {12, 0, false}, {-1, -1, true}};
    for (const Case& c : cases) {
        grid.SetFocusCell(4, 1);
        const CCellID previous = grid.SetFocusCell(c.row, c.col);
        EXPECT_EQ(previous, (CCellID{4, 1}));
        const CCellID now = grid.GetFocusCell();
        if (!c.accepted) {
            EXPECT_EQ(now, (CCellID{4, 1})) << c.row << "," << c.col;
        } else if (c.row < 0) {
            EXPECT_FALSE(now.IsValid());
        } else {
            EXPECT_EQ(now, (CCellID{c.row, c.col}));
        }
    }
    grid.DeleteAllItems();
    EXPECT_FALSE(grid.GetFocusCell().IsValid());
    EXPECT_EQ(grid.GetRowCount(), 0);
}

TEST_F(GridFixture, LineAndPageScrolling) {
    const int vmax = grid.GetScrollMax(SB_VERT);
    grid.SendVScroll(SB_LINEDOWN);
    EXPECT_EQ(grid.GetScrollPos32(SB_VERT), 24) << "one row";
    grid.SendVScroll(SB_LINEDOWN);
    EXPECT_EQ(grid.GetScrollPos32(SB_VERT), 48);
    grid.SendVScroll(SB_LINEUP);
    EXPECT_EQ(grid.GetScrollPos32(SB_VERT), 24);
    grid.SendVScroll(SB_PAGEDOWN);
    EXPECT_EQ(grid.GetScrollPos32(SB_VERT), std::min(vmax, 24 + grid.viewport()->height() - 21));
    for (int i = 0; i < 20; ++i) grid.SendVScroll(SB_LINEDOWN);
    EXPECT_EQ(grid.GetScrollPos32(SB_VERT), vmax) << "line steps stop at the end";
    grid.SendVScroll(SB_PAGEUP);
    grid.SendVScroll(SB_PAGEUP);
    grid.SendVScroll(SB_PAGEUP);
    EXPECT_EQ(grid.GetScrollPos32(SB_VERT), 0);
    grid.SendVScroll(SB_LINEUP);
    EXPECT_EQ(grid.GetScrollPos32(SB_VERT), 0);
    grid.SendVScroll(SB_BOTTOM);
    EXPECT_EQ(grid.GetScrollPos32(SB_VERT), vmax);
    // The fixed row stays in place while the rows move under it.
    EXPECT_EQ(grid.GetCellRect(0, 1).top(), 0);
    EXPECT_EQ(grid.GetCellRect(1, 1).top(), 21 - vmax);
    EXPECT_EQ(grid.GetCellFromPt(QPoint(60, 5)), (CCellID{0, 1}));
    grid.SendVScroll(SB_TOP);
    EXPECT_EQ(grid.GetScrollPos32(SB_VERT), 0);
}

TEST_F(GridFixture, ClickDoubleClickAndSelectionNotifications) {
    QSignalSpy changing(&grid, &CGridCtrl::SelChanging);
    QSignalSpy changed(&grid, &CGridCtrl::SelChanged);
    QSignalSpy clicks(&grid, &CGridCtrl::GridClick);
    QSignalSpy dbl(&grid, &CGridCtrl::GridDblClick);
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, CellCentre(3, 1));
    ASSERT_EQ(changing.count(), 1);
    EXPECT_EQ(changing[0][0].toInt(), 3);
    EXPECT_EQ(changed.count(), 1);
    ASSERT_EQ(clicks.count(), 1);
    EXPECT_EQ(clicks[0][0].toInt(), 3);
    EXPECT_EQ(clicks[0][1].toInt(), 1);
    EXPECT_EQ(grid.GetFocusCell(), (CCellID{3, 1}));
    // The header: the selection change is announced for row 0, the focus stays.
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, CellCentre(0, 1));
    ASSERT_EQ(changing.count(), 2);
    EXPECT_EQ(changing[1][0].toInt(), 0);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(grid.GetFocusCell(), (CCellID{3, 1}));
    // After scrolling, a click maps to the row under the pointer.
    grid.SendVScroll(SB_LINEDOWN);
    QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {}, CellCentre(5, 0));
    ASSERT_EQ(dbl.count(), 1);
    EXPECT_EQ(dbl[0][0].toInt(), 5);
    EXPECT_EQ(dbl[0][1].toInt(), 0);
    // Below the last row: no cell, no notification.
    Fill(3);
    const int before = changing.count();
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {},
                      QPoint(60, grid.viewport()->height() - 3));
    EXPECT_EQ(changing.count(), before);
    // A disabled grid takes no clicks.
    grid.setEnabled(false);
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, CellCentre(1, 1));
    EXPECT_EQ(changing.count(), before);
}

TEST_F(GridFixture, FixedCellsShowGradientAndTwoColourFrame) {
    grid.SetFocusCell(-1, -1);
    const QImage shot = grid.viewport()->grab().toImage();
    const QRect header = grid.GetCellRect(0, 1);
    const int x = header.center().x();
    EXPECT_EQ(shot.pixel(x, header.top()) & 0xFFFFFF, 0x606060u) << "top line in colour 3";
    EXPECT_EQ(shot.pixel(header.left(), 10) & 0xFFFFFF, 0x606060u) << "left line in colour 3";
    EXPECT_EQ(shot.pixel(x, header.bottom()) & 0xFFFFFF, 0x000000u) << "bottom line in colour 4";
    EXPECT_EQ(shot.pixel(header.right(), 10) & 0xFFFFFF, 0x000000u) << "right line in colour 4";
    // 21 rows of bands from 0x806060 (top; red 0x60, green 0x60, blue 0x80) to 0x202020. Row 1
    // is band 20: 0x20 + 0x40 * 20 / 21 = 92 for red and green, 0x20 + 0x60 * 20 / 21 = 123 blue.
    EXPECT_EQ(shot.pixel(header.left() + 3, 1) & 0xFFFFFF, QColor(92, 92, 123).rgb() & 0xFFFFFF);
    EXPECT_GT(qBlue(shot.pixel(header.left() + 3, 2)), qBlue(shot.pixel(header.left() + 3, 19)));
    // Data cells: white with light grid lines.
    EXPECT_EQ(shot.pixel(x, grid.GetCellRect(2, 1).top() + 3) & 0xFFFFFF, 0xFFFFFFu);
    // The header cell of the focus cell's column is drawn sunken instead.
    grid.SetFocusCell(2, 1);
    const QImage focused = grid.viewport()->grab().toImage();
    EXPECT_NE(focused.pixel(x, header.top()) & 0xFFFFFF, 0x606060u);
    EXPECT_EQ(focused.pixel(grid.GetCellRect(0, 0).center().x(), 0) & 0xFFFFFF, 0x606060u);
}

TEST_F(GridFixture, CellImagesComeFromTheImageList) {
    CImageList images;
    ASSERT_TRUE(images.Create(165, 16, 0x000000));
    EXPECT_GE(images.GetImageCount(), 6);
    EXPECT_TRUE(images.GetImage(images.GetImageCount()).isNull());
    grid.SetImageList(&images);
    grid.SetItemImage(2, 1, 1);
    EXPECT_EQ(grid.GetItemImage(2, 1), 1);
    EXPECT_FALSE(grid.SetItemImage(50, 1, 1));
    const QImage shot = grid.viewport()->grab().toImage();
    const QRect cell = grid.GetCellRect(2, 1);
    int coloured = 0;
    for (int y = cell.top(); y < cell.bottom(); ++y)
        for (int x = cell.left(); x < cell.left() + 22; ++x) {
            const QColor c(shot.pixel(x, y));
            coloured += c.saturation() > 100;
        }
    EXPECT_GT(coloured, 10) << "the locked image is drawn at the cell's left";
}

TEST(Grid, AcrossLayoutScrollsByColumns) {
    WithApp app;
    // The date grid across: two lines, a fixed header column 44 wide, data columns 80 wide.
    CGridCtrl grid;
    grid.resize(300, 60);
    grid.SetRowCount(2);
    grid.SetColumnCount(13);
    grid.SetFixedRowCount(1);
    grid.SetFixedColumnCount(1);
    grid.SetColumnWidth(0, 44);
    for (int c = 1; c < 13; ++c) grid.SetColumnWidth(c, 80);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    grid.Refresh();
    const int hmax = grid.GetScrollMax(SB_HORZ);
    EXPECT_EQ(hmax, 12 * 80 - (grid.viewport()->width() - 44));
    grid.SendHScroll(SB_LINERIGHT);
    EXPECT_EQ(grid.GetScrollPos32(SB_HORZ), 80);
    EXPECT_EQ(grid.GetCellRect(1, 0).left(), 0) << "the fixed column stays";
    EXPECT_EQ(grid.GetCellRect(1, 2).left(), 44);
    grid.SendHScroll(SB_LINELEFT);
    EXPECT_EQ(grid.GetScrollPos32(SB_HORZ), 0);
    EXPECT_FALSE(grid.SetScrollPos32(SB_HORZ, hmax + 1));
    EXPECT_EQ(grid.GetCellFromPt(QPoint(10, 30)), (CCellID{1, 0}));
    EXPECT_EQ(grid.GetCellFromPt(QPoint(50, 30)), (CCellID{1, 1}));
}
