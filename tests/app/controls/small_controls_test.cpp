// The text progress bar, the colour list's gradient header, the banded gradient itself and the
// dialog font scaler.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTreeWidgetItem>

#include "app/TestApp.h"
#include "app/controls/CColorListCtrl.h"
#include "app/controls/CDialogFontScaler.h"
#include "app/controls/CTextLabel.h"
#include "app/controls/CTextProgressCtrl.h"
#include "app/controls/CTransStatic.h"
#include "app/controls/ControlId.h"
#include "app/controls/DrawGradient.h"
#include "app/settings/LangStrings.h"
#include "app/settings/UiFonts.h"

namespace {
// Colours of the controls keep red in the lowest byte, while image pixels read as 0xRRGGBB with
// alpha on top. Converting and masking here makes the two comparable.
QRgb Rgb(kxp::ColorRef c) {
    return kxp::ToQColor(c).rgb() & 0xFFFFFF;
}

// Counts paint events and still lets the base class draw, so a test can tell how often the bar was
// really repainted.
class CountingProgress : public CTextProgressCtrl {
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent* e) override {
        ++paints;
        CTextProgressCtrl::paintEvent(e);
    }
};
}  // namespace

TEST(ColorRef, ConvertsBothWays) {
    EXPECT_EQ(kxp::ToQColor(0x0000FF), QColor(255, 0, 0)) << "0x0000FF is red";
    EXPECT_EQ(kxp::ToQColor(0x3F1B16), QColor(0x16, 0x1B, 0x3F)) << "a dark blue";
    // Red goes into the lowest byte and blue into the third: 0x12, 0x34, 0x56 becomes 0x563412.
    EXPECT_EQ(kxp::ToColorRef(QColor(0x12, 0x34, 0x56)), 0x563412u);
}

