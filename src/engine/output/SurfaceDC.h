#pragma once
// What the on-screen texts and the snapshot's screen capture draw into and read from: the locked
// memory of a video output's surface (32 bits per pixel, 0x00RRGGBB in each little-endian word).
#include <cstdint>

struct SurfaceDC {
    uint8_t* bits = nullptr;
    int pitch = 0;
    int width = 0;
    int height = 0;

    bool Valid() const { return bits && width > 0 && height > 0 && pitch >= width * 4; }
    uint32_t* Row(int y) const {
        return reinterpret_cast<uint32_t*>(bits + static_cast<long>(y) * pitch);
    }
    void Put(int x, int y, uint32_t rgb) const {
        if (x >= 0 && y >= 0 && x < width && y < height) Row(y)[x] = rgb;
    }
};
