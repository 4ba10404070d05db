#include "app/settings/StringIds.h"
#pragma once
// The main window: a skinned, frameless dialog that plays one source at a time (a camera card, a
// list of recording files or a folder), lists its recordings by group and by date, and shows the
// GPS readouts of the recording that plays. Everything reaches the engine through the flat KX_
// interface; the engine answers with posted window messages, handled in OnMessage.
//
// Members are public where the tool dialogs and side windows read or write them.
#include <QPointer>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/controls/CBitmapSlider.h"
#include "app/controls/CColorListCtrl.h"
#include "app/controls/CDialogFontScaler.h"
#include "app/controls/CGridCtrl.h"
#include "app/controls/CImageList.h"
#include "app/controls/CTextLabel.h"
#include "app/controls/CTextProgressCtrl.h"
#include "app/controls/CTransStatic.h"
#include "app/controls/CVxSkinButton.h"
#include "app/controls/CVxSkinDialog.h"
#include "app/controls/MemberControls.h"
#include "app/controls/WindowMessages.h"
#include "app/controls/ControlId.h"
#include "app/filelist/FileListWidgets.h"
#include "app/layout/CObjLayout.h"
#include "app/mainwnd/MainWindowMapHost.h"
#include "app/video/CColorCStatic.h"
#include "dialogs/CPanelHost.h"
#include "dialogs/CSidePanels.h"
#include "dialogs/CSourcegetDlg.h"
#include "engine/EngineMessages.h"
#include "platform/WindowMessage.h"
#include "platform/qt/QtDisplay.h"
#include "storage/jobs/GroupJobInfo.h"

class KXCtrl;
class MediaPlayCtrl;
class QLabel;
class CMapPanel;
class CGSensor;
class CColorAdjustDlg;
class CGroupJobRunner;
class CMainJobHost;

// The About entry of the system commands (WM_SYSCOMMAND).
inline constexpr int kAboutBoxCommand = 0x0010;

class CKXPLAYDlg : public CVxSkinDialog, public CColorCStaticOwner, public CPanelHost {
    Q_OBJECT
public:
    explicit CKXPLAYDlg(QWidget* parent = nullptr);
    ~CKXPLAYDlg() override;

    // Builds the window and runs it modally (start-up, then the loop); the result is not used.
    int DoModal();
    bool OnInitDialog();
    void OnDestroy();

    kxp::WindowHandle Handle() const { return m_hWnd; }
    QWidget* GetDlgItem(int id) const;

    // --- sources ---
    void OnOpen();
    void OpenSource(bool withoutDialog);
    void OpenCard();
    void AutoOpenCard();
    void OpenDroppedPaths(const QStringList& paths);
    kxp::LRESULT OnSourceRemoved(kxp::WPARAM, kxp::LPARAM);
    void CloseSource() { OnSourceRemoved(0, 0); }

    // --- file list and date grid ---
    int LoadFileList();
    void SetGridDate();
    void CheckGridFileIndx(int pos);
    void UpdateGridScroll(int index, bool setFocus);
    void UpdateFileFocus(bool next);
    void UpdateLanguage();
    void OnLButtonDownGrid();
    void OnLDButtonDownGrid();
    void OnClickFileList();
    void OnDblclkFileList();
    kxp::LRESULT OnPlayNext(kxp::LPARAM lParam);

    // --- playback controls ---
    void SetButtonState(ButtonState state, bool on);
    void UpdatePlayButton();
    void OnPlayPause();
    void OnStop();
    void OnFast();
    void OnSlow();
    void OnChannel1();
    void OnChannel2();
    void OnDualChannel();
    void CycleChannel();
    void SelectChannel(int mode);
    void OnRepeat();
    void OnRotate();
    void OnRatio();
    void OnSnapshot();
    void OnSpeedMph();
    void OnSpeedKmh();
    void ToggleViewSize();
    void OnViewSizeChange(int mode);
    void OnMinimize();
    void OnExit();
    void OnToolBox();
    // The group jobs (Save, Delete, UnLock, Repair, KML) and their messages.
    CGroupJobRunner& JobRunner() { return *m_jobRunner; }
    void OnSkinButton(int id);
    void OnCommand(int id);
    void OnSysCommand(int command);

