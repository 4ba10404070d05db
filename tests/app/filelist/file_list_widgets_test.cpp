// The file list and the date grid filled from file rows on the real controls, clicked with
// synthesised mouse events, and scrolled to recordings.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidgetItem>
#include <string>
#include <vector>

#include "app/controls/CColorListCtrl.h"
#include "app/controls/CGridCtrl.h"
#include "app/controls/CImageList.h"
#include "app/filelist/FileListWidgets.h"
#include "app/settings/LangStrings.h"
#include "storage/recording/RecordingFormat.h"
#include "support/TestApp.h"

namespace {

// `groups` runs of contiguous 10-second recordings 10 minutes apart, `size` recordings each;
// group 1 locked, group 2 opened by a damaged one.
FileRowTable Rows(int groups, int size) {
    // Groups and recordings count from 0 here, so the locked group is the second one and the
    // damaged recording the first of the third. A size of 0 gives an empty table.
    std::vector<KXFileInfo> entries;
    for (int g = 0; g < groups; ++g) {
        for (int j = 0; j < size; ++j) {
            KXFileInfo e;
            // The base shows as 2026/03/01 08:00:00 in the lists. Group 1, recording 1 is 610
            // seconds later and reads 08:10:10.
            TimeToKxDate(time_t(1772352000) + g * 600 + j * 10, e.date);
            e.fps = 30;
            // 300 frames at 30 a second make 10 seconds, the same as the step between starts, so
            // each recording begins where the one before it ends.
            e.totalFrames = 300;
            e.resolution = 8;
            e.sizeMiB = 12;
            e.attributes = g == 1 ? 0x02 : 0;
            // The broken recording keeps its frame count, which is why a damaged group of two
            // still shows a length of 00:00:20.
            e.broken = g == 2 && j == 0 ? 1 : 0;
            entries.push_back(e);
        }
    }
    FileRowTable t;
    t.Build(entries);
    return t;
}

class FileListWidgets : public ::testing::Test {
protected:
    void SetUp() override {
        // The language is set before the columns are made because the tests compare their English
        // titles.
        SetUiLangId(kLangEnglish);
        ASSERT_TRUE(images.Create(165, 16, 0x000000));
        InitFileListColumns(list);
        grid.SetImageList(&images);
        grid.resize(282, 23 + 24 * 5);  // five rows below the header
    }
    // A failed ASSERT in a helper leaves only the helper; the calling test carries on with the
    // failure recorded.
    void Show(QWidget& w) {
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    }
    // The point is in viewport coordinates, so the clicks have to be sent to the viewport and not
    // to the grid itself.
    QPoint Centre(int row, int col) const { return grid.GetCellRect(row, col).center(); }

