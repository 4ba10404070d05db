// The player with its real threads: a list played through, Pause and Stop cutting a long wait
// short, and a few thousand random commands that must each come back whatever the player is
// doing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <thread>

#include <unistd.h>

#include "engine/PlayerTestKit.h"
#include "engine/RandomCommands.h"
#include "storage/recording/AVIDec.h"
#include "storage/stream/DiskFileIO.h"
#include "support/TestClocks.h"
#include "support/WaitUntil.h"

using namespace kxtest;

namespace {

// Sets the fields these tests vary and leaves the rest of FakeFile at its defaults; callers that
// need another codec, no video or larger frames change the returned copy. File(12, 30) is 12
// pictures at 30 a second, 0.4 seconds of play.
FakeFile File(int frames, int fps, int audioSeconds = -1) {
    FakeFile f;
    f.frames = frames;
    f.fps = fps;
    f.audioSeconds = audioSeconds;
    return f;
}

TEST(PlayerThreads, ListPlaysThroughToTheEnd) {
    FakeLibrary lib;
    lib["a"] = File(12, 30);
    lib["b"] = File(12, 30);
    FakeDecoder d0(&lib), d1(&lib);
    TestPlayer player;
    player.SetDecoders(&d0, &d1);
    player.SetFileList(ListOf({"a", "b"}));
    ASSERT_EQ(player.PlayIndex(0), 0);
    player.ClearRecords();
    ASSERT_EQ(player.Play(), 0);
    ASSERT_TRUE(kxtest::WaitUntil([&] { return player.HasEvent(PLAYEVT_FINISHED); }));
    EXPECT_TRUE(kxtest::WaitUntil([&] { return !player.IsWorkerAlive(PlayWorker::Play); }));
    EXPECT_FALSE(player.IsPlaying());
    EXPECT_EQ(player.GetListIndex(), 1u);
    // Both files were shown in order, each picture with its own bytes.
    uint32_t lastList = 0;
    bool sawB = false;
    auto pics = player.Pictures();
    ASSERT_GT(pics.size(), 3u);
    pics.resize(pics.size() - 3);  // the rewind's frames 0, 1, 0 carry no list index
    for (auto& p : pics) {
        EXPECT_TRUE(p.intact);
        EXPECT_GE(p.list, lastList);
        lastList = p.list;
        sawB |= p.list == 1;
    }
    EXPECT_TRUE(sawB);
}

// One picture a second at 1/5 speed: the loop waits five seconds for each picture, in naps that
// each look at its stop flag, so Pause and Stop cut the wait short. The gate holds the loop in
// its wait until the command has asked it to stop; woken from that nap, the loop must end
// without another timed wait, not sleep out the rest of the wait (it still waits for its reader
// to end).
TEST(PlayerThreads, PauseAndStopAnswerAtOnceOnASlowFileAtTheLowestSpeed) {
    FakeLibrary lib;
    lib["slow"] = File(30, 1, 0);
    lib["next"] = File(30, 1, 0);
    FakeDecoder d0(&lib), d1(&lib);
    TestPlayer player;
    std::atomic<int> shown{0};
    std::atomic<std::thread::id> loop{};
    player.onVideo = [&](const VideoPicture&) {
        loop = std::this_thread::get_id();
        ++shown;
    };
    kxtest::SleepGate gate;
    kxtest::ClockInstalled installed(gate, [&] {
        gate.Open();
        player.Shutdown();
    });
    player.SetDecoders(&d0, &d1);
    player.SetFileList(ListOf({"slow", "next"}));
    ASSERT_EQ(player.PlayIndex(0), 0);
    player.SetSpeed(0);
    auto& playLoop = static_cast<RokThread<PlayCtrl>&>(player);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const int before = shown;
        ASSERT_EQ(player.Play(), 0);
        ASSERT_TRUE(kxtest::WaitUntil([&] { return shown > before; })) << "nothing was shown";
        const std::thread::id waiting = loop;
        gate.Shut();
        const bool held = kxtest::WaitUntil([&] {
            for (std::thread::id id : gate.Held())
                if (id == waiting) return true;
            return false;
        });
        int result = -1;
        std::thread command([&] { result = round == 2 ? player.Stop() : player.Pause(); });
        const bool asked = kxtest::WaitUntil([&] { return playLoop.IsStopRequested(); });
        gate.Open();
        command.join();
        ASSERT_TRUE(held) << "the loop never waited";
        ASSERT_TRUE(asked) << "the loop was never asked to stop";
        EXPECT_EQ(result, 0);
        EXPECT_EQ(gate.WaitedSinceOpen(waiting), 0u) << "the loop slept on after the stop";
        EXPECT_FALSE(player.IsPlaying());
    }
}

