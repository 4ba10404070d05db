#pragma once
// The main window with its map panel on the real browser view, offline: the stub map libraries
// are served by a local server in place of the remote services, the online check answers as the
// test says, and the window runs on a configured 1280 x 1024 screen.
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebEngineView>

#include "app/mainwnd/MainWindowTestKit.h"
#include "dialogs/DialogTestKit.h"
#include "dialogs/map/CGoogleMapDlg.h"
#include "dialogs/map/MapTestKit.h"
#include "dialogs/map/MapWebPage.h"
#include "dialogs/map/OnlineCheck.h"

namespace mwtest {

class MapWindowSuite : public CardWindowSuite {
protected:
    // options: the kxfixture card options of the suite's card.
    static void SetUpMapSuite(const std::string& options) {
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --disable-logging");
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        TestAppWithScreen(1280, 1024);
        MakeCard(options);
        server = new StubServer(QString::fromLocal8Bit(qgetenv("KX_SOURCE_DIR")) +
                                "/tests/dialogs/map/stubs");
    }
    void SetUp() override {
        CardWindowSuite::SetUp();
        if (IsSkipped()) return;
        WriteStubServiceSettings("https://maps.stub.test/google.js",
                                 "https://maps.stub.test/baidu.js",
                                 "https://maps.stub.test/yandex.js");
        TheUiSet().m_bGps = 1;
        SetOnlineCheck([this] { return online; });
    }
    void TearDown() override { SetOnlineCheck({}); }

    // Clicks the map button and waits until the new panel's page is up.
    CGoogleMapDlg* OpenMap(Window& w) {
        ClickButton(*w, kxid::kMapBtn);
        auto* map = static_cast<CGoogleMapDlg*>(w->m_pMapDlg);
        if (!map) return nullptr;
        redirect = std::make_unique<StubRedirect>(map->Guard(), server->serverPort());
        map->Page()->setUrlRequestInterceptor(redirect.get());
        EXPECT_TRUE(WaitFor([&] { return map->PageReady(); }, 30000));
        return map;
    }
    // What the stub map library recorded of the page's drawing.
    QJsonObject Stub(CMapPanel* panel) {
        auto* map = static_cast<CGoogleMapDlg*>(panel);
        return QJsonDocument::fromJson(
                   Eval(map->Page(), "JSON.stringify(window.__stub||{})").toString().toUtf8())
            .object();
    }

    bool online = true;
    std::unique_ptr<StubRedirect> redirect;
    static inline StubServer* server = nullptr;
};

}  // namespace mwtest
