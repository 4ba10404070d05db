// The main window's construction, start-up and shut-down, and the routing of Qt's events onto
// the window's handlers.
#include "app/mainwnd/CKXPLAYDlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <thread>

#include "app/CKXPLAYApp.h"
#include "app/controls/ControlId.h"
#include "app/controls/SkinResources.h"
#include "app/controls/SkinTable.h"
#include "app/jobs/CGroupJobRunner.h"
#include "app/mainwnd/CMainJobHost.h"
#include "app/settings/LangStrings.h"
#include "app/settings/SettingsFile.h"
#include "app/settings/StringIds.h"
#include "dialogs/CAboutDlg.h"
#include "dialogs/CBackUpDlg.h"
#include "dialogs/map/CMapPanel.h"
#include "engine/KX.h"
#include "platform/messages/MessageBox.h"
#include "platform/qt/QtPlatformServices.h"
#include "platform/qt/QtWindowMessage.h"
#include "platform/system/DebugLog.h"

namespace {

// The fixed buttons of the window, in the order they are bound.
constexpr int kFixedButtons[] = {kxid::kOpen,     kxid::kStop, kxid::kPlay,     kxid::kFast,
                                 kxid::kSlow,     kxid::kSave, kxid::kSnapshot, kxid::kToolBox,
                                 kxid::kMinimize, kxid::kClose};

}  // namespace

CKXPLAYDlg::CKXPLAYDlg(QWidget* parent)
    : CVxSkinDialog(102, parent),
      m_listFiles(this),
      m_display1(this),
      m_display2(this),
      m_grid(this),
      m_progress(this),
      m_sliderPos(this),
      m_sliderVolume(this),
      m_jobHost(std::make_unique<CMainJobHost>(*this)),
      m_jobRunner(std::make_unique<CGroupJobRunner>(*m_jobHost, *m_jobHost)) {
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    m_hWnd = kxp::AttachWindow(this);
    m_jobRunner->SetBackupDialog([this](CGroupJobRunner& r) { CBackUpDlg::Run(r, this); });
    CreateControls();
}

CKXPLAYDlg::~CKXPLAYDlg() {
    OnDestroy();
    // The settings of the side panels and the UI language, written after every engine object
    // is gone. Without the panels their settings read "0".
    const kxp::WindowHandle owner = m_hWnd;
    SettingsFile::WriteGoogleMapEnable(m_pMapDlg != nullptr, owner);
    SettingsFile::WriteMapSelect(m_readouts.mapProvider, owner);
    SettingsFile::WriteGSensorEnable(m_pGSensorDlg != nullptr, owner);
    SettingsFile::WriteLanguageID(theApp.m_wLangID.load(), owner);
    m_sidePanels.DestroyPanels();
    delete m_pMapDlg;
    m_pMapDlg = nullptr;
    qApp->removeEventFilter(this);
}

void CKXPLAYDlg::CreateControls() {
    SetControlId(&m_listFiles, kxid::kList);
    SetControlId(&m_display1, kxid::kDisplay1);
    SetControlId(&m_display2, kxid::kDisplay2);
    SetControlId(&m_grid, kxid::kGrid);
    SetControlId(&m_progress, kxid::kProgress);
    SetControlId(&m_sliderPos, kxid::kSliderPos);
    SetControlId(&m_sliderVolume, kxid::kSliderVolume);
    for (int id : kFixedButtons) {
        auto* b = new CVxSkinButton(this);
        SetControlId(b, id);
        b->setFocusPolicy(id == kxid::kOpen ? Qt::StrongFocus : Qt::NoFocus);
        connect(b, &QAbstractButton::clicked, this, [this, id] { OnCommand(id); });
        m_buttons.push_back(b);
    }
    m_hyperLink = new CLabelHyperLink(this);
    SetControlId(m_hyperLink, kxid::kHyperLink);
    m_hyperLink->hide();
    // The second panel has no place in the layout; it stays hidden.
    m_display2.hide();
    m_display2.setGeometry(0, 0, 0, 0);
    setAcceptDrops(true);
}

