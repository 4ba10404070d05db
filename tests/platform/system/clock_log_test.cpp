#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/system/Clock.h"
#include "platform/system/DebugLog.h"
#include "platform/system/TimeZone.h"
#include "support/TempDir.h"

TEST(Clock, FakeClockMovesOnSleepAndAdvance) {
    kxp::FakeClock fake(100);
    kxp::InstallClock(&fake);
    EXPECT_EQ(kxp::GetTickCount(), 100u);
    kxp::Sleep(10);
    EXPECT_EQ(kxp::GetTickCount(), 110u);
    fake.Advance(5);
    EXPECT_EQ(kxp::GetTickCount(), 115u);
    kxp::InstallClock(nullptr);
    uint32_t a = kxp::GetTickCount();
    kxp::Sleep(20);
    EXPECT_GE(kxp::GetTickCount() - a, 19u);
}

TEST(TimeZone, BiasHasWindowsSign) {
    const char* old = std::getenv("TZ");
    std::string saved = old ? old : "";
    setenv("TZ", "CST-8", 1);
    EXPECT_EQ(kxp::StandardBiasMinutes(), -480);
    setenv("TZ", "EST5EDT", 1);
    EXPECT_EQ(kxp::StandardBiasMinutes(), 300);
    setenv("TZ", saved.c_str(), 1);
}

TEST(DebugLog, PrintGoesToSinkAndLogAndRefusesLinks) {
    const kxtest::TempDir state;
    ASSERT_FALSE(state.Path().empty());
    setenv("XDG_STATE_HOME", state.Path().c_str(), 1);

    std::vector<std::string> seen;
    kxp::SetDebugSink([&](const std::string& s) { seen.push_back(s); });
    ASSERT_TRUE(kxp::DebugLogOpen(true));
    kxp::DebugPrint("QDiskSystem::Init() - %s \n", "Load MBR failed");
    kxp::DebugTrace("trace only %d\n", 7);
    kxp::DebugLogClose();
    kxp::SetDebugSink({});

    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], "QDiskSystem::Init() - Load MBR failed \n");
    std::ifstream in(kxp::DebugLogPath());
    std::string all((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(all, "QDiskSystem::Init() - Load MBR failed \n");

    // A long text is cut at the 512-character buffer.
    seen.clear();
    kxp::SetDebugSink([&](const std::string& s) { seen.push_back(s); });
    kxp::DebugPrint("%s", std::string(2000, 'x').c_str());
    kxp::SetDebugSink({});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].size(), 511u);

    // A trace nothing receives is dropped unformatted; each destination alone still gets it.
    ASSERT_TRUE(kxp::DebugLogOpen(true));
    kxp::DebugPrint("log alone %d\n", 1);
    kxp::DebugLogClose();
    kxp::DebugPrint("nobody %d\n", 2);
    seen.clear();
    kxp::SetDebugSink([&](const std::string& s) { seen.push_back(s); });
    kxp::DebugPrint("sink alone %d\n", 3);
    kxp::SetDebugSink({});
    kxp::DebugTrace("nobody %d\n", 4);
    EXPECT_EQ(seen, std::vector<std::string>{"sink alone 3\n"});
    std::ifstream alone(kxp::DebugLogPath());
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(alone)), {}), "log alone 1\n");

    // The log is never opened through a link.
    std::string path = kxp::DebugLogPath();
    unlink(path.c_str());
    ASSERT_EQ(symlink("/tmp/kx-should-not-exist", path.c_str()), 0);
    EXPECT_FALSE(kxp::DebugLogOpen(true));
    unlink(path.c_str());
}
