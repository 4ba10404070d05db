#include "dialogs/CFormatDlg.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QTimer>
#include <ctime>

#include "app/controls/CDialogFontScaler.h"
#include "app/controls/ControlId.h"
#include "app/settings/SettingsFile.h"
#include "engine/KX.h"
#include "platform/DriveMap.h"
#include "platform/MessageBox.h"
#include "platform/TimeZone.h"
#include "platform/qt/QtFileDialogs.h"
#include "platform/qt/QtPlatformServices.h"
#include "storage/card/CardLayout.h"

namespace {
template <class W>
W* Named(W* w, int id) {
    SetControlId(w, id);
    w->setObjectName(QString::number(id));
    return w;
}

QString Str(uint32_t id) {
    return LoadLangString(id);
}
}  // namespace

CFormatDlg::CFormatDlg(ToolBoxHost& host, QWidget* parent) : QDialog(parent), m_host(host) {
    setWindowTitle(QStringLiteral("ToolBox"));
    m_formatGroup = Named(new QGroupBox(this), 1037);
    m_formatGroup->setGeometry(9, 5, 330, 145);
    m_drives = Named(new QComboBox(this), 1049);
    m_drives->setGeometry(15, 28, 160, 26);
    m_format = Named(new QPushButton(this), 1029);
    m_format->setGeometry(15, 70, 160, 30);
    m_upload = Named(new QPushButton(this), 1103);
    m_upload->setGeometry(15, 110, 160, 30);

    m_passwordGroup = Named(new QGroupBox(this), 1040);
    m_passwordGroup->setGeometry(351, 5, 345, 145);
    m_oldLabel = Named(new QLabel(this), 1045);
    m_newLabel = Named(new QLabel(this), 1046);
    m_confirmLabel = Named(new QLabel(this), 1047);
    m_old = Named(new QLineEdit(this), 1024);
    m_new = Named(new QLineEdit(this), 1025);
    m_confirm = Named(new QLineEdit(this), 1033);
    // The labels get the room the longer translations of "Confirm New Password:" need; a
    // password needs less.
    int y = 28;
    for (auto [label, edit] :
         {std::pair{m_oldLabel, m_old}, {m_newLabel, m_new}, {m_confirmLabel, m_confirm}}) {
        label->setGeometry(360, y, 180, 24);
        edit->setGeometry(545, y, 140, 24);
        edit->setEchoMode(QLineEdit::Password);
        y += 30;
    }
    m_setPassword = Named(new QPushButton(this), 1000);
    m_setPassword->setGeometry(545, 115, 140, 28);

    m_mapGroup = Named(new QGroupBox(this), 1128);
    m_mapGroup->setGeometry(10, 160, 150, 115);
    m_map = Named(new QComboBox(this), 1126);
    m_map->setGeometry(15, 180, 140, 26);
    m_mapApply = Named(new QPushButton(this), 1127);
    m_mapApply->setGeometry(45, 210, 80, 28);

    m_showInfo = Named(new QCheckBox(this), 1034);
    m_showInfo->setGeometry(15, 245, 140, 24);
    m_showInfo->hide();

    m_speedGroup = Named(new QGroupBox(this), 1132);
    // The speed test's long name in most languages gets all of its box's width.
    m_speedGroup->setGeometry(170, 160, 178, 115);
    m_speed = Named(new QPushButton(this), 1133);
    m_speed->setGeometry(174, 195, 170, 30);

    m_languageGroup = Named(new QGroupBox(this), 1137);
    m_languageGroup->setGeometry(350, 160, 130, 115);
    m_language = Named(new QComboBox(this), 1138);
    m_language->setGeometry(355, 180, 120, 26);
    m_languageApply = Named(new QPushButton(this), 1139);
    m_languageApply->setGeometry(380, 210, 80, 28);

    m_timeZone = Named(new QLabel(this), 1134);
    m_timeZone->setGeometry(490, 175, 210, 24);
    m_about = Named(new QPushButton(this), 1013);
    m_about->setGeometry(540, 210, 100, 28);

    m_progress = Named(new CTextProgressCtrl(this), 1061);
    m_progress->setGeometry(195, 242, 200, 20);
    m_progress->hide();
    // The boxes must not bury the fields they sit on.
    for (QGroupBox* g : {m_formatGroup, m_passwordGroup, m_mapGroup, m_speedGroup, m_languageGroup})
        g->lower();

    connect(m_format, &QPushButton::clicked, this, &CFormatDlg::OnFormatCard);
    connect(m_upload, &QPushButton::clicked, this, &CFormatDlg::OnFwUpload);
    connect(m_setPassword, &QPushButton::clicked, this, &CFormatDlg::OnPasswordSetting);
    connect(m_speed, &QPushButton::clicked, this, &CFormatDlg::OnSpeedTest);
    connect(m_mapApply, &QPushButton::clicked, this, &CFormatDlg::OnMapSelect);
    connect(m_showInfo, &QCheckBox::clicked, this, &CFormatDlg::SaveShowInfo);
    connect(m_languageApply, &QPushButton::clicked, this, &CFormatDlg::OnLanguageSelect);
    connect(m_about, &QPushButton::clicked, this, &CFormatDlg::OnAbout);
    setFixedSize(705, 290);
}

