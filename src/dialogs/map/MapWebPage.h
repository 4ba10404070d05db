#pragma once
// The browser page of the map window. Its main frame shows the map page the window loads into it
// and nothing else; no page opens a window of its own, and nothing a page does is ever handed to
// the desktop (the user's browser, mail program or any other handler of an address).
//
// The browser cannot tell a navigation the user's click started from one a script started (both
// come as a followed link, and a script may act on the activation a click leaves behind), and a
// map library may lay anything over the map for the user to click. So no address leaves for the
// desktop at all.
#include <QUrl>
#include <QWebEnginePage>

class MapWebPage : public QWebEnginePage {
    Q_OBJECT
public:
    MapWebPage(QWebEngineProfile* profile, QObject* parent);

    // Loads the map page: the one main-frame navigation this page lets through.
    void LoadHome(const QUrl& home);
    const QUrl& Home() const { return m_home; }
    // Navigations and windows refused so far.
    int RefusedNavigations() const { return m_refused; }
    // The page's renderer has ended: the document, and everything the window told it, is gone.
    bool Lost() const { return m_lost; }

signals:
    // The window's own load of the map page has begun: the document that was shown goes.
    void homeLoading();

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;

private:
    QUrl m_home;
    bool m_homePending = false;
    bool m_lost = false;
    int m_refused = 0;
};
