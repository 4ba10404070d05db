#pragma once
// The user-interface language and the string tables.
//
// Every text the user reads is a string-table entry, loaded in the UI language (a Windows
// LANGID). The tables are resource files ":/strings/*.txt", one per language, each naming the
// LANGID it is stored under. A LANGID without a table of its own reads the table of its primary
// language (14337, Arabic of the U.A.E., reads the Arabic table stored as 1; 1034 the Spanish one
// stored as 10); one with neither reads English, so that a hand-edited settings file can never
// blank the whole window. An id missing inside a table stays empty: some languages lack a few
// texts, and callers rely on seeing that (the ToolBox shows another map name when 162 is empty).
#include <QString>
#include <cstdint>
#include <string_view>
#include <vector>

// One row of the language box: the language's name in its own script, its LANGID, and whether
// it is offered.
struct LANGUAGE_ITEM {
    const char16_t* name;
    uint16_t langId;
    int32_t offered;
};

constexpr int kLanguageCount = 18;
extern const LANGUAGE_ITEM LanguageTable[kLanguageCount];

constexpr uint16_t kLangEnglish = 1033;

// The text of entry id in the UI language; empty when that language has no such entry.
QString LoadLangString(uint32_t id);
// The text of entry id in the language the system's own locale asks for.
QString LoadResString(uint32_t id);

// The UI language. Read at every load, so a change takes effect with the next text.
uint16_t UiLangId();
void SetUiLangId(uint16_t langId);

// The user's default LANGID, from the locale of the environment (LC_ALL, LC_MESSAGES, LANG) as
// Windows would report it for that locale.
uint16_t GetUserDefaultLangID();
// "es_ES.UTF-8" -> 3082, "ar_AE" -> 14337, "C" -> 1033; a language Windows knows only as a
// custom locale -> 0x1000.
uint16_t LangIdFromLocaleName(std::string_view locale);

// The row of LanguageTable with this LANGID, or -1.
int LanguageRowOf(uint16_t langId);
// The language box's choice: langId 0 first becomes the user's default; a LANGID that no row has
// becomes 1033. Returns the row selected.
int SelectLanguageRow(uint16_t& langId);

// The LANGID of the table that texts of langId come from.
uint16_t TableLangIdFor(uint16_t langId);
// The text of id in the table stored under exactly tableLangId; false when there is none.
bool FindTableString(uint16_t tableLangId, uint32_t id, QString& text);
// Every LANGID that has a table, and the ids of one table (sorted).
std::vector<uint16_t> TableLangIds();
std::vector<uint32_t> TableIds(uint16_t tableLangId);
// The ids a table says it leaves out on purpose (its "#missing" lines).
std::vector<uint32_t> TableOmissions(uint16_t tableLangId);

// Lets the layers below the windows load their user texts (kxp::LoadUiText).
void InstallUiTextLoader();
