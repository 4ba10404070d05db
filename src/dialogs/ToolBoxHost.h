#pragma once
// What the ToolBox reads and calls of the main window. The main window implements it over its
// own members; each method names the member or routine it stands for.
#include <QString>
#include <QStringList>

#include "platform/messages/WindowMessage.h"

class KXCtrl;

class ToolBoxHost {
public:
    virtual ~ToolBoxHost() = default;
    virtual KXCtrl* Controller() = 0;        // slot 0 of m_pCtrl: every card call goes through it
    virtual kxp::WindowHandle Window() = 0;  // the main window
    virtual QStringList OpenDrives() const = 0;  // m_openDrives: roots of the opened card drives
    virtual void SetOpenDrives(const QStringList& drives) = 0;
    // m_cStartCmd ('f' for a command-line format) and m_cStartDrive (its drive letter or 0).
    virtual char StartCommand() const = 0;
    virtual char StartDrive() const = 0;
    virtual void ClearStartCommand() = 0;
    virtual int MapProvider() const = 0;            // m_nMapProvider
    virtual void SetMapProvider(int provider) = 0;  // CKXPLAYDlg::SetMapProvider
    virtual void SetTimeZone(int hours) = 0;        // m_nTimeZone
    // CKXPLAYDlg::UpdateLanguage, CObjLayout::InitToolTips and CKXPLAYDlg::SetGridDate after the
    // UI language changed.
    virtual void LanguageChanged() = 0;
    virtual void CloseSource() = 0;  // CKXPLAYDlg::CloseSource
    virtual void Exit() = 0;         // CKXPLAYDlg::OnExit: the ordered shut-down
    virtual void ShowAbout() = 0;    // the About box (WM_SYSCOMMAND 0x10 to the main window)
    virtual void ShowGpsInfo(int show) = 0;    // CKXPLAYDlg::ShowGpsInfo (5 show, 0 hide)
    virtual void ShowGoogleMap(int show) = 0;  // CKXPLAYDlg::ShowGoogleMap
    virtual void RunRepair() = 0;              // CKXPLAYDlg::OnSave in repair mode (the job runner)
    virtual bool GetFolderPath() = 0;  // Get_FolderPath: the main window re-reads its folder
};
