/*
 * Keeps the values the page is shown and turns them into JSON. TakeTrack stores where the current
 * group begins and how long it is; UpdateGps needs that to place a sample on the group's time
 * line, and reports frame 0 for a fix while no group is known. Inputs writes out whatever the last
 * calls left.
 */
#include "dialogs/map/MapPageState.h"

MapPageState::MapPageState(int provider, int showInfo, uint32_t language)
    : map_showInfo(showInfo), m_language(language) {
    // Each service opens on its own home ground until the first position arrives.
    if (provider == kMapBaidu) {
        start_lat = 22.541327324575;
        start_lng = 113.93383441936;
    } else {
        start_lat = 25.051871;
        start_lng = 121.528403;
    }
}

void MapPageState::SetStatusReady() {
    map_x = map_y = map_speed = map_direction = 0;
    map_valid = 1;
    map_status = QStringLiteral("ready");
}

void MapPageState::UpdateGps(const _GpsValEntry& point, int showInfo, int curFilePos,
                             const std::vector<FileRowInfo>& rows) {
    map_showInfo = showInfo;
    map_valid = point.bFix != 0 ? 1 : 0;
    // Without a fix only map_valid drops to 0; position, speed, direction and frame number keep
    // their last values.
    if (point.bFix != 0) {
        map_x = point.dLongitude;
        map_y = point.dLatitude;
        map_speed = point.dSpeed;
        map_direction = point.dDirection;
        if (m_groupFirst >= 0 && curFilePos >= 0) {
            // If the earlier recordings hold 1000 frames and nFrame is 65546, the low 16 bits give
            // 10 and the result is 1010.
            m_recMidindx = curFilePos - m_groupFirst;
            // The sample's frame number is counted in 16 bits, as the camera writes it.
            map_jpg_num = FramesBeforeInGroup(rows, m_groupFirst, m_groupCount, m_recMidindx) +
                          (point.nFrame & 0xFFFFu);
        } else {
            map_jpg_num = 0;
        }
    }
    // The first sample after a mark resets to ready, which also clears the position stored above;
    // the next sample sets running.
    if (map_status == QLatin1String("setmark"))
        SetStatusReady();
    else
        map_status = QStringLiteral("running");
}

void MapPageState::TakeTrack(const GroupTrack& track) {
    m_groupFirst = track.groupFirst;
    m_groupCount = track.groupCount;
    m_recMidindx = track.recMidindx;
    map_jpg_num = track.jpgNum;
}

// Stores the result as well, so the next Inputs() carries the same number.
int32_t MapPageState::RecMidindxNow(int curFilePos) {
    m_recMidindx = curFilePos - m_groupFirst;
    return m_recMidindx;
}

QJsonObject MapPageState::Inputs() const {
    QJsonObject o;
    o.insert(QStringLiteral("map_valid"), map_valid);
    o.insert(QStringLiteral("map_x"), map_x);
    o.insert(QStringLiteral("map_y"), map_y);
    o.insert(QStringLiteral("map_direction"), map_direction);
    // Widened because QJsonValue has no unsigned constructor; large counts stay positive.
    o.insert(QStringLiteral("map_jpg_num"), static_cast<qint64>(map_jpg_num));
    o.insert(QStringLiteral("map_status"), map_status);
    o.insert(QStringLiteral("map_speed"), map_speed);
    o.insert(QStringLiteral("map_showInfo"), map_showInfo);
    o.insert(QStringLiteral("m_language"), static_cast<qint64>(m_language));
    o.insert(QStringLiteral("m_map_number"), m_map_number);
    o.insert(QStringLiteral("start_lat"), start_lat);
    o.insert(QStringLiteral("start_lng"), start_lng);
    o.insert(QStringLiteral("flag_draw"), flag_draw);
    o.insert(QStringLiteral("m_recMidindx"), m_recMidindx);
    o.insert(QStringLiteral("m_zoom"), m_zoom);
    return o;
}

QJsonArray TrackArray(const GroupTrack& track) {
    QJsonArray a;
    for (const _GpsValEntry& p : track.points) {
        a.append(p.dLatitude);
        a.append(p.dLongitude);
        a.append(static_cast<qint64>(p.nFrame));
    }
    // The marker makes the length one more than a multiple of three: two points give 6 values, or
    // 7 with a marker.
    if (track.hasMarker) a.append(static_cast<qint64>(track.marker));
    return a;
}
