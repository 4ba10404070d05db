#pragma once
// What a map page may load: its own page and scripts from the program's resources, and the
// configured map service over https. Everything else (plain http, local files, other hosts) is
// refused before it leaves the process.
#include <QStringList>
#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>

class MapUrlGuard : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT
public:
    explicit MapUrlGuard(QStringList hosts, QObject* parent = nullptr)
        : QWebEngineUrlRequestInterceptor(parent), m_hosts(std::move(hosts)) {}

    // A resource of the map pages or of the web channel.
    static bool IsOwnResource(const QUrl& url);
    // An own resource, or https (or wss) to a listed host or one of its subdomains.
    static bool Allows(const QUrl& url, const QStringList& hosts);
    bool Allows(const QUrl& url) const { return Allows(url, m_hosts); }

    void interceptRequest(QWebEngineUrlRequestInfo& info) override;
    int Refused() const { return m_refused; }

private:
    QStringList m_hosts;
    int m_refused = 0;
};
