#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QRawFont>
#include <QTextLayout>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>

#include "app/settings/LangStrings.h"
#include "platform/text/UiText.h"
#include "support/TestApp.h"

namespace {

QString U(const char16_t* s) {
    return QString::fromUtf16(s);
}

// Sets one environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        const char* old = std::getenv(name);
        m_had = old != nullptr;
        if (old) m_old = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (m_had)
            setenv(m_name.c_str(), m_old.c_str(), 1);
        else
            unsetenv(m_name.c_str());
    }

private:
    std::string m_name, m_old;
    bool m_had = false;
};

class LangStrings : public ::testing::Test {
protected:
    void TearDown() override { SetUiLangId(kLangEnglish); }
};

}  // namespace

TEST_F(LangStrings, TextsComeFromTheTableOfTheLangIdOrItsPrimaryLanguage) {
    struct Case {
        uint16_t langId;
        uint32_t id;
        const char16_t* expect;
    };
    const Case cases[] = {
        {1033, 147, u"Warning"},
        {1033, 162, u"Yandex Map"},
        {1033, 174, u" -Locked"},  // blanks are part of the text
        {1033, 337, u"Longtude : "},
        {1033, 314, u"Please make sure your disk is %c:\\ ."},
        {1033, 327,
         u"You haven't selected the default directory.\nThe backup task cannot be performed."},
        {14337, 147, u"تحذير"},       // Arabic (U.A.E.) reads the table stored as 1
        {1025, 147, u"تحذير"},        // so does Arabic (Saudi Arabia)
        {1034, 147, u"Advertencia"},  // Spanish (traditional sort) reads the table stored as 10
        {2058, 109, u"Detener"},      // Spanish (Mexico)
        {1042, 162, u""},             // Korean has no Yandex entry: empty, not English
        {1042, 147, u"경고"},
        {1049, 162, u"Яндекс Карты"},
        {1040, 108, u"Riproduci"},
        {2052, 108, u"播放"},
        {1028, 108, u"播放"},
        {1033, 999, u""},  // no such entry anywhere
        // No table for the LANGID nor for its primary language: English, never a blank window.
        {0, 147, u"Warning"},
        {2057, 147, u"Warning"},
        {4464, 147, u"Warning"},
    };
    for (const Case& c : cases) {
        SetUiLangId(c.langId);
        EXPECT_EQ(LoadLangString(c.id), U(c.expect)) << c.langId << "/" << c.id;
    }
}

TEST_F(LangStrings, EveryTableCarriesTheEnglishIdsButItsWrittenOmissions) {
    const std::vector<uint32_t> english = TableIds(kLangEnglish);
    ASSERT_GT(english.size(), 100u);
    EXPECT_TRUE(TableOmissions(kLangEnglish).empty());
    const std::vector<uint16_t> tables = TableLangIds();
    EXPECT_EQ(tables.size(), size_t(kLanguageCount));
    for (uint16_t langId : tables) {
        const std::vector<uint32_t> ids = TableIds(langId);
        const std::vector<uint32_t> omitted = TableOmissions(langId);
        std::vector<uint32_t> expect;
        std::set_difference(english.begin(), english.end(), omitted.begin(), omitted.end(),
                            std::back_inserter(expect));
        EXPECT_EQ(ids, expect) << "table " << langId;
        for (uint32_t id : omitted) {
            // Only the texts known to be missing in some languages may be left out.
            EXPECT_TRUE(id == 162 || (id >= 424 && id <= 427)) << langId << "/" << id;
        }
        // What callers build on must survive translation.
        auto text = [&](uint32_t id) {
            QString t;
            FindTableString(langId, id, t);
            return t;
        };
        EXPECT_TRUE(text(314).contains(u"%c:\\")) << langId;
        EXPECT_EQ(text(314).count(u'%'), 1) << langId;
        EXPECT_TRUE(text(446).contains(u"Google")) << langId;  // the ToolBox swaps the name
        for (uint32_t id : {174u, 175u}) EXPECT_TRUE(text(id).startsWith(u' ')) << langId;
        for (uint32_t id : {337u, 338u, 339u}) EXPECT_TRUE(text(id).endsWith(u' ')) << langId;
        for (uint32_t id : {323u, 327u, 333u}) {
            QString en;
            FindTableString(kLangEnglish, id, en);
            EXPECT_EQ(text(id).count(u'\n'), en.count(u'\n')) << langId << "/" << id;
        }
        for (uint32_t id : ids) EXPECT_FALSE(text(id).isEmpty()) << langId << "/" << id;
    }
}

