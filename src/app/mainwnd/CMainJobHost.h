#pragma once
// The main window as the group jobs and the backup dialog see it: what they read of it and what
// they show in it.
#include "app/jobs/GroupJobSource.h"
#include "app/jobs/GroupJobView.h"

// A forward declaration is enough here because the class holds a reference to the window.
class CKXPLAYDlg;

class CMainJobHost final : public GroupJobSource, public GroupJobView {
public:
    explicit CMainJobHost(CKXPLAYDlg& window) : m_w(window) {}

    // --- GroupJobSource ---
    KXCtrl* Controller() override;
    MediaPlayCtrl* Player() override;
    bool CardSource() const override;
    std::vector<FileRowInfo>& Rows() override;
    int SelectedGroup() const override;
    int GroupLineCount() const override;
    bool IsGroupLineChecked(int line) const override;
    QString GroupLineText(int line) const override;
    int ClickedGridPosition() override;
    bool IsPlaying() override;
    QString BackupFolder() const override;
    std::vector<GPSLOG_LIST> GpsLogs() const override;

    // --- GroupJobView ---
    kxp::WindowHandle Window() override;
    void SetGroupLineChecked(int line, bool checked) override;
    void SetGroupLine(int line, const QString& text, int image) override;
    void CheckGridFileIndx(int position) override;
    void PlayPause() override;
    void SetButtonState(ButtonState state) override;
    void EnableJobControls(bool enable) override;
    void DisableCardCommands() override;
    void EnableWindow(bool enable) override;
    void Repaint() override;
    void Wait(int ms) override;
    void ShowProgress(bool show) override;
    void SetProgress(int percent) override;
    void SetMapStatus(const char* status) override;
    void RefreshMapPanel() override;
    bool ChooseBackupFolder() override;
    bool GetFolderPath() override;
    void ClearFileList() override;
    int ReloadSourceByKind() override;
    void OnSourceRemoved() override;
    void LoadFileList() override;
    void SetGridDate() override;
    void ShowRecording(int index) override;
    void UpdateChannelButtons() override;

private:
    // Not owned; the window must outlive this object.
    CKXPLAYDlg& m_w;
};
