#pragma once
// The settings file Default_Folder.ini: UI language, map panel, map provider, GPS information,
// G-sensor panel and backup folder, kept between runs.
//
// It lives in $KXPLAY_CONFIG_DIR when that is set, else in $XDG_CONFIG_HOME/kxplay/ (by default
// ~/.config/kxplay/): the program's own folder is seldom writable on Linux. Every value is text,
// read and written with the private-profile rules of kxp (ProfileIni.h), each time it is needed.
// A failed write shows string 310; the value in memory stays as it was set, nothing is retried.
#include <QString>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/messages/WindowMessage.h"

// The values the main window takes from the file at start-up.
struct LoadedSettings {
    int mapEnable = 0;    // the map panel was open at the last exit
    int mapProvider = 0;  // 0 Google Maps, 1 Baidu Maps, 2 Yandex Maps, 3 Google Earth
    int showGpsInfo = 0;
    int gsensorEnable = 0;  // the G-sensor panel is shown at start
    QString backupFolder;
};

class SettingsFile {
public:
    static constexpr const char16_t* kFileName = u"Default_Folder.ini";

    static std::string Folder();
    static std::string Path();

    static QString ReadString(const char16_t* section, const char16_t* key, const QString& def);
    static int ReadInt(const char16_t* section, const char16_t* key, int def);
    // Creates the folder when needed; false when the value could not be stored.
    static bool WriteString(const char16_t* section, const char16_t* key, const QString& value);

    // The failure box of a write: string 310 with the warning icon, captioned with string 147
    // ("Warning") for the main window's own writers, else with the application's title.
    static void ReportWriteFailure(kxp::WindowHandle owner, bool warningCaption);

    // System/LanguageID: "NULL" (or missing) gives the user's default LANGID when it is one of
    // the 14 accepted at start, else 1033; otherwise the number as written, truncated to 16 bits.
    // An empty value counts as "NULL". The result is also made the UI language.
    static uint16_t LoadLanguageID();
    // The accepted user defaults (every offered language but Italian, Dutch, Swedish, Finnish).
    static bool IsAcceptedUserDefault(uint16_t langId);

    // The map, G-sensor and folder settings; a missing or unreadable Enable takes the skin's
    // default and writes it back, a folder that no longer exists is cleared in the file.
    static LoadedSettings LoadSettings(bool googleMapDef, bool gsensorDef, kxp::WindowHandle owner);

    // "1" for non-zero, else "0"; the failure box on failure.
    static bool WriteGoogleMapEnable(int enable, kxp::WindowHandle owner);
    static bool WriteGSensorEnable(int enable, kxp::WindowHandle owner);
    // The provider's digit when it is 0 to 3; nothing otherwise (true).
    static bool WriteMapSelect(int provider, kxp::WindowHandle owner);
    static bool WriteLanguageID(uint16_t langId, kxp::WindowHandle owner);

    // 1 when folder holds an existing folder that is also stored in the file, else 0. When the
    // stored folder is missing, selectBackupFolder lets the user pick one (it stores it in
    // FolderPath/Path).
    static int GetFolderPath(QString& folder, const std::function<void()>& selectBackupFolder);

    static bool IsFolder(const QString& path);
};
