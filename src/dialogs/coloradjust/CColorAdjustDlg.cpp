#include "dialogs/coloradjust/CColorAdjustDlg.h"

#include <QLabel>
#include <QPushButton>

#include "app/controls/CBitmapSlider.h"
#include "app/controls/CDialogFontScaler.h"
#include "app/controls/CVxSkinButton.h"
#include "app/controls/ControlId.h"
#include "app/settings/LangStrings.h"
#include "app/settings/UiFonts.h"
#include "engine/KX.h"
#include "platform/qt/QtWindowMessage.h"

namespace {
constexpr uint32_t kIdsCaption = 159, kIdsReset = 160;
constexpr uint32_t kIdsLabels[3] = {180, 181, 182};
// All arrays of three share one order, brightness, contrast, saturation, which Positions and
// OnInitDialog rely on; reorder them together.
constexpr int kSliderIds[3] = {CColorAdjustDlg::IDC_BRIGHTNESS, CColorAdjustDlg::IDC_CONTRAST,
                               CColorAdjustDlg::IDC_SATURATION};
constexpr int kLabelIds[3] = {CColorAdjustDlg::IDC_BRIGHTNESS_LABEL,
                              CColorAdjustDlg::IDC_CONTRAST_LABEL,
                              CColorAdjustDlg::IDC_SATURATION_LABEL};
// Contrast stops at -80, the other two at -100. Zero lies inside each range, which OnReset needs.
constexpr int kRangeMin[3] = {-100, -80, -100};
constexpr int kRangeMax[3] = {100, 100, 100};
constexpr int kPageSize = 25;
constexpr int kChannel = 190, kChannelActive = 191, kThumb = 192, kThumbActive = 194;
constexpr int kResetSkin = 274;
// Rows of label and slider, then the Reset button with its label.
constexpr int kRowTop = 14, kRowStep = 30, kLabelX = 8, kLabelWidth = 72, kSliderX = 82;
constexpr int kResetTop = 108;
}  // namespace

CColorAdjustDlg::CColorAdjustDlg(CPanelHost* host)
    : QDialog(host ? host->PanelOwner() : nullptr, Qt::Tool),
      m_pHost(host),
      m_pResetLabel(new QLabel(this)),
      m_pReset(new CVxSkinButton(this)),
      m_pCancel(new QPushButton(this)) {
    // A black panel with white labels.
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    pal.setColor(QPalette::WindowText, Qt::white);
    pal.setColor(QPalette::ButtonText, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);
    // The layout's font, "MS Shell Dlg" 8, at the desktop's resolution as any dialog without the
    // font scaler gets it.
    setFont(UiFont(QStringLiteral("MS Shell Dlg"),
                   CDialogFontScaler::DialogFontHeight(8, logicalDpiY())));
    for (int i = 0; i < 3; ++i) {
        m_labels[i] = new QLabel(this);
        SetControlId(m_labels[i], kLabelIds[i]);
        m_labels[i]->setGeometry(kLabelX, kRowTop + i * kRowStep - 1, kLabelWidth, 16);
        m_sliders[i] = new CBitmapSlider(this);
        SetControlId(m_sliders[i], kSliderIds[i]);
    }
    SetControlId(m_pResetLabel, IDC_RESET_LABEL);
    SetControlId(m_pReset, IDC_RESET);
    SetControlId(m_pCancel, IDC_CANCEL);
    connect(m_pReset, &QAbstractButton::clicked, this, &CColorAdjustDlg::OnReset);
    connect(m_pCancel, &QPushButton::clicked, this, &CColorAdjustDlg::reject);
    resize(kWidth, kHeight);
    OnInitDialog();
}

void CColorAdjustDlg::OnInitDialog() {
    m_pCancel->hide();
    UpdateTexts();
    m_pReset->SetSkin(kResetSkin);
    int bw = 0, bh = 0;
    // The size comes from the skin, so the skin is set first; the button is then centred across
    // the panel.
    m_pReset->GetSkinSize(bw, bh);
    m_pReset->setGeometry((kWidth - bw) / 2, kResetTop, bw, bh);
    // The button's label lies on the button; clicks go through it to the button.
    m_pResetLabel->setGeometry(m_pReset->geometry());
    m_pResetLabel->setAlignment(Qt::AlignCenter);
    m_pResetLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_pResetLabel->raise();
    const ColorAdjustValues stored = m_pHost ? m_pHost->StoredColorAdjust() : ColorAdjustValues{};
    const int start[3] = {stored.brightness, stored.contrast, stored.saturation};
    for (int i = 0; i < 3; ++i) {
        CBitmapSlider* s = m_sliders[i];
        s->SetBitmapChannel(kChannel, kChannelActive, true, CBitmapSlider::kKeyFromPixel, 0, 0);
        s->SetBitmapThumb(kThumb, kThumbActive, false, 0);
        s->DrawFocusRect(false);
        s->SetRange(kRangeMin[i], kRangeMax[i]);
        s->SetPos(start[i]);
        s->SetMargin(0, 0, 0, 0);
        s->SetPageSize(kPageSize);
        // The width is taken from the channel, so the channel bitmap has to be set before this.
        s->setGeometry(kSliderX, kRowTop + i * kRowStep, s->GetChannelWidth(), 13);
    }
    // Sends the loaded values to the engine, so picture and sliders agree from the start.
    Apply();
}

void CColorAdjustDlg::UpdateTexts() {
    for (int i = 0; i < 3; ++i) m_labels[i]->setText(LoadLangString(kIdsLabels[i]));
    m_pResetLabel->setText(LoadLangString(kIdsReset));
    setWindowTitle(LoadLangString(kIdsCaption));
}

ColorAdjustValues CColorAdjustDlg::Positions() const {
    return ColorAdjustValues{m_sliders[0]->GetPos(), m_sliders[1]->GetPos(),
                             m_sliders[2]->GetPos()};
}

// Reads the sliders instead of taking arguments, so callers must move them first. Without a host
// the redraw is asked for with a null player.
void CColorAdjustDlg::Apply() {
    const ColorAdjustValues v = Positions();
    KX_SetColorAdjust(0, v.brightness, v.contrast, v.saturation);
    KX_Redraw(m_pHost ? m_pHost->PanelPlayer() : nullptr);
    update();
}

bool CColorAdjustDlg::event(QEvent* e) {
    if (auto* m = kxp::MessageEvent::From(e)) {
        const kxp::Message& msg = m->message();
        if (msg.id == UWM_SLIDER_MOVING || msg.id == UWM_SLIDER_MOVED) {
            // The picture follows the thumb while it is dragged.
            Apply();
            return true;
        }
    }
    return QDialog::event(e);
}

// Apply runs once, after all three sliders are at 0. The host's stored values stay as they were
// until the dialog is rejected.
void CColorAdjustDlg::OnReset() {
    for (CBitmapSlider* s : m_sliders) s->SetPos(0);
    Apply();
}

// Esc and the hidden cancel button both end here. Rejecting keeps the adjustment rather than
// undoing it: the current positions are stored, then the dialog closes.
void CColorAdjustDlg::reject() {
    if (m_pHost) m_pHost->StoreColorAdjust(Positions());
    QDialog::reject();
}
