// Files put into the boot-area FAT16 volume over the raw device, read back by mtools and checked
// by fsck.fat.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/disk/RawDisk.h"
#include "storage/card/BootVolumeWriter.h"
#include "storage/card/CardLayout.h"
#include "support/DiskTestTools.h"

using namespace cardlayout;

namespace {

// Builds test content whose bytes depend on their position, so misplaced data shows up. The i * 31
// term alone repeats every 256 bytes; i >> 11 adds one more every 2048 bytes. With seed 1, byte 0
// is 1, byte 1 is 32 and byte 2048 is 2.
std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 31 + (i >> 11));
    return v;
}

class BootVolume : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp at the first absent tool, before an image is made, and the
        // test body does not run.
        for (const char* t : {"fsck.fat", "mdir", "mcopy"}) {
            if (!disktest::HaveTool(t)) GTEST_SKIP() << t << " is not installed";
        }
        // The boot area as a camera format leaves it, with the template's own total so that the
        // outside tools can read the volume; behind it the slot sector stays to be watched.
        m_image = m_dir.File("boot.img");
        ASSERT_TRUE(disktest::MakeSparseImage(m_image, (kBootTemplateTotalSectors + 64) * 512ull));
        std::vector<uint8_t> t(kBootAreaBytes);
        BuildBootTemplate(t.data());
        ASSERT_TRUE(disktest::WriteFileBytes(m_image, 0, t.data(), t.size()));
        kxp::DiskError err;
        m_disk = kxp::OpenImageFile(m_image, kxp::DiskAccess::ReadWrite, &err);
        ASSERT_TRUE(m_disk);
    }
    // Returns PutFile's answer; why, when given, receives the reason for a refusal.
    bool Put(const std::string& name, const std::vector<uint8_t>& data,
             std::string* why = nullptr) {
        return BootVolumeWriter::PutFile(*m_disk, name, data.data(), data.size(), why);
    }
    std::vector<uint8_t> Get(const std::string& name, size_t n) {
        std::string out = m_dir.File("out.bin");
        // An output file left by an earlier call would otherwise be read back as the result if
        // mcopy failed.
        std::remove(out.c_str());
        auto r = disktest::Run("MTOOLS_SKIP_CHECK=1 mcopy -n -i '" + m_image + "' '::" + name +
                               "' '" + out + "'");
        EXPECT_EQ(r.status, 0) << r.output;
        return disktest::ReadFileBytes(out, 0, n);
    }
    // Runs fsck.fat in its read-only mode and searches the output for signs of damage. The known
    // label remark is cut out first because it would trip the checks itself: its first line
    // contains "differ" and its second starts with two spaces.
    void ExpectCleanFsck() {
        auto r = disktest::Run("fsck.fat -n '" + m_image + "'");
        std::string rest = r.output;
        // The template's label entry and boot-sector label differ by design: that remark only.
        for (const char* known :
             {"Volume label 'DR_DISK' stored in root directory and label 'KXFSFATDISK' stored in "
              "boot sector and different.\n",
              "  Auto-copying volume label from root directory to boot sector.\n"}) {
            size_t at = rest.find(known);
            if (at != std::string::npos) rest.erase(at, std::strlen(known));
        }
        EXPECT_EQ(rest.find("\n  "), std::string::npos) << r.output;
        EXPECT_EQ(rest.find("differ"), std::string::npos) << r.output;
        EXPECT_EQ(rest.find("Bad"), std::string::npos) << r.output;
        EXPECT_EQ(rest.find("lost"), std::string::npos) << r.output;
    }

    kxtest::TempDir m_dir;
    std::string m_image;
    kxp::RawDiskPtr m_disk;
};

TEST_F(BootVolume, ShortAndLongNamesReplaceAndReadBack) {
    auto setup1 = Pattern(1000, 1), setup2 = Pattern(50000, 2), program = Pattern(70001, 3);
    ASSERT_TRUE(Put("setup.bin", setup1));
    ASSERT_TRUE(Put("OrvoPlayer.exe", program));
    // The new content is 50000 bytes against the earlier 1000, so replacing it also has to
    // lengthen the cluster chain.
    ASSERT_TRUE(Put("SETUP.BIN", setup2)) << "the same name in other case replaces it";
    auto listing = disktest::Run("MTOOLS_SKIP_CHECK=1 mdir -a -i '" + m_image + "' ::").output;
    EXPECT_NE(listing.find("DR_DISK"), std::string::npos) << listing;
    EXPECT_NE(listing.find("OrvoPlayer.exe"), std::string::npos) << listing;
    // A name that fits eight plus three characters is listed in padded short form, whereas the
    // program's ten-letter base name needs a long name entry.
    EXPECT_NE(listing.find("SETUP    BIN"), std::string::npos) << listing;
    // Two files after three puts shows that the second setup file took the place of the first.
    EXPECT_NE(listing.find("2 files"), std::string::npos) << listing;
    EXPECT_EQ(Get("setup.bin", setup2.size()), setup2);
    EXPECT_EQ(Get("OrvoPlayer.exe", program.size()), program);
    ExpectCleanFsck();
    auto empty = std::vector<uint8_t>{};
    EXPECT_TRUE(Put("EMPTY.TXT", empty));
    ExpectCleanFsck();
}

TEST_F(BootVolume, NeverWritesPastTheUsableClusters) {
    auto before = disktest::Fingerprint(m_image);
    std::string why;
    // One byte over the capacity must be refused before anything is written, as the unchanged
    // sectors below confirm.
    EXPECT_FALSE(Put("big.bin", Pattern(BootVolumeWriter::Capacity() + 1, 4), &why));
    EXPECT_FALSE(why.empty());
    EXPECT_TRUE(disktest::ChangedSectors(before, disktest::Fingerprint(m_image)).empty());
    // Refused names: an empty one, a path separator, the parent folder, a colon and a control
    // character.
    for (const char* bad : {"", "a/b", "..", "x:y", "tab\tname"}) {
        EXPECT_FALSE(Put(bad, Pattern(10, 5))) << bad;
    }
    // A file that takes every usable cluster fits, and stops short of firmware slot 1.
    auto full = Pattern(BootVolumeWriter::Capacity(), 6);
    ASSERT_TRUE(Put("full.bin", full, &why)) << why;
    auto print = disktest::Fingerprint(m_image);
    ASSERT_FALSE(print.empty());
    EXPECT_LT(print.rbegin()->first, kFirmwareSlot1 / 512);
    // The highest sector in the fingerprint is the one directly before the slot, so the full file
    // uses the space to its end without crossing over.
    EXPECT_EQ(print.rbegin()->first, kFirmwareSlot1 / 512 - 1);
    // Even a single byte needs a cluster of its own, and none is left.
    EXPECT_FALSE(Put("more.bin", Pattern(1, 7))) << "the volume is full";
    EXPECT_EQ(Get("full.bin", full.size()), full);
    ExpectCleanFsck();
}

TEST_F(BootVolume, RefusesAnythingButTheCameraBootArea) {
    std::vector<uint8_t> zero(512, 0);
    // Only the boot sector is wiped; the rest of the template stays. PutFile must notice this from
    // the disk and refuse without changing a sector.
    ASSERT_TRUE(disktest::WriteFileBytes(m_image, 0, zero.data(), 512));
    auto before = disktest::Fingerprint(m_image);
    EXPECT_FALSE(Put("setup.bin", Pattern(100, 8)));
    EXPECT_TRUE(disktest::ChangedSectors(before, disktest::Fingerprint(m_image)).empty());
}

}  // namespace
