#pragma once
// The colour-adjust panel: three picture sliders for the brightness, contrast and saturation of
// the video picture, applied to the engine live while a thumb moves, and a Reset button. Esc
// stores the three positions in the main window and hides the panel; every opening starts from
// the stored values and applies them at once.
#include <QDialog>

#include "dialogs/CPanelHost.h"

class CBitmapSlider;
class CVxSkinButton;
class QLabel;
class QPushButton;

class CColorAdjustDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kDialogId = 270;
    enum : int {
        IDC_BRIGHTNESS = 1140,
        IDC_CONTRAST = 1141,
        IDC_SATURATION = 1142,
        IDC_BRIGHTNESS_LABEL = 1146,
        IDC_CONTRAST_LABEL = 1147,
        IDC_SATURATION_LABEL = 1148,
        IDC_RESET_LABEL = 1149,
        IDC_RESET = 1,   // IDOK
        IDC_CANCEL = 2,  // IDCANCEL, hidden: reached by Esc only
    };
    static constexpr int kWidth = 190, kHeight = 160;

    // A top-level panel of host's main window, not yet shown.
    explicit CColorAdjustDlg(CPanelHost* host);

    // The texts again in the current UI language.
    void UpdateTexts();
    // The three slider positions now.
    ColorAdjustValues Positions() const;

protected:
    bool event(QEvent* e) override;
    void reject() override;  // Esc

private:
    void OnInitDialog();
    void OnReset();
    void Apply();

    CPanelHost* m_pHost;
    CBitmapSlider* m_sliders[3];
    QLabel* m_labels[3];
    QLabel* m_pResetLabel;
    CVxSkinButton* m_pReset;
    QPushButton* m_pCancel;
};
