#include "dialogs/CAboutDlg.h"

#include <QGridLayout>

#include "app/controls/ControlId.h"
#include "app/controls/SkinResources.h"
#include "app/controls/SkinTable.h"
#include "app/settings/LangStrings.h"
#include "app/settings/StringIds.h"

const QString CAboutDlg::kProductText = QStringLiteral("KX Player, Version 2.0");
const QString CAboutDlg::kSecondLine =
    QStringLiteral("Player and SD card tool for the KX car camera");

CAboutDlg::CAboutDlg(QWidget* parent)
    : QDialog(parent),
      m_pIcon(new QLabel(this)),
      m_pProduct(new QLabel(this)),
      m_pLine2(new QLabel(this)),
      m_pHidden1(new QLabel(this)),
      m_staticInfo(new QLabel(this)),
      m_pOk(new QPushButton(this)) {
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    SetControlId(m_pIcon, IDC_ABOUT_ICON);
    SetControlId(m_pProduct, IDC_ABOUT_PRODUCT);
    SetControlId(m_pLine2, IDC_ABOUT_LINE2);
    SetControlId(m_pHidden1, IDC_ABOUT_HIDDEN1);
    SetControlId(m_staticInfo, IDC_ABOUT_HIDDEN2);
    SetControlId(m_pOk, IDC_ABOUT_OK);
    m_pIcon->setPixmap(LoadSkinIcon(kxskin::kIconApp).pixmap(32, 32));
    m_pIcon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    m_pOk->setDefault(true);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(14, 14, 14, 10);
    grid->setHorizontalSpacing(14);
    grid->addWidget(m_pIcon, 0, 0, 3, 1);
    grid->addWidget(m_pProduct, 0, 1);
    grid->addWidget(m_pLine2, 1, 1);
    grid->addWidget(m_pHidden1, 2, 1);
    grid->addWidget(m_staticInfo, 3, 1);
    grid->addWidget(m_pOk, 4, 1, Qt::AlignRight);
    grid->setColumnStretch(1, 1);

    // OK takes the box's cancel route: the box only ever ends one way.
    connect(m_pOk, &QPushButton::clicked, this, &QDialog::reject);
    OnInitDialog();
    setFixedSize(sizeHint().expandedTo(QSize(340, 0)));
}

void CAboutDlg::OnInitDialog() {
    setWindowTitle(LoadLangString(kxstr::kAbout));
    m_pProduct->setText(kProductText);
    m_pLine2->setText(kSecondLine);
    m_pOk->setText(LoadLangString(kxstr::kOk));
    m_pHidden1->hide();
    m_staticInfo->hide();
}
