#pragma once
// One entry of the player's play list: the tail of a recording's list record. The player uses only
// the path; the size and the byte travel with it for the windows and the jobs.
#include <cstdint>
#include <string>

struct ListFileInfo {
    std::string path;       // UTF-8
    uint64_t fileSize = 0;  // bytes; recordings joined on a PC can pass 4 GiB
    uint8_t bReserved = 0;
};
