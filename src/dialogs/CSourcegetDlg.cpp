#include "dialogs/CSourcegetDlg.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <algorithm>

#include "app/controls/CDialogFontScaler.h"
#include "app/controls/ControlId.h"
#include "app/settings/LangStrings.h"
#include "app/settings/SettingsFile.h"
#include "app/settings/StringIds.h"
#include "engine/KX.h"
#include "platform/disk/DriveMap.h"
#include "platform/messages/MessageBox.h"
#include "platform/qt/QtFileDialogs.h"
#include "platform/qt/QtWindowMessage.h"

namespace {

// OnBrowseFolder writes this entry and StoredFolder reads it, which is how a chosen folder
// reappears in the next dialog.
constexpr const char16_t* kFolderSection = u"FolderPath";
constexpr const char16_t* kFolderKey = u"Path";

std::u16string U16(const QString& s) {
    return s.toStdU16String();
}

QString RootOf(const STRUCT_DRIVER& d) {
    return QString::fromStdU16String(d.root);
}

// The whole array is zeroed first, so nothing of a longer earlier root stays behind a shorter new
// one. The text is cut to 259 units.
void SetRoot(STRUCT_DRIVER& d, const QString& root) {
    std::fill(std::begin(d.root), std::end(d.root), u'\0');
    const std::u16string r = U16(root.left(259));
    std::copy(r.begin(), r.end(), d.root);
}

QString StoredFolder() {
    return SettingsFile::ReadString(kFolderSection, kFolderKey, QString());
}

}  // namespace

CSourcegetDlg::CSourcegetDlg(SourceChoice* choice, CtrlSlots ctrlSlots, QWidget* parent)
    : QDialog(parent),
      m_pChoice(choice),
      m_slots(ctrlSlots),
      m_btnDisk(new QRadioButton(this)),
      m_btnFile(new QRadioButton(this)),
      m_comboDrive(new QComboBox(this)),
      m_btnPath(new QRadioButton(this)),
      m_btnApply(new QPushButton(this)),
      m_editPassword(new QLineEdit(this)),
      m_editFile(new QLineEdit(this)),
      m_editFolder(new QLineEdit(this)),
      m_btnBrowseFile(new QPushButton(QStringLiteral("..."), this)),
      m_btnBrowseFolder(new QPushButton(QStringLiteral("..."), this)),
      m_labelPassword(new QLabel(this)) {
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    SetControlId(m_btnDisk, IDC_SRC_DISK);
    SetControlId(m_comboDrive, IDC_SRC_DRIVES);
    SetControlId(m_editPassword, IDC_SRC_PASSWORD);
    SetControlId(m_btnFile, IDC_SRC_FILE);
    SetControlId(m_editFile, IDC_SRC_FILEPATH);
    SetControlId(m_btnBrowseFile, IDC_SRC_BROWSE_FILE);
    SetControlId(m_btnPath, IDC_SRC_PATH);
    SetControlId(m_editFolder, IDC_SRC_FOLDER);
    SetControlId(m_btnBrowseFolder, IDC_SRC_BROWSE_FOLDER);
    SetControlId(m_btnApply, IDC_SRC_APPLY);
    // The card password is typed, never shown.
    m_editPassword->setEchoMode(QLineEdit::Password);
    m_comboDrive->setMinimumWidth(160);
    m_editFile->setMinimumWidth(260);
    for (QPushButton* b : {m_btnBrowseFile, m_btnBrowseFolder}) {
        // A push button in a dialog is auto-default and would take over the Enter key while it has
        // the focus; with this off, Enter stays with Apply.
        b->setAutoDefault(false);
        b->setFixedWidth(32);
    }
    m_btnApply->setDefault(true);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(12, 12, 12, 12);
    grid->setVerticalSpacing(8);
    grid->addWidget(m_btnDisk, 0, 0);
    grid->addWidget(m_comboDrive, 0, 1);
    grid->addWidget(m_labelPassword, 1, 0, Qt::AlignRight);
    grid->addWidget(m_editPassword, 1, 1);
    grid->addWidget(m_btnFile, 2, 0);
    grid->addWidget(m_editFile, 2, 1);
    grid->addWidget(m_btnBrowseFile, 2, 2);
    grid->addWidget(m_btnPath, 3, 0);
    grid->addWidget(m_editFolder, 3, 1);
    grid->addWidget(m_btnBrowseFolder, 3, 2);
    grid->addWidget(m_btnApply, 4, 1, 1, 2, Qt::AlignRight);
    grid->setColumnStretch(1, 1);

    connect(m_btnApply, &QPushButton::clicked, this, &CSourcegetDlg::OnApply);
    connect(m_btnDisk, &QRadioButton::clicked, this, &CSourcegetDlg::OnSelectDisk);
    connect(m_btnFile, &QRadioButton::clicked, this, &CSourcegetDlg::OnSelectFile);
    connect(m_btnPath, &QRadioButton::clicked, this, &CSourcegetDlg::OnSelectPath);
    connect(m_btnBrowseFile, &QPushButton::clicked, this, &CSourcegetDlg::OnBrowseFile);
    connect(m_btnBrowseFolder, &QPushButton::clicked, this, &CSourcegetDlg::OnBrowseFolder);
    // This reads *m_pChoice, so the caller must have filled in cardNeedsPassword and openDrives
    // before constructing the dialog.
    OnInitDialog();
    // Only a choice of the user counts as a selection change, not the filling of the list.
    connect(m_comboDrive, &QComboBox::activated, this, &CSourcegetDlg::OnSelChangeDrive);
}

