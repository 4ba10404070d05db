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

// The real map panel, whose page fetches the stub map libraries from the local server: the
// redirect is in place before the page's first request, also for the panel made at start.
class StubbedMapDlg final : public CGoogleMapDlg {
public:
    StubbedMapDlg(QWidget* parent, MapWindowHost* host, int provider, quint16 port)
        : CGoogleMapDlg(parent, host, 0, provider), m_port(port) {}
    bool Create() override {
        const bool made = CGoogleMapDlg::Create();
        if (made && Page()) {
            // Owned by the page, which it serves.
            auto* redirect = new StubRedirect(Guard(), m_port);
            redirect->setParent(Page());
            Page()->setUrlRequestInterceptor(redirect);
        }
        return made;
    }

private:
    quint16 m_port;
};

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
        RegisterMapPanelMaker([](QWidget* parent, MapWindowHost* host, int provider) -> CMapPanel* {
            return new StubbedMapDlg(parent, host, provider, server->serverPort());
        });
    }
    void TearDown() override { SetOnlineCheck({}); }

    // The window's map panel (the one made at start, or one opened by the button when there is
    // none) once its page is up.
    CGoogleMapDlg* OpenMap(Window& w) {
        if (!w->m_pMapDlg) ClickButton(*w, kxid::kMapBtn);
        auto* map = static_cast<CGoogleMapDlg*>(w->m_pMapDlg);
        if (!map) return nullptr;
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
    static inline StubServer* server = nullptr;
};

}  // namespace mwtest
