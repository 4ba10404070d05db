#include "dialogs/CFormatDlg.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QTimer>
#include <ctime>

#include "app/controls/CDialogFontScaler.h"
#include "app/controls/ControlId.h"
#include "app/settings/SettingsFile.h"
#include "app/settings/StringIds.h"
#include "engine/KX.h"
#include "platform/disk/DriveMap.h"
#include "platform/messages/MessageBox.h"
#include "platform/qt/QtFileDialogs.h"
#include "platform/qt/QtPlatformServices.h"
#include "platform/system/TimeZone.h"

namespace {
// The id also becomes the object name, which is what Button searches for.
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
    BuildOffscreenGroups();
    BuildHiddenGroups();
    // The boxes must not bury the fields they sit on.
    for (QGroupBox* g : findChildren<QGroupBox*>()) g->lower();

    connect(m_format, &QPushButton::clicked, this, &CFormatDlg::OnFormatCard);
    connect(m_upload120, &QPushButton::clicked, this, &CFormatDlg::OnFwUpload120);
    connect(m_upload125, &QPushButton::clicked, this, &CFormatDlg::OnFwUpload125);
    connect(m_removeFormat, &QPushButton::clicked, this, &CFormatDlg::OnRemoveFormat);
    connect(m_setDevice, &QPushButton::clicked, this, [this] { OnDeviceSetting(); });
    connect(m_setZone, &QPushButton::clicked, this, [this] { OnTimeZoneSetting(); });
    connect(m_timeCorrect, &QPushButton::clicked, this, &CFormatDlg::OnTimeCorrect);
    connect(m_showWindow, &QPushButton::clicked, this, &CFormatDlg::OnShowWindow);
    connect(m_defaultVisible, &QCheckBox::clicked, this, &CFormatDlg::SaveMapEnable);
    connect(m_selectFolder, &QPushButton::clicked, this, [this] { SelectBackupFolder(); });
    connect(m_repair, &QPushButton::clicked, this, &CFormatDlg::OnRepair);
    for (size_t i = 0; i < m_sensitivity.size(); ++i) {
        QLineEdit* value = m_sensitivityValue[i];
        connect(m_sensitivity[i], &QSlider::valueChanged, value,
                [value](int pos) { value->setText(QString::number(pos)); });
    }
    connect(m_upload, &QPushButton::clicked, this, &CFormatDlg::OnFwUpload);
    connect(m_setPassword, &QPushButton::clicked, this, &CFormatDlg::OnPasswordSetting);
    connect(m_speed, &QPushButton::clicked, this, &CFormatDlg::OnSpeedTest);
    connect(m_mapApply, &QPushButton::clicked, this, &CFormatDlg::OnMapSelect);
    connect(m_showInfo, &QCheckBox::clicked, this, &CFormatDlg::SaveShowInfo);
    connect(m_languageApply, &QPushButton::clicked, this, &CFormatDlg::OnLanguageSelect);
    connect(m_about, &QPushButton::clicked, this, &CFormatDlg::OnAbout);
    setFixedSize(705, 290);
}

// The firmware slots and the place of the speed test's bar lie below the client area that the
// dialog keeps: unseen, but their buttons stay in the keyboard's reach.
void CFormatDlg::BuildOffscreenGroups() {
    m_speedPlace = Named(new QGroupBox(this), 1048);
    m_speedPlace->setGeometry(10, 300, 685, 150);
    m_slotGroup = Named(new QGroupBox(this), 1123);
    m_slotGroup->setGeometry(10, 460, 330, 80);
    m_upload120 = Named(new QPushButton(QStringLiteral("Upload to 120M"), this), 1124);
    m_upload120->setGeometry(20, 490, 150, 30);
    m_upload125 = Named(new QPushButton(QStringLiteral("Upload to 125M"), this), 1125);
    m_upload125->setGeometry(180, 490, 150, 30);
}

