#include "app/layout/LayoutElements.h"

#include <QHeaderView>
#include <QTreeView>
#include <algorithm>

#include "app/controls/CBitmapSlider.h"
#include "app/controls/CVxSkinButton.h"
#include "app/layout/ButtonGroups.h"

void CObjLayoutBase::Bind(QWidget* owner, QWidget* window, UI_SET* uiSet, int value) {
    if (owner) m_pOwner = owner;
    if (uiSet) m_pUiSet = uiSet;
    m_pWnd = window;
    m_nValue = value;
    m_rect = QRect();
}

// Without a window, floating keeps the value the caller gave it.
bool CObjLayoutBase::IsFloating(QWidget* window, bool& floating) {
    m_pWnd = window;
    if (!window) return false;
    floating = window->isWindow();
    return true;
}

bool CObjLayoutBase::IsDocked(QWidget* window) {
    m_pWnd = window;
    return window && window->width() != 0 && !window->isWindow();
}

bool CObjLayoutBase::SetFloating(QWidget* window, bool floating) {
    m_pWnd = window;
    if (!window) return false;
    DockWindow(window, m_pOwner ? m_pOwner : window->parentWidget(), !floating);
    // The wish is stored as well, because the next dock pass in Relayout goes by it and would
    // otherwise undo the change.
    m_bFloatWanted = floating;
    return true;
}

void CObjLayoutBase::DockWindow(QWidget* window, QWidget* parent, bool dock) {
    if (!window || !parent || window == parent) return;
    if (dock == !window->isWindow()) return;  // already where it is asked to be
    // Taken before setParent, which changes what the window's coordinates are relative to. With
    // the parent's content at (100, 50) on the screen, a window at (400, 90) docks at (300, 40).
    const QPoint onScreen = window->mapToGlobal(QPoint(0, 0));
    window->hide();
    if (dock) {
        window->setParent(parent, Qt::Widget);
        window->move(parent->mapFromGlobal(onScreen));
    } else {
        // A tool window of the main window: it stays above it and goes with it. Its content stays
        // where it was on the screen; the window manager puts the caption above.
        window->setParent(parent, Qt::Tool);
        window->setGeometry(QRect(onScreen, window->size()));
    }
}

void CObjLayoutBase::MoveTo(QWidget* window) {
    m_pWnd = window;
    if (window && window->geometry() != m_rect) window->setGeometry(m_rect);
}

void CiBody::Layout(const LayoutResult& r) {
    m_rect = r.window;
    MoveTo(m_pWnd);
}

bool CiView::WidthChanged(const LayoutResult& r) const {
    return r.Control(kxid::kDisplay1).width() != m_nLastWidth;
}

void CiView::Layout(const LayoutResult& r) {
    m_rect = r.Control(kxid::kDisplay1);
    // m_nLastWidth starts at 0, so the first layout with a real width moves the window.
    if (m_rect.width() == m_nLastWidth) return;
    MoveTo(m_pWnd);
    m_nLastWidth = m_rect.width();
}

void CiFileGrid::Layout(const LayoutResult& r) {
    m_rect = r.Control(kxid::kGrid);
    MoveTo(m_pWnd);
}

CiFileList::~CiFileList() {
    // The connected lambda holds this, and the list may outlive the element.
    QObject::disconnect(m_barRange);
}

void CiFileList::Layout(const LayoutResult& r) {
    m_rect = r.Control(kxid::kList);
    MoveTo(m_pWnd);
    auto* list = qobject_cast<QTreeView*>(m_pWnd.data());
    if (!list) return;
    m_nColumns =
        std::min<int>(int(r.columns.size()), list->model() ? list->model()->columnCount() : 0);
    m_nOthersWidth = 0;
    for (int i = 0; i < m_nColumns; ++i) {
        list->setColumnWidth(i, r.columns[i]);
        if (i + 1 < m_nColumns) m_nOthersWidth += r.columns[i];
    }
    m_nLastWidth = m_nColumns > 0 ? r.columns[m_nColumns - 1] : 0;
    // The bar's range follows the lines the list holds, also when it is filled after the layout.
    QScrollBar* bar = list->verticalScrollBar();
    if (bar != m_pWatchedBar) {
        QObject::disconnect(m_barRange);
        m_barRange =
            QObject::connect(bar, &QScrollBar::rangeChanged, list, [this] { FitLastColumn(); });
        m_pWatchedBar = bar;
    }
    FitLastColumn();
}

void CiFileList::FitLastColumn() {
    auto* list = qobject_cast<QTreeView*>(m_pWnd.data());
    if (!list || m_nColumns == 0) return;
    const QScrollBar* bar = list->verticalScrollBar();
    const int barWidth = bar->maximum() > bar->minimum() ? bar->sizeHint().width() : 0;
    const int rest = list->width() - 2 * list->frameWidth() - barWidth - m_nOthersWidth;
    list->setColumnWidth(m_nColumns - 1, std::max(list->header()->minimumSectionSize(),
                                                  std::min(m_nLastWidth, rest)));
}

void CiGoogleMap::Layout(const LayoutResult& r) {
    // ComputeLayout places only a docked map, so a floating one keeps its position and size.
    if (!m_pWnd || !r.map.place) return;
    m_rect = r.map.rect;
    MoveTo(m_pWnd);
}

void CiGSensor::Layout(const LayoutResult& r) {
    if (!m_pWnd || !r.gsensor.place) return;
    m_rect = r.gsensor.rect;
    // Unlike the map, a floating G-sensor is placed too, at its own screen position but with the
    // view's width less 3.
    if (m_bPresent) MoveTo(m_pWnd);
}

void CiProgressBar::Layout(const LayoutResult& r) {
    m_rect = r.Control(kxid::kProgress);
    MoveTo(m_pWnd);
}

void CiSliderBar::Layout(const LayoutResult& r) {
    m_rect = r.Control(kxid::kSliderPos);
    auto* slider = qobject_cast<CBitmapSlider*>(m_pWnd.data());
    // The pictures are loaded again only when the width class changes. m_nChannel starts at 0, so
    // the first layout loads them.
    if (slider && r.sliderChannel != m_nChannel) {
        slider->SetBitmapChannel(r.sliderChannel, r.sliderActive, true,
                                 CBitmapSlider::kKeyFromPixel, 0, 0);
        m_nChannel = r.sliderChannel;
    }
    MoveTo(m_pWnd);
}

void CiButton::Layout(const LayoutResult& r) {
    if (!m_pItems) return;
    for (int g = 0; g < 5; ++g) {
        const auto ids = ButtonGroup(g);
        for (int k = 0; k < int(ids.size()); ++k) {
            CObjLayoutBase& item = m_pItems[g][k];
            QWidget* w = item.Window();
            // Buttons are only ever shown here, not hidden; a hidden one still gets its rectangle
            // and is in place when it appears.
            if (w && r.shownButtons.count(ids[k])) w->show();
            item.SetRect(r.Control(ids[k]));
            item.MoveTo(w);
        }
    }
}

void CiButton::SetRepeat(int flag) {
    m_nRepeat = flag;
    if (!m_pItems) return;
    // The repeat button is the first of the tool group.
    if (auto* b = qobject_cast<CVxSkinButton*>(m_pItems[4][0].Window())) {
        b->SetSkin(flag == 1 ? kxskin::kRepeatOn : kxskin::kRepeatOff);
        b->update();
    }
}
