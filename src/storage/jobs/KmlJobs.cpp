// GPS tracks as KML files: one per group from the recordings' own samples, and one per day from
// the card's GPS-log file.
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "platform/system/DebugLog.h"
#include "platform/text/TextConv.h"
#include "storage/card/QDiskSystem.h"
#include "storage/jobs/CSourceBoxCtx.h"
#include "storage/recording/KXCodecInstance.h"

namespace {

std::string& IconAddress() {
    static std::string address = "https://maps.google.com/mapfiles/kml/paddle/red-circle.png";
    return address;
}

std::string XmlEscaped(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                // Control characters other than tab and line ends are not allowed in XML 1.0.
                if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r')
                    out += ' ';
                else
                    out += c;
        }
    }
    return out;
}

// The name field of a job record: UTF-16 up to its terminator, never past the field.
std::string RecordName(const GroupJobInfo& job) {
    size_t n = 0;
    while (n < std::size(job.szName) && job.szName[n]) ++n;
    return kxp::Utf16ToUtf8(std::u16string_view(job.szName, n));
}

// Degrees of one coordinate of a sample: NMEA degrees and minutes, or decimal degrees.
double Coordinate(bool nmea, uint16_t integer, uint16_t fraction, uint8_t digits, bool negative) {
    const double frac = fraction / std::pow(10.0, digits);
    const double v = nmea ? (integer % 100 + frac) / 60.0 + integer / 100 : integer + frac;
    return negative ? -v : v;
}

// A track file. It is written under a temporary name and takes its own name only once it is
// complete, so an interrupted or failed job never leaves a half track that looks whole.
class KmlTrack {
public:
    ~KmlTrack() { Abort(); }

    bool Open(const std::string& path, const std::string& title) {
        m_path = path;
        m_temp = path + ".tmp";
        m_file = std::fopen(m_temp.c_str(), "w");
        if (!m_file) {
            kxp::DebugPrint("CSourceBoxCtx: cannot create %s \n", m_temp.c_str());
            return false;
        }
        const std::string t = XmlEscaped(title);
        Put("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<kml xmlns='http://www.opengis.net/kml/2.2'>\n"
            "<Document>\n<Folder>\n<Placemark>\n<visibility>1</visibility>\n");
        Put("<name>" + t + "</name>\n<description>" + t + "</description>\n");
        Put("<Style>\n<IconStyle>\n<Icon>\n<href>" + XmlEscaped(IconAddress()) + "</href>\n");
        Put("<w>48</w>\n<h>48</h>\n</Icon>\n</IconStyle>\n<geomScale>10</geomScale>\n"
            "<geomColor>ff0045ff</geomColor>\n</Style>\n<LineString>\n<coordinates>\n");
        return m_ok;
    }

    // Kinds 'A' and 'C' (and 'B' when decimal is allowed) give a point; others give none.
    void Point(const GpsRecord& r, bool allowNmeaKmh) {
        const char kind = r.kind;
        const bool nmea = kind == kGpsFixNmea || (allowNmeaKmh && kind == kGpsFixNmeaKmh);
        if (!nmea && kind != kGpsFixDecimal) return;
        const double lat = Coordinate(nmea, r.latInt, r.latFrac, r.latDigits,
                                      nmea ? r.latHemi != 'N' : r.latHemi == 'S');
        const double lon = Coordinate(nmea, r.lonInt, r.lonFrac, r.lonDigits,
                                      nmea ? r.lonHemi != 'E' : r.lonHemi == 'W');
        // Six decimals in the C form whatever the user's locale: a comma would break the list.
        char line[96];
        char* p = line;
        char* end = line + sizeof line;
        p = std::to_chars(p, end - 8, lon, std::chars_format::fixed, 6).ptr;
        *p++ = ',';
        p = std::to_chars(p, end - 8, lat, std::chars_format::fixed, 6).ptr;
        std::memcpy(p, ",30\n", 4);
        Put(std::string(line, p + 4));
    }

    // Closes the track and gives it its name; false (and nothing left behind) on any failure.
    bool Finish() {
        if (!m_file) return false;
        Put("</coordinates>\n</LineString>\n</Placemark>\n</Folder>\n</Document>\n</kml>\n");
        const bool flushed = std::fflush(m_file) == 0 && ::fsync(fileno(m_file)) == 0;
        const bool closed = std::fclose(m_file) == 0;
        m_file = nullptr;
        if (!m_ok || !flushed || !closed || std::rename(m_temp.c_str(), m_path.c_str()) != 0) {
            kxp::DebugPrint("CSourceBoxCtx: writing %s failed \n", m_path.c_str());
            ::unlink(m_temp.c_str());
            return false;
        }
        return true;
    }

    void Abort() {
        if (!m_file) return;
        std::fclose(m_file);
        m_file = nullptr;
        ::unlink(m_temp.c_str());
    }

private:
    void Put(const std::string& s) {
        if (m_ok && std::fwrite(s.data(), 1, s.size(), m_file) != s.size()) m_ok = false;
    }

    std::FILE* m_file = nullptr;
    std::string m_path, m_temp;
    bool m_ok = true;
};

