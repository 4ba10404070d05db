// Raw writes to a camera card whose card volume someone has mounted: a loop device set up at the
// volume's offset (128 MiB) over the card, its FAT volume mounted through FUSE. The card is a
// kxfixture image behind a loop device of its own, or the image file itself. Every writing tool
// and card job first takes the mount down and then writes what it should; while the mount is
// busy and cannot go, each of them is refused with its own failure and not one sector of the card
// changes.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/disk/CardMounts.h"
#include "platform/disk/DriveMap.h"
#include "storage/JobTestHost.h"
#include "storage/card/CDiskSystem.h"
#include "storage/card/CardLayout.h"
#include "storage/card/QDiskSystem.h"
#include "support/CardFixture.h"
#include "support/DiskTestTools.h"

using namespace cardlayout;

namespace {

const std::u16string kDrive = u"F:\\";

using Tools = jobtest::SmallProgramTools;

// What one operation wrote where it should, read back from the image.
struct Outcome {
    bool ok = false;
    std::vector<uint8_t> bytes;
};

class MountedCard : public kxtest::FixtureSuite<MountedCard> {
protected:
    static void SetUpTestSuite() {
        if (Need({"losetup"}))
            Make("card", "master.img",
                 "--size-mib 2300 --recordings 2 --seconds 1 --width 320 --height 240 --locked 1");
    }
    void TearDown() override {
        QDiskSystem::Instance().Close();
        kxp::DriveMap::Instance().SetEntries({});
    }
};

uint64_t SettingsAddress(const std::string& image) {
    const auto boot = disktest::ReadFileBytes(image, kCardVolumeOffset, 512);
    const uint64_t rootSector =
        GetLE16(boot.data() + 14) + boot[16] * uint64_t(GetLE32(boot.data() + 36));
    return kCardVolumeOffset + rootSector * 512 + kSettingsOffset;
}

// A firmware image that the card tool takes by its word at 4092.
std::vector<uint8_t> FirmwareImage() {
    std::vector<uint8_t> b(700416);
    for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(i * 13 + (i >> 9));
    uint32_t part = 0;
    for (size_t i = 4096; i + 1 < 4096 + 651264; i += 2) part += b[i] | (b[i + 1] << 8);
    PutLE32(b.data() + 4092, part);
    return b;
}

// A card job on the card in drive F, run to its end; what it posted.
std::vector<long> RunCardJob(uint32_t code) {
    if (QDiskSystem::Instance().Init('F', 1) != 0) return {-1};
    jobtest::Host host;
    JobFileInfo f;
    f.path = "PICT0001.AVI";
    f.fps = 30;
    host.files.push_back(f);
    CSourceBoxCtx box(&host);
    jobtest::RunJob(box, code, {jobtest::Record(0, 1)});
    box.Close();
    QDiskSystem::Instance().Close();
    return host.Posted();
}

const long kDone = UWM_JOB_DONE, kProgress = UWM_JOB_PROGRESS, kError = -long(UWM_JOB_ERROR);

TEST_F(MountedCard, EveryRawWriteTakesTheVolumeMountDownOrIsRefused) {
    const std::vector<uint8_t> firmware = FirmwareImage();
    const std::string image = File("card.img");
    const uint64_t settings = SettingsAddress(File("master.img"));
    const uint64_t root = settings - kSettingsOffset;
    const uint64_t lockMap = root + kLockMapOffset;
    ASSERT_EQ(disktest::ReadFileBytes(File("master.img"), lockMap, 2),
              (std::vector<uint8_t>{0, kLockProtectA}));
    ASSERT_EQ(disktest::ReadFileBytes(File("master.img"), root + kCardClusterBytes, 4),
              (std::vector<uint8_t>{'R', 'I', 'F', 'F'}));
    struct Op {
        const char* name;
        std::function<Outcome()> run;
        std::vector<uint8_t> written;  // what lands, when it may
    };
    const std::vector<Op> ops = {
        {"settings sector",
         [&] {
             Tools t;
             Outcome o{t.WriteSettings(kDrive, 1, 1, 1, 1, 5, 6, 7) == 0, {}};
             o.bytes = disktest::ReadFileBytes(image, settings + kSetResolution, 7);
             return o;
         },
         {0, 0, 1, 5, 6, 7, 'U'}},
        {"firmware slot at 125 MiB",
         [&] {
             Tools t;
             Outcome o{t.UploadFirmware(kDrive, firmware.data(), uint32_t(firmware.size()), 0x1234,
                                        GetLE32(firmware.data() + 4092), 125) == 0,
                       {}};
             o.bytes = disktest::ReadFileBytes(image, kFirmwareSlot2, 512 + 16);
             o.bytes.erase(o.bytes.begin() + 8, o.bytes.begin() + 512);
             return o;
         },
         [&] {
             std::vector<uint8_t> w = {0x34, 0x12, 0, 0, 0, 0, 0, 0};
             PutLE32(w.data() + 4, uint32_t(firmware.size()));
             w.insert(w.end(), firmware.begin(), firmware.begin() + 16);
             return w;
         }()},
        {"setup.bin in the boot-area volume",
         [&] {
             // Where the file lands is the FAT writer's choice; that it lands is checked by
             // the ToolBox's test with mtools.
             return Outcome{CDiskSystem::WriteSetupBin(kDrive, 0x54A1B2C3, nullptr), {}};
         },
         {}},
        {"unlock job",
         [&] {
             const auto posted = RunCardJob(AVI_EVENT_UNLOCK_BY_GROUP);
             return Outcome{posted == std::vector<long>{kDone},
                            disktest::ReadFileBytes(image, lockMap, 2)};
         },
         {0, 0}},
        {"delete job",
         [&] {
             const auto posted = RunCardJob(AVI_EVENT_DELETE_BY_GROUP);
             return Outcome{posted == std::vector<long>{kProgress, kDone},
                            disktest::ReadFileBytes(image, lockMap, 2)};
         },
         {0, 0}},
        {"camera format",
         [&] {
             Tools t;
             std::vector<uint8_t> boot(kBootAreaBytes);
             BuildBootTemplate(boot.data());
             int code = -1;
             Outcome o{
                 t.FormatCameraCard(kDrive, boot.data(), kBootAreaBytes, nullptr, nullptr, &code),
                 {}};
             // The first recording file begins with an empty sector again.
             o.bytes = disktest::ReadFileBytes(image, root + kCardClusterBytes, 4);
             return o;
         },
         {0, 0, 0, 0}},
    };
    for (bool cardIsImage : {false, true}) {
        for (bool busy : {false, true}) {
            for (const Op& op : ops) {
                SCOPED_TRACE(std::string(op.name) + (cardIsImage ? ", image" : ", loop device") +
                             (busy ? ", busy mount" : ""));
                ASSERT_TRUE(jobtest::CopySparse(File("master.img"), image));
                std::unique_ptr<disktest::LoopDevice> loop;
                std::string card = image;
                if (!cardIsImage) {
                    loop = std::make_unique<disktest::LoopDevice>(image);
                    if (loop->Path().empty()) GTEST_SKIP() << loop->Reason();
                    card = loop->Path();
                }
                disktest::MapDrive('F', card, cardIsImage);
                const kxtest::TempDir mountDir;
                disktest::MountedCardVolume volume(mountDir, card);
                if (volume.Device().empty()) GTEST_SKIP() << volume.Reason();
                const auto id = kxp::CardIdOfPath(card);
                ASSERT_TRUE(id);
                ASSERT_EQ(kxp::MountsReadingCard(*id).size(), 1u);
                if (busy) {
                    ASSERT_TRUE(volume.Busy());
                }
                const auto before = disktest::Fingerprint(image);

                const Outcome o = op.run();
                if (busy) {
                    EXPECT_FALSE(o.ok);
                    EXPECT_TRUE(volume.IsMounted());
                    volume.Unbusy();
                    disktest::Run("sync");
                    EXPECT_EQ(disktest::ChangedSectors(before, disktest::Fingerprint(image)),
                              std::vector<uint64_t>{});
                } else {
                    EXPECT_TRUE(o.ok);
                    EXPECT_FALSE(volume.IsMounted());
                    EXPECT_TRUE(kxp::MountsReadingCard(*id).empty());
                    EXPECT_EQ(o.bytes, op.written);
                }
            }
        }
    }
}

}  // namespace
