// The re-encoding export on worker threads: whatever the number of workers, the outputs are the
// bytes the job thread writes when it codes every frame itself, with the progress in the same
// order; a stop ends the workers and leaves only finished outputs. Inputs: two-channel card
// recordings (1440 x 288, doubled with two dates; 1280 x 480, either half), with sound and GPS,
// and frames that do not decode (the first of an output, and one in the middle of a group).
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "storage/ReaderTestUtil.h"
#include "storage/card/QDiskFileIO.h"
#include "storage/jobs/ExportCardTest.h"
#include "storage/recording/KXAVICodec.h"
#include "storage/recording/KXCardAVICodec.h"

using namespace readertest;

namespace {

struct ExportRun {
    ExportResult result = ExportResult::Done;
    std::vector<std::string> outputs;
    std::vector<std::vector<uint8_t>> bytes;
    int progress = 0;
};

class ExportWorkersTest : public exporttest::CardSuite<ExportWorkersTest> {
protected:
    static void SetUpTestSuite() {
        const char* fixture = std::getenv("KXFIXTURE");
        if (!fixture) {
            s_skip = "KXFIXTURE is not set";
            return;
        }
        s_dir = new TempDir();
        const std::string common = std::string(fixture) + " card ";
        int a = 0, b = 0;
        RunCommand(common + Quote(*s_dir / "wide.img") +
                       " --size-mib 2300 --seconds 2 --recordings 3 --width 720 --height 288"
                       " --channels 2 >/dev/null",
                   &a);
        RunCommand(common + Quote(*s_dir / "half.img") +
                       " --size-mib 2300 --seconds 1 --recordings 2 --width 640 --height 480"
                       " --channels 2 >/dev/null",
                   &b);
        s_status = a != 0 ? a : b;
        if (s_status == 0 && !(WipeFrame("wide.img", 1, 0) && WipeFrame("wide.img", 2, 12)))
            s_status = -1;
    }
    // Zeroes the data of one video frame of a card recording.
    static bool WipeFrame(const std::string& image, int recording, uint32_t frame) {
        const std::string path = (*s_dir / image).string();
        if (!exporttest::AttachCardImage(path)) return false;
        const std::string name = exporttest::CardFileName(recording);
        KXCardAVICodec src;
        QDiskFileIO file;
        if (src.Open(name.c_str(), true) != 0 || !file.Open(name.c_str(), "r")) return false;
        uint32_t seen = 0;
        for (const AviIndexEntry& e : src.GetReadState()->index) {
            if (!IsVideoChunkId(e.ckid) || seen++ != frame) continue;
            std::fstream card(path, std::ios::in | std::ios::out | std::ios::binary);
            card.seekp(
                std::streamoff(file.GetDeviceAddress() + e.offset + kCardMoviTypeOffset + 8));
            const std::vector<char> zeros(e.length, 0);
            card.write(zeros.data(), std::streamsize(zeros.size()));
            return bool(card);
        }
        return false;
    }
    // One export of the job into a folder of its own.
    static ExportRun Export(const std::string& image, int workers, int channelChoice,
                            const std::vector<std::pair<std::vector<int>, std::string>>& groups,
                            const std::function<bool(int)>& runningAfter = {}) {
        ExportRun run;
        EXPECT_TRUE(exporttest::AttachCardImage((*s_dir / image).string()));
        const std::filesystem::path folder =
            *s_dir / (image + "-" + std::to_string(workers) + "-" + std::to_string(channelChoice));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        std::vector<ExportGroup> job;
        for (const auto& [files, name] : groups) {
            ExportGroup g;
            for (int k : files)
                g.files.push_back(ExportSource{exporttest::CardFileName(k), true, 16, 2, 0, 0});
            g.outputName = (folder / name).string();
            job.push_back(std::move(g));
        }
        std::atomic<int> progress{0};
        ExportOptions o;
        o.workers = workers;
        o.channelChoice = channelChoice;
        o.outputs = &run.outputs;
        o.progress = [&] { ++progress; };
        if (runningAfter) o.running = [&] { return runningAfter(progress.load()); };
        run.result = ExportGroups(job, o);
        run.progress = progress.load();
        for (const std::string& path : run.outputs) run.bytes.push_back(ReadAll(path));
        return run;
    }
};

void ExpectSameOutputs(const ExportRun& got, const ExportRun& want, const char* what) {
    SCOPED_TRACE(what);
    ASSERT_EQ(got.result, want.result);
    ASSERT_EQ(got.bytes.size(), want.bytes.size());
    EXPECT_EQ(got.progress, want.progress);
    for (size_t i = 0; i < got.bytes.size(); ++i) {
        EXPECT_EQ(std::filesystem::path(got.outputs[i]).filename(),
                  std::filesystem::path(want.outputs[i]).filename());
        EXPECT_EQ(got.bytes[i].size(), want.bytes[i].size()) << i;
        EXPECT_TRUE(got.bytes[i] == want.bytes[i]) << "output " << i << " differs";
    }
}

TEST_F(ExportWorkersTest, AnyNumberOfWorkersWritesTheSameBytes) {
    // 1440 x 288: doubled with a date on each channel; a black first frame and a repeated one.
    const std::vector<std::pair<std::vector<int>, std::string>> wide = {{{1, 2, 3}, "G"},
                                                                        {{2}, "C"}};
    const ExportRun alone = Export("wide.img", -1, 0, wide);
    ASSERT_EQ(alone.result, ExportResult::Done);
    ASSERT_EQ(alone.bytes.size(), 2u);
    // All the sound: one progress message per audio chunk, and a whole, readable output.
    EXPECT_GT(alone.progress, 4);
    KXAVICodec out;
    ASSERT_EQ(out.Open(alone.outputs[0].c_str(), true), 0);
    EXPECT_EQ(out.GetTotalFrames(), 3 * 60u);
    std::vector<std::vector<uint8_t>> frames;
    VideoPicture* pic = nullptr;
    while (out.ReadVideo(&pic, 0)) frames.emplace_back(pic->pData, pic->pData + pic->dwDataLength);
    out.FreeVideoFrame(pic);
    ASSERT_EQ(frames.size(), 3 * 60u);
    EXPECT_NE(frames[0], frames[1]);    // the black picture in place of the first
    EXPECT_EQ(frames[72], frames[71]);  // the one before in place of the wiped one
    EXPECT_NE(frames[73], frames[72]);
    EXPECT_EQ(RunCommand("ffmpeg -v error -i " + Quote(alone.outputs[0]) + " -f null - 2>&1"), "");
    for (int workers : {1, 3, 0}) {
        const std::string what = "workers " + std::to_string(workers);
        ExpectSameOutputs(Export("wide.img", workers, 0, wide), alone, what.c_str());
    }

    // 1280 x 480: either channel's half, with its JFIF head on the first frame.
    for (int choice : {1, 2}) {
        const std::vector<std::pair<std::vector<int>, std::string>> half = {{{1, 2}, "H"}};
        const ExportRun one = Export("half.img", -1, choice, half);
        ASSERT_EQ(one.result, ExportResult::Done);
        const std::string what = "channel " + std::to_string(choice);
        ExpectSameOutputs(Export("half.img", 4, choice, half), one, what.c_str());
    }
}

TEST_F(ExportWorkersTest, AStopEndsTheWorkersAndKeepsOnlyFinishedOutputs) {
    const std::vector<std::pair<std::vector<int>, std::string>> job = {{{3}, "A"},
                                                                       {{1, 2, 3}, "B"}};
    const ExportRun whole = Export("wide.img", -1, 0, job);
    ASSERT_EQ(whole.result, ExportResult::Done);
    // Stopped in the middle of the second group: its output goes, the first stays as it was.
    const int stopAt = whole.progress - 3;
    for (int workers : {-1, 3}) {
        SCOPED_TRACE(workers);
        const ExportRun stopped =
            Export("wide.img", workers, 0, job, [&](int progress) { return progress < stopAt; });
        EXPECT_EQ(stopped.result, ExportResult::Stopped);
        ASSERT_EQ(stopped.bytes.size(), 1u);
        EXPECT_TRUE(stopped.bytes[0] == whole.bytes[0]);
        EXPECT_FALSE(std::filesystem::exists(
            std::filesystem::path(stopped.outputs[0]).replace_filename("B.avi")));
        EXPECT_LE(stopped.progress, stopAt);
    }
}

}  // namespace