// The groups the ToolBox hides at start, further below. Their buttons still run their
// operations, and some of those serve the main window through ToolBoxes it never shows.
void CFormatDlg::BuildHiddenGroups() {
    const auto hidden = [this](auto* w, int id, int x, int y, int width, int height) {
        Named(w, id);
        w->setGeometry(x, y, width, height);
        m_hiddenAtStart.push_back(w);
        return w;
    };
    // Device settings.
    hidden(new QGroupBox(this), 1039, 10, 560, 685, 200);
    hidden(new QLabel(this), 1101, 20, 585, 100, 24);
    m_tvOut = hidden(new QComboBox(this), 1026, 120, 585, 100, 26);
    hidden(new QLabel(this), 1099, 240, 585, 100, 24);
    m_resolution = hidden(new QComboBox(this), 1097, 340, 585, 100, 26);
    hidden(new QLabel(this), 1100, 460, 585, 110, 24);
    m_frameRate = hidden(new QComboBox(this), 1098, 575, 585, 100, 26);
    hidden(new QLabel(this), 1044, 20, 620, 100, 24);
    hidden(new QLabel(this), 1106, 120, 620, 110, 24);
    hidden(new QLabel(this), 1108, 240, 620, 100, 24);
    m_microphone = hidden(new QComboBox(this), 1107, 340, 620, 100, 26);
    hidden(new QLabel(this), 1119, 20, 655, 100, 24);
    const int axisIds[3] = {1112, 1113, 1114};
    const int labelIds[3] = {1122, 1129, 1130};
    const int sliderIds[3] = {1109, 1110, 1111};
    const int valueIds[3] = {1115, 1036, 1116};
    const char* axes[3] = {"X", "Y", "Z"};
    for (int i = 0; i < 3; ++i) {
        const int x = 120 + i * 190;
        hidden(new QLabel(QString::fromLatin1(axes[i]), this), axisIds[i], x, 655, 20, 24);
        hidden(new QLabel(this), labelIds[i], x + 20, 655, 90, 24);
        m_sensitivity[i] = hidden(new QSlider(Qt::Horizontal, this), sliderIds[i], x, 685, 130, 24);
        m_sensitivityValue[i] = hidden(new QLineEdit(this), valueIds[i], x + 135, 685, 40, 24);
        m_sensitivityValue[i]->setReadOnly(true);
    }
    m_setDevice = hidden(new QPushButton(this), 1001, 525, 720, 160, 30);
    // Time zone, auto play.
    hidden(new QGroupBox(this), 1120, 10, 770, 340, 70);
    m_zoneList = hidden(new QComboBox(this), 1117, 20, 795, 230, 26);
    m_setZone = hidden(new QPushButton(this), 1118, 255, 795, 90, 28);
    hidden(new QGroupBox(this), 1131, 360, 770, 335, 70);
    m_autoPlay = hidden(new QComboBox(this), 1135, 370, 795, 150, 26);
    hidden(new QPushButton(this), 1136, 530, 795, 90, 28);
    // Map window, backup folder.
    hidden(new QGroupBox(this), 1041, 10, 850, 340, 100);
    m_showWindow = hidden(new QPushButton(this), 1031, 20, 875, 150, 28);
    m_defaultVisible = hidden(new QCheckBox(this), 1032, 180, 875, 160, 24);
    m_showInfo = hidden(new QCheckBox(this), 1034, 180, 910, 160, 24);
    hidden(new QGroupBox(this), 1038, 360, 850, 335, 100);
    m_folder = hidden(new QLineEdit(this), 1010, 370, 875, 315, 24);
    m_folder->setReadOnly(true);
    m_selectFolder = hidden(new QPushButton(this), 1104, 585, 910, 100, 28);
    // Repair, time correction, remove format.
    hidden(new QGroupBox(this), 1042, 10, 960, 160, 70);
    m_repair = hidden(new QPushButton(this), 1004, 20, 985, 140, 30);
    hidden(new QGroupBox(this), 1154, 180, 960, 340, 70);
    hidden(new QLabel(this), 1043, 190, 985, 70, 24);
    const QDateTime now = QDateTime::currentDateTime();
    m_date = hidden(new QDateTimeEdit(now, this), 1027, 260, 985, 100, 26);
    m_date->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
    m_time = hidden(new QDateTimeEdit(now, this), 1028, 365, 985, 80, 26);
    m_time->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    m_timeCorrect =
        hidden(new QPushButton(QStringLiteral("Time Correct"), this), 1151, 450, 985, 65, 30);
    m_removeFormat = hidden(new QPushButton(this), 1030, 530, 975, 160, 30);
}

