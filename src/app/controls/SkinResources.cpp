/*
 * Turns a skin id or file name into a 32-bit ARGB picture, with a null image standing for every
 * failure. An id is looked up in the skin table, whose entry gives both the replacement file and
 * the resource path. Nothing is cached, so each load reads and decodes again, and a changed folder
 * affects later loads only.
 */
#include "app/controls/SkinResources.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "app/controls/SkinTable.h"

namespace {
QString& UiFolderOverride() {
    static QString folder;
    return folder;
}

// Id 149 gives ":/skin/149_stop.png"; icon 133 is stored as 100133 and gives
// ":/skin/icon133_app_icon.png".
QString BuiltinPath(const SkinEntry& e) {
    return QStringLiteral(":/skin/%1_%2.png")
        .arg(e.id >= kIconIdBase ? QStringLiteral("icon%1").arg(e.id - kIconIdBase)
                                 : QString::number(e.id))
        .arg(QString::fromLatin1(e.name.data(), qsizetype(e.name.size())));
}
}  // namespace

QString SkinUiFolder() {
    if (!UiFolderOverride().isEmpty()) return UiFolderOverride();
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("UI"));
}

void SetSkinUiFolder(const QString& folder) {
    UiFolderOverride() = folder;
}

QImage LoadSkinUiFile(const QString& fileName) {
    const QString path = QDir(SkinUiFolder()).filePath(fileName);
    const QFileInfo info(path);
    if (!info.isFile()) return QImage();
    QImage image(path);
    if (image.isNull()) return QImage();
    return image.convertToFormat(QImage::Format_ARGB32);
}

QImage LoadSkinBuiltin(int id) {
    const SkinEntry* e = FindSkinEntry(id);
    if (!e) return QImage();
    QImage image(BuiltinPath(*e));
    if (image.isNull()) return QImage();
    return image.convertToFormat(QImage::Format_ARGB32);
}

QImage LoadSkinImage(int id) {
    const SkinEntry* e = FindSkinEntry(id);
    if (e && !e->uiFile.empty()) {
        QImage file =
            LoadSkinUiFile(QString::fromLatin1(e->uiFile.data(), qsizetype(e->uiFile.size())));
        if (!file.isNull()) return file;
    }
    return LoadSkinBuiltin(id);
}

// Decodes the whole picture, so a replacement file reports its own size, not the table's. On
// failure width and height keep their old values.
bool GetSkinBitmapSize(int id, int& width, int& height) {
    const QImage image = LoadSkinImage(id);
    if (image.isNull()) return false;
    width = image.width();
    height = image.height();
    return true;
}

QIcon LoadSkinIcon(int iconId) {
    const QImage image = LoadSkinBuiltin(IconSkinId(iconId));
    if (image.isNull()) return QIcon();
    QIcon icon;
    icon.addPixmap(QPixmap::fromImage(image));
    // Only smaller copies are added: a 48-pixel icon gains 16 and 32, a 16-pixel one gains
    // neither.
    for (int size : {16, 32})
        if (image.width() > size)
            icon.addPixmap(QPixmap::fromImage(
                image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    return icon;
}
