#include "dialogs/CardOperations.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/messages/MessageBox.h"

using kxp::MB_ICONERROR;
using kxp::MB_ICONINFORMATION;
using kxp::MB_ICONWARNING;

// The meaning of a code depends on the operation: -8 gives boxes 332 and 328 for Format but only
// 332 for CheckAccess. Format, RemoveFormat and TimeCorrect decide by ok, and Format looks at code
// only after a failure; the others ignore ok.
std::vector<CardOperations::Box> CardOperations::ResultBoxes(CardOp op, int code, bool ok) {
    switch (op) {
        case CardOp::Format:
            if (ok) return {{306, MB_ICONINFORMATION}};
            // The order matters: the specific message 332 comes first, then the general failure
            // 328.
            if (code == -8) return {{332, MB_ICONERROR}, {328, MB_ICONERROR}};
            return {{328, MB_ICONERROR}};
        case CardOp::RemoveFormat:
            // The u suffixes are needed: the choice is made at run time, and brace initialisation
            // refuses to narrow a signed int to the uint32_t id.
            return {{ok ? 323u : 324u, MB_ICONWARNING}};
        case CardOp::Firmware:
            switch (code) {
                case 0:
                    return {{312, MB_ICONINFORMATION}};
                case -5:
                    return {{313, MB_ICONWARNING}};
                case -6:
                    return {{315, MB_ICONERROR}};
                case -7:
                    return {{301, MB_ICONERROR}};
                default:
                    // Whatever else went wrong, the firmware is not on the card.
                    return {{314, MB_ICONWARNING}};
            }
        case CardOp::Password:
            switch (code) {
                case 0:
                    return {{316, MB_ICONINFORMATION}};
                case -12:
                    return {{328, MB_ICONINFORMATION}};
                case -3:
                    return {{320, MB_ICONINFORMATION}};
                case -2:
                    return {{318, MB_ICONINFORMATION}};
                case -1:
                    return {{314, MB_ICONWARNING}};
                // A code without a text yields an empty list, so the caller has no box to show;
                // Firmware instead falls back to 314.
                default:
                    return {};
            }
        // Every other code, 0 included, gives no box.
        case CardOp::SpeedTest:
            if (code == -12) return {{328, MB_ICONWARNING}};
            if (code == -1) return {{314, MB_ICONWARNING}};
            return {};
        case CardOp::DeviceSettings:
        case CardOp::TimeZone:
            if (code == 0) return {{309, MB_ICONINFORMATION}};
            return {{314, MB_ICONWARNING}};
        case CardOp::TimeCorrect:
            if (ok) return {{309, MB_ICONWARNING}};
            return {{314, MB_ICONWARNING}};
        case CardOp::CheckAccess:
            switch (code) {
                case -13:
                    return {{357, MB_ICONWARNING}};
                case -8:
                    return {{332, MB_ICONWARNING}};
                case -4:
                    return {{321, MB_ICONWARNING}};
                case -1:
                    return {{314, MB_ICONWARNING}};
                default:
                    return {};
            }
    }
    // Reached only by a value outside the enumerators, since each case above returns.
    return {};
}

// Bytes are joined by hand, so the sum does not depend on the machine's byte order or on
// alignment. The bytes 01 02 03 give 0x0201 + 0x03 = 0x0204. Testing i + 1 < n rather than i < n -
// 1 keeps n = 0 from wrapping around.
uint32_t CardOperations::WordSum(const uint8_t* data, size_t n) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < n; i += 2) sum += uint32_t(data[i]) | (uint32_t(data[i + 1]) << 8);
    if (n % 2) sum += data[n - 1];
    return sum;
}

