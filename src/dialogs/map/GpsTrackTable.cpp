#include "dialogs/map/GpsTrackTable.h"

#include <algorithm>
#include <cmath>

#include "platform/system/DebugLog.h"

// Both limits are inclusive, and a NaN coordinate fails because its comparisons are false.
bool InWorldRange(const _GpsValEntry& p) {
    return p.dLatitude >= -90.0 && p.dLatitude <= 90.0 && p.dLongitude >= -180.0 &&
           p.dLongitude <= 180.0;
}

bool GpsTrackTable::StoreFile(GpsFileTrack track) {
    if (track.position >= m_raw.size()) return false;
    const uint32_t at = track.position;
    m_raw[at] = std::move(track);
    return true;
}

// Looks in the cleaned copy and steps over recordings with no points left. While CleanTrack runs,
// the point found here has already survived its own check, whereas NextOf returns one that has not
// been checked yet.
const _GpsValEntry* GpsTrackTable::PreviousOf(size_t i, size_t j) const {
    if (j > 0) return &m_clean[i].points[j - 1];
    for (size_t k = i; k-- > 0;)
        if (!m_clean[k].points.empty()) return &m_clean[k].points.back();
    return nullptr;
}

const _GpsValEntry* GpsTrackTable::NextOf(size_t i, size_t j) const {
    // Written as j + 1 < size because size - 1 would wrap for an empty recording.
    if (j + 1 < m_clean[i].points.size()) return &m_clean[i].points[j + 1];
    for (size_t k = i + 1; k < m_clean.size(); ++k)
        if (!m_clean[k].points.empty()) return &m_clean[k].points.front();
    return nullptr;
}

namespace {

// A neighbour fails when it is close in time but far in place: the receiver jumped.
bool NeighbourPasses(const _GpsValEntry& p, const _GpsValEntry* n) {
    // The first and last points of the track have only one neighbour; a missing one never counts
    // against them.
    if (!n) return true;
    // Signed 64-bit, since the frame numbers are unsigned and a neighbour may have the higher one.
    const int64_t frames = static_cast<int64_t>(p.nFrame) - static_cast<int64_t>(n->nFrame);
    // At 300 frames apart any distance passes; at 299, a difference of 0.03 degrees in either
    // coordinate fails.
    if (std::llabs(frames) >= static_cast<int64_t>(kJumpFrames)) return true;
    return !(std::fabs(p.dLatitude - n->dLatitude) > kMaxJumpDegrees ||
             std::fabs(p.dLongitude - n->dLongitude) > kMaxJumpDegrees);
}

}  // namespace

void GpsTrackTable::CleanTrack() {
    uint32_t offset = 0;
    // With recordings of 1000 and 500 frames, frame 10 of the second becomes 1010 and the third
    // starts at 1500. This pass must finish before the next one, which compares points across
    // recordings and needs both on the same count. Copying from the raw tracks also keeps a
    // repeated call from adding the offsets twice.
    for (size_t i = 0; i < m_raw.size(); ++i) {
        m_clean[i] = m_raw[i];
        for (_GpsValEntry& p : m_clean[i].points) p.nFrame += offset;
        offset += m_clean[i].frames;
    }
    for (size_t i = 0; i < m_clean.size(); ++i) {
        std::vector<_GpsValEntry>& pts = m_clean[i].points;
        // j moves on only when a point is kept, as an erase slides the next point into its place.
        // One failing neighbour is enough to erase: for latitudes 10.00, 10.50, 10.01 at frames 0,
        // 30, 60, the first goes because of its next point, then 10.50 for the same reason, and
        // 10.01 stays.
        for (size_t j = 0; j < pts.size();) {
            const _GpsValEntry& p = pts[j];
            const bool prevOk = NeighbourPasses(p, PreviousOf(i, j));
            const bool nextOk = NeighbourPasses(p, NextOf(i, j));
            // A receiver without a fix writes zeros; a real place lies exactly on the equator or
            // the prime meridian too seldom to matter, while London or Quito lie within a degree
            // of them and stay.
            const bool placed =
                p.bFix != 0 && p.dLatitude != 0.0 && p.dLongitude != 0.0 && InWorldRange(p);
            if (prevOk && nextOk && placed) {
                ++j;
                continue;
            }
            if (prevOk && !nextOk) kxp::DebugTrace("OnlyNextLine=false");
            if (!prevOk && nextOk) kxp::DebugTrace("OnlyPreLine=false");
            // Must come before the erase, after which p no longer refers to this point.
            kxp::DebugTrace("i=%d,j=%d,latitude=%f,longitude=%f\n", static_cast<int>(i),
                            static_cast<int>(j), p.dLatitude, p.dLongitude);
            pts.erase(pts.begin() + static_cast<std::ptrdiff_t>(j));
        }
    }
}

