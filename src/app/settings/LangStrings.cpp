#include "app/settings/LangStrings.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>

#include "app/CKXPLAYApp.h"
#include "app/settings/UiFonts.h"
#include "platform/system/DebugLog.h"
#include "platform/text/UiText.h"

// A row's position is the number LanguageRowOf and SelectLanguageRow return, so moving a row
// changes what they give for the same language.
const LANGUAGE_ITEM LanguageTable[kLanguageCount] = {
    {u"English", 1033, 1},
    {u"中文(简体)", 2052, 1},
    {u"中文(繁體)", 1028, 1},
    {u"Pусский", 1049, 1},  // the first letter is a Latin P, as the name has always been shown
    {u"日本語", 1041, 1},
    {u"한국의", 1042, 1},
    {u"العربية", 14337, 1},
    {u"Český", 1029, 1},
    {u"Française", 1036, 1},
    {u"Deutsch(Deutschland)", 1031, 1},
    {u"Português(Brasil)", 1046, 1},
    {u"Español", 1034, 1},
    {u"Türk", 1055, 1},
    {u"Polska", 1045, 1},
    {u"Italiano", 1040, 1},
    {u"Nederlands", 1043, 1},
    {u"Svenska", 1053, 1},
    {u"Suomi", 1035, 1},
};

namespace {

// One language's texts by id, plus the ids its file lists as left out, which LoadFile sorts before
// storing the table.
struct Table {
    std::unordered_map<uint32_t, QString> texts;
    std::vector<uint32_t> omitted;
};

// Loaded once, on first use, and never changed afterwards: any thread may read them.
struct Tables {
    std::map<uint16_t, Table> byLangId;
};

// "\n" is a line break and "\\" a backslash; any other backslash stands for itself, so that
// texts such as "%c:\ ." need no escaping.
QString Unescape(const QString& s) {
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] == u'\\' && i + 1 < s.size() && (s[i + 1] == u'n' || s[i + 1] == u'\\')) {
            // Skipping the second character keeps it from starting an escape of its own: two
            // backslashes followed by n give one backslash and the letter n, not a line break.
            out += s[i + 1] == u'n' ? QChar(u'\n') : QChar(u'\\');
            ++i;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Accepts decimal text up to max, with blanks around it allowed. The range is checked at 64 bits,
// before the narrowing could wrap a large number into a valid one; on failure out keeps its old
// value.
bool ParseNumber(const QString& s, uint32_t max, uint32_t& out) {
    bool ok = false;
    qulonglong v = s.trimmed().toULongLong(&ok, 10);
    if (!ok || v > max) return false;
    out = uint32_t(v);
    return true;
}

// Reads one table file as UTF-8: "#" lines carry directives, the others are an id, a tab and the
// text. The table is built locally and stored only at the end, because the langid line may stand
// anywhere in the file.
void LoadFile(const QString& path, Tables& tables) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return;
    const QString all = QString::fromUtf8(f.readAll());
    bool haveLang = false;
    uint32_t langId = 0;
    Table table;
    for (const QString& raw : all.split(u'\n')) {
        // Drops the carriage return of a CRLF file, which would otherwise become the last
        // character of each text.
        QString line = raw.endsWith(u'\r') ? raw.chopped(1) : raw;
        if (line.startsWith(u'#')) {
            const QStringList words = line.mid(1).split(u' ', Qt::SkipEmptyParts);
            if (words.size() == 2 && words[0] == u"langid") {
                haveLang = ParseNumber(words[1], 0xFFFF, langId);
            } else if (!words.isEmpty() && words[0] == u"missing") {
                // One line may list several ids, and further such lines add to the list; words
                // that are not numbers up to 65535 are passed over.
                for (qsizetype i = 1; i < words.size(); ++i) {
                    uint32_t id;
                    if (ParseNumber(words[i], 0xFFFF, id)) table.omitted.push_back(id);
                }
            }
            continue;
        }
        const qsizetype tab = line.indexOf(u'\t');
        uint32_t id;
        // Skips blank lines, lines with nothing before the tab and ids that do not parse. Only the
        // first tab separates, so a text may contain tabs; when an id occurs twice, the later text
        // wins.
        if (tab <= 0 || !ParseNumber(line.left(tab), 0xFFFF, id)) continue;
        table.texts[id] = Unescape(line.mid(tab + 1));
    }
    if (!haveLang) {
        kxp::DebugTrace("string table %s names no langid\n", qPrintable(path));
        return;
    }
    std::sort(table.omitted.begin(), table.omitted.end());
    // A second file naming the same langid replaces the whole earlier table; the two are not
    // merged.
    tables.byLangId[uint16_t(langId)] = std::move(table);
}

