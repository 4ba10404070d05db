// The video panel on a real X server (a virtual display): the play thread's presentations go
// through shared memory straight to the panel's X window, with no repaint of the widget, and
// what the server shows is the panel's front image, pixel for pixel, inside the panel's edge.
// Exposure, a new size and a new X window (a panel made a window of its own, as full screen
// does) keep it so.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <atomic>
#include <thread>

#include "platform/display/Display.h"
#include "platform/qt/QtDisplay.h"
#include "platform/qt/XShmPresenter.h"
#include "support/TestApp.h"

using kxp::Rect;

namespace {

constexpr int kEdge = 2;
constexpr QRgb kEdgeColour = 0xFFC03020;

// A panel that paints its edge, as the program's panel does, and counts its paints.
class CountingPanel : public kxp::QtVideoPanel {
public:
    explicit CountingPanel(QWidget* parent = nullptr) : QtVideoPanel(parent) {
        SetClientEdge(kEdge);
    }
    std::atomic<int> paints{0};

protected:
    void paintEvent(QPaintEvent*) override {
        ++paints;
        QPainter p(this);
        p.fillRect(rect(), QColor::fromRgb(kEdgeColour));
        PaintFront(p);
    }
};

// What the X server shows where the widget is.
QImage OnServer(QWidget& w) {
    const QPoint at = w.mapToGlobal(QPoint(0, 0));
    return w.screen()
        ->grabWindow(0, at.x(), at.y(), w.width(), w.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// The client area as the server shows it equals the front image.
bool ServerShowsFront(CountingPanel& panel) {
    const QImage shown = OnServer(panel);
    const QImage front = panel.FrontImage();
    if (front.isNull() || shown.size() != panel.size()) return false;
    return shown.copy(panel.ClientArea()) == front;
}

// What the server shows inside the panel's edge.
QImage ClientOnServer(CountingPanel& panel) {
    return OnServer(panel).copy(panel.ClientArea());
}

// The rectangle r of a surface, as an image.
QImage PartOf(kxp::DisplaySurface& s, const Rect& r) {
    uint8_t* bits = nullptr;
    int pitch = 0;
    QImage out(r.Width(), r.Height(), QImage::Format_RGB32);
    if (s.Lock(&bits, &pitch) != 32) return QImage();
    for (int y = 0; y < r.Height(); ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(bits + size_t(r.top + y) * pitch);
        for (int x = 0; x < r.Width(); ++x) out.setPixel(x, y, 0xFF000000u | row[r.left + x]);
    }
    s.Unlock();
    return out;
}

// Covers the window with another and takes that away: the panel is exposed.
void Expose(QWidget& top) {
    QWidget cover;
    cover.setWindowFlags(Qt::FramelessWindowHint);
    cover.setGeometry(QRect(top.mapToGlobal(QPoint(0, 0)), top.size()));
    cover.setAutoFillBackground(true);
    cover.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&cover));
    cover.hide();
}

// A surface of 640 x 480: green on the left half, blue on the right, a white dot at (10, 10).
std::unique_ptr<kxp::DisplaySurface> TestSurface(kxp::DisplayDevice& device) {
    kxp::SurfaceResult res;
    auto s = device.CreateSurface(640, 480, &res);
    if (!s) return s;
    uint8_t* bits = nullptr;
    int pitch = 0;
    if (s->Lock(&bits, &pitch) != 32) return nullptr;
    for (int y = 0; y < 480; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(bits + size_t(y) * pitch);
        for (int x = 0; x < 640; ++x) row[x] = x < 320 ? 0x0000FF00u : 0x000000FFu;
    }
    reinterpret_cast<uint32_t*>(bits + size_t(10) * pitch)[10] = 0x00FFFFFFu;
    s->Unlock();
    return s;
}

class QtDisplayX11 : public ::testing::Test {
protected:
    void SetUp() override {
        TestApp();
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X server (run through run_on_xvfb.sh)";
        // The virtual display has MIT-SHM: the presentations must take the straight way.
        ASSERT_NE(kxp::XShmPresenter::Instance(), nullptr);
        kxp::InstallQtDisplay();
    }
    void TearDown() override { kxp::InstallDisplayFactory({}); }

