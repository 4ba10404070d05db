#pragma once
// One QApplication for a whole test executable (offscreen platform), made on first use and kept
// to the end of the process.
#include <QApplication>
#include <QElapsedTimer>
#include <functional>

#include "support/WaitUntil.h"

// Fontconfig keeps a few blocks of its cache to the end of the process on purpose; they are no
// leak of ours. (Each test executable has one translation unit, so this is defined once.)
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

inline QApplication& TestApp() {
    static int argc = 1;
    static char name[] = "kxtest";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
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