TEST(PlayerThreads, RandomCommandsAllComeBack) {
    // The six entries differ on purpose, so that jumps between them cross codecs, rates, a file
    // without video and one with 1.5 MB frames. The H.264 entry is of a kind the player refuses to
    // open.
    FakeLibrary lib;
    lib["r0"] = File(15, 10);
    lib["r1"] = File(20, 30);
    FakeFile h264 = File(10, 10);
    h264.videoCode = VC_H264;
    lib["r2"] = h264;
    FakeFile silent = File(10, 10, 2);
    silent.noVideo = true;
    lib["r3"] = silent;
    lib["r4"] = File(8, 25, 0);
    FakeFile big = File(12, 10);
    big.frameBytes = 1500000;
    lib["r5"] = big;
    FakeDecoder d0(&lib), d1(&lib);
    TestPlayer player;
    player.SetDecoders(&d0, &d1);
    player.SetFileList(ListOf({"r0", "r1", "r2", "r3", "r4", "r5"}));
    ASSERT_EQ(player.PlayIndex(0), 0);

    // The last argument equals the number of list entries and has to follow the list when it
    // changes.
    RandomCommands(player, 2000, 6);
    size_t broken = 0;
    for (auto& p : player.Pictures()) broken += !p.intact;
    EXPECT_EQ(broken, 0u);
    // Without a single picture the count of broken ones would be zero too, and the check above
    // would prove nothing.
    EXPECT_FALSE(player.Pictures().empty());
}

TEST(PlayerThreads, RandomCommandsOverRecordingsOfTheRealReader) {
    // The camera's own recordings (pictures and a second of sound each second, one without
    // pictures) when the fixture maker is there, else plain ones from ffmpeg.
    const char* kx = std::getenv("KXFIXTURE");
    // A KXFIXTURE that names a path that does not exist counts as unset, and the test falls back
    // to ffmpeg.
    const bool camera = kx && std::filesystem::exists(kx);
    if (!camera && std::system("command -v ffmpeg >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "neither KXFIXTURE nor ffmpeg is there";
    // The process id keeps test programs that run at the same time out of each other's folder.
    const auto dir =
        std::filesystem::temp_directory_path() / ("kx_play_mt_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::vector<ListFileInfo> list;
    const char* cameraArgs[] = {"--seconds 2 --fps 10", "--seconds 1 --fps 8",
                                "--seconds 2 --no-video", "--seconds 1 --fps 12"};
    // The loop below runs to 4 for the camera and to 3 for ffmpeg, the lengths of these two
    // arrays; a new entry needs the matching bound.
    const int frames[] = {15, 8, 12};
    for (int i = 0; i < (camera ? 4 : 3); ++i) {
        const std::string path = (dir / ("r" + std::to_string(i) + ".avi")).string();
        const std::string cmd =
            camera ? std::string(kx) + " rec '" + path + "' --width 96 --height 64 --audio adpcm " +
                         cameraArgs[i] + " >/dev/null"
                   : "ffmpeg -v error -y -f lavfi -i testsrc=size=96x64:rate=10 -frames:v " +
                         std::to_string(frames[i]) + " -c:v mjpeg -f avi '" + path + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        list.push_back({path, 0, 0});
    }
    // Added after the files are made, so the random commands also land on an entry that cannot be
    // opened.
    list.push_back({(dir / "missing.avi").string(), 0, 0});
    {
        // The inner scope ends the player, the decoders and their file objects before the folder
        // is removed.
        DiskFileIO io0, io1;
        AVIDec d0(&io0), d1(&io1);
        TestPlayer player;
        player.SetDecoders(&d0, &d1);
        player.SetFileList(list);
        // Atomic because the callback can run on a player thread while the test runs on its own.
        std::atomic<int> notJpeg{0};
        player.onVideo = [&](const VideoPicture& p) {
            // A JPEG begins with the bytes FF D8. The length is tested first, so a short picture
            // is counted without its data being read.
            if (!(p.dwDataLength > 4 && p.pData[0] == 0xFF && p.pData[1] == 0xD8)) ++notJpeg;
        };
        ASSERT_EQ(player.PlayIndex(0), 0);
        RandomCommands(player, 1000, list.size());
        EXPECT_FALSE(player.Pictures().empty());
        EXPECT_EQ(notJpeg.load(), 0);
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
