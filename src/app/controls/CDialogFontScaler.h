#pragma once
// Lays a dialog out at a fixed resolution (96 dots per inch) whatever the desktop's font scaling:
// the dialog gets its layout's font at that resolution, and the dialog and every control are
// sized from the layout's dialog units with the base units of that font.
#include <QFont>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>
#include <vector>

// The layout of a dialog in dialog units, as its resource gives it.
struct DialogTemplate {
    struct Item {
        int id;
        int x, y, cx, cy;
    };
    bool hasFont = false;  // without a font: "Microsoft Sans Serif", 8 points, weight 400
    int pointSize = 8;
    int weight = 400;
    bool italic = false;
    QString face;
    int cx = 0;
    int cy = 0;
    std::vector<Item> items;
};

// The font of this program's dialog layouts: "MS Shell Dlg", 8 points, normal weight.
DialogTemplate ShellDialogLayout();

class CDialogFontScaler {
public:
    CDialogFontScaler() = default;
    ~CDialogFontScaler() { Restore(); }
    CDialogFontScaler(const CDialogFontScaler&) = delete;
    CDialogFontScaler& operator=(const CDialogFontScaler&) = delete;

    // Controls are found by their control id (ControlId.h) among the dialog's children in order.
    void Apply(QWidget* dialog, const DialogTemplate& layout, double dpi = 96.0);
    // For a dialog whose controls this program already placed in pixels at 96 dots per inch: the
    // fonts alone, the dialog's and, one pixel taller, that of every control with a control id.
    void ApplyFonts(QWidget* dialog, const DialogTemplate& layout, double dpi = 96.0);
    // The dialog gets its previous font back; the controls keep their new places and font.
    void Restore();

    // Pixel height of the dialog font and of the controls' font for a point size.
    static int DialogFontHeight(int pointSize, double dpi);
    static int ControlFontHeight(int pointSize, double dpi);
    // Base units of a font (x: average character width, y: text height).
    static void BaseUnits(const QFont& font, double& x, double& y);
    static QRect ToPixels(int x, int y, int cx, int cy, double baseX, double baseY);

private:
    // Gives the dialog its font and returns the controls' font.
    QFont Attach(QWidget* dialog, const DialogTemplate& layout, double dpi);

    QPointer<QWidget> m_pDialog;
    QFont m_oldFont;
    bool m_bAttached = false;
};
