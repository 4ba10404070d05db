// paint_floor: what the desktop itself charges for showing a video, apart from anything of ours.
// A bare Qt window of the main window's size holds one opaque panel of the video panel's size,
// which draws a picture of its size on every repaint, asked FPS times a second as the video
// panel is asked by each presentation: the same paint path (Qt's backing store, the X server's
// shared memory, the event loop waking) with no decoder, control or text. Run by
// bench/window.sh beside the window, against the same headless player.
//   paint_floor_bench SECONDS [PANEL_WIDTH PANEL_HEIGHT [FPS]]
// Last line: "paint_floor: paints P cpu_per_s C".

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>

#include "ProcessTimes.h"

namespace {

class Panel : public QWidget {
public:
    Panel(QWidget* parent, int w, int h) : QWidget(parent), m_picture(w, h, QImage::Format_RGB32) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        resize(w, h);
        for (int y = 0; y < h; ++y) {
            auto* row = reinterpret_cast<QRgb*>(m_picture.scanLine(y));
            for (int x = 0; x < w; ++x) row[x] = qRgb(x & 0xFF, y & 0xFF, (x ^ y) & 0xFF);
        }
    }
    long paints = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        ++paints;
        QPainter(this).drawImage(0, 0, m_picture);
    }

private:
    QImage m_picture;
};

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    const int w = argc > 3 ? std::atoi(argv[2]) : 640;
    const int h = argc > 3 ? std::atoi(argv[3]) : 240;
    const int fps = argc > 4 ? std::atoi(argv[4]) : 30;
    if (seconds <= 0 || w <= 0 || h <= 0 || fps <= 0) {
        std::fprintf(stderr, "usage: paint_floor_bench SECONDS [PANEL_WIDTH PANEL_HEIGHT [FPS]]\n");
        return 2;
    }
    QApplication app(argc, argv);
    QWidget window;
    window.resize(936, 505);  // the main window in its first view
    Panel panel(&window, w, h);
    panel.move(8, 36);
    window.show();

    QTimer frames;
    frames.setTimerType(Qt::PreciseTimer);
    QObject::connect(&frames, &QTimer::timeout, &panel, [&panel] { panel.update(); });
    double cpu0 = 0;
    long paints0 = 0;
    QElapsedTimer wall;
    // A second to settle (the first expose, the backing store made), then the measured run.
    QTimer::singleShot(1000, [&] {
        frames.start(1000 / fps);
        cpu0 = ProcessCpuSeconds();
        paints0 = panel.paints;
        wall.start();
    });
    QTimer::singleShot(1000 + seconds * 1000, Qt::PreciseTimer, &app, &QApplication::quit);
    app.exec();
    const double s = double(wall.nsecsElapsed()) / 1e9;
    std::printf("a %dx%d panel in a bare window, repainted %d times a second\n", w, h, fps);
    std::printf("paint_floor: paints %ld cpu_per_s %.3f\n", panel.paints - paints0,
                s > 0 ? (ProcessCpuSeconds() - cpu0) / s : 0);
    return 0;
}