CFormatDlg::~CFormatDlg() {
    // Destroying a std::thread that is still joinable terminates the program. The join also keeps
    // the dialog's members alive for as long as the worker uses them.
    if (m_worker.joinable()) m_worker.join();
}

// Null when no push button carries that id.
QPushButton* CFormatDlg::Button(int id) const {
    return findChild<QPushButton*>(QString::number(id));
}

QWidget* CFormatDlg::Item(int id) const {
    return findChild<QWidget*>(QString::number(id));
}

void CFormatDlg::SetItemText(int id, const QString& text) {
    QWidget* w = Item(id);
    if (auto* group = qobject_cast<QGroupBox*>(w)) {
        group->setTitle(text);
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        button->setText(text);
    } else if (auto* label = qobject_cast<QLabel*>(w)) {
        label->setText(text);
    }
}

int CFormatDlg::exec() {
    OnInitDialog();
    return QDialog::exec();
}

int CFormatDlg::Box(uint32_t stringId, uint32_t type) {
    QString text = Str(stringId);
    // String 314 has a place for the drive letter, filled from m_drive: "E:\" gives E, an empty
    // drive gives a blank. m_drive must therefore be set before this box is shown.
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
    // The hidden groups' lists, each with its first entry chosen.
    const std::pair<QComboBox*, QStringList> lists[] = {
        {m_tvOut, {"NTSC", "PAL"}},         {m_resolution, {"720P", "VGA"}},
        {m_frameRate, {"30", "15"}},        {m_microphone, {"On", "Off"}},
        {m_autoPlay, {Str(106), Str(145)}},
    };
    for (const auto& [combo, entries] : lists) {
        combo->clear();
        combo->addItems(entries);
        combo->setCurrentIndex(0);
    }
    for (QSlider* slider : m_sensitivity) slider->setRange(1, 20);
    m_zoneList->clear();
    for (const char* name : CardOperations::TimeZoneNames()) m_zoneList->addItem(name);
    m_zoneList->setCurrentIndex(20);  // (GMT+8) China Coast Time

    uint16_t lang = UiLangId();
    SelectLanguageRow(lang);
    SetUiLangId(lang);
    for (size_t i = 0; i < m_langRows.size(); ++i)
        if (m_langRows[i].langId == lang) m_language->setCurrentIndex(int(i));
    UpdateTexts();
    LoadBackupFolder();
    LoadMapSettings();
    for (QWidget* w : m_hiddenAtStart) w->hide();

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
        // The first drive the host has open is preselected when it is listed, compared in the same
        // "E:\" form. Otherwise the combo box stays on its first entry.
        if (open.isEmpty()) {
            m_drives->setCurrentIndex(0);
        } else if (root == open.first()) {
            m_drives->setCurrentIndex(m_drives->count() - 1);
        }
    }
}

void CFormatDlg::UpdateTexts() {
    static constexpr struct {
        int id;
        uint32_t string;
    } kTexts[] = {{1037, 432}, {1029, 433}, {1030, 435},   {1103, 434}, {1038, 436}, {1104, 437},
                  {1039, 438}, {1044, 439}, {1043, 440},   {1001, 441}, {1040, 442}, {1045, 443},
                  {1046, 444}, {1047, 445}, {1000, 441},   {1041, 446}, {1031, 447}, {1032, 448},
                  {1034, 449}, {1042, 450}, {1004, 451},   {1013, 452}, {1101, 125}, {1099, 171},
                  {1100, 124}, {1106, 127}, {1119, 32792}, {1122, 131}, {1129, 131}, {1130, 131},
                  {1120, 115}, {1118, 441}, {1127, 129},   {1128, 117}, {1132, 122}, {1133, 122},
                  {1136, 129}, {1131, 144}, {1139, 129},   {1137, 155}};
    setWindowTitle(Str(431));
    SetItemText(1048, Str(137) + u'/' + Str(122));
    for (const auto& t : kTexts) SetItemText(t.id, Str(t.string));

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
    if (KX_IsCardWritable(DriveText().c_str())) return true;
    Box(kxstr::kSettingFailed, kxp::MB_OK | kxp::MB_ICONWARNING);
    return false;
}

