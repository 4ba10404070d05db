// kxfixture card: the card image it writes, checked from outside. Recordings are cut out of the
// image with mcopy (not through our card system) and handed to ffprobe and ffmpeg; lock bytes,
// groups, the GPS log and the damaged recordings are read back from the cut bytes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "platform/disk/DriveMap.h"
#include "storage/card/CardLayout.h"
#include "storage/card/QDiskSystem.h"
#include "storage/recording/KXCardAVICodec.h"
#include "storage/recording/RecordingFormat.h"
#include "support/DiskTestTools.h"
#include "support/FixtureSuite.h"
#include "support/WholeFile.h"

using namespace cardlayout;

namespace {

disktest::CommandResult Sh(const std::string& command) {
    return disktest::Run(command);
}
constexpr int kSeconds = 2;
constexpr int kFrames = 30 * kSeconds;

// The fixture maker's own words are under test here, so the suite runs it itself.
class CardFixture : public kxtest::FixtureSuite<CardFixture> {
protected:
    static void SetUpTestSuite() {
        if (!Need({"mcopy", "ffprobe", "ffmpeg"})) return;
        s_fixture = std::getenv("KXFIXTURE");
        s_image = File("card.img");
        s_run = Sh(s_fixture + " card " + disktest::Quote(s_image) +
                   " --size-mib 2300 --recordings 5 --seconds 2 --width 320 --height 240"
                   " --channels 2 --locked 2,4=0x08 --gps-log --damaged 4:cut,5:index");
    }
    void SetUp() override {
        if (!Ready()) return;
        ASSERT_EQ(s_run.status, 0) << s_run.output;
    }

    // The first bytes of a card file as mcopy reads it out of the card volume.
    static std::vector<uint8_t> Head(const std::string& name, uint64_t bytes) {
        const std::string out = File("head");
        Sh("mcopy -n -i " + disktest::Quote(s_image) + "@@128M ::" + name + " - | head -c " +
           std::to_string(bytes) + " > " + disktest::Quote(out));
        return disktest::ReadWholeFile(out);
    }
    // The recording of a card file cut out as a file of its own: up to the end of its index.
    static std::string Cut(const std::string& name) {
        const std::vector<uint8_t> h = Head(name, 8);
        EXPECT_EQ(h.size(), 8u);
        if (h.size() != 8) return "";
        const std::string out = File(name);
        Sh("mcopy -n -i " + disktest::Quote(s_image) + "@@128M ::" + name + " - | head -c " +
           std::to_string(GetLE32(h.data() + 4) + 8) + " > " + disktest::Quote(out));
        return out;
    }

    // The image as drive F: through our card system.
    static int AttachImage() {
        disktest::MapDrive('F', s_image);
        return QDiskSystem::Instance().Init('F', 1);
    }

