#pragma once
// The main window's row per recording of the loaded list, in list order, packed as the file list
// builds it: times, the group's continuous time line, group and lock data, duration, damaged
// flag, resolution, size, group key and frame count. The job builders and the backup dialog read
// it; the file list writes it.
#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct FileRowInfo {
    int64_t start = 0;          // calendar seconds of the recording's start (local time)
    int64_t end = 0;            // start + whole seconds of frames; 0 without frames
    int64_t lineStart = 0;      // start on the group's continuous time line
    int64_t lineEnd = 0;        // line start + whole seconds; 0 without frames
    double fraction = 0;        // the part of a second behind the whole seconds
    int32_t groupFirstRow = 0;  // own index when the row begins a group (and in the last row)
    int32_t group = 0;          // 0-based group index = the group's line in the list
    uint8_t lockFlags = 0;      // bits 0x02 and 0x08 mark a protected recording
    uint8_t entryByte = 0;      // what the job records carry as the card entry
    double duration = 0;        // end - start, seconds
    uint8_t damaged = 0;        // 1 = damaged
    uint8_t resolution = 0;     // 5 and 9: two channels side by side
    uint16_t sizeMiB = 0;
    uint8_t groupKey = 0;
    uint32_t frames = 0;

    bool Locked() const { return (lockFlags & 0x0A) != 0; }
};
#pragma pack(pop)
static_assert(sizeof(FileRowInfo) == 67);