    // The order of these members matters. Qt needs its application object before a widget is made,
    // and members are destroyed in reverse, so the widgets go first, then the images the grid
    // points to, and the application last.
    WithApp app;
    CImageList images;
    CColorListCtrl list;
    CGridCtrl grid;
};

TEST_F(FileListWidgets, ListLinesAndVerticalGrid) {
    const FileRowTable rows = Rows(3, 2);
    FillFileList(list, rows, &images);
    const char* titles[] = {"ID", "Resolution", "StartTime", "Length", "Estimate Size"};
    const int widths[] = {180, 80, 172, 120, 120};
    for (int c = 0; c < kFileListColumns; ++c) {
        EXPECT_EQ(list.headerItem()->text(c), titles[c]);
        EXPECT_EQ(list.header()->sectionSize(c), widths[c]);
        EXPECT_TRUE(list.Header()->IsOwnerDraw(c));
    }
    ASSERT_EQ(list.topLevelItemCount(), 3);
    // The group number is padded to three digits, and the state of the group is appended to it as
    // text; the icon checked below shows the same state.
    const char* ids[] = {"001", "002 -Locked", "003 -Damaged"};
    const int marks[] = {kImagePlainGroup, kImageLockedGroup, kImageDamagedGroup};
    for (int g = 0; g < 3; ++g) {
        const QTreeWidgetItem* item = list.topLevelItem(g);
        EXPECT_EQ(item->text(0), ids[g]);
        EXPECT_EQ(item->text(1), "Full HD");
        EXPECT_EQ(item->text(3), "00:00:20");
        EXPECT_EQ(item->text(4), "24 MB");
        EXPECT_EQ(item->checkState(0), Qt::Unchecked);
        EXPECT_EQ(item->icon(0).pixmap(16, 16).toImage(), images.GetImage(marks[g]).toImage()) << g;
    }
    EXPECT_EQ(list.topLevelItem(1)->text(2), "2026/03/01 08:10:00");

    const DateGridResult r = SetGridDate(grid, &list, &rows, {true, 282, {}});
    EXPECT_TRUE(r.filled);
    // One header row and six recordings. They need 21 + 6 * 24 = 165 pixels and the grid is 143
    // high, so the date column below gives up the width of the scroll bar.
    EXPECT_EQ(grid.GetRowCount(), 7);
    EXPECT_EQ(grid.GetColumnCount(), 2);
    EXPECT_EQ(grid.GetFixedRowCount(), 1);
    EXPECT_EQ(grid.GetFixedColumnCount(), 0);
    EXPECT_EQ(grid.GetColumnWidth(0), 50);
    EXPECT_EQ(grid.GetColumnWidth(1), 282 - 50 - grid.verticalScrollBar()->sizeHint().width());
    EXPECT_EQ(grid.GetRowHeight(0), 21);
    EXPECT_EQ(grid.GetRowHeight(6), 24);
    EXPECT_EQ(grid.GetItemText(0, 1), "Date/Time");
    // Grid row 4 is recording 3 counted from 0, the second of the second group, hence G2-2.
    EXPECT_EQ(grid.GetItemText(4, 0), "G2-2");
    EXPECT_EQ(grid.GetItemText(4, 1), " 2026/03/01  08:10:10 ");
    EXPECT_EQ(grid.GetItemImage(4, 1), kImageLockA);
    EXPECT_EQ(grid.GetItemBkColour(4, 0), 0xCCFFFFu);
    EXPECT_EQ(grid.GetItemImage(5, 1), kImageDamagedGroup);
    EXPECT_EQ(grid.GetItemBkColour(5, 1), 0xCCCCFFu);
    // Row 6 belongs to the damaged group but is itself intact: only the damaged recording is
    // tinted, while the lock colour covers the locked one in row 4.
    EXPECT_EQ(grid.GetItemBkColour(6, 1), 0xFFFFFFu);
    EXPECT_EQ(grid.GetItemBkColour(1, 1), 0xFFFFFFu);
    EXPECT_EQ(grid.GetItemFgColour(0, 0), 0xFFFFFFu);
    EXPECT_EQ(grid.GetItemBkColour(0, 0), 0x808080u);
    EXPECT_EQ(grid.GetFocusCell(), (CCellID{1, 1}));
    EXPECT_TRUE(grid.isEnabled());
    EXPECT_EQ(SelectedGroupLine(list, rows), 0);
}

// Standing down, the date column reaches the grid's right edge, or its scroll bar when the
// recordings overflow the grid's height, and nothing scrolls sideways.
TEST_F(FileListWidgets, VerticalGridFillsItsWidth) {
    // The three cases are an empty table, 4 recordings that fit (21 + 4 * 24 = 117 of 143 pixels)
    // and 30 that overflow the height.
    const struct {
        int groups, size;
        bool bar;
    } cases[] = {{1, 0, false}, {2, 2, false}, {6, 5, true}};
    for (const auto& c : cases) {
        const FileRowTable rows = Rows(c.groups, c.size);
        ASSERT_TRUE(SetGridDate(grid, &list, &rows, {true, grid.width(), {}}).filled);
        Show(grid);
        // The scroll area shows or hides its bar on a queued call after the range changed.
        const int n = c.groups * c.size;
        EXPECT_TRUE(QTest::qWaitFor([&] { return grid.verticalScrollBar()->isVisible() == c.bar; }))
            << n;
        // QRect::right() is the last pixel inside the cell, so one is added before comparing it
        // with a width.
        EXPECT_EQ(grid.GetCellRect(1, 1).right() + 1, grid.viewport()->width()) << n;
        EXPECT_EQ(grid.GetScrollMax(SB_HORZ), 0) << n;
        EXPECT_FALSE(grid.horizontalScrollBar()->isVisible()) << n;
        grid.hide();
    }
}

TEST_F(FileListWidgets, AcrossGridAndNothingLoaded) {
    const struct { int groups, size, columnWidth; } cases[] = {{2, 2, 200}, {3, 4, 80}};
    for (const auto& c : cases) {
        const FileRowTable rows = Rows(c.groups, c.size);
        const DateGridResult r = SetGridDate(grid, &list, &rows, {false, 0, {}});
        const int n = c.groups * c.size;
        EXPECT_EQ(r.columnWidth, c.columnWidth) << n;
        EXPECT_EQ(grid.GetRowCount(), 2);
        // One column for the titles and one for each recording, but at least 6: 4 recordings give
        // 6 columns, 12 give 13.
        EXPECT_EQ(grid.GetColumnCount(), std::max(n + 1, 6)) << n;
        EXPECT_EQ(grid.GetFixedColumnCount(), 1);
        EXPECT_EQ(grid.GetColumnWidth(0), 44);
        EXPECT_EQ(grid.GetColumnWidth(n), c.columnWidth) << n;
        EXPECT_EQ(grid.GetRowHeight(0), 24);
        EXPECT_EQ(grid.GetRowHeight(1), 24);
        // Lying across, the header cell holds the number and the date, and the cell below it only
        // the time. Column 2 is the second recording, 10 seconds after the first.
        EXPECT_EQ(grid.GetItemText(0, 2), "G1-2  2026/03/01");
        EXPECT_EQ(grid.GetItemText(1, 2), " 08:00:10 ");
        EXPECT_EQ(grid.GetItemFgColour(1, 2), 0x808080u);
    }

    // Nothing loaded: as many empty rows as fit, disabled, deaf to clicks.
    FileRowTable none;
    const DateGridResult r = SetGridDate(grid, &list, &none, {true, 282, {}});
    EXPECT_TRUE(r.filled);
    // The header and five empty rows take 21 + 5 * 24 = 141 of the 143 pixels.
    EXPECT_EQ(grid.GetRowCount(), 6);
    EXPECT_EQ(grid.GetItemText(0, 0), "ID");
    EXPECT_EQ(grid.GetItemText(1, 0), "");
    EXPECT_FALSE(grid.isEnabled());
    Show(grid);
    QSignalSpy clicks(&grid, &CGridCtrl::GridClick);
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, Centre(2, 1));
    EXPECT_EQ(clicks.count(), 0);
    // A null table is accepted like an empty one, and the column width still comes back as 80.
    EXPECT_EQ(SetGridDate(grid, &list, nullptr, {false, 0, {}}).columnWidth, 80);
}

