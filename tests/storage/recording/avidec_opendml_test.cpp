// A recording past 1 GiB made by ffmpeg grows OpenDML extension forms ("AVIX") that its idx1
// does not cover; the reader goes on into them and hands out every frame ffprobe reads.
#include <gtest/gtest.h>

#include "storage/ReaderTestUtil.h"
#include "storage/stream/DiskFileIO.h"

using namespace readertest;

TEST(OpenDmlAvi, FramesOfEveryFormMatchFfprobe) {
    if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg/ffprobe missing";
    TempDir dir;
    // One large noise picture, stream-copied 400 times: over 1 GiB written without encoding.
    auto jpg = dir / "noise.jpg";
    auto avi = dir / "long.avi";
    int status = 0;
    RunCommand(
        "ffmpeg -v error -y -f lavfi -i 'nullsrc=s=2048x2048,geq=random(1)*255:128:128' "
        "-frames:v 1 -q:v 1 -pix_fmt yuvj444p " +
            Quote(jpg) + " && ffmpeg -v error -y -loop 1 -framerate 25 -i " + Quote(jpg) +
            " -c:v copy -frames:v 400 " + Quote(avi),
        &status);
    ASSERT_EQ(status, 0);
    ASSERT_GT(std::filesystem::file_size(avi), 1ull << 30);
    const auto probed = ProbePackets(avi, "v");
    ASSERT_EQ(probed.size(), 400u);

    DiskFileIO io;
    AVIDec dec(&io);
    ASSERT_EQ(dec.Open(avi.c_str(), true), 0);
    const AviReadState* st = dec.GetReadState();
    ASSERT_GT(st->movi.size(), st->firstExtensionMovi) << "the file should have an AVIX form";
    EXPECT_LT(st->mainHeader.totalFrames, 400u);  // the first form's own count
    EXPECT_EQ(dec.GetTotalFrames(), 400);
    EXPECT_EQ(ReadAllVideo(dec), probed);

    // A seek inside the first form still works; reading on crosses into the extension form.
    EXPECT_EQ(dec.SeekVideoExact(100), 100);
    int more = 0;
    VideoPicture* pic = nullptr;
    while (dec.ReadVideo(&pic, 0)) ++more;
    dec.FreeVideoFrame(pic);
    EXPECT_EQ(more, 300);
}