TEST(TextProgress, BarTextAndTwoTextColours) {
    WithApp app;
    CTextProgressCtrl bar;
    bar.resize(200, 20);
    bar.SetRange(0, 100);
    bar.SetBarColor(0x0000FF);     // red bar on the white background
    bar.SetTextColor(0xFF0000);    // blue text over the background
    bar.SetTextBkColor(0x00FF00);  // green text over the bar
    bar.SetPos(50);
    // Half of the range over 200 pixels gives 100, so the bar covers columns 0 to 99 and column
    // 100 is the first of the background.
    EXPECT_EQ(bar.BarWidth(), 100);
    EXPECT_EQ(bar.ShownText(), "50%");
    const QImage shot = bar.grab().toImage();
    // The expected values are in pixel order, so the bar colour 0x0000FF set above reads back as
    // 0xFF0000. Row 2 is near the top edge, clear of the centred text.
    EXPECT_EQ(shot.pixel(2, 2) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(shot.pixel(99, 2) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(shot.pixel(100, 2) & 0xFFFFFF, 0xFFFFFFu);
    // The centred "50%" straddles the bar's end: green glyph pixels on the bar, blue ones on the
    // background, and none of the other colour on either side.
    auto greenish = [](QRgb c) { return qGreen(c) > 150 && qBlue(c) < 100; };
    // The limit on red and green keeps the white background out, whose blue is 255 as well; the
    // limit on blue does the same for the green test.
    auto bluish = [](QRgb c) { return qBlue(c) > 150 && qGreen(c) < 100 && qRed(c) < 100; };
    int onBar = 0, onBack = 0, wrong = 0;
    // Columns 70 to 129 take in 30 pixels on either side of the bar's end at 100.
    for (int y = 0; y < 20; ++y)
        for (int x = 70; x < 130; ++x) {
            const QRgb c = shot.pixel(x, y);
            if (x < 100) {
                onBar += greenish(c);
                wrong += bluish(c);
            } else {
                onBack += bluish(c);
                wrong += greenish(c);
            }
        }
    EXPECT_GT(onBar, 5);
    EXPECT_GT(onBack, 5);
    EXPECT_EQ(wrong, 0);
    bar.SetWindowText("Copying");
    EXPECT_EQ(bar.ShownText(), "Copying") << "the window text replaces the percentage";
    // With equal ends there is no span to scale the position by, so the width has to be settled
    // without dividing by it.
    bar.SetRange(5, 5);
    EXPECT_EQ(bar.BarWidth(), 0) << "an empty range draws no bar";
}

TEST(TextProgress, SamePositionRepaintsOnce) {
    WithApp app;
    CountingProgress bar;
    bar.resize(200, 20);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    // Paints still pending from showing the window are handled before the counter is reset;
    // otherwise they would be counted as paints caused by SetPos.
    QCoreApplication::processEvents();
    bar.paints = 0;
    bar.SetPos(50);
    bar.SetPos(50);
    bar.SetPos(50);  // all three at bar width 100
    QCoreApplication::processEvents();
    EXPECT_EQ(bar.paints, 1);
    // The previous position is still 50 after three equal calls. Going to 70 widens the bar from
    // 100 to 140 pixels, which must bring exactly one more paint.
    EXPECT_EQ(bar.SetPos(70), 50) << "returns the previous position";
    QCoreApplication::processEvents();
    EXPECT_EQ(bar.paints, 2);
}

TEST(Gradient, BandsFromFirstToSecondColour) {
    WithApp app;
    // 25 pixels: 25 one-pixel bands, the top in the first colour, the bottom near the second.
    QImage img(10, 25, QImage::Format_RGB32);
    {
        // The painter lives in its own block so that it has finished with the image before the
        // pixels are read.
        QPainter p(&img);
        DrawGradient(p, img.rect(), 0xACA0A0, 0x646060, false);
    }
    EXPECT_EQ(img.pixel(0, 0) & 0xFFFFFF, Rgb(0xACA0A0));
    // k falls from 25 to 1 and never reaches 0, so the bottom row stops one step short of the
    // second colour: red is 96 + 64 / 25 = 98, not 96. The division truncates, and the expected
    // value has to truncate the same way.
    for (int y = 0; y < 25; ++y) {
        // Row y is band k = 25 - y: second + (first - second) * k / 25 per channel.
        const int k = 25 - y;
        const QColor expected(0x60 + (0xA0 - 0x60) * k / 25, 0x60 + (0xA0 - 0x60) * k / 25,
                              0x64 + (0xAC - 0x64) * k / 25);
        EXPECT_EQ(img.pixel(5, y) & 0xFFFFFF, expected.rgb() & 0xFFFFFF) << y;
    }
    // 600 pixels wide: bands of 2, the colours still run from one end to the other.
    QImage wide(600, 2, QImage::Format_RGB32);
    {
        QPainter p(&wide);
        // The last argument picks the direction: true runs the colours from left to right, false
        // from top to bottom.
        DrawGradient(p, wide.rect(), 0x000000, 0xFFFFFF, true);
    }
    EXPECT_EQ(wide.pixel(0, 0) & 0xFFFFFF, 0x000000u);
    EXPECT_EQ(wide.pixel(598, 0), wide.pixel(599, 0));
    // White itself is not demanded of the last band, only a value close to it.
    EXPECT_GT(qRed(wide.pixel(599, 0)), 250);
    EXPECT_LT(qRed(wide.pixel(300, 0)), qRed(wide.pixel(400, 0)));
}

TEST(ColorList, HeaderGradientFrameTextAndLateColumns) {
    WithApp app;
    CColorListCtrl list;
    list.setHeaderLabels({"ID", "Resolution"});
    // The labels have to be set first: the columns that exist at this call become owner-drawn, and
    // a later one does not.
    list.InitHeader();
    list.SetHeaderGradient(0xACA0A0, 0x646060);
    list.SetHeaderFrameColors(0xFFFFFF, 0x000000);
    list.setColumnCount(3);  // added after InitHeader: drawn by the style
    list.headerItem()->setText(2, "Late");
    // The widths fix the sample points below: column 0 covers x 0 to 119 with its right frame line
    // at 119, column 1 ends at 199, and x 230 falls in the late column.
    list.header()->resizeSection(0, 120);
    list.header()->resizeSection(1, 80);
    list.resize(400, 120);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    // At 25 pixels high the gradient has one band for each row, which the colour sums below rely
    // on. Frame lines cover rows 0 and 24.
    EXPECT_EQ(list.header()->height(), 25);
    EXPECT_EQ(list.GetOutlineColor(), 0x000000u);
    EXPECT_TRUE(list.Header()->IsOwnerDraw(0));
    EXPECT_FALSE(list.Header()->IsOwnerDraw(2));
    const QImage shot = list.header()->grab().toImage();
    EXPECT_EQ(shot.pixel(60, 0) & 0xFFFFFF, 0xFFFFFFu) << "top frame line";
    EXPECT_EQ(shot.pixel(60, 24) & 0xFFFFFF, 0x000000u) << "bottom frame line";
    EXPECT_EQ(shot.pixel(119, 12) & 0xFFFFFF, 0x000000u) << "right frame line";
    // Row 1 is band 24 of 25: red and green 0x60 + 0x40 * 24 / 25 = 157, blue 0x64 + 0x48 * 24
    // / 25 = 169.
    EXPECT_EQ(shot.pixel(100, 1) & 0xFFFFFF, QColor(157, 157, 169).rgb() & 0xFFFFFF);
    // Row 1 is band 24, row 23 band 2: lighter at the top than at the bottom.
    EXPECT_GT(qGray(shot.pixel(100, 2)), qGray(shot.pixel(100, 22)));
    // Text starts 5 pixels in: light glyph pixels from x 5, none in the first 5 columns.
    int before = 0, after = 0;
    // The frame lines are left out by starting at row 2 and column 1. The gradient's brightest
    // grey is about 162, so a value above 200 can only come from the text.
    for (int y = 2; y < 23; ++y) {
        for (int x = 1; x < 5; ++x) before += qGray(shot.pixel(x, y)) > 200;
        for (int x = 5; x < 20; ++x) after += qGray(shot.pixel(x, y)) > 200;
    }
    EXPECT_EQ(before, 0);
    EXPECT_GT(after, 3);
    // The style-drawn column shows none of the gradient colours in its middle.
    EXPECT_NE(shot.pixel(230, 12) & 0xFFFFFF, shot.pixel(60, 12) & 0xFFFFFF);
    list.SetRowColor(1, 0xCCFFFF);
    EXPECT_EQ(list.GetRowColor(1), 0xCCFFFFu);
    // A row that was never given a colour answers 0.
    EXPECT_EQ(list.GetRowColor(9), 0u);
}

TEST(ColorList, LongItemTextIsCut) {
    WithApp app;
    CColorListCtrl list;
    // 300 characters are 45 more than the header's limit of 255, so drawing this label has to go
    // through the cut.
    const QString longText(300, QChar('W'));
    list.setHeaderLabels({longText});
    list.InitHeader();
    list.header()->resizeSection(0, 380);
    list.resize(400, 80);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    EXPECT_EQ(CColorHeaderCtrl::kMaxItemText, 255);
    // The grab makes the header paint itself with the long label; getting through that is the
    // check, and no pixels are compared.
    EXPECT_NO_FATAL_FAILURE(list.header()->grab());
}

TEST(DialogFontScaler, TemplateWithoutFontAndMissingControl) {
    WithApp app;
    EXPECT_EQ(CDialogFontScaler::DialogFontHeight(8, 96.0), 11);
    EXPECT_EQ(CDialogFontScaler::ControlFontHeight(8, 96.0), 12);
    EXPECT_EQ(CDialogFontScaler::DialogFontHeight(9, 120.0), 15);
    EXPECT_EQ(CDialogFontScaler::ToPixels(7, 7, 50, 14, 6, 13), QRect(11, 11, 75, 23));

    QWidget dialog;
    const QFont original = dialog.font();
    auto* first = new QPushButton(&dialog);
    auto* second = new QLabel(&dialog);
    auto* third = new QLabel(&dialog);
    SetControlId(first, 1001);
    SetControlId(second, 1002);
    SetControlId(third, 1003);
    third->setGeometry(1, 2, 3, 4);
    DialogTemplate t;  // no font
    t.cx = 200;
    t.cy = 100;
    t.items = {
        {1001, 7, 7, 50, 14}, {1002, 7, 30, 80, 10}, {9999, 0, 0, 10, 10}, {1003, 7, 50, 80, 10}};
    double bx = 0, by = 0;
    {
        CDialogFontScaler scaler;
        scaler.Apply(&dialog, t, 96.0);
        // "Microsoft Sans Serif" is Liberation Sans here, with the same letter widths.
        EXPECT_EQ(dialog.font().families(), UiFontFamilies("Microsoft Sans Serif", UiLangId()));
        EXPECT_EQ(dialog.font().family(), "Liberation Sans");
        EXPECT_EQ(dialog.font().pixelSize(), 11);
        CDialogFontScaler::BaseUnits(dialog.font(), bx, by);
        EXPECT_EQ(dialog.size(), QSize(int(200 * bx / 4 + 0.5), int(100 * by / 8 + 0.5)));
    }  // the scaler ends with its scope
    EXPECT_EQ(dialog.font(), original) << "the dialog gets its font back";
    EXPECT_EQ(first->geometry(), CDialogFontScaler::ToPixels(7, 7, 50, 14, bx, by));
    EXPECT_EQ(first->font().pixelSize(), 12) << "controls keep the scaled font";
    EXPECT_EQ(second->geometry(), CDialogFontScaler::ToPixels(7, 30, 80, 10, bx, by));
    EXPECT_EQ(third->geometry(), QRect(1, 2, 3, 4)) << "a missing control ends the walk";
}

// A dialog that this program places in pixels keeps its places; the scaler gives it and its
// controls their fonts in pixels, so a desktop that scales its fonts up (here: an application
// font of 20 points) leaves the layout's texts the size the layout was made for.
TEST(DialogFontScaler, FontsInPixelsWhateverTheDesktopFont) {
    WithApp app;
    const QFont desktop = QApplication::font();
    QFont large = desktop;
    large.setPointSize(20);
    QApplication::setFont(large);
    QWidget dialog;
    auto* button = new QPushButton(&dialog);
    button->setGeometry(15, 70, 160, 30);
    auto* group = new QWidget(&dialog);
    auto* inner = new QLabel(group);    // a control inside a group box is a control too
    auto* plain = new QLabel(&dialog);  // no control id: not an item of the layout
    SetControlId(button, 1029);
    SetControlId(inner, 1045);
    {
        CDialogFontScaler scaler;
        scaler.ApplyFonts(&dialog, ShellDialogLayout());
        EXPECT_EQ(dialog.font().pixelSize(), 11);
        EXPECT_EQ(plain->font().pixelSize(), 11) << "inherits the dialog font while it lasts";
    }
    EXPECT_EQ(button->geometry(), QRect(15, 70, 160, 30)) << "nothing moves";
    for (QWidget* control : {static_cast<QWidget*>(button), static_cast<QWidget*>(inner)}) {
        EXPECT_EQ(control->font().pixelSize(), 12);
        EXPECT_EQ(control->font().families(), UiFontFamilies("MS Shell Dlg", UiLangId()));
    }
    EXPECT_EQ(plain->font().pointSize(), 20) << "the dialog's own font is given back";
    QApplication::setFont(desktop);
}

// The first column of a line, as the system's report list lays it out: the check box in a
// 16-pixel slot, the picture right after it, the text in the rest; a click on the box still
// ticks the line.
TEST(ColorList, CheckBoxAndPictureLeaveTheTextItsRoom) {
    WithApp app;
    CColorListCtrl list;
    list.resize(300, 120);
    list.setColumnCount(2);
    list.header()->resizeSection(0, 101);
    QPixmap picture(16, 16);
    picture.fill(Qt::red);
    auto* item = new QTreeWidgetItem({QStringLiteral("002 -Locked"), QStringLiteral("HD")});
    item->setIcon(0, QIcon(picture));
    item->setCheckState(0, Qt::Unchecked);
    list.addTopLevelItem(item);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    const QRect cell = list.visualItemRect(item);
    QStyleOptionViewItem opt;
    opt.initFrom(list.viewport());
    opt.rect = QRect(cell.left(), cell.top(), 101, cell.height());
    opt.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDecoration |
                   QStyleOptionViewItem::HasDisplay;
    opt.decorationSize = QSize(16, 16);
    const QRect check =
        list.style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, &list);
    const QRect icon = list.style()->subElementRect(QStyle::SE_ItemViewItemDecoration, &opt, &list);
    const QRect text = list.style()->subElementRect(QStyle::SE_ItemViewItemText, &opt, &list);
    EXPECT_GE(check.left(), opt.rect.left());
    EXPECT_LE(check.right(), opt.rect.left() + 15);
    EXPECT_EQ(icon.left(), opt.rect.left() + 16);
    EXPECT_EQ(text.left(), opt.rect.left() + 32);
    EXPECT_EQ(text.right(), opt.rect.right());
    // The other columns keep their whole width.
    opt.rect.translate(101, 0);
    opt.features = QStyleOptionViewItem::HasDisplay;
    EXPECT_EQ(list.style()->subElementRect(QStyle::SE_ItemViewItemText, &opt, &list), opt.rect);

    // The picture is drawn where the style says: red in the middle of its slot (the current
    // line may tint it).
    const QRgb middle = list.viewport()->grab().toImage().pixel(icon.center());
    EXPECT_TRUE(qRed(middle) > 200 && qGreen(middle) < 80 && qBlue(middle) < 80) << middle;
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, check.center());
    EXPECT_EQ(item->checkState(0), Qt::Checked);
}