    static inline std::string s_fixture;
    static inline std::string s_image;
    static inline disktest::CommandResult s_run;
};

TEST_F(CardFixture, PrintsOneLineOfWhatItWrote) {
    ASSERT_EQ(std::count(s_run.output.begin(), s_run.output.end(), '\n'), 1) << s_run.output;
    EXPECT_NE(s_run.output.find("5 recordings"), std::string::npos) << s_run.output;
}

TEST_F(CardFixture, RecordingsPlayInFfmpegWithTheirHeaderFrameCount) {
    for (const char* name : {"PICT0001.AVI", "PICT0002.AVI", "PICT0003.AVI"}) {
        SCOPED_TRACE(name);
        const std::string cut = Cut(name);
        const std::vector<uint8_t> bytes = disktest::ReadWholeFile(cut);
        ASSERT_GT(bytes.size(), 512u);
        EXPECT_EQ(GetLE32(bytes.data() + kCardTotalFramesOffset), uint32_t(kFrames));
        EXPECT_EQ(GetLE32(bytes.data() + kCardVideoLengthOffset), uint32_t(kFrames));
        EXPECT_EQ(bytes[kCardVideoRateOffset], 30);

        const disktest::CommandResult probe =
            Sh("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
               "stream=codec_name,width,height,nb_read_frames -of csv=p=0 " +
               disktest::Quote(cut));
        ASSERT_EQ(probe.status, 0) << probe.output;
        EXPECT_EQ(probe.output, "mjpeg,640,240," + std::to_string(kFrames) + "\n");
        // Each second's chunk of 32 blocks holds one second at the declared rate: 16160
        // samples, 8192 bytes a second.
        const disktest::CommandResult audio =
            Sh("ffprobe -v error -select_streams a:0 -show_entries "
               "stream=codec_name,sample_rate,bit_rate -of csv=p=0 " +
               disktest::Quote(cut));
        EXPECT_EQ(audio.output, "adpcm_ima_wav,16160,65536\n");
        const disktest::CommandResult decode =
            Sh("ffmpeg -v error -i " + disktest::Quote(cut) + " -f null -");
        EXPECT_EQ(decode.status, 0);
        EXPECT_EQ(decode.output, "") << "every frame and sound block decodes";
    }
}

TEST_F(CardFixture, ChunksSitOnSectorsWithTheCameraRecords) {
    const std::vector<uint8_t> b = disktest::ReadWholeFile(Cut("PICT0001.AVI"));
    ASSERT_GT(b.size(), 1024u);
    EXPECT_EQ(GetLE32(b.data() + kCardMoviTypeOffset), kFccmovi);
    const uint32_t movi = GetLE32(b.data() + kCardMoviListOffset + 4);
    const uint64_t close = kCardMoviListOffset + uint64_t(movi);
    ASSERT_LE(close + 16, b.size());
    EXPECT_EQ(close % 512, 0u);
    EXPECT_EQ(GetLE32(b.data() + close), kFcc00dc);
    EXPECT_EQ(GetLE32(b.data() + close + 4), 0x10u);
    ASSERT_EQ(GetLE32(b.data() + close + 8), kFccidx1);
    const uint32_t entries = GetLE32(b.data() + close + 12) / 16;
    ASSERT_EQ(entries, uint32_t(kFrames + kSeconds));
    int audio = 0, frameRecords = 0;
    for (uint32_t i = 0; i < entries; ++i) {
        const uint8_t* e = b.data() + close + 16 + 16 * i;
        const uint64_t head = kCardMoviTypeOffset + uint64_t(GetLE32(e + 8));
        ASSERT_EQ(head % 512, 0u) << "entry " << i;
        ASSERT_EQ(GetLE32(b.data() + head), GetLE32(e)) << "entry " << i;
        const uint64_t end = head + 8 + GetLE32(e + 12);
        if (GetLE32(e) == kFcc01wb) {
            // One second of sound behind every 30 frames, with its user record.
            EXPECT_EQ(i % 31, 30u);
            EXPECT_EQ(GetLE32(e + 12), 8192u) << "32 blocks of 256 bytes";
            EXPECT_EQ(GetLE32(b.data() + end), kFccUSR1);
            ++audio;
        } else if (end + kRlogDistance + kRlogHeadSize + 16 <= (end + 511) / 512 * 512) {
            // A frame record (16 bytes of payload) where the last sector leaves room for it.
            EXPECT_EQ(GetLE32(b.data() + end + kRlogDistance), kFccRLOG);
            ++frameRecords;
        }
    }
    EXPECT_EQ(audio, kSeconds);
    EXPECT_GT(frameRecords, 0);
}

TEST_F(CardFixture, GroupsLocksAndPrivateBlocks) {
    struct Expect {
        const char* name;
        uint8_t groupKey;
        uint8_t date[6];
        uint8_t lock;
    };
    // Groups of three back-to-back recordings; the next group after ten minutes parked.
    const Expect expected[] = {
        {"PICT0001.AVI", 1, {26, 3, 1, 8, 0, 0}, 0x00},
        {"PICT0002.AVI", 1, {26, 3, 1, 8, 0, 2}, 0x02},
        {"PICT0003.AVI", 1, {26, 3, 1, 8, 0, 4}, 0x00},
        {"PICT0004.AVI", 2, {26, 3, 1, 8, 10, 6}, 0x08},
        {"PICT0005.AVI", 2, {26, 3, 1, 8, 10, 8}, 0x00},
    };
    ASSERT_EQ(AttachImage(), 0);
    const std::vector<DirFileEntry> list = QDiskSystem::Instance().GetFileEntries();
    QDiskSystem::Instance().Close();
    kxp::DriveMap::Instance().SetEntries({});
    ASSERT_GE(list.size(), 6u);
    for (size_t k = 0; k < std::size(expected); ++k) {
        SCOPED_TRACE(expected[k].name);
        EXPECT_EQ(list[k].attr, expected[k].lock);
        const std::vector<uint8_t> h = Head(expected[k].name, 512);
        ASSERT_EQ(h.size(), 512u);
        EXPECT_EQ(h[kCardGroupKeyOffset], expected[k].groupKey);
        EXPECT_EQ(0, std::memcmp(h.data() + kCardDateOffset, expected[k].date, 6));
    }

    // The private blocks of a whole recording: one GPS point per second, a G-sensor sample
    // every third frame, one image-quality sample per second.
    const std::vector<uint8_t> tail = Head("PICT0001.AVI", kCardFileSize);
    ASSERT_EQ(tail.size(), kCardFileSize);
    struct Block {
        uint32_t at, magic, length;
    };
    for (const Block& blk : {Block{kCardGpsBlockDefault, kFccKXGI, 32 * kSeconds},
                             Block{kCardGSensorBlockDefault, kFccKXGS, 8 * kFrames / 3},
                             Block{kCardIqBlockDefault, kFccKXIQ, 24 * kSeconds}}) {
        EXPECT_EQ(GetLE32(tail.data() + blk.at), blk.magic);
        EXPECT_EQ(GetLE32(tail.data() + blk.at + 4), blk.length);
    }
    GpsRecord gps;
    std::memcpy(&gps, tail.data() + kCardGpsBlockDefault + 8 + 32, sizeof gps);
    EXPECT_EQ(gps.kind, 'A');
    EXPECT_EQ(gps.frame, 30);
    const GpsFix fix = DecodeGpsRecord(gps);
    EXPECT_NEAR(fix.latitude, 25.05, 0.01);
    EXPECT_NEAR(fix.longitude, 121.52, 0.01);
}

TEST_F(CardFixture, GpsLogHoldsOneLogPerGroup) {
    const std::vector<uint8_t> log = Head("PICT0006.AVI", kGpsLogHeaderBytes + 4096);
    ASSERT_EQ(log.size(), kGpsLogHeaderBytes + 4096u);
    EXPECT_EQ(0, std::memcmp(log.data(), "GPSL", 4));
    const uint8_t* index = log.data() + kGpsLogIndexOffset;
    EXPECT_EQ(GetLE32(index), 0u);
    EXPECT_EQ(GetLE32(index + 4), 3u * kSeconds * 32);
    EXPECT_EQ(GetLE32(index + 8), 3u * kSeconds * 32);
    EXPECT_EQ(GetLE32(index + 12), 2u * kSeconds * 32);
    EXPECT_EQ(GetLE32(index + 20), 0u) << "no third log";
    const uint8_t* second = log.data() + kGpsLogHeaderBytes + GetLE32(index + 8);
    EXPECT_EQ(second[2], 'A');
    const uint8_t date[6] = {26, 3, 1, 8, 10, 6};
    EXPECT_EQ(0, std::memcmp(second + kGpsLogDateOffset, date, 6));
}

TEST_F(CardFixture, DamagedRecordingsAreWhatTheRepairJobMeets) {
    // Cut short: no counts, no index, and the data stops inside a frame.
    const std::vector<uint8_t> cut = Head("PICT0004.AVI", 8 * 1024 * 1024);
    ASSERT_EQ(cut.size(), 8u * 1024 * 1024);
    EXPECT_EQ(GetLE32(cut.data() + kCardTotalFramesOffset), 0u);
    const uint32_t movi = GetLE32(cut.data() + kCardMoviListOffset + 4);
    ASSERT_LT(kCardMoviTypeOffset + uint64_t(movi) + 4, cut.size());
    EXPECT_NE(GetLE32(cut.data() + kCardMoviTypeOffset + movi), kFccidx1);
    uint64_t at = kCardFirstChunkOffset, chunks = 0, lastEnd = 0;
    for (;;) {
        const uint32_t fcc = GetLE32(cut.data() + at);
        if (!IsVideoChunkId(fcc) && fcc != kFcc01wb) break;
        const uint32_t len = GetLE32(cut.data() + at + 4);
        ++chunks;
        lastEnd = at + 8 + len;
        at += CardChunkSpan(len);
        ASSERT_LT(at + 8, cut.size());
    }
    EXPECT_GT(chunks, 1u);
    EXPECT_LT(chunks, uint64_t(kFrames + kSeconds));
    // The frame being written when the power went: its second half never reached the card.
    EXPECT_EQ(cut[lastEnd - 1], 0);
    EXPECT_EQ(cut[lastEnd - 2], 0);

    // Broken index: the frame count stands, but the second and third entries miss their chunks.
    const std::vector<uint8_t> broken = disktest::ReadWholeFile(Cut("PICT0005.AVI"));
    ASSERT_GT(broken.size(), 512u);
    EXPECT_EQ(GetLE32(broken.data() + kCardTotalFramesOffset), uint32_t(kFrames));
    const uint64_t idx = kCardMoviTypeOffset + GetLE32(broken.data() + kCardMoviListOffset + 4);
    ASSERT_EQ(GetLE32(broken.data() + idx), kFccidx1);
    for (int i = 0; i < 4; ++i) {
        const uint8_t* e = broken.data() + idx + 8 + 16 * i;
        const uint64_t head = kCardMoviTypeOffset + uint64_t(GetLE32(e + 8));
        ASSERT_LT(head + 4, broken.size());
        EXPECT_EQ(GetLE32(broken.data() + head) == GetLE32(e), i == 0 || i == 3) << "entry " << i;
    }
}

TEST_F(CardFixture, CardCodecReadsEveryFrameThroughTheCardStream) {
    ASSERT_EQ(AttachImage(), 0);
    struct Expect {
        const char* name;
        int frames;
        uint8_t broken;
    };
    const Expect expected[] = {
        {"PICT0001.AVI", kFrames, 0},
        {"PICT0003.AVI", kFrames, 0},
        {"PICT0004.AVI", 0, 1},  // cut short
        {"PICT0005.AVI", 0, 1},  // its index misses its chunks
    };
    for (const Expect& x : expected) {
        SCOPED_TRACE(x.name);
        QDiskFileIO reader, writer;
        KXCardAVICodec codec(&reader, &writer);
        ASSERT_EQ(codec.Open(x.name, true), 0);
        uint32_t length = 0;
        KXAviHeader* header = codec.ReadHeader(&length);
        ASSERT_NE(header, nullptr);
        EXPECT_EQ(length, 72u);
        EXPECT_EQ(header->totalFrames, uint32_t(x.frames));
        EXPECT_EQ(header->broken, x.broken);
        EXPECT_EQ(header->fps, 30);
        codec.FreeData(header);
        if (x.broken) continue;

        EXPECT_EQ(codec.GetTotalFrames(), x.frames);
        VideoPicture* pic = nullptr;
        int frames = 0;
        while (codec.ReadVideo(&pic, 0)) {
            ASSERT_GE(pic->dwDataLength, 4u);
            EXPECT_EQ(pic->dwFrameNumber, uint32_t(frames));
            EXPECT_EQ(pic->pData[0], 0xFF);
            EXPECT_EQ(pic->pData[1], 0xD8);
            EXPECT_EQ(pic->pData[pic->dwDataLength - 2], 0xFF);
            EXPECT_EQ(pic->pData[pic->dwDataLength - 1], 0xD9);
            ++frames;
        }
        codec.FreeVideoFrame(pic);
        EXPECT_EQ(frames, x.frames);

        GpsRecord* gps = codec.ReadGpsData(&length);
        EXPECT_EQ(length, 32u * kSeconds);
        codec.FreeData(gps);
        GSensorHeader gh;
        GSENSOR_VALENTRY* gs = codec.ReadGSensorData(&length, &gh);
        EXPECT_EQ(length, 8u * kFrames / 3);
        EXPECT_EQ(gh.axis[0], 5);
        codec.FreeData(gs);
        codec.Close();
    }
    QDiskSystem::Instance().Close();
    kxp::DriveMap::Instance().SetEntries({});
}

TEST_F(CardFixture, RefusesWhatItCannotMake) {
    struct Case {
        const char* args;
        int status;
    };
    const Case cases[] = {
        {"--recordings 2", 2},                // no size
        {"--size-mib 2300 --channels 3", 2},  // one or two channels only
        // Pictures the camera does not record: --width is one channel's, so two channels of
        // 1280 make a 2560-pixel picture; larger than Full HD either way.
        {"--size-mib 2300 --width 1280 --height 480 --channels 2", 2},
        {"--size-mib 2300 --width 1920 --height 1088", 2},
        {"--size-mib 2300 --locked 9", 2},       // a lock on a recording not made
        {"--size-mib 2048", 1},                  // 2 GiB: too small for the camera layout
        {"--size-mib 2300 --recordings 40", 1},  // more recordings than files
        {"--size-mib 2300 --seconds 0", 2},
        {"--size-mib 2300 --seconds 3000 --width 640 --height 480", 1},  // beyond 128 MiB
        {"--size-mib 65537", 1},  // over 64 GiB: beyond the geometry table
    };
    for (const Case& c : cases) {
        const disktest::CommandResult r =
            Sh(s_fixture + " card " + disktest::Quote(File("bad.img")) + " " + c.args);
        EXPECT_EQ(r.status, c.status) << c.args << ": " << r.output;
        // Every refusal says why, and leaves no half-made image behind.
        EXPECT_NE(r.output.find("kxfixture card: "), std::string::npos) << c.args;
        EXPECT_EQ(r.output.find("code -1"), std::string::npos) << c.args << ": " << r.output;
        EXPECT_FALSE(std::filesystem::exists(File("bad.img"))) << c.args;
    }
    const disktest::CommandResult big =
        Sh(s_fixture + " card " + disktest::Quote(File("bad.img")) + " --size-mib 70000");
    EXPECT_NE(big.output.find("over 64 GiB"), std::string::npos) << big.output;
}

// Without arguments every option of both commands is listed, one line each.
TEST_F(CardFixture, WithoutArgumentsItListsEveryOption) {
    const disktest::CommandResult r = Sh(s_fixture);
    EXPECT_EQ(r.status, 2);
    for (const char* option :
         {"kxfixture rec FILE", "--seconds S", "--fps F", "--width W --height H", "--audio",
          "--no-video", "--password TEXT", "--qiff", "--oem N", "--gps | --no-gps",
          "kxfixture card IMAGE", "--size-mib N", "--recordings K", "--channels 1|2",
          "--locked LIST", "--damaged LIST", "--gps-log"}) {
        const size_t at = r.output.find(option);
        ASSERT_NE(at, std::string::npos) << option << " in\n" << r.output;
        // The option's line says what it does.
        const size_t end = r.output.find('\n', at);
        EXPECT_GT(end - at, std::strlen(option) + 8) << option;
    }
}

}  // namespace
