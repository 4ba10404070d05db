#include "app/video/CColorCStatic.h"

#include <QMouseEvent>
#include <QPainter>

#include "app/settings/LangStrings.h"
#include "app/settings/StringIds.h"
#include "platform/display/Screen.h"
#include "platform/qt/QtWindowMessage.h"

bool CColorCStatic::s_bFullScreen = false;

namespace {

// The full-screen play, fast, slow and ratio items are in neither table, so EnableByState leaves
// them enabled.
constexpr uint32_t kTransportIds[] = {ID_VIDEO_PLAYPAUSE, ID_VIDEO_STOP, ID_VIDEO_SNAPSHOT,
                                      ID_VIDEO_FAST, ID_VIDEO_SLOW};
constexpr uint32_t kChannelIds[] = {ID_VIDEO_CH1, ID_VIDEO_CH2, ID_VIDEO_CH12,
                                    ID_FULL_CH1,  ID_FULL_CH2,  ID_FULL_CH12};

// The id is kept in the action's data, where FindIn and the trigger handlers read it back. The
// text stays empty until LocalizeMenu or PrepareMenu sets it.
QAction* AddItem(QMenu* menu, uint32_t id) {
    QAction* a = menu->addAction(QString());
    a->setData(id);
    return a;
}

// Searches depth first. An entry that opens a submenu is only descended into; its own data is not
// compared, so a submenu title cannot match an id.
QAction* FindIn(const QMenu* menu, uint32_t id) {
    for (QAction* a : menu->actions()) {
        if (a->menu()) {
            if (QAction* sub = FindIn(a->menu(), id)) return sub;
        } else if (a->data().toUInt() == id) {
            return a;
        }
    }
    return nullptr;
}

}  // namespace

CColorCStatic::CColorCStatic(QWidget* parent) : kxp::QtVideoPanel(parent) {
    SetClientEdge(kClientEdge);
    // The actions must exist before LocalizeMenu, which uses what Item returns without a null
    // check.
    BuildMenu();
    LocalizeMenu();
}

CColorCStatic::~CColorCStatic() {
    // A panel destroyed in full screen would otherwise leave the shared flag set, and another
    // panel would then offer the full-screen popup.
    if (m_bOut) s_bFullScreen = false;
}

void CColorCStatic::BuildMenu() {
    m_pWindowed = m_menu.addMenu(QString());
    for (uint32_t id :
         {ID_VIDEO_PLAYPAUSE, ID_VIDEO_STOP, ID_VIDEO_OPEN, ID_VIDEO_SNAPSHOT, ID_VIDEO_FAST,
          ID_VIDEO_SLOW, ID_VIDEO_SETTING, ID_VIDEO_MAP, ID_VIDEO_GSENSOR}) {
        AddItem(m_pWindowed, id);
    }
    m_pWindowedChannel = m_pWindowed->addMenu(QString());
    m_pFull = m_menu.addMenu(QString());
    for (uint32_t id : {ID_FULL_PLAYPAUSE, ID_FULL_FAST, ID_FULL_SLOW, ID_FULL_RATIO})
        AddItem(m_pFull, id);
    m_pFullChannel = m_pFull->addMenu(QString());
    const uint32_t windowedCh[] = {ID_VIDEO_CH1, ID_VIDEO_CH2, ID_VIDEO_CH12};
    const uint32_t fullCh[] = {ID_FULL_CH1, ID_FULL_CH2, ID_FULL_CH12};
    for (int i = 0; i < 3; ++i) {
        AddItem(m_pWindowedChannel, windowedCh[i])->setCheckable(true);
        AddItem(m_pFullChannel, fullCh[i])->setCheckable(true);
    }
    for (QMenu* popup : {m_pWindowed, m_pWindowedChannel, m_pFull, m_pFullChannel}) {
        for (QAction* a : popup->actions()) {
            if (a->menu()) continue;
            const uint32_t id = a->data().toUInt();
            connect(a, &QAction::triggered, this, [this, id] {
                if (m_pOwner) m_pOwner->OnPanelCommand(id);
            });
        }
    }
}

