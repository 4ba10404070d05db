#include "dialogs/CBackUpDlg.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QSignalBlocker>
#include <algorithm>
#include <ctime>

#include "app/controls/CDialogFontScaler.h"
#include "app/controls/ControlId.h"
#include "app/controls/SkinTable.h"
#include "app/settings/LangStrings.h"
#include "app/settings/StringIds.h"
#include "platform/messages/MessageBox.h"
#include "platform/qt/QtPlatformServices.h"

namespace {
constexpr int kTemplate = 186;

// Gives an empty string when the time cannot be converted. The patterns used here yield only
// digits and separators, so Latin-1 is enough and the buffer has ample room.
QString LocalText(int64_t seconds, const char* pattern) {
    const time_t t = static_cast<time_t>(seconds);
    struct tm local {};
    char buf[64] = {};
    if (!localtime_r(&t, &local)) return {};
    std::strftime(buf, sizeof buf, pattern, &local);
    return QString::fromLatin1(buf);
}

// Returns the widget under its own type, so creating, naming and assigning fit in one expression.
template <class W>
W* Named(W* w, int id) {
    SetControlId(w, id);
    w->setObjectName(QString::number(id));
    return w;
}
}  // namespace

CBackUpDlg::CBackUpDlg(BackupDialogHost& host, QWidget* parent)
    : CVxSkinDialog(kTemplate, parent), m_host(host) {
    setFixedSize(600, 330);
    m_list = Named(new CColorListCtrl(this), 1019);
    m_list->setGeometry(10, 10, 400, 310);
    m_gpsList = Named(new CColorListCtrl(this), 1022);
    m_gpsList->setGeometry(10, 10, 400, 310);
    m_gpsList->hide();

    m_channelGroup = Named(new QGroupBox(this), 1131);
    m_channelGroup->setGeometry(420, 100, 170, 100);
    m_ch1 = Named(new QRadioButton(m_channelGroup), 1094);
    m_ch2 = Named(new QRadioButton(m_channelGroup), 1129);
    m_chBoth = Named(new QRadioButton(m_channelGroup), 1130);
    m_ch1->setGeometry(10, 20, 150, 20);
    m_ch2->setGeometry(10, 45, 150, 20);
    m_chBoth->setGeometry(10, 70, 150, 20);
    QGroupBox* modeGroup = Named(new QGroupBox(this), 1139);
    modeGroup->setGeometry(420, 210, 170, 60);
    m_videoMode = Named(new QRadioButton(modeGroup), 1137);
    m_gpsMode = Named(new QRadioButton(modeGroup), 1138);
    m_videoMode->setText(QStringLiteral("Video List"));
    m_gpsMode->setText(QStringLiteral("Gps Log Export"));
    m_videoMode->setGeometry(10, 15, 150, 20);
    m_gpsMode->setGeometry(10, 35, 150, 20);
    m_videoMode->setChecked(true);
    modeGroup->hide();

    m_progress = Named(new CTextProgressCtrl(this), 1061);
    m_progress->setGeometry(420, 280, 170, 16);
    m_progress->hide();
    m_format = Named(new QComboBox(this), 1049);
    m_format->hide();

    m_all = Named(new QCheckBox(this), 1020);
    m_all->setGeometry(425, 20, 165, 22);
    m_size = Named(new QLabel(this), 1034);
    m_size->setGeometry(425, 55, 165, 22);
    m_save = Named(new QPushButton(this), 1003);
    m_save->setGeometry(440, 280, 130, 30);

    connect(m_all, &QCheckBox::clicked, this, &CBackUpDlg::OnSaveAll);
    connect(m_list, &QTreeWidget::itemChanged, this, [this] { OnVideoItemChanged(); });
    connect(m_save, &QPushButton::clicked, this, &CBackUpDlg::OnSaveFile);
}

void CBackUpDlg::Run(BackupDialogHost& host, QWidget* parent) {
    CBackUpDlg dlg(host, parent);
    dlg.exec();
}

CBackUpDlg::~CBackUpDlg() {
    // Without a started job the main window is back in its plain state.
    if (!m_bJobStarted) m_host.ClearDialogFlags();
}

void CBackUpDlg::UpdateTexts() {
    setWindowTitle(LoadLangString(kxstr::kBackUp));
    m_save->setText(LoadLangString(kxstr::kSaveFile));
    m_all->setText(LoadLangString(kxstr::kSaveAll));
    static_cast<QGroupBox*>(m_channelGroup)->setTitle(LoadLangString(kxstr::kChannelSelection));
    m_ch1->setText(LoadLangString(kxstr::kChannel1));
    m_ch2->setText(LoadLangString(kxstr::kChannel2));
    m_chBoth->setText(LoadLangString(kxstr::kChannel12));
}