// The local day of a six-byte date in the given form.
std::string DayText(const uint8_t date[6], const char* format) {
    const time_t t = KxDateToTime(date);
    struct tm tm {};
    char buf[32] = {};
    if (!localtime_r(&t, &tm) || !std::strftime(buf, sizeof buf, format, &tm)) return {};
    return buf;
}

}  // namespace

bool CSourceBoxCtx::KMLByGroup(const GroupJobInfo* jobs, uint32_t count) {
    if (!m_pOwner || !m_pOwner->HasPlayer()) {
        kxp::DebugPrint("CSourceBoxCtx::KMLByGroup - player_inst==NULL");
        return false;
    }
    Post(UWM_JOB_PROGRESS);
    KXCodecInstance* used = nullptr;
    bool ok = true;
    for (uint32_t r = 0; r < count && IsRunning(); ++r) {
        const std::string name = RecordName(jobs[r]);
        // The track is named after the group, not after the folder: the path would carry the
        // user's name into a file people share.
        const size_t slash = name.find_last_of('/');
        KmlTrack track;
        if (!track.Open(name + ".kml",
                        slash == std::string::npos ? name : name.substr(slash + 1))) {
            ok = false;
            continue;
        }
        for (uint32_t k = 0; k < jobs[r].nCount; ++k) {
            KXCodecInstance* codec = m_pOwner->GetInfoCodec(jobs[r].nFirst + k);
            if (!codec) {
                kxp::DebugPrint("CSourceBoxCtx::KMLByGroup - codec==NULL , index = %d \n", k);
                continue;
            }
            used = codec;
            uint32_t length = 0;
            GpsRecord* gps = codec->ReadGpsData(&length);
            for (uint32_t j = 0; gps && j < length / sizeof(GpsRecord); ++j)
                track.Point(gps[j], true);
            codec->FreeData(gps);
            if (!IsRunning()) {
                kxp::DebugPrint("CSourceBoxCtx::KMLByGroup - !m_running 4\n");
                break;
            }
        }
        if (!IsRunning()) break;  // the unfinished track goes with `track`
        if (!track.Finish()) ok = false;
        Post(UWM_JOB_PROGRESS);
    }
    if (used) m_pOwner->CloseInfoCodec(used);
    if (!IsRunning()) {
        kxp::DebugPrint("FATSaveByGroup - !m_running 5\n");
        return false;
    }
    Post(UWM_JOB_DONE);
    return ok;
}

bool CSourceBoxCtx::KMLByGpsLog(const GroupJobInfo* jobs, uint32_t) {
    if (!m_pOwner || !jobs) return false;
    const std::string folder = RecordName(jobs[0]);
    const std::vector<GPSLOG_LIST> logs = m_pOwner->GpsLogList();

    QDiskSystem& card = QDiskSystem::Instance();
    QDiskFileIO log;
    bool found = false;
    for (const DirFileEntry& e : card.GetFileEntries()) {
        if (card.OpenEntry(cardlayout::EntryName(e).c_str(), &log, 'r') != 0) continue;
        char magic[32] = {};
        if (log.Read(magic, sizeof magic) == sizeof magic && std::memcmp(magic, "GPSL", 4) == 0) {
            found = true;
            break;
        }
        log.Close();
    }

    bool ok = true;
    if (found) {
        // A day that comes back later in the list (the camera's clock was set back) joins the
        // track of its first appearance instead of replacing it.
        std::vector<std::pair<std::string, std::vector<size_t>>> days;
        for (size_t i = 0; i < logs.size(); ++i) {
            const std::string day = DayText(logs[i].date, "%Y/%m/%d");
            auto it = days.begin();
            while (it != days.end() && it->first != day) ++it;
            if (it == days.end()) it = days.insert(days.end(), {day, {}});
            it->second.push_back(i);
        }
        const uint64_t logSize = static_cast<uint64_t>(log.Position(kPositionSize));
        for (const auto& [day, entries] : days) {
            if (!IsRunning()) break;
            KmlTrack track;
            const std::string path =
                folder + "Gps_Log" + DayText(logs[entries.front()].date, "%Y%m%d") + ".kml";
            if (!track.Open(path, day)) {
                ok = false;
                continue;
            }
            for (size_t i : entries) {
                const uint64_t n = logs[i].length / sizeof(GpsRecord);
                for (uint64_t k = 0; k < n && IsRunning(); ++k) {
                    const uint64_t at = uint64_t(logs[i].offset) + k * sizeof(GpsRecord);
                    GpsRecord rec;
                    // A log that claims more than the file holds ends where the file does.
                    if (at + sizeof rec > logSize ||
                        log.Seek(int64_t(at), kSeekSet) != int64_t(at) ||
                        log.Read(&rec, sizeof rec) != sizeof rec)
                        break;
                    track.Point(rec, false);
                }
            }
            if (!IsRunning()) break;
            if (!track.Finish()) ok = false;
        }
        log.Close();
    }
    if (!IsRunning()) return false;
    Post(UWM_JOB_DONE);
    return ok;
}
