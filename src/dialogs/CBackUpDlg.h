#pragma once
// The backup and export dialog: the recordings of the selected group (for a repair every damaged
// recording), ticked by the user, become the group-job records that its host (the main window's
// job runner) starts. Its caption, button texts and list follow the job kind the main window's
// flags ask for: repair, delete, unlock, KML or backup.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <vector>

#include "app/controls/CColorListCtrl.h"
#include "app/controls/CImageList.h"
#include "app/controls/CTextProgressCtrl.h"
#include "app/controls/CVxSkinDialog.h"
#include "dialogs/BackupDialogHost.h"

class CBackUpDlg : public CVxSkinDialog {
    Q_OBJECT
public:
    CBackUpDlg(BackupDialogHost& host, QWidget* parent = nullptr);
    ~CBackUpDlg() override;

    // The dialog the main window hands its job runner: made, run modally and gone.
    static void Run(BackupDialogHost& host, QWidget* parent);

    int exec() override;  // OnInitDialog, then the modal run

    void UpdateTexts();
    GroupJobKind JobKind() const { return m_kind; }
    bool JobStarted() const { return m_bJobStarted; }

    // Controls, for the window's tests.
    CColorListCtrl* List() const { return m_list; }
    QCheckBox* AllBox() const { return m_all; }
    QLabel* SizeLabel() const { return m_size; }
    QPushButton* SaveButton() const { return m_save; }

    // The local-time date of a GPS log's first record, as the GPS-log mode compares it.
    static QString GpsLogDate(const GPSLOG_LIST& log);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool OnInitDialog();
    void OnSaveAll(bool checked);
    void OnVideoItemChanged();
    void OnSaveFile();
    void OnGpsLogSave();
    void Warn(uint32_t stringId);

    BackupDialogHost& m_host;
    GroupJobKind m_kind = GroupJobKind::Backup;
    CImageList m_images;
    CColorListCtrl* m_list;
    CColorListCtrl* m_gpsList;
    QRadioButton* m_ch1;
    QRadioButton* m_ch2;
    QRadioButton* m_chBoth;
    QRadioButton* m_videoMode;
    QRadioButton* m_gpsMode;
    CTextProgressCtrl* m_progress;
    QComboBox* m_format;
    QCheckBox* m_all;
    QLabel* m_size;
    QPushButton* m_save;
    QWidget* m_channelGroup;
    std::vector<double> m_sizes;  // one per line of the list
    std::vector<int> m_lineRows;  // the file row each line shows
    bool m_bLockedLines = false;
    bool m_bAll = false;
    bool m_bJobStarted = false;
    bool m_bEnding = false;  // the dialog ends as soon as its start-up is through
    bool m_bFilling = false;
};
