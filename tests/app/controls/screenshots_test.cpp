// Writes one picture per control, in its states, to $KX_BINARY_DIR/screenshots/ for a person to
// look at. Nothing is compared with stored pictures; the test only checks that each was written.
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QTest>

#include "app/controls/CBitmapSlider.h"
#include "app/controls/CColorListCtrl.h"
#include "app/controls/CGridCtrl.h"
#include "app/controls/CImageList.h"
#include "app/controls/CTextProgressCtrl.h"
#include "app/controls/CVxSkinButton.h"
#include "app/controls/CVxSkinDialog.h"
#include "app/controls/SkinResources.h"
#include "app/controls/SkinTable.h"
#include "support/TestApp.h"

namespace {
// Save() calls this for each picture, so the folder is created on demand; mkpath also succeeds
// when it already exists. An unset or empty variable falls back to the current directory. A folder
// that could not be made shows up in Save() as a failed write.
QString ShotDir() {
    const QByteArray bin = qgetenv("KX_BINARY_DIR");
    QDir dir(bin.isEmpty() ? QDir::currentPath() : QString::fromLocal8Bit(bin));
    dir.mkpath("screenshots");
    return dir.filePath("screenshots");
}

// The ASSERT macros return from this helper alone, not from the test that called it. The tests
// therefore call it as their last statement, once the whole widget tree is built.
void Save(QWidget& w, const char* name) {
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // Delivers events still queued after the window appeared, so that pending layout and update
    // requests are handled before the grab.
    QCoreApplication::processEvents();
    const QString path = QDir(ShotDir()).filePath(QString::fromLatin1(name));
    // grab() renders the widget and its children into a pixmap; it does not copy the screen, so
    // windows on top do not matter.
    const QImage shot = w.grab().toImage();
    ASSERT_TRUE(shot.save(path)) << path.toStdString();
    EXPECT_TRUE(QFileInfo(path).size() > 0);
    std::printf("screenshot: %s\n", qPrintable(path));
}

QLabel* Caption(QWidget* parent, const QString& text, int x, int y) {
    // The parent owns the label and deletes it. Callers add captions before the parent is shown,
    // because a child added to a visible parent stays hidden until it is shown itself.
    auto* l = new QLabel(text, parent);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, QColor(0x9a, 0xa1, 0xad));
    l->setPalette(pal);
    l->move(x, y);
    return l;
}

// A dark panel like the player's body.
void DarkPanel(QWidget& w, int width, int height) {
    w.resize(width, height);
    // Autofill paints with the palette's Window role, which is why the dark colour is set on that
    // role below.
    w.setAutoFillBackground(true);
    QPalette pal = w.palette();
    pal.setColor(QPalette::Window, QColor(0x16, 0x18, 0x1d));
    w.setPalette(pal);
}
}  // namespace

TEST(Screenshots, SkinButtonsInEveryState) {
    // Declared before the widgets, so it is constructed first and destroyed last; Qt widgets need
    // a living application object.
    WithApp app;
    QWidget panel;
    int rows = 0;
    // Each comparison adds 0 or 1. The buttons are counted in advance because the panel's height
    // depends on them: ten rows would give 34 + 10 * 34 = 374.
    for (const SkinEntry& e : kSkinTable) rows += e.kind == SkinKind::Button;
    DarkPanel(panel, 640, 34 + rows * 34);
    const char* states[] = {"normal", "hover", "pressed", "disabled"};
    // Columns start at x = 120, 250, 380 and 510. The buttons below use the same formula, so both
    // must change together.
    for (int s = 0; s < 4; ++s) Caption(&panel, states[s], 120 + s * 130, 8);
    int y = 34;
    for (const SkinEntry& e : kSkinTable) {
        if (e.kind != SkinKind::Button) continue;
        // The name is passed with its length, so it needs no terminating zero.
        Caption(&panel,
                QString("%1 %2").arg(e.id).arg(QString::fromLatin1(e.name.data(), e.name.size())),
                8, y + 6);
        for (int s = 0; s < 4; ++s) {
            auto* b = new CVxSkinButton(&panel);
            ASSERT_TRUE(b->SetSkin(e.id)) << e.id;
            if (e.id == 274) b->setText("Reset");
            b->move(120 + s * 130, y);
            // State 0 is left as created. The highlight holds the hover frame without a pointer
            // over the button, and setDown shows the pressed frame without a real press.
            if (s == 1) b->SetHighlight(true);
            if (s == 2) b->setDown(true);
            if (s == 3) b->setEnabled(false);
        }
        // Reached for button entries only, since the continue above skips the others; the rows
        // therefore have no gaps.
        y += 34;
    }
    Save(panel, "skin_buttons.png");
}