QWidget* CKXPLAYDlg::GetDlgItem(int id) const {
    for (QWidget* w : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (GetControlId(w) == id) return w;
    return nullptr;
}

CVxSkinButton* CKXPLAYDlg::Button(int id) const {
    return qobject_cast<CVxSkinButton*>(GetDlgItem(id));
}

int CKXPLAYDlg::DoModal() {
    OnInitDialog();
    const int r = exec();
    OnDestroy();
    return r;
}

bool CKXPLAYDlg::OnInitDialog() {
    // The skin, then the language every later text is loaded in.
    SettingsFile::LoadLanguageID();
    // The About entry has no system menu to live in; Alt+Space and the ToolBox's About
    // button reach it (OnSysCommand).
    setWindowIcon(LoadSkinIcon(kxskin::kIconApp));
    // Laid out at 96 dots per inch. The layout engine places every control; the scaler gives
    // them their fonts in pixels, which they keep after it lets go of the window.
    m_fontScaler.ApplyFonts(this, DialogTemplate{}, 96.0);
    // The run-time buttons, hidden until the layout shows and places them.
    for (int i = 0; i < kxid::kRunTimeCount; ++i) {
        const int id = kxid::kFirstRunTime + i;
        auto* b = new CVxSkinButton(this);
        SetControlId(b, id);
        b->setFocusPolicy(Qt::NoFocus);
        b->setGeometry(0, 0, 10, 10);
        b->hide();
        connect(b, &QAbstractButton::clicked, this, [this, id] { OnSkinButton(id); });
        m_ctrlButtons[size_t(i)] = b;
    }
    // The controller, reporting to this window and showing into panel 1078.
    m_source.ctrl[0] = KX_CreateCtrl();
    KX_SetNotifyWindow(m_source.ctrl[0], m_hWnd, m_hWnd);
    KX_SetVideoWindows(m_source.ctrl[0], m_display1.Handle(), m_display2.Handle());
    // The video panel answers to this window; the file list and the date grid.
    m_display1.SetOwner(this);
    m_display1.SetBkColor(m_p_ui_set->m_crViewBk);
    InitListAndGrid();
    // Nothing to play yet; the rounded skin with its background and logo.
    SetButtonState(ButtonState::StartUp, false);
    SetRoundCorners(11, 11);
    SetBackground(kxskin::kBackground);
    m_logo = new QLabel(this);
    m_logo->setPixmap(QPixmap::fromImage(LoadSkinImage(kxskin::kLogo)));
    int lw = 0, lh = 0;
    GetSkinBitmapSize(kxskin::kLogo, lw, lh);
    m_logo->setGeometry(6, 3, lw, lh);
    m_logo->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The layout, which places every control from here on.
    LayoutHooks hooks;
    hooks.control = [this](int id) { return GetDlgItem(id); };
    hooks.viewMode = [this] { return m_play.viewMode; };
    hooks.gridResized = [this] {
        m_files.gridVertical = true;
        SetGridDate();
    };
    hooks.updatePlayButton = [this] { UpdatePlayButton(); };
    m_layout.Init(this, hooks);
    m_play.is1024x768 = m_layout.Is1024x768();
    // The GPS readouts and the map panel, with the settings of the side panels.
    m_play.paused = false;
    m_play.repeat = false;
    m_readouts.mapProvider = 0;
    if (m_p_ui_set->m_bGps) {
        InitGpsLabels();
        InitCompass();
        const LoadedSettings settings = SettingsFile::LoadSettings(
            m_p_ui_set->m_bGoogleMapDef, m_p_ui_set->m_bGsensorDef, m_hWnd);
        m_readouts.mapEnable = settings.mapEnable;
        m_readouts.mapProvider = settings.mapProvider;
        m_readouts.showInfo = settings.showGpsInfo;
        m_readouts.gsensorEnable = settings.gsensorEnable;
        m_jobs.backupFolder = settings.backupFolder;
        // The map panel opens at every start, whatever the stored setting says (offline, the
        // user is told instead); the readouts show whatever the stored choice.
        ShowGoogleMap(5, m_readouts.showInfo);
        ShowGpsInfo(5);
    }
    // The G-sensor panel, when the skin has one and the settings ask for it.
    kxp::DebugTrace("m_p_ui_set->m_bGsensorDef = %d\n", int(m_p_ui_set->m_bGsensorDef));
    if (m_p_ui_set->m_bGsensorDef == 1 && m_readouts.gsensorEnable) m_sidePanels.ShowGSensor(5);
    // The sliders, then the first whole layout.
    m_source.timeZone = 0;
    InitSliders();
    m_layout.Relayout(true);
    // The splash window, if one is up, goes.
    if (m_bSplash) {
        m_bSplash = 0;
        m_splash.Close();
    }
    m_play.fullScreen = false;
    // The player and its callbacks.
    m_source.player = KX_CreatePlayer(m_source.ctrl[0]);
    m_source.kind = SourceKind::Card;
    KX_RegisterCallback(m_source.player, EVENTCB_PASSWORD, &PlayerEventCallback,
                        reinterpret_cast<intptr_t>(this));
    KX_RegisterCallback(m_source.player, EVENTCB_ACCEPT_FILE, &PlayerEventCallback,
                        reinterpret_cast<intptr_t>(this));
    KX_SetOptions(m_source.player, 1, 0);
    m_play.rotate = false;
    KX_SetRotate180(m_source.ctrl[0], 0);
    // The window opens centred on the screen, focus on Open.
    if (QWidget* open = GetDlgItem(kxid::kOpen)) open->setFocus();
    m_play.keepRatio = true;
    m_play.color = {};
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect avail = screen->availableGeometry();
        move(avail.left() + std::max(0, (avail.width() - width()) / 2),
             avail.top() + std::max(0, (avail.height() - height()) / 2));
        m_layout.Relayout(false);
    }
    // The texts in the UI language, the tooltips, and the grid's dates.
    UpdateLanguage();
    m_layout.InitToolTips();
    SetGridDate();
    // "format X" opens the ToolBox for drive X instead of the card.
    m_source.startCmd = m_source.startDrive = 0;
    for (int i = 1; i < m_source.argv.size(); ++i)
        kxp::DebugTrace("unicode: argv[%d] = %s\n", i, m_source.argv[i].toUtf8().constData());
    if (m_source.argv.size() > 2 && m_source.argv[1] == QLatin1String("format") &&
        !m_source.argv[2].isEmpty()) {
        m_source.startCmd = 'f';
        m_source.startDrive = m_source.argv[2].at(0).toLatin1();
        kxp::PostMessage(m_hWnd, UWM_OPEN_TOOLBOX, 0, 0);
    }
    // Otherwise the first camera card that takes the empty password opens.
    if (m_source.startCmd != 'f') AutoOpenCard();
    // The file list takes the keys; the map panel draws its track half a second later.
    m_listFiles.setFocus();
    StartMapPanel();
    m_fontScaler.Restore();
    qApp->installEventFilter(this);
    return true;
}

