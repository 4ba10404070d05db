#pragma once
// The track of one group of recordings as the map page draws it: the GPS points of each recording,
// their frame numbers made to count from the start of the group, with the jumps of a bad receiver
// taken out. Pure: it reads nothing but the file rows and what the reader gives for each list
// index, so the map window, its tests and its benchmark build the same track.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "app/filelist/FileRowTable.h"
#include "engine/EngineMessages.h"

// Two neighbours closer than this many frames must not lie further apart than kMaxJumpDegrees.
inline constexpr uint32_t kJumpFrames = 300;
inline constexpr double kMaxJumpDegrees = 0.02;

// One recording of the group: its points, its place in the group (0 = the group's first) and its
// frame count (the file row's frames).
struct GpsFileTrack {
    std::vector<_GpsValEntry> points;
    uint32_t position = 0;
    uint32_t frames = 0;
};

// The raw and the cleaned tracks of every recording of one group; sized by the group, whatever
// its length.
class GpsTrackTable {
public:
    explicit GpsTrackTable(size_t count) : m_raw(count), m_clean(count) {}

    size_t Count() const { return m_raw.size(); }
    // Into the raw entry at the track's position; a position outside the table is refused.
    bool StoreFile(GpsFileTrack track);
    // Offsets the frame numbers by the frames of the recordings before, then erases points without
    // a fix, placeholder zeros and points that jump against a neighbour.
    void CleanTrack();
    // The cleaned points of every entry, in order.
    std::vector<_GpsValEntry> JoinTracks() const;
    // Kept points of the cleaned entries 0 .. n - 1 (n bounded by the table).
    size_t CountPointsBefore(size_t n) const;
    const GpsFileTrack& Cleaned(size_t i) const { return m_clean[i]; }

private:
    const _GpsValEntry* PreviousOf(size_t i, size_t j) const;
    const _GpsValEntry* NextOf(size_t i, size_t j) const;

    std::vector<GpsFileTrack> m_raw;
    std::vector<GpsFileTrack> m_clean;
};

// The player's GPS points of one list entry; false when it has none or the read failed.
using GpsReader = std::function<bool(uint32_t listIndex, std::vector<_GpsValEntry>& out)>;

// What the page receives for the selected group, and the counters that come with it.
struct GroupTrack {
    std::vector<_GpsValEntry> points;  // frame numbers count from the group's first frame
    bool hasMarker = false;            // the current recording's first kept point is known
    uint32_t marker = 0;               // its index in points
    int groupFirst = -1;               // file row of the group's first recording, -1 when none
    int groupCount = 0;
    int recMidindx = 0;   // 1-based position of the current recording in the group
    uint32_t jpgNum = 0;  // frames of the group's recordings before the current one
};

// Frames of the group's recordings before the one at 1-based position recMidindx, counting only
// rows of the group; 0 without a group or for its first recording.
uint32_t FramesBeforeInGroup(const std::vector<FileRowInfo>& rows, int groupFirst, int groupCount,
                             int recMidindx);

// True for a point that can be a place on earth.
bool InWorldRange(const _GpsValEntry& p);

// The track of group selGroup (the rows of a group are consecutive) with curFilePos the current
// recording's row + 1 (0 when none).
GroupTrack BuildGroupTrack(const std::vector<FileRowInfo>& rows, int selGroup, int curFilePos,
                           const GpsReader& read);