TEST(Screenshots, SlidersAtSeveralPositions) {
    WithApp app;
    CVxSkinDialog panel;
    panel.SetBackground(148);
    panel.resize(700, 200);
    struct Row {
        int pos;
        bool drag;
    } rows[] = {{0, false}, {35, false}, {100, false}, {60, true}};
    int y = 50;
    for (const Row& r : rows) {
        auto* s = new CBitmapSlider(&panel);
        s->SetBitmapChannel(341, 344, false, 0);
        // The two zeros are the pixel whose colour is taken as the transparent one, here the
        // top-left corner.
        s->SetBitmapThumb(347, 348, true, CBitmapSlider::kKeyFromPixel, 0, 0);
        s->DrawFocusRect(false);
        s->move(30, y);
        // The range comes before the position because SetPos clamps to the range in force.
        s->SetRange(0, 100);
        s->SetPos(r.pos);
        if (r.drag) {
            s->show();
            // Pressing at the thumb's own centre grabs it without moving it, so the position stays
            // 60. No release follows, which leaves the slider in its dragging state for the
            // picture.
            QTest::mousePress(s, Qt::LeftButton, {}, QPoint(s->PosToPixel(r.pos), 5));
        }
        y += 22;
    }
    // The volume slider sits in the control bar at the bottom.
    for (int i = 0; i < 3; ++i) {
        auto* v = new CBitmapSlider(&panel);
        v->SetBitmapChannel(190, 191, true, CBitmapSlider::kKeyFromPixel, 0, 0);
        v->SetBitmapThumb(192, 194, false, 0);
        v->DrawFocusRect(false);
        v->SetRange(0, 10);
        v->SetPageSize(25);
        // Gives 0, 5 and 10: both ends of the range and its middle.
        v->SetPos(i * 5);
        v->move(60 + i * 200, panel.height() - 25);
        auto* speaker = new QLabel(&panel);
        // The number 191 is also passed as a channel bitmap above; the function called decides
        // whether the icon or the bitmap is loaded.
        speaker->setPixmap(LoadSkinIcon(191).pixmap(16, 16));
        speaker->setGeometry(40 + i * 200, panel.height() - 26, 16, 16);
    }
    Save(panel, "slider.png");
}

TEST(Screenshots, ProgressBarWithText) {
    WithApp app;
    QWidget panel;
    DarkPanel(panel, 660, 120);
    const int positions[] = {0, 37, 50, 100};
    for (int i = 0; i < 4; ++i) {
        auto* bar = new CTextProgressCtrl(&panel);
        // Two columns by two rows: i = 3 gives x = 10 + 330 = 340 and y = 10 + 50 = 60.
        bar->setGeometry(10 + (i % 2) * 330, 10 + (i / 2) * 50, 320, 20);
        bar->SetRange(0, 100);
        bar->SetBarColor(0x3F1B16);
        bar->SetTextColor(0x000000);
        bar->SetTextBkColor(0xFFFFFF);
        bar->SetPos(positions[i]);
    }
    auto* named = new CTextProgressCtrl(&panel);
    named->setGeometry(10, 95, 320, 20);
    // No range is set on this bar, so the position is measured against the range the control
    // starts with.
    named->SetPos(64);
    named->SetWindowText("Exporting G1-3");
    Save(panel, "progress.png");
}

