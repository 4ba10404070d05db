#pragma once
// The parts of the ToolBox's card operations that need no window: the firmware image check, the
// result code of each operation as the boxes it shows, the password form, the time-zone label
// and the map entries. What touches the card goes through the engine (engine/KX.h).
#include <QString>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

enum class CardOp {
    Format,
    RemoveFormat,
    Firmware,
    Password,
    SpeedTest,
    DeviceSettings,
    TimeZone,
    TimeCorrect,
    CheckAccess
};

class CardOperations {
public:
    // One box: the string id and the icon (kxp::MB_ICON...).
    struct Box {
        uint32_t stringId = 0;
        uint32_t icon = 0;
        friend bool operator==(const Box&, const Box&) = default;
    };
    // The boxes an operation's result shows, in order; none for a code without a message.
    // For the formats, code is the tool's error code and ok its result.
    static std::vector<Box> ResultBoxes(CardOp op, int code, bool ok = false);

    // A firmware image, read once: the padded buffer that is uploaded (the file's length
    // rounded up to whole sectors, the tail zero), the file's own length and the two sums.
    struct Firmware {
        std::vector<uint8_t> image;
        uint64_t length = 0;
        uint32_t whole = 0;  // 16-bit little-endian words of the whole file, modulo 2^32
        uint32_t part = 0;   // the same of the 651,264 bytes from offset 4096
    };
    static constexpr uint64_t kFirmwareMin = 655360;
    static constexpr uint64_t kFirmwareMax = 8388096;
    // False for a file that cannot be read, whose length (64-bit) is out of range, or that
    // changes length while read.
    static bool LoadFirmware(const std::string& path, Firmware* out);
    static uint32_t WordSum(const uint8_t* data, size_t n);

    // The password form before anything reaches the card: 0 to go on, else the string id.
    static uint32_t CheckPasswordForm(bool noPassword, const QString& oldPw, const QString& newPw,
                                      const QString& confirm);

    // Hours of a standard bias (minutes west of UTC), truncated toward zero.
    static int TimeZoneHours(int biasMinutes) { return -biasMinutes / 60; }
    // The label "The current time zone is GMT +8" from string 134's text.
    static QString TimeZoneLabel(const QString& text134, int hours);
    // The 25 entries of the time-zone box; entry i stands for i - 12 hours.
    static const std::array<const char*, 25>& TimeZoneNames();

    // The three map entries: strings 446, 118 and 162, the last one made from 446 where the
    // language lacks it.
    static std::array<QString, 3> MapEntries(const QString& s446, const QString& s118,
                                             const QString& s162);

    // A folder as the backup folder is stored: with a trailing separator, the root unchanged.
    static QString WithSeparator(const QString& folder);
};