void CBackUpDlg::Warn(uint32_t stringId) {
    kxp::MessageBox(kxp::WindowHandle{}, kxp::FromQString(LoadLangString(stringId)),
                    kxp::FromQString(LoadLangString(kxstr::kWarning)),
                    kxp::MB_OK | kxp::MB_ICONWARNING);
}

int CBackUpDlg::exec() {
    if (!OnInitDialog()) return QDialog::Rejected;
    return CVxSkinDialog::exec();
}

bool CBackUpDlg::OnInitDialog() {
    // Laid out at 96 dots per inch: the layout's fonts in pixels, whatever the desktop's scaling.
    CDialogFontScaler scaler;
    scaler.ApplyFonts(this, ShellDialogLayout());
    m_bLockedLines = false;
    m_progress->SetRange(0, 100);
    m_progress->SetPos(0);
    m_format->addItem(QStringLiteral("REC files"));
    m_format->addItem(QStringLiteral("AVI files"));
    m_format->setCurrentIndex(0);
    UpdateTexts();

    // The kind, as the main window's flags ask for it.
    m_kind = m_host.Kind();
    struct Texts {
        uint32_t caption, button, all;
        const char* size;
    };
    Texts t{};
    switch (m_kind) {
        case GroupJobKind::Repair:
            t = {kxstr::kRepair, kxstr::kRepair, kxstr::kRepairAll, "?   MB"};
            break;
        case GroupJobKind::Delete:
            t = {kxstr::kDelete, kxstr::kDelete, kxstr::kDeleteAll, "0   MB"};
            break;
        case GroupJobKind::Unlock:
            t = {kxstr::kUnlock, kxstr::kUnlock, kxstr::kUnlockAll, "0   MB"};
            break;
        case GroupJobKind::Kml:
            t = {kxstr::kOutputKml, kxstr::kOutputKml, kxstr::kOutputAll, nullptr};
            break;
        case GroupJobKind::Backup:
            t = {kxstr::kBackUp, kxstr::kSaveFile, kxstr::kSaveAll, "0   MB"};
            break;
    }
    setWindowTitle(LoadLangString(t.caption));
    m_save->setText(LoadLangString(t.button));
    m_all->setText(LoadLangString(t.all));
    if (t.size) {
        m_size->setText(QString::fromLatin1(t.size));
    } else {
        m_size->hide();
    }

    m_list->setColumnCount(3);
    m_list->setHeaderLabels({LoadLangString(kxstr::kId), LoadLangString(kxstr::kStartTime),
                             LoadLangString(kxstr::kEndTime)});
    m_list->setColumnWidth(0, 80);
    m_list->setColumnWidth(1, 120);
    m_list->setColumnWidth(2, 130);
    m_list->setRootIsDecorated(false);
    m_list->InitHeader();
    m_list->SetTextColor(0x000000);
    m_images.Create(kxskin::kImageList, 16, 0x000000);

    const int sel = m_host.SelectedGroup();
    if (sel == -1) {
        if (m_kind != GroupJobKind::Repair) Warn(kxstr::kSelectFile);
        m_bEnding = true;
    }

    m_bFilling = true;
    const std::vector<FileRowInfo>& rows = m_host.Rows();
    int number = 0;
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const FileRowInfo& row = rows[r];
        const bool take = m_kind == GroupJobKind::Repair   ? row.damaged != 0
                          : m_kind == GroupJobKind::Unlock ? row.group == sel && row.IsLocked()
                                                           : row.group == sel;
        if (!take) continue;
        auto* item = new QTreeWidgetItem(m_list);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, Qt::Unchecked);
        item->setText(1, LocalText(row.start, "%Y/%m/%d %H:%M:%S"));
        if (m_kind == GroupJobKind::Repair) {
            item->setText(0, QString::number(row.group + 1));
            item->setText(2, QStringLiteral("??: ??: ??"));
            item->setIcon(0, m_images.GetImage(0));
            m_sizes.push_back(row.duration);
        } else {
            item->setText(0, QStringLiteral("G%1-%2").arg(sel + 1).arg(++number));
            item->setText(2, LocalText(row.end, "%Y/%m/%d %H:%M:%S"));
            item->setIcon(0, m_images.GetImage(row.IsLocked() ? 1 : 0));
            m_sizes.push_back(double(row.sizeMiB));
        }
        m_lineRows.push_back(r);
        if (m_kind == GroupJobKind::Unlock) m_bLockedLines = true;
    }
    m_bFilling = false;
    // The widths above are the least; a wider font still shows whole times.
    for (int c = 0; c < 3; ++c) {
        const int least = m_list->columnWidth(c);
        m_list->resizeColumnToContents(c);
        m_list->setColumnWidth(c, std::max(least, m_list->columnWidth(c)));
    }
    m_chBoth->setChecked(true);
    m_channelGroup->hide();
    return !m_bEnding;
}

