#pragma once
// A snapshot that a controller wants taken from the next frame a video output draws. The output
// makes the pictures of that frame; the order, which the controller keeps, does the rest: the
// request's life, the file names and the GPS data that go into the files. The output reaches it
// only through the frame's view record, inside its own lock, on the thread that draws the frame.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/output/VideoOutputFrame.h"

// What the output made of the frame.
struct SnapshotPictures {
    // The shown picture could be copied out of the surface; without it there is no snapshot.
    bool captured = false;
    // The JPEG of the shown picture; empty when it could not be encoded.
    std::vector<uint8_t> capture;
    // The full-quality picture is the recorded frame as it stands.
    bool recorded = false;
    // Otherwise the frame decoded, dated, scaled and encoded again; empty when that failed.
    std::vector<uint8_t> encoded;
};

// How it ended, for the confirmation the output draws.
struct SnapshotOutcome {
    bool written = false;  // the full-quality picture was written
    bool confirm = false;  // the confirmation is to be shown
    std::u16string name;   // the full-quality picture's file name ("" when nothing was named)
};

class SnapshotOrder {
public:
    virtual ~SnapshotOrder() = default;
    // Whether the frame being drawn is to take the snapshot; false when it is no longer pending
    // (taken meanwhile, or timed out). Once true, Deliver must follow for the same frame.
    virtual bool Claim() = 0;
    // Writes the snapshot of the frame from its pictures and ends the request.
    virtual SnapshotOutcome Deliver(const VideoOutputFrame& frame,
                                    const SnapshotPictures& pictures) = 0;
};
