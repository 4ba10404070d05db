#pragma once
// One QApplication per test program, made on first use (the tests run on the offscreen platform),
// the event loop run until a condition holds, and the pictures widget tests draw and read.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QWidget>
#include <functional>

#include <unistd.h>

#include "support/WaitUntil.h"

// The application object lives until the process ends: destroying it from a static destructor
// would run after Qt's own statics are gone.
inline QApplication& TestApp() {
    static int argc = 1;
    static char name[] = "kxtest";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// The application on an offscreen screen of the given size (first call in the program only: the
// platform reads its screen layout when the application is made). Test programs run side by
// side, so each writes a layout file of its own, whole, before the platform reads it.
inline QApplication& TestAppWithScreen(int width, int height) {
    const QString config = QDir::temp().filePath(
        QString("kx_screen_%1x%2_%3.json").arg(width).arg(height).arg(qint64(getpid())));
    QSaveFile f(config);
    if (f.open(QIODevice::WriteOnly)) {
        f.write(QString(R"({"screens":[{"name":"s","x":0,"y":0,"width":%1,"height":%2,)"
                        R"("logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})")
                    .arg(width)
                    .arg(height)
                    .toLatin1());
        f.commit();
    }
    static QByteArray platform;
    platform = ("offscreen:configfile=" + config).toLocal8Bit();
    qputenv("QT_QPA_PLATFORM", platform);
    QApplication& app = TestApp();  // the platform has read the file now
    QFile::remove(config);
    return app;
}

// Runs the event loop until done() holds or timeoutMs has passed; returns done().
inline bool ProcessUntil(const std::function<bool()>& done, int timeoutMs = kxtest::kEventBoundMs) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents();
    }
    return done();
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
