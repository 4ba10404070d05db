#include "dialogs/map/CGoogleMapDlg.h"

#include <unistd.h>

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include "app/controls/CDialogFontScaler.h"
#include "app/controls/WindowMessages.h"
#include "app/settings/LangStrings.h"
#include "app/settings/SettingsFile.h"
#include "app/settings/StringIds.h"
#include "dialogs/map/MapPageBridge.h"
#include "dialogs/map/MapUrlGuard.h"
#include "dialogs/map/MapWebPage.h"
#include "dialogs/map/MapWindowHost.h"
#include "platform/qt/QtWindowMessage.h"

// The graphics library's context that every later context shares with. The browser view draws
// through it; the library makes it at start-up only for a program that asks for it before it
// starts, which this one does not, so that a user who never opens the map never loads the
// graphics drivers.
QT_BEGIN_NAMESPACE
Q_GUI_EXPORT QOpenGLContext* qt_gl_global_share_context();
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);
QT_END_NAMESPACE

namespace {

// A service that has not answered by then counts as unreachable.
constexpr int kServiceTimeoutMs = 20000;

// The page functions the window may call.
bool IsPageFunction(const QString& name) {
    return name == QLatin1String("Createline");
}

// True when the context cannot draw at all or its renderer is one of the libraries that
// rasterise on the processor (Mesa's llvmpipe, softpipe and swrast, the OpenSWR rasteriser,
// "swr" naming both of the last).
bool DrawsOnTheProcessor(QOpenGLContext& context) {
    if (!context.isValid()) return true;
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface)) return true;
    const auto* name = context.functions()->glGetString(GL_RENDERER);
    const QByteArray renderer =
        QByteArray(name ? reinterpret_cast<const char*>(name) : "").toLower();
    context.doneCurrent();
    for (const char* soft : {"llvmpipe", "softpipe", "swr", "software rasterizer"}) {
        if (renderer.contains(soft)) return true;
    }
    return renderer.isEmpty();
}

void PrepareWebEngine() {
    // The browser's sandbox cannot start in a process running as root; only then is it off.
    if (geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // The browser needs the shared graphics context before its first profile is made.
    if (!qt_gl_global_share_context()) {
        LateBrowserStartQuiet quiet;
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        auto* shared = new QOpenGLContext(QCoreApplication::instance());
        shared->create();
        qt_gl_set_global_share_context(shared);
        // A window holding a browser view is composed whole by the graphics library at every
        // repaint: with a graphics processor that costs next to nothing, but a library that
        // draws on the processor (a machine without one, a virtual display) would compose the
        // main window thirty times a second behind the video. There the view draws itself as
        // a picture, as the browser does anyway without a graphics processor. A backend the
        // user chose is kept.
        if (!qEnvironmentVariableIsSet("QT_QUICK_BACKEND") &&
            !qEnvironmentVariableIsSet("QSG_RHI_BACKEND") && DrawsOnTheProcessor(*shared))
            QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }
}

CMapPanel* MakeGoogleMapDlg(QWidget* parent, MapWindowHost* host, int provider) {
    return new CGoogleMapDlg(parent, host, 0, provider);
}
// Loading the map module (or linking the panel in) is what makes the panel available.
[[maybe_unused]] const bool g_registered = (RegisterMapPanelMaker(&MakeGoogleMapDlg), true);

}  // namespace

QString CGoogleMapDlg::PagePath(int provider) {
    switch (provider) {
        case kMapGoogle:
            return QStringLiteral("/map/167_google.html");
        case kMapBaidu:
            return QStringLiteral("/map/243_baidu.html");
        case kMapYandex:
            return QStringLiteral("/map/326_yandex.html");
        default:
            return QStringLiteral("/map/328_earth.html");
    }
}

QWebEngineProfile* CGoogleMapDlg::MapProfile() {
    static QPointer<QWebEngineProfile> profile;
    if (!profile) {
        PrepareWebEngine();
        profile = new QWebEngineProfile(QCoreApplication::instance());  // off the record
        profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    }
    return profile;
}

