#pragma once
// The parts of a camera card the card fuzzer mutates, in the order its input carries them: boot
// sector, card-volume boot sector, the start of the FAT, the first directory entries, the lock
// map, the marker and settings sectors, the three fixed blocks of the first recording file, and
// then (all the rest of the input) the first recording file from its start. Everything else of
// the card reads as zeros.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "storage/card/CardLayout.h"
#include "storage/recording/RecordingFormat.h"

namespace cardfuzz {

// The card size of the seeds (kxfixture card --size-mib 2200).
constexpr uint64_t kCardMiB = 2200;
constexpr uint64_t kCardSectors = kCardMiB * 2048;
// At most this much of the first recording file is carried.
constexpr uint32_t kMaxFileBytes = 1 << 20;

struct Region {
    uint64_t address;
    uint32_t bytes;  // 0: the rest of the input
};

inline std::vector<Region> MakeCardRegions() {
    using namespace cardlayout;
    Fat32Layout layout;
    ComputeFat32Layout(kCardSectors, 2, &layout);
    const uint64_t root = layout.RootAddress();
    const uint64_t file = ClusterAddress(root, RecordingFileCluster(1));
    return {
        {0, kSector},
        {kCardVolumeOffset, kSector},
        {(layout.volumeStart + layout.reserved) * kSector, 2 * kSector},
        {root, 2 * kSector},
        {root + kLockMapOffset, kSector},
        {root + kMarkerOffset, 2 * kSector},
        {file + kCardIqBlockDefault, 2 * kSector},
        {file + kCardGSensorBlockDefault, 2 * kSector},
        {file + kCardGpsBlockDefault, 2 * kSector},
        {file, 0},
    };
}

inline const std::vector<Region>& CardRegions() {
    static const std::vector<Region> regions = MakeCardRegions();
    return regions;
}

// Calls put(address, offset, count) for each part of the card that input bytes [from, to) fill:
// count bytes from offset in the input go to the card at address.
template <typename Put>
void ForEachRegionPart(size_t from, size_t to, Put&& put) {
    size_t at = 0;
    for (const Region& r : CardRegions()) {
        if (at >= to) return;
        const size_t end = at + (r.bytes ? r.bytes : kMaxFileBytes);
        const size_t a = std::max(at, from), b = std::min(end, to);
        if (a < b) put(r.address + (a - at), a, b - a);
        at = end;
    }
}

}  // namespace cardfuzz