void CSourcegetDlg::SetTexts() {
    setWindowTitle(LoadLangString(kxstr::kOpen));
    m_btnDisk->setText(LoadLangString(kxstr::kDisk));
    m_labelPassword->setText(LoadLangString(kxstr::kPassword));
    m_btnFile->setText(LoadLangString(kxstr::kFile));
    m_btnPath->setText(LoadLangString(kxstr::kPath));
    m_btnApply->setText(LoadLangString(kxstr::kOpen));
}

void CSourcegetDlg::OnInitDialog() {
    // Laid out at 96 dots per inch: the layout's fonts in pixels, whatever the desktop's scaling.
    CDialogFontScaler scaler;
    scaler.ApplyFonts(this, ShellDialogLayout());
    SetTexts();
    m_editPassword->setEnabled(m_pChoice->cardNeedsPassword);
    m_btnDisk->setChecked(true);
    LoadDriveList();
    const QString previous = m_pChoice->openDrives.isEmpty() ? QString() : m_pChoice->openDrives[0];
    int selected = 0;
    for (size_t i = 0; i < m_sources.size(); ++i) {
        m_comboDrive->addItem(RootOf(m_sources[i]));
        if (!previous.isEmpty() && RootOf(m_sources[i]) == previous) selected = int(i);
    }
    m_comboDrive->setCurrentIndex(m_sources.empty() ? -1 : selected);
    m_editFolder->setText(StoredFolder());
}

int CSourcegetDlg::LoadDriveList() {
    GetLogicalDriveStrings(m_drives);
    CopyOfferedDrives();
    return 1;
}

bool CSourcegetDlg::GetLogicalDriveStrings(std::vector<STRUCT_DRIVER>& drives) {
    drives.clear();
    kxp::DriveMap& map = kxp::DriveMap::Instance();
    map.Reload();
    for (const kxp::DriveEntry& e : map.Entries()) {
        if (!e.removable || e.letter == 'A') continue;
        STRUCT_DRIVER d;
        d.type = 1;
        SetRoot(d, QString(QChar(e.letter)) + QStringLiteral(":\\"));
        drives.push_back(d);
    }
    return true;
}

