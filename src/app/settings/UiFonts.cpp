#include "app/settings/UiFonts.h"

#include <QApplication>
#include <QFontInfo>
#include <QThread>
#include <QWidget>
#include <algorithm>

#include "app/settings/LangStrings.h"

namespace {

// The faces of Windows' dialogs and Arial: their letters have Arial's widths.
constexpr const char* kWindowsFaces[] = {"MS Shell Dlg",  "MS Shell Dlg 2", "Microsoft Sans Serif",
                                         "MS Sans Serif", "Tahoma",         "Arial"};
constexpr const char* kLatinFace = "Liberation Sans";

bool IsWindowsFace(const QString& face) {
    return std::any_of(std::begin(kWindowsFaces), std::end(kWindowsFaces), [&](const char* f) {
        return face.compare(QLatin1String(f), Qt::CaseInsensitive) == 0;
    });
}

QString CjkFamily(uint16_t langId) {
    switch (langId) {
        case 1028:  // Chinese, Taiwan
        case 5124:  // Chinese, Macao
            return QStringLiteral("Noto Sans CJK TC");
        case 3076:  // Chinese, Hong Kong
            return QStringLiteral("Noto Sans CJK HK");
        default:
            break;
    }
    switch (langId & 0x3FF) {
        case 0x11:
            return QStringLiteral("Noto Sans CJK JP");
        case 0x12:
            return QStringLiteral("Noto Sans CJK KR");
        default:
            return QStringLiteral("Noto Sans CJK SC");
    }
}

QStringList Fallbacks(uint16_t langId) {
    return {CjkFamily(langId), QStringLiteral("Noto Sans Arabic UI"),
            QStringLiteral("Noto Sans Arabic")};
}

bool IsCjkLanguage(uint16_t langId) {
    const uint16_t primary = langId & 0x3FF;
    return primary == 0x04 || primary == 0x11 || primary == 0x12;
}

// The families that a font made for `oldLangId` (by UiFont or InstallUiFonts) asks for in
// `newLangId`; empty for any other font. Its face leads the list, or follows the CJK face.
QStringList Retargeted(const QStringList& families, uint16_t oldLangId, uint16_t newLangId) {
    for (qsizetype i = 0; i < std::min<qsizetype>(families.size(), 2); ++i)
        if (families == UiFontFamilies(families[i], oldLangId))
            return UiFontFamilies(families[i], newLangId);
    return {};
}

}  // namespace

QStringList UiFontFamilies(const QString& face, uint16_t langId) {
    QStringList families;
    // A Chinese, Japanese or Korean system draws its windows' texts in its CJK face, Latin
    // letters and all.
    if (IsCjkLanguage(langId)) families << CjkFamily(langId);
    const QString own = IsWindowsFace(face) ? QString::fromLatin1(kLatinFace) : face;
    for (const QString& f : QStringList{own} + Fallbacks(langId))
        if (!families.contains(f)) families << f;
    return families;
}

QFont UiFont(const QString& face, int pixelSize, int weight, bool italic) {
    QFont font;
    font.setFamilies(UiFontFamilies(face, UiLangId()));
    font.setPixelSize(std::max(pixelSize, 1));
    font.setWeight(QFont::Weight(std::clamp(weight, 1, 1000)));
    font.setItalic(italic);
    return font;
}

void InstallUiFonts() {
    if (!qApp) return;
    QFont font = QApplication::font();
    // The desktop's own face, as the font system resolved it (an alias such as "Sans Serif" is
    // no family of its own in a list of families).
    font.setFamilies(UiFontFamilies(QFontInfo(font).family(), UiLangId()));
    QApplication::setFont(font);
}

void RetargetUiFonts(uint16_t oldLangId, uint16_t newLangId) {
    if (oldLangId == newLangId || !qApp || QThread::currentThread() != qApp->thread()) return;
    QFont app = QApplication::font();
    QStringList families = Retargeted(app.families(), oldLangId, newLangId);
    if (!families.isEmpty()) {
        app.setFamilies(families);
        QApplication::setFont(app);
    }
    // Every window's font made for the old language: the dialog fonts and those of their
    // controls, and those taken from the application font, which keep the families it had
    // when they were made.
    for (QWidget* w : QApplication::allWidgets()) {
        QFont font = w->font();
        families = Retargeted(font.families(), oldLangId, newLangId);
        if (families.isEmpty()) continue;
        font.setFamilies(families);
        w->setFont(font);
    }
}
