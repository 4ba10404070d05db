#pragma once
// The frame record the player hands to a video output for each picture it shows. The output
// keeps its own copy of the record and of the picture's bytes for repaints.
#include <cstdint>

constexpr uint32_t kFrameCodecMjpeg = 8;
constexpr uint32_t kFrameCodecH264 = 28;

// GPS kinds of a frame.
constexpr int32_t kFrameGpsNone = 0;   // no new sample for this picture
constexpr int32_t kFrameGpsFix = 1;    // a sample with a fix
constexpr int32_t kFrameGpsNoFix = 2;  // no fix

struct VideoOutputFrame {
    const uint8_t* pData = nullptr;
    uint32_t fsize = 0;
    uint32_t ftype = kFrameCodecMjpeg;  // codec id
    int32_t speed = 1;                  // on-screen speed code
    int64_t time = 0;                   // calendar seconds of the frame
    int32_t gpsKind = kFrameGpsNone;
    int32_t frameNo = 0;
    double latitude = 0;
    double longitude = 0;
    double speedKmh = 0;
    double direction = 0;
    uint32_t reserved[2] = {0, 0};
};
