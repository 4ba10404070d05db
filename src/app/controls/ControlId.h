#pragma once
// Dialog control ids on Qt widgets: the windows address their controls by the numbers of their
// dialog layouts (1088 position slider, 1033 date grid), and controls report with their own id.
#include <QVariant>
#include <QWidget>

inline void SetControlId(QWidget* widget, int id) {
    if (widget) widget->setProperty("kxControlId", id);
}

inline int GetControlId(const QWidget* widget) {
    if (!widget) return 0;
    const QVariant v = widget->property("kxControlId");
    return v.isValid() ? v.toInt() : 0;
}
