/*
 * Each picker asks the installed answer function first and shows a Qt dialog only when there is
 * none; both return an empty string for Cancel.
 */
#include "dialogs/FileChooser.h"

#include <QFileDialog>

namespace {
// The one slot shared by both pickers, built on first use, so Install works even during static
// initialisation.
FileChooser::Answer& Installed() {
    static FileChooser::Answer answer;
    return answer;
}
}  // namespace

void FileChooser::Install(Answer answer) {
    Installed() = std::move(answer);
}

QString FileChooser::OpenFile(QWidget* owner, const QString& title, const QString& filter) {
    if (Installed()) return Installed()(Kind::OpenFile, title, filter);
    QFileDialog dlg(owner, title, QString(), filter);
    dlg.setFileMode(QFileDialog::ExistingFile);
    dlg.setOption(QFileDialog::ReadOnly, false);
    dlg.setDefaultSuffix(QStringLiteral("bin"));
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return {};
    return dlg.selectedFiles().first();
}

QString FileChooser::Folder(QWidget* owner, const QString& title, const QString& start) {
    if (Installed()) return Installed()(Kind::Folder, title, start);
    return QFileDialog::getExistingDirectory(owner, title, start);
}
