#pragma once
// Where each map page finds its map service, from [GoogleMap] of Default_Folder.ini:
//   GoogleApiUrl, GoogleApiKey, GoogleHosts
//   BaiduApiUrl,  BaiduApiKey,  BaiduConvertUrl, BaiduHosts
//   YandexApiUrl, YandexApiKey, YandexHosts
// The program carries no address and no key of its own: a service the user has not configured
// shows the "map service unreachable" text. Only https addresses are taken. The *Hosts values list
// further hosts (blank- or comma-separated) that the service loads tiles and scripts from; the
// hosts of the configured addresses are always allowed. Keys are credentials of the user's: they
// go into the page's script address and nowhere else, never into a trace or the debug log.
#include <QString>
#include <QStringList>
#include <QUrl>

struct MapServiceSettings {
    QUrl apiUrl;        // the map library, with the key in its query; empty when not configured
    QUrl convertUrl;    // Baidu's coordinate conversion; empty otherwise
    QStringList hosts;  // every host the page may load from over https

    // Reads the settings of provider (0 Google, 1 Baidu, 2 Yandex; the Earth page has none).
    static MapServiceSettings Load(int provider);
    // An https address with a host, else an empty URL.
    static QUrl HttpsOnly(const QString& text);
};
