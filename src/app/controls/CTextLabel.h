#pragma once
// A text that its parent draws in its own paint (the GPS readouts): the label keeps text,
// colour, place and visibility and asks the parent to repaint its rectangle.
#include <QPainter>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include "platform/qt/ColorRef.h"

class CTextLabel {
public:
    void SetParent(QWidget* parent) { m_pParent = parent; }
    void SetColor(kxp::ColorRef color) { m_crText = color; }
    kxp::ColorRef GetColor() const { return m_crText; }
    void SetRect(int x, int y, int width, int height) { m_rect = QRect(x, y, width, height); }
    QRect GetRect() const { return m_rect; }
    int GetLeft() const { return m_rect.left(); }
    int GetTop() const { return m_rect.top(); }
    void Show(bool visible);
    bool IsVisible() const { return m_bVisible; }
    void SetText(const QString& text);
    QString GetText() const { return m_strText; }
    // For the parent's paint: the text on one line, left-aligned, when visible.
    void Draw(QPainter& painter) const;

private:
    kxp::ColorRef m_crText = 0;
    QString m_strText;
    QRect m_rect;
    bool m_bVisible = false;
    QPointer<QWidget> m_pParent;
};
