#pragma once
// What the map window tells its page: the fifteen hidden inputs (position, status, start view)
// and the counters of the current group's track. The window pushes Inputs() after the page has
// come up, after every status change and after every GPS sample; the page never writes back.
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <cstdint>
#include <vector>

#include "app/filelist/FileRowTable.h"
#include "dialogs/map/GpsTrackTable.h"
#include "engine/EngineMessages.h"

// Map providers of the [GoogleMap] Select setting; any other value shows the Earth page.
enum MapProviderId : int {
    kMapGoogle = 0,
    kMapBaidu = 1,
    kMapYandex = 2,
    kMapEarth = 3,
};

struct MapPageState {
    MapPageState(int provider, int showInfo, uint32_t language);

    // Members named after the inputs they feed.
    int32_t map_showInfo = 0;  // no page acts on it
    int32_t map_valid = 1;
    double map_x = 0;  // longitude
    double map_y = 0;  // latitude
    double map_speed = 0;
    double map_direction = 0;
    uint32_t map_jpg_num = 0;  // frame of the group's time line now playing
    QString map_status = QStringLiteral("init");
    uint32_t m_language = 0;   // no page reads it
    int32_t m_map_number = 0;  // no page has it
    int32_t flag_draw = 1;
    double start_lat = 0;
    double start_lng = 0;
    int32_t m_zoom = 0;
    // The track the page asked for last; not inputs.
    int32_t m_groupFirst = -1;
    int32_t m_groupCount = 0;
    int32_t m_recMidindx = 0;

    void SetStatusReady();
    void SetStatusPause() { map_status = QStringLiteral("pause"); }
    void SetStatusStop() { map_status = QStringLiteral("stop"); }
    void SetStatusSetMark() { map_status = QStringLiteral("setmark"); }

    // A new GPS sample of the playing recording; curFilePos is its row + 1 (0 when none).
    void UpdateGps(const _GpsValEntry& point, int showInfo, int curFilePos,
                   const std::vector<FileRowInfo>& rows);
    // Takes the counters of a freshly built track.
    void TakeTrack(const GroupTrack& track);
    // The position of the current recording in the group, as the page may ask it.
    int32_t RecMidindxNow(int curFilePos);

    // The fifteen inputs, by id; numbers stay numbers (JSON writes them with a '.').
    QJsonObject Inputs() const;
};

// The track as the page reads it: latitude, longitude and frame number of every point, then the
// marker index when there is one.
QJsonArray TrackArray(const GroupTrack& track);
