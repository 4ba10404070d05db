// The map window in the real browser view: each page with stub map libraries served locally in
// place of the remote ones, the window's pushes reaching the page, the track and the marker, the
// refused navigation and the unreachable service.
#include <gtest/gtest.h>

#include <cmath>

#include <QApplication>
#include <QDesktopServices>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QWebEngineView>

#include "app/controls/WindowMessages.h"
#include "app/settings/LangStrings.h"
#include "dialogs/DialogTestKit.h"
#include "dialogs/map/CGoogleMapDlg.h"
#include "dialogs/map/MapTestKit.h"
#include "dialogs/map/MapWebPage.h"
#include "platform/qt/QtWindowMessage.h"

namespace {

// Stands in for the user's browser: the links handed to the desktop.
class BrowserStandIn : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};

// The main window's part: the messages the map window sends it.
class Owner : public QWidget {
public:
    std::vector<std::pair<uint32_t, kxp::WPARAM>> got;
    bool event(QEvent* e) override {
        if (auto* m = kxp::MessageEvent::From(e)) {
            got.emplace_back(m->message().id, m->message().wParam);
            return true;
        }
        return QWidget::event(e);
    }
};

class MapWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static QTemporaryDir config;
        qputenv("KXPLAY_CONFIG_DIR", config.path().toLocal8Bit());
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --disable-logging");
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        static int argc = 1;
        static char name[] = "kxtest";
        static char* argv[] = {name, nullptr};
        static QApplication* app = new QApplication(argc, argv);
        (void)app;
        server = new StubServer(QString::fromLocal8Bit(qgetenv("KX_SOURCE_DIR")) +
                                "/tests/dialogs/map/stubs");
    }

    void SetUp() override {
        WriteStubServiceSettings("https://maps.stub.test/google.js",
                                 "https://maps.stub.test/baidu.js",
                                 "https://maps.stub.test/yandex.js");
        // Group 0: two recordings of 1000 frames; group 1: one recording elsewhere.
        host.AddRecording(0, 1000, {Fix(0, 25.0, 121.0), Fix(500, 25.001, 121.001)});
        host.AddRecording(0, 1000, {Fix(0, 25.002, 121.002), Fix(500, 25.003, 121.003)});
        host.AddRecording(1, 800, {Fix(0, 51.5, -0.12), Fix(400, 51.501, -0.121)});
    }

    // A map window on its page, the stub services redirected to the local server.
    std::unique_ptr<CGoogleMapDlg> Open(int provider) {
        auto dlg = std::make_unique<CGoogleMapDlg>(&owner, &host, 0, provider);
        dlg->Create();
        redirect = std::make_unique<StubRedirect>(dlg->Guard(), server->serverPort());
        dlg->Page()->setUrlRequestInterceptor(redirect.get());
        dlg->show();
        EXPECT_TRUE(QTest::qWaitFor([&] { return dlg->PageReady(); }, 30000));
        return dlg;
    }

    QJsonObject Stub(CGoogleMapDlg& dlg) {
        const QVariant v = Eval(dlg.Page(), "JSON.stringify(window.__stub||{})");
        return QJsonDocument::fromJson(v.toString().toUtf8()).object();
    }
    QString Input(CGoogleMapDlg& dlg, const QString& id) {
        return Eval(dlg.Page(),
                    "(function(e){return e?e.value:null})(document.getElementById('" + id + "'))")
            .toString();
    }
    QString Message(CGoogleMapDlg& dlg) {
        return Eval(dlg.Page(),
                    "(function(e){return e?e.textContent:''})("
                    "document.getElementById('kx_message'))")
            .toString();
    }
    static QJsonArray LatLng(double lat, double lng) { return QJsonArray{lat, lng}; }
    // The stub's marker at (lat, lng), to the last few bits.
    bool MarkerAt(CGoogleMapDlg& dlg, const QJsonArray& at) {
        const QJsonArray m = Stub(dlg)["marker"].toArray();
        return m.size() == 2 && at.size() == 2 &&
               std::abs(m[0].toDouble() - at[0].toDouble()) < 1e-9 &&
               std::abs(m[1].toDouble() - at[1].toDouble()) < 1e-9;
    }
    std::string Dump(CGoogleMapDlg& dlg) { return QJsonDocument(Stub(dlg)).toJson().toStdString(); }

    static inline StubServer* server = nullptr;
    Owner owner;
    FakeMapHost host;
    std::unique_ptr<StubRedirect> redirect;
};

