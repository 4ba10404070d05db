#pragma once
// A camera card in memory, laid out as the camera's formatter leaves it (boot template and
// card-volume boot sector), with helpers to fill its directory and lock map.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/disk/DriveMap.h"
#include "platform/disk/MemoryDisk.h"
#include "storage/card/CardLayout.h"

namespace cardtest {

using namespace cardlayout;

constexpr uint64_t kCardSectors = 4500000;  // 2.1 GiB: above the camera's 2 GiB minimum

struct MemoryCard {
    kxp::MemoryMediumPtr medium;
    Fat32Layout layout;

    uint64_t Root() const { return layout.RootAddress(); }
    uint64_t FileAddress(uint32_t cluster) const { return ClusterAddress(Root(), cluster); }

    void PutEntry(int slot, const uint8_t entry[32]) {
        medium->Poke(Root() + slot * 32, entry, 32);
    }
    void PutRecording(int slot, uint32_t k) {
        uint8_t e[32];
        BuildRecordingEntry(k, e);
        PutEntry(slot, e);
    }
    // An 8.3 entry with a free choice of attribute, cluster and size.
    void PutRaw(int slot, const char* name11, uint8_t attr, uint32_t cluster, uint32_t size) {
        uint8_t e[32] = {};
        std::memcpy(e, name11, 11);
        e[11] = attr;
        PutLE16(e + 20, static_cast<uint16_t>(cluster >> 16));
        PutLE16(e + 26, static_cast<uint16_t>(cluster));
        PutLE32(e + 28, size);
        PutEntry(slot, e);
    }
    void PutLock(int slot, uint8_t byte0, uint8_t byte1) {
        const uint8_t pair[2] = {byte0, byte1};
        medium->Poke(Root() + kLockMapOffset + 2 * slot, pair, 2);
    }
};

// A card as the camera's formatter leaves it: boot template, card-volume boot sector, and the
// directory filled by the test.
inline MemoryCard MakeCard(uint64_t sectors = kCardSectors) {
    MemoryCard card;
    card.medium = kxp::MemoryMedium::Create(sectors * 512);
    std::vector<uint8_t> boot(kBootAreaBytes);
    BuildBootTemplate(boot.data());
    PutLE32(boot.data() + kBootTotalSectorsOffset, static_cast<uint32_t>(sectors));
    card.medium->Poke(0, boot.data(), boot.size());
    EXPECT_TRUE(ComputeFat32Layout(sectors, 2, &card.layout));
    uint8_t vbr[512];
    BuildFat32BootSector(card.layout, 2, vbr);
    card.medium->Poke(kCardVolumeOffset, vbr, sizeof vbr);
    return card;
}

inline void MapCard(const MemoryCard& card, char letter) {
    kxp::DriveEntry e;
    e.letter = letter;
    e.memory = card.medium;
    e.isImage = true;
    kxp::DriveMap::Instance().SetEntries({e});
}

}  // namespace cardtest