// Null for an id that BuildMenu did not add. The callers here use the result unchecked, so an id
// added to one of their tables needs an item in BuildMenu too.
QAction* CColorCStatic::Item(uint32_t id) const {
    if (QAction* a = FindIn(m_pWindowed, id)) return a;
    return FindIn(m_pFull, id);
}

void CColorCStatic::LocalizeMenu() {
    const struct {
        uint32_t id;
        uint32_t text;
    } texts[] = {{ID_VIDEO_STOP, 109},  {ID_VIDEO_OPEN, 106},      {ID_VIDEO_SNAPSHOT, 110},
                 {ID_VIDEO_FAST, 112},  {ID_VIDEO_SLOW, 113},      {ID_VIDEO_SETTING, 114},
                 {ID_VIDEO_MAP, 32793}, {ID_VIDEO_GSENSOR, 32792}, {ID_FULL_FAST, 112},
                 {ID_FULL_SLOW, 113}};
    for (const auto& t : texts) Item(t.id)->setText(LoadLangString(t.text));
    const QString channel = LoadLangString(kxstr::kChannel);
    m_pWindowedChannel->setTitle(channel);
    m_pFullChannel->setTitle(channel);
    const QString suffixes[] = {QStringLiteral(" 1"), QStringLiteral(" 2"), QStringLiteral(" 1+2")};
    for (int i = 0; i < 3; ++i) {
        m_pWindowedChannel->actions()[i]->setText(channel + suffixes[i]);
        m_pFullChannel->actions()[i]->setText(channel + suffixes[i]);
    }
}

void CColorCStatic::EnableByState(const VideoPanelState& st, bool fullScreen) {
    auto set = [this](std::initializer_list<uint32_t> ids, bool on) {
        for (uint32_t id : ids) Item(id)->setEnabled(on);
    };
    auto setTransport = [this](bool on) {
        for (uint32_t id : kTransportIds) Item(id)->setEnabled(on);
    };
    // Codes not listed keep the states of the last popup: the menu remembers them.
    switch (st.buttonState) {
        case ButtonState::StartUp:
            set({ID_VIDEO_OPEN}, true);
            setTransport(false);
            set({ID_VIDEO_SETTING}, false);
            break;
        case ButtonState::NoSource:
            setTransport(false);
            break;
        case ButtonState::Ready:
        case ButtonState::FilesOpened:
            setTransport(true);
            set({ID_VIDEO_OPEN, ID_VIDEO_SETTING}, true);
            break;
        case ButtonState::OnePicture:
        case ButtonState::TwoPictures:
            for (uint32_t id : kChannelIds)
                Item(id)->setEnabled(st.buttonState == ButtonState::TwoPictures);
            break;
        default:
            break;
    }
    // A snapshot is taken at normal speed only.
    if (!fullScreen && st.speed != 4) Item(ID_VIDEO_SNAPSHOT)->setEnabled(false);
}

QMenu* CColorCStatic::PrepareMenu() {
    if (!m_pOwner) return nullptr;
    LocalizeMenu();
    const VideoPanelState st = m_pOwner->PanelState();
    const bool full = s_bFullScreen;
    QMenu* channels = full ? m_pFullChannel : m_pWindowedChannel;
    for (int i = 0; i < 3; ++i) {
        // Items 1, 2 and 1+2; channel 0 is both.
        const int channelOfItem = i == 2 ? 0 : i + 1;
        channels->actions()[i]->setChecked(st.channel == channelOfItem);
    }
    const QString playPause = LoadLangString(st.paused ? kxstr::kPlay : kxstr::kPause);
    if (full) {
        Item(ID_FULL_PLAYPAUSE)->setText(playPause);
        Item(ID_FULL_RATIO)
            ->setText(LoadLangString(st.keepRatio ? kxstr::kFullScreenKeepRatio
                                                  : kxstr::kFullScreenStretch));
    } else {
        Item(ID_VIDEO_PLAYPAUSE)->setText(playPause);
    }
    EnableByState(st, full);
    return full ? m_pFull : m_pWindowed;
}

void CColorCStatic::SetBkColor(kxp::ColorRef color) {
    m_crBk = color;
    update();
}

