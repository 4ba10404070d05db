#pragma once
// The source dialog: the user chooses what the main window opens, a camera card in one of the
// drives of the drive map (with the card's password when it has one), one recording file, or a
// folder. It opens nothing itself: Apply writes the choice into the main window's SourceChoice
// and ends the dialog with Accepted; the main window then opens it. For a card, Apply also stops
// the old source and gives the card's source name "dez2://N" to controller slot 0.
//
// The drive list, the device-number query and the slot opener also serve without the dialog
// being shown (the main window's start-up, the ToolBox).
#include <QButtonGroup>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <span>
#include <vector>

#include "app/SourceKind.h"
#include "platform/messages/WindowMessage.h"

class KXCtrl;

// One drive of the lists: type 1 = offered for opening; the root is "E:\".
struct STRUCT_DRIVER {
    int32_t type = 0;
    char16_t root[260] = {};
};
using STRUCT_SOURCE = STRUCT_DRIVER;

// The main window's source members that the dialog reads and fills.
struct SourceChoice {
    // Read when the dialog opens: a card refused the empty password, so the password field
    // takes input (m_bCardNeedsPassword).
    bool cardNeedsPassword = false;
    // Roots of the opened card drives (m_openDrives): the first one is preselected; Apply with
    // a card and the close box replace them.
    QStringList openDrives;

    // Filled by Apply.
    SourceKind kind = SourceKind::Card;  // m_cSourceKind: a card, or one file or folder as a list
    STRUCT_DRIVER selDrive;              // m_selDrive
    QString cardPassword;                // m_strCardPassword
    QString volumePath;                  // m_strVolumePath, "\\.\E:"
    QString sourceFile;                  // m_strSourceFile
    QString sourceFolder;                // m_strSourceFolder
    QStringList sourcePaths;             // m_sourcePaths
    // Set by the folder picker (m_bFolderChosen).
    bool folderChosen = false;
};

// The main window's controller slots (m_pCtrl) and how many were given a source (m_nCtrlCount).
struct CtrlSlots {
    std::span<KXCtrl*> ctrl;
    int* count = nullptr;
};

class CSourcegetDlg : public QDialog {
    Q_OBJECT
public:
    // Control ids of the dialog.
    enum : int {
        IDC_SRC_DISK = 1038,
        IDC_SRC_DRIVES = 1049,
        IDC_SRC_PASSWORD = 1025,
        IDC_SRC_FILE = 1109,
        IDC_SRC_FILEPATH = 1093,
        IDC_SRC_BROWSE_FILE = 1000,
        IDC_SRC_PATH = 1094,
        IDC_SRC_FOLDER = 1036,
        IDC_SRC_BROWSE_FOLDER = 1001,
        IDC_SRC_APPLY = 1005,
    };

    // choice stays the caller's; it must outlive the dialog.
    CSourcegetDlg(SourceChoice* choice, CtrlSlots ctrlSlots, QWidget* parent = nullptr);

    // Accepted after Apply, Rejected after the close box or Esc.
    int DoModal() { return exec(); }

    // The offered drives into Sources(); returns 1.
    int LoadDriveList();
    const std::vector<STRUCT_DRIVER>& Drives() const { return m_drives; }
    const std::vector<STRUCT_SOURCE>& Sources() const { return m_sources; }
    // The removable drives of the drive map, A: left out; true.
    static bool GetLogicalDriveStrings(std::vector<STRUCT_DRIVER>& drives);
    // The physical drive number and partition of a drive letter: 1, or 0 (outputs untouched).
    static int GetDeviceNumber(char16_t letter, int* device, int* partition);
    // Gives the source name to slot index (made when empty); index moves on past it.
    static void OpenSourceSlot(CtrlSlots ctrlSlots, int& index, const QString& name);

    // The checks the main window runs on the card the dialog chose, before it opens it: no card
    // drive gives string 302; a card that refuses the password or cannot be opened gives the
    // system's text for the cause. True when the card may be opened.
    static bool CheckChosenCard(const SourceChoice& choice, KXCtrl* ctrl, kxp::WindowHandle owner);
    // True when the card in the drive accepts the password; no message.
    static bool CheckCardPassword(KXCtrl* ctrl, const QString& drive, const QString& password);
    // The same check; a refusal shows the system's text for its cause.
    static bool CheckCardAccess(KXCtrl* ctrl, const QString& drive, const QString& password);

    SourceKind Kind() const { return m_cKind; }

public slots:
    void OnApply();
    void OnSelectDisk();
    void OnSelectFile();
    void OnSelectPath();
    void OnBrowseFile();
    void OnBrowseFolder();
    void OnSelChangeDrive(int index);

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void OnInitDialog();
    void SetTexts();
    void OnClose();
    void CopyOfferedDrives();
    void Finish();
    void CheckOnly(QRadioButton* which);

    SourceChoice* m_pChoice;
    CtrlSlots m_slots;
    std::vector<STRUCT_DRIVER> m_drives;
    std::vector<STRUCT_SOURCE> m_sources;
    QRadioButton* m_btnDisk;
    QRadioButton* m_btnFile;
    QComboBox* m_comboDrive;
    QRadioButton* m_btnPath;
    QPushButton* m_btnApply;
    QLineEdit* m_editPassword;
    QLineEdit* m_editFile;
    QLineEdit* m_editFolder;
    QPushButton* m_btnBrowseFile;
    QPushButton* m_btnBrowseFolder;
    QLabel* m_labelPassword;
    SourceKind m_cKind = SourceKind::Card;
};
