#include "app/mainwnd/CMainToolBoxHost.h"

#include "app/jobs/CGroupJobRunner.h"
#include "app/mainwnd/CKXPLAYDlg.h"
#include "platform/qt/QtPlatformServices.h"

KXCtrl* CMainToolBoxHost::Controller() {
    return m_w.Source().ctrl[0];
}

kxp::WindowHandle CMainToolBoxHost::Window() {
    return m_w.Handle();
}

QStringList CMainToolBoxHost::OpenDrives() const {
    QStringList drives;
    for (const std::u16string& d : m_w.Source().openDrives) drives << kxp::ToQString(d);
    return drives;
}

void CMainToolBoxHost::SetOpenDrives(const QStringList& drives) {
    std::vector<std::u16string> roots;
    for (const QString& d : drives) roots.push_back(kxp::FromQString(d));
    m_w.SetOpenDrives(std::move(roots));
}

char CMainToolBoxHost::StartCommand() const {
    return m_w.Source().startCmd;
}

char CMainToolBoxHost::StartDrive() const {
    return m_w.Source().startDrive;
}

void CMainToolBoxHost::ClearStartCommand() {
    m_w.ClearStartCommand();
}

int CMainToolBoxHost::MapProvider() const {
    return m_w.Readouts().mapProvider;
}

void CMainToolBoxHost::SetMapProvider(int provider) {
    // An open map panel is made again with the new provider's page.
    m_w.SetMapProvider(provider);
}

void CMainToolBoxHost::SetTimeZone(int hours) {
    m_w.SetTimeZone(hours);
}

void CMainToolBoxHost::LanguageChanged() {
    m_w.UpdateLanguage();
    m_w.Layout().InitToolTips();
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
    return m_w.LoadBackupFolder();
}
