// The camera format and the PC format, checked by outside tools (fsck.fat, mtools) on sparse
// card images and on a loop block device, and by a sector-by-sector account of what was written.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/disk/DriveMap.h"
#include "platform/disk/MemoryDisk.h"
#include "storage/card/CDiskSystem.h"
#include "storage/card/CardLayout.h"
#include "support/DiskTestTools.h"
#include "support/FsckRemarks.h"

using namespace cardlayout;
using namespace fsckcheck;

namespace {

constexpr uint64_t kSmallCard = 4500000;  // sectors: above the 2 GiB minimum, FAT32 to mtools
constexpr uint64_t k8GbCard = 15523840;

std::vector<uint8_t> BootTemplate() {
    std::vector<uint8_t> t(kBootAreaBytes);
    BuildBootTemplate(t.data());
    return t;
}

// Replaces the whole drive map with one entry, so a second call takes the earlier card away. A
// path that starts with /dev/ is mapped as a device, anything else as an image file; rfind with
// position 0 tests just the start of the string.
void UseDrive(const std::string& path, char letter = 'T') {
    kxp::DriveEntry e;
    e.letter = letter;
    e.diskPath = e.volumePath = path;
    e.isImage = path.rfind("/dev/", 0) != 0;
    kxp::DriveMap::Instance().SetEntries({e});
}

// RecordProgress takes its target from here and ignores the callback's user pointer. The vector
// lives on the test's stack, so a test sets this back to null after the format; while it is null,
// reports are dropped.
std::vector<int>* g_progress = nullptr;
void RecordProgress(void*, int percent) {
    if (g_progress) g_progress->push_back(percent);
}

bool NeedTools(std::string* missing) {
    for (const char* t : {"fsck.fat", "mdir", "mcopy", "minfo"}) {
        if (!disktest::HaveTool(t)) {
            *missing = std::string(t) + " is not installed (dosfstools, mtools)";
            return false;
        }
    }
    return true;
}

struct MdirEntry {
    std::string name;
    uint64_t size;
};

bool IsDate(const std::string& t) {
    return t.size() == 10 && t[4] == '-' && t[7] == '-';
}

// Finds the date word in a line of mdir's listing and reads name and size backwards from it, so
// lines without a date drop out. With -a hidden entries are listed too, and a stray one would show
// up in the count.
std::vector<MdirEntry> Mdir(const std::string& image) {
    std::vector<MdirEntry> entries;
    auto r = disktest::Run("MTOOLS_SKIP_CHECK=1 mdir -a -i '" + image + "' ::");
    std::istringstream in(r.output);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::vector<std::string> t;
        for (std::string w; words >> w;) t.push_back(w);
        size_t date = 0;
        while (date < t.size() && !IsDate(t[date])) ++date;
        // "PICT0001 AVI 134217728" followed by the date puts the date at index 3: name from words
        // 0 and 1, size from word 2. A name without an extension puts it at index 2. An index
        // equal to the word count means that no date was found.
        if (date < 2 || date > 3 || date == t.size()) continue;
        std::string name = date == 3 ? t[0] + "." + t[1] : t[0];
        entries.push_back({name, std::strtoull(t[date - 1].c_str(), nullptr, 10)});
    }
    return entries;
}

