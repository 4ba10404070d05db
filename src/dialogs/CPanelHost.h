#pragma once
// What the side panels (the G-sensor chart and the colour-adjust panel) need of the main window.
// The main window implements it; each member says which of the main window's members or
// methods it stands for. Tests give the panels a small window of their own that implements it.
#include <QWidget>
#include <vector>

#include "storage/recording/RecordingFormat.h"

class CObjLayout;
class CGSensor;
class CColorAdjustDlg;
class MediaPlayCtrl;

// The colour adjustment the panel opens with: 0 is neutral for each.
struct ColorAdjustValues {
    int brightness = 0;
    int contrast = 0;
    int saturation = 0;
    friend bool operator==(const ColorAdjustValues&, const ColorAdjustValues&) = default;
};

class CPanelHost {
public:
    virtual ~CPanelHost() = default;
    // The main window itself: owner of the panels, parent of the docked ones.
    virtual QWidget* PanelOwner() = 0;
    // m_layout: its G-sensor element holds the panel's present and floating flags.
    virtual CObjLayout& PanelLayout() = 0;
    // m_nViewMode.
    virtual int PanelViewMode() const = 0;
    // m_pPlayer.
    virtual MediaPlayCtrl* PanelPlayer() const = 0;
    // m_pGSensorDlg and m_pColorAdjustDlg: each panel exists exactly while its pointer is set.
    virtual CGSensor*& GSensorDlg() = 0;
    virtual CColorAdjustDlg*& ColorAdjustDlg() = 0;
    // m_nBrightness, m_nContrast, m_nSaturation: read at every opening, written by Esc.
    virtual ColorAdjustValues StoredColorAdjust() const = 0;
    virtual void StoreColorAdjust(const ColorAdjustValues& values) = 0;
    // m_gsHeader and m_pGsData: the copies of the last G-sensor header and samples.
    virtual const GSensorHeader& GSensorHeaderCopy() const = 0;
    virtual const std::vector<GSENSOR_VALENTRY>& GSensorDataCopy() const = 0;
    // UpdateFileFocus(false): the file list takes the keyboard focus back.
    virtual void PanelFocusBack() = 0;
};
