// The About box, opened twice and closed with its OK button by a synthesised click.
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "app/settings/LangStrings.h"
#include "dialogs/CAboutDlg.h"
#include "dialogs/DialogTestKit.h"
#include "support/TestApp.h"

namespace {

TEST(AboutBox, ShowsTheSameTextsEachTimeAndOkEndsIt) {
    TestApp();
    for (uint16_t lang : {kLangEnglish, uint16_t(1049), kLangEnglish}) {
        SetUiLangId(lang);
        CAboutDlg dlg;
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        EXPECT_EQ(dlg.windowTitle(), LoadLangString(452));
        EXPECT_FALSE(dlg.windowTitle().isEmpty());
        EXPECT_EQ(Control<QLabel>(dlg, CAboutDlg::IDC_ABOUT_PRODUCT)->text(),
                  CAboutDlg::kProductText);
        EXPECT_EQ(Control<QLabel>(dlg, CAboutDlg::IDC_ABOUT_LINE2)->text(), CAboutDlg::kSecondLine);
        EXPECT_FALSE(Control<QLabel>(dlg, CAboutDlg::IDC_ABOUT_ICON)->pixmap().isNull());
        EXPECT_FALSE(Control<QLabel>(dlg, CAboutDlg::IDC_ABOUT_HIDDEN1)->isVisible());
        EXPECT_FALSE(Control<QLabel>(dlg, CAboutDlg::IDC_ABOUT_HIDDEN2)->isVisible());
        QPushButton* ok = Control<QPushButton>(dlg, CAboutDlg::IDC_ABOUT_OK);
        ASSERT_NE(ok, nullptr);
        EXPECT_EQ(ok->text(), LoadLangString(128));
        if (lang == 1049) {
            EXPECT_NE(dlg.windowTitle(), QString("About"));
            dlg.grab().save(ShotPath("about_ru.png"));
        } else {
            dlg.grab().save(ShotPath("about_en.png"));
        }
        QTest::mouseClick(ok, Qt::LeftButton);
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_EQ(dlg.result(), QDialog::Rejected);
    }
}

}  // namespace