CFormatDlg::~CFormatDlg() {
    if (m_worker.joinable()) m_worker.join();
}

QPushButton* CFormatDlg::Button(int id) const {
    return findChild<QPushButton*>(QString::number(id));
}

int CFormatDlg::exec() {
    OnInitDialog();
    return QDialog::exec();
}

int CFormatDlg::Box(uint32_t stringId, uint32_t type) {
    QString text = Str(stringId);
    if (stringId == 314) {
        const QChar letter = m_drive.empty() ? QChar(u' ') : QChar(m_drive[0]);
        text.replace(QStringLiteral("%c"), QString(letter));
    }
    return kxp::AppMessageBox(kxp::FromQString(text), type);
}

void CFormatDlg::ShowBoxes(const std::vector<CardOperations::Box>& boxes) {
    for (const CardOperations::Box& b : boxes) Box(b.stringId, kxp::MB_OK | b.icon);
}

std::u16string CFormatDlg::DriveText() const {
    return kxp::FromQString(m_drives->currentText());
}

void CFormatDlg::OnInitDialog() {
    // Laid out at 96 dots per inch: the layout's fonts in pixels, whatever the desktop's scaling.
    CDialogFontScaler scaler;
    scaler.ApplyFonts(this, ShellDialogLayout());
    m_bInitDone = true;
    m_progress->hide();
    FillDriveCombo();
    m_progress->SetTextBkColor(255);
    m_progress->SetBarColor(0xFF0000);
    // A card that opens without a password has no old password to ask for.
    for (const kxp::DriveEntry& e : kxp::DriveMap::Instance().Entries()) {
        const std::u16string root = {char16_t(e.letter), u':', u'\\'};
        if (CheckCardPassword(root, u"")) {
            m_bNoPassword = true;
            m_old->setEnabled(false);
            break;
        }
    }
    m_langRows.clear();
    for (const LANGUAGE_ITEM& row : LanguageTable) {
        if (!row.offered) continue;
        m_langRows.push_back(row);
        m_language->addItem(QString::fromUtf16(row.name));
    }
    uint16_t lang = UiLangId();
    SelectLanguageRow(lang);
    SetUiLangId(lang);
    for (size_t i = 0; i < m_langRows.size(); ++i)
        if (m_langRows[i].langId == lang) m_language->setCurrentIndex(int(i));
    UpdateTexts();
    LoadMapSettings();

    m_bAutoFormat = false;
    if (m_host.StartCommand() == 'f') {
        const char letter = m_host.StartDrive();
        m_host.ClearStartCommand();
        for (int i = 0; letter && i < m_drives->count(); ++i) {
            const QString entry = m_drives->itemText(i);
            if (!entry.isEmpty() && entry[0].toUpper() == QChar(letter).toUpper()) {
                m_drives->setCurrentIndex(i);
                m_bAutoFormat = true;
                QTimer::singleShot(0, this, &CFormatDlg::OnStartFormat);
                break;
            }
        }
    }
}