    // A panel at the place in a shown window, a device on it and the test surface.
    void ShowPanel(const QRect& place) {
        m_top = std::make_unique<QWidget>();
        m_top->resize(400, 300);
        m_panel = new CountingPanel(m_top.get());
        m_panel->setGeometry(place);
        m_top->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_top.get()));
        // Activation repaints widgets whose colours change with it: over before any count.
        m_top->activateWindow();
        (void)QTest::qWaitForWindowActive(m_top.get());
        m_device = kxp::CreateDisplayDevice();
        ASSERT_TRUE(m_device->Open(m_panel->Handle()));
        m_surface = TestSurface(*m_device);
        ASSERT_TRUE(m_surface);
    }

    // Presents srcRect of the surface into dst (client coordinates) from another thread.
    static bool PresentFromPlayThread(kxp::DisplayDevice& device, kxp::DisplaySurface& surface,
                                      const Rect& dst, const Rect& srcRect, bool rotate) {
        Rect client;
        if (!device.ClientRectOnScreen(&client)) return false;
        bool ok = false;
        std::thread player([&] {
            ok = device.Blit(Rect{client.left + dst.left, client.top + dst.top,
                                  client.left + dst.right, client.top + dst.bottom},
                             surface, srcRect, rotate);
        });
        player.join();
        return ok;
    }

    std::unique_ptr<QWidget> m_top;  // made once the application is
    CountingPanel* m_panel = nullptr;
    std::unique_ptr<kxp::DisplayDevice> m_device;
    std::unique_ptr<kxp::DisplaySurface> m_surface;
};

TEST_F(QtDisplayX11, PresentationsReachTheWindowStraightAndKeepTheEdge) {
    ShowPanel(QRect(20, 30, 324, 244));
    if (HasFatalFailure()) return;
    CountingPanel* panel = m_panel;
    kxp::DisplayDevice* device = m_device.get();
    kxp::DisplaySurface* surface = m_surface.get();
    ASSERT_TRUE(ProcessUntil([&] { return panel->paints > 0 && ServerShowsFront(*panel); }));

    // A whole picture, then a turned part of it over the left quarter: each reaches the
    // server as the front image holds it, and the widget paints nothing for them.
    ProcessUntil([] { return false; }, 100);
    const int paints = panel->paints;
    ASSERT_TRUE(PresentFromPlayThread(*device, *surface, Rect{0, 0, 320, 240}, Rect{0, 0, 640, 480},
                                      false));
    ASSERT_TRUE(ProcessUntil([&] { return ServerShowsFront(*panel); }));
    EXPECT_EQ(panel->FrontImage().pixel(5, 5), 0xFF000000u | 0xFFFFFFu) << "the white dot";
    EXPECT_EQ(panel->FrontImage().pixel(100, 100), 0xFF00FF00u);
    EXPECT_EQ(panel->FrontImage().pixel(250, 100), 0xFF0000FFu);
    ASSERT_TRUE(
        PresentFromPlayThread(*device, *surface, Rect{0, 0, 80, 240}, Rect{0, 0, 640, 480}, true));
    ASSERT_TRUE(ProcessUntil([&] {
        return ServerShowsFront(*panel) && panel->FrontImage().pixel(20, 100) == 0xFF0000FFu;
    }));
    ProcessUntil([] { return false; }, 200);
    EXPECT_EQ(panel->paints, paints) << "a presentation repainted the widget";
    const QImage shown = OnServer(*panel);
    EXPECT_EQ(shown.pixel(0, 0), kEdgeColour);
    EXPECT_EQ(shown.pixel(panel->width() - 1, panel->height() - 1), kEdgeColour);
    EXPECT_EQ(shown.pixel(kEdge + 100, kEdge + 100), 0xFF00FF00u);

    // Covered and shown again, the window is painted from the front image.
    Expose(*m_top);
    ASSERT_TRUE(ProcessUntil([&] { return ServerShowsFront(*panel); }));

    // Cleared: black on the server too.
    ASSERT_TRUE(device->ClearPrimary());
    ASSERT_TRUE(ProcessUntil([&] {
        return ServerShowsFront(*panel) &&
               OnServer(*panel).pixel(kEdge + 100, kEdge + 100) == 0xFF000000u;
    }));
}

