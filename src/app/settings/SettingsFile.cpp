#include "app/settings/SettingsFile.h"
#include "app/settings/StringIds.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "app/settings/LangStrings.h"
#include "platform/messages/MessageBox.h"
#include "platform/system/DebugLog.h"
#include "platform/text/ProfileIni.h"
#include "platform/text/TextConv.h"

namespace {

constexpr const char16_t* kSystem = u"System";
constexpr const char16_t* kLanguageID = u"LanguageID";
constexpr const char16_t* kGoogleMap = u"GoogleMap";
// Used in both the GoogleMap and the GSensor section, so the section name tells the two switches
// apart.
constexpr const char16_t* kEnable = u"Enable";
constexpr const char16_t* kSelect = u"Select";
constexpr const char16_t* kShowInfo = u"ShowInfo";
constexpr const char16_t* kGSensor = u"GSensor";
constexpr const char16_t* kFolderPath = u"FolderPath";
constexpr const char16_t* kPath = u"Path";

constexpr size_t kMaxValue = 4096;

std::u16string U16(const QString& s) {
    return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), size_t(s.size()));
}

// Builds the QString from pointer and length, so no terminator is needed.
QString Q(const std::u16string& s) {
    return QString(reinterpret_cast<const QChar*>(s.data()), qsizetype(s.size()));
}

// mkdir -p; the folders made are the user's own.
bool MakeFolders(const std::string& path) {
    std::string part;
    for (size_t i = 0; i <= path.size(); ++i) {
        // Each slash, and the end of the path, closes a prefix to create: "/a/b" makes "/a", then
        // "/a/b". The empty part before a leading slash is skipped, and a folder that already
        // exists is no error.
        if (i == path.size() || path[i] == '/') {
            if (!part.empty() && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        }
        if (i < path.size()) part += path[i];
    }
    struct stat st;
    // An existing plain file also gives EEXIST above, so only this check proves that the path ends
    // in a folder.
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// True for anything at this path, a file as well as a folder; IsFolder is the stricter test.
bool FileExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

void ShowBox(uint32_t textId, uint32_t icon) {
    kxp::AppMessageBox(U16(LoadLangString(textId)), kxp::MB_OK | icon);
}

// The texts the enable keys were read as: empty, "1", or anything else.
int ReadEnable(const char16_t* section, int def, kxp::WindowHandle owner,
               bool (*write)(int, kxp::WindowHandle)) {
    // An empty default makes a missing key and an empty value look the same; both take def and
    // store it, so the next start finds an explicit value.
    const QString v = SettingsFile::ReadString(section, kEnable, QString());
    if (v.isEmpty()) {
        write(def, owner);
        return def;
    }
    if (v == u"1") return 1;
    // Any other text, "2" or "yes" for instance, counts as off and is replaced by "0" in the file.
    // The value returned does not depend on whether the write succeeds.
    write(0, owner);
    return 0;
}

}  // namespace

std::string SettingsFile::Folder() {
    // This variable names the folder itself, so nothing is appended to it. A relative
    // XDG_CONFIG_HOME is ignored, and without HOME the path starts at the current directory.
    if (const char* d = std::getenv("KXPLAY_CONFIG_DIR"); d && *d) return d;
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x && x[0] == '/')
        return std::string(x) + "/kxplay";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.config/kxplay";
}

std::string SettingsFile::Path() {
    return Folder() + "/" + kxp::Utf16ToUtf8(kFileName);
}

QString SettingsFile::ReadString(const char16_t* section, const char16_t* key, const QString& def) {
    // Folder paths on Linux may run far past the 260 characters of a Windows buffer; a path cut
    // short could name another folder, so read as much as a path can hold.
    return Q(kxp::GetPrivateProfileString(section, key, U16(def), Path(), kMaxValue));
}

int SettingsFile::ReadInt(const char16_t* section, const char16_t* key, int def) {
    return kxp::GetPrivateProfileInt(section, key, def, Path());
}

bool SettingsFile::WriteString(const char16_t* section, const char16_t* key, const QString& value) {
    // Run at every write, so the first save works on a fresh account and a folder deleted while
    // the program runs is made again.
    if (!MakeFolders(Folder())) return false;
    return kxp::WritePrivateProfileString(section, key, U16(value), Path());
}

void SettingsFile::ReportWriteFailure(kxp::WindowHandle owner, bool warningCaption) {
    const std::u16string text = U16(LoadLangString(kxstr::kSettingFailed));
    if (warningCaption)
        kxp::MessageBox(owner, text, U16(LoadLangString(kxstr::kWarning)),
                        kxp::MB_OK | kxp::MB_ICONWARNING);
    else
        kxp::AppMessageBox(text, kxp::MB_OK | kxp::MB_ICONWARNING);
}

