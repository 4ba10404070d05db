/*
 * Declares the adapter that stands between the ToolBox and the main window. The ToolBox depends on
 * the ToolBoxHost interface alone, and the overrides here turn its requests into changes of the
 * window's state or into window commands.
 */
#pragma once
// The main window as the ToolBox sees it.
#include "dialogs/ToolBoxHost.h"

class CKXPLAYDlg;

class CMainToolBoxHost final : public ToolBoxHost {
public:
    explicit CMainToolBoxHost(CKXPLAYDlg& window) : m_w(window) {}

    KXCtrl* Controller() override;
    kxp::WindowHandle Window() override;
    QStringList OpenDrives() const override;
    void SetOpenDrives(const QStringList& drives) override;
    char StartCommand() const override;
    char StartDrive() const override;
    void ClearStartCommand() override;
    int MapProvider() const override;
    void SetMapProvider(int provider) override;
    void SetTimeZone(int hours) override;
    void LanguageChanged() override;
    void CloseSource() override;
    void Exit() override;
    void ShowAbout() override;
    void ShowGpsInfo(int show) override;
    void ShowGoogleMap(int show) override;
    void RunRepair() override;
    bool GetFolderPath() override;

private:
    // Not owned; the window must outlive this object.
    CKXPLAYDlg& m_w;
};
