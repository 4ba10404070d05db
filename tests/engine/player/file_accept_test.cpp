// Which PC recordings the player takes: one rule for a single file, a folder and a list of paths
// (damaged headers, named pipes), a play of a list entry that no longer opens reported to the
// window, and a configured OEM code from the file list through an export and back.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <future>

#include "engine/EventCallbacks.h"
#include "engine/PlaylistTestKit.h"
#include "engine/VideoTestKit.h"
#include "engine/player/MediaPlayCtrl.h"
#include "storage/jobs/ExportJob.h"

namespace {

// Overwrites the bytes at the first place the file holds `what` (plus skip bytes).
bool Patch(const std::string& path, const char* what, size_t skip, const std::vector<uint8_t>& to) {
    std::vector<uint8_t> b = pltest::Bytes(path);
    const std::string text(b.begin(), b.end());
    const size_t at = text.find(what);
    if (at == std::string::npos || at + skip + to.size() > b.size()) return false;
    std::copy(to.begin(), to.end(), b.begin() + long(at + skip));
    pltest::PutBytes(path, b);
    return true;
}

class FileAccept : public vtk::VideoTest {
protected:
    void SetUp() override {
        if (!pltest::Fixture()) GTEST_SKIP() << "KXFIXTURE is not set";
        vtk::VideoTest::SetUp();
        if (IsSkipped()) return;
        ClearEventCallbacks();
        player = std::make_unique<MediaPlayCtrl>(ctrl.get());
    }
    void TearDown() override {
        player.reset();
        MediaPlayCtrl::SetAcceptSetting({});
        ClearEventCallbacks();
        vtk::VideoTest::TearDown();
    }
    std::string Rec(const std::string& name, const std::string& options = "") {
        const std::string p = (tmp.Path() / name).string();
        EXPECT_TRUE(pltest::MakeRec(p, "--seconds 1 --fps 10 --width 64 --height 48 " + options));
        return p;
    }
    std::vector<kxp::Message> Posted(uint32_t id) {
        std::vector<kxp::Message> out;
        for (kxp::Message& m : notify.TakeAll())
            if (m.id == id) out.push_back(std::move(m));
        return out;
    }
    std::unique_ptr<MediaPlayCtrl> player;
};

TEST_F(FileAccept, OneRuleForAFileAFolderAndAListOfPaths) {
    const std::string good = Rec("good.avi");
    struct Damage {
        const char* name;
        const char* at;
        size_t skip;
        std::vector<uint8_t> bytes;
    };
    const Damage damages[] = {
        // No frame time anywhere: neither the main header's nor the stream's rate and scale.
        {"untimed.avi", "avih", 8, std::vector<uint8_t>(4, 0)},
        {"nomovi.avi", "movi", 0, {'m', 'o', 'v', 'a'}},
        {"novideo.avi", "vids", 0, {'t', 'x', 't', 's'}},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        const std::string bad = Rec(d.name);
        ASSERT_TRUE(Patch(bad, d.at, d.skip, d.bytes));
        if (std::string(d.name) == "untimed.avi") {
            // The video stream header's scale and rate as well (20 and 24 bytes into its data).
            ASSERT_TRUE(Patch(bad, "vids", 20, std::vector<uint8_t>(8, 0)));
        }
        EXPECT_EQ(player->LoadFile(bad.c_str()), 0);
        EXPECT_FALSE(player->IsOpen());
        EXPECT_EQ(player->LoadFileList(std::vector<std::string>{good, bad}, true), 1);
        EXPECT_EQ(player->LoadFileList(std::vector<std::string>{bad}, true), 0);
        EXPECT_EQ(player->LoadFileList(tmp.Path().c_str()), 1);  // the folder: good.avi only
        std::filesystem::remove(bad);
    }
}

// A named pipe called like a recording is never opened: the open would wait for a writer.
TEST_F(FileAccept, ANamedPipeIsNeverOpened) {
    const std::string good = Rec("good.avi");
    const std::string pipe = (tmp.Path() / "x.avi").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    auto loads = std::async(std::launch::async, [&] {
        return std::vector<int>{player->LoadFile(pipe.c_str()),
                                player->LoadFileList(std::vector<std::string>{pipe, good}, true),
                                player->LoadFileList(tmp.Path().c_str())};
    });
    if (loads.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        // Let the blocked open go before failing.
        std::ofstream(pipe) << "x";
        loads.wait();
        FAIL() << "a load blocked on the pipe";
    }
    EXPECT_EQ(loads.get(), (std::vector<int>{0, 1, 1}));

    // The reader itself refuses anything but a regular file, at once.
    KXAVICodec codec;
    EXPECT_NE(codec.Open(pipe.c_str(), true), 0);
    EXPECT_NE(codec.Open(tmp.Path().c_str(), true), 0);
}

// A listed recording that is damaged before it is played: PlayIndex says so and the window is
// told which entry it was.
TEST_F(FileAccept, ARefusedPlayIsPostedWithItsListIndex) {
    const std::string a = Rec("a.avi");
    const std::string b = Rec("b.avi");
    ASSERT_EQ(player->LoadFileList(std::vector<std::string>{a, b}, false), 2);
    ASSERT_TRUE(Patch(b, "movi", 0, {'m', 'o', 'v', 'a'}));
    notify.TakeAll();
    EXPECT_NE(player->PlayIndex(1), 0);
    EXPECT_FALSE(player->IsOpen());
    const auto refused = Posted(UWM_PLAY_REFUSED);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].lParam, 1);
    EXPECT_EQ(refused[0].wParam, reinterpret_cast<kxp::WPARAM>(ctrl.get()));

    // The good entry plays and posts no refusal; an index outside the list is the caller's.
    EXPECT_EQ(player->PlayIndex(0), 0);
    EXPECT_TRUE(Posted(UWM_PLAY_REFUSED).empty());
    EXPECT_NE(player->PlayIndex(5), 0);
    EXPECT_TRUE(Posted(UWM_PLAY_REFUSED).empty());
}

