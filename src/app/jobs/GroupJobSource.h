#pragma once
// What the group jobs read of the main window, and through the runner the backup dialog: the
// engine objects of the source, the file rows and the group list's lines, the playback state and
// the backup folder. The main window implements it over its own members; each method names what
// it stands for. What the jobs show and change in the window is GroupJobView.
#include <QString>
#include <vector>

#include "app/filelist/FileRowTable.h"
#include "storage/card/CardLayout.h"

class KXCtrl;
class MediaPlayCtrl;

class GroupJobSource {
public:
    virtual ~GroupJobSource() = default;

    // --- source and engine ---
    virtual KXCtrl* Controller() = 0;     // slot 0 of the controller slots
    virtual MediaPlayCtrl* Player() = 0;  // the player made at start-up
    virtual bool CardSource() const = 0;  // the source is a camera card (else PC files)

    // --- file rows and the group list (list control 1034) ---
    // The rows of the loaded list; the jobs mark the rows they unlock.
    virtual std::vector<FileRowInfo>& Rows() = 0;
    virtual int SelectedGroup() const = 0;   // the selected line of the list, -1 none
    virtual int GroupLineCount() const = 0;  // lines of list 1034
    virtual bool IsGroupLineChecked(int line) const = 0;
    virtual QString GroupLineText(int line) const = 0;
    // The last clicked grid cell as a 1-based position, 0 when nothing is loaded or the last
    // selection was on the grid's header.
    virtual int ClickedGridPosition() = 0;

    // --- playback ---
    virtual bool IsPlaying() = 0;

    // --- the backup folder ([FolderPath] Path) ---
    virtual QString BackupFolder() const = 0;

    // --- the GPS log of the open card ---
    virtual std::vector<GPSLOG_LIST> GpsLogs() const = 0;
};
