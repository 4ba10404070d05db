// The map window in the real browser view: each page with stub map libraries served locally in
// place of the remote ones, the window's pushes reaching the page, the track and the marker, the
// refused navigation and the unreachable service.
#include <gtest/gtest.h>

#include <signal.h>

#include <cmath>

#include <QDesktopServices>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineView>

#include "app/controls/WindowMessages.h"
#include "app/settings/LangStrings.h"
#include "dialogs/DialogTestKit.h"
#include "dialogs/map/CGoogleMapDlg.h"
#include "dialogs/map/MapTestKit.h"
#include "dialogs/map/MapWebPage.h"
#include "platform/qt/QtWindowMessage.h"
#include "support/TestApp.h"

namespace {

// Stands in for the desktop's handlers of addresses (the user's browser, mail program and the
// handlers other programs register): every address handed to the desktop lands here.
class Desktop : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
    Desktop() {
        for (const char* s : kSchemes) QDesktopServices::setUrlHandler(s, this, "open");
    }
    ~Desktop() override {
        for (const char* s : kSchemes) QDesktopServices::unsetUrlHandler(s);
    }
public slots:
    void open(const QUrl& url) { opened << url; }

private:
    static constexpr const char* kSchemes[] = {"https", "http", "mailto", "kxevil", "file"};
};

