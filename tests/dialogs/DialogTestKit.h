#pragma once
// What the window tests share: a dialog's control found by its id, and where screenshots go.
#include <QByteArray>
#include <QDir>
#include <QString>
#include <QWidget>

#include "app/controls/ControlId.h"

template <class W>
W* Control(QWidget& dlg, int id) {
    for (W* w : dlg.findChildren<W*>())
        if (GetControlId(w) == id) return w;
    return nullptr;
}

// $KX_BINARY_DIR/screenshots/name, the folder made when needed.
inline QString ShotPath(const QString& name) {
    const QByteArray bin = qgetenv("KX_BINARY_DIR");
    QDir dir(bin.isEmpty() ? QDir::currentPath() : QString::fromLocal8Bit(bin));
    dir.mkpath("screenshots");
    return QDir(dir.filePath("screenshots")).filePath(name);
}
