// Group jobs started through the flat interface on a camera card image, as the main window
// starts them: the job runs on the current controller's thread over the player's list and
// reports to the notify window.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "engine/KX.h"
#include "engine/KXCtrl.h"
#include "platform/Display.h"
#include "platform/DriveMap.h"
#include "platform/Screen.h"
#include "platform/TextConv.h"
#include "platform/WindowMessage.h"
#include "storage/stream/AviCryptInfo.h"
#include "storage/jobs/CSourceBoxCtx.h"
#include "support/DiskTestTools.h"
#include "support/WholeFile.h"

namespace {

namespace fs = std::filesystem;

class KxJobs : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const char* fixture = std::getenv("KXFIXTURE");
        if (!fixture) s_skip = "KXFIXTURE is not set";
        if (!disktest::HaveTool("ffprobe") || !disktest::HaveTool("xmllint"))
            s_skip = "ffprobe or xmllint is not installed";
        if (!s_skip.empty()) return;
        s_dir = new kxtest::TempDir();
        s_card = s_dir->File("card.img");
        auto r = disktest::Run(disktest::Quote(fixture) + " card " + disktest::Quote(s_card) +
                               " --size-mib 2300 --recordings 3 --seconds 2 --width 320"
                               " --height 240");
        if (r.status != 0) s_skip = "kxfixture card failed: " + r.output;
    }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }

    void SetUp() override {
        if (!s_skip.empty()) GTEST_SKIP() << s_skip;
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        display.Install();
        kxp::SetScreenSizeProvider([] { return kxp::ScreenSize{1920, 1080}; });
        display.SetClientRect(panel.Handle(), kxp::Rect{0, 0, 320, 240});
        ctrl = KX_CreateCtrl();
        ASSERT_NE(ctrl, nullptr);
        KX_SetNotifyWindow(ctrl, notify.Handle(), notify.Handle());
        KX_SetVideoWindows(ctrl, panel.Handle(), panel.Handle());
        player = KX_CreatePlayer(ctrl, nullptr);
        ASSERT_NE(player, nullptr);

        setenv("KXPLAY_DRIVES", ("F=" + s_card).c_str(), 1);
        kxp::DriveMap::Instance().Reload();
        const auto f = kxp::DriveMap::Instance().ByLetter('F');
        ASSERT_TRUE(f.has_value());
        const std::u16string source = u"dez2://" + kxp::Utf8ToUtf16(std::to_string(f->physical));
        ASSERT_EQ(KX_SetSource(ctrl, source.c_str()), 1);
        KX_SetSourceKind(player, 2);
        ASSERT_EQ(KX_OpenCard(u"F:\\", u""), 0);
        KX_Close(player);
        ASSERT_EQ(KX_LoadFileList(player, nullptr), 3);
        KX_SetJobPath(ctrl, u"\\\\.\\F:");
    }
    void TearDown() override {
        if (ctrl) {
            KX_DestroyPlayer(player);
            KX_DestroyCtrl(ctrl);
        }
        kxp::SetScreenSizeProvider({});
        unsetenv("KXPLAY_DRIVES");
        kxp::DriveMap::Instance().Reload();
    }

    GroupJobInfo Job(uint32_t first, uint32_t count, const std::string& name) {
        GroupJobInfo j{};
        j.nFirst = first;
        j.nCount = count;
        const std::u16string n = kxp::Utf8ToUtf16(name);
        std::copy(n.begin(), n.end(), j.szName);
        return j;
    }
    // Waits for the job's end: DONE or ERROR.
    uint32_t WaitForEnd(int timeoutMs = 30000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end) {
            for (kxp::Message& m : notify.TakeAll())
                if (m.id == UWM_JOB_DONE || m.id == UWM_JOB_ERROR) return m.id;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return 0;
    }

    static std::string s_skip;
    static kxtest::TempDir* s_dir;
    static std::string s_card;

    kxp::MemoryDisplay display;
    kxp::MessageQueueWindow notify, panel;
    KXCtrl* ctrl = nullptr;
    MediaPlayCtrl* player = nullptr;
};

std::string KxJobs::s_skip;
kxtest::TempDir* KxJobs::s_dir = nullptr;
std::string KxJobs::s_card;

}  // namespace

TEST_F(KxJobs, ExportAndTrackOfTheListedRecordings) {
    const std::string out = s_dir->File("export-group");
    const GroupJobInfo backup = Job(0, 3, out);
    ASSERT_TRUE(KX_StartBackup(nullptr, &backup, 1, 0));
    ASSERT_EQ(WaitForEnd(), UWM_JOB_DONE);
    ASSERT_TRUE(fs::exists(out + ".avi"));
    auto probe = disktest::Run(
        "ffprobe -v error -select_streams v -count_packets -show_entries "
        "stream=nb_read_packets -of csv=p=0 " +
        disktest::Quote(out + ".avi"));
    ASSERT_EQ(probe.status, 0) << probe.output;
    EXPECT_GT(std::atoi(probe.output.c_str()), 0);

    const std::string track = s_dir->File("track-group");
    const GroupJobInfo kml = Job(0, 3, track);
    ASSERT_TRUE(KX_StartKml(nullptr, &kml, 1, 0));
    ASSERT_EQ(WaitForEnd(), UWM_JOB_DONE);
    ASSERT_TRUE(fs::exists(track + ".kml"));
    EXPECT_EQ(disktest::Run("xmllint --noout " + disktest::Quote(track + ".kml")).status, 0);
}

TEST_F(KxJobs, StartersRefuseWhatCannotRun) {
    EXPECT_FALSE(KX_StartBackup(nullptr, nullptr, 1, 0));
    const GroupJobInfo unnamed = Job(0, 1, "");
    EXPECT_FALSE(KX_StartKml(nullptr, &unnamed, 1, 0));

    // The export password: at most 63 characters, the hint cut to 127.
    AviCryptInfo& info = CSourceBoxCtx::ExportCryptInfo();
    EXPECT_EQ(KX_SetExportPassword(nullptr, std::string(63, 'p').c_str(),
                                   std::u16string(200, u'h').c_str()),
              0);
    EXPECT_EQ(info.nType, 1);
    EXPECT_EQ(std::string(info.szKey), std::string(63, 'p'));
    EXPECT_EQ(std::u16string(info.szHint), std::u16string(127, u'h'));
    EXPECT_EQ(KX_SetExportPassword(nullptr, std::string(64, 'q').c_str(), nullptr), -1);
    EXPECT_EQ(std::string(info.szKey), std::string(63, 'p'));  // unchanged
    EXPECT_EQ(KX_SetExportPassword(nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(KX_SetExportPassword(nullptr, "", nullptr), -1);
    WipeAviCryptInfo(&info);
    info.nType = 0;
}

TEST_F(KxJobs, ShutDownDuringAJobWaitsForIt) {
    const std::string out = s_dir->File("export-shutdown");
    const GroupJobInfo backup = Job(0, 3, out);
    ASSERT_TRUE(KX_StartBackup(nullptr, &backup, 1, 0));
    // The main window's shut-down order while the job runs.
    KX_DestroyPlayer(player);
    KX_StopSource(ctrl);
    KX_DestroyCtrl(ctrl);
    ctrl = nullptr;
    // Whatever the job got to, it left no half-written output behind as if it were done.
    if (fs::exists(out + ".avi")) {
        auto probe = disktest::Run("ffprobe -v error " + disktest::Quote(out + ".avi"));
        EXPECT_EQ(probe.status, 0) << probe.output;
    }
    // Without a current controller nothing starts.
    EXPECT_FALSE(KX_StartBackup(nullptr, &backup, 1, 0));
}
