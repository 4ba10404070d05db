// The card codec on a camera card image made by kxfixture, read through the card system's own
// streams: frames as ffprobe reads the card file copied out with mtools, the header built from
// the fixed offsets, and the private blocks.
#include <gtest/gtest.h>

#include <vector>

#include "platform/disk/DriveMap.h"
#include "storage/ReaderTestUtil.h"
#include "storage/card/QDiskSystem.h"
#include "storage/recording/KXCardAVICodec.h"
#include "support/DiskTestTools.h"
#include "support/FixtureSuite.h"

using namespace readertest;

namespace {

class CardImage : public kxtest::FixtureSuite<CardImage> {
protected:
    static void SetUpTestSuite() {
        if (Need({"mcopy", "ffprobe"}))
            Make("card", "card.img",
                 "--size-mib 2300 --recordings 2 --seconds 2 --width 320 --height 240"
                 " --damaged 2:index");
    }
    void SetUp() override {
        if (!Ready()) return;
        disktest::MapDrive('F', File("card.img"));
        ASSERT_EQ(QDiskSystem::Instance().Init('F', 1), 0);
    }
    void TearDown() override {
        if (IsSkipped()) return;
        QDiskSystem::Instance().Close();
        kxp::DriveMap::Instance().SetEntries({});
    }
};

TEST_F(CardImage, FramesMatchFfprobeOnTheCopiedFile) {
    auto copy = File("PICT0001.AVI");
    int status = 0;
    RunCommand("mcopy -n -i " + Quote(File("card.img")) + "@@128M ::PICT0001.AVI " + Quote(copy),
               &status);
    ASSERT_EQ(status, 0);
    // ffprobe reads on past the movi list into the index; the recording's own frames come first.
    auto probed = ProbePackets(copy, "v");
    ASSERT_GE(probed.size(), 60u);
    probed.resize(60);

    KXCardAVICodec codec;
    ASSERT_EQ(codec.Open("PICT0001.AVI", true), 0);
    EXPECT_EQ(codec.GetTotalFrames(), 60);
    EXPECT_EQ(codec.GetFrameRate(), 30);
    EXPECT_EQ(ReadAllVideo(codec), probed);
    EXPECT_EQ(ReadAllAudio(codec).size(), 2u);
    EXPECT_EQ(codec.SeekVideoSynced(45), 30);
}

TEST_F(CardImage, HeaderAndBlocks) {
    KXCardAVICodec codec;
    ASSERT_EQ(codec.Open("PICT0001.AVI", false), 0);
    uint32_t n = 0;
    KXAviHeader* h = codec.ReadHeader(&n);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(n, 72u);
    EXPECT_EQ(h->totalFrames, 60u);
    EXPECT_EQ(h->fps, 30);
    EXPECT_EQ(h->broken, 0);
    codec.FreeData(h);

    GpsRecord* gps = codec.ReadGpsData(&n);
    ASSERT_EQ(n, 2 * sizeof(GpsRecord));  // one a second
    EXPECT_EQ(gps[0].kind, 'A');
    codec.FreeData(gps);
    GSensorHeader gh;
    codec.FreeData(codec.ReadGSensorData(&n, &gh));
    EXPECT_GT(n, 0u);
    EXPECT_EQ(gh.length, n);
    EXPECT_EQ(gh.axis[0], 5);

    // The second recording's index points its second and third entries at no chunk.
    KXCardAVICodec damaged;
    ASSERT_EQ(damaged.Open("PICT0002.AVI", false), 0);
    h = damaged.ReadHeader(&n);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->broken, 1);
    EXPECT_EQ(h->totalFrames, 0u);
    damaged.FreeData(h);
    EXPECT_EQ(KXCardAVICodec().Open("PICT9999.AVI", false), 1);
}

// A directory entry whose size runs far past its 128 MiB file (damaged, or made so), and an
// image-quality block head that claims 256 MiB: the block is absent instead of read whole from
// the recordings behind the file, and the other blocks still read.
TEST_F(CardImage, OverlongPrivateBlockIsAbsent) {
    const std::string copy = File("overlong.img");
    int status = -1;
    RunCommand("cp --sparse=always " + Quote(File("card.img")) + " " + Quote(copy), &status);
    ASSERT_EQ(status, 0);
    QDiskSystem& card = QDiskSystem::Instance();
    const uint64_t root = card.GetRootAddress();
    QDiskFileIO io;
    ASSERT_EQ(card.OpenEntry("PICT0001.AVI", &io, 'r'), 0);
    const uint64_t base = io.GetDeviceAddress();
    io.Close();
    const std::vector<uint8_t> dir =
        disktest::ReadFileBytes(copy, root, cardlayout::kDirectoryBytes);
    const std::string names(dir.begin(), dir.end());
    const size_t entry = names.find("PICT0001AVI");
    ASSERT_NE(entry, std::string::npos);
    const uint8_t size[4] = {0, 0, 0, 0x40};  // 1 GiB, still inside the card
    const uint8_t length[4] = {0x18, 0, 0, 0x10};
    ASSERT_TRUE(disktest::WriteFileBytes(copy, root + entry + 28, size, 4));
    ASSERT_TRUE(disktest::WriteFileBytes(copy, base + kCardIqBlockDefault + 4, length, 4));
    disktest::MapDrive('F', copy);
    ASSERT_EQ(card.Init('F', 1), 0);

    KXCardAVICodec codec;
    ASSERT_EQ(codec.Open("PICT0001.AVI", false), 0);
    uint32_t n = 1;
    IqHeader ih;
    EXPECT_EQ(codec.ReadIqData(&n, &ih), nullptr);
    EXPECT_EQ(n, 0u);
    uint8_t* block = nullptr;
    EXPECT_EQ(codec.ReadBlock(&block, 0, 'q', 0), 0u);
    EXPECT_EQ(block, nullptr);
    GpsRecord* gps = codec.ReadGpsData(&n);
    EXPECT_EQ(n, 2 * sizeof(GpsRecord));
    codec.FreeData(gps);
}

}  // namespace
