#pragma once
// The About box: the application icon, the product name and version, one more fixed line and
// an OK button. The main window opens it from its About command.
#include <QDialog>
#include <QLabel>
#include <QPushButton>

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    // Control ids of the box.
    enum : int {
        IDC_ABOUT_ICON = 1122,
        IDC_ABOUT_PRODUCT = 1121,
        IDC_ABOUT_LINE2 = 1135,
        IDC_ABOUT_HIDDEN1 = 1136,
        IDC_ABOUT_HIDDEN2 = 1123,
        IDC_ABOUT_OK = 1,
    };
    // The product's own texts; not translated.
    static const QString kProductText;
    static const QString kSecondLine;

    explicit CAboutDlg(QWidget* parent = nullptr);
    // Runs the box until OK or Esc.
    int DoModal() { return exec(); }

private:
    void OnInitDialog();

    QLabel* m_pIcon;
    QLabel* m_pProduct;
    QLabel* m_pLine2;
    QLabel* m_pHidden1;
    QLabel* m_staticInfo;  // bound to 1123; kept hidden
    QPushButton* m_pOk;
};