std::vector<uint8_t> OwnExecutable() {
    std::ifstream in("/proc/self/exe", std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

// Everything one camera format may write, by sector: the boot area and the program copy's
// clusters, the two slot headers, and inside the card volume its reserved sectors, the FAT, the
// root cluster and the first sector of every recording file.
bool AllowedSector(uint64_t s, const Fat32Layout& l, uint64_t programBytes) {
    // Rounds up to whole 16384-byte clusters: 40000 bytes give 56383 / 16384 = 3.
    uint64_t programClusters = (programBytes + 16383) / 16384;
    if (s < kBootDataSector + programClusters * kBootSectorsPerCluster) return true;
    // Just the header sector of a slot is allowed; a write further into the slot counts as a stray
    // one.
    if (s == kFirmwareSlot1 / kSector || s == kFirmwareSlot2 / kSector) return true;
    if (s < kCardVolumeSector) return false;
    uint64_t v = s - kCardVolumeSector;
    if (v < l.RootSector() + kCardSectorsPerCluster) return true;
    // The root directory takes the first cluster, so file 0 starts 64 sectors into the data area
    // and the others follow at steps of 4096 x 64 = 262144 sectors. File 1 starts at 262208: the
    // remainder is 64 and the quotient 1, which must be below the file count.
    uint64_t data = v - l.RootSector();
    return data % (kClustersPerFile * kCardSectorsPerCluster) == kCardSectorsPerCluster &&
           data / (kClustersPerFile * kCardSectorsPerCluster) < l.files;
}

// Checks a camera-formatted image with the outside tools and byte for byte.
void CheckCameraImage(const kxtest::TempDir& dir, const std::string& image, uint64_t sectors) {
    Fat32Layout l;
    ASSERT_TRUE(ComputeFat32Layout(sectors, 2, &l));
    // The card volume, cut out from 128 MiB, passes fsck.fat with only the known remarks.
    std::string vol = dir.File("volume.img");
    ASSERT_TRUE(disktest::CopyRangeSparse(image, kCardVolumeOffset,
                                          (sectors - kCardVolumeSector) * kSector, vol));
    auto fsck = disktest::Run("fsck.fat -n '" + vol + "'");
    EXPECT_EQ(UnexpectedFsckLines(fsck.output, kCameraVolumeRemarks), std::vector<std::string>{})
        << fsck.output;
    // The files and the marker's bogus entry; the recordings' clusters and the root.
    EXPECT_NE(fsck.output.find(std::to_string(l.files + 1) + " files, " +
                               std::to_string(l.files * kClustersPerFile + 1) + "/" +
                               std::to_string(l.clusters) + " clusters"),
              std::string::npos)
        << fsck.output;

    // mtools lists PICT0001.AVI upward, each 128 MiB, as many as fit.
    auto listing = Mdir(image + "@@128M");
    ASSERT_EQ(listing.size(), l.files)
        << disktest::Run("mdir -a -i '" + image + "@@128M' ::").output;
    for (uint32_t k = 1; k <= l.files; ++k) {
        char name[16];
        std::snprintf(name, sizeof name, "PICT%04u.AVI", k);
        EXPECT_EQ(listing[k - 1].name, name);
        EXPECT_EQ(listing[k - 1].size, 134217728u);
    }

    // The boot area, its total patched back to the template's, passes fsck.fat and holds the
    // program copy byte for byte.
    std::string boot = dir.File("boot.img");
    ASSERT_TRUE(disktest::CopyRangeSparse(image, 0, kBootTemplateTotalSectors * 512ull, boot));
    uint8_t total[4];
    PutLE32(total, kBootTemplateTotalSectors);
    ASSERT_TRUE(disktest::WriteFileBytes(boot, 32, total, 4));
    auto bootFsck = disktest::Run("fsck.fat -n '" + boot + "'");
    EXPECT_EQ(UnexpectedFsckLines(bootFsck.output, kBootAreaRemarks), std::vector<std::string>{})
        << bootFsck.output;
    std::vector<uint8_t> exe = OwnExecutable();
    std::string exeName = std::filesystem::read_symlink("/proc/self/exe").filename().string();
    std::string out = dir.File("program.copy");
    auto copied = disktest::Run("MTOOLS_SKIP_CHECK=1 mcopy -n -i '" + boot + "' '::" + exeName +
                                "' '" + out + "'");
    EXPECT_EQ(copied.status, 0) << copied.output;
    EXPECT_TRUE(disktest::ReadFileBytes(out, 0, exe.size()) == exe) << "program copy differs";

    // Marker, settings and slots; the lock map is empty.
    uint64_t root = l.RootAddress();
    auto marker = disktest::ReadFileBytes(image, root + kMarkerOffset, 512);
    ASSERT_EQ(marker.size(), 512u);
    EXPECT_TRUE(IsMarkerSector(marker.data()));
    EXPECT_EQ(GetLE32(marker.data() + 2), static_cast<uint32_t>(sectors - kCardVolumeSector));
    auto settings = disktest::ReadFileBytes(image, root + kSettingsOffset, 512);
    for (size_t i = 0; i < 512; ++i) {
        uint8_t want = i == kSetTimeZoneMark ? 'U' : 0;  // TZ=UTC: time zone 0
        ASSERT_EQ(settings[i], want) << "settings byte " << i;
    }
    auto lockMap = disktest::ReadFileBytes(image, root + kLockMapOffset, 512);
    EXPECT_EQ(lockMap, std::vector<uint8_t>(512, 0));
    for (uint64_t slot : {kFirmwareSlot1, kFirmwareSlot2}) {
        EXPECT_EQ(disktest::ReadFileBytes(image, slot, 512), std::vector<uint8_t>(512, 0xFF));
    }

    // Nothing outside what a format writes is touched.
    for (const auto& [s, digest] : disktest::Fingerprint(image)) {
        ASSERT_TRUE(AllowedSector(s, l, exe.size())) << "sector " << s << " was written";
    }
}

class CameraFormat : public ::testing::Test {
protected:
    void SetUp() override {
        std::string missing;
        if (!NeedTools(&missing)) GTEST_SKIP() << missing;
    }
    void TearDown() override { kxp::DriveMap::Instance().SetEntries({}); }
    kxtest::TempDir m_dir;
};

TEST_F(CameraFormat, ImagesPassOutsideTools) {
    const struct {
        uint64_t sectors;
        // The last card is 64 GiB and its volume has room for about 510 files, so its 256 comes
        // from the cap and not from the space.
        uint32_t files;
    } cards[] = {{kSmallCard, 16}, {k8GbCard, 58}, {64ull << 21, 256}};
    for (const auto& c : cards) {
        SCOPED_TRACE(testing::Message() << c.sectors << " sectors");
        std::string image = m_dir.File("card.img");
        ASSERT_TRUE(disktest::MakeSparseImage(image, c.sectors * kSector));
        UseDrive(image);
        std::vector<int> progress;
        g_progress = &progress;
        CDiskSystem tools;
        int code = 1;
        auto boot = BootTemplate();
        ASSERT_TRUE(tools.FormatCameraCard(u"T:\\", boot.data(), kBootAreaBytes, RecordProgress,
                                           nullptr, &code));
        g_progress = nullptr;
        EXPECT_EQ(code, 0);
        EXPECT_EQ(tools.FileCount(), c.files);
        // 5, then 5 + 93 k / files for each file, then 100.
        ASSERT_EQ(progress.size(), c.files + 2);
        EXPECT_EQ(progress.front(), 5);
        EXPECT_EQ(progress.back(), 100);
        for (uint32_t k = 0; k < c.files; ++k) {
            // Truncated, not rounded. With 16 files, k = 1 gives 5 + 5.8125, so 10, and k = 15
            // gives 92; k = 0 gives 5 again, so the list opens with two fives.
            EXPECT_EQ(progress[k + 1], static_cast<int>(5 + 93.0 * k / c.files)) << k;
        }
        CheckCameraImage(m_dir, image, c.sectors);
        std::filesystem::remove(image);
    }
}

// Pins the numbers of one card. The volume has 15523840 - 262144 = 15261696 sectors. The 56
// reserved and 1864 FAT sectors make 1920, or 30 clusters, so the root starts on a cluster
// boundary. 15261696 / (128 x 32) gives 3726 cylinders with nothing left over.
TEST_F(CameraFormat, EightGigabyteCardHasTheKnownGeometry) {
    std::string image = m_dir.File("card8.img");
    ASSERT_TRUE(disktest::MakeSparseImage(image, k8GbCard * kSector));
    UseDrive(image);
    CDiskSystem tools;
    auto boot = BootTemplate();
    int code = -1;
    // The drive is written as t: while the map holds T, which also covers a lower-case letter
    // without the trailing backslash.
    ASSERT_TRUE(
        tools.FormatCameraCard(u"t:", boot.data(), kBootAreaBytes, nullptr, nullptr, &code));
    auto vbr = disktest::ReadFileBytes(image, kCardVolumeOffset, 512);
    EXPECT_EQ(GetLE32(vbr.data() + 32), 15261696u);  // T
    EXPECT_EQ(GetLE32(vbr.data() + 36), 1864u);      // F
    EXPECT_EQ(GetLE16(vbr.data() + 14), 56u);        // R
    EXPECT_EQ(tools.Heads(), 128);
    EXPECT_EQ(tools.SectorsPerTrack(), 32);
    EXPECT_EQ(tools.Cylinders(), 3726);
    EXPECT_EQ(tools.FileCount(), 58u);
    // minfo decodes the same boot sector independently, which catches a field that sits at an
    // offset our own code agrees on but other readers do not.
    auto info = disktest::Run("MTOOLS_SKIP_CHECK=1 minfo -i '" + image + "@@128M' ::");
    for (const char* line : {"cluster size: 64 sectors", "reserved (boot) sectors: 56", "fats: 1",
                             "big size: 15261696 sectors", "Big fatlen=1864", "rootCluster=2",
                             "disk type=\"KXFS    \"", "serial number: 12345678"}) {
        EXPECT_NE(info.output.find(line), std::string::npos) << line << "\n" << info.output;
    }
    // The boot area says the card's size in its total-sectors field.
    EXPECT_EQ(GetLE32(disktest::ReadFileBytes(image, 32, 4).data()), k8GbCard);
}

TEST_F(CameraFormat, LoopDeviceGetsTheSameCard) {
    std::string image = m_dir.File("loop.img");
    ASSERT_TRUE(disktest::MakeSparseImage(image, kSmallCard * kSector));
    {
        disktest::LoopDevice loop(image);
        if (loop.Path().empty()) GTEST_SKIP() << loop.Reason();
        UseDrive(loop.Path());
        CDiskSystem tools;
        auto boot = BootTemplate();
        int code = -1;
        ASSERT_TRUE(
            tools.FormatCameraCard(u"T:\\", boot.data(), kBootAreaBytes, nullptr, nullptr, &code));
        EXPECT_EQ(code, 0);
    }  // detached here, written through
    CheckCameraImage(m_dir, image, kSmallCard);
}

// A card the kernel keeps mounted (here a busy ext2 volume on a loop device) is not formatted:
// the first boot-area write is refused, the tools say why, and not one sector changes.
TEST_F(CameraFormat, BusyMountedCardIsRefusedUntouched) {
    disktest::MountedCard card(m_dir, kSmallCard * kSector);
    if (card.Device().empty()) GTEST_SKIP() << card.Reason();
    const std::string image = card.Image(), mnt = card.MountPoint();
    // An open directory keeps the file system busy, so it cannot be unmounted while the formats
    // try. The descriptor stays open until the second fingerprint is taken and is closed before
    // card goes out of scope.
    int busy = ::open((mnt + "/lost+found").c_str(), O_RDONLY | O_DIRECTORY);
    // ext2 writes its superblock when it mounts and unmounts: compare while it stays mounted.
    disktest::Run("sync");
    auto before = disktest::Fingerprint(image);
    UseDrive(card.Device());
    CDiskSystem tools;
    auto boot = BootTemplate();
    int code = 0;
    EXPECT_FALSE(
        tools.FormatCameraCard(u"T:\\", boot.data(), kBootAreaBytes, nullptr, nullptr, &code));
    EXPECT_EQ(code, -1);
    EXPECT_EQ(tools.DeviceError(), kxp::DiskError::Mounted);
    EXPECT_FALSE(tools.FormatPcCard(u"T:\\", nullptr, nullptr));
    EXPECT_EQ(tools.DeviceError(), kxp::DiskError::Mounted);
    disktest::Run("sync");
    EXPECT_EQ(disktest::ChangedSectors(before, disktest::Fingerprint(image)),
              std::vector<uint64_t>{});
    if (busy >= 0) ::close(busy);
}

TEST_F(CameraFormat, PcFormatIsACleanVolumeThatTakesFiles) {
    std::string image = m_dir.File("pc.img");
    ASSERT_TRUE(disktest::MakeSparseImage(image, kSmallCard * kSector));
    UseDrive(image);
    CDiskSystem tools;
    std::vector<int> progress;
    g_progress = &progress;
    ASSERT_TRUE(tools.FormatPcCard(u"T:\\", RecordProgress, nullptr));
    g_progress = nullptr;
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), 100);

    // The PC volume starts at sector 0, so the tools get the plain image without the @@128M
    // offset. No remarks are excused here, and the exit status must be 0.
    auto fsck = disktest::Run("fsck.fat -n '" + image + "'");
    EXPECT_EQ(fsck.status, 0) << fsck.output;
    EXPECT_EQ(UnexpectedFsckLines(fsck.output), std::vector<std::string>{}) << fsck.output;
    std::string payload = m_dir.File("payload.bin");
    std::vector<uint8_t> bytes(300000);
    // i * 7 repeats after 256 bytes, so without the second term the sectors would be identical and
    // a mix-up would go unseen. With it, sector 0 starts with 0 and sector 1 with 1.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
    {
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before mcopy reads it.
        std::ofstream(payload, std::ios::binary)
            .write(reinterpret_cast<char*>(bytes.data()), bytes.size());
    }
    auto in = disktest::Run("MTOOLS_SKIP_CHECK=1 mcopy -i '" + image + "' '" + payload +
                            "' ::PAYLOAD.BIN");
    ASSERT_EQ(in.status, 0) << in.output;
    std::string back = m_dir.File("back.bin");
    auto out =
        disktest::Run("MTOOLS_SKIP_CHECK=1 mcopy -i '" + image + "' ::PAYLOAD.BIN '" + back + "'");
    ASSERT_EQ(out.status, 0) << out.output;
    EXPECT_TRUE(disktest::ReadFileBytes(back, 0, bytes.size()) == bytes);
    auto again = disktest::Run("fsck.fat -n '" + image + "'");
    EXPECT_EQ(again.status, 0) << again.output;
    EXPECT_NE(again.output.find("1 file"), std::string::npos) << again.output;
}

}  // namespace
