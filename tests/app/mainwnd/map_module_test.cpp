// The program as a user starts it loads the browser library with its first map panel: this test
// is linked like the program (the map panel is not linked in) and starts the real window on a
// card. Offline the window makes no panel at start and loads nothing of the browser; online the
// panel made at start comes from the module, and the button hides and shows it again.
#include <fstream>

#include "app/mainwnd/MainWindowTestKit.h"
#include "dialogs/map/CMapPanel.h"
#include "dialogs/map/OnlineCheck.h"

using namespace mwtest;

namespace {

// Whether a library whose file name holds part is mapped into this process.
bool Loaded(const std::string& part) {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find(part) != std::string::npos) return true;
    return false;
}

class MapModule : public CardWindowSuite {
protected:
    static void SetUpTestSuite() {
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --disable-logging");
        TestAppWithScreen(1280, 1024);
        MakeCard("--size-mib 2100 --recordings 2 --seconds 3 --width 320 --height 240");
    }
    void SetUp() override {
        CardWindowSuite::SetUp();
        if (IsSkipped()) return;
        SetOnlineCheck([this] { return online; });
        // No stand-in panel: the program's own way, through the module.
        RegisterMapPanelMaker(nullptr);
    }
    void TearDown() override { SetOnlineCheck({}); }

    bool online = true;
};

TEST_F(MapModule, TheBrowserComesWithTheFirstMapPanelAndStays) {
    {
        online = false;
        Window w;
        ASSERT_TRUE(WaitFor([&] { return w->m_pFileRows.RowCount() > 0; }));
        EXPECT_EQ(w->m_pMapDlg, nullptr);
        EXPECT_FALSE(Loaded("libQt6WebEngineCore")) << "the browser library was loaded offline";
        EXPECT_FALSE(Loaded("_dri.so")) << "a graphics driver was loaded offline";
    }
    online = true;
    Window w;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round == 0 ? "the panel made at start: the module is loaded" : "again");
        if (round > 0) {
            ClickButton(*w, kxid::kMapBtn);
            EXPECT_EQ(w->m_pMapDlg, nullptr);
            QTest::qWait(50);  // the closed panel goes once its handlers have returned
            ClickButton(*w, kxid::kMapBtn);
        }
        ASSERT_NE(w->m_pMapDlg, nullptr);
        EXPECT_STREQ(w->m_pMapDlg->metaObject()->className(), "CGoogleMapDlg");
        EXPECT_TRUE(WaitFor([&] { return w->m_pMapDlg->PageReady(); }, 30000));
        EXPECT_TRUE(w->m_pMapDlg->isVisible());
        EXPECT_TRUE(Loaded("libkxmap") && Loaded("libQt6WebEngineCore"));
    }
}

}  // namespace
