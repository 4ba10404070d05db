#pragma once
// Puts a file into the root of the card's boot-area volume, the small FAT16 volume of the first
// 120 MiB that the camera reads "setup.bin" and the program copy from.
//
// It works over the raw device, not through a kernel mount: a camera format has just written the
// volume under any mount's feet, and the raw layer unmounts the card before any write anyway.
// Its total-sectors field holds the whole card's size, but only the clusters that its 30 FAT
// sectors can describe below firmware slot 1 (2..7678) are ever used, so no file can run into
// the firmware slots or the card volume.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/disk/RawDisk.h"

class BootVolumeWriter {
public:
    // Writes (or replaces) the file in the root directory: its data, both FATs and the directory
    // entries (a long name where the name is not a plain 8.3 name). Refuses, writing nothing, when
    // sector 0 is not the camera's FAT16 boot area, the name is unusable or the file does not fit.
    static bool PutFile(kxp::RawDisk& disk, const std::string& name, const uint8_t* data,
                        size_t size, std::string* error);

    // Bytes a file can hold at most on an empty boot area.
    static uint64_t Capacity();
};