    // --- side panels: the map ---
    enum MapStatusKind { kMapReady, kMapPause, kMapStop, kMapSetMark };
    // 5 shows the map panel (making it), anything else hides and deletes it.
    void ShowGoogleMap(int cmd, int ignored = 0);
    void OnGoogleMap();
    void OnHideMap();
    void SetMapProvider(int provider);
    void OnMapRepaint();
    // Docks or floats the panel of dialog id (the map's 165).
    void OnDockPanel(int id);
    // The page draws the selected group's track anew.
    void RefreshMapTrack();
    void MapStatus(int status);

    // --- engine messages ---
    kxp::LRESULT OnMessage(kxp::Message& msg);
    void SetGpsSignal(bool on);
    void UpdateGpsText(const _GpsValEntry& record);
    // Shows (non-zero, kept as the shown value) or hides the GPS readouts on the window.
    void ShowGpsInfo(int show);

    // Tests answer the source choice instead of the modal source dialog (false = cancelled).
    std::function<bool(CKXPLAYDlg&)> m_fnChooseSource;

    // The video panel's owner.
    VideoPanelState PanelState() const override;
    void OnPanelCommand(uint32_t commandId) override;
    void OnPanelFullScreen(bool fullScreen) override;
    void OnPanelRepaint() override;

    // The side panels' view of the window.
    QWidget* PanelOwner() override { return this; }
    CObjLayout& PanelLayout() override { return m_layout; }
    int PanelViewMode() const override { return m_nViewMode; }
    MediaPlayCtrl* PanelPlayer() const override { return m_pPlayer; }
    CGSensor*& GSensorDlg() override { return m_pGSensorDlg; }
    CColorAdjustDlg*& ColorAdjustDlg() override { return m_pColorAdjustDlg; }
    ColorAdjustValues StoredColorAdjust() const override {
        return {m_nBrightness, m_nContrast, m_nSaturation};
    }
    void StoreColorAdjust(const ColorAdjustValues& v) override {
        m_nBrightness = v.brightness;
        m_nContrast = v.contrast;
        m_nSaturation = v.saturation;
    }
    const GSensorHeader& GSensorHeaderCopy() const override { return m_gsHeader; }
    const std::vector<GSENSOR_VALENTRY>& GSensorDataCopy() const override { return m_pGsData; }
    void PanelFocusBack() override { UpdateFileFocus(false); }

    // --- members other windows read (names as the tool dialogs use them) ---
    CColorListCtrl m_listFiles;
    CImageList m_imageList;
    int m_nCtrlCount = 0;
    std::array<KXCtrl*, 1024> m_pCtrl{};
    STRUCT_DRIVER m_selDrive;
    int m_bPaused = 0;
    CColorCStatic m_display1;
    CColorCStatic m_display2;
    std::vector<std::u16string> m_openDrives;
    QString m_strSourceState;
    int m_bCardAccess = 0;
    QString m_strCardPassword;
    QStringList m_argv;
    char m_cStartCmd = 0, m_cStartDrive = 0;
    CGridCtrl m_grid;
    int m_nSelGroup = -1;
    int m_nCurFilePos = 0;
    CObjLayout m_layout;
    std::array<CVxSkinButton*, kxid::kRunTimeCount> m_ctrlButtons{};
    int m_nViewMode = 5;
    int m_nPrevViewMode = 5;
    uint8_t m_b1024x768 = 0, m_bFullScreen = 0;
    CSplash m_splash;
    uint8_t m_bSplash = 0;
    CTextProgressCtrl m_progress;
    QString m_strBackupFolder;
    int m_nLastFileRow = -1;
    FileRowTable m_pFileRows;
    int m_nSpeed = 4;
    CBitmapSlider m_sliderPos;
    CBitmapSlider m_sliderVolume;
    CMapPanel* m_pMapDlg = nullptr;
    MainWindowMapHost m_mapHost{*this};
    int m_nMapProvider = 0, m_bShowGpsInfo = 0, m_bMapEnable = 0;
    CGSensor* m_pGSensorDlg = nullptr;
    int m_bGSensorEnable = 0;
    CColorAdjustDlg* m_pColorAdjustDlg = nullptr;
    QString m_strVolumePath;
    MediaPlayCtrl* m_pPlayer = nullptr;
    QString m_strSourceFile, m_strSourceFolder;
    std::vector<std::u16string> m_sourcePaths;
    SourceKind m_cSourceKind = SourceKind::None;
    uint8_t m_bFolderChosen = 0;
    int m_nTimeZone = 0;
    QString m_strCardDrive;
    uint8_t m_bRotate = 0, m_bCardNeedsPassword = 0, m_bRepeat = 0;
    uint8_t m_bKeepRatio = 0;
    int m_nFileCount = 0;
    int m_nBrightness = 0, m_nContrast = 0, m_nSaturation = 0;
    CSidePanels m_sidePanels{*this};