const Tables& TheTables() {
    // A function-local static is initialised by exactly one thread while others wait, so the
    // read-only tables need no lock afterwards.
    static const Tables tables = [] {
        Tables t;
        const QDir dir(QStringLiteral(":/strings"));
        for (const QString& name : dir.entryList({QStringLiteral("*.txt")}, QDir::Files))
            LoadFile(dir.filePath(name), t);
        return t;
    }();
    return tables;
}

QString LoadFor(uint16_t langId, uint32_t id) {
    QString text;
    // The result is ignored on purpose: a failed search leaves text empty, and that is what the
    // caller gets. There is no second try in English for a single id.
    FindTableString(TableLangIdFor(langId), id, text);
    return text;
}

// Adapts LoadLangString to the string type of the kxp loader. QString holds UTF-16 units, so its
// buffer can be copied as it is; passing the size saves a search for the terminator.
std::u16string LoadUiTextThunk(uint32_t id) {
    const QString s = LoadLangString(id);
    return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), size_t(s.size()));
}

// Windows LANGIDs of the locales a Linux system names "ll_CC". The first entry of a language is
// also what its bare "ll" gives, and what an unknown country of that language gives.
struct LocaleId {
    const char* name;
    uint16_t langId;
};
constexpr LocaleId kLocales[] = {
    {"en_US", 1033},  {"en_GB", 2057},  {"en_AU", 3081},  {"en_CA", 4105},  {"en_NZ", 5129},
    {"en_IE", 6153},  {"en_ZA", 7177},  {"en_IN", 16393}, {"en_SG", 18441}, {"zh_CN", 2052},
    {"zh_TW", 1028},  {"zh_HK", 3076},  {"zh_SG", 4100},  {"zh_MO", 5124},  {"ru_RU", 1049},
    {"ja_JP", 1041},  {"ko_KR", 1042},  {"ar_SA", 1025},  {"ar_IQ", 2049},  {"ar_EG", 3073},
    {"ar_LY", 4097},  {"ar_DZ", 5121},  {"ar_MA", 6145},  {"ar_TN", 7169},  {"ar_OM", 8193},
    {"ar_YE", 9217},  {"ar_SY", 10241}, {"ar_JO", 11265}, {"ar_LB", 12289}, {"ar_KW", 13313},
    {"ar_AE", 14337}, {"ar_BH", 15361}, {"ar_QA", 16385}, {"cs_CZ", 1029},  {"fr_FR", 1036},
    {"fr_BE", 2060},  {"fr_CA", 3084},  {"fr_CH", 4108},  {"fr_LU", 5132},  {"de_DE", 1031},
    {"de_CH", 2055},  {"de_AT", 3079},  {"de_LU", 4103},  {"de_LI", 5127},  {"pt_BR", 1046},
    {"pt_PT", 2070},  {"es_ES", 3082},  {"es_MX", 2058},  {"es_GT", 4106},  {"es_CR", 5130},
    {"es_PA", 6154},  {"es_DO", 7178},  {"es_VE", 8202},  {"es_CO", 9226},  {"es_PE", 10250},
    {"es_AR", 11274}, {"es_EC", 12298}, {"es_CL", 13322}, {"es_UY", 14346}, {"es_PY", 15370},
    {"es_BO", 16394}, {"es_SV", 17418}, {"es_HN", 18442}, {"es_NI", 19466}, {"es_PR", 20490},
    {"es_US", 21514}, {"tr_TR", 1055},  {"pl_PL", 1045},  {"it_IT", 1040},  {"it_CH", 2064},
    {"nl_NL", 1043},  {"nl_BE", 2067},  {"sv_SE", 1053},  {"sv_FI", 2077},  {"fi_FI", 1035},
    {"hu_HU", 1038},  {"el_GR", 1032},  {"he_IL", 1037},  {"da_DK", 1030},  {"nb_NO", 1044},
    {"no_NO", 1044},  {"nn_NO", 2068},  {"uk_UA", 1058},  {"th_TH", 1054},  {"vi_VN", 1066},
    {"id_ID", 1057},  {"ro_RO", 1048},  {"bg_BG", 1026},  {"hr_HR", 1050},  {"sk_SK", 1051},
    {"sl_SI", 1060},  {"ca_ES", 1027},  {"fa_IR", 1065},  {"hi_IN", 1081},  {"ms_MY", 1086},
    {"et_EE", 1061},  {"lv_LV", 1062},  {"lt_LT", 1063},  {"sr_RS", 10266}, {"is_IS", 1039},
};

// Its low ten bits are zero, so it leads TableLangIdFor to English unless a table is stored under
// 0.
constexpr uint16_t kLocaleCustomUnspecified = 0x1000;

}  // namespace

