/*
 * Declares the adapter through which jobs written against GroupJobHost work on the main window.
 * The calls fall into reading the rows and group lines, switching controls, showing progress and
 * reloading the source after a job has changed it. Since the jobs know just the interface, they
 * need not include the window's header.
 */
#pragma once
// The main window as the group jobs and the backup dialog see it.
#include "app/jobs/GroupJobHost.h"

// A forward declaration is enough here because the class holds a reference to the window.
class CKXPLAYDlg;

class CMainJobHost final : public GroupJobHost {
public:
    explicit CMainJobHost(CKXPLAYDlg& window) : m_w(window) {}

    KXCtrl* Controller() override;
    MediaPlayCtrl* Player() override;
    char SourceKind() const override;
    kxp::WindowHandle Window() override;

    // Returned by reference so that jobs can edit the window's rows in place.
    std::vector<FileRowInfo>& Rows() override;
    int SelectedGroup() const override;
    int GroupLineCount() const override;
    bool IsGroupLineChecked(int line) const override;
    void SetGroupLineChecked(int line, bool checked) override;
    QString GroupLineText(int line) const override;
    void SetGroupLine(int line, const QString& text, int image) override;
    int ClickedGridPosition() override;
    void CheckGridFileIndx(int position) override;

    bool IsPlaying() override;
    void PlayPause() override;
    void SetButtonState(int state) override;
    void EnableJobControls(bool enable) override;
    void DisableCardCommands() override;
    void EnableWindow(bool enable) override;
    void Repaint() override;
    void Wait(int ms) override;

    void ShowProgress(bool show) override;
    void SetProgress(int percent) override;

    void SetMapStatus(const char* status) override;
    void RefreshMapPanel() override;

    QString BackupFolder() const override;
    bool ChooseBackupFolder() override;
    bool GetFolderPath() override;

    void ClearFileList() override;
    int ReloadSourceByKind() override;
    void OnSourceRemoved() override;
    void LoadFileList() override;
    void SetGridDate() override;
    void ShowRecording(int index) override;
    void UpdateChannelButtons() override;

    std::vector<GPSLOG_LIST> GpsLogs() const override;

private:
    // Not owned; the window must outlive this object.
    CKXPLAYDlg& m_w;
};
