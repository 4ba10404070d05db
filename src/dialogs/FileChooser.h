#pragma once
// The open-file and folder pickers of the tool dialogs, replaceable so that tests answer them
// without a modal loop. Without an installed answer the Qt dialogs are shown.
#include <QString>
#include <functional>

class QWidget;

class FileChooser {
public:
    enum class Kind { OpenFile, Folder };
    // (kind, title, starting folder or filter) -> the chosen path, empty for Cancel.
    using Answer = std::function<QString(Kind, const QString&, const QString&)>;
    static void Install(Answer answer);  // empty: the Qt dialogs again

    static QString OpenFile(QWidget* owner, const QString& title, const QString& filter);
    static QString Folder(QWidget* owner, const QString& title, const QString& start);
};