// The id is searched in exactly this table, with no fallback. An entry with an empty text still
// counts as found, and text is untouched when the result is false.
bool FindTableString(uint16_t tableLangId, uint32_t id, QString& text) {
    const Tables& t = TheTables();
    auto table = t.byLangId.find(tableLangId);
    if (table == t.byLangId.end()) return false;
    auto entry = table->second.texts.find(id);
    if (entry == table->second.texts.end()) return false;
    text = entry->second;
    return true;
}

uint16_t TableLangIdFor(uint16_t langId) {
    const Tables& t = TheTables();
    if (t.byLangId.count(langId)) return langId;
    // The low ten bits of a LANGID are the primary language, the rest the country: 14337 is 0x3801
    // and gives 1, 1034 is 0x40A and gives 10. The full id is tried first, so a country's own
    // table wins over the shared one.
    const uint16_t primary = langId & 0x3FF;
    if (t.byLangId.count(primary)) return primary;
    return kLangEnglish;
}

std::vector<uint16_t> TableLangIds() {
    std::vector<uint16_t> out;
    // The map is ordered by key, so the ids come out ascending without a sort.
    for (const auto& [langId, table] : TheTables().byLangId) out.push_back(langId);
    return out;
}

std::vector<uint32_t> TableIds(uint16_t tableLangId) {
    std::vector<uint32_t> out;
    auto it = TheTables().byLangId.find(tableLangId);
    if (it == TheTables().byLangId.end()) return out;
    for (const auto& [id, text] : it->second.texts) out.push_back(id);
    // The hash map has no useful order, so the ids are sorted here.
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<uint32_t> TableOmissions(uint16_t tableLangId) {
    auto it = TheTables().byLangId.find(tableLangId);
    return it == TheTables().byLangId.end() ? std::vector<uint32_t>{} : it->second.omitted;
}

QString LoadLangString(uint32_t id) {
    return LoadFor(UiLangId(), id);
}

QString LoadResString(uint32_t id) {
    return LoadFor(GetUserDefaultLangID(), id);
}

// The language lives in the application object alone: a second copy here would let a choice
// made in one place be lost by the other (the ToolBox's choice, saved at exit).
uint16_t UiLangId() {
    return theApp.m_wLangID.load();
}
void SetUiLangId(uint16_t langId) {
    const uint16_t old = theApp.m_wLangID.exchange(langId);
    // The texts of the new language may need fonts of their own (Han characters in its forms).
    if (old != langId) RetargetUiFonts(old, langId);
}

// An exact match wins wherever it stands in the list; otherwise the first entry of the language
// decides. "es-MX.UTF-8" becomes "es_MX" and gives 2058, while "de" or "de_XX" gives 1031 from
// de_DE.
uint16_t LangIdFromLocaleName(std::string_view locale) {
    // "ll_CC.codeset@modifier": only language and country count.
    const size_t cut = locale.find_first_of(".@");
    std::string name(locale.substr(0, cut));
    if (name.empty() || name == "C" || name == "POSIX") return kLangEnglish;
    // Accepts the "ll-CC" spelling too, since the list uses underscores.
    std::replace(name.begin(), name.end(), '-', '_');
    const std::string lang = name.substr(0, name.find('_'));
    const LocaleId* firstOfLang = nullptr;
    for (const LocaleId& l : kLocales) {
        std::string_view n(l.name);
        if (n == name) return l.langId;
        if (!firstOfLang && n.substr(0, n.find('_')) == lang) firstOfLang = &l;
    }
    return firstOfLang ? firstOfLang->langId : kLocaleCustomUnspecified;
}

// The first variable that is set and not empty decides alone, even when its locale is unknown; the
// later ones are then not consulted. With none set the result is English.
uint16_t GetUserDefaultLangID() {
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(var);
        if (v && *v) return LangIdFromLocaleName(v);
    }
    return kLangEnglish;
}

int LanguageRowOf(uint16_t langId) {
    for (int i = 0; i < kLanguageCount; ++i)
        if (LanguageTable[i].langId == langId) return i;
    return -1;
}

// langId is changed in place, so the caller must use it together with the row. A default of 3082
// has no row and becomes 1033, row 0. As English is in the table, the result is never -1.
int SelectLanguageRow(uint16_t& langId) {
    if (langId == 0) langId = GetUserDefaultLangID();
    int row = LanguageRowOf(langId);
    if (row < 0) {
        langId = kLangEnglish;
        row = LanguageRowOf(langId);
    }
    return row;
}

// Must run before lower layers ask for texts through kxp. The UI language may still change later,
// as the thunk looks it up at each call.
void InstallUiTextLoader() {
    kxp::SetUiTextLoader(&LoadUiTextThunk);
}
