#pragma once
// Asks a codec for every kind of private data and frees what comes back (damage tests, fuzzing).
#include <cstdlib>

#include "storage/recording/KXCodecInstance.h"

inline void ReadEveryPrivateRecord(KXCodecInstance& codec) {
    uint32_t n = 0;
    GSensorHeader gh;
    IqHeader ih;
    codec.FreeData(codec.ReadGpsData(&n));
    codec.FreeData(codec.ReadGSensorData(&n, &gh));
    codec.FreeData(codec.ReadIqData(&n, &ih));
    codec.FreeData(codec.ReadHeader(&n));
    uint8_t* block = nullptr;
    for (char kind : {'g', 'r', 'q'}) n = codec.ReadBlock(&block, n, kind, 100);
    std::free(block);
}
