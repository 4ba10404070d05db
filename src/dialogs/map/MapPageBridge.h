#pragma once
// The map window's object on the page's web channel: the page's calls into the window arrive here
// and travel on as signals. It hands nothing out; whatever the page reads, the window has pushed.
#include <QObject>
#include <QString>

class MapPageBridge : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Longest diagnostic text taken from a page.
    static constexpr int kMaxTraceLength = 512;

public slots:
    void pageReady();
    void requestTrack();
    void refreshRecMidindx();
    void debugView(const QString& text);
    void serviceFailed(const QString& reason);

signals:
    void ready();
    void trackRequested();
    void recMidindxRequested();
    void trace(const QString& text);
    void unreachable(const QString& reason);
};
