#include "app/controls/CDialogFontScaler.h"

#include <QFontMetrics>
#include <algorithm>

#include "app/controls/ControlId.h"
#include "app/settings/UiFonts.h"

namespace {
QFont MakeFont(const QString& face, int pixelHeight, int weight, bool italic) {
    return UiFont(face, pixelHeight, weight, italic);
}

// A negative size counts by its magnitude, so -9 gives 9.
int PointSizeOf(const DialogTemplate& t) {
    if (!t.hasFont) return 8;
    return t.pointSize < 0 ? -t.pointSize : t.pointSize;
}
}  // namespace

DialogTemplate ShellDialogLayout() {
    DialogTemplate t;
    t.hasFont = true;
    t.face = QStringLiteral("MS Shell Dlg");
    t.pointSize = 8;
    t.weight = 400;
    return t;
}

// Rounds to the nearest pixel: 8 points at 96 dpi is 10.67, which gives 11.
int CDialogFontScaler::DialogFontHeight(int pointSize, double dpi) {
    return int(pointSize * dpi / 72.0 + 0.5);
}

// One pixel taller than the dialog font: 8 points at 96 dpi gives 12.
int CDialogFontScaler::ControlFontHeight(int pointSize, double dpi) {
    return int(pointSize * dpi / 72.0 + 1.5);
}

void CDialogFontScaler::BaseUnits(const QFont& font, double& x, double& y) {
    const QFontMetrics fm(font);
    const int width = fm.horizontalAdvance(
        QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"));
    // The 52 letters divided by 26 give twice the average width; adding 1 before halving rounds
    // up, so a width of 338 gives 13 and then 7.
    x = double((width / 26 + 1) / 2);
    y = double(fm.height());
}

QRect CDialogFontScaler::ToPixels(int x, int y, int cx, int cy, double baseX, double baseY) {
    return QRect(int(baseX * x / 4 + 0.5), int(baseY * y / 8 + 0.5), int(baseX * cx / 4 + 0.5),
                 int(baseY * cy / 8 + 0.5));
}

QFont CDialogFontScaler::Attach(QWidget* dialog, const DialogTemplate& t, double dpi) {
    const QString face = t.hasFont ? t.face : QStringLiteral("Microsoft Sans Serif");
    const int weight = t.hasFont ? t.weight : 400;
    const bool italic = t.hasFont && t.italic;
    const int points = PointSizeOf(t);
    m_pDialog = dialog;
    m_oldFont = dialog->font();
    m_bAttached = true;
    dialog->setFont(MakeFont(face, DialogFontHeight(points, dpi), weight, italic));
    return MakeFont(face, ControlFontHeight(points, dpi), weight, italic);
}

void CDialogFontScaler::Apply(QWidget* dialog, const DialogTemplate& t, double dpi) {
    Restore();
    if (!dialog) return;
    const QFont controlFont = Attach(dialog, t, dpi);
    double bx = 0, by = 0;
    BaseUnits(dialog->font(), bx, by);
    dialog->resize(int(t.cx * bx / 4 + 0.5), int(t.cy * by / 8 + 0.5));

    QList<QWidget*> children =
        dialog->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    qsizetype next = 0;
    for (const DialogTemplate::Item& item : t.items) {
        // The controls follow the layout's order; a control that is missing ends the walk, as
        // the remaining ones can no longer be matched reliably.
        qsizetype found = -1;
        for (qsizetype i = next; i < children.size(); ++i) {
            if (GetControlId(children[i]) == item.id) {
                found = i;
                break;
            }
        }
        if (found < 0) break;
        QWidget* control = children[found];
        control->setGeometry(ToPixels(item.x, item.y, item.cx, item.cy, bx, by));
        control->setFont(controlFont);
        next = found + 1;
    }
}

void CDialogFontScaler::ApplyFonts(QWidget* dialog, const DialogTemplate& t, double dpi) {
    Restore();
    if (!dialog) return;
    const QFont controlFont = Attach(dialog, t, dpi);
    // Every control of the dialog is an item of its layout.
    for (QWidget* control : dialog->findChildren<QWidget*>())
        if (GetControlId(control) != 0) control->setFont(controlFont);
}

void CDialogFontScaler::Restore() {
    if (!m_bAttached) return;
    // The QPointer turns null when the dialog is destroyed first, so a late Restore just clears
    // the state.
    if (m_pDialog) m_pDialog->setFont(m_oldFont);
    m_bAttached = false;
    m_pDialog = nullptr;
}