TEST(Screenshots, FileListWithGradientHeader) {
    WithApp app;
    CImageList images;
    ASSERT_TRUE(images.Create(165, 16, 0x000000));
    CColorListCtrl list;
    // The labels create the five columns, so they must be set before the sections are resized.
    list.setHeaderLabels({"ID", "Resolution", "StartTime", "Length", "Estimate Size"});
    list.InitHeader();
    list.SetHeaderGradient(0xACA0A0, 0x646060);
    list.SetTextColor(0x000000);
    list.SetBkColor(0xFFFFFF);
    const int widths[] = {101, 101, 181, 121, 131};
    // The widths add up to 635, which fits the list's 640 pixels.
    for (int i = 0; i < 5; ++i) list.header()->resizeSection(i, widths[i]);
    struct Line {
        const char* id;
        int image;
        const char* start;
        const char* length;
        const char* size;
    } lines[] = {{"001", 0, "2026/05/01 08:12:03", "00:06:00", "384 MB"},
                 {"002 -Locked", 1, "2026/05/01 09:40:00", "00:01:00", "64 MB"},
                 {"003 -Damaged", 2, "2026/05/01 12:00:17", "00:00:00", "1 MB"},
                 {"004", 0, "2026/05/02 17:30:45", "00:12:00", "768 MB"}};
    for (const Line& l : lines) {
        // Constructing the item with the list as parent appends it as a top-level row and hands
        // over ownership.
        auto* item = new QTreeWidgetItem(&list, {l.id, "Full HD", l.start, l.length, l.size});
        item->setIcon(0, images.GetImage(l.image));
        // An item has no check box until a check state is set, so even unchecked rows need this
        // call.
        item->setCheckState(0, Qt::Unchecked);
    }
    list.topLevelItem(1)->setCheckState(0, Qt::Checked);
    list.setCurrentItem(list.topLevelItem(0));
    list.resize(640, 160);
    Save(list, "file_list.png");
}

TEST(Screenshots, DateGrid) {
    WithApp app;
    // Declared before the grid, which is given a pointer to it, so the images outlive the grid.
    CImageList images;
    ASSERT_TRUE(images.Create(165, 16, 0x000000));
    CGridCtrl grid;
    // Room for the 21-pixel header and nine 24-pixel rows. The 13 data rows need 312 pixels, so
    // the grid has more rows than it can show.
    grid.resize(280, 21 + 24 * 9);
    grid.SetImageList(&images);
    grid.SetHeaderColors(0x806060, 0x202020);
    grid.SetFrameColors(0x606060, 0x000000);
    const int rows = 14;
    grid.SetRowCount(rows);
    grid.SetColumnCount(2);
    grid.SetFixedRowCount(1);
    grid.SetColumnWidth(0, 50);
    grid.SetColumnWidth(1, 208);
    grid.SetRowHeight(0, 21);
    grid.SetItemText(0, 0, "ID");
    grid.SetItemText(0, 1, "Date/Time");
    for (int c = 0; c < 2; ++c) {
        grid.SetItemFgColour(0, c, 0xFFFFFF);
        grid.SetItemBkColour(0, c, 0x808080);
        grid.SetItemFormat(0, c, Qt::AlignCenter);
    }
    for (int r = 1; r < rows; ++r) {
        grid.SetRowHeight(r, 24);
        // Rows 1 to 5 become G1-1 to G1-5, rows 6 and 7 become G2-1 and G2-2, and rows 8 to 13
        // become G3-1 to G3-6.
        const int group = r < 6 ? 1 : (r < 8 ? 2 : 3);
        const int part = r < 6 ? r : (r < 8 ? r - 5 : r - 7);
        grid.SetItemText(r, 0, QString("G%1-%2").arg(group).arg(part));
        const bool locked = group == 2;
        const bool damaged = r == 9;
        // Hour and minute are padded to two digits. Row 9 gives 8 + 9 / 4 = 10 and 63 % 60 = 3,
        // hence 10:03:00.
        const QString time = QString("2026/05/01  %1:%2:00")
                                 .arg(8 + r / 4, 2, 10, QChar('0'))
                                 .arg((r * 7) % 60, 2, 10, QChar('0'));
        // Rows with an image get one leading blank; the others get eight in place of the image's
        // width.
        grid.SetItemText(r, 1, (locked || damaged ? " " : "        ") + time + " ");
        if (locked) {
            grid.SetItemBkColour(r, 0, 0xCCFFFF);
            grid.SetItemBkColour(r, 1, 0xCCFFFF);
            grid.SetItemImage(r, 1, r == 6 ? 3 : 5);
        } else if (damaged) {
            grid.SetItemBkColour(r, 0, 0xCCCCFF);
            grid.SetItemBkColour(r, 1, 0xCCCCFF);
            grid.SetItemImage(r, 1, 2);
        }
    }
    grid.SetFocusCell(3, 1);
    grid.Refresh();
    Save(grid, "date_grid.png");
}