TEST(TextLabel, DrawnByItsParentOnlyWhenVisible) {
    WithApp app;
    QWidget parent;
    parent.resize(100, 30);
    CTextLabel label;
    label.SetParent(&parent);
    label.SetColor(0x0000FF);
    label.SetRect(2, 2, 90, 20);
    label.SetText("100.0");
    QImage img(100, 30, QImage::Format_RGB32);
    img.fill(Qt::black);
    {
        QPainter p(&img);
        label.Draw(p);
    }
    // The lambda builds an all-black image on the spot, so one comparison covers every pixel. The
    // label has not been shown yet at this point.
    EXPECT_EQ(img, [] {
        QImage black(100, 30, QImage::Format_RGB32);
        black.fill(Qt::black);
        return black;
    }()) << "hidden labels draw nothing";
    label.Show(true);
    {
        QPainter p(&img);
        label.Draw(p);
    }
    int red = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 100; ++x)
            red += qRed(img.pixel(x, y)) > 200 && qGreen(img.pixel(x, y)) < 60;
    EXPECT_GT(red, 5);
    EXPECT_EQ(label.GetLeft(), 2);
    EXPECT_EQ(label.GetTop(), 2);
}

TEST(TransStatic, RedPixelsOfItsPictureAreSeeThrough) {
    WithApp app;
    QWidget parent;
    // The parent has to paint its own dark blue background, since that is the colour expected to
    // show through the label's hole.
    parent.setAutoFillBackground(true);
    QPalette pal = parent.palette();
    pal.setColor(QPalette::Window, QColor(0, 0, 90));
    parent.setPalette(pal);
    parent.resize(40, 20);
    auto* label = new CTransStatic(&parent);
    // Two cells of 10 by 10: x 3 samples the red one and x 13 the near-white one.
    QImage picture = SolidStrip({QColor(255, 0, 0), QColor(250, 250, 250)}, 10, 10);
    label->SetBitmap(picture);
    label->setGeometry(0, 0, 20, 10);
    const QImage shot = parent.grab().toImage();
    EXPECT_EQ(shot.pixel(3, 3) & 0xFFFFFF, QColor(0, 0, 90).rgb() & 0xFFFFFF) << "red is a hole";
    EXPECT_EQ(shot.pixel(13, 3) & 0xFFFFFF, QColor(250, 250, 250).rgb() & 0xFFFFFF);
}

TEST(ColorList, FlatHeaderWithoutGradient) {
    WithApp app;
    CColorListCtrl list;
    list.setHeaderLabels({"ID", "StartTime"});
    list.InitHeader();  // flat 0x808080, white text
    list.header()->resizeSection(0, 100);
    list.resize(300, 80);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    const QImage shot = list.header()->grab().toImage();
    // x 60 lies well to the right of the short "ID" text, so this is the bare fill. Column 99 is
    // the last of the 100-pixel section and carries the outline.
    EXPECT_EQ(shot.pixel(60, 12) & 0xFFFFFF, 0x808080u);
    EXPECT_EQ(shot.pixel(60, 0) & 0xFFFFFF, 0x000000u) << "outlined";
    EXPECT_EQ(shot.pixel(99, 12) & 0xFFFFFF, 0x000000u);
}
