// The G-sensor chart in a real window on the offscreen screen: the sample conversion and header
// texts, the cursor that follows the playing frame, and what the chart draws, checked by sampled
// pixels of the presented window.
#include <gtest/gtest.h>

#include <QTest>
#include <cmath>
#include <string>
#include <vector>

#include "app/controls/WindowMessages.h"
#include "dialogs/DialogTestKit.h"
#include "dialogs/gsensor/CGSensor.h"
#include "platform/qt/QtWindowMessage.h"
#include "support/TestApp.h"

namespace {

constexpr kxp::ColorRef kBk = 0x281414;

std::vector<GSENSOR_VALENTRY> Samples(int count, int frameStep, int16_t x, int16_t y, int16_t z) {
    std::vector<GSENSOR_VALENTRY> out;
    for (int i = 0; i < count; ++i)
        out.push_back(GSENSOR_VALENTRY{static_cast<uint16_t>(i * frameStep), x, y, z});
    return out;
}

GSensorHeader HeaderOf(size_t samples) {
    return GSensorHeader{static_cast<uint32_t>(samples * sizeof(GSENSOR_VALENTRY)), {1, 2, 3}};
}

// The owner the panel reports to; it records the messages it gets.
class Owner : public QWidget {
public:
    bool event(QEvent* e) override {
        if (auto* m = kxp::MessageEvent::From(e)) {
            received.push_back(m->message().id);
            return true;
        }
        return QWidget::event(e);
    }
    std::vector<uint32_t> received;
};

class GSensorPanel : public ::testing::Test, public WithApp {
protected:
    // A panel as the main window docks it: 54 pixels high, here 1000 wide.
    std::unique_ptr<CGSensor> Panel(int width = 1000, int height = 54) {
        auto p = std::make_unique<CGSensor>(&owner);
        p->setWindowFlag(Qt::FramelessWindowHint);
        p->SetBkColor(kBk);
        p->resize(width, height);
        p->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(p.get()));
        return p;
    }
    static void Load(CGSensor& p, const std::vector<GSENSOR_VALENTRY>& s) {
        p.SetSource(HeaderOf(s.size()));
        p.SetSamples(s.data(), s.size());
        p.ScaleToWindow();
    }
    static QImage Shot(CGSensor& p) {
        return p.grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    Owner owner;
};

QRgb At(const QImage& img, int x, int y) {
    return img.pixel(x, y) & 0xFFFFFF;
}

TEST_F(GSensorPanel, SamplesAndHeaderTextsAreScaledAndHeld) {
    struct Case {
        int16_t raw;
        double pixels;  // curve height
        const char* sign;
        const char* text;
    };
    const Case cases[] = {
        {0, 0, "+", "0.000G"},      {256, 4, "+", "0.500G"},      {-512, -8, "-", "1.000G"},
        {1024, 16, "+", "2.000G"},  {-32, -0.5, "-", "0.063G"},   {1025, 16, "+", "2.000G"},
        {32767, 16, "+", "2.000G"}, {-32768, -16, "-", "2.000G"}, {-1, -1.0 / 64, "-", "0.002G"},
    };
    auto panel = Panel();
    for (const Case& c : cases) {
        SCOPED_TRACE("raw " + std::to_string(c.raw));
        const GSensorPoint p = CGSensor::ToPoint(GSENSOR_VALENTRY{7, c.raw, 0, 0});
        EXPECT_DOUBLE_EQ(p.x, c.pixels);
        EXPECT_EQ(p.time, 7);
        QString sign, text;
        CGSensor::AxisTexts(p.x * 0.125, sign, text);
        EXPECT_EQ(sign, c.sign);
        EXPECT_EQ(text, c.text);
        // The window shows the same in its header band once the frame reaches the sample.
        const std::vector<GSENSOR_VALENTRY> s = {{0, c.raw, 0, int16_t(-c.raw / 2)}, {5, 0, 0, 0}};
        Load(*panel, s);
        panel->SetPlayTime(100, 0);
        EXPECT_DOUBLE_EQ(panel->HeaderValues()[0], c.pixels * 0.125);
        EXPECT_DOUBLE_EQ(panel->HeaderValues()[2], CGSensor::ToPoint(s[0]).z * 0.125);
    }
    // The header band carries the axis colours where the texts stand.
    const QImage shot = Shot(*panel);
    auto hasColour = [&](int x0, int x1, auto test) {
        for (int y = 0; y < CGSensor::kHeaderHeight; ++y)
            for (int x = x0; x < x1; ++x)
                if (test(At(shot, x, y))) return true;
        return false;
    };
    EXPECT_TRUE(hasColour(20, 100, [](QRgb p) { return qRed(p) > 200 && qGreen(p) < 80; }));
    EXPECT_TRUE(hasColour(120, 200, [](QRgb p) { return qGreen(p) > 200 && qRed(p) < 80; }));
    EXPECT_TRUE(hasColour(220, 300, [](QRgb p) { return qBlue(p) > 200 && qRed(p) > 90; }));
    EXPECT_FALSE(
        hasColour(400, 1000, [](QRgb p) { return p != (kxp::ToQColor(kBk).rgb() & 0xFFFFFF); }));
}

TEST_F(GSensorPanel, CursorFollowsThePlayingFrame) {
    struct Step {
        int frame;
        int cursor;        // after the step
        int headerDraws;   // since the scenario began
        int headerSample;  // the sample the header shows, -1 for "not redrawn"
    };
    struct Scenario {
        const char* name;
        std::vector<uint16_t> times;
        std::vector<Step> steps;
    };
    const std::vector<Scenario> scenarios = {
        {"reaching the next sample shows the one left, then moves on",
         {0, 3, 6},
         {{0, 0, 1, 0}, {1, 0, 1, -1}, {2, 0, 1, -1}, {3, 1, 2, 0}, {4, 1, 2, -1}, {6, 1, 3, 1}}},
        {"below the first sample and beyond the last",
         {5, 10, 15},
         {{2, 0, 0, -1}, {100, 2, 0, -1}, {12, 1, 0, -1}, {10, 1, 1, 1}, {0, 0, 1, -1}}},
        {"a jump is searched from the start",
         {0, 3, 6, 9, 12},
         {{10, 3, 0, -1}, {12, 3, 1, 3}, {4, 1, 1, -1}, {6, 2, 2, 1}}},
        {"one sample only stores the x", {4}, {{4, 0, 0, -1}, {9, 0, 0, -1}}},
    };
    for (const Scenario& sc : scenarios) {
        SCOPED_TRACE(sc.name);
        auto panel = Panel();
        std::vector<GSENSOR_VALENTRY> s;
        for (size_t i = 0; i < sc.times.size(); ++i)
            s.push_back(GSENSOR_VALENTRY{sc.times[i], int16_t(64 * (i + 1)), 0, 0});
        Load(*panel, s);
        const int before = panel->HeaderDraws();
        for (const Step& st : sc.steps) {
            SCOPED_TRACE("frame " + std::to_string(st.frame));
            panel->SetPlayTime(200.7, st.frame);
            EXPECT_EQ(panel->CursorX(), 200);
            EXPECT_EQ(panel->Cursor(), st.cursor);
            EXPECT_EQ(panel->HeaderDraws() - before, st.headerDraws);
            if (st.headerSample >= 0) {
                EXPECT_DOUBLE_EQ(panel->HeaderValues()[0], (st.headerSample + 1) * 0.125);
            }
        }
        // A new file puts the cursor back on its first sample.
        Load(*panel, s);
        EXPECT_EQ(panel->Cursor(), 0);
    }
}

// A paint draws again only what changed since the last one: the curves while the cursor stays
// within one sample, the tick's old place, the header band the curves reach into. What it shows
// must be what a paint from nothing shows (a colour set again redraws the whole chart).
TEST_F(GSensorPanel, PaintsInBetweenLeaveNoTrace) {
    auto panel = Panel(637, 54);
    std::vector<GSENSOR_VALENTRY> s;
    for (int i = 0; i < 80; ++i) {
        // Large enough for the curves to reach into the header band.
        s.push_back(GSENSOR_VALENTRY{static_cast<uint16_t>(i * 10), int16_t(1000 * std::sin(i)),
                                     int16_t(-900 * std::cos(i * 0.5)), int16_t(200 * i % 700)});
    }
    Load(*panel, s);
    const int chartRows = panel->height() - CGSensor::kHeaderHeight;
    auto chart = [&] {
        return panel->MemImage().copy(0, CGSensor::kHeaderHeight, panel->width(), chartRows);
    };
    for (int frame = 0; frame <= 400; frame += 2) {
        panel->SetPlayTime(30 + frame * 1.3, frame);
        panel->repaint();
        // Three paints into a sample: the two before it moved only the tick.
        if (frame % 50 != 6) continue;
        SCOPED_TRACE("frame " + std::to_string(frame));
        const QImage painted = chart();
        panel->SetBkColor(kBk);
        panel->repaint();
        ASSERT_EQ(painted, chart());
    }
}

TEST_F(GSensorPanel, StepAndBaselineFollowTheWindow) {
    struct Case {
        int width, samples;
        double pixelsPerSample;
        int step;
    };
    const Case cases[] = {
        {1000, 1800, 1000.0 / 1800, 4}, {1000, 100, 10, 12}, {1000, 250, 4, 6}, {637, 1, 637, 639}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.samples) + " samples in " + std::to_string(c.width));
        auto panel = Panel(c.width);
        Load(*panel, Samples(c.samples, 3, 0, 0, 0));
        EXPECT_DOUBLE_EQ(panel->PixelsPerSample(), c.pixelsPerSample);
        EXPECT_EQ(CGSensor::StepOf(panel->PixelsPerSample()), c.step);
    }
    auto panel = Panel(1000, 54);
    EXPECT_EQ(panel->Baseline(), 34);
    panel->SetViewSize(0);
    EXPECT_EQ(panel->Baseline(), 22);
    panel->SetViewSize(4);
    EXPECT_EQ(panel->Baseline(), 34);
}