std::vector<_GpsValEntry> GpsTrackTable::JoinTracks() const {
    std::vector<_GpsValEntry> all;
    all.reserve(CountPointsBefore(m_clean.size()));
    for (const GpsFileTrack& t : m_clean) all.insert(all.end(), t.points.begin(), t.points.end());
    return all;
}

size_t GpsTrackTable::CountPointsBefore(size_t n) const {
    size_t count = 0;
    for (size_t i = 0; i < std::min(n, m_clean.size()); ++i) count += m_clean[i].points.size();
    return count;
}

uint32_t FramesBeforeInGroup(const std::vector<FileRowInfo>& rows, int groupFirst, int groupCount,
                             int recMidindx) {
    if (groupFirst < 0 || recMidindx <= 1) return 0;
    // A playing recording past the group's end counts the whole group, never rows of another.
    const int64_t last =
        static_cast<int64_t>(groupFirst) + std::min<int64_t>(recMidindx - 1, groupCount) - 1;
    // With groupFirst 4 and recMidindx 3, last is 5, so rows 4 and 5 are summed. The bound on
    // rows.size() covers a caller whose stored group no longer fits the list.
    uint32_t sum = 0;
    for (int64_t r = groupFirst; r <= last && r < static_cast<int64_t>(rows.size()); ++r)
        sum += rows[static_cast<size_t>(r)].frames;
    return sum;
}

GroupTrack BuildGroupTrack(const std::vector<FileRowInfo>& rows, int selGroup, int curFilePos,
                           const GpsReader& read) {
    GroupTrack out;
    for (size_t i = 0; i < rows.size(); ++i) {
        // Only the first row and the count are kept, so the loop below relies on the group's rows
        // being consecutive.
        if (rows[i].group != selGroup) continue;
        if (out.groupFirst < 0) out.groupFirst = static_cast<int>(i);
        ++out.groupCount;
    }
    // curFilePos is already 1-based: with groupFirst 4, a value of 6 gives 2, the second
    // recording. A current recording before the group gives zero or less, and then no marker is
    // set.
    out.recMidindx = curFilePos - out.groupFirst;

    GpsTrackTable table(static_cast<size_t>(out.groupCount));
    std::vector<_GpsValEntry> pts;
    for (int w = 0; w < out.groupCount; ++w) {
        const size_t row = static_cast<size_t>(out.groupFirst + w);
        GpsFileTrack track;
        track.position = static_cast<uint32_t>(w);
        // Every recording keeps its frames on the group's time line, with or without usable
        // points, so that the track's frame numbers and the window's current frame count alike.
        track.frames = rows[row].frames;
        pts.clear();
        // The first point decides for the whole recording: if it is out of range, none of the
        // others are taken. Later points are filtered one by one.
        if (read && read(static_cast<uint32_t>(row), pts) && !pts.empty() && InWorldRange(pts[0])) {
            track.points.reserve(pts.size());
            for (const _GpsValEntry& p : pts)
                if (InWorldRange(p)) track.points.push_back(p);
        }
        table.StoreFile(std::move(track));
    }
    table.CleanTrack();
    out.points = table.JoinTracks();
    // The marker counts the kept points of the earlier recordings: for recMidindx 3 with 120 and
    // 80 points kept, it is 200. It has to be counted after CleanTrack to match the indexes in
    // out.points.
    if (out.recMidindx > 0) {
        out.hasMarker = true;
        out.marker =
            static_cast<uint32_t>(table.CountPointsBefore(static_cast<size_t>(out.recMidindx - 1)));
    }
    out.jpgNum = FramesBeforeInGroup(rows, out.groupFirst, out.groupCount, out.recMidindx);
    return out;
}