// A click on a cell, on the header or below the recordings gives the row to play (or none), in
// both orientations; a click on a list line gives its group's first recording.
TEST_F(FileListWidgets, ClickedCellsAndLinesGiveTheirRecordings) {
    const FileRowTable rows = Rows(2, 2);
    for (bool vertical : {true, false}) {
        SetGridDate(grid, &list, &rows, {vertical, 282, {}});
        Show(grid);
        QSignalSpy clicks(&grid, &CGridCtrl::GridClick);
        // Position 0 is the header and 1 to 4 are the recordings, so the row is the position less
        // one. Position 5 is past the last recording and gives -1, as the header does.
        const struct { int pos, row; } cases[] = {{1, 0}, {3, 2}, {4, 3}, {0, -1}, {5, -1}};
        for (const auto& c : cases) {
            const QPoint at = vertical ? Centre(c.pos, 1) : Centre(1, c.pos);
            QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, at);
            const int row = RowOfGridCell(rows, grid.GetClickedCell(), vertical);
            EXPECT_EQ(row, c.row) << c.pos << (vertical ? " vertical" : " across");
        }
        // Clicks on the header and past the recordings are signalled too; it is RowOfGridCell that
        // turns them away.
        EXPECT_EQ(clicks.count(), 5);
        grid.hide();
    }

    FillFileList(list, rows, &images);
    list.resize(600, 200);
    Show(list);
    for (int g : {1, 0}) {
        const QRect line = list.visualItemRect(list.topLevelItem(g));
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, line.center());
        const int selected = SelectedGroupLine(list, rows);
        EXPECT_EQ(selected, g);
        EXPECT_EQ(rows.FirstRowOfGroup(selected), 2 * g);
        EXPECT_EQ(rows.RowCountOfGroup(selected), 2);
    }
    SelectGroupLine(list, 1);
    EXPECT_EQ(SelectedGroupLine(list, rows), 1);
    EXPECT_EQ(list.selectedItems().size(), 1);
}