TEST_F(LangStrings, LanguageTableRowsAndTheToolBoxChoice) {
    EXPECT_EQ(LanguageTable[0].langId, 1033);
    EXPECT_EQ(LanguageTable[3].name[0], u'P');  // a Latin P, as the Russian name always was
    EXPECT_EQ(LanguageTable[6].langId, 14337);
    EXPECT_EQ(LanguageTable[11].langId, 1034);
    EXPECT_EQ(LanguageTable[17].langId, 1035);
    for (const LANGUAGE_ITEM& row : LanguageTable) {
        EXPECT_EQ(row.offered, 1);
        // Every offered language reads a table of its own, not the English fallback.
        if (row.langId != kLangEnglish) {
            EXPECT_NE(TableLangIdFor(row.langId), kLangEnglish) << row.langId;
        }
    }

    uint16_t langId = 3082;  // Spanish (modern sort): no row
    EXPECT_EQ(SelectLanguageRow(langId), 0);
    EXPECT_EQ(langId, 1033);
    langId = 1040;
    EXPECT_EQ(SelectLanguageRow(langId), 14);
    EXPECT_EQ(langId, 1040);
    ScopedEnv all("LC_ALL", "ko_KR.UTF-8");
    langId = 0;
    EXPECT_EQ(SelectLanguageRow(langId), 5);
    EXPECT_EQ(langId, 1042);
}

TEST_F(LangStrings, LocaleNamesGiveTheLangIdWindowsWouldReport) {
    struct Case {
        const char* locale;
        uint16_t langId;
    };
    const Case cases[] = {
        {"en_US.UTF-8", 1033}, {"C", 1033},           {"POSIX", 1033},
        {"C.UTF-8", 1033},     {"es_ES.UTF-8", 3082}, {"es_MX", 2058},
        {"ar_AE", 14337},      {"ar_SA.UTF-8", 1025}, {"zh_CN.GB2312", 2052},
        {"zh_TW.UTF-8", 1028}, {"it_IT@euro", 1040},  {"de", 1031},
        {"de_XX", 1031},       {"pt_BR", 1046},       {"pt_PT", 2070},
        {"en_GB", 2057},       {"xx_YY", 0x1000},     {"", 1033},
    };
    for (const Case& c : cases) EXPECT_EQ(LangIdFromLocaleName(c.locale), c.langId) << c.locale;

    ScopedEnv all("LC_ALL", nullptr);
    ScopedEnv messages("LC_MESSAGES", nullptr);
    ScopedEnv lang("LANG", "fr_FR.UTF-8");
    EXPECT_EQ(GetUserDefaultLangID(), 1036);
    ScopedEnv over("LC_ALL", "ja_JP.UTF-8");
    EXPECT_EQ(GetUserDefaultLangID(), 1041);
}

TEST_F(LangStrings, ResStringFollowsTheLocaleAndTheLowerLayersLoadInTheUiLanguage) {
    ScopedEnv all("LC_ALL", "de_DE.UTF-8");
    SetUiLangId(1041);
    EXPECT_EQ(LoadResString(109), U(u"Stopp"));
    EXPECT_EQ(LoadLangString(109), U(u"停止"));

    InstallUiTextLoader();
    std::u16string fromWorker;
    std::thread([&] { fromWorker = kxp::LoadUiText(132); }).join();
    EXPECT_EQ(fromWorker, u"読み込み速度 :");
    kxp::SetUiTextLoader(nullptr);
    EXPECT_EQ(kxp::LoadUiText(132), u"");
}

// Every offered language must be readable: the fonts chosen for its texts must have a glyph for
// each character (glyph 0 is the "missing" box).
TEST_F(LangStrings, EveryLanguageRendersWithoutMissingGlyphs) {
    TestApp();
    const QFont font = QGuiApplication::font();
    for (const LANGUAGE_ITEM& row : LanguageTable) {
        SetUiLangId(row.langId);
        const QString text = QString::fromUtf16(row.name) + u' ' + LoadLangString(310) + u' ' +
                             LoadLangString(32792);
        QTextLayout layout(text, font);
        layout.beginLayout();
        while (layout.createLine().isValid()) {
        }
        layout.endLayout();
        int glyphs = 0;
        for (const QGlyphRun& run : layout.glyphRuns()) {
            const QRawFont raw = run.rawFont();
            for (quint32 g : run.glyphIndexes()) {
                ++glyphs;
                EXPECT_NE(g, 0u) << "language " << row.langId << " font "
                                 << raw.familyName().toStdString();
            }
        }
        EXPECT_GT(glyphs, text.size() / 3) << row.langId;  // something was laid out at all
    }
}