TEST_F(GSensorPanel, TickAndCurvesAppearOnlyPastTheLeftEdge) {
    auto empty = Panel();
    const QImage ref = Shot(*empty);
    auto panel = Panel();
    // x +10 pixels, y -10, z far beyond the range: held at +16.
    Load(*panel, Samples(100, 3, 640, -640, 3000));
    const int base = panel->Baseline();
    const int rowX = base - 10, rowY = base + 10, rowZ = base - 16, rowFree = base - 4;
    for (int row : {rowX, rowY, rowZ, rowFree})
        ASSERT_LT(qRed(At(ref, 500, row)), 255) << "the strip itself is not that bright";

    struct Case {
        int cursorX;
        int frame;
        bool tick;
    };
    const Case cases[] = {
        {300, 0, true}, {21, 0, true}, {20, 0, false}, {5, 0, false}, {400, 150, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE("cursor x " + std::to_string(c.cursorX));
        panel->SetPlayTime(c.cursorX, c.frame);
        const QImage shot = Shot(*panel);
        // The tick: yellow merged over the strip, from y 50 up, nowhere else in its rows.
        const QRgb tick = At(shot, c.cursorX, rowFree);
        EXPECT_EQ(qRed(tick) == 255 && qGreen(tick) == 255, c.tick);
        EXPECT_EQ(At(shot, c.cursorX - 1, rowFree), At(ref, c.cursorX - 1, rowFree));
        EXPECT_EQ(At(shot, 400, CGSensor::kHeaderHeight), At(ref, 400, CGSensor::kHeaderHeight));
        // The curves in their colours, merged over what lies below; nothing left of x 20.
        for (int x : {25, 200, 700, 960}) {
            SCOPED_TRACE("x " + std::to_string(x));
            EXPECT_EQ(qRed(At(shot, x, rowX)), 255);
            EXPECT_EQ(qGreen(At(shot, x, rowY)), 255);
            const QRgb z = At(shot, x, rowZ);
            EXPECT_EQ(qBlue(z), 255);
            EXPECT_GE(qRed(z), 0x80);
            EXPECT_GE(qGreen(z), 0x80);
            EXPECT_EQ(At(shot, x, rowZ - 1), At(ref, x, rowZ - 1));
        }
        for (int x = 0; x < 20; ++x)
            for (int row : {rowX, rowY, rowZ})
                ASSERT_EQ(At(shot, x, row), At(ref, x, row)) << x << "," << row;
    }
    panel->grab().save(ShotPath("gsensor_panel_docked.png"));
}

TEST_F(GSensorPanel, NothingIsDrawnWithoutSamples) {
    auto empty = Panel();
    const QImage ref = Shot(*empty);
    auto panel = Panel();
    panel->SetPlayTime(300, 5);
    EXPECT_EQ(Shot(*panel), ref);
    // Samples drawn, then a file without G-sensor data: cleared at once, the header band stays.
    Load(*panel, Samples(50, 3, 400, 200, -100));
    panel->SetPlayTime(300, 0);
    const QImage drawn = Shot(*panel);
    EXPECT_NE(drawn, ref);
    panel->SetSource(HeaderOf(0));
    EXPECT_EQ(panel->DrawCount(), 0);
    panel->SetPlayTime(300, 3);
    const QImage cleared = Shot(*panel);
    EXPECT_EQ(cleared.copy(0, CGSensor::kHeaderHeight, 1000, 54 - CGSensor::kHeaderHeight),
              ref.copy(0, CGSensor::kHeaderHeight, 1000, 54 - CGSensor::kHeaderHeight));
    EXPECT_EQ(cleared.copy(0, 0, 1000, CGSensor::kHeaderHeight),
              drawn.copy(0, 0, 1000, CGSensor::kHeaderHeight));
}

TEST_F(GSensorPanel, DrawsOnlyTheSamplesThatArrived) {
    struct Case {
        size_t announced, delivered, drawn;
    };
    // A header that promises more than its block holds (a damaged or crafted file), one that
    // promises fewer, and a long recording past any fixed table size.
    const Case cases[] = {{40000, 120, 120}, {30, 120, 30}, {9000, 9000, 9000}, {0, 50, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.announced) + " announced, " + std::to_string(c.delivered) +
                     " delivered");
        auto panel = Panel();
        const auto s = Samples(static_cast<int>(c.delivered), 3, 640, -640, 64);
        panel->SetSource(HeaderOf(c.announced));
        EXPECT_EQ(panel->AnnouncedCount(), static_cast<int>(c.announced));
        panel->SetSamples(s.data(), s.size());
        panel->ScaleToWindow();
        EXPECT_EQ(panel->DrawCount(), static_cast<int>(c.drawn));
        // Every frame, up to well past the last sample, and a paint after each.
        for (int frame : {0, 3, 60, 359, 360, 65535}) {
            panel->SetPlayTime(500, frame);
            Shot(*panel);
        }
        if (c.drawn > 0) {
            EXPECT_EQ(panel->Cursor(), static_cast<int>(c.drawn) - 1);
            EXPECT_EQ(qRed(At(Shot(*panel), 480, panel->Baseline() - 10)), 255);
        }
    }
    // Samples without a header first go nowhere.
    auto panel = Panel();
    const auto s = Samples(10, 3, 1, 1, 1);
    panel->SetSamples(s.data(), s.size());
    panel->ScaleToWindow();
    EXPECT_EQ(panel->DrawCount(), 0);
}

