/*
 * Turns a recording's GPS records into points and gives each picture the point that is due.
 * Convert builds the list, Reset installs it, and ForPicture and ForPosition share one cursor into
 * it. ForPicture only moves the cursor forward, so a jump back needs ForPosition first.
 */
#include "engine/player/GpsTrackCursor.h"

std::vector<_GpsValEntry> GpsTrackCursor::Convert(const GpsRecord* records, size_t count,
                                                  bool keepNoFix) {
    std::vector<_GpsValEntry> out;
    if (!records) return out;
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const GpsRecord& r = records[i];
        _GpsValEntry e;
        e.nFrame = r.frame;
        if (r.kind == kGpsNoFix) {
            if (!keepNoFix) continue;
            // A no-fix record ahead of any point has nothing to repeat and keeps the entry's
            // default values.
            if (!out.empty()) {
                const _GpsValEntry& prev = out.back();
                e.dLatitude = prev.dLatitude;
                e.dLongitude = prev.dLongitude;
                e.dSpeed = prev.dSpeed;
                e.dDirection = prev.dDirection;
            }
            out.push_back(e);
            continue;
        }
        if (r.kind != kGpsFixNmea && r.kind != kGpsFixNmeaKmh && r.kind != kGpsFixDecimal) continue;
        const GpsFix f = DecodeGpsRecord(r);
        e.bFix = 1;
        e.dLatitude = f.latitude;
        e.dLongitude = f.longitude;
        e.dSpeed = f.speedKmh;
        e.dDirection = f.heading;
        out.push_back(e);
    }
    return out;
}

void GpsTrackCursor::Take(const _GpsValEntry& e, VideoOutputFrame* out) {
    out->gpsKind = e.bFix ? kFrameGpsFix : kFrameGpsNoFix;
    // Without a fix only the kind changes; the record keeps the coordinates it had.
    if (!e.bFix) return;
    out->latitude = e.dLatitude;
    out->longitude = e.dLongitude;
    out->speedKmh = e.dSpeed;
    out->direction = e.dDirection;
}

void GpsTrackCursor::MarkStale(uint32_t frame, VideoOutputFrame* out) const {
    // Applies only with the cursor on the last sample. If that is frame 60, picture 120 still
    // counts and 121 is stale. The 64-bit sum cannot wrap.
    if (m_cursor + 1 == m_track.size() &&
        static_cast<uint64_t>(frame) > static_cast<uint64_t>(m_track.back().nFrame) + kStaleFrames)
        out->gpsKind = kFrameGpsNoFix;
}

void GpsTrackCursor::ForPicture(uint32_t frame, VideoOutputFrame* out) {
    out->gpsKind = kFrameGpsNone;
    if (m_track.empty()) {
        out->gpsKind = kFrameGpsNoFix;
        return;
    }
    // With samples at 0, 30 and 60, picture 35 takes 0, then 30, and leaves the cursor on 60.
    // Picture 36 then returns here with kind none.
    if (frame < m_track[m_cursor].nFrame) return;
    Take(m_track[m_cursor], out);
    // The cursor moves on to the first sample not yet due (or stays on the last one).
    while (m_cursor + 1 < m_track.size()) {
        ++m_cursor;
        if (frame < m_track[m_cursor].nFrame) break;
        Take(m_track[m_cursor], out);
    }
    MarkStale(frame, out);
}

void GpsTrackCursor::ForPosition(uint32_t frame, VideoOutputFrame* out) {
    if (m_track.empty()) return;
    size_t i = 0;
    while (m_track[i].nFrame < frame && i + 1 < m_track.size()) ++i;
    // The search stops at the first sample at or past the frame, so 35 among 0, 30 and 60 stops at
    // 60 and steps back to 30.
    if (m_track[i].nFrame > frame && i > 0) --i;
    m_cursor = i;
    Take(m_track[i], out);
    MarkStale(frame, out);
}
