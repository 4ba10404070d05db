// What the map window tells its page: the inputs after each GPS sample and status change.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <string>

#include "dialogs/map/MapPageState.h"

namespace {

// Feeds samples to MapPageState and compares the public fields that result, then checks what is
// handed to the page as JSON. Each row of the first test gets a fresh state whose group range and
// status are set by hand before UpdateGps runs. The second test covers the start position per
// provider, the set of input names and the layout of the track array.
_GpsValEntry Sample(uint32_t frame, uint8_t fix, double lat, double lng) {
    _GpsValEntry p;
    p.nFrame = frame;
    p.bFix = fix;
    p.dLatitude = lat;
    p.dLongitude = lng;
    p.dSpeed = 50;
    p.dDirection = 90;
    return p;
}

TEST(MapPageState, GpsSamplesAndStatus) {
    // Three recordings of 1000, 2000 and 3000 frames in group 0, one of 500 in group 1.
    std::vector<FileRowInfo> rows(4);
    // Within group 0 the recordings start at frames 0, 1000 and 3000, and the group ends at 6000.
    // The expected frame numbers are these offsets plus the sample's frame.
    const uint32_t frames[] = {1000, 2000, 3000, 500};
    for (size_t i = 0; i < rows.size(); ++i) {
        rows[i].frames = frames[i];
        rows[i].group = i < 3 ? 0 : 1;
    }
    struct Case {
        std::string name;
        const char* statusBefore;  // nullptr: as constructed
        // -1 stands for a page that has not asked for a track; the loop then sets the group count
        // to 0.
        int groupFirst;
        int curFilePos;
        _GpsValEntry sample;
        const char* status;
        int valid;
        // x is the longitude and y the latitude, the reverse of the order in which Sample takes
        // them.
        double x, y;
        uint32_t jpgNum;
        int recMidindx;
    };
    // Worked examples: frame 65543 is 7 in 16 bits, and with the 1000 frames of the first
    // recording gives 1007. For a file playing past the group, 1000 + 2000 + 3000 + 10 gives 6010.
    const Case cases[] = {
        {"first recording: the frame alone", "ready", 0, 1, Sample(120, 1, 25, 121), "running", 1,
         121, 25, 120, 1},
        {"third recording: the first two's frames and the frame", nullptr, 0, 3,
         Sample(120, 1, 25, 121), "running", 1, 121, 25, 3120, 3},
        {"frame numbers count in 16 bits", "pause", 0, 2, Sample(65536 + 7, 1, 25, 121), "running",
         1, 121, 25, 1007, 2},
        {"no fix keeps the position and the frame, clears valid", "running", 0, 3,
         Sample(9, 0, 0, 0), "running", 0, 121.5, 25.5, 3005, 3},
        {"after setmark a zero position and ready", "setmark", 0, 2, Sample(10, 1, 25, 121),
         "ready", 1, 0, 0, 1010, 2},
        {"before the page asked for a track: no frame number", "ready", -1, 2,
         Sample(10, 1, 25, 121), "running", 1, 121, 25, 0, 0},
        {"playing past the group counts only the group", "ready", 0, 4, Sample(10, 1, 25, 121),
         "running", 1, 121, 25, 6010, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MapPageState s(kMapGoogle, 0, 1033);
        s.m_groupFirst = c.groupFirst;
        s.m_groupCount = c.groupFirst < 0 ? 0 : 3;
        if (c.statusBefore) s.map_status = c.statusBefore;
        // A sample without a fix needs an earlier position to keep. This one leaves 121.5, 25.5
        // and frame 3000 + 5, so a result of 3009 would mean that the second sample's frame had
        // been taken over.
        if (c.sample.bFix == 0) s.UpdateGps(Sample(5, 1, 25.5, 121.5), 1, c.curFilePos, rows);
        s.UpdateGps(c.sample, 1, c.curFilePos, rows);
        EXPECT_EQ(s.map_status.toStdString(), c.status);
        EXPECT_EQ(s.map_valid, c.valid);
        EXPECT_EQ(s.map_x, c.x);
        EXPECT_EQ(s.map_y, c.y);
        EXPECT_EQ(s.map_jpg_num, c.jpgNum);
        EXPECT_EQ(s.m_recMidindx, c.recMidindx);
        EXPECT_EQ(s.map_showInfo, 1);
    }
}

TEST(MapPageState, StartViewAndInputs) {
    const struct {
        int provider;
        double lat, lng;
    } starts[] = {{kMapGoogle, 25.051871, 121.528403},
                  {kMapBaidu, 22.541327324575, 113.93383441936},
                  {kMapYandex, 25.051871, 121.528403},
                  {kMapEarth, 25.051871, 121.528403},
                  {7, 25.051871, 121.528403}};
    // Provider 7 has no named constant and is expected to start where Google does; of the five
    // only Baidu has a start of its own.
    for (const auto& s : starts) {
        MapPageState st(s.provider, 0, 1031);
        EXPECT_EQ(st.start_lat, s.lat);
        EXPECT_EQ(st.start_lng, s.lng);
    }
    MapPageState st(kMapGoogle, 0, 1031);
    st.SetStatusReady();
    const QJsonObject in = st.Inputs();
    const QStringList ids = {"map_valid",   "map_x",        "map_y",     "map_direction",
                             "map_jpg_num", "map_status",   "map_speed", "map_showInfo",
                             "m_language",  "m_map_number", "start_lat", "start_lng",
                             "flag_draw",   "m_recMidindx", "m_zoom"};
    // The size together with the name checks pins the exact set: a missing name or an extra one
    // fails.
    EXPECT_EQ(in.size(), ids.size());
    for (const QString& id : ids) EXPECT_TRUE(in.contains(id)) << id.toStdString();
    EXPECT_EQ(in["map_status"].toString(), "ready");
    EXPECT_EQ(in["m_language"].toInt(), 1031);
    EXPECT_EQ(in["flag_draw"].toInt(), 1);

    // The page's array: triples, then the marker index when there is one.
    GroupTrack t;
    _GpsValEntry p = Sample(30, 1, 25.5, 121.25);
    t.points = {p};
    // Here latitude comes first, then longitude, then the frame, unlike the map_x and map_y
    // inputs.
    EXPECT_EQ(TrackArray(t), (QJsonArray{25.5, 121.25, 30}));
    t.hasMarker = true;
    // Index 0 must still be appended: hasMarker decides, not the value. The fourth element makes
    // the length one more than a multiple of three.
    t.marker = 0;
    EXPECT_EQ(TrackArray(t), (QJsonArray{25.5, 121.25, 30, 0}));
}

}  // namespace