bool CFormatDlg::SelectBackupFolder() {
    const QString start = SettingsFile::ReadString(u"FolderPath", u"Path", QString()).left(260);
    const QString chosen =
        kxp::FileDialogs().PickFolder(isVisible() ? this : nullptr, Str(335), start);
    if (chosen.isEmpty()) return false;
    const QString folder = CardOperations::WithSeparator(chosen);
    if (!SettingsFile::WriteString(u"FolderPath", u"Path", folder)) {
        Box(kxstr::kSettingFailed, kxp::MB_OK | kxp::MB_ICONWARNING);
        return true;
    }
    m_folder->setText(folder);
    m_host.GetFolderPath();
    return true;
}

void CFormatDlg::OnRepair() {
    m_host.RunRepair();
}

// The silent check, used at start-up to probe drives; CheckCardAccess makes the same call but
// shows the outcome.
bool CFormatDlg::CheckCardPassword(const std::u16string& drive, const std::u16string& password) {
    return KX_CheckCardPassword(m_host.Controller(), drive.c_str(), password.c_str()) == 0;
}

bool CFormatDlg::CheckCardAccess(const std::u16string& drive, const std::u16string& password) {
    const int code = KX_CheckCardPassword(m_host.Controller(), drive.c_str(), password.c_str());
    // Set before the boxes, because Box may put the drive letter into the text.
    m_drive = drive;
    ShowBoxes(CardOperations::ResultBoxes(CardOp::CheckAccess, code));
    return code == 0;
}

void CFormatDlg::SetWorkerControls(bool enable) {
    for (QWidget* w : std::initializer_list<QWidget*>{m_format, m_removeFormat, m_selectFolder,
                                                      m_upload, m_setPassword, m_setDevice})
        w->setEnabled(enable);
}

void CFormatDlg::OnStartFormat() {
    // Brings the dialog to the screen before the write test and the format begin.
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
        if (Box(kxstr::kAskFormat, kxp::MB_YESNO | kxp::MB_DEFBUTTON2 | kxp::MB_ICONQUESTION) !=
            kxp::IDYES)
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
    if (Box(kxstr::kAskRemoveFormat, kxp::MB_YESNO | kxp::MB_DEFBUTTON2 | kxp::MB_ICONQUESTION) !=
        kxp::IDYES)
        return;
    m_host.CloseSource();
    SetWorkerControls(false);
    m_progress->show();
    StartWorker(Worker::RemoveFormat);
}

void CFormatDlg::OnSpeedTest() {
    if (WorkerRunning() || m_drives->currentIndex() < 0) return;
    setEnabled(false);
    m_drive = DriveText();
    m_progress->setGeometry(10, m_speedPlace->height() + 100, m_speedPlace->width(), 20);
    m_progress->SetPos(0);
    m_progress->show();
    StartWorker(Worker::SpeedTest);
}

// Static so that it can be passed as a plain function pointer, with the dialog as user. The queued
// call is bound to the dialog, so one still pending when the dialog is destroyed is dropped.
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
                const std::vector<uint8_t> boot = KX_LoadBootImage();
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
                KX_CardSpeedText(Str(132).toStdString(), Str(133).toStdString(), speed);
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
    if (Box(kxstr::kAskUploadFirmware, kxp::MB_YESNO | kxp::MB_DEFBUTTON2 | kxp::MB_ICONQUESTION) !=
        kxp::IDYES)
        return;
    const QString path = kxp::FileDialogs().OpenFile(
        this, Str(334), QStringLiteral("BIN files(*.bin)|*.bin;bin|*.*|"));
    if (path.isEmpty()) return;
    CardOperations::Firmware fw;
    if (!CardOperations::LoadFirmware(path.toStdString(), &fw)) {
        Box(kxstr::kNotValidFile, kxp::MB_OK | kxp::MB_ICONWARNING);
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
    // Zero means the form is in order; another value is the id of the message that says why not.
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
    // The typed passwords are wiped from the fields after a failed change as well.
    m_old->clear();
    m_new->clear();
    m_confirm->clear();
    // With an empty new password the card has no old one to ask for next time. After a failure the
    // field keeps its state.
    if (code == 0) m_old->setEnabled(!newPw.isEmpty());
    ShowBoxes(CardOperations::ResultBoxes(CardOp::Password, code));
}