void CBackUpDlg::OnSaveAll(bool checked) {
    // With the signals blocked the total is worked out once, by the call at the end, instead of
    // once for each row.
    QSignalBlocker block(m_list);
    for (int i = 0; i < m_list->topLevelItemCount(); ++i)
        m_list->topLevelItem(i)->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
    if (checked) m_bAll = true;
    OnVideoItemChanged();
}

void CBackUpDlg::OnVideoItemChanged() {
    if (m_bFilling) return;
    std::vector<bool> ticked;
    for (int i = 0; i < m_list->topLevelItemCount(); ++i)
        ticked.push_back(m_list->topLevelItem(i)->checkState(0) == Qt::Checked);
    // One unticked row takes back the "all" state. It does not work the other way: ticking the
    // rows one by one leaves the box unchecked.
    if (m_bAll && std::find(ticked.begin(), ticked.end(), false) != ticked.end()) {
        m_all->setChecked(false);
        m_bAll = false;
    }
    m_size->setText(kxp::ToQString(GroupJobRecords::SizeLabel(m_kind, m_sizes, ticked)));
    update();
}

// The year counts from 1900 and the month from 0, so a date that starts 24, 3, 5 becomes 124, 2, 5
// and reads "2024/03/05". A tm_isdst of -1 lets mktime find out whether summer time applies.
QString CBackUpDlg::GpsLogDate(const GPSLOG_LIST& log) {
    struct tm t {};
    t.tm_year = 100 + log.date[0];
    t.tm_mon = log.date[1] - 1;
    t.tm_mday = log.date[2];
    t.tm_hour = log.date[3];
    t.tm_min = log.date[4];
    t.tm_sec = log.date[5];
    t.tm_isdst = -1;
    return LocalText(static_cast<int64_t>(std::mktime(&t)), "%Y/%m/%d");
}

void CBackUpDlg::OnGpsLogSave() {
    std::vector<GPSLOG_LIST> chosen;
    const std::vector<GPSLOG_LIST> logs = m_host.GpsLogs();
    for (int i = 0; i < m_gpsList->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = m_gpsList->topLevelItem(i);
        if (item->checkState(0) != Qt::Checked) continue;
        for (const GPSLOG_LIST& log : logs)
            if (GpsLogDate(log) == item->text(1)) chosen.push_back(log);
    }
    m_host.StartGpsLogJob(chosen);
    accept();
}

void CBackUpDlg::OnSaveFile() {
    if (m_gpsMode->isChecked()) {
        OnGpsLogSave();
        return;
    }
    std::vector<GroupJobRecords::Line> lines;
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        lines.push_back({m_lineRows[i], m_list->topLevelItem(i)->checkState(0) == Qt::Checked});
    }
    std::vector<FileRowInfo>& rows = m_host.Rows();
    GroupJobRecords::DialogTable table = GroupJobRecords::FromDialogLines(
        rows, m_kind, lines, m_host.RestoreFile(), kxp::FromQString(m_host.BackupFolder()));
    if (table.nameTooLong) {
        Warn(kxstr::kSaveFileError);  // the record cannot hold the name; nothing is cut to fit
        return;
    }
    int format = 3;
    if ((m_kind == GroupJobKind::Backup || m_kind == GroupJobKind::Kml) && !m_chBoth->isChecked())
        format = m_ch1->isChecked() ? 1 : 2;
    m_host.SetExportFormat(format);
    if (table.records.empty()) {
        accept();
        return;
    }
    const int n = static_cast<int>(table.records.size());
    m_host.SetExportName(table.lastName);
    m_host.SetJobTable(table.records);
    if (m_host.StartJob(n, table.seconds)) {
        m_host.SetRestoreFile(table.restoreFile);
        // The rows show the recordings unlocked only once the job is under way.
        if (m_bLockedLines)
            for (int r : table.tickedRows) rows[r].lockFlags = 0;
        m_bJobStarted = true;
        accept();
        return;
    }
    Warn(kxstr::kSaveFileError);
}

void CBackUpDlg::closeEvent(QCloseEvent* event) {
    event->accept();
    // Closing the window also ends with Accepted, as does saving with nothing ticked. A caller has
    // to ask JobStarted to learn whether a job runs.
    accept();
}
