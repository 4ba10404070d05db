#pragma once
// The map side window: one of four map pages in a browser view, kept told of the GPS position
// being played. The main window makes it when the map panel is shown, places it (docked or
// floating) and deletes it when the panel is hidden.
//
// Window and page meet in three ways, all through the page's small bridge script:
// - the window pushes the page's hidden inputs (position, status, start view) as JSON, after the
//   page has come up, after every status change and after every GPS sample;
// - the window calls page functions by name, only names of a fixed list;
// - the page's window.external calls return what the window pushed last, at once; its requests
//   (the track above all) travel to the window over the web channel and are answered by a push.
//
// The page shows only our own page and the configured map service over https (MapUrlGuard,
// MapWebPage). Everything runs on the user-interface thread.
#include <QJsonObject>
#include <QPointer>
#include <QUrl>

#include "dialogs/map/CMapPanel.h"
#include "dialogs/map/GpsTrackTable.h"
#include "dialogs/map/MapPageState.h"
#include "dialogs/map/MapServiceSettings.h"

class MapPageBridge;
class MapUrlGuard;
class MapWebPage;
class MapWindowHost;
class QWebChannel;
class QWebEngineProfile;
class QWebEngineView;

class CGoogleMapDlg : public CMapPanel {
    Q_OBJECT
public:
    // The second argument is not used. provider picks the page (MapProviderId; any other value
    // the Earth page).
    CGoogleMapDlg(QWidget* parent, MapWindowHost* host, int ignored, int provider);
    ~CGoogleMapDlg() override;

    // Makes the view and loads the page.
    bool Create() override;

    void SetStatusReady() override;
    void SetStatusPause() override;
    void SetStatusStop() override;
    void SetStatusSetMark() override;
    // A new GPS sample of the playing recording.
    void UpdateGps(_GpsValEntry point, int showInfo) override;
    // Calls a page function by name; names off the list, or a page without the function, do
    // nothing.
    void CallPageScript(const QString& name) override;

    int Provider() const override { return m_provider; }
    const MapPageState& State() const { return m_state; }
    bool PageReady() const override { return m_pageReady; }
    QUrl HomeUrl() const;
    QWebEngineView* View() const { return m_view; }
    MapWebPage* Page() const { return m_page; }
    MapUrlGuard* Guard() const { return m_guard; }

    // The page resource of a provider.
    static QString PagePath(int provider);
    // The browser profile of the map pages: nothing is kept on disk between runs.
    static QWebEngineProfile* MapProfile();

signals:
    void pageUp();                        // the page's bridge is connected and has its inputs
    void pageTrace(const QString& text);  // DebugView texts of the page; not logged
    void serviceUnreachable(const QString& reason);

protected:
    void closeEvent(QCloseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    void OnPageReady();
    void PushTrack(bool callCreateline);
    void WriteInputs();
    void Push(const QJsonObject& message);
    QJsonObject PageConfig() const;
    void AskHost(void (*call)(MapWindowHost*));

    MapWindowHost* m_host;
    int m_provider;
    MapPageState m_state;
    MapServiceSettings m_service;
    QWebEngineView* m_view = nullptr;
    MapWebPage* m_page = nullptr;
    MapUrlGuard* m_guard = nullptr;
    QWebChannel* m_channel = nullptr;
    MapPageBridge* m_bridge = nullptr;
    bool m_pageReady = false;
    bool m_remakeAsked = false;
};