// Wherever the grid was scrolled, the recording asked for ends up whole in view.
TEST_F(FileListWidgets, ScrollBringsTheRecordingIntoView) {
    const FileRowTable rows = Rows(6, 5);  // 30 recordings
    for (bool vertical : {true, false}) {
        // Room for the fixed column, three whole recordings of 80 pixels and 10 pixels of a
        // fourth, so a recording can be partly visible and still need scrolling.
        if (!vertical) grid.resize(44 + 80 * 3 + 10, 120);
        const DateGridResult r = SetGridDate(grid, &list, &rows, {vertical, 282, {}});
        Show(grid);
        // Each case starts from a scroll position and asks for a recording counted from 0, so the
        // view has to move forwards in some, such as 0 to 29, and backwards in others, such as 400
        // to 0.
        const struct {
            int from, index;
        } cases[] = {{0, 0},   {0, 4},   {0, 5},    {0, 17},   {0, 29},
                     {400, 2}, {400, 0}, {200, 12}, {600, 14}, {240, 10}};
        for (const auto& c : cases) {
            grid.SetScrollPos32(vertical ? SB_VERT : SB_HORZ, c.from);
            UpdateGridScroll(grid, vertical, c.index, true, r.columnWidth);
            const int pos = c.index + 1;
            const QRect cell = vertical ? grid.GetCellRect(pos, 1) : grid.GetCellRect(1, pos);
            const QRect view = grid.viewport()->rect();
            const std::string at = std::to_string(c.from) + " -> " + std::to_string(c.index) +
                                   (vertical ? " vertical" : " across");
            EXPECT_TRUE(view.contains(cell)) << at;
            // The header cells are part of the viewport, so lying inside it is not enough: a cell
            // could still be hidden beneath them.
            if (vertical)
                EXPECT_GE(cell.top(), grid.GetFixedRowHeight()) << at;
            else
                EXPECT_GE(cell.left(), grid.GetFixedColumnWidth()) << at;
            EXPECT_EQ(grid.GetFocusCell(), vertical ? (CCellID{pos, 1}) : (CCellID{1, pos})) << at;
        }
        // This call takes the position in the grid, header included, and not the index of a
        // recording: 7 focuses cell 7, where UpdateGridScroll adds one to its index.
        FocusGridPos(grid, vertical, 7);
        EXPECT_EQ(grid.GetFocusCell(), vertical ? (CCellID{7, 1}) : (CCellID{1, 7}));
        grid.hide();
    }
}

}  // namespace