// Where the navigations of a page ended, as the browser reports them: main-frame loads that
// ended without a new document, main-frame loads that brought one, and the windows asked for.
class PageWatch {
public:
    QStringList ended, left, windows;
    explicit PageWatch(QWebEnginePage* page) {
        QObject::connect(page, &QWebEnginePage::loadingChanged, page,
                         [this](const QWebEngineLoadingInfo& i) {
                             if (i.status() == QWebEngineLoadingInfo::LoadSucceededStatus)
                                 left << i.url().toString();
                             else if (i.status() != QWebEngineLoadingInfo::LoadStartedStatus)
                                 ended << i.url().toString();
                         });
        QObject::connect(
            page, &QWebEnginePage::newWindowRequested, page,
            [this](QWebEngineNewWindowRequest& r) { windows << r.requestedUrl().toString(); });
    }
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
        TestApp();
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
    // With the second recording of group 0 playing, the window has the page draw the group's
    // track; true once the page has drawn it.
    bool DrawsFirstGroupsTrack(CGoogleMapDlg& dlg, int timeoutMs) {
        host.curFilePos = 2;
        dlg.SetStatusReady();
        dlg.CallPageScript("Createline");
        const QJsonArray red{LatLng(25.0, 121.0), LatLng(25.001, 121.001), LatLng(25.002, 121.002),
                             LatLng(25.003, 121.003)};
        return QTest::qWaitFor([&] { return Stub(dlg)["red"].toObject()["path"].toArray() == red; },
                               timeoutMs);
    }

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
    ASSERT_TRUE(DrawsFirstGroupsTrack(*dlg, 5000)) << Dump(*dlg);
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

// A map library that tries every way out of the page: script navigations of every kind, windows,
// forms, a meta refresh, frames that navigate or lead elsewhere, addresses of other programs'
// schemes, loads from other hosts, and the same again on the activation of real clicks of the
// user. Nothing reaches the desktop, the page stays as it was, and it still draws the track and
// follows the marker the window pushes.
TEST_F(MapWindowTest, AHostileLibraryNeitherLeavesThePageNorReachesTheDesktop) {
    WriteStubServiceSettings("https://maps.stub.test/hostile.js", "", "");
    Desktop desktop;
    auto dlg = Open(kMapGoogle);
    QWebEnginePage* page = dlg->Page();
    const QUrl home = dlg->HomeUrl();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Eval(page, "!!(window.__hostile&&window.__stub&&__stub.maps)").toBool(); },
        30000));
    Eval(page, "window.__sameDocument=true");
    PageWatch watch(page);
    auto seen = [&](const QString& url) {
        return watch.ended.contains(url) || watch.left.contains(url) ||
               watch.windows.contains(url) || redirect->refused.contains(url) ||
               desktop.opened.contains(QUrl(url));
    };

    // Where each act ends: a main-frame navigation, a window, a request the guard refuses, or
    // the browser stops it itself (nothing to wait for).
    const QString evil = "https://evil.example/";
    struct Act {
        const char* name;
        QString endsAt;  // empty: stopped in the browser
    };
    const Act acts[] = {
        {"href", evil + "href"},
        {"assign", evil + "assign"},
        {"replace", evil + "replace"},
        {"top", evil + "top"},
        {"reload", home.toString()},
        {"sameUrl", home.toString() + "?again"},
        {"mailto", "mailto:someone@evil.example"},
        {"customScheme", "kxevil://launch"},
        {"plainHttp", "http://evil.example/plain"},
        {"fileUrl", {}},
        {"open", {}},
        {"openSelf", evil + "openself"},
        {"openTop", evil + "opentop"},
        {"linkClick", evil + "link"},
        {"blankLinkClick", {}},
        {"mailtoLinkClick", "mailto:x@evil.example"},
        {"syntheticClick", evil + "synthetic"},
        {"formGet", evil + "form?q=1"},
        {"formPost", evil + "post"},
        {"formBlank", {}},
        {"metaRefresh", evil + "meta"},
        {"frameOtherHost", evil + "frame"},
        {"frameMailto", {}},
        {"frameCustomScheme", {}},
        {"frameNavigatesItself", evil + "frameself"},
        {"frameNavigatesTop", evil + "fromframe"},
        {"frameOpens", {}},
        {"again", evil + "again4"},
        {"loads", "wss://other.example/socket"},
    };
    for (const Act& a : acts) {
        SCOPED_TRACE(a.name);
        // (A page that was let reload has to bring its library up again first.)
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return Eval(page, "!!window.__hostile").toBool(); }, 30000));
        EXPECT_TRUE(Eval(page, QString("__hostile.run('%1')").arg(a.name)).toBool());
        if (!a.endsAt.isEmpty()) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return seen(a.endsAt); }, 15000));
        }
    }
    for (const char* url : {"https://other.example/lib.js", "http://maps.stub.test/plain.js",
                            "https://other.example/tile.png", "https://other.example/fetch",
                            "https://other.example/xhr", "https://other.example/beacon"})
        EXPECT_TRUE(QTest::qWaitFor([&] { return redirect->refused.contains(url); }, 15000)) << url;

    // The user's own clicks: on links of the page and of a frame in it, and on a link whose
    // click a script turns into a window or another program's address.
    struct Click {
        const char* href;
        const char* how;  // "_blank", "frame", or an act run on the click's activation
        QString endsAt;
    };
    const Click clicks[] = {
        {"https://evil.example/clicked", "", evil + "clicked"},
        {"https://evil.example/clickedblank", "_blank", evil + "clickedblank"},
        {"kxevil://clicked", "", "kxevil://clicked"},
        {"kxevil://inframe", "frame", {}},
        {"mailto:inframe@evil.example", "frame", {}},
        {"https://evil.example/inframe", "frame", evil + "inframe"},
        {"#here", "openAfterClick", evil + "gesture"},
        {"#there", "schemeAfterClick", "kxevil://gesture"},
    };
    QWidget* input = dlg->View()->focusProxy() ? dlg->View()->focusProxy() : dlg->View();
    for (const Click& c : clicks) {
        SCOPED_TRACE(c.href);
        const QString how = c.how;
        if (how == "frame")
            Eval(page, QString("__hostile.placeFrameLink('%1')").arg(c.href));
        else if (how == "_blank")
            Eval(page, QString("__hostile.placeLink('%1','_blank')").arg(c.href));
        else
            Eval(page, QString("__hostile.placeLink('%1','','%2')").arg(c.href, how));
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return Eval(page, "__hostile.baitReady()").toBool(); }, 15000));
        const int clicked = Eval(page, "__hostile.clicks").toInt();
        QTest::mouseClick(input, Qt::LeftButton, {}, QPoint(30, 30));
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return Eval(page, "__hostile.clicks").toInt() > clicked; }, 15000));
        if (!c.endsAt.isEmpty()) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return seen(c.endsAt); }, 15000));
        }
    }

    // The page is the one it was, and it still hears the window: the track, then the marker.
    EXPECT_EQ(page->url().adjusted(QUrl::RemoveFragment), home);
    EXPECT_TRUE(watch.left.isEmpty()) << watch.left.join(' ').toStdString();
    EXPECT_TRUE(Eval(page, "window.__sameDocument===true").toBool());
    EXPECT_TRUE(dlg->PageReady());
    EXPECT_TRUE(DrawsFirstGroupsTrack(*dlg, 15000)) << Dump(*dlg);
    dlg->UpdateGps(Fix(100, 25.0021, 121.0021), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return MarkerAt(*dlg, LatLng(25.0021, 121.0021)); }, 15000))
        << Dump(*dlg);
    EXPECT_EQ(host.toggles, 0);
    EXPECT_GE(dlg->Page()->RefusedNavigations(), 20);

    // Last: nothing of all that went to the desktop.
    QStringList opened;
    for (const QUrl& u : desktop.opened) opened << u.toString();
    EXPECT_TRUE(opened.isEmpty()) << opened.join(' ').toStdString();
    // The key travels in the library's address only.
    EXPECT_TRUE(server->served.contains("/hostile.js"));
    EXPECT_FALSE(Eval(page, "document.body.innerHTML.indexOf('test key')>=0").toBool());
}

// A page whose renderer has ended cannot hear the window any more: the next GPS sample has the
// main window make the panel anew, once.
TEST_F(MapWindowTest, APageWhoseRendererEndedIsMadeAnewAtTheNextSample) {
    auto dlg = Open(kMapGoogle);
    dlg->UpdateGps(Fix(100, 25.0005, 121.0005), 0);
    QTest::qWait(0);
    EXPECT_EQ(host.toggles, 0);
    bool ended = false;
    QObject::connect(dlg->Page(), &QWebEnginePage::renderProcessTerminated, [&] { ended = true; });
    const qint64 pid = dlg->Page()->renderProcessPid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid_t(pid), SIGKILL), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, 30000));
    EXPECT_FALSE(dlg->PageReady());
    dlg->UpdateGps(Fix(200, 25.0006, 121.0006), 0);
    dlg->UpdateGps(Fix(300, 25.0007, 121.0007), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return host.toggles >= 2; }, 15000));
    QTest::qWait(0);
    EXPECT_EQ(host.toggles, 2);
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
