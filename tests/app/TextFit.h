#pragma once
// Finds texts that do not fit the control that shows them, with the control's own font and its
// style's own geometry: labels, buttons, check boxes, radio buttons, group titles, every entry of
// a drop-down list, the colour list's header and lines, the date grid's cells and the skinned
// buttons. A text that the control elides or cuts is reported with the room it needs and the room
// it has, so that clipping shows without comparing a single pixel.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStyleOption>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QTreeWidget>
#include <algorithm>
#include <cmath>
#include <vector>

#include "app/controls/CColorHeaderCtrl.h"
#include "app/controls/CGridCtrl.h"
#include "app/controls/CImageList.h"
#include "app/controls/CTextLabel.h"
#include "app/controls/CVxSkinButton.h"
#include "app/controls/ControlId.h"

namespace textfit {

struct Clip {
    QString window;   // the top-level window's name as the caller gave it
    QString control;  // class and control id (or object name)
    int id = 0;       // control id, 0 when it has none
    QString text;
    int need = 0;  // pixels the text takes (with the control's own inner margins)
    int have = 0;  // pixels the control gives it
    bool vertical = false;
};

// One line of text in a font, with the fallback fonts the text really uses (a script the font
// lacks comes from another font, with its own line height): its width, and where its ink lies
// when the line is centred in a box `boxHeight` high, as the controls draw their one-line texts.
struct TextSize {
    int width = 0;
    int inkTop = 0;     // from the box's top; negative when the ink rises above the box
    int inkBottom = 0;  // from the box's top; above boxHeight when the ink falls below it
};
inline TextSize MeasureLine(const QString& text, const QFont& font, int boxHeight) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    if (!line.isValid()) return {};
    const double baseline = (boxHeight - line.height()) / 2 + line.ascent();
    const QRect ink = QFontMetrics(font).tightBoundingRect(text);
    return {int(std::ceil(line.naturalTextWidth())), int(std::floor(baseline + ink.top())),
            int(std::ceil(baseline + ink.bottom() + 1))};
}