void CFormatDlg::OnDeviceSetting() {
    m_drive = DriveText();
    if (!WriteTest()) return;
    const int code = KX_WriteCardSettings(
        m_host.Controller(), m_drive.c_str(), m_resolution->currentIndex(),
        m_frameRate->currentIndex(), m_tvOut->currentIndex(), m_microphone->currentIndex(),
        m_sensitivity[0]->value(), m_sensitivity[1]->value(), m_sensitivity[2]->value());
    ShowBoxes(CardOperations::ResultBoxes(CardOp::DeviceSettings, code));
}

void CFormatDlg::OnTimeZoneSetting() {
    m_drive = DriveText();
    const int code =
        KX_SetCardTimeZone(m_host.Controller(), m_drive.c_str(), m_zoneList->currentIndex() - 12);
    ShowBoxes(CardOperations::ResultBoxes(CardOp::TimeZone, code));
}

void CFormatDlg::OnTimeCorrect() {
    m_drive = DriveText();
    if (!WriteTest()) return;
    if (m_drives->currentIndex() < 0 || m_drive.empty()) return;
    const bool ok = KX_CorrectCardTime(m_drive.c_str(), static_cast<int64_t>(std::time(nullptr)));
    ShowBoxes(CardOperations::ResultBoxes(CardOp::TimeCorrect, 0, ok));
}

void CFormatDlg::OnMapSelect() {
    // The combo index is the provider number itself, matching how UpdateTexts selects the entry.
    m_host.SetMapProvider(m_map->currentIndex());
}

void CFormatDlg::LoadMapSettings() {
    m_defaultVisible->setChecked(SettingsFile::ReadString(u"GoogleMap", u"Enable", QString()) ==
                                 "1");
    m_showInfo->setChecked(SettingsFile::ReadString(u"GoogleMap", u"ShowInfo", QString()) == "1");
}

void CFormatDlg::LoadBackupFolder() {
    m_folder->setText(SettingsFile::ReadString(u"FolderPath", u"Path", QString()));
}

bool CFormatDlg::SaveMapEnable() {
    const bool enable = m_defaultVisible->isChecked();
    if (!SettingsFile::WriteString(u"GoogleMap", u"Enable", enable ? "1" : "0")) {
        Box(kxstr::kSettingFailed, kxp::MB_OK | kxp::MB_ICONWARNING);
        return false;
    }
    return true;
}

void CFormatDlg::OnShowWindow() {
    // Like every other way out, not while a worker runs.
    if (WorkerRunning() || !SaveMapEnable()) return;
    m_host.ShowGoogleMap(5);
    accept();
}

bool CFormatDlg::SaveShowInfo() {
    const bool show = m_showInfo->isChecked();
    if (!SettingsFile::WriteString(u"GoogleMap", u"ShowInfo", show ? "1" : "0")) {
        Box(kxstr::kSettingFailed, kxp::MB_OK | kxp::MB_ICONWARNING);
        return false;
    }
    m_host.ShowGpsInfo(show ? 5 : 0);
    return true;
}

void CFormatDlg::OnLanguageSelect() {
    const int row = m_language->currentIndex();
    if (row < 0 || row >= static_cast<int>(m_langRows.size())) return;
    // The order matters: the new language has to be set before UpdateTexts loads the strings, and
    // the host is told once the dialog has changed over.
    SetUiLangId(m_langRows[row].langId);
    UpdateTexts();
    m_host.LanguageChanged();
}

void CFormatDlg::OnAbout() {
    m_host.ShowAbout();
}

// The one way out of the dialog: the close button, Esc and finished operations come through here.
// It refuses while a worker runs, since the thread still uses the dialog, and otherwise hands the
// selected drive to the host.
void CFormatDlg::OnClose() {
    if (WorkerRunning()) return;
    if (m_drives->count() > 0) m_host.SetOpenDrives({m_drives->currentText()});
    accept();
}

void CFormatDlg::closeEvent(QCloseEvent* event) {
    // The event is ignored because accept() in OnClose does the closing; if OnClose refuses, the
    // window stays open.
    event->ignore();
    OnClose();
}

// Esc lands here and also ends in accept(), so exec returns Accepted for it too.
void CFormatDlg::reject() {
    OnClose();
}

// Enter would otherwise press the dialog's default button. Other keys go to QDialog even while a
// worker runs.
void CFormatDlg::keyPressEvent(QKeyEvent* event) {
    // Esc and Enter never end the ToolBox while a worker runs.
    if (WorkerRunning() && (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return ||
                            event->key() == Qt::Key_Enter)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
