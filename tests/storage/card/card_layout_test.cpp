// The card layout's arithmetic and recognisers.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "storage/card/CardLayout.h"

using namespace cardlayout;

namespace {

// Type 2 is the camera volume, type 1 the PC volume. Totals are cut to whole cylinders: 4500000 -
// 262144 = 4237856, divided by 132 x 63 = 8316, gives 509 cylinders or 4232844 sectors. Less 59
// reserved and 517 FAT sectors, at 64 per cluster, that leaves 66129 clusters; one holds the root,
// and 66128 / 4096 gives 16 files.
TEST(CardLayout, VolumeFiguresForKnownCards) {
    const struct {
        uint64_t sectors;
        int type;
        uint16_t heads, spt, cylinders;
        uint32_t t, f, r, c, files;
    } cases[] = {
        // The 8 GB card, camera volume and PC volume.
        {15523840, 2, 128, 32, 3726, 15261696, 1864, 56, 238434, 58},
        {15523840, 1, 128, 32, 3790, 15523840, 15161, 14, 1936688, 0},
        // 4,500,000 sectors: 16 whole files.
        {4500000, 2, 132, 63, 509, 4232844, 517, 59, 66129, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sectors << " type " << c.type);
        Fat32Layout l;
        ASSERT_TRUE(ComputeFat32Layout(c.sectors, c.type, &l));
        EXPECT_EQ(l.heads, c.heads);
        EXPECT_EQ(l.sectorsPerTrack, c.spt);
        EXPECT_EQ(l.cylinders, c.cylinders);
        EXPECT_EQ(l.totalSectors, c.t);
        EXPECT_EQ(l.fatSectors, c.f);
        EXPECT_EQ(l.reserved, c.r);
        EXPECT_EQ(l.clusters, c.c);
        EXPECT_EQ(l.files, c.files);
    }
}

// The sizes sit on both sides of the table's limits, and a limit belongs to the smaller side: 4096
// sectors still have 2 heads, 4097 have 4.
TEST(CardLayout, GeometryTableEdges) {
    const struct {
        uint64_t sectors;
        uint16_t heads, spt;
    } cases[] = {{4096, 2, 16},      {4097, 4, 16},      {524288, 16, 32},
                 {524289, 16, 63},   {4194304, 66, 63},  {4194305, 132, 63},
                 {8388608, 132, 63}, {8388609, 128, 32}, {134217728, 128, 32}};
    for (const auto& c : cases) {
        uint16_t h = 0, s = 0, cyl = 0;
        ASSERT_TRUE(GeometryFor(c.sectors, &h, &s, &cyl)) << c.sectors;
        EXPECT_EQ(h, c.heads) << c.sectors;
        EXPECT_EQ(s, c.spt) << c.sectors;
        EXPECT_EQ(cyl, c.sectors / c.heads / c.spt) << c.sectors;
    }
    uint16_t h, s, cyl;
    EXPECT_FALSE(GeometryFor(134217729, &h, &s, &cyl));
    Fat32Layout l;
    // For the camera type the geometry is taken for the card less its first 262144 sectors, so the
    // limit for the whole card is that much higher than for the PC type.
    EXPECT_FALSE(ComputeFat32Layout(134217728ull + 262145, 2, &l));
    EXPECT_TRUE(ComputeFat32Layout(134217728ull + 262144, 2, &l)) << "the table covers the volume";
    EXPECT_FALSE(ComputeFat32Layout(134217729, 1, &l));
}

// Across card sizes the camera volume never gets a file that runs past its last cluster, nor more
// than the 256 the directory and lock map hold; its data area starts on a cluster boundary and
// its FAT reaches every cluster.
TEST(CardLayout, RecordingFilesAlwaysFitTheVolume) {
    // C = 516,096 = 126 x 4,096 exactly: the 126th file would end one cluster past the volume.
    Fat32Layout exact;
    // Clusters are numbered from 2, so the last one here is 516097, while a 126th file would end
    // at 2 + 126 x 4096 = 516098.
    ASSERT_TRUE(ComputeFat32Layout(33296385, 2, &exact));
    ASSERT_EQ(exact.clusters, 516096u);
    EXPECT_EQ(exact.files, 125u);
    // The root takes one cluster, so the first file needs 4097 in total: (4096 - 1) / 4096 gives 0
    // and (4097 - 1) / 4096 gives 1.
    EXPECT_EQ(RecordingFilesFor(4096), 0u);
    EXPECT_EQ(RecordingFilesFor(4097), 1u);
    EXPECT_EQ(RecordingFilesFor(256u * 4096 + 1), 256u);
    EXPECT_EQ(RecordingFilesFor(400u * 4096), 256u);

    // The step is a little under 2^20, so the sizes drift off round numbers; 125 of them are
    // tried, starting one sector above 2 GiB.
    for (uint64_t n = 4194305; n <= 134217728ull + 262144; n += 1048573) {
        Fat32Layout l;
        ASSERT_TRUE(ComputeFat32Layout(n, 2, &l)) << n;
        SCOPED_TRACE(n);
        ASSERT_LE(l.files, 256u);
        ASSERT_LE(2ull + 4096ull * l.files, l.clusters + 1ull);  // last file's last cluster
        ASSERT_EQ(l.RootSector() % l.sectorsPerCluster, 0u);
        // A FAT sector holds 128 four-byte entries, and the first two entries belong to no
        // cluster.
        ASSERT_GE(l.fatSectors * 128ull, l.clusters + 2ull);
        ASSERT_LE(l.RootSector() + 64ull * l.clusters, l.totalSectors);
        if (l.files < 256) {
            ASSERT_GT(2ull + 4096ull * (l.files + 1), l.clusters + 1ull) << "one more would fit";
        }
    }
}

TEST(CardLayout, BootTemplateFields) {
    std::vector<uint8_t> t(kBootAreaBytes);
    BuildBootTemplate(t.data());
    EXPECT_EQ(std::memcmp(t.data(), "\xEB\x3C\x90KX MEDIA", 11), 0);
    EXPECT_EQ(GetLE32(t.data() + 32), 245760u);
    EXPECT_EQ(BootSectorClass(t.data()), '1');
    EXPECT_TRUE(HasCameraLabel(t.data(), '1'));
    EXPECT_EQ(RootOffsetOf(t.data(), '1'), 64u * 512);
    EXPECT_EQ(GetLE32(t.data() + 4 * 512), 0xFFFFFFF8u);
    // The FATs start at sectors 4 and 34 and take 30 sectors each, which puts the root directory
    // at 4 + 2 x 30 = 64.
    EXPECT_EQ(GetLE32(t.data() + 34 * 512), 0xFFFFFFF8u);
    EXPECT_EQ(std::memcmp(t.data() + 64 * 512, "DR_DISK    \x08", 12), 0);
    EXPECT_EQ(FirstBootSectorIndex(t.data()), 0u);
    std::vector<uint8_t> zeroTotal = t;
    PutLE32(zeroTotal.data() + 32, 0);
    EXPECT_EQ(FirstBootSectorIndex(zeroTotal.data()), 1u);
}

TEST(CardLayout, RecognisesBootSectorsAndRecordings) {
    uint8_t s[512] = {};
    Fat32Layout l;
    ASSERT_TRUE(ComputeFat32Layout(15523840, 2, &l));
    BuildFat32BootSector(l, 2, s);
    EXPECT_TRUE(HasBootSignature(s));
    EXPECT_EQ(CardVolumeClass(s), '3') << "\"KXFS \" counts as FAT32 on the card volume";
    EXPECT_EQ(BootSectorClass(s), '0') << "but not as a first boot sector";
    EXPECT_EQ(RootOffsetOf(s, '3'), (56u + 1864u) * 512);
    std::memcpy(s + 82, "KXFAT   ", 8);
    EXPECT_EQ(CardVolumeClass(s), '3');
    PutLE32(s + 36, 0x100000);
    EXPECT_EQ(RootOffsetOf(s, '3'), 0u) << "FAT too large";
    // Puts the valid FAT size back, so that the sector size alone is wrong in the next check.
    PutLE32(s + 36, 1864);
    PutLE16(s + 11, 4096);
    EXPECT_EQ(RootOffsetOf(s, '3'), 0u) << "not 512-byte sectors";
    // A partition table at 128 MiB is no boot sector.
    uint8_t mbr[512] = {};
    // The signature is valid here, so the refusal has to come from the rest of the sector.
    mbr[510] = 0x55;
    mbr[511] = 0xAA;
    mbr[0x1C2] = 0x0C;
    EXPECT_EQ(CardVolumeClass(mbr), '0');

    // The expected values fit a test of bits 0x02 and 0x08: 0xF5 has many bits set, but neither of
    // these.
    const struct {
        uint8_t lock;
        bool prot;
    } locks[] = {{0x00, false}, {0x04, false}, {0x02, true},
                 {0x08, true},  {0x0A, true},  {0xF5, false}};
    for (const auto& c : locks) EXPECT_EQ(IsProtectedLock(c.lock), c.prot) << int(c.lock);
    // 0x21 adds read-only and still counts; 0x30 adds the directory bit and 0xA0 the top bit, and
    // both are refused.
    const struct {
        uint8_t attr;
        bool rec;
    } attrs[] = {{0x20, true},  {0x21, true},  {0x30, false},
                 {0xA0, false}, {0x08, false}, {0x00, false}};
    for (const auto& c : attrs) EXPECT_EQ(IsRecordingAttribute(c.attr), c.rec) << int(c.attr);

    uint8_t e[32];
    BuildRecordingEntry(58, e);
    DirFileEntry entry;
    std::memcpy(&entry, e, 32);
    EXPECT_EQ(EntryName(entry), "PICT0058.AVI");
    // The root is cluster 2 and the first file starts at 3, so recording 58 starts at 3 + 57 x
    // 4096 = 233475.
    EXPECT_EQ(FirstClusterOf(entry), 3u + 4096u * 57);
    EXPECT_EQ(entry.size, 0x8000000u);
    EXPECT_EQ(entry.attr, 0x20);

    uint8_t marker[512];
    BuildMarkerSector(15523840, marker);
    EXPECT_TRUE(IsMarkerSector(marker));
    EXPECT_EQ(GetLE32(marker + 2), 15523840u - 262144u);
    uint8_t settings[512] = {};
    EXPECT_TRUE(PasswordIsEmpty(settings));
    // Byte 31 is the last of the 32 password bytes, so this shows that the check reads to the end
    // of the field.
    settings[31] = '0';
    EXPECT_FALSE(PasswordIsEmpty(settings));
}

}  // namespace
