#include "dialogs/map/MapWebPage.h"

#include <QWebEngineNewWindowRequest>
#include <QWebEngineSettings>

namespace {
// What a frame inside the page may show: addresses the browser serves itself. Whatever goes over
// the network still passes the page's guard; any other scheme the browser would hand to the
// desktop.
bool BrowserServes(const QUrl& url) {
    const QString s = url.scheme();
    for (const char* own : {"https", "http", "qrc", "about", "data", "blob"})
        if (s == QLatin1String(own)) return true;
    return false;
}
}  // namespace

MapWebPage::MapWebPage(QWebEngineProfile* profile, QObject* parent)
    : QWebEnginePage(profile, parent) {
    QWebEngineSettings* s = settings();
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    s->setAttribute(QWebEngineSettings::AllowRunningInsecureContent, false);
    s->setAttribute(QWebEngineSettings::AllowGeolocationOnInsecureOrigins, false);
    s->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    // The browser's own way to the desktop: an address of a scheme it does not serve (mailto:,
    // or any a program has registered) after a click, even one inside a frame of the page.
    s->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
    connect(this, &QWebEnginePage::newWindowRequested, this,
            [this](QWebEngineNewWindowRequest&) { ++m_refused; });
    connect(this, &QWebEnginePage::renderProcessTerminated, this,
            [this](RenderProcessTerminationStatus, int) { m_lost = true; });
}

void MapWebPage::LoadHome(const QUrl& home) {
    m_home = home;
    m_homePending = true;
    load(home);
}

bool MapWebPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) {
    if (isMainFrame) {
        // Only the window's own load; the page itself cannot even reload (a refused navigation
        // leaves the document as it was, and the window goes on talking to it).
        if (m_homePending && url == m_home) {
            m_homePending = false;
            m_lost = false;
            emit homeLoading();
            return true;
        }
        ++m_refused;
        return false;
    }
    if (BrowserServes(url)) return true;
    ++m_refused;
    return false;
}

QWebEnginePage* MapWebPage::createWindow(WebWindowType) {
    // Counted when it was asked for (newWindowRequested).
    return nullptr;
}
