#pragma once
// What the group jobs and the backup dialog need of the main window. The main window implements
// it over its own members; each method names the member or routine it stands for.
#include <QString>
#include <cstdint>
#include <vector>

#include "app/filelist/FileRowTable.h"
#include "platform/WindowMessage.h"
#include "storage/card/CardLayout.h"

class KXCtrl;
class MediaPlayCtrl;

class GroupJobHost {
public:
    virtual ~GroupJobHost() = default;

    // --- source and engine ---
    virtual KXCtrl* Controller() = 0;        // slot 0 of m_pCtrl
    virtual MediaPlayCtrl* Player() = 0;     // the player made at start-up
    virtual char SourceKind() const = 0;     // m_cSourceKind: 'C' card, 'F' folder, 'L' files
    virtual kxp::WindowHandle Window() = 0;  // the main window, owner of its boxes

    // --- file rows and the group list (list control 1034) ---
    virtual std::vector<FileRowInfo>& Rows() = 0;  // m_pFileRows .. m_nLastFileRow
    virtual int SelectedGroup() const = 0;         // m_nSelGroup, -1 none
    virtual int GroupLineCount() const = 0;        // lines of list 1034
    virtual bool IsGroupLineChecked(int line) const = 0;
    virtual void SetGroupLineChecked(int line, bool checked) = 0;
    virtual QString GroupLineText(int line) const = 0;
    virtual void SetGroupLine(int line, const QString& text, int image) = 0;
    // The last clicked grid cell as a 1-based position, 0 when nothing is loaded or the last
    // selection was on the grid's header (m_bGridHeaderHit); then CheckGridFileIndx with it.
    virtual int ClickedGridPosition() = 0;
    virtual void CheckGridFileIndx(int position) = 0;

    // --- playback ---
    virtual bool IsPlaying() = 0;                // m_bPaused is clear while playing
    virtual void PlayPause() = 0;                // OnPlayPause
    virtual void SetButtonState(int state) = 0;  // SetButtonState (3 idle, 7 job)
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

    // --- backup folder (m_strBackupFolder, m_bFolderChosen) ---
    virtual QString BackupFolder() const = 0;
    // CFormatDlg::SelectBackupFolder on an unshown ToolBox; returns m_bFolderChosen.
    virtual bool ChooseBackupFolder() = 0;
    virtual bool GetFolderPath() = 0;  // Get_FolderPath

    // --- after a delete, unlock or repair ---
    // Releases the rows, clears m_strSourceState, resets the selection state and the list.
    virtual void ClearFileList() = 0;
    // Loads the source again by its kind and stores m_nFileCount; returns it.
    virtual int ReloadSourceByKind() = 0;
    virtual void OnSourceRemoved() = 0;  // the UWM_SOURCE_REMOVED handler
    virtual void LoadFileList() = 0;
    virtual void SetGridDate() = 0;
    // Scrolls to recording index, makes it current and selects its group's line (no playing).
    virtual void ShowRecording(int index) = 0;
    virtual void UpdateChannelButtons() = 0;  // by the selected line's resolution ("2CH")

    // --- the GPS log of the open card (m_gpsLogs) ---
    virtual std::vector<GPSLOG_LIST> GpsLogs() const = 0;
};
