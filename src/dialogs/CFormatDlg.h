#pragma once
// The ToolBox: card operations on a removable drive (camera format, firmware upload, card
// password, speed test), the map provider, the UI language, the PC's time zone and About. The
// format and the speed test run on a worker thread; a worker never touches a widget: its
// progress and its result come back to the dialog's thread as queued calls, and the dialog
// cannot be closed while one runs. A format, successful or not, ends the program.
//
// The dialog also carries groups that it hides at start (remove format, device settings, time
// zone, time correction, map window, backup folder, repair, auto play) and two that lie below its
// visible area: the firmware slots, whose buttons the keyboard still reaches, and the group the
// speed test's progress bar is placed under. Short-lived unshown objects also serve the main
// window: the backup folder choice, the repair routine and the two card checks.
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <array>
#include <atomic>
#include <thread>
#include <vector>

#include "app/controls/CTextProgressCtrl.h"
#include "app/settings/LangStrings.h"
#include "dialogs/CardOperations.h"
#include "dialogs/ToolBoxHost.h"

struct CardSpeedResult;

class CFormatDlg : public QDialog {
    Q_OBJECT
public:
    explicit CFormatDlg(ToolBoxHost& host, QWidget* parent = nullptr);
    ~CFormatDlg() override;  // waits for a worker that still runs

    int exec() override;  // OnInitDialog, then the modal run
    void OnInitDialog();
    void UpdateTexts();
    void FillDriveCombo();

    // --- the main window's uses of an unshown ToolBox ---
    // The folder picker; stores the folder and lets the main window re-read it. Returns
    // m_bFolderChosen.
    bool SelectBackupFolder();
    void OnRepair();
    bool CheckCardPassword(const std::u16string& drive, const std::u16string& password);
    bool CheckCardAccess(const std::u16string& drive, const std::u16string& password);

    // --- the operations of the buttons ---
    void OnFormatCard();
    void OnStartFormat();  // a command-line format: shown, then formatted without a question
    void OnFwUpload() { UploadFirmware(0); }
    void OnFwUpload120() { UploadFirmware(120); }
    void OnFwUpload125() { UploadFirmware(125); }
    void OnPasswordSetting();
    void OnSpeedTest();
    void OnMapSelect();
    // Box 1034: stores the GPS-information choice and shows or hides the window's readouts.
    bool SaveShowInfo();
    void OnLanguageSelect();
    void OnAbout();
    // --- the operations of the hidden groups ---
    void OnRemoveFormat();
    // The device settings as the group's boxes and sliders hold them.
    void OnDeviceSetting();
    // The time zone chosen in the group's list: entry i stands for i - 12 hours.
    void OnTimeZoneSetting();
    void OnTimeCorrect();
    // Button 1031: the map panel shown, the ToolBox ended.
    void OnShowWindow();
    // Box 1032: stores [GoogleMap] Enable as the box shows it.
    bool SaveMapEnable();
    void LoadBackupFolder();

    bool WorkerRunning() const { return m_workerRunning.load(); }
    bool NoPassword() const { return m_bNoPassword; }
    bool AutoFormat() const { return m_bAutoFormat; }
    void OnClose();  // closes unless a worker runs

    // Controls, for the window's tests.
    QComboBox* DriveCombo() const { return m_drives; }
    QPushButton* Button(int id) const;
    // Any control by its id.
    QWidget* Item(int id) const;
    QLineEdit* OldPassword() const { return m_old; }
    QLineEdit* NewPassword() const { return m_new; }
    QLineEdit* ConfirmPassword() const { return m_confirm; }
    QComboBox* MapCombo() const { return m_map; }
    QCheckBox* ShowInfoBox() const { return m_showInfo; }
    QComboBox* LanguageCombo() const { return m_language; }
    QLabel* TimeZoneLabel() const { return m_timeZone; }
    CTextProgressCtrl* Progress() const { return m_progress; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    enum class Worker { Format, RemoveFormat, SpeedTest };
    int Box(uint32_t stringId, uint32_t type);
    void ShowBoxes(const std::vector<CardOperations::Box>& boxes);
    bool WriteTest();
    void LoadMapSettings();
    std::u16string DriveText() const;
    void UploadFirmware(int slot);
    void StartWorker(Worker kind);
    void OnWorkerDone(Worker kind, bool ok, int code, CardSpeedResult result);
    static void ProgressCallback(void* user, int percent);
    void SetWorkerControls(bool enable);
    void BuildHiddenGroups();
    void BuildOffscreenGroups();
    void SetItemText(int id, const QString& text);

    ToolBoxHost& m_host;
    std::thread m_worker;
    std::atomic<bool> m_workerRunning{false};
    std::u16string m_drive;  // the drive of the running operation
    bool m_bFinished = false;
    bool m_bAutoFormat = false;
    bool m_bNoPassword = false;
    bool m_bInitDone = false;
    std::vector<LANGUAGE_ITEM> m_langRows;

    QGroupBox* m_formatGroup;
    QComboBox* m_drives;
    QPushButton* m_format;
    QPushButton* m_upload;
    QGroupBox* m_passwordGroup;
    QLabel* m_oldLabel;
    QLabel* m_newLabel;
    QLabel* m_confirmLabel;
    QLineEdit* m_old;
    QLineEdit* m_new;
    QLineEdit* m_confirm;
    QPushButton* m_setPassword;
    QGroupBox* m_mapGroup;
    QComboBox* m_map;
    QPushButton* m_mapApply;
    QCheckBox* m_showInfo;  // of the map-window group, which the ToolBox keeps hidden
    QGroupBox* m_speedGroup;
    QPushButton* m_speed;
    QGroupBox* m_languageGroup;
    QComboBox* m_language;
    QPushButton* m_languageApply;
    QLabel* m_timeZone;
    QPushButton* m_about;
    CTextProgressCtrl* m_progress;

    // Below the visible area.
    QGroupBox* m_slotGroup;
    QPushButton* m_upload120;
    QPushButton* m_upload125;
    QGroupBox* m_speedPlace;  // 1048: the speed test's progress bar goes under it
    // Hidden at start.
    QPushButton* m_removeFormat;
    QComboBox* m_tvOut;
    QComboBox* m_resolution;
    QComboBox* m_frameRate;
    QComboBox* m_microphone;
    std::array<QSlider*, 3> m_sensitivity{};
    std::array<QLineEdit*, 3> m_sensitivityValue{};
    QPushButton* m_setDevice;
    QComboBox* m_zoneList;
    QPushButton* m_setZone;
    QComboBox* m_autoPlay;
    QPushButton* m_showWindow;
    QCheckBox* m_defaultVisible;
    QLineEdit* m_folder;
    QPushButton* m_selectFolder;
    QPushButton* m_repair;
    QDateTimeEdit* m_date;
    QDateTimeEdit* m_time;
    QPushButton* m_timeCorrect;
    std::vector<QWidget*> m_hiddenAtStart;
};
