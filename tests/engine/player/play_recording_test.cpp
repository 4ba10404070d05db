// The player over the real recording reader, on MJPEG AVI files that ffmpeg makes, stepped under
// a fake clock: every frame that ffprobe counts is shown once, in order, as a JPEG, and the
// second file follows the first.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/PlayerTestKit.h"
#include "storage/recording/AVIDec.h"
#include "storage/stream/DiskFileIO.h"
#include "support/TempDir.h"

using namespace kxtest;

namespace {

// Returns the raw status of std::system, which is 0 when the command ran and succeeded, so callers
// compare with 0 and nothing finer.
int Shell(const std::string& cmd) {
    return std::system(cmd.c_str());
}

std::string ShellOut(const std::string& cmd) {
    std::string out;
    // When the pipe cannot be opened the result is an empty string, which ProbeFrames turns into 0
    // frames.
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[256];
        while (fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    return out;
}

class Recordings : public ::testing::Test {
protected:
    void SetUp() override {
        if (Shell("command -v ffmpeg >/dev/null 2>&1 && command -v ffprobe >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "ffmpeg and ffprobe are not installed";
        Make("a.avi", 20);
        Make("b.avi", 15);
        player.SetStepMode(true);
        player.SetDecoders(&dec0, &dec1);
    }
    void Make(const char* name, int frames) {
        const std::string path = (dir / name).string();
        ASSERT_EQ(Shell("ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=10 -frames:v " +
                        std::to_string(frames) + " -c:v mjpeg -q:v 5 -f avi '" + path + "'"),
                  0);
    }
    int ProbeFrames(const char* name) {
        return std::atoi(
            ShellOut("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                     "stream=nb_read_frames -of csv=p=0 '" +
                     (dir / name).string() + "'")
                .c_str());
    }
    std::string Path(const char* name) const { return (dir / name).string(); }

    kxtest::TempDir dir;
    // Members are destroyed in reverse order, so the player goes before the decoders it was given,
    // and these before the file objects they point to.
    DiskFileIO io0, io1;
    AVIDec dec0{&io0}, dec1{&io1};
    StepRunner run;
    TestPlayer player;
};

TEST_F(Recordings, AListPlaysEveryFrameAsAJpegAndTheNextFileFollows) {
    const int framesA = ProbeFrames("a.avi");
    const int framesB = ProbeFrames("b.avi");
    ASSERT_EQ(framesA, 20);
    ASSERT_EQ(framesB, 15);
    int notJpeg = 0;
    player.onVideo = [&](const VideoPicture& p) {
        // The length is tested first, so the two bytes are read only when they exist. FF D8 is the
        // marker that starts a JPEG.
        notJpeg += !(p.dwDataLength > 4 && p.pData[0] == 0xFF && p.pData[1] == 0xD8);
    };
    player.SetFileList({{Path("a.avi"), 0, 0}, {Path("b.avi"), 0, 0}});
    ASSERT_EQ(player.PlayIndex(0), 0);
    // Drops what PlayIndex recorded, so that pics[0] below is the first picture of Play itself.
    player.ClearRecords();
    ASSERT_EQ(player.Play(), 0);
    ASSERT_TRUE(run.RunUntil(
        player, [&] { return !player.IsWorkerAlive(PlayWorker::Play); }, 20000));

    auto pics = player.Pictures();
    ASSERT_GE(pics.size(), static_cast<size_t>(framesA + framesB));
    for (int i = 0; i < framesA + framesB; ++i) {
        const bool inA = i < framesA;
        // Frame numbers start again with the second file: i = 19 is frame 19 of list 0, i = 20 is
        // frame 0 of list 1, and i = 34 is its frame 14.
        EXPECT_EQ(pics[i].frame, static_cast<uint32_t>(inA ? i : i - framesA)) << i;
        EXPECT_EQ(pics[i].list, inA ? 0u : 1u) << i;
    }
    EXPECT_EQ(notJpeg, 0);
    EXPECT_TRUE(player.HasEvent(PLAYEVT_QUERY_NEXT));
    EXPECT_TRUE(player.HasEvent(PLAYEVT_FINISHED));
    EXPECT_EQ(player.GetListIndex(), 1u);
    // The last played picture, at index 34, is frame 14, so frame 0 at the back means that one
    // more picture follows the 35. This is why the size check above is a lower bound.
    EXPECT_EQ(pics.back().frame, 0u);

    // Seeking the file at rest shows the frame asked for.
    player.ClearRecords();
    EXPECT_EQ(player.Seek(13), 13);
    ASSERT_FALSE(player.Pictures().empty());
    EXPECT_EQ(player.Pictures().back().frame, 13u);
    // Frames count from 0, so 15 is one past the last frame, 14, and is refused with -1.
    EXPECT_EQ(player.Seek(framesB), -1);
}

// Recordings in the camera's own form, with a second of IMA-ADPCM sound per second of pictures.
TEST(CameraRecordings, PlayWithTheirSoundAndTheNextOneFollows) {
    const char* kx = std::getenv("KXFIXTURE");
    if (!kx || !std::filesystem::exists(kx)) GTEST_SKIP() << "KXFIXTURE is not set";
    const kxtest::TempDir dir;
    const std::string a = (dir / "a.avi").string(), b = (dir / "b.avi").string();
    const std::string common = " --fps 10 --width 160 --height 120 --audio adpcm";
    ASSERT_EQ(Shell(std::string(kx) + " rec '" + a + "' --seconds 2" + common), 0);
    ASSERT_EQ(Shell(std::string(kx) + " rec '" + b + "' --seconds 1" + common), 0);
    {
        DiskFileIO io0, io1;
        AVIDec dec0(&io0), dec1(&io1);
        StepRunner run;
        TestPlayer player;
        player.SetStepMode(true);
        player.SetDecoders(&dec0, &dec1);
        player.SetFileList({{a, 0, 0}, {b, 0, 0}});
        ASSERT_EQ(player.PlayIndex(0), 0);
        player.ClearRecords();
        ASSERT_EQ(player.Play(), 0);
        ASSERT_TRUE(run.RunUntil(
            player, [&] { return !player.IsWorkerAlive(PlayWorker::Play); }, 20000));
        EXPECT_TRUE(player.HasEvent(PLAYEVT_FINISHED));
        auto pics = player.Pictures();
        ASSERT_GE(pics.size(), 30u);
        for (int i = 0; i < 30; ++i) {
            EXPECT_EQ(pics[i].frame, static_cast<uint32_t>(i < 20 ? i : i - 20)) << i;
            EXPECT_EQ(pics[i].list, i < 20 ? 0u : 1u) << i;
        }
        // Each second of sound once, in its file's order, at normal speed unmuted.
        auto sounds = player.Sounds();
        ASSERT_EQ(sounds.size(), 3u);
        EXPECT_EQ(sounds[0].time, 0);
        EXPECT_EQ(sounds[1].time, 1000000000);
        EXPECT_EQ(sounds[2].time, 0);
        EXPECT_NE(sounds[2].decoder, sounds[0].decoder);
        for (auto& snd : sounds) EXPECT_FALSE(snd.muted);
    }
}

}  // namespace
