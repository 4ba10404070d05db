#pragma once
// What the map window tests share: a stand-in for the main window, a local server for the stub
// map libraries, and the browser profile's redirect of the stub services' addresses to it.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>
#include <QWebEnginePage>
#include <QWebEngineUrlRequestInterceptor>
#include <functional>
#include <map>

#include "app/settings/SettingsFile.h"
#include "dialogs/map/MapUrlGuard.h"
#include "dialogs/map/MapWindowHost.h"
#include "support/WaitUntil.h"

// The main window as the map window sees it: rows, selection, GPS per list index, and the calls
// the map window makes back.
class FakeMapHost : public MapWindowHost {
public:
    std::vector<FileRowInfo> rows;
    std::map<uint32_t, std::vector<_GpsValEntry>> gps;
    int curFilePos = 0;
    int selGroup = 0;
    std::vector<int> showCalls;
    int toggles = 0;
    int reads = 0;

    int CurFilePos() const override { return curFilePos; }
    int SelGroup() const override { return selGroup; }
    const std::vector<FileRowInfo>& FileRows() const override { return rows; }
    bool ReadGps(uint32_t i, std::vector<_GpsValEntry>& out) override {
        ++reads;
        auto it = gps.find(i);
        if (it == gps.end() || it->second.empty()) return false;
        out = it->second;
        return true;
    }
    void ShowGoogleMap(int cmd) override { showCalls.push_back(cmd); }
    void OnGoogleMap() override { ++toggles; }

    void AddRecording(int group, uint32_t frames, std::vector<_GpsValEntry> points) {
        FileRowInfo r;
        r.group = group;
        r.frames = frames;
        gps[static_cast<uint32_t>(rows.size())] = std::move(points);
        rows.push_back(r);
    }
};

inline _GpsValEntry Fix(uint32_t frame, double lat, double lng) {
    _GpsValEntry p;
    p.nFrame = frame;
    p.bFix = 1;
    p.dLatitude = lat;
    p.dLongitude = lng;
    return p;
}

// Runs a script in the page and waits for its value.
inline QVariant Eval(QWebEnginePage* page, const QString& js) {
    auto result = std::make_shared<std::pair<bool, QVariant>>(false, QVariant());
    page->runJavaScript(js, [result](const QVariant& v) { *result = {true, v}; });
    if (!QTest::qWaitFor([&] { return result->first; }, kxtest::kEventBoundMs)) return QVariant();
    return result->second;
}

// Plain HTTP on the loopback: every path names a file of the stub folder.
class StubServer : public QTcpServer {
public:
    explicit StubServer(QString folder) : m_folder(std::move(folder)) {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [this, s] { Answer(s); });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
        listen(QHostAddress::LocalHost, 0);
    }
    QStringList served;

private:
    void Answer(QTcpSocket* s) {
        const QByteArray head = s->readAll();
        const QList<QByteArray> line = head.left(head.indexOf('\r')).split(' ');
        const QString path =
            line.size() > 1 ? QUrl(QString::fromLatin1(line[1])).path() : QString();
        served << path;
        QFile f(QDir(m_folder).filePath(path.mid(1)));
        QByteArray body;
        QByteArray status = "404 Not Found";
        if (!path.contains("..") && f.open(QIODevice::ReadOnly)) {
            body = f.readAll();
            status = "200 OK";
        }
        s->write("HTTP/1.1 " + status + "\r\nContent-Type: application/javascript\r\n" +
                 "Content-Length: " + QByteArray::number(body.size()) +
                 "\r\nConnection: close\r\n\r\n" + body);
        s->disconnectFromHost();
    }
    QString m_folder;
};

// Takes the place of the map window's guard on its page: the stub services' https addresses
// are redirected to the local server, which stands in for them; every other request is decided
// by the window's own guard.
class StubRedirect : public QWebEngineUrlRequestInterceptor {
public:
    StubRedirect(MapUrlGuard* guard, quint16 port) : m_guard(guard), m_port(port) {}
    QStringList refused;

    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        const QUrl url = info.requestUrl();
        if (url.scheme() == "http" && url.host() == "127.0.0.1" && url.port() == m_port) return;
        if (!m_guard->Allows(url)) {
            refused << url.toString();
            info.block(true);
            return;
        }
        if (url.host() == "maps.stub.test") {
            QUrl local = url;
            local.setScheme("http");
            local.setHost("127.0.0.1");
            local.setPort(m_port);
            info.redirect(local);
        }
    }

private:
    MapUrlGuard* m_guard;
    quint16 m_port;
};

// The settings of the stub services, in a settings folder of the test's own.
inline void WriteStubServiceSettings(const QString& google, const QString& baidu,
                                     const QString& yandex) {
    SettingsFile::WriteString(u"GoogleMap", u"GoogleApiUrl", google);
    SettingsFile::WriteString(u"GoogleMap", u"GoogleApiKey", "test key&=");
    SettingsFile::WriteString(u"GoogleMap", u"BaiduApiUrl", baidu);
    SettingsFile::WriteString(u"GoogleMap", u"BaiduConvertUrl",
                              "https://maps.stub.test/convert.js");
    SettingsFile::WriteString(u"GoogleMap", u"YandexApiUrl", yandex);
}
