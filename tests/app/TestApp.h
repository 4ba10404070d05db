#pragma once
// One QApplication per test program, made on first use (the tests run on the offscreen platform).
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>

// The application object lives until the process ends: destroying it from a static destructor
// would run after Qt's own statics are gone.
inline QApplication& TestApp() {
    static int argc = 1;
    static char name[] = "kxtest";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// A strip of `frames` solid frames of the given colours, each `fw` x `h`.
inline QImage SolidStrip(std::initializer_list<QColor> colours, int fw, int h) {
    QImage strip(int(colours.size()) * fw, h, QImage::Format_ARGB32);
    QPainter p(&strip);
    int x = 0;
    for (const QColor& c : colours) {
        p.fillRect(x, 0, fw, h, c);
        x += fw;
    }
    return strip;
}

inline QRgb PixelOf(QWidget& w, int x, int y) {
    return w.grab().toImage().pixel(x, y) & 0xFFFFFF;
}

// First member of a fixture that owns widgets, so the application exists before them.
struct WithApp {
    WithApp() { TestApp(); }
};
