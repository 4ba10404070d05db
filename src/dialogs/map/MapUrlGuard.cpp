/*
 * Filters the requests of a map page: interceptRequest hands the address to Allows, which passes
 * own resources first and then compares scheme and host; a refusal is blocked and counted.
 */
#include "dialogs/map/MapUrlGuard.h"

bool MapUrlGuard::IsOwnResource(const QUrl& url) {
    if (url.scheme() != QLatin1String("qrc") || !url.host().isEmpty()) return false;
    const QString path = url.path();
    return !path.contains(QLatin1String("..")) &&
           (path.startsWith(QLatin1String("/map/")) ||
            path == QLatin1String("/qtwebchannel/qwebchannel.js"));
}

bool MapUrlGuard::Allows(const QUrl& url, const QStringList& hosts) {
    if (IsOwnResource(url)) return true;
    const QString scheme = url.scheme();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("wss")) return false;
    const QString host = url.host().toLower();
    if (host.isEmpty()) return false;
    // The added dot keeps the match on a label border: with map.test listed, tile.map.test passes
    // and badmap.test does not. The host is lower-cased above, so list entries must be lower case.
    for (const QString& h : hosts)
        if (host == h || host.endsWith(QLatin1Char('.') + h)) return true;
    return false;
}

void MapUrlGuard::interceptRequest(QWebEngineUrlRequestInfo& info) {
    if (Allows(info.requestUrl())) return;
    ++m_refused;
    info.block(true);
}
