#pragma once
// What the group jobs show and change in the main window: the group list's ticks and texts, the
// controls while a job runs, the progress bar, the map panel, the backup folder's choice, and
// the list loaded again after a job that changed the card. The main window implements it; each
// method names the routine it stands for. What the jobs read of the window is GroupJobSource.
#include <QString>

#include "app/controls/ControlId.h"
#include "platform/messages/WindowMessage.h"

class GroupJobView {
public:
    virtual ~GroupJobView() = default;

    virtual kxp::WindowHandle Window() = 0;  // the main window, owner of the jobs' boxes

    // --- the group list (list control 1034) and the date grid ---
    virtual void SetGroupLineChecked(int line, bool checked) = 0;
    virtual void SetGroupLine(int line, const QString& text, int image) = 0;
    virtual void CheckGridFileIndx(int position) = 0;  // after ClickedGridPosition

    // --- playback and the controls ---
    virtual void PlayPause() = 0;                        // OnPlayPause
    virtual void SetButtonState(ButtonState state) = 0;  // SetButtonState
    // Open 32786, Play 1002, Snapshot 1004, Save 1003, Fast 1096, Slow 1095, ToolBox 1014, list
    // 1034 and grid 1033; Stop stays usable. With enable only Open, ToolBox, list and grid.
    virtual void EnableJobControls(bool enable) = 0;
    // After a track of PC files: Save 1003, Delete 1112, UnLock 1113 and Repair 1121 disabled.
    virtual void DisableCardCommands() = 0;
    virtual void EnableWindow(bool enable) = 0;  // EnableWindow of the main window
    virtual void Repaint() = 0;                  // UpdateWindow / Invalidate
    virtual void Wait(int ms) = 0;               // the pause before a job starts

    // --- progress bar 1010 ---
    virtual void ShowProgress(bool show) = 0;
    virtual void SetProgress(int percent) = 0;  // CTextProgressCtrl::SetPos

    // --- map panel ---
    virtual void SetMapStatus(const char* status) = 0;  // "pause", "ready"
    virtual void RefreshMapPanel() = 0;                 // hide and show the map panel

    // --- the backup folder ---
    // CFormatDlg::SelectBackupFolder on an unshown ToolBox; whether a folder was confirmed.
    virtual bool ChooseBackupFolder() = 0;
    virtual bool GetFolderPath() = 0;  // Get_FolderPath: the stored folder, else the user's pick

    // --- after a delete, unlock or repair ---
    // Releases the rows, clears the source state, resets the selection state and the list.
    virtual void ClearFileList() = 0;
    // Loads the source again by its kind and keeps the count of recordings; returns it.
    virtual int ReloadSourceByKind() = 0;
    virtual void OnSourceRemoved() = 0;  // the UWM_SOURCE_REMOVED handler
    virtual void LoadFileList() = 0;
    virtual void SetGridDate() = 0;
    // Scrolls to recording index, makes it current and selects its group's line (no playing).
    virtual void ShowRecording(int index) = 0;
    virtual void UpdateChannelButtons() = 0;  // by the selected line's resolution ("2CH")
};