void CSourcegetDlg::CopyOfferedDrives() {
    m_sources.clear();
    for (const STRUCT_DRIVER& d : m_drives)
        if (d.type == 1) m_sources.push_back(d);
}

// Returns 1 and fills the outputs for a known drive; on 0 they keep the caller's values. Either
// pointer may be null.
int CSourcegetDlg::GetDeviceNumber(char16_t letter, int* device, int* partition) {
    // The cast to char below would cut a wider character down to a wrong letter: U+0145 would turn
    // into 0x45, which is E.
    if (letter > 0x7F) return 0;
    kxp::DriveInfo info;
    if (!kxp::DriveMap::Instance().QueryDrive(static_cast<char>(letter), &info)) return 0;
    if (device) *device = info.physical;
    if (partition) *partition = info.partition;
    return 1;
}

// Gives the slot at index a source, creating its control on first use. An index out of range or a
// control that cannot be created leaves index and count as they were.
void CSourcegetDlg::OpenSourceSlot(CtrlSlots ctrlSlots, int& index, const QString& name) {
    if (index < 0 || static_cast<size_t>(index) >= ctrlSlots.ctrl.size()) return;
    if (!ctrlSlots.ctrl[index]) ctrlSlots.ctrl[index] = KX_CreateCtrl();
    KXCtrl* ctrl = ctrlSlots.ctrl[index];
    if (!ctrl) return;
    // Moves on only once a control exists, so a caller opening several sources in turn leaves no
    // gap after a failure.
    ++index;
    KX_SetSource(ctrl, U16(name).c_str());
    if (ctrlSlots.count) ++*ctrlSlots.count;
}

// setChecked does not emit clicked, so the OnSelect slots do not run from here. A caller that also
// wants the kind changed has to set m_cKind itself.
void CSourcegetDlg::CheckOnly(QRadioButton* which) {
    for (QRadioButton* b : {m_btnDisk, m_btnFile, m_btnPath}) b->setChecked(b == which);
}

void CSourcegetDlg::OnSelectDisk() {
    m_cKind = SourceKind::Card;
}
void CSourcegetDlg::OnSelectFile() {
    m_cKind = SourceKind::File;
}
void CSourcegetDlg::OnSelectPath() {
    m_cKind = SourceKind::List;
}

void CSourcegetDlg::OnSelChangeDrive(int) {
    // Picking a drive checks DISK but leaves the kind: Apply still takes what was chosen last.
    if (!m_btnDisk->isChecked()) CheckOnly(m_btnDisk);
}

void CSourcegetDlg::OnBrowseFile() {
    const QString path =
        kxp::FileDialogs().OpenFile(this, QString(), QStringLiteral("Files(*.avi)|*.avi||"));
    if (!path.isEmpty()) m_editFile->setText(path);
    CheckOnly(m_btnFile);
    m_cKind = SourceKind::File;
}

void CSourcegetDlg::OnBrowseFolder() {
    const QString before = StoredFolder();
    QString folder =
        kxp::FileDialogs().PickFolder(this, LoadLangString(kxstr::kSelectBackupFolder), before);
    if (folder.isEmpty()) return;
    m_pChoice->folderChosen = true;
    if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    const bool stored = SettingsFile::WriteString(kFolderSection, kFolderKey, folder);
    if (!stored) {
        SettingsFile::ReportWriteFailure(kxp::AttachWindow(this), false);
    } else {
        m_editFolder->setText(folder);
    }
    // The folder just chosen is what Apply opens, also the first time one is chosen.
    if (stored || !before.isEmpty()) {
        CheckOnly(m_btnPath);
        m_cKind = SourceKind::List;
    }
}