    // playback state
    int m_bWasPaused = 0;
    int m_bSeeking = 0;
    int m_nChannel = 0;
    int m_nSpeedUnit = 0;
    uint8_t m_bResumeAfterResize = 0;
    ButtonState m_nButtonState = ButtonState::StartUp;
    int m_nSliderMax = 0;

    // file list and grid state
    int m_bFileChosen = 0;
    uint8_t m_bGridVertical = 0, m_bGridHeaderHit = 0, m_bGridDblClick = 0;
    int m_nGridColWidth = 80;
    UI_SET* m_p_ui_set = &TheUiSet();

    // GPS readouts
    int m_bGpsLabels = 0;
    int m_bGpsSignal = 0;
    QLabel* m_gpsIcon = nullptr;
    QLabel* m_noGpsIcon = nullptr;
    std::array<CTransStatic*, 3> m_gpsCaption{};
    std::array<CTextLabel, 3> m_gpsLabel;
    QLabel* m_compass = nullptr;
    int m_nCompassIndex = 4;
    GSensorHeaderPayload m_gsHeader{};
    std::vector<GSENSOR_VALENTRY> m_pGsData;

    // the other skinned buttons, by id
    CVxSkinButton* Button(int id) const;

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void reject() override;

private:
    friend class CMainJobHost;
    void CreateControls();
    void InitListAndGrid();
    void InitSliders();
    void InitGpsLabels();
    void InitCompass();
    bool RunSourceDialog();
    void ClosingSteps();
    void LoadByKind();
    void SuccessSteps(const QString& timeZoneDrive);
    void ChannelButtonsByResolution(int resolution);
    void LeaveRepeat();
    void OpenChosenRow();
    void DrainQueuedExceptPlayNext();
    void SetRepeatSkin(bool on);
    void OnPlayRefused(int index);
    void RelayKeys(QObject* watched, QEvent* e, bool* consumed);
    void ShowAboutBox();
    void WarningBox(uint32_t stringId);
    void OnSliderMoving(int id, int pos);
    void OnSliderMoved(int id, int pos);
    void OnPlayPosition(int frame);
    void OnGpsSample(const _GpsValEntry& received);
    void StartMapPanel();
    bool IsInMapPanel(const QWidget* w) const;
    void MapSample(const _GpsValEntry& sample);

    kxp::WindowHandle m_hWnd;
    std::vector<CVxSkinButton*> m_buttons;  // the fixed buttons
    QLabel* m_speaker = nullptr;
    QLabel* m_logo = nullptr;
    CLabelHyperLink* m_hyperLink = nullptr;
    CDialogFontScaler m_fontScaler;
    bool m_bDestroyed = false;
    bool m_bInDrain = false;
    std::unique_ptr<CMainJobHost> m_jobHost;
    std::unique_ptr<CGroupJobRunner> m_jobRunner;
};