// A part of the surface at its own size over the whole client area (the player's usual frame)
// is put from the surface, with no copy into the front image; exposures, blits over a part of
// the area and the surface's end keep what the window shows right.
TEST_F(QtDisplayX11, APictureAtItsOwnSizeGoesFromTheSurfaceStraight) {
    ShowPanel(QRect(20, 30, 324, 244));
    if (HasFatalFailure()) return;
    CountingPanel* panel = m_panel;
    kxp::DisplayDevice* device = m_device.get();
    ASSERT_TRUE(ProcessUntil([&] { return panel->paints > 0 && ServerShowsFront(*panel); }));

    // The front image first holds the whole surface shrunk; then a part at its own size comes.
    ASSERT_TRUE(PresentFromPlayThread(*device, *m_surface, Rect{0, 0, 320, 240},
                                      Rect{0, 0, 640, 480}, false));
    ASSERT_TRUE(ProcessUntil([&] { return ServerShowsFront(*panel); }));
    ProcessUntil([] { return false; }, 100);
    const int paints = panel->paints;
    const Rect part{10, 10, 330, 250};  // the white dot at its top left, blue at its right end
    const QImage expected = PartOf(*m_surface, part);
    ASSERT_EQ(expected.pixel(0, 0), 0xFFFFFFFFu);
    ASSERT_TRUE(PresentFromPlayThread(*device, *m_surface, Rect{0, 0, 320, 240}, part, false));
    ASSERT_TRUE(ProcessUntil([&] { return ClientOnServer(*panel) == expected; }));

    // An exposure shows that picture, not the shrunk one the front image held before.
    Expose(*m_top);
    ProcessUntil([] { return false; }, 200);
    EXPECT_EQ(ClientOnServer(*panel), expected);
    EXPECT_EQ(panel->paints, paints) << "a presentation repainted the widget";

    // A turned blit over the left quarter: the rest of the area keeps the straight picture.
    ASSERT_TRUE(PresentFromPlayThread(*device, *m_surface, Rect{0, 0, 80, 240},
                                      Rect{0, 0, 640, 480}, true));
    ASSERT_TRUE(ProcessUntil([&] { return ServerShowsFront(*panel); }));
    EXPECT_EQ(panel->FrontImage().pixel(20, 100), 0xFF0000FFu);
    EXPECT_EQ(panel->FrontImage().copy(80, 0, 240, 240), expected.copy(80, 0, 240, 240));

    // The surface ends right after a straight presentation: the window still has its picture.
    ASSERT_TRUE(PresentFromPlayThread(*device, *m_surface, Rect{0, 0, 320, 240}, part, false));
    ASSERT_TRUE(ProcessUntil([&] { return ClientOnServer(*panel) == expected; }));
    m_surface.reset();
    Expose(*m_top);
    ProcessUntil([] { return false; }, 200);
    EXPECT_EQ(ClientOnServer(*panel), expected);
    EXPECT_EQ(panel->FrontImage(), expected);
}

// A black fill of a surface made by the device gives its pages back and reads as black; a
// colour fill paints every pixel.
TEST_F(QtDisplayX11, SurfaceFills) {
    ShowPanel(QRect(20, 30, 324, 244));
    if (HasFatalFailure()) return;
    ASSERT_TRUE(m_surface->Fill(0));
    EXPECT_EQ(PartOf(*m_surface, Rect{0, 0, 640, 480}).pixel(10, 10), 0xFF000000u);
    ASSERT_TRUE(m_surface->Fill(0x00123456u));
    const QImage all = PartOf(*m_surface, Rect{0, 0, 640, 480});
    EXPECT_EQ(all.pixel(0, 0), 0xFF123456u);
    EXPECT_EQ(all.pixel(639, 479), 0xFF123456u);
    ASSERT_TRUE(m_surface->Fill(0));
    EXPECT_EQ(PartOf(*m_surface, Rect{0, 0, 640, 480}).pixel(639, 479), 0xFF000000u);
}

TEST_F(QtDisplayX11, ANewSizeOrANewWindowKeepsThePicturesComing) {
    ShowPanel(QRect(10, 10, 204, 154));
    if (HasFatalFailure()) return;
    CountingPanel* panel = m_panel;
    kxp::DisplayDevice* device = m_device.get();
    kxp::DisplaySurface* surface = m_surface.get();

    // The play thread presents on while the panel changes size on the user-interface thread.
    std::atomic<bool> stop{false};
    std::atomic<int> frames{0};
    std::thread player([&] {
        while (!stop) {
            Rect client;
            if (device->ClientRectOnScreen(&client))
                device->Blit(client, *surface, Rect{0, 0, 640, 480}, frames % 2 == 1);
            ++frames;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    for (int i = 0; i < 6; ++i) {
        panel->resize(204 + 30 * (i % 3), 154 + 20 * (i % 2));
        const int at = frames;
        ProcessUntil([&] { return frames > at + 5; });
    }
    stop = true;
    player.join();
    ASSERT_TRUE(PresentFromPlayThread(*device, *surface, Rect{0, 0, 2000, 2000},
                                      Rect{0, 0, 640, 480}, false));
    ASSERT_TRUE(ProcessUntil([&] { return ServerShowsFront(*panel); }));

    // Made a window of its own, as full screen does: the pictures reach it there the same way.
    panel->setParent(nullptr);
    panel->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    panel->setGeometry(600, 400, 324, 244);
    panel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    ProcessUntil([] { return false; }, 100);
    const int paints = panel->paints;
    ASSERT_TRUE(
        PresentFromPlayThread(*device, *surface, Rect{0, 0, 320, 240}, Rect{0, 0, 640, 480}, true));
    ASSERT_TRUE(ProcessUntil([&] {
        return ServerShowsFront(*panel) && panel->FrontImage().pixel(100, 100) == 0xFF0000FFu;
    }));
    EXPECT_EQ(panel->paints, paints);
    delete panel;
    // The panel is gone: the device's blits fail quietly.
    EXPECT_TRUE(device->Blit(Rect{0, 0, 10, 10}, *surface, Rect{0, 0, 10, 10}, false));
}

}  // namespace
