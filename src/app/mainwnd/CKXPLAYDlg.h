#pragma once
// The main window: a skinned, frameless dialog that plays one source at a time (a camera card, a
// list of recording files or a folder), lists its recordings by group and by date, and shows the
// GPS readouts of the recording that plays. Everything reaches the engine through the flat KX_
// interface; the engine answers with posted window messages, handled in OnMessage.
//
// Its state is private and kept in parts: the source, playback, the file rows and grid, the GPS
// readouts, and the jobs. The tool dialogs and side windows see the window through their hosts
// (CMainJobHost, CMainToolBoxHost, MainWindowMapHost, CPanelHost), which use the methods below;
// the parts can be read as a whole, and the window's controls are reachable for tests.
#include <QPointer>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/SourceKind.h"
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
#include "app/controls/ControlId.h"
#include "app/controls/MemberControls.h"
#include "app/controls/WindowMessages.h"
#include "app/filelist/FileListWidgets.h"
#include "app/layout/CObjLayout.h"
#include "app/mainwnd/MainWindowMapHost.h"
#include "app/video/CColorCStatic.h"
#include "dialogs/CPanelHost.h"
#include "dialogs/CSidePanels.h"
#include "dialogs/CSourcegetDlg.h"
#include "engine/EngineMessages.h"
#include "platform/messages/WindowMessage.h"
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
    // --- the parts of the window's state; each field's comment gives the member name by which the
    // hosts and the dialogs refer to it ---

    // What is open, and the engine objects it is open through.
    struct SourceState {
        SourceKind kind = SourceKind::None;      // m_cSourceKind
        std::array<KXCtrl*, 1024> ctrl{};        // m_pCtrl: slot 0 serves every source
        int ctrlCount = 0;                       // m_nCtrlCount: slots given a source
        MediaPlayCtrl* player = nullptr;         // m_pPlayer, made once at start-up
        STRUCT_DRIVER selDrive;                  // m_selDrive
        std::vector<std::u16string> openDrives;  // m_openDrives: roots of the opened cards
        QString cardDrive;                       // m_strCardDrive: the card found at start
        QString cardPassword;                    // m_strCardPassword
        QString volumePath;                      // m_strVolumePath, "\\.\E:"
        QString file, folder;                    // m_strSourceFile, m_strSourceFolder
        std::vector<std::u16string> paths;       // m_sourcePaths: what a list source loads
        QString state;                           // m_strSourceState: "Working" once loaded
        bool cardAccess = false;                 // m_bCardAccess
        bool cardNeedsPassword = false;          // m_bCardNeedsPassword
        int fileCount = 0;                       // m_nFileCount: recordings loaded
        int timeZone = 0;                        // m_nTimeZone: PC hours east of UTC
        QStringList argv;                        // m_argv: the command line
        char startCmd = 0, startDrive = 0;       // m_cStartCmd ('f': format), m_cStartDrive
    };

    // Playback and the view it plays in.
    struct PlaybackState {
        bool paused = false;             // m_bPaused
        bool wasPaused = false;          // m_bWasPaused: before a seek or a snapshot
        bool seeking = false;            // m_bSeeking: the thumb is being dragged
        int speed = 4;                   // m_nSpeed: 0..8, 4 normal
        int channel = 0;                 // m_nChannel: 0 both, 1, 2
        bool repeat = false;             // m_bRepeat
        bool rotate = false;             // m_bRotate: 180 degrees
        bool keepRatio = false;          // m_bKeepRatio
        bool resumeAfterResize = false;  // m_bResumeAfterResize
        int sliderMax = 0;               // m_nSliderMax: the last frame's index
        int viewMode = 5;                // m_nViewMode: 5 small (start), 4 large
        int prevViewMode = 5;            // m_nPrevViewMode
        bool is1024x768 = false;         // m_b1024x768
        bool fullScreen = false;         // m_bFullScreen
        ColorAdjustValues color;         // m_nBrightness, m_nContrast, m_nSaturation
        // m_nButtonState: the last code given to SetButtonState
        ButtonState buttonState = ButtonState::StartUp;
    };

    // The rows of the loaded list and where the file list and the date grid stand.
    struct FileListState {
        FileRowTable rows;           // m_pFileRows
        int selGroup = -1;           // m_nSelGroup: the list's line, -1 none
        int curFilePos = 0;          // m_nCurFilePos: 1-based recording, 0 none
        int lastRow = -1;            // m_nLastFileRow
        bool fileChosen = false;     // m_bFileChosen
        bool gridVertical = false;   // m_bGridVertical
        bool gridHeaderHit = false;  // m_bGridHeaderHit
        bool gridDblClick = false;   // m_bGridDblClick
        int gridColumnWidth = 80;    // m_nGridColWidth
    };

    // The GPS readouts with the map's settings, and the copies of the G-sensor blocks.
    struct ReadoutState {
        QLabel* gpsIcon = nullptr;                // m_gpsIcon
        QLabel* noGpsIcon = nullptr;              // m_noGpsIcon
        std::array<CTransStatic*, 3> captions{};  // m_gpsCaption
        std::array<CTextLabel, 3> labels;         // m_gpsLabel: longitude, latitude, speed
        QLabel* compass = nullptr;                // m_compass
        int compassIndex = 4;                     // m_nCompassIndex
        int shown = 0;                            // m_bGpsLabels: the shown value, 0 hidden
        bool signal = false;                      // m_bGpsSignal
        int speedUnit = 0;                        // m_nSpeedUnit: 0 km/h, 1 mph
        int showInfo = 0;                         // m_bShowGpsInfo ([GoogleMap] ShowInfo)
        int mapProvider = 0;                      // m_nMapProvider
        int mapEnable = 0;                        // m_bMapEnable, as read at start
        int gsensorEnable = 0;                    // m_bGSensorEnable
        GSensorHeaderPayload gsHeader{};          // m_gsHeader
        std::vector<GSENSOR_VALENTRY> gsData;     // m_pGsData
    };

    // What the group jobs keep in the window.
    struct JobState {
        QString backupFolder;       // m_strBackupFolder ([FolderPath] Path)
        bool folderChosen = false;  // m_bFolderChosen
    };

    explicit CKXPLAYDlg(QWidget* parent = nullptr);
    ~CKXPLAYDlg() override;

    // The command line, before start-up reads it (the application object).
    void SetCommandLine(const QStringList& args) { m_source.argv = args; }
    // Builds the window and runs it modally (start-up, then the loop); the result is not used.
    int DoModal();
    bool OnInitDialog();
    void OnDestroy();

    kxp::WindowHandle Handle() const { return m_hWnd; }
    QWidget* GetDlgItem(int id) const;

    // --- the state, part by part ---
    const SourceState& Source() const { return m_source; }
    const PlaybackState& Playback() const { return m_play; }
    const FileListState& Files() const { return m_files; }
    const ReadoutState& Readouts() const { return m_readouts; }
    const JobState& Jobs() const { return m_jobs; }

    // --- the controls ---
    CColorListCtrl& FileList() { return m_listFiles; }
    const CImageList& FileImages() const { return m_imageList; }
    CGridCtrl& Grid() { return m_grid; }
    CColorCStatic& Display() { return m_display1; }
    CBitmapSlider& PositionSlider() { return m_sliderPos; }
    CTextProgressCtrl& Progress() { return m_progress; }
    CObjLayout& Layout() { return m_layout; }
    CMapPanel* MapPanel() const { return m_pMapDlg; }
    CSidePanels& SidePanels() { return m_sidePanels; }

    // --- sources ---
    void OnOpen();
    void OpenSource(bool withoutDialog);
    void OpenCard();
    void AutoOpenCard();
    void OpenDroppedPaths(const QStringList& paths);
    kxp::LRESULT OnSourceRemoved(kxp::WPARAM, kxp::LPARAM);
    void CloseSource() { OnSourceRemoved(0, 0); }
    // Loads the open source again by its kind and keeps the count of recordings; returns it.
    int ReloadSource();
    // Tests answer the source choice instead of the modal source dialog (false = cancelled); the
    // window fills and reads the choice as it does the dialog's.
    using SourceChooser = std::function<bool(SourceChoice&)>;
    void SetSourceChooser(SourceChooser chooser) { m_fnChooseSource = std::move(chooser); }
    // The ToolBox's settings of the source: the drives it opened, the start command it took, the
    // time zone it set.
    void SetOpenDrives(std::vector<std::u16string> drives) {
        m_source.openDrives = std::move(drives);
    }
    void ClearStartCommand() { m_source.startCmd = 0; }
    void SetTimeZone(int hours) { m_source.timeZone = hours; }

    // --- file list and date grid ---
    int LoadFileList();
    // The rows emptied with the list and its selection state, the source state cleared.
    void ClearFileList();
    // The rows the group jobs build their records from and mark unlocked.
    std::vector<FileRowInfo>& FileRowsForJobs() { return m_files.rows.MutableRows(); }
    void SetGridDate();
    void CheckGridFileIndx(int pos);
    void UpdateGridScroll(int index, bool setFocus);
    void UpdateFileFocus(bool next);
    // Scrolls to recording index, makes it current and selects its group's line (no playing).
    void ShowRecording(int index);
    // The channel buttons by the selected group's first recording.
    void UpdateChannelButtons();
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
    // The backup folder: chosen through an unshown ToolBox (whether one was confirmed), or
    // read from the settings file, else asked for (false when there is none).
    bool ChooseBackupFolder();
    bool LoadBackupFolder();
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

    // The video panel's owner.
    VideoPanelState PanelState() const override;
    void OnPanelCommand(uint32_t commandId) override;
    void OnPanelFullScreen(bool fullScreen) override;
    void OnPanelRepaint() override;

    // The side panels' view of the window.
    QWidget* PanelOwner() override { return this; }
    CObjLayout& PanelLayout() override { return m_layout; }
    int PanelViewMode() const override { return m_play.viewMode; }
    MediaPlayCtrl* PanelPlayer() const override { return m_source.player; }
    CGSensor*& GSensorDlg() override { return m_pGSensorDlg; }
    CColorAdjustDlg*& ColorAdjustDlg() override { return m_pColorAdjustDlg; }
    ColorAdjustValues StoredColorAdjust() const override { return m_play.color; }
    void StoreColorAdjust(const ColorAdjustValues& v) override { m_play.color = v; }
    const GSensorHeader& GSensorHeaderCopy() const override { return m_readouts.gsHeader; }
    const std::vector<GSENSOR_VALENTRY>& GSensorDataCopy() const override {
        return m_readouts.gsData;
    }
    void PanelFocusBack() override { UpdateFileFocus(false); }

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

    // The state, by part.
    SourceState m_source;
    PlaybackState m_play;
    FileListState m_files;
    ReadoutState m_readouts;
    JobState m_jobs;
    SourceChooser m_fnChooseSource;
    UI_SET* m_p_ui_set = &TheUiSet();

    // The controls and side windows.
    kxp::WindowHandle m_hWnd;
    CColorListCtrl m_listFiles;
    CImageList m_imageList;
    CColorCStatic m_display1;
    CColorCStatic m_display2;
    CGridCtrl m_grid;
    CObjLayout m_layout;
    std::array<CVxSkinButton*, kxid::kRunTimeCount> m_ctrlButtons{};
    std::vector<CVxSkinButton*> m_buttons;  // the fixed buttons
    CTextProgressCtrl m_progress;
    CBitmapSlider m_sliderPos;
    CBitmapSlider m_sliderVolume;
    QLabel* m_speaker = nullptr;
    QLabel* m_logo = nullptr;
    CLabelHyperLink* m_hyperLink = nullptr;
    CSplash m_splash;
    uint8_t m_bSplash = 0;
    CMapPanel* m_pMapDlg = nullptr;
    MainWindowMapHost m_mapHost{*this};
    CGSensor* m_pGSensorDlg = nullptr;
    CColorAdjustDlg* m_pColorAdjustDlg = nullptr;
    CSidePanels m_sidePanels{*this};
    CDialogFontScaler m_fontScaler;

    bool m_bDestroyed = false;
    bool m_bInDrain = false;
    std::unique_ptr<CMainJobHost> m_jobHost;
    std::unique_ptr<CGroupJobRunner> m_jobRunner;
};
