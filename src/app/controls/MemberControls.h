#pragma once
// Three controls that the windows hold as members but hardly use: a hyperlink static (the main
// window keeps its one hidden and without a link), a tooltip window that is never created, and a
// splash window that is never shown.
#include <QLabel>
#include <QString>
#include <QWidget>

#include "platform/qt/ColorRef.h"

class CLabelHyperLink : public QLabel {
    Q_OBJECT
public:
    explicit CLabelHyperLink(QWidget* parent = nullptr);
    void SetURL(const QString& url) { m_strURL = url; }
    QString GetURL() const { return m_strURL; }
    void SetLinkColors(kxp::ColorRef text, kxp::ColorRef background);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString m_strURL;
};

// The tooltip window of the G-sensor graph; its window is never made, and the graph uses the tip
// only while it has one.
class CToolTipEx {
public:
    bool HasWindow() const { return false; }
    void Show(const QString&, const QPoint&) {}
    void Hide() {}
};

class CSplash {
public:
    bool HasWindow() const { return false; }
    void Close() {}  // nothing to close: the splash is never shown
};
