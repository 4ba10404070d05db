// Builds the map track of one group the way the map window does on its own thread, from GPS
// points held in memory, and turns it into the JSON document that goes to the page. Prints the
// median time of one build and delivery in milliseconds.
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "dialogs/map/GpsTrackTable.h"
#include "dialogs/map/MapPageState.h"

int main(int argc, char** argv) {
    const int recordings = argc > 1 ? std::atoi(argv[1]) : 60;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 50;
    // One-minute recordings at 30 frames a second with a fix every second, driving north-east.
    std::vector<FileRowInfo> rows(static_cast<size_t>(recordings));
    std::vector<std::vector<_GpsValEntry>> gps(rows.size());
    for (int r = 0; r < recordings; ++r) {
        rows[size_t(r)].frames = 1800;
        for (int s = 0; s < 60; ++s) {
            _GpsValEntry p;
            p.nFrame = uint32_t(s * 30);
            p.bFix = 1;
            p.dLatitude = 25.0 + (r * 60 + s) * 0.0001;
            p.dLongitude = 121.0 + (r * 60 + s) * 0.0001;
            gps[size_t(r)].push_back(p);
        }
    }
    MapPageState state(0, 0, 1033);
    std::vector<double> ms;
    size_t bytes = 0;
    for (int i = 0; i < rounds; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        const GroupTrack t = BuildGroupTrack(rows, 0, recordings / 2, [&](uint32_t k, auto& out) {
            out = gps[k];
            return true;
        });
        state.TakeTrack(t);
        QJsonObject track;
        track.insert("points", TrackArray(t));
        track.insert("jpgNum", qint64(state.map_jpg_num));
        QJsonObject m;
        m.insert("track", track);
        bytes = QJsonDocument(m).toJson(QJsonDocument::Compact).size();
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count());
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%.3f %zu\n", ms[ms.size() / 2], bytes);
    return 0;
}
