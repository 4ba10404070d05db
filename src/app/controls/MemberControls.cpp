/*
 * A click on the label opens its stored address in the desktop's browser, and setting the colours
 * changes only the label's own palette.
 */
#include "app/controls/MemberControls.h"

#include <QDesktopServices>
#include <QMouseEvent>
#include <QUrl>

CLabelHyperLink::CLabelHyperLink(QWidget* parent) : QLabel(parent) {
    setCursor(Qt::PointingHandCursor);
}

void CLabelHyperLink::SetLinkColors(kxp::ColorRef text, kxp::ColorRef background) {
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, kxp::ToQColor(text));
    pal.setColor(QPalette::Window, kxp::ToQColor(background));
    setPalette(pal);
}

void CLabelHyperLink::mouseReleaseEvent(QMouseEvent* event) {
    // Only web links are opened; a link is never run as a command.
    const QUrl url(m_strURL);
    if (event->button() == Qt::LeftButton && url.isValid() &&
        (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")))
        QDesktopServices::openUrl(url);
    QLabel::mouseReleaseEvent(event);
}