void CSourcegetDlg::OnApply() {
    SourceChoice& c = *m_pChoice;
    if (m_cKind == SourceKind::File) {
        m_cKind = SourceKind::List;
        const QString path = m_editFile->text();
        if (path.isEmpty()) return;
        c.sourceFile = path;
        c.sourcePaths = QStringList{path};
        Finish();
        return;
    }
    if (m_cKind == SourceKind::List) {
        const QString folder = m_editFolder->text();
        if (folder.isEmpty()) return;
        c.sourceFolder = folder;
        c.sourcePaths = QStringList{folder};
        Finish();
        return;
    }
    if (m_btnDisk->isChecked()) {
        const int i = m_comboDrive->currentIndex();
        if (i < 0 || static_cast<size_t>(i) >= m_sources.size()) {
            kxp::AppMessageBox(U16(LoadLangString(kxstr::kSelectDisk)), kxp::MB_ICONINFORMATION);
            return;
        }
        c.selDrive = m_sources[static_cast<size_t>(i)];
    }
    if (!m_slots.ctrl.empty()) KX_StopSource(m_slots.ctrl[0]);
    if (m_slots.count) *m_slots.count = 0;
    c.openDrives.clear();
    c.cardPassword = m_editPassword->text();
    if (c.selDrive.type != 1) {
        Finish();
        return;
    }
    const char16_t letter = c.selDrive.root[0];
    int device = -1, partition = 0;
    if (!GetDeviceNumber(letter, &device, &partition)) {
        Finish();
        return;
    }
    const QString name = QStringLiteral("dez2://%1").arg(device);
    c.volumePath = QStringLiteral("\\\\.\\%1:").arg(QChar(letter));
    int slot = 0;
    OpenSourceSlot(m_slots, slot, name);
    c.openDrives.append(RootOf(c.selDrive).left(256));
    Finish();
}

void CSourcegetDlg::Finish() {
    m_pChoice->kind = m_cKind;
    done(QDialog::Accepted);
}

void CSourcegetDlg::OnClose() {
    // The close box leaves the drive shown in the list as the opened one.
    m_pChoice->openDrives.clear();
    m_pChoice->openDrives.append(m_comboDrive->currentText().left(255));
    done(QDialog::Rejected);
}

void CSourcegetDlg::closeEvent(QCloseEvent* e) {
    // A close event for a dialog that is already hidden must not run OnClose, which would
    // overwrite openDrives with the drive shown in the list.
    if (isVisible()) OnClose();
    e->accept();
}

bool CSourcegetDlg::CheckCardPassword(KXCtrl* ctrl, const QString& drive, const QString& password) {
    return KX_CheckCardPassword(ctrl, U16(drive).c_str(), U16(password).c_str()) == 0;
}

bool CSourcegetDlg::CheckCardAccess(KXCtrl* ctrl, const QString& drive, const QString& password) {
    const int r = KX_CheckCardPassword(ctrl, U16(drive).c_str(), U16(password).c_str());
    if (r == 0) return true;
    QString text;
    switch (r) {
        case -13:
            text = LoadLangString(kxstr::kNoPrivilege);
            break;
        case -8:
            text = LoadLangString(kxstr::kCapacityTooSmall);
            break;
        case -4:
            text = LoadLangString(kxstr::kIncorrectPassword);
            break;
        case -1:
            text = LoadLangString(kxstr::kMakeSureDisk);
            text.replace(QStringLiteral("%c"), drive.left(1));
            break;
        default:
            return false;
    }
    kxp::AppMessageBox(U16(text), kxp::MB_ICONWARNING);
    return false;
}

bool CSourcegetDlg::CheckChosenCard(const SourceChoice& choice, KXCtrl* ctrl,
                                    kxp::WindowHandle owner) {
    if (choice.openDrives.isEmpty()) {
        kxp::MessageBox(owner, U16(LoadLangString(kxstr::kNoVideoData)),
                        U16(LoadLangString(kxstr::kWarning)), kxp::MB_ICONWARNING);
        return false;
    }
    return CheckCardAccess(ctrl, choice.openDrives[0], choice.cardPassword);
}