void CKXPLAYDlg::InitListAndGrid() {
    m_imageList.Create(kxskin::kImageList, 16, 0x000000);
    m_grid.SetHeaderColors(0x806060, 0x202020);
    m_grid.SetFrameColors(0x606060, 0);
    m_grid.SetImageList(&m_imageList);
    m_grid.SetBkColor(0xFFFFFF);
    m_listFiles.setColumnCount(5);
    m_listFiles.setRootIsDecorated(false);
    m_listFiles.setSelectionMode(QAbstractItemView::SingleSelection);
    m_listFiles.setSelectionBehavior(QAbstractItemView::SelectRows);
    m_listFiles.SetTextColor(0x000000);
    m_listFiles.SetBkColor(0xFFFFFF);
    m_listFiles.SetHeaderGradient(0xACA0A0, 0x646060);
    const int widths[] = {180, 80, 172, 120, 120};
    for (int c = 0; c < 5; ++c) m_listFiles.setColumnWidth(c, widths[c]);
    m_listFiles.SetRowColor(0, 0x000000);
    m_listFiles.SetRowColor(1, 0xCCFFFF);
    m_listFiles.SetRowColor(2, 0x000000);
    m_listFiles.SetRowColor(3, 0xCCCCFF);
    m_listFiles.InitHeader();
    connect(&m_listFiles, &QTreeWidget::itemClicked, this, [this] { OnClickFileList(); });
    connect(&m_listFiles, &QTreeWidget::itemDoubleClicked, this, [this] { OnDblclkFileList(); });
    connect(&m_grid, &CGridCtrl::SelChanging, this, [this](int row, int col) {
        m_files.gridHeaderHit = (m_files.gridVertical ? row : col) == 0;
    });
    connect(&m_grid, &CGridCtrl::GridClick, this, [this] { OnLButtonDownGrid(); });
    connect(&m_grid, &CGridCtrl::GridDblClick, this, [this] { OnLDButtonDownGrid(); });
}