TEST_F(GSensorPanel, SystemColourRefillsTheWholePictureAndZeroesTheHeader) {
    auto panel = Panel();
    Load(*panel, Samples(20, 3, -512, 256, 0));
    panel->SetPlayTime(300, 0);
    Shot(*panel);
    EXPECT_NE(panel->HeaderValues()[0], 0);
    panel->SetBkColor(CGSensor::kSysBtnFace);
    const QImage shot = Shot(*panel);
    const QRgb face = panel->palette().color(QPalette::Button).rgb() & 0xFFFFFF;
    EXPECT_EQ(panel->BkColor(), kxp::ToColorRef(QColor(face)));
    EXPECT_EQ(At(shot, 600, 4), face);
    EXPECT_EQ(At(shot, 600, 53), face);  // below the strip
    for (double v : {panel->HeaderValues()[0], panel->HeaderValues()[1], panel->HeaderValues()[2]})
        EXPECT_EQ(v, 0);
}

TEST_F(GSensorPanel, CloseAsksTheOwnerAndDoubleClickDoesNothing) {
    auto panel = Panel(474, 296);
    Load(*panel, Samples(200, 3, 300, -200, 64));
    panel->SetPlayTime(237, 300);
    panel->grab().save(ShotPath("gsensor_panel_floating.png"));
    QTest::mouseDClick(panel.get(), Qt::LeftButton, {}, QPoint(100, 30));
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(panel->close() == false);  // the owner decides
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(owner.received, std::vector<uint32_t>{UWM_SHOW_GSENSOR});
}

}  // namespace
