/*
 * Sets up a browser page with reduced rights and holds its main frame on the address given to
 * SetHome. Navigations and new windows that it turns down are added to one counter, m_refused.
 */
#include "dialogs/map/MapWebPage.h"

#include <QWebEngineSettings>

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
}

bool MapWebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
    if (isMainFrame) {
        // Fragments are dropped on both sides, so a jump from the home page to one of its own
        // anchors passes.
        if (url.adjusted(QUrl::RemoveFragment) == m_home.adjusted(QUrl::RemoveFragment))
            return true;
        // A clicked link is handed out by the signal and still refused here, so it counts in
        // m_refused too.
        if (type == NavigationTypeLinkClicked && url.scheme() == QLatin1String("https"))
            emit externalLink(url);
        ++m_refused;
        return false;
    }
    // Frames inside the page load through the same guard as every other request.
    return true;
}

QWebEnginePage* MapWebPage::createWindow(WebWindowType) {
    ++m_refused;
    return nullptr;
}
