#pragma once
// The browser page of the map window. Its main frame shows only the map page it was opened on:
// a link the user clicks opens in the user's own browser (https only), anything else that tries
// to take the frame elsewhere is refused, and no page can open a window of its own.
#include <QUrl>
#include <QWebEnginePage>

class MapWebPage : public QWebEnginePage {
    Q_OBJECT
public:
    MapWebPage(QWebEngineProfile* profile, QObject* parent);

    void SetHome(const QUrl& home) { m_home = home; }
    const QUrl& Home() const { return m_home; }
    int RefusedNavigations() const { return m_refused; }

signals:
    // A link the user clicked, to be opened outside (the window hands it to the desktop).
    void externalLink(const QUrl& url);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;

private:
    QUrl m_home;
    int m_refused = 0;
};
