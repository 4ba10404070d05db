// The program as a user starts it loads the browser library only when the map panel is first
// shown: this test is linked like the program (the map panel is not linked in), starts the real
// window on a card, and opens and closes the map panel by its button.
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
        SetOnlineCheck([] { return true; });
    }
    void TearDown() override { SetOnlineCheck({}); }
};

TEST_F(MapModule, TheBrowserComesWithTheFirstMapPanelAndStays) {
    Window w;
    ASSERT_TRUE(WaitFor([&] { return w->m_pFileRows.RowCount() > 0; }));
    EXPECT_FALSE(Loaded("libQt6WebEngineCore")) << "the browser library was loaded at start-up";
    EXPECT_FALSE(Loaded("_dri.so")) << "a graphics driver was loaded at start-up";

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first panel: the module is loaded" : "second panel");
        ClickButton(*w, kxid::kMapBtn);
        ASSERT_NE(w->m_pMapDlg, nullptr);
        EXPECT_STREQ(w->m_pMapDlg->metaObject()->className(), "CGoogleMapDlg");
        EXPECT_TRUE(WaitFor([&] { return w->m_pMapDlg->PageReady(); }, 30000));
        EXPECT_TRUE(w->m_pMapDlg->isVisible());
        EXPECT_TRUE(Loaded("libkxmap") && Loaded("libQt6WebEngineCore"));
        ClickButton(*w, kxid::kMapBtn);
        EXPECT_EQ(w->m_pMapDlg, nullptr);
        QTest::qWait(50);  // the closed panel goes once its handlers have returned
    }
}

}  // namespace