TEST_F(MapWindowTest, EachPageTakesItsInputsAndFollowsThePosition) {
    struct Row {
        int provider;
        double startLat;
        QJsonArray marker;  // where the page's marker must end up; empty: the page has none
        QString text;       // the page's text instead of a map
    };
    const Row rows[] = {
        {kMapGoogle, 25.051871, LatLng(25.0025, 121.0025), {}},
        {kMapBaidu, 22.541327324575, LatLng(25.0125, 121.0125), {}},  // through the conversion
        {kMapYandex, 25.051871, LatLng(25.0025, 121.0025), {}},
        {kMapEarth, 25.051871, {}, LoadLangString(461)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.provider);
        auto dlg = Open(r.provider);
        EXPECT_EQ(dlg->Page()->url(), dlg->HomeUrl());
        EXPECT_DOUBLE_EQ(Input(*dlg, "start_lat").toDouble(), r.startLat);
        EXPECT_EQ(Input(*dlg, "map_status"), "init");
        EXPECT_TRUE(Eval(dlg->Page(), "document.getElementById('m_map_number')===null").toBool());
        host.curFilePos = 2;
        dlg->SetStatusReady();
        dlg->CallPageScript("Createline");
        // The track first (the Google page's only), then the sample that moves the marker on.
        if (r.provider == kMapGoogle) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return Stub(*dlg)["red"].isObject(); }, 8000));
        }
        dlg->UpdateGps(Fix(100, 25.0025, 121.0025), 0);
        EXPECT_TRUE(QTest::qWaitFor([&] { return Input(*dlg, "map_status") == "running"; }, 5000));
        EXPECT_DOUBLE_EQ(Input(*dlg, "map_x").toDouble(), 121.0025);
        if (!r.marker.isEmpty()) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return MarkerAt(*dlg, r.marker); }, 8000))
                << Dump(*dlg);
            EXPECT_EQ(Stub(*dlg)["zooms"].toArray(), QJsonArray{16});
        } else {
            EXPECT_EQ(Message(*dlg), r.text);
            EXPECT_TRUE(server->served.filter("earth").isEmpty());
        }
    }
}

TEST_F(MapWindowTest, GoogleDrawsTheTrackAndTheMarkerFollowsThePlayingFrame) {
    auto dlg = Open(kMapGoogle);
    QStringList traces;
    QObject::connect(dlg.get(), &CGoogleMapDlg::pageTrace, [&](const QString& t) { traces << t; });
    host.curFilePos = 2;  // the group's second recording plays
    dlg->SetStatusReady();
    dlg->CallPageScript("Createline");
    const QJsonArray red{LatLng(25.0, 121.0), LatLng(25.001, 121.001), LatLng(25.002, 121.002),
                         LatLng(25.003, 121.003)};
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Stub(*dlg)["red"].toObject()["path"].toArray() == red; }, 5000))
        << QJsonDocument(Stub(*dlg)).toJson().constData();
    // The marker index names the second recording's first point.
    EXPECT_TRUE(traces.contains("indexClipTframe=2"));

    // Frame 100 of the second recording is group frame 1100: the driven part runs up to the
    // first point of a later frame (1500), that one included.
    dlg->UpdateGps(Fix(100, 25.0021, 121.0021), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return MarkerAt(*dlg, LatLng(25.0021, 121.0021)); }, 5000))
        << Dump(*dlg);
    EXPECT_EQ(Stub(*dlg)["blue"].toObject()["path"].toArray().size(), 4);

    // Paused or stopped, the page leaves the marker where it is.
    for (auto freeze : {&CGoogleMapDlg::SetStatusPause, &CGoogleMapDlg::SetStatusStop}) {
        dlg->UpdateGps(Fix(700, 25.0031, 121.0031), 0);
        (dlg.get()->*freeze)();
        const int markers = Stub(*dlg)["markers"].toInt();
        QTest::qWait(2600);
        EXPECT_EQ(Stub(*dlg)["markers"].toInt(), markers);
        EXPECT_EQ(Stub(*dlg)["marker"].toArray(), LatLng(25.0021, 121.0021));
    }

    // Another group: the red line is drawn anew and the old driven part goes.
    host.selGroup = 1;
    host.curFilePos = 3;
    dlg->SetStatusReady();
    dlg->CallPageScript("Createline");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return Stub(*dlg)["red"].toObject()["path"].toArray() ==
                   QJsonArray{LatLng(51.5, -0.12), LatLng(51.501, -0.121)};
        },
        5000));
    EXPECT_TRUE(traces.contains("indexClipTframe=0"));
    dlg->UpdateGps(Fix(400, 51.501, -0.121), 0);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return Stub(*dlg)["marker"].toArray() == LatLng(51.501, -0.121); }, 5000));
    EXPECT_EQ(Stub(*dlg)["blue"].toObject()["path"].toArray().size(), 2);
    // Names off the list are never called.
    Eval(dlg->Page(), "window.evil=function(){document.title='called'}; 1");
    dlg->CallPageScript("evil");
    QTest::qWait(200);
    EXPECT_NE(Eval(dlg->Page(), "document.title").toString(), "called");
}

TEST_F(MapWindowTest, ThePageAsksForTheTrackOverTheChannelWhileItHasNone) {
    auto dlg = Open(kMapGoogle);
    host.curFilePos = 1;
    dlg->UpdateGps(Fix(100, 25.0005, 121.0005), 0);
    // No call from the window: the page's own tick finds no track, asks, and draws the answer.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return Stub(*dlg)["red"].toObject()["path"].toArray().size() == 4; }, 8000))
        << Dump(*dlg);
    EXPECT_EQ(host.reads, 2);  // the group's two recordings, read once
    EXPECT_EQ(dlg->State().m_groupCount, 2);
}