void CKXPLAYDlg::InitSliders() {
    m_sliderPos.SetBitmapChannel(kxskin::kPosChannel640, kxskin::kPosActive640, true,
                                 CBitmapSlider::kKeyFromPixel);
    m_sliderPos.SetBitmapThumb(kxskin::kPosThumb, kxskin::kPosThumbActive, true,
                               CBitmapSlider::kKeyFromPixel);
    m_sliderPos.DrawFocusRect(false);
    m_sliderPos.SetRange(0, 0);
    m_sliderPos.SetPos(0);
    m_sliderPos.show();
    m_sliderPos.Enable(false);
    m_sliderVolume.SetBitmapChannel(kxskin::kVolumeChannel, kxskin::kVolumeActive, true,
                                    CBitmapSlider::kKeyFromPixel);
    m_sliderVolume.SetBitmapThumb(kxskin::kVolumeThumb, kxskin::kVolumeThumbActive, false, 0);
    m_sliderVolume.DrawFocusRect(false);
    m_sliderVolume.SetRange(0, 10);
    m_sliderVolume.SetPos(10);
    m_sliderVolume.SetPageSize(25);
    m_speaker = new QLabel(this);
    m_speaker->setPixmap(LoadSkinIcon(kxskin::kIconSpeaker).pixmap(16, 16));
    SetControlId(m_speaker, kxid::kSpeaker);
    m_speaker->resize(16, 16);
}

void CKXPLAYDlg::OnDestroy() {
    if (m_bDestroyed || !m_source.ctrl[0]) return;
    m_bDestroyed = true;
    // The card and its poll thread go first, while the player can still stop reading from it:
    // a poll thread left running would meet the card system's destruction at exit.
    if (Playable(m_source.kind)) {
        KX_Stop(m_source.player);
        KX_Close(m_source.player);
    }
    KX_CloseCard();
    KX_DestroyPlayer(m_source.player);
    m_source.player = nullptr;
    KX_StopSource(m_source.ctrl[0]);
    for (KXCtrl*& c : m_source.ctrl)
        if (c) {
            KX_DestroyCtrl(c);
            c = nullptr;
        }
    m_files.rows.Clear();
    m_readouts.gsData.clear();
}

bool CKXPLAYDlg::event(QEvent* e) {
    if (kxp::MessageEvent* m = kxp::MessageEvent::From(e)) {
        m->SetResult(OnMessage(m->message()));
        return true;
    }
    return CVxSkinDialog::event(e);
}

