/*
 * Loads the web address, key and host list of one map provider from the settings. KeysOf gives the
 * setting names, HttpsOnly turns an unusable address into an empty URL, and Load adds the key to
 * the address before collecting the hosts. A provider without an entry in KeysOf gets default
 * settings and nothing is read.
 */
#include "dialogs/map/MapServiceSettings.h"

#include <QRegularExpression>
#include <QUrlQuery>

#include "app/settings/SettingsFile.h"
#include "dialogs/map/MapPageState.h"

namespace {

constexpr const char16_t* kSection = u"GoogleMap";

struct ServiceKeys {
    const char16_t* url;
    const char16_t* key;
    const char16_t* hosts;
    const char* keyParameter;  // the name the service takes its key under
};

const ServiceKeys* KeysOf(int provider) {
    static const ServiceKeys google{u"GoogleApiUrl", u"GoogleApiKey", u"GoogleHosts", "key"};
    static const ServiceKeys baidu{u"BaiduApiUrl", u"BaiduApiKey", u"BaiduHosts", "ak"};
    static const ServiceKeys yandex{u"YandexApiUrl", u"YandexApiKey", u"YandexHosts", "apikey"};
    switch (provider) {
        case kMapGoogle:
            return &google;
        case kMapBaidu:
            return &baidu;
        case kMapYandex:
            return &yandex;
        default:
            return nullptr;
    }
}

void AddHost(QStringList& hosts, const QUrl& url) {
    if (!url.isEmpty() && !hosts.contains(url.host())) hosts << url.host();
}

}  // namespace

QUrl MapServiceSettings::HttpsOnly(const QString& text) {
    // Strict mode rejects a malformed address instead of repairing it. QUrl lowercases the scheme,
    // so HTTPS in capitals passes too.
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        return QUrl();
    return url;
}

MapServiceSettings MapServiceSettings::Load(int provider) {
    MapServiceSettings s;
    const ServiceKeys* k = KeysOf(provider);
    if (!k) return s;
    s.apiUrl = HttpsOnly(SettingsFile::ReadString(kSection, k->url, QString()));
    const QString key = SettingsFile::ReadString(kSection, k->key, QString()).trimmed();
    if (!s.apiUrl.isEmpty() && !key.isEmpty()) {
        QUrlQuery q(s.apiUrl);
        // A key already written in the address is removed first, so the parameter appears once,
        // with the separate setting winning.
        q.removeAllQueryItems(QString::fromLatin1(k->keyParameter));
        // Encoded beforehand because QUrlQuery leaves a plus sign as it is: a+b must go out as
        // a%2Bb.
        q.addQueryItem(QString::fromLatin1(k->keyParameter),
                       QString::fromLatin1(QUrl::toPercentEncoding(key)));
        s.apiUrl.setQuery(q);
    }
    if (provider == kMapBaidu)
        s.convertUrl = HttpsOnly(SettingsFile::ReadString(kSection, u"BaiduConvertUrl", QString()));
    AddHost(s.hosts, s.apiUrl);
    AddHost(s.hosts, s.convertUrl);
    const QString extra = SettingsFile::ReadString(kSection, k->hosts, QString());
    for (const QString& h :
         extra.split(QRegularExpression(QStringLiteral("[\\s,]+")), Qt::SkipEmptyParts)) {
        // QUrl::host() returns lower case, so the extra names are lowered to match and duplicates
        // are caught.
        const QString host = h.toLower();
        if (!s.hosts.contains(host)) s.hosts << host;
    }
    return s;
}