void CColorCStatic::OnLButtonDblClk() {
    if (!m_pOwner) return;
    if (!m_bOut) {
        // Out of the owner's window, on top of everything, over the whole primary screen: the
        // same screen size the video output compares its client area with. The panel becomes a
        // window of its own but stays the owner's: the owner runs modally, and a window that
        // is not its own would get no mouse input while it does (only the keys, which the owner
        // sees first, would still reach it).
        m_pParent = parentWidget();
        m_rcSaved = geometry();
        setParent(m_pParent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        const kxp::ScreenSize s = kxp::GetScreenSize();
        setGeometry(0, 0, s.width, s.height);
        show();
        raise();
        activateWindow();
        m_bOut = true;
        s_bFullScreen = true;
        m_pOwner->OnPanelFullScreen(true);
    } else {
        setParent(m_pParent, m_pParent ? Qt::Widget : Qt::Window);
        setGeometry(m_rcSaved);
        show();
        m_bOut = false;
        s_bFullScreen = false;
        m_pOwner->OnPanelFullScreen(false);
    }
}

bool CColorCStatic::event(QEvent* e) {
    if (kxp::MessageEvent* m = kxp::MessageEvent::From(e)) {
        // A hidden panel gets no paint that would clear the flag, so setting it then would make
        // the next system paint pass for a presentation.
        if (m->message().id == kxp::UWM_DISPLAY_UPDATED && isVisible()) m_bFrontUpdated = true;
    }
    return kxp::QtVideoPanel::event(e);
}

void CColorCStatic::paintEvent(QPaintEvent* e) {
    {
        // The inner block ends the painter before OnPanelRepaint is called, so nothing the owner
        // sets off runs while it is active on this widget.
        QPainter p(this);
        // The picture covers the client area: only the edge around it takes the background, and
        // a paint of the picture alone (each presentation) leaves the edge as it is.
        if (!ClientArea().contains(e->rect())) PaintEdge(p);
        PaintFront(p);
    }
    // A paint that only shows the engine's own new presentation asks for nothing, or every
    // presentation would ask for the next one.
    const bool own = m_bFrontUpdated;
    // The flag covers one paint; the next one counts as a system paint unless another display
    // message arrives first.
    m_bFrontUpdated = false;
    if (m_pOwner && !own) m_pOwner->OnPanelRepaint();
}

void CColorCStatic::PaintEdge(QPainter& p) {
    const QRegion around = QRegion(rect()).subtracted(ClientArea());
    for (const QRect& r : around) p.fillRect(r, kxp::ToQColor(m_crBk));
    // The sunken edge, two rings from the outside in: shadow above and left, light below and
    // right.
    struct Ring {
        QColor shadow, light;
    };
    const Ring rings[2] = {{QColor(0x80, 0x80, 0x80), QColor(0xFF, 0xFF, 0xFF)},
                           {QColor(0x40, 0x40, 0x40), QColor(0xD4, 0xD0, 0xC8)}};
    const int w = width(), h = height();
    // For a panel of 100 by 50, ring 0 runs along 0, 99 and 49, ring 1 along 1, 98 and 48. The
    // light lines come second and so own the top right and bottom left corners.
    for (int i = 0; i < 2; ++i) {
        const int right = w - 1 - i, bottom = h - 1 - i;
        p.setPen(rings[i].shadow);
        p.drawLine(i, i, right, i);
        p.drawLine(i, i, i, bottom);
        p.setPen(rings[i].light);
        p.drawLine(i, bottom, right, bottom);
        p.drawLine(right, i, right, bottom);
    }
}

void CColorCStatic::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::RightButton) {
        // popup() returns at once, and the command arrives later through the triggered handler.
        // Without an owner no menu shows, yet the press is still consumed.
        if (QMenu* popup = PrepareMenu()) popup->popup(e->globalPosition().toPoint());
        return;
    }
    kxp::QtVideoPanel::mousePressEvent(e);
}

void CColorCStatic::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) {
        OnLButtonDblClk();
        return;
    }
    kxp::QtVideoPanel::mouseDoubleClickEvent(e);
}