// Keys of every window of the program pass here first, the full-screen panel's as well.
bool CKXPLAYDlg::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() != QEvent::KeyPress || m_bDestroyed)
        return CVxSkinDialog::eventFilter(watched, e);
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w || (w->window() != this && w != &m_display1)) return false;
    // The map panel, docked or not, keeps its keys: Esc there hides the panel, and the page's
    // own fields take what is typed.
    if (IsInMapPanel(w)) return false;
    // A modal box or dialog of ours keeps its own keys.
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != this) return false;
    auto* k = static_cast<QKeyEvent*>(e);
    if (k->key() == Qt::Key_Space && (k->modifiers() & Qt::AltModifier)) {
        ShowAboutBox();
        return true;
    }
    switch (k->key()) {
        case Qt::Key_Escape:
            if (m_play.fullScreen) {
                m_display1.OnLButtonDblClk();
            } else {
                OnExit();
            }
            return true;
        case Qt::Key_Space:
            OnPlayPause();
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return true;
        default:
            return false;
    }
}

void CKXPLAYDlg::reject() {
    OnExit();
}

void CKXPLAYDlg::closeEvent(QCloseEvent* e) {
    e->ignore();
    OnExit();
}

void CKXPLAYDlg::dragEnterEvent(QDragEnterEvent* e) {
    if (e->mimeData()->hasUrls()) e->acceptProposedAction();
}

void CKXPLAYDlg::dropEvent(QDropEvent* e) {
    QStringList paths;
    for (const QUrl& u : e->mimeData()->urls())
        if (u.isLocalFile()) paths << u.toLocalFile();
    e->acceptProposedAction();
    if (!paths.isEmpty()) OpenDroppedPaths(paths);
}

// The picture of a recording opened before the window was on screen is drawn again now that the
// panel has its place.
void CKXPLAYDlg::showEvent(QShowEvent* e) {
    CVxSkinDialog::showEvent(e);
    if (m_source.player) QTimer::singleShot(0, this, [this] { KX_Redraw(m_source.player); });
}

void CKXPLAYDlg::paintEvent(QPaintEvent* e) {
    CVxSkinDialog::paintEvent(e);
    if (!m_readouts.showInfo) return;
    QPainter p(this);
    // The readouts are drawn in the captions' font, Arial 8.
    if (m_readouts.captions[0]) p.setFont(m_readouts.captions[0]->font());
    for (size_t i = 0; i < m_readouts.labels.size(); ++i) {
        const CTextLabel& l = m_readouts.labels[i];
        // Only the readouts in the repainted part: their text is laid out anew on every draw.
        if (!l.IsVisible() || !e->region().intersects(l.GetRect())) continue;
        if (i == 2) p.fillRect(l.GetRect(), Qt::black);
        l.Draw(p);
    }
}

void CKXPLAYDlg::OnSysCommand(int command) {
    if ((command & 0xFFF0) == kAboutBoxCommand) ShowAboutBox();
}

VideoPanelState CKXPLAYDlg::PanelState() const {
    VideoPanelState st;
    st.paused = m_play.paused;
    st.channel = m_play.channel;
    st.keepRatio = m_play.keepRatio;
    st.buttonState = m_play.buttonState;
    st.speed = m_play.speed;
    return st;
}

void CKXPLAYDlg::OnPanelCommand(uint32_t commandId) {
    OnCommand(int(commandId));
}

void CKXPLAYDlg::OnPanelFullScreen(bool fullScreen) {
    m_play.fullScreen = fullScreen;
}

void CKXPLAYDlg::OnPanelRepaint() {
    if (m_source.player) KX_Redraw(m_source.player);
}

void CKXPLAYDlg::ShowAboutBox() {
    CAboutDlg about(this);
    about.DoModal();
}

void CKXPLAYDlg::WarningBox(uint32_t stringId) {
    kxp::MessageBox(m_hWnd, kxp::FromQString(LoadLangString(stringId)),
                    kxp::FromQString(LoadLangString(kxstr::kWarning)),
                    kxp::MB_OK | kxp::MB_ICONWARNING);
}
