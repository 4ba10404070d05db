#pragma once
// The fonts of the windows' texts, for the UI language.
//
// The windows name the faces of their layouts: the dialog faces of Windows ("MS Shell Dlg",
// "Microsoft Sans Serif", "Tahoma") and "Arial". The layouts were made for letters of those
// widths, so each of them is Liberation Sans here, whose letters are as wide as Arial's. What that
// face has no letters for comes from Noto: Arabic from its user-interface cut, whose lines are no
// taller than Latin ones (the layouts' controls are one Latin line high), and Chinese, Japanese
// and Korean from the CJK face in the forms of the UI language (a Han character is drawn
// differently in Japanese, Korean, simplified and traditional Chinese). In those three languages
// the CJK face comes first, for the Latin letters too, as on a Windows of that language, whose
// dialog face is its CJK face.
#include <QFont>
#include <QString>
#include <QStringList>
#include <cstdint>

// The families a font of `face` asks for in the UI language `langId`, best first.
QStringList UiFontFamilies(const QString& face, uint16_t langId);

// A font of `face`, `pixelSize` pixels high (the em), for the current UI language.
QFont UiFont(const QString& face, int pixelSize, int weight = 400, bool italic = false);

// The application's own font gets the fallbacks of the current UI language (message boxes, menus
// and the windows that keep the desktop's font). Call once the application object exists.
void InstallUiFonts();

// After a change of the UI language: the application font and every window font made for the old
// language (UiFont, InstallUiFonts) ask for the new language's fonts. Nothing to do without an
// application object, or off its thread.
void RetargetUiFonts(uint16_t oldLangId, uint16_t newLangId);