TEST_F(MapWindowTest, ThePageStaysOnItsOwnGround) {
    auto dlg = Open(kMapGoogle);
    const QUrl home = dlg->HomeUrl();
    Eval(dlg->Page(), "location.href='https://maps.stub.test/google.js'; 1");
    Eval(dlg->Page(),
         "document.body.insertAdjacentHTML('beforeend',"
         "'<a id=l href=\"https://maps.stub.test/x\">x</a>'); 1");
    // A link the user follows opens in the browser, the page stays.
    BrowserStandIn browser;
    QDesktopServices::setUrlHandler("https", &browser, "open");
    Eval(dlg->Page(), "document.getElementById('l').click(); 1");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !browser.opened.isEmpty(); }, 3000));
    QDesktopServices::unsetUrlHandler("https");
    EXPECT_EQ(browser.opened, QList<QUrl>{QUrl("https://maps.stub.test/x")});
    QTest::qWait(300);
    EXPECT_EQ(dlg->Page()->url(), home);
    EXPECT_GE(dlg->Page()->RefusedNavigations(), 2);
    EXPECT_TRUE(Eval(dlg->Page(), "window.open('https://maps.stub.test/x')===null").toBool());
    // Plain http, another host and local files are refused before they leave.
    Eval(dlg->Page(),
         "['http://maps.stub.test/a.js','https://other.example/b.js',"
         "'file:///etc/hostname'].forEach(function(u){var s=document."
         "createElement('script');s.src=u;document.head.appendChild(s)}); 1");
    EXPECT_TRUE(QTest::qWaitFor([&] { return redirect->refused.size() >= 2; }, 5000));
    EXPECT_TRUE(redirect->refused.contains("http://maps.stub.test/a.js"));
    EXPECT_TRUE(redirect->refused.contains("https://other.example/b.js"));
    EXPECT_TRUE(Eval(dlg->Page(), "typeof window.__stub==='object'").toBool());
    // The key travels in the library's address only.
    EXPECT_TRUE(server->served.contains("/google.js"));
    EXPECT_FALSE(Eval(dlg->Page(), "document.body.innerHTML.indexOf('test key')>=0").toBool());
}

TEST_F(MapWindowTest, AnUnreachableServiceShowsItsText) {
    struct Row {
        const char* name;
        QString api;
    };
    const Row rows[] = {{"no answer from the host", "https://down.stub.test/google.js"},
                        {"not configured", ""},
                        {"plain http refused", "http://maps.stub.test/google.js"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        SettingsFile::WriteString(u"GoogleMap", u"GoogleApiUrl", r.api);
        auto dlg = Open(kMapGoogle);
        QStringList reasons;
        QObject::connect(dlg.get(), &CGoogleMapDlg::serviceUnreachable,
                         [&](const QString& why) { reasons << why; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return Message(*dlg) == LoadLangString(460); }, 15000))
            << Message(*dlg).toStdString();
        EXPECT_FALSE(
            Eval(dlg->Page(), "document.getElementById('map_canvas').offsetHeight>0").toBool());
    }
}

TEST_F(MapWindowTest, EscCloseAndDoubleClickGoToTheMainWindow) {
    auto dlg = Open(kMapEarth);
    QTest::keyClick(dlg->View()->focusProxy() ? dlg->View()->focusProxy() : dlg->View(),
                    Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !host.showCalls.empty(); }, 2000));
    EXPECT_EQ(host.showCalls, std::vector<int>{0});
    dlg->close();
    EXPECT_TRUE(dlg->isVisible());
    QTest::mouseDClick(dlg.get(), Qt::LeftButton, {}, QPoint(1, 1));
    const std::vector<std::pair<uint32_t, kxp::WPARAM>> expected = {{UWM_HIDE_MAP, 0},
                                                                    {UWM_DOCK_PANEL, 165}};
    EXPECT_EQ(owner.got, expected);
}

TEST_F(MapWindowTest, Screenshot) {
    auto dlg = Open(kMapGoogle);
    dlg->resize(480, 300);
    host.curFilePos = 1;
    dlg->SetStatusReady();
    dlg->CallPageScript("Createline");
    EXPECT_TRUE(QTest::qWaitFor([&] { return Stub(*dlg)["red"].isObject(); }, 8000));
    dlg->UpdateGps(Fix(300, 25.0012, 121.0012), 0);
    QTest::qWait(2500);  // the stub draws the track and the marker on a plain grid
    EXPECT_TRUE(dlg->grab().save(ShotPath("map_window.png")));
    // And what the user reads when the service is not there.
    SettingsFile::WriteString(u"GoogleMap", u"GoogleApiUrl", "");
    auto off = Open(kMapGoogle);
    off->resize(480, 300);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Message(*off) == LoadLangString(460); }, 5000));
    QTest::qWait(300);
    EXPECT_TRUE(off->grab().save(ShotPath("map_window_unreachable.png")));
}

}  // namespace

#include "map_window_test.moc"
