// The group track the map page draws, built from file rows and per-recording GPS points.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "dialogs/map/GpsTrackTable.h"

namespace {

// Checks how file rows and per-recording GPS points are joined into one track. The first test
// turns a case's recordings into rows, hands BuildGroupTrack a callback that answers from those
// same recordings, and compares the frame numbers, marker and frame offset that come back. Rows
// and recordings share one index, so they must be filled in the same order. The second test drives
// GpsTrackTable directly, storing positions and counting points. The helpers in front only build
// the input and the expected frame lists.
_GpsValEntry P(uint32_t frame, double lat, double lng, uint8_t fix = 1) {
    _GpsValEntry p;
    p.nFrame = frame;
    p.bFix = fix;
    p.dLatitude = lat;
    p.dLongitude = lng;
    return p;
}

// The group and frame count go into the file row, while the points are reachable only through the
// read callback. A read fails in two ways: readOk is false, or readOk is true with no points.
struct Rec {
    int group = 0;
    uint32_t frames = 0;
    bool readOk = true;
    std::vector<_GpsValEntry> points;
};

// The cases fill this by position, so a field added or moved here shifts the values in every
// initialiser list below.
struct Case {
    std::string name;
    std::vector<Rec> recs;
    int selGroup = 0;
    int curFilePos = 0;                // row + 1
    std::vector<uint32_t> keptFrames;  // frame numbers of the joined track
    int marker = -1;                   // -1: no marker element
    // Frames of the selected group's recordings that lie before the playing one: with three
    // recordings of 1000 frames and the third playing it is 2000.
    uint32_t jpgNum = 0;
    // Agrees with curFilePos less the zero-based first row of the group: 4 - 0 = 4 for a file
    // playing past the group, 1 - 2 = -1 for one before it.
    int recMidindx = 0;
};

// With 100 frames and one point at frame 10 apiece, recording i contributes the joined frame 100 *
// i + 10, which Frames(n, 10, 100) reproduces.
std::vector<Rec> ManyRecordings(int n) {
    std::vector<Rec> recs;
    for (int i = 0; i < n; ++i) recs.push_back({0, 100, true, {P(10, 30.0, 120.0)}});
    return recs;
}

std::vector<uint32_t> Frames(int n, uint32_t first, uint32_t step) {
    std::vector<uint32_t> f;
    for (int i = 0; i < n; ++i) f.push_back(first + step * static_cast<uint32_t>(i));
    return f;
}

// Coordinates and distances are picked so that one rule acts at a time. In the London and Quito
// case the points lie 400 frames apart, so the large moves between them cannot count as jumps.
std::vector<Case> Cases() {
    // In numbers: latitude moves by 0.03 between frames 0 and 250. The expected list lacks frame
    // 0, the earlier point, and holds 250 and 600.
    std::vector<Case> c;
    // A jump closer than 300 frames takes out both ends of it; at 300 frames it is a real drive.
    c.push_back({"jump of 0.03 within 250 frames",
                 {{0, 1000, true, {P(0, 30.0, 120.0), P(250, 30.03, 120.0), P(600, 30.03, 120.0)}}},
                 0,
                 1,
                 {250, 600},
                 0,
                 0,
                 1});
    // The frame limit is exclusive: the same 0.03 spread over exactly 300 frames leaves all three
    // points in place.
    c.push_back({"jump of 0.03 after 300 frames",
                 {{0, 1000, true, {P(0, 30.0, 120.0), P(300, 30.03, 120.0), P(700, 30.03, 120.0)}}},
                 0,
                 1,
                 {0, 300, 700},
                 0,
                 0,
                 1});
    // From frame 0 to 10 the latitude moves by 0.02 and both points stay. From 500 to 510 the
    // longitude moves by 0.0201, so 500 goes and 510 stays.
    c.push_back(
        {"0.02 passes, 0.0201 fails",
         {{0,
           1000,
           true,
           {P(0, 30.0, 120.0), P(10, 30.02, 120.0), P(500, 30.0, 120.0), P(510, 30.0, 120.0201)}}},
         0,
         1,
         {0, 10, 510},
         0,
         0,
         1});
    // Near the equator and the prime meridian places stay; only no-fix points and zeros go.
    c.push_back({"no fix and zeros dropped, London and Quito kept",
                 {{0,
                   5000,
                   true,
                   {P(0, 51.5, -0.12), P(400, 51.5, 0.0), P(800, 30.0, 120.0, 0), P(1200, 0.0, 0.0),
                    P(1600, -0.18, -78.47), P(2000, -0.18, -78.47)}}},
                 0,
                 1,
                 {0, 1600, 2000},
                 0,
                 0,
                 1});
    // The first recording loses its good point at 500 too, yet its 1000 frames still shift the
    // second one, whose points 0 and 900 become 1000 and 1900. With no points ahead of the playing
    // recording the marker is 0.
    c.push_back(
        {"first point out of range drops the recording, later ones only themselves",
         {{0, 1000, true, {P(0, 91.0, 120.0), P(500, 30.0, 120.0)}},
          {0,
           1000,
           true,
           {P(0, 30.0, 120.0), P(400, 95.0, 120.0), P(800, 30.0, 181.0), P(900, 30.0, 120.0)}}},
         0,
         2,
         {1000, 1900},
         0,
         1000,
         2});
    // A recording without GPS still takes its frames on the group's time line.
    c.push_back({"frame offsets across a recording without points",
                 {{0, 1000, true, {P(0, 30.0, 120.0), P(500, 30.0, 120.0)}},
                  {0, 600, false, {}},
                  {0, 0, true, {}},
                  {0, 900, true, {P(0, 30.0, 120.0), P(500, 30.0, 120.0)}}},
                 0,
                 4,
                 {0, 500, 1600, 2100},
                 2,
                 1600,
                 4});
    // The marker counts the points ahead of the playing recording, not the whole track: none
    // precede the first one, so it is 0 although three points are kept.
    c.push_back({"marker of the first recording",
                 {{0, 1000, true, {P(0, 30.0, 120.0)}},
                  {0, 1000, true, {P(0, 30.0, 120.0)}},
                  {0, 1000, true, {P(0, 30.0, 120.0)}}},
                 0,
                 1,
                 {0, 1000, 2000},
                 0,
                 0,
                 1});
    // A first point without a fix drops only itself, unlike one out of range. That leaves 0, 500
    // and 1500 ahead of the third recording, hence marker 3.
    c.push_back({"marker of the third recording",
                 {{0, 1000, true, {P(0, 30.0, 120.0), P(500, 30.0, 120.0)}},
                  {0, 1000, true, {P(0, 30.0, 120.0, 0), P(500, 30.0, 120.0)}},
                  {0, 1000, true, {P(0, 30.0, 120.0)}}},
                 0,
                 3,
                 {0, 500, 1500, 2000},
                 3,
                 2000,
                 3});
    {
        // The last of 255 recordings has 254 points and 254 * 100 = 25400 frames ahead of it.
        Case g{
            "a group of 255", ManyRecordings(255), 0, 255, Frames(255, 10, 100), 254, 25400, 255};
        c.push_back(g);
        // One recording more takes the group size past what eight bits hold; a count kept in a
        // uint8_t would wrap to 0 here.
        Case h{
            "a group of 256", ManyRecordings(256), 0, 256, Frames(256, 10, 100), 255, 25500, 256};
        c.push_back(h);
    }
    // The selected group is drawn; a playing file after it counts the whole group, never the
    // rows of the next one; one before it gives no marker.
    {
        std::vector<Rec> two = {{0, 1000, true, {P(0, 30.0, 120.0)}},
                                {0, 1000, true, {P(0, 30.0, 120.0)}},
                                {1, 7000, true, {P(0, 40.0, 110.0)}},
                                {1, 7000, true, {P(0, 40.0, 110.0)}}};
        // Row 4 belongs to group 1, so the offset stops at 1000 + 1000 = 2000 without the 7000
        // frames of row 3. Marker 2 is one past the last point's index.
        c.push_back({"playing file after the selected group", two, 0, 4, {0, 1000}, 2, 2000, 4});
        c.push_back({"playing file before the selected group", two, 1, 1, {0, 7000}, -1, 0, -1});
        // With no row in group 5 the track is empty, but a marker of 0 is still expected, so
        // hasMarker does not imply that there are points.
        c.push_back({"no such group", two, 5, 1, {}, 0, 0, 2});
    }
    return c;
}

TEST(GpsTrackTable, BuildsTheGroupTrack) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        std::vector<FileRowInfo> rows;
        for (const Rec& r : c.recs) {
            FileRowInfo row;
            row.group = r.group;
            row.frames = r.frames;
            rows.push_back(row);
        }
        std::vector<uint32_t> asked;
        const GroupTrack t = BuildGroupTrack(rows, c.selGroup, c.curFilePos,
                                             [&](uint32_t i, std::vector<_GpsValEntry>& out) {
                                                 // Noted before the read can fail, so that recordings
                                                 // without GPS are counted in the check against
                                                 // groupCount.
                                                 asked.push_back(i);
                                                 if (i >= c.recs.size() || !c.recs[i].readOk)
                                                     return false;
                                                 out = c.recs[i].points;
                                                 return !out.empty();
                                             });
        std::vector<uint32_t> frames;
        // These numbers already include the offsets of the recordings before. The braces make the
        // compiler reject a narrowing conversion.
        for (const _GpsValEntry& p : t.points) frames.push_back(uint32_t{p.nFrame});
        EXPECT_EQ(frames, c.keptFrames);
        EXPECT_EQ(t.hasMarker, c.marker >= 0);
        // The marker's value is compared only where one is expected, as -1 has no unsigned
        // counterpart.
        if (c.marker >= 0) {
            EXPECT_EQ(t.marker, static_cast<uint32_t>(c.marker));
        }
        EXPECT_EQ(t.jpgNum, c.jpgNum);
        EXPECT_EQ(t.recMidindx, c.recMidindx);
        // Only the selected group's recordings are read, each once.
        for (uint32_t i : asked) EXPECT_EQ(rows[i].group, c.selGroup);
        EXPECT_EQ(static_cast<int>(asked.size()), t.groupCount);
    }
}

// A table of size 2 has positions 0 and 1, so position 2 is the first one refused.
TEST(GpsTrackTable, StoreRefusesPositionsOutsideTheTable) {
    GpsTrackTable table(2);
    EXPECT_TRUE(table.StoreFile({{P(0, 30.0, 120.0)}, 1, 50}));
    EXPECT_FALSE(table.StoreFile({{P(0, 30.0, 120.0)}, 2, 50}));
    table.CleanTrack();
    // A bound far past the table counts everything stored. The result is 1, so the refused file
    // left nothing behind; below position 1 there is no point at all.
    EXPECT_EQ(table.CountPointsBefore(99), 1u);
    EXPECT_EQ(table.CountPointsBefore(1), 0u);
}

}  // namespace
