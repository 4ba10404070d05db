#include "platform/qt/QtFileDialogs.h"

#include <QFileDialog>
#include <QStringList>
#include <atomic>

namespace kxp {

namespace {

class QtDialogs final : public FileDialogService {
public:
    QString OpenFile(QWidget* owner, const QString& title, const QString& filter) override {
        return QFileDialog::getOpenFileName(owner, title, {}, QtFilterOf(filter));
    }
    QString SaveFile(QWidget* owner, const QString& title, const QString& filter,
                     const QString& name) override {
        // The callers ask about replacing a file themselves.
        return QFileDialog::getSaveFileName(owner, title, name, QtFilterOf(filter), nullptr,
                                            QFileDialog::DontConfirmOverwrite);
    }
    QString PickFolder(QWidget* owner, const QString& title, const QString& start) override {
        return QFileDialog::getExistingDirectory(owner, title, start, QFileDialog::ShowDirsOnly);
    }
};

std::atomic<FileDialogService*> g_service{nullptr};

}  // namespace

void InstallFileDialogService(FileDialogService* service) {
    g_service = service;
}

FileDialogService& FileDialogs() {
    // Created on first use and kept until exit, so the returned reference outlives the call.
    static QtDialogs qtDialogs;
    FileDialogService* s = g_service.load();
    return s ? *s : qtDialogs;
}

QString QtFilterOf(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList lines;
    // Steps over label and pattern pairs; a last part without a partner is ignored.
    // "A|*.avi;*.mp4||" splits into four parts, the last two empty, and gives "A (*.avi *.mp4)".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty()) break;  // the closing "||"
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        lines << parts[i] + QStringLiteral(" (") + patterns + QLatin1Char(')');
    }
    return lines.join(QStringLiteral(";;"));
}

}  // namespace kxp
