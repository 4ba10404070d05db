#pragma once
// The snapshot request of a controller: what the user asked for (the chosen path and whether the
// full-quality picture is named by the frame's time), its life from the request to the frame that
// takes it, and the files that frame's pictures go to, with the frame's GPS data in their EXIF
// block. The video outputs see it only as the SnapshotOrder of a frame's view.
//
// Threads: Place comes from the user-interface thread, Claim and Deliver from the thread that
// draws the frame; all under one lock, which nobody holds for longer than a few assignments.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "engine/output/SnapshotOrder.h"

class SnapshotRequest final : public SnapshotOrder {
public:
    // A request that no frame has served within this time is dropped.
    static constexpr uint32_t kTimeoutMs = 3000;

    // 1 when accepted; 0 while one is pending or being taken, or for an empty path.
    int Place(int32_t stampOption, int32_t value2, int32_t value3, std::u16string_view path);
    bool Pending() const { return m_bPending.load(); }
    // The full-quality file name of the last snapshot.
    std::u16string LastName();

    bool Claim() override;
    SnapshotOutcome Deliver(const VideoOutputFrame& frame,
                            const SnapshotPictures& pictures) override;

private:
    bool ExpiredLocked(uint32_t now) const;
    // The full-quality picture's name: the capture's own, or with the time-stamp option the path
    // followed by the frame's time, counted up for repeated snapshots of one recorded second.
    std::u16string FullName(const std::u16string& capturePath, int64_t time) const;

    std::mutex m_mutex;
    std::atomic<bool> m_bPending{false};
    bool m_bTaking = false;  // a frame has claimed it and not delivered yet
    uint32_t m_nTick = 0;
    int32_t m_nStampOption = 0;
    int32_t m_nRequest2 = 0, m_nRequest3 = 65280;  // stored only
    std::u16string m_strPath;
    std::u16string m_strLastName;
};
