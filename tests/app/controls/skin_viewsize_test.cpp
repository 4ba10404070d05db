// The double-click on a skinned dialog switches the main window's view size, on screens wider
// than 1024 and at least 768 high only. This program runs on a 1280 x 1024 offscreen screen.
#include <gtest/gtest.h>

#include <QTest>

#include "app/controls/CVxSkinDialog.h"
#include "support/TestApp.h"

namespace {
QApplication& AppWithScreen() {
    return TestAppWithScreen(1280, 1024);
}
}  // namespace

TEST(SkinDialogViewSize, DoubleClickTogglesOnLargeScreen) {
    AppWithScreen();
    ASSERT_EQ(QGuiApplication::primaryScreen()->geometry().size(), QSize(1280, 1024))
        << "the offscreen platform did not take the screen layout";
    int toggles = 0;
    CVxSkinDialog::SetViewSizeToggle([&] { ++toggles; });
    CVxSkinDialog dlg(186);
    dlg.resize(300, 200);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    QTest::mouseDClick(&dlg, Qt::LeftButton, {}, QPoint(40, 40));
    EXPECT_EQ(toggles, 1);
    CVxSkinDialog::SetViewSizeToggle(nullptr);
    QTest::mouseDClick(&dlg, Qt::LeftButton, {}, QPoint(40, 40));  // nothing installed: no call
    EXPECT_EQ(toggles, 1);
}
