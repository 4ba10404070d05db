#pragma once
// The GPS track of the open recording and the cursor that hands each shown picture the sample of
// its moment. Pictures come in order while playing; a seek places the cursor anew.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/EngineMessages.h"
#include "engine/output/VideoOutputFrame.h"
#include "storage/recording/RecordingFormat.h"

class GpsTrackCursor {
public:
    // Past the last sample by more than this many frames the position counts as no fix.
    static constexpr uint32_t kStaleFrames = 60;

    // The points of a file's GPS records, in file order. keepNoFix: a 'V' record becomes a no-fix
    // point that repeats the previous values (the play track); else it is left out (the map).
    static std::vector<_GpsValEntry> Convert(const GpsRecord* records, size_t count,
                                             bool keepNoFix);

    void Reset(std::vector<_GpsValEntry> track) {
        m_track = std::move(track);
        m_cursor = 0;
    }
    const std::vector<_GpsValEntry>& Track() const { return m_track; }
    size_t Cursor() const { return m_cursor; }

    // The picture of frame `frame`: GPS kind and values of the record. Kind 0 when no sample is
    // due; every sample due by this picture is taken and the latest one's values stay.
    void ForPicture(uint32_t frame, VideoOutputFrame* out);
    // A seek to `frame`: the cursor stands on the last sample at or before it (the first sample
    // when none is) and the record gets that sample.
    void ForPosition(uint32_t frame, VideoOutputFrame* out);

private:
    static void Take(const _GpsValEntry& e, VideoOutputFrame* out);
    void MarkStale(uint32_t frame, VideoOutputFrame* out) const;

    std::vector<_GpsValEntry> m_track;
    size_t m_cursor = 0;
};
