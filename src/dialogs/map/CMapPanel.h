#pragma once
// The map panel as the main window sees it. The panel itself (CGoogleMapDlg) lives in the map
// module with the browser library, which the program loads only when the panel is first shown:
// a user who never opens the map never pays for the browser and its graphics contexts.
#include <QString>
#include <QWidget>

#include "engine/EngineMessages.h"

class MapWindowHost;

class CMapPanel : public QWidget {
public:
    enum : int { IDD = 165 };
    using QWidget::QWidget;

    // Makes the view and loads the page.
    virtual bool Create() = 0;
    virtual void SetStatusReady() = 0;
    virtual void SetStatusPause() = 0;
    virtual void SetStatusStop() = 0;
    virtual void SetStatusSetMark() = 0;
    // A new GPS sample of the playing recording.
    virtual void UpdateGps(_GpsValEntry point, int showInfo) = 0;
    // Calls a page function by name; names off the list, or a page without the function, do
    // nothing.
    virtual void CallPageScript(const QString& name) = 0;
    virtual int Provider() const = 0;
    // The page has come up and has its inputs.
    virtual bool PageReady() const = 0;
};

// Makes a map panel; provider picks the page (MapProviderId; any other value the Earth page).
using MapPanelMaker = CMapPanel* (*)(QWidget* parent, MapWindowHost* host, int provider);

// The map module registers its maker when it is loaded (and so does a program that links the
// panel in).
void RegisterMapPanelMaker(MapPanelMaker maker);

// While one lives, the two warnings of the browser library about being started after the
// application (harmless here: the module makes the shared graphics context itself) are dropped;
// every other message goes on as before. User-interface thread only.
class LateBrowserStartQuiet {
public:
    LateBrowserStartQuiet();
    ~LateBrowserStartQuiet();
    LateBrowserStartQuiet(const LateBrowserStartQuiet&) = delete;
    LateBrowserStartQuiet& operator=(const LateBrowserStartQuiet&) = delete;

private:
    QtMessageHandler m_previous;
};

// A new map panel: through the registered maker, loading the map module first when none is. Null
// when the module cannot be loaded, with the reason in why.
CMapPanel* MakeMapPanel(QWidget* parent, MapWindowHost* host, int provider, QString* why);
