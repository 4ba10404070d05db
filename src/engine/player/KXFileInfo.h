#pragma once
// One recording of the loaded list: what the windows turn into a list row and a grid cell and
// what the group jobs read. The first 32 bytes are bytes 4 to 35 of the recording's 72-byte
// header, a few of them replaced by the loader (entry byte, size, attributes, group key); the
// play-list entry (path and size) follows.
#include <cstdint>
#include <cstring>

#include "engine/player/ListFileInfo.h"
#include "storage/recording/RecordingFormat.h"

#pragma pack(push, 1)
struct KXFileInfoHead {
    uint8_t kind;  // header byte 4; from 4 on, with resolution code 0, width and height follow
    uint16_t width;
    uint16_t height;
    uint8_t header9[6];  // header bytes 9 to 14
    uint8_t resolution;
    uint8_t entryByte;  // card: the lock-map slot; else header byte 16
    uint8_t fps;
    uint8_t date[6];     // start, six-byte date
    uint16_t sizeMiB;    // PC files: file size / 1 MiB (held at 0xFFFF beyond); card: the header's
    uint8_t attributes;  // PC: kAttrReadOnly, kAttrSystem; card: lock byte 1 of the entry
    uint8_t broken;      // 1 when the recording has no usable frames
    uint16_t groupKey;   // card: the camera's group byte; PC lists: 0
    uint8_t header30[2];
    uint32_t totalFrames;
};
#pragma pack(pop)
static_assert(sizeof(KXFileInfoHead) == 32);

struct KXFileInfo : KXFileInfoHead {
    ListFileInfo file;

    KXFileInfo() : KXFileInfoHead{} {}
    // Bytes 4 to 35 of a recording header.
    void SetHead(const KXAviHeader& h) {
        std::memcpy(static_cast<KXFileInfoHead*>(this), reinterpret_cast<const uint8_t*>(&h) + 4,
                    sizeof(KXFileInfoHead));
    }
    // The header with this entry's 32 bytes in its bytes 4 to 35.
    KXAviHeader MergedHeader(const KXAviHeader& h) const {
        KXAviHeader out = h;
        std::memcpy(reinterpret_cast<uint8_t*>(&out) + 4, static_cast<const KXFileInfoHead*>(this),
                    sizeof(KXFileInfoHead));
        return out;
    }
};
