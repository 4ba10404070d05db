#pragma once
// Progress bar with a centred text (the window text, else the percentage) drawn in one colour
// over the bar and in another over the background.
#include <QString>
#include <QWidget>

#include "platform/qt/ColorRef.h"

class CTextProgressCtrl : public QWidget {
    Q_OBJECT
public:
    explicit CTextProgressCtrl(QWidget* parent = nullptr);

    void SetRange(int minimum, int maximum);
    void GetRange(int& minimum, int& maximum) const;
    int SetPos(int position);  // returns the previous position
    int GetPos() const { return m_nPos; }
    int SetStep(int step);
    int StepIt();  // advances by the step; returns the previous position
    void SetShowText(bool show);

    void SetBarColor(kxp::ColorRef color);
    void SetTextColor(kxp::ColorRef color);    // text over the background
    void SetTextBkColor(kxp::ColorRef color);  // text over the bar
    // The common progress control's own background colour has no effect on this control: the
    // background stays white. Accepted so that callers can treat it as a progress control.
    void SetBkColor(kxp::ColorRef) {}

    void SetWindowText(const QString& text);
    QString GetWindowText() const { return m_strText; }

    int BarWidth() const;       // pixels of the bar part at the current position
    QString ShownText() const;  // what the paint writes

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int m_nPos = 0;
    int m_nStep = 1;
    int m_nMax = 100;
    int m_nMin = 0;
    QString m_strText;
    bool m_bShowText = true;
    int m_nBarWidth = -1;  // last drawn bar width
    kxp::ColorRef m_crBarClr = 0xFF8080;
    kxp::ColorRef m_crBgClr = 0xFFFFFF;
    kxp::ColorRef m_crTextClr = 0x0000FF;
    kxp::ColorRef m_crTextBkClr = 0x0000FF;
};
