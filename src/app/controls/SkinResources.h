#pragma once
// Skin pictures by bitmap id (see SkinTable.h). Buttons and the dialog background may be replaced
// by files in the "UI" folder beside the program; everything else is built in.
#include <QIcon>
#include <QImage>
#include <QString>

// The folder searched for replacement pictures; by default "UI" beside the executable.
QString SkinUiFolder();
void SetSkinUiFolder(const QString& folder);  // tests; an empty text restores the default

// A replacement file of the UI folder ("bg.bmp", "Play.bmp"); a null image when absent or
// unreadable.
QImage LoadSkinUiFile(const QString& fileName);
// The built-in picture of a bitmap id; a null image for an unknown id.
QImage LoadSkinBuiltin(int id);
// What a skinned control shows for a bitmap id: the replacement file for the ids that have one,
// else the built-in picture.
QImage LoadSkinImage(int id);
// Width and height of a bitmap id's picture; false for an unknown id.
bool GetSkinBitmapSize(int id, int& width, int& height);
// Icon resources (133 application, 191 speaker).
QIcon LoadSkinIcon(int iconId);