// The result is cleared at the start and again after a failed read, so false always comes with an
// empty Firmware, never a half-filled image.
bool CardOperations::LoadFirmware(const std::string& path, Firmware* out) {
    *out = Firmware{};
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    // The size is taken from the open descriptor, so it belongs to the same file that is read
    // below, even if the path is replaced meanwhile.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const uint64_t length = ok ? static_cast<uint64_t>(st.st_size) : 0;
    // The lower limit also protects the partial sum below: 4096 + 651264 is exactly kFirmwareMin.
    // The upper limit is a multiple of 512, so padding cannot push the image past it.
    ok = ok && length >= kFirmwareMin && length <= kFirmwareMax;
    if (ok) {
        // Rounds up to whole 512-byte sectors: 655361 bytes become 1281 sectors, 655872 bytes. The
        // zero fill supplies the tail, as the reads cover only length bytes.
        out->image.assign((length + 511) / 512 * 512, 0);
        uint64_t got = 0;
        while (got < length) {
            // A read may deliver less than asked, hence the loop. End of file or an error stops it
            // early, and got then differs from length.
            const ssize_t n = ::read(fd, out->image.data() + got, length - got);
            if (n <= 0) break;
            got += static_cast<uint64_t>(n);
        }
        // One more byte means the file grew while it was read: the sums would not describe it.
        uint8_t extra = 0;
        ok = got == length && ::read(fd, &extra, 1) == 0;
    }
    ::close(fd);
    if (!ok) {
        *out = Firmware{};
        return false;
    }
    out->length = length;
    // The zero padding would add nothing, so this equals the sum over the whole padded buffer.
    out->whole = WordSum(out->image.data(), length);
    out->part = WordSum(out->image.data() + 4096, 651264);
    return true;
}

// The empty-field test runs before the comparison: with noPassword set, no old password, "abc" as
// new and an empty confirmation, the answer is 317, not 319. Without noPassword, two empty new
// fields match and pass with 0.
uint32_t CardOperations::CheckPasswordForm(bool noPassword, const QString& oldPw,
                                           const QString& newPw, const QString& confirm) {
    if (noPassword && oldPw.isEmpty() && (newPw.isEmpty() || confirm.isEmpty())) return 317;
    if (newPw != confirm) return 319;
    return 0;
}

// Only positive hours need a written plus sign; negative ones bring their own minus. So 8 gives
// "GMT +8", 0 gives "GMT 0" and -5 gives "GMT -5".
QString CardOperations::TimeZoneLabel(const QString& text134, int hours) {
    return hours >= 1 ? QStringLiteral("%1 GMT +%2").arg(text134).arg(hours)
                      : QStringLiteral("%1 GMT %2").arg(text134).arg(hours);
}

// The order is fixed by the index, hours + 12: GMT+8 is entry 20. Inserting or sorting entries
// would shift the zones.
const std::array<const char*, 25>& CardOperations::TimeZoneNames() {
    static const std::array<const char*, 25> names = {"(GMT-12) International Date Line West",
                                                      "(GMT-11) American Samoa Time",
                                                      "(GMT-10) Hawaii Standard Time",
                                                      "(GMT-9) Yukon Standard Time",
                                                      "(GMT-8) Pacific Standard Time",
                                                      "(GMT-7) Mountain Standard Time",
                                                      "(GMT-6) Central Standard Time",
                                                      "(GMT-5) Eastern Standard Time ",
                                                      "(GMT-4) Atlantic Standard Time",
                                                      "(GMT-3) Newfoundland Time",
                                                      "(GMT-2) Azores Time",
                                                      "(GMT-1) West Africa Time",
                                                      "(GMT+0) Greenwich Mean Time",
                                                      "(GMT+1) Central European Time",
                                                      "(GMT+2) Eastern European Time",
                                                      "(GMT+3) Baghdad Time",
                                                      "(GMT+4) Caucasus Standard Time",
                                                      "(GMT+5) Islamabad Standard Time",
                                                      "(GMT+6) Novosibirsk Standard Time",
                                                      "(GMT+7) Christmas Island Time",
                                                      "(GMT+8) China Coast Time",
                                                      "(GMT+9) Japan Standard Time",
                                                      "(GMT+10) East Australian Standard Time",
                                                      "(GMT+11) Solomon Islands Time",
                                                      "(GMT+12) Wellington Standard Time"};
    return names;
}

std::array<QString, 3> CardOperations::MapEntries(const QString& s446, const QString& s118,
                                                  const QString& s162) {
    QString third = s162;
    // The replacement works on a copy because replace() changes its string in place, and s446 is
    // still returned as the first entry.
    if (third.isEmpty()) third = QString(s446).replace(QStringLiteral("Google"), "Yandex");
    return {s446, s118, third};
}

// An empty folder stays empty; adding a separator would turn it into the root "/".
QString CardOperations::WithSeparator(const QString& folder) {
    if (folder.isEmpty() || folder.endsWith(u'/')) return folder;
    return folder + u'/';
}
