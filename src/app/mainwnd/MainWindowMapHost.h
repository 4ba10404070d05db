#pragma once
// The main window as its map panel sees it (MapWindowHost): its list, its selection and its
// player, and the panel commands.
#include "dialogs/map/MapWindowHost.h"

class CKXPLAYDlg;

class MainWindowMapHost final : public MapWindowHost {
public:
    explicit MainWindowMapHost(CKXPLAYDlg& dlg) : m_dlg(dlg) {}
    int CurFilePos() const override;
    int SelGroup() const override;
    const std::vector<FileRowInfo>& FileRows() const override;
    bool ReadGps(uint32_t listIndex, std::vector<_GpsValEntry>& out) override;
    void ShowGoogleMap(int cmd) override;
    void OnGoogleMap() override;

private:
    CKXPLAYDlg& m_dlg;
};