void CFormatDlg::FillDriveCombo() {
    m_drives->clear();
    const QStringList open = m_host.OpenDrives();
    for (const kxp::DriveEntry& e : kxp::DriveMap::Instance().Entries()) {
        if (!e.removable || e.letter == 'A') continue;
        const QString root = QStringLiteral("%1:\\").arg(QChar(e.letter));
        m_drives->addItem(root);
        if (open.isEmpty()) {
            m_drives->setCurrentIndex(0);
        } else if (root == open.first()) {
            m_drives->setCurrentIndex(m_drives->count() - 1);
        }
    }
}

void CFormatDlg::UpdateTexts() {
    setWindowTitle(Str(431));
    m_formatGroup->setTitle(Str(432));
    m_format->setText(Str(433));
    m_upload->setText(Str(434));
    m_passwordGroup->setTitle(Str(442));
    m_oldLabel->setText(Str(443));
    m_newLabel->setText(Str(444));
    m_confirmLabel->setText(Str(445));
    m_setPassword->setText(Str(441));
    m_mapGroup->setTitle(Str(117));
    m_mapApply->setText(Str(129));
    m_showInfo->setText(Str(449));
    m_speedGroup->setTitle(Str(122));
    m_speed->setText(Str(122));
    m_languageGroup->setTitle(Str(155));
    m_languageApply->setText(Str(129));
    m_about->setText(Str(452));

    const int hours = CardOperations::TimeZoneHours(kxp::StandardBiasMinutes());
    m_host.SetTimeZone(hours);
    m_timeZone->setText(CardOperations::TimeZoneLabel(Str(134), hours));

    const auto entries = CardOperations::MapEntries(Str(446), Str(118), Str(162));
    m_map->clear();
    for (const QString& e : entries) m_map->addItem(e);
    const int provider = m_host.MapProvider();
    m_map->setCurrentIndex(provider >= 0 && provider < 3 ? provider : -1);
}

bool CFormatDlg::WriteTest() {
    // The card must take writes before anything is asked or written.
    if (CardOperations::CardWritable(DriveText())) return true;
    Box(310, kxp::MB_OK | kxp::MB_ICONWARNING);
    return false;
}

bool CFormatDlg::SelectBackupFolder() {
    const QString start = SettingsFile::ReadString(u"FolderPath", u"Path", QString()).left(260);
    const QString chosen =
        kxp::FileDialogs().PickFolder(isVisible() ? this : nullptr, Str(335), start);
    if (chosen.isEmpty()) return false;
    const QString folder = CardOperations::WithSeparator(chosen);
    if (!SettingsFile::WriteString(u"FolderPath", u"Path", folder)) {
        Box(310, kxp::MB_OK | kxp::MB_ICONWARNING);
        return true;
    }
    m_host.GetFolderPath();
    return true;
}

void CFormatDlg::OnRepair() {
    m_host.RunRepair();
}

bool CFormatDlg::CheckCardPassword(const std::u16string& drive, const std::u16string& password) {
    return KX_CheckCardPassword(m_host.Controller(), drive.c_str(), password.c_str()) == 0;
}

bool CFormatDlg::CheckCardAccess(const std::u16string& drive, const std::u16string& password) {
    const int code = KX_CheckCardPassword(m_host.Controller(), drive.c_str(), password.c_str());
    m_drive = drive;
    ShowBoxes(CardOperations::ResultBoxes(CardOp::CheckAccess, code));
    return code == 0;
}

void CFormatDlg::SetWorkerControls(bool enable) {
    for (QWidget* w : std::initializer_list<QWidget*>{m_format, m_upload, m_setPassword})
        w->setEnabled(enable);
}

void CFormatDlg::OnStartFormat() {
    show();
    repaint();
    OnFormatCard();
}

void CFormatDlg::OnFormatCard() {
    if (WorkerRunning() || !WriteTest()) return;
    if (m_drives->currentIndex() < 0) return;
    m_drive = DriveText();
    if (!m_bAutoFormat) {
        if (m_drive.empty()) return;
        if (Box(308, kxp::MB_YESNO | kxp::MB_DEFBUTTON2 | kxp::MB_ICONQUESTION) != kxp::IDYES)
            return;
    }
    m_progress->setGeometry(195, 242, 200, 20);
    m_host.CloseSource();
    SetWorkerControls(false);
    m_progress->SetPos(0);
    m_progress->show();
    StartWorker(Worker::Format);
}

