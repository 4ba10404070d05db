#pragma once
// The benchmarks' card images: an image file named as a drive letter of the drive map, as
// KXPLAY_DRIVES names one for the program.
#include <string>

#include "platform/DriveMap.h"

inline void MapImageDrive(char letter, const std::string& image) {
    kxp::DriveEntry e;
    e.letter = letter;
    e.diskPath = image;
    e.volumePath = image;
    e.isImage = true;
    kxp::DriveMap::Instance().SetEntries({e});
}