CGoogleMapDlg::CGoogleMapDlg(QWidget* parent, MapWindowHost* host, int, int provider)
    : CMapPanel(parent, Qt::Tool),
      m_host(host),
      m_provider(provider),
      m_state(provider, SettingsFile::ReadInt(u"GoogleMap", u"ShowInfo", 0),
              GetUserDefaultLangID()),
      m_service(MapServiceSettings::Load(provider)) {
    setWindowTitle(QStringLiteral("F"));
    DialogTemplate t;
    t.cx = 316;
    t.cy = 185;
    CDialogFontScaler().Apply(this, t);
}

CGoogleMapDlg::~CGoogleMapDlg() {
    // The page goes before its profile's interceptor and channel.
    if (m_view) m_view->setPage(nullptr);
    delete m_page;
}

QUrl CGoogleMapDlg::HomeUrl() const {
    QUrl u;
    u.setScheme(QStringLiteral("qrc"));
    u.setPath(PagePath(m_provider));
    return u;
}

bool CGoogleMapDlg::Create() {
    if (m_view) return true;
    m_view = new QWebEngineView(this);
    m_page = new MapWebPage(MapProfile(), nullptr);
    m_guard = new MapUrlGuard(m_service.hosts, this);
    m_page->setUrlRequestInterceptor(m_guard);
    m_bridge = new MapPageBridge(this);
    m_channel = new QWebChannel(this);
    m_channel->registerObject(QStringLiteral("kxhost"), m_bridge);
    m_page->setWebChannel(m_channel);
    // The page hears the window from its bridge's first word until its document goes: when
    // the window loads the page, or when its renderer ends. A navigation the page tried and was
    // refused changes nothing.
    connect(m_page, &MapWebPage::homeLoading, this, [this] { m_pageReady = false; });
    connect(m_page, &QWebEnginePage::renderProcessTerminated, this,
            [this] { m_pageReady = false; });
    connect(m_bridge, &MapPageBridge::ready, this, &CGoogleMapDlg::OnPageReady);
    connect(m_bridge, &MapPageBridge::trackRequested, this, [this] { PushTrack(false); });
    connect(m_bridge, &MapPageBridge::recMidindxRequested, this, [this] {
        QJsonObject m;
        m.insert(QStringLiteral("recMidindx"),
                 m_state.RecMidindxNow(m_host ? m_host->CurFilePos() : 0));
        Push(m);
    });
    connect(m_bridge, &MapPageBridge::trace, this, &CGoogleMapDlg::pageTrace);
    connect(m_bridge, &MapPageBridge::unreachable, this, &CGoogleMapDlg::serviceUnreachable);
    m_view->setPage(m_page);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);

    // Esc hides the panel; the main window deletes this window once the key has been handled.
    auto* esc = new QAction(this);
    esc->setShortcut(Qt::Key_Escape);
    esc->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(esc, &QAction::triggered, this,
            [this] { AskHost([](MapWindowHost* h) { h->ShowGoogleMap(0); }); });
    addAction(esc);

    m_page->LoadHome(HomeUrl());
    return true;
}

void CGoogleMapDlg::AskHost(void (*call)(MapWindowHost*)) {
    if (!m_host) return;
    MapWindowHost* host = m_host;
    QObject* context =
        parentWidget() ? static_cast<QObject*>(parentWidget()) : QCoreApplication::instance();
    QTimer::singleShot(0, context, [host, call] { call(host); });
}

QJsonObject CGoogleMapDlg::PageConfig() const {
    QJsonObject texts;
    texts.insert(QStringLiteral("unreachable"), LoadLangString(kxstr::kMapUnreachable));
    texts.insert(QStringLiteral("unavailable"), LoadLangString(kxstr::kMapUnavailable));
    QJsonObject c;
    c.insert(QStringLiteral("api"), m_service.apiUrl.toString(QUrl::FullyEncoded));
    c.insert(QStringLiteral("convert"), m_service.convertUrl.toString(QUrl::FullyEncoded));
    c.insert(QStringLiteral("timeoutMs"), kServiceTimeoutMs);
    c.insert(QStringLiteral("texts"), texts);
    return c;
}

