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

#include "engine/FlatInterfaceKit.h"
#include "engine/KX.h"
#include "engine/KXCtrl.h"
#include "platform/disk/DriveMap.h"
#include "platform/display/Display.h"
#include "platform/display/Screen.h"
#include "platform/messages/WindowMessage.h"
#include "platform/text/TextConv.h"
#include "storage/jobs/CSourceBoxCtx.h"
#include "storage/stream/AviCryptInfo.h"
#include "support/DiskTestTools.h"
#include "support/FixtureSuite.h"
#include "support/WholeFile.h"

namespace {

namespace fs = std::filesystem;

class KxJobs : public kxtest::FixtureSuite<KxJobs> {
protected:
    static void SetUpTestSuite() {
        if (Need({"ffprobe", "xmllint"}))
            Make("card", "card.img",
                 "--size-mib 2300 --recordings 3 --seconds 2 --width 320 --height 240");
    }

    void SetUp() override {
        if (!Ready()) return;
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        display.Install();
        display.SetClientRect(panel.Handle(), kxp::Rect{0, 0, 320, 240});
        ASSERT_TRUE(
            kxtest::StartEngine(notify.Handle(), panel.Handle(), panel.Handle(), &ctrl, &player));

        ASSERT_EQ(kxtest::OpenCardSource(ctrl, player, File("card.img")), 3);
        KX_SetJobPath(ctrl, u"\\\\.\\F:");
    }
    void TearDown() override { kxtest::StopEngine(ctrl, player); }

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

    kxp::MemoryDisplay display;
    kxp::MessageQueueWindow notify, panel;
    KXCtrl* ctrl = nullptr;
    MediaPlayCtrl* player = nullptr;
};

}  // namespace

TEST_F(KxJobs, ExportAndTrackOfTheListedRecordings) {
    const std::string out = File("export-group");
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

    const std::string track = File("track-group");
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
    const std::string out = File("export-shutdown");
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