// Text as drawn: mnemonics ("&Open") take no room.
inline QString Shown(QString text) {
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

class Finder {
public:
    explicit Finder(QString window) : m_window(std::move(window)) {}

    void Check(QWidget* root) {
        if (!root || !root->isVisible()) return;
        QList<QWidget*> all = root->findChildren<QWidget*>();
        all.prepend(root);
        for (QWidget* w : all) {
            if (!w->isVisible() || w->width() <= 0 || w->height() <= 0) continue;
            if (IsCoveredByParent(w, root)) continue;
            CheckOne(w);
        }
    }

    // A label that its parent draws (the GPS readouts).
    void CheckTextLabel(const CTextLabel& label, const QFont& font, const QString& name) {
        if (!label.IsVisible() || label.GetText().isEmpty()) return;
        const QRect r = label.GetRect();
        Line(name, 0, label.GetText(), font, 0, r.width(), r.height());
    }

    const std::vector<Clip>& Clips() const { return m_clips; }

private:
    // A control inside a hidden or zero-sized parent is not seen.
    static bool IsCoveredByParent(QWidget* w, QWidget* root) {
        for (QWidget* p = w->parentWidget(); p && p != root; p = p->parentWidget())
            if (!p->isVisible() || p->width() <= 0 || p->height() <= 0) return true;
        return false;
    }

    static QString Name(QWidget* w) {
        const int id = GetControlId(w);
        QString cls = QString::fromLatin1(w->metaObject()->className());
        if (id) return QStringLiteral("%1 %2").arg(cls).arg(id);
        if (!w->objectName().isEmpty()) return cls + QLatin1Char(' ') + w->objectName();
        return cls;
    }

    // One line of text drawn in a box `width` x `height` after `used` pixels of margins and
    // pictures: it must end inside the box, and its ink must stay between the box's top and
    // bottom.
    void Line(const QString& control, int id, const QString& text, const QFont& font, int used,
              int width, int height) {
        // Blanks at the end take no ink.
        const QString shown =
            text.trimmed().isEmpty()
                ? QString()
                : QString(text).remove(QRegularExpression(QStringLiteral("\\s+$")));
        if (shown.isEmpty()) return;
        const TextSize s = MeasureLine(shown, font, height);
        if (used + s.width > width)
            m_clips.push_back({m_window, control, id, text, used + s.width, width, false});
        if (height > 0 && (s.inkTop < 0 || s.inkBottom > height))
            m_clips.push_back({m_window, control, id, text,
                               std::max(s.inkBottom, height) - std::min(s.inkTop, 0), height,
                               true});
    }

    void CheckOne(QWidget* w) {
        const QString name = Name(w);
        const int id = GetControlId(w);
        QStyle* style = w->style();
        if (auto* label = qobject_cast<QLabel*>(w)) {
            const QString text = label->text();
            if (text.isEmpty() || label->textFormat() == Qt::RichText) return;
            const int m = label->margin();
            const QRect r = label->contentsRect().adjusted(m, m, -m, -m);
            if (label->wordWrap()) {
                if (label->heightForWidth(label->width()) > label->height())
                    m_clips.push_back({m_window, name, id, text,
                                       label->heightForWidth(label->width()), label->height(),
                                       true});
                return;
            }
            const QStringList lines = text.split(QLatin1Char('\n'));
            const int lineHeight = lines.size() > 1 ? r.height() / int(lines.size()) : r.height();
            for (const QString& l : lines)
                Line(name, id, l, label->font(), 0, r.width(), lineHeight);
            return;
        }
        if (auto* skin = qobject_cast<CVxSkinButton*>(w)) {
            // The label is centred between insets of 2 (every skinned button here has no focus
            // margin).
            Line(name, id, skin->text(), skin->font(), 4, w->width(), w->height());
            return;
        }
        if (auto* check = qobject_cast<QCheckBox*>(w)) {
            IndicatorButton(check, QStyle::SE_CheckBoxContents, name, id);
            return;
        }
        if (auto* radio = qobject_cast<QRadioButton*>(w)) {
            IndicatorButton(radio, QStyle::SE_RadioButtonContents, name, id);
            return;
        }
        if (auto* push = qobject_cast<QPushButton*>(w)) {
            const QString text = Shown(push->text());
            QStyleOptionButton opt;
            opt.initFrom(push);
            opt.text = text;
            const QRect r = style->subElementRect(QStyle::SE_PushButtonContents, &opt, push);
            Line(name, id, text, push->font(), 0, r.width(), r.height());
            return;
        }
        if (auto* group = qobject_cast<QGroupBox*>(w)) {
            const QString text = Shown(group->title());
            if (text.isEmpty()) return;
            QStyleOptionGroupBox opt;
            opt.initFrom(group);
            opt.text = text;
            opt.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
            opt.textAlignment = group->alignment();
            const QRect label =
                style->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, group);
            // The title starts where the style puts it and must end inside the box.
            Line(name, id, text, group->font(), label.left(), group->width(), 0);
            return;
        }
        if (auto* combo = qobject_cast<QComboBox*>(w)) {
            QStyleOptionComboBox opt;
            opt.initFrom(combo);
            opt.editable = combo->isEditable();
            opt.subControls = QStyle::SC_All;
            const QRect field = style->subControlRect(QStyle::CC_ComboBox, &opt,
                                                      QStyle::SC_ComboBoxEditField, combo);
            // Every entry can be the one shown; the label is drawn one pixel in from each side.
            for (int i = 0; i < combo->count(); ++i)
                Line(name + QStringLiteral(" entry %1").arg(i), id, combo->itemText(i),
                     combo->font(), 2, field.width(), field.height());
            return;
        }
        if (auto* header = qobject_cast<CColorHeaderCtrl*>(w)) {
            Header(header, name, id);
            return;
        }
        if (auto* tree = qobject_cast<QTreeWidget*>(w)) {
            Tree(tree, name, id);
            return;
        }
        if (auto* grid = qobject_cast<CGridCtrl*>(w)) {
            Grid(grid, name, id);
            return;
        }
    }

    void IndicatorButton(QAbstractButton* b, QStyle::SubElement contents, const QString& name,
                         int id) {
        const QString text = Shown(b->text());
        QStyleOptionButton opt;
        opt.initFrom(b);
        opt.text = text;
        const QRect r = b->style()->subElementRect(contents, &opt, b);
        // The label follows the indicator and must end inside the button.
        Line(name, id, text, b->font(), r.left(), b->width(), b->height());
    }

    void Header(CColorHeaderCtrl* header, const QString& name, int id) {
        if (!header->model()) return;
        const int visible = header->viewport()->width();
        for (int c = 0; c < header->count(); ++c) {
            if (header->isSectionHidden(c)) continue;
            if (header->sectionViewportPosition(c) >= visible) continue;
            const QString text = header->model()->headerData(c, Qt::Horizontal).toString();
            // Owner-drawn sections start their text 5 pixels in.
            Line(name + QStringLiteral(" column %1").arg(c), id, text, header->font(),
                 header->IsOwnerDraw(c) ? 5 : 4, header->sectionSize(c), header->height());
        }
    }

    struct OptionProbe : QStyledItemDelegate {
        using QStyledItemDelegate::initStyleOption;
    };

    void Tree(QTreeWidget* tree, const QString& name, int id) {
        QStyle* style = tree->style();
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tree) + 1;
        OptionProbe probe;
        const int visible = tree->viewport()->width();
        for (int line = 0; line < tree->topLevelItemCount(); ++line) {
            QTreeWidgetItem* item = tree->topLevelItem(line);
            if (item->isHidden()) continue;
            for (int c = 0; c < tree->columnCount(); ++c) {
                if (tree->isColumnHidden(c)) continue;
                const QModelIndex index = tree->model()->index(line, c);
                const QRect cell = tree->visualRect(index);
                if (cell.isEmpty() || cell.left() >= visible) continue;
                QStyleOptionViewItem opt;
                opt.initFrom(tree->viewport());
                opt.font = tree->font();
                opt.fontMetrics = QFontMetrics(opt.font);
                opt.decorationSize = tree->iconSize();
                opt.rect = cell;
                probe.initStyleOption(&opt, index);
                opt.widget = tree;
                const QRect r = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, tree);
                // The style draws the text inside its rectangle's own margins.
                Line(name + QStringLiteral(" line %1 column %2").arg(line).arg(c), id,
                     item->text(c), opt.font, 2 * margin, r.width(), r.height());
            }
        }
    }

    void Grid(CGridCtrl* grid, const QString& name, int id) {
        const QRect view = grid->viewport()->rect();
        for (int row = 0; row < grid->GetRowCount(); ++row) {
            for (int col = 0; col < grid->GetColumnCount(); ++col) {
                const QRect cell = grid->GetCellRect(row, col);
                if (!view.intersects(cell)) continue;
                const QString text = grid->GetItemText(row, col);
                if (text.trimmed().isEmpty()) continue;
                // The cell draws 3 pixels in from each side, after its picture and 2 more.
                int used = 6;
                const int image = grid->GetItemImage(row, col);
                if (image >= 0 && grid->GetImageList()) {
                    const QPixmap pm = grid->GetImageList()->GetImage(image);
                    if (!pm.isNull()) used += pm.width() + 2;
                }
                Line(name + QStringLiteral(" cell %1,%2").arg(row).arg(col), id, text, grid->font(),
                     used, cell.width(), cell.height());
            }
        }
    }

    QString m_window;
    std::vector<Clip> m_clips;
};

inline QString Describe(const Clip& c) {
    return QStringLiteral("%1: %2 \"%3\" needs %4 px %5, has %6")
        .arg(c.window, c.control, c.text)
        .arg(c.need)
        .arg(c.vertical ? QStringLiteral("high") : QStringLiteral("wide"))
        .arg(c.have);
}

}  // namespace textfit
