#pragma once
// What the map window needs of the main window. The main window implements it; each call stands
// for the member or method of the main window named beside it.
#include <cstdint>
#include <vector>

#include "app/filelist/FileRowTable.h"
#include "engine/EngineMessages.h"

class MapWindowHost {
public:
    virtual ~MapWindowHost() = default;
    // m_nCurFilePos: the playing recording's file row + 1, 0 when none.
    virtual int CurFilePos() const = 0;
    // m_nSelGroup: the group selected in the file list.
    virtual int SelGroup() const = 0;
    // The file rows of the loaded list (the rows up to m_nLastFileRow).
    virtual const std::vector<FileRowInfo>& FileRows() const = 0;
    // KX_GetGPSData(m_pPlayer, &out, listIndex, 1).
    virtual bool ReadGps(uint32_t listIndex, std::vector<_GpsValEntry>& out) = 0;
    // ShowGoogleMap(cmd, 0): 5 shows the map panel, anything else hides and deletes it.
    virtual void ShowGoogleMap(int cmd) = 0;
    // OnGoogleMap: toggles the map panel.
    virtual void OnGoogleMap() = 0;
};