// Limits only the default taken from the environment. A number stored in the file is not checked
// against this list.
bool SettingsFile::IsAcceptedUserDefault(uint16_t langId) {
    switch (langId) {
        case 14337:
        case 2052:
        case 1028:
        case 1029:
        case 1033:
        case 1036:
        case 1031:
        case 1041:
        case 1042:
        case 1046:
        case 1049:
        case 1034:
        case 1055:
        case 1045:
            return true;
        default:
            return false;
    }
}

uint16_t SettingsFile::LoadLanguageID() {
    const QString v = ReadString(kSystem, kLanguageID, QStringLiteral("NULL"));
    uint16_t langId;
    // "NULL", as the file starts out, or a key left empty: the user's default decides.
    if (v == u"NULL" || v.isEmpty()) {
        langId = GetUserDefaultLangID();
        // A system set to it_IT yields 1040, which is not accepted, and so starts in English; 1040
        // written in the file is kept.
        if (!IsAcceptedUserDefault(langId)) langId = kLangEnglish;
    } else {
        // Only the low 16 bits survive: 66569 becomes 1033. An id that has no table is still kept,
        // since the text lookup falls back by itself.
        langId = uint16_t(uint64_t(kxp::ParseProfileNumber(U16(v))));
    }
    SetUiLangId(langId);
    return langId;
}

// Call it after LoadLanguageID, because the repairs can show a failure box whose text depends on
// the UI language.
LoadedSettings SettingsFile::LoadSettings(bool googleMapDef, bool gsensorDef,
                                          kxp::WindowHandle owner) {
    LoadedSettings s;
    const QString select = ReadString(kGoogleMap, kSelect, QString());
    s.showGpsInfo = ReadInt(kGoogleMap, kShowInfo, 0);
    s.mapEnable = ReadEnable(kGoogleMap, googleMapDef ? 1 : 0, owner, &WriteGoogleMapEnable);
    // Exactly one digit from 0 to 3 is taken; anything else, such as "12" or an empty value,
    // leaves the provider at 0.
    if (select.size() == 1 && select[0] >= u'0' && select[0] <= u'3')
        s.mapProvider = select[0].unicode() - u'0';
    s.gsensorEnable = ReadEnable(kGSensor, gsensorDef ? 1 : 0, owner, &WriteGSensorEnable);
    s.backupFolder = ReadString(kFolderPath, kPath, QString());
    // The emptied path is also stored, so a folder that vanished does not come back as the setting
    // if it reappears later.
    if (s.backupFolder.isEmpty() || !FileExists(s.backupFolder.toStdString())) {
        s.backupFolder.clear();
        WriteString(kFolderPath, kPath, QString());
    }
    return s;
}

namespace {

// The main window's writers: the failure box is captioned "Warning".
bool WriteOrReport(const char16_t* section, const char16_t* key, const QString& value,
                   kxp::WindowHandle owner) {
    bool ok = SettingsFile::WriteString(section, key, value);
    if (!ok) SettingsFile::ReportWriteFailure(owner, true);
    return ok;
}

}  // namespace

bool SettingsFile::WriteGoogleMapEnable(int enable, kxp::WindowHandle owner) {
    return WriteOrReport(kGoogleMap, kEnable, QString::number(enable ? 1 : 0), owner);
}

bool SettingsFile::WriteGSensorEnable(int enable, kxp::WindowHandle owner) {
    return WriteOrReport(kGSensor, kEnable, QString::number(enable ? 1 : 0), owner);
}

bool SettingsFile::WriteMapSelect(int provider, kxp::WindowHandle owner) {
    // A number outside 0 to 3 leaves the stored choice alone and counts as success, so no failure
    // box appears.
    if (provider < 0 || provider > 3) return true;
    return WriteOrReport(kGoogleMap, kSelect, QString::number(provider), owner);
}

bool SettingsFile::WriteLanguageID(uint16_t langId, kxp::WindowHandle owner) {
    return WriteOrReport(kSystem, kLanguageID, QString::number(langId), owner);
}

bool SettingsFile::IsFolder(const QString& path) {
    struct stat st;
    return !path.isEmpty() && ::stat(path.toStdString().c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int SettingsFile::GetFolderPath(QString& folder, const std::function<void()>& selectBackupFolder) {
    folder = ReadString(kFolderPath, kPath, QString());
    if (!IsFolder(folder)) {
        ShowBox(kxstr::kChooseBackupDefault, kxp::MB_ICONINFORMATION);
        if (selectBackupFolder) selectBackupFolder();
        folder = ReadString(kFolderPath, kPath, QString());
    }
    if (folder.isEmpty()) {
        ShowBox(kxstr::kNoBackupFolder, kxp::MB_ICONWARNING);
        return 0;
    }
    if (!FileExists(Path())) {
        ShowBox(kxstr::kCardLocked, kxp::MB_ICONWARNING);
        kxp::DebugTrace("Get_FolderPath() failure GetFileAttributes(APPath) == -1\n");
        return 0;
    }
    if (!WriteString(kFolderPath, kPath, folder)) {
        ReportWriteFailure({}, false);
        return 0;
    }
    return 1;
}
