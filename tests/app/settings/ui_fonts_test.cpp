// The fonts of the windows' texts: the Windows faces of the layouts are Liberation Sans, what it
// lacks comes from Noto in the forms of the UI language, and a change of the language changes
// the fonts of the windows already open.
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontInfo>
#include <QGlyphRun>
#include <QLabel>
#include <QRawFont>
#include <QTextLayout>

#include "app/TestApp.h"
#include "app/settings/LangStrings.h"
#include "app/settings/UiFonts.h"

namespace {

// The family of the font that draws each of the text's characters, in order of the runs.
QStringList FamiliesDrawing(const QString& text, const QFont& font) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QStringList families;
    for (const QGlyphRun& run : layout.glyphRuns()) families << run.rawFont().familyName();
    return families;
}

struct LangSetting {
    ~LangSetting() { SetUiLangId(kLangEnglish); }
};

}  // namespace

TEST(UiFonts, WindowsFacesAreLiberationSansWithTheLanguagesFallbacks) {
    TestApp();
    LangSetting restore;
    for (const char* face : {"MS Shell Dlg", "Microsoft Sans Serif", "Tahoma", "Arial"}) {
        EXPECT_EQ(UiFontFamilies(face, 1033).first(), "Liberation Sans") << face;
        EXPECT_EQ(UiFontFamilies(face, 1049).first(), "Liberation Sans") << face;
        // A CJK language's windows draw in its CJK face first, as its Windows does.
        EXPECT_EQ(UiFontFamilies(face, 1041).mid(0, 2),
                  QStringList({"Noto Sans CJK JP", "Liberation Sans"}));
    }
    EXPECT_EQ(UiFontFamilies("DejaVu Sans", 1033).first(), "DejaVu Sans");
    const struct {
        uint16_t langId;
        const char* cjk;
    } cases[] = {{2052, "Noto Sans CJK SC"}, {1028, "Noto Sans CJK TC"},
                 {1041, "Noto Sans CJK JP"}, {1042, "Noto Sans CJK KR"},
                 {1033, "Noto Sans CJK SC"}, {14337, "Noto Sans CJK SC"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.langId);
        const QStringList families = UiFontFamilies("MS Shell Dlg", c.langId);
        EXPECT_TRUE(families.contains(c.cjk));
        EXPECT_TRUE(families.contains("Noto Sans Arabic UI"));
        // The machine has them (scripts/deps.sh installs them).
        for (const QString& f : families)
            EXPECT_TRUE(QFontDatabase::hasFamily(f)) << f.toStdString();
    }

    // Each script is drawn by the font meant for it: Latin by Liberation Sans, Arabic by the
    // UI cut of Noto's, a Han character by the CJK face of the language, one language after
    // another in the same program.
    SetUiLangId(1031);
    const QFont german = UiFont("MS Shell Dlg", 12);
    EXPECT_EQ(FamiliesDrawing("SD", german), QStringList{"Liberation Sans"});
    EXPECT_EQ(FamiliesDrawing(QString::fromUtf8("مقفل"), german),
              QStringList{"Noto Sans Arabic UI"});
    const struct {
        uint16_t langId;
        const char* face;
    } han[] = {{1041, "Noto Sans CJK JP"},
               {2052, "Noto Sans CJK SC"},
               {1028, "Noto Sans CJK TC"},
               {1041, "Noto Sans CJK JP"}};
    for (const auto& h : han) {
        SetUiLangId(h.langId);
        EXPECT_EQ(FamiliesDrawing(QString::fromUtf8("直 SD"), UiFont("MS Shell Dlg", 12)),
                  QStringList{h.face})
            << h.langId;
    }
    // The Arabic UI cut is no taller than a Latin line, so one-line controls keep their height.
    const QFont arabic = UiFont("MS Shell Dlg", 12);
    QTextLayout layout(QString::fromUtf8("002 -مقفل"), arabic);
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    EXPECT_LE(line.height(), 18.0);
}

TEST(UiFonts, ALanguageChangeRetargetsTheOpenWindowsFonts) {
    TestApp();
    LangSetting restore;
    SetUiLangId(kLangEnglish);
    const QFont desktop = QApplication::font();
    const QString desktopFace = QFontInfo(desktop).family();
    InstallUiFonts();
    EXPECT_TRUE(QApplication::font().families().contains("Noto Sans CJK SC"));
    QLabel dialogText;
    dialogText.setFont(UiFont("MS Shell Dlg", 12));
    QLabel own;
    QFont other("DejaVu Sans");
    other.setPixelSize(13);
    own.setFont(other);
    QLabel inherits;

    SetUiLangId(1041);
    EXPECT_EQ(QApplication::font().families().value(0).toStdString(), "Noto Sans CJK JP");
    EXPECT_EQ(dialogText.font().families(), UiFontFamilies("MS Shell Dlg", 1041));
    EXPECT_EQ(dialogText.font().pixelSize(), 12);
    EXPECT_EQ(inherits.font().families().value(0).toStdString(), "Noto Sans CJK JP");
    EXPECT_EQ(own.font().families(), other.families()) << "a font of its own is left alone";
    SetUiLangId(1031);
    EXPECT_EQ(dialogText.font().families(), UiFontFamilies("MS Shell Dlg", 1031));
    EXPECT_EQ(QApplication::font().families(), UiFontFamilies(desktopFace, 1031));
    QApplication::setFont(desktop);
}