// A recording bound to an OEM keeps its header under the code's own chunk id: the configured code
// finds it for the lists, the play and the export, whose output the same setting lists again.
TEST_F(FileAccept, AConfiguredOemCodeFromTheListThroughTheExport) {
    constexpr uint16_t kCode = 0x0102;
    const std::string rec = Rec("oem.avi", "--oem 258");
    // Not configured: no header is found, so the file is neither listed nor opened.
    EXPECT_EQ(player->LoadFile(rec.c_str()), 0);
    EXPECT_FALSE(player->IsOpen());

    MediaPlayCtrl::SetAcceptSetting({true, kCode, 0});
    EXPECT_EQ(player->LoadFileList(std::vector<std::string>{rec}, true), 1);
    EXPECT_EQ(player->LoadFileList(tmp.Path().c_str()), 1);
    ASSERT_EQ(player->LoadFile(rec.c_str()), 1);
    ASSERT_NE(player->HeaderCopy(), nullptr);
    EXPECT_EQ(player->HeaderCopy()->oemCode, kCode);
    EXPECT_EQ(player->HeaderCopy()->flags & kKxFlagOemBound, kKxFlagOemBound);
    player->Close();

    ExportGroup g;
    g.files.push_back(ExportSource{rec, false, 16, 1, 64, 48});
    g.outputName = (tmp.Path() / "sub" / "out").string();
    std::filesystem::create_directory(tmp.Path() / "sub");
    ExportOptions o;
    o.oemCode = kCode;
    ASSERT_EQ(ExportGroups({g}, o), ExportResult::Done);
    const std::string out = g.outputName + ".avi";
    ASSERT_EQ(player->LoadFileList(std::vector<std::string>{out}, true), 1);
    EXPECT_EQ(player->GetFileInfoList()[0].totalFrames, 10u);

    // Another code, or none, does not list the bound output.
    MediaPlayCtrl::SetAcceptSetting({true, 7, 0});
    EXPECT_EQ(player->LoadFileList(std::vector<std::string>{out}, true), 0);
    MediaPlayCtrl::SetAcceptSetting({});
    EXPECT_EQ(player->LoadFileList(std::vector<std::string>{out}, true), 0);
}

}  // namespace
