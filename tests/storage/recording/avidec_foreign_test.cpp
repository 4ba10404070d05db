// AVI files made by ffmpeg open in our reader and give the frames ffprobe reads, byte for byte.
#include <gtest/gtest.h>

#include "storage/ReaderTestUtil.h"
#include "storage/stream/DiskFileIO.h"

using namespace readertest;

namespace {

// One way of calling ffmpeg and the audio code the reader must report for the result. The name
// also serves as file name and test name.
struct Foreign {
    const char* name;
    const char* audioArgs;  // empty: video only
    uint32_t audioCode;
};

class ForeignAvi : public ::testing::TestWithParam<Foreign> {
protected:
    void SetUp() override {
        // A skip raised in SetUp keeps the test body from running as well.
        if (!HaveTool("ffmpeg") || !HaveTool("ffprobe"))
            GTEST_SKIP() << "ffmpeg/ffprobe are not installed";
    }
    std::filesystem::path Make(const Foreign& f) {
        auto out = m_dir / (std::string(f.name) + ".avi");
        // The picture source gives 25 frames a second, and the 3-second limit below makes that the
        // 75 frames the tests count on.
        std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25 ";
        if (*f.audioArgs) cmd += "-f lavfi -i sine=sample_rate=16160 ";
        cmd += "-t 3 -c:v mjpeg ";
        cmd += *f.audioArgs ? f.audioArgs : "-an";
        cmd += " " + Quote(out);
        int status = 0;
        RunCommand(cmd, &status);
        // ASSERT can't be used in a function that returns a value. After a failed run the command
        // is printed here, and the packet count in the test stops it.
        EXPECT_EQ(status, 0) << cmd;
        return out;
    }
    TempDir m_dir;
};

TEST_P(ForeignAvi, FramesAndAudioMatchFfprobe) {
    const Foreign& f = GetParam();
    auto path = Make(f);
    const auto video = ProbePackets(path, "v");
    ASSERT_EQ(video.size(), 75u);

    DiskFileIO io;
    AVIDec dec(&io);
    ASSERT_EQ(dec.Open(path.c_str(), true), 0);
    EXPECT_EQ(dec.GetTotalFrames(), 75);
    EXPECT_EQ(dec.GetFrameRate(), 25);
    // In nanoseconds: 1000000000 / 25.
    EXPECT_EQ(dec.GetFrameDuration(), 40000000u);
    const VideoFormatInfo* vf = dec.GetVideoFormat();
    ASSERT_NE(vf, nullptr);
    EXPECT_EQ(vf->dwCode, uint32_t(VC_MJPEG));
    EXPECT_EQ(vf->dwWidth, 320u);
    EXPECT_EQ(vf->dwHeight, 240u);
    if (f.audioCode) {
        ASSERT_NE(dec.GetAudioFormat(), nullptr);
        EXPECT_EQ(dec.GetAudioFormat()->dwCode, f.audioCode);
        EXPECT_EQ(dec.GetAudioFormat()->dwRate, 16160u);
    } else {
        EXPECT_EQ(dec.GetAudioFormat(), nullptr);
    }

    EXPECT_EQ(ReadAllVideo(dec), video);
    // One past the last frame, whose number is 74.
    EXPECT_EQ(dec.GetCurrentFrame(), 75);
    EXPECT_EQ(ReadAllAudio(dec), ProbePackets(path, "a"));

    // The raw chunk readers see the same bytes: in file order, and entry by entry.
    ASSERT_EQ(dec.SeekVideoExact(0), 0);
    std::vector<std::string> rawVideo;
    AviChunk* chunk = nullptr;
    // Audio chunks come up in the same walk and are filtered out by their id. The chunk is reused
    // from call to call and freed once at the end of the test.
    while (dec.ReadNextChunk(&chunk))
        if (IsVideoChunkId(chunk->fourcc))
            rawVideo.push_back(PacketRow(chunk->buffer, chunk->length));
    EXPECT_EQ(rawVideo, video);
    std::vector<std::string> byIndex;
    const AviReadState* st = dec.GetReadState();
    // An entry that can't be read adds no row, so it shows up as a difference in the comparison
    // below.
    for (uint32_t i = 0; i < st->index.size(); ++i)
        if (dec.ReadChunkDataByIndex(&chunk, i) && IsVideoChunkId(chunk->fourcc))
            byIndex.push_back(PacketRow(chunk->buffer, chunk->length));
    EXPECT_EQ(byIndex, video);
    dec.FreeChunk(chunk);
}

TEST_P(ForeignAvi, WithoutItsIndexTheMoviWalkGivesTheSameFrames) {
    const Foreign& f = GetParam();
    auto path = Make(f);
    const auto video = ProbePackets(path, "v");
    // Hide the index: the reader then walks the movi list, through ffmpeg's padding bytes.
    auto bytes = ReadAll(path);
    const uint8_t idx1[4] = {'i', 'd', 'x', '1'};
    // Searches backwards for the last "idx1", since the same four bytes could turn up earlier in
    // picture data. Both ranges are reversed, so the match begins at the '1' and at + 3 is the
    // 'i', the lowest address of the tag.
    auto at = std::search(bytes.rbegin(), bytes.rend(), std::rbegin(idx1), std::rend(idx1));
    ASSERT_NE(at, bytes.rend());
    // Only the tag changes. The length behind it stays true, so the old index is still a
    // well-formed chunk to step over.
    std::memcpy(&*(at + 3), "JUNK", 4);
    WriteAll(path, bytes);

    DiskFileIO io;
    AVIDec dec(&io);
    ASSERT_EQ(dec.Open(path.c_str(), true), 0);
    // Proves the index is really hidden; otherwise the frames below could have come through it.
    EXPECT_TRUE(dec.GetReadState()->index.empty());
    EXPECT_EQ(ReadAllVideo(dec), video);
    EXPECT_EQ(ReadAllAudio(dec).size(), ProbePackets(path, "a").size());
    EXPECT_EQ(dec.SeekVideoExact(10), -1);  // seeking needs the index
}

// The last argument names each case after its entry, so names must be unique and made of
// characters gtest accepts in a test name.
INSTANTIATE_TEST_SUITE_P(Ffmpeg, ForeignAvi,
                         ::testing::Values(Foreign{"pcm", "-c:a pcm_s16le", AC_S16_MONO},
                                           Foreign{"ima", "-c:a adpcm_ima_wav", AC_U8_MONO},
                                           Foreign{"stereo", "-c:a pcm_u8 -ac 2", AC_U8_STEREO},
                                           Foreign{"silent", "", AC_NONE}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
