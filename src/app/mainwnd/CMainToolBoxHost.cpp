/*
 * Lets the ToolBox read and change the main window's settings and start its commands. Each call
 * goes straight to the window, so nothing is cached here and a short-lived host made for a single
 * call works as well as a lasting one.
 */
#include "app/mainwnd/CMainToolBoxHost.h"

#include "app/jobs/CGroupJobRunner.h"
#include "app/mainwnd/CKXPLAYDlg.h"
#include "app/settings/SettingsFile.h"
#include "platform/qt/QtPlatformServices.h"

KXCtrl* CMainToolBoxHost::Controller() {
    return m_w.m_pCtrl[0];
}

kxp::WindowHandle CMainToolBoxHost::Window() {
    return m_w.Handle();
}

QStringList CMainToolBoxHost::OpenDrives() const {
    QStringList drives;
    for (const std::u16string& d : m_w.m_openDrives) drives << kxp::ToQString(d);
    return drives;
}

// Replaces the whole list; an empty one makes the next check in OpenCard or OpenSource treat the
// card as missing.
void CMainToolBoxHost::SetOpenDrives(const QStringList& drives) {
    m_w.m_openDrives.clear();
    for (const QString& d : drives) m_w.m_openDrives.push_back(kxp::FromQString(d));
}

char CMainToolBoxHost::StartCommand() const {
    return m_w.m_cStartCmd;
}

char CMainToolBoxHost::StartDrive() const {
    return m_w.m_cStartDrive;
}

void CMainToolBoxHost::ClearStartCommand() {
    m_w.m_cStartCmd = 0;
}

int CMainToolBoxHost::MapProvider() const {
    return m_w.m_nMapProvider;
}

void CMainToolBoxHost::SetMapProvider(int provider) {
    // An open map panel is made again with the new provider's page.
    m_w.SetMapProvider(provider);
}

// Stores the hours without telling the engine. OpenCard and OpenSource set the value back to the
// PC's zone.
void CMainToolBoxHost::SetTimeZone(int hours) {
    m_w.m_nTimeZone = hours;
}

// The tool tips are loaded again because they hold copies of the language texts, and the grid is
// then refreshed.
void CMainToolBoxHost::LanguageChanged() {
    m_w.UpdateLanguage();
    m_w.m_layout.InitToolTips();
    m_w.SetGridDate();
}

void CMainToolBoxHost::CloseSource() {
    m_w.CloseSource();
}

void CMainToolBoxHost::Exit() {
    m_w.OnExit();
}

void CMainToolBoxHost::ShowAbout() {
    m_w.OnSysCommand(kAboutBoxCommand);
}

void CMainToolBoxHost::ShowGpsInfo(int show) {
    m_w.ShowGpsInfo(show);
}

void CMainToolBoxHost::ShowGoogleMap(int show) {
    m_w.ShowGoogleMap(show);
}

void CMainToolBoxHost::RunRepair() {
    m_w.JobRunner().RunRepair();
}

bool CMainToolBoxHost::GetFolderPath() {
    return SettingsFile::GetFolderPath(m_w.m_strBackupFolder, {}) != 0;
}