TEST(Screenshots, SkinnedDialogWithButtonRows) {
    WithApp app;
    // The main window's frame as the layout arranges it in the small view: 936 x 505, the view
    // at (8, 38) 640 x 240, button rows at 473.
    CVxSkinDialog dlg(102);
    dlg.SetBackground(148);
    dlg.SetRoundCorners(11, 11);
    dlg.resize(936, 505);
    auto* logo = new QLabel(&dlg);
    logo->setPixmap(QPixmap::fromImage(LoadSkinBuiltin(239)));
    logo->setGeometry(6, 3, 150, 32);
    auto* view = new QWidget(&dlg);
    view->setAutoFillBackground(true);
    QPalette black = view->palette();
    black.setColor(QPalette::Window, Qt::black);
    view->setPalette(black);
    view->setGeometry(8, 38, 640, 240);
    // The dialog owns each button, so the returned pointer may be ignored, as the calls below do.
    auto place = [&](int id, int x, int y, bool highlight = false) {
        auto* b = new CVxSkinButton(&dlg);
        b->SetSkin(id);
        b->move(x, y);
        b->SetHighlight(highlight);
        return b;
    };
    place(151, 936 - 50, 1);
    place(155, 936 - 75, 1);
    const int group1[] = {237, 236, 235};
    // Runs from right to left: x = 615, 590, 565. Only the last one, id 235, is highlighted.
    for (int k = 0; k < 3; ++k) place(group1[k], 648 - 33 - 25 * k, 22, k == 2);
    const int group2[] = {160, 149, 152, 159};
    for (int k = 0; k < 4; ++k) place(group2[k], 298 + 45 * k, 473);
    const int group3[] = {162, 1005, 154, 189, 161};
    for (int k = 0; k < 5; ++k) place(group3[k], 16 + 45 * k, 473);
    const int group4[] = {257, 256, 246, 195, 196, 204, 198, 273, 245};
    // Nine buttons 24 pixels apart, starting at 936 - 16 - 216 = 704, so the row's last slot ends
    // 16 pixels before the right edge.
    for (int k = 0; k < 9; ++k) place(group4[k], 936 - 16 - 24 * 9 + 24 * k, 473);
    auto* pos = new CBitmapSlider(&dlg);
    pos->SetBitmapChannel(341, 344, false, 0);
    pos->SetBitmapThumb(347, 348, true, CBitmapSlider::kKeyFromPixel, 0, 0);
    // The view covers y = 38 to 277, so the slider starts directly beneath it.
    pos->move(8, 278);
    pos->SetPos(30);
    auto* vol = new CBitmapSlider(&dlg);
    vol->SetBitmapChannel(190, 191, true, CBitmapSlider::kKeyFromPixel, 0, 0);
    vol->SetBitmapThumb(192, 194, false, 0);
    vol->SetRange(0, 10);
    vol->SetPos(7);
    vol->move(560, 505 - 25);
    auto* speaker = new QLabel(&dlg);
    speaker->setPixmap(LoadSkinIcon(191).pixmap(16, 16));
    speaker->setGeometry(540, 505 - 26, 16, 16);
    auto* gps = new QLabel(&dlg);
    gps->setPixmap(QPixmap::fromImage(LoadSkinBuiltin(200)));
    gps->setGeometry(200, 12, 36, 24);
    auto* compass = new QLabel(&dlg);
    compass->setPixmap(QPixmap::fromImage(LoadSkinBuiltin(249)));
    compass->setGeometry(658, 11, 36, 24);
    auto* bar = new CTextProgressCtrl(&dlg);
    // Covers the view's bottom 20 rows (258 to 277). It is created after the view, and later
    // siblings are stacked on top.
    bar->setGeometry(8, 258, 640, 20);
    bar->SetBarColor(0x3F1B16);
    bar->SetTextColor(0x000000);
    bar->SetTextBkColor(0xFFFFFF);
    bar->SetPos(42);
    Save(dlg, "skin_dialog.png");
}