void CFormatDlg::OnRemoveFormat() {
    if (WorkerRunning() || !WriteTest()) return;
    if (m_drives->currentIndex() < 0) return;
    m_drive = DriveText();
    if (m_drive.empty()) return;
    if (Box(325, kxp::MB_YESNO | kxp::MB_DEFBUTTON2 | kxp::MB_ICONQUESTION) != kxp::IDYES) return;
    m_host.CloseSource();
    SetWorkerControls(false);
    m_progress->show();
    StartWorker(Worker::RemoveFormat);
}

void CFormatDlg::OnSpeedTest() {
    if (WorkerRunning() || m_drives->currentIndex() < 0) return;
    setEnabled(false);
    m_drive = DriveText();
    m_progress->setGeometry(10, 250, 685, 20);
    m_progress->SetPos(0);
    m_progress->show();
    StartWorker(Worker::SpeedTest);
}

void CFormatDlg::ProgressCallback(void* user, int percent) {
    auto* self = static_cast<CFormatDlg*>(user);
    // On the worker: the bar is set on the dialog's own thread.
    QMetaObject::invokeMethod(
        self, [self, percent] { self->m_progress->SetPos(percent); }, Qt::QueuedConnection);
}

void CFormatDlg::StartWorker(Worker kind) {
    if (m_worker.joinable()) m_worker.join();
    m_workerRunning = true;
    KXCtrl* ctrl = m_host.Controller();
    const std::u16string drive = m_drive;
    m_worker = std::thread([this, kind, ctrl, drive] {
        bool ok = false;
        int code = 0;
        CardSpeedResult speed;
        switch (kind) {
            case Worker::Format: {
                std::vector<uint8_t> boot(cardlayout::kBootAreaBytes);
                cardlayout::BuildBootTemplate(boot.data());
                ok = KX_FormatCard(ctrl, drive.c_str(), boot.data(),
                                   static_cast<uint32_t>(boot.size()), &ProgressCallback, this,
                                   &code);
                break;
            }
            case Worker::RemoveFormat:
                ok = KX_FormatCardFat32(ctrl, drive.c_str(), &ProgressCallback, this);
                break;
            case Worker::SpeedTest:
                code = KX_TestCardSpeed(ctrl, drive.c_str(), &ProgressCallback, this, &speed);
                ok = code == 0;
                break;
        }
        QMetaObject::invokeMethod(
            this, [this, kind, ok, code, speed] { OnWorkerDone(kind, ok, code, speed); },
            Qt::QueuedConnection);
    });
}

void CFormatDlg::OnWorkerDone(Worker kind, bool ok, int code, CardSpeedResult speed) {
    if (m_worker.joinable()) m_worker.join();
    m_workerRunning = false;
    if (kind == Worker::SpeedTest) {
        if (ok) {
            const std::string text =
                CDiskSystem::FormatSpeedText(Str(132).toStdString(), Str(133).toStdString(), speed);
            kxp::AppMessageBox(kxp::FromQString(QString::fromStdString(text)),
                               kxp::MB_OK | kxp::MB_ICONINFORMATION);
        } else {
            ShowBoxes(CardOperations::ResultBoxes(CardOp::SpeedTest, code));
        }
        m_progress->hide();
        setEnabled(true);
        return;
    }
    ShowBoxes(CardOperations::ResultBoxes(
        kind == Worker::Format ? CardOp::Format : CardOp::RemoveFormat, code, ok));
    m_bFinished = true;
    // As the boxes said: the program ends after a format, whatever its outcome.
    OnClose();
    m_host.Exit();
}

void CFormatDlg::UploadFirmware(int slot) {
    m_drive = DriveText();
    if (!WriteTest()) return;
    if (m_drive.empty()) return;
    if (Box(311, kxp::MB_YESNO | kxp::MB_DEFBUTTON2 | kxp::MB_ICONQUESTION) != kxp::IDYES) return;
    const QString path = kxp::FileDialogs().OpenFile(
        this, Str(334), QStringLiteral("BIN files(*.bin)|*.bin;bin|*.*|"));
    if (path.isEmpty()) return;
    CardOperations::Firmware fw;
    if (!CardOperations::LoadFirmware(path.toStdString(), &fw)) {
        Box(313, kxp::MB_OK | kxp::MB_ICONWARNING);
        return;
    }
    const int code =
        KX_UploadFirmware(m_host.Controller(), m_drive.c_str(), fw.image.data(),
                          static_cast<uint32_t>(fw.image.size()), fw.whole, fw.part, slot);
    ShowBoxes(CardOperations::ResultBoxes(CardOp::Firmware, code));
    OnClose();
}

