#pragma once
// A stand-in for the main window as the ToolBox sees it: the real controller of the engine for
// the card calls, and a record of what the ToolBox asked of the window.
#include <QStringList>

#include "dialogs/ToolBoxHost.h"
#include "engine/KX.h"

class ToolBoxTestHost : public ToolBoxHost {
public:
    ToolBoxTestHost() : ctrl(KX_CreateCtrl()) {}
    ~ToolBoxTestHost() override { KX_DestroyCtrl(ctrl); }

    KXCtrl* Controller() override { return ctrl; }
    kxp::WindowHandle Window() override { return {}; }
    QStringList OpenDrives() const override { return openDrives; }
    void SetOpenDrives(const QStringList& drives) override { openDrives = drives; }
    char StartCommand() const override { return startCommand; }
    char StartDrive() const override { return startDrive; }
    void ClearStartCommand() override { startCommand = 0; }
    int MapProvider() const override { return mapProvider; }
    void SetMapProvider(int provider) override { mapProvider = provider; }
    void SetTimeZone(int hours) override { timeZone = hours; }
    void LanguageChanged() override { ++languageChanges; }
    void CloseSource() override { ++sourceCloses; }
    void Exit() override { ++exits; }
    void ShowAbout() override { ++abouts; }
    void ShowGpsInfo(int) override {}
    void ShowGoogleMap(int show) override { mapShown = show; }
    void RunRepair() override { ++repairs; }
    bool GetFolderPath() override { return ++folderReads > 0; }

    KXCtrl* ctrl;
    QStringList openDrives;
    char startCommand = 0, startDrive = 0;
    int mapProvider = 0, timeZone = 99, mapShown = -1;
    int languageChanges = 0, sourceCloses = 0, exits = 0, abouts = 0, repairs = 0, folderReads = 0;
};