void CGoogleMapDlg::OnPageReady() {
    m_pageReady = true;
    QJsonObject m;
    m.insert(QStringLiteral("inputs"), m_state.Inputs());
    m.insert(QStringLiteral("config"), PageConfig());
    Push(m);
    emit pageUp();
}

void CGoogleMapDlg::Push(const QJsonObject& message) {
    if (!m_page || !m_pageReady) return;
    // The values travel as one JSON document that the bridge takes apart; no value is ever
    // spelled into script text of its own.
    const QString json = QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact));
    m_page->runJavaScript(QStringLiteral("window.__kx&&window.__kx.receive(") + json +
                          QStringLiteral(");"));
}

void CGoogleMapDlg::WriteInputs() {
    QJsonObject m;
    m.insert(QStringLiteral("inputs"), m_state.Inputs());
    Push(m);
}

void CGoogleMapDlg::PushTrack(bool callCreateline) {
    if (!m_host) return;
    const GroupTrack track = BuildGroupTrack(
        m_host->FileRows(), m_host->SelGroup(), m_host->CurFilePos(),
        [this](uint32_t i, std::vector<_GpsValEntry>& out) { return m_host->ReadGps(i, out); });
    m_state.TakeTrack(track);
    QJsonObject t;
    t.insert(QStringLiteral("points"), TrackArray(track));
    t.insert(QStringLiteral("jpgNum"), static_cast<qint64>(m_state.map_jpg_num));
    t.insert(QStringLiteral("recMidindx"), m_state.m_recMidindx);
    QJsonObject m;
    m.insert(QStringLiteral("track"), t);
    if (callCreateline) m.insert(QStringLiteral("call"), QStringLiteral("Createline"));
    Push(m);
}

void CGoogleMapDlg::SetStatusReady() {
    m_state.SetStatusReady();
    WriteInputs();
}

void CGoogleMapDlg::SetStatusPause() {
    m_state.SetStatusPause();
    WriteInputs();
}

void CGoogleMapDlg::SetStatusStop() {
    m_state.SetStatusStop();
    WriteInputs();
}

void CGoogleMapDlg::SetStatusSetMark() {
    m_state.SetStatusSetMark();
    WriteInputs();
}

void CGoogleMapDlg::UpdateGps(_GpsValEntry point, int showInfo) {
    // Should the page be gone (it cannot navigate away, but its renderer can end) or ever have
    // left our own, the main window makes the panel anew: hide, then show.
    const QUrl now = m_page ? m_page->url() : QUrl();
    if ((m_page && m_page->Lost()) || (!now.isEmpty() && now.scheme() != QLatin1String("qrc") &&
                                       now.toString() != QLatin1String("about:blank"))) {
        // Once: the samples that come before the main window gets to it change nothing.
        if (m_remakeAsked) return;
        m_remakeAsked = true;
        AskHost([](MapWindowHost* h) {
            h->OnGoogleMap();
            h->OnGoogleMap();
        });
        return;
    }
    static const std::vector<FileRowInfo> kNoRows;
    m_state.UpdateGps(point, showInfo, m_host ? m_host->CurFilePos() : 0,
                      m_host ? m_host->FileRows() : kNoRows);
    WriteInputs();
}

void CGoogleMapDlg::CallPageScript(const QString& name) {
    if (!IsPageFunction(name) || !m_pageReady) return;
    // Createline, the only function on the list, draws the track it asks for, and only the
    // Google page has it: for the others the track is not even built.
    if (m_provider == kMapGoogle) PushTrack(true);
}

void CGoogleMapDlg::closeEvent(QCloseEvent* e) {
    // The main window hides (and deletes) the panel; this window never closes itself.
    e->ignore();
    if (parentWidget()) kxp::SendMessage(kxp::AttachWindow(parentWidget()), UWM_HIDE_MAP, 0, 0);
}

void CGoogleMapDlg::mouseDoubleClickEvent(QMouseEvent* e) {
    if (parentWidget()) kxp::SendMessage(kxp::AttachWindow(parentWidget()), UWM_DOCK_PANEL, IDD, 0);
    QWidget::mouseDoubleClickEvent(e);
}