void CFormatDlg::OnPasswordSetting() {
    const QString oldPw = m_old->text(), newPw = m_new->text(), confirm = m_confirm->text();
    if (const uint32_t refused =
            CardOperations::CheckPasswordForm(m_bNoPassword, oldPw, newPw, confirm)) {
        Box(refused, kxp::MB_OK | kxp::MB_ICONINFORMATION);
        return;
    }
    m_drive = DriveText();
    if (!WriteTest()) return;
    const int code =
        KX_ChangeCardPassword(m_host.Controller(), m_drive.c_str(), kxp::FromQString(oldPw).c_str(),
                              kxp::FromQString(newPw).c_str());
    m_old->clear();
    m_new->clear();
    m_confirm->clear();
    if (code == 0) m_old->setEnabled(!newPw.isEmpty());
    ShowBoxes(CardOperations::ResultBoxes(CardOp::Password, code));
}

void CFormatDlg::OnDeviceSetting(int resolution, int frameRate, int tvOutput, int microphone, int x,
                                 int y, int z) {
    m_drive = DriveText();
    if (!WriteTest()) return;
    const int code = KX_WriteCardSettings(m_host.Controller(), m_drive.c_str(), resolution,
                                          frameRate, tvOutput, microphone, x, y, z);
    ShowBoxes(CardOperations::ResultBoxes(CardOp::DeviceSettings, code));
}

void CFormatDlg::OnTimeZoneSetting(int index) {
    m_drive = DriveText();
    const int code = KX_SetCardTimeZone(m_host.Controller(), m_drive.c_str(), index - 12);
    ShowBoxes(CardOperations::ResultBoxes(CardOp::TimeZone, code));
}

void CFormatDlg::OnTimeCorrect() {
    m_drive = DriveText();
    if (!WriteTest()) return;
    if (m_drives->currentIndex() < 0 || m_drive.empty()) return;
    std::string error;
    const bool ok =
        CardOperations::WriteSetupBin(m_drive, static_cast<int64_t>(std::time(nullptr)), &error);
    ShowBoxes(CardOperations::ResultBoxes(CardOp::TimeCorrect, 0, ok));
}

void CFormatDlg::OnMapSelect() {
    m_host.SetMapProvider(m_map->currentIndex());
}

void CFormatDlg::LoadMapSettings() {
    m_showInfo->setChecked(SettingsFile::ReadString(u"GoogleMap", u"ShowInfo", QString()) == "1");
}

bool CFormatDlg::SaveShowInfo() {
    const bool show = m_showInfo->isChecked();
    if (!SettingsFile::WriteString(u"GoogleMap", u"ShowInfo", show ? "1" : "0")) {
        Box(310, kxp::MB_OK | kxp::MB_ICONWARNING);
        return false;
    }
    m_host.ShowGpsInfo(show ? 5 : 0);
    return true;
}

void CFormatDlg::OnLanguageSelect() {
    const int row = m_language->currentIndex();
    if (row < 0 || row >= static_cast<int>(m_langRows.size())) return;
    SetUiLangId(m_langRows[row].langId);
    UpdateTexts();
    m_host.LanguageChanged();
}

void CFormatDlg::OnAbout() {
    m_host.ShowAbout();
}

void CFormatDlg::OnClose() {
    if (WorkerRunning()) return;
    if (m_drives->count() > 0) m_host.SetOpenDrives({m_drives->currentText()});
    accept();
}

void CFormatDlg::closeEvent(QCloseEvent* event) {
    event->ignore();
    OnClose();
}

void CFormatDlg::reject() {
    OnClose();
}

void CFormatDlg::keyPressEvent(QKeyEvent* event) {
    // Esc and Enter never end the ToolBox while a worker runs.
    if (WorkerRunning() && (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return ||
                            event->key() == Qt::Key_Enter)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
