// A camera card image made by kxfixture, opened and listed by the real engine through the flat
// interface the way the main window does it, then turned into file rows, list lines and grid
// cells; a click on a grid cell picks the recording that the engine then opens.
#include <gtest/gtest.h>

#include <QDir>
#include <QHBoxLayout>
#include <QTest>
#include <QTreeWidgetItem>
#include <cstdlib>
#include <ctime>
#include <string>

#include "app/controls/CColorListCtrl.h"
#include "app/controls/CGridCtrl.h"
#include "app/controls/CImageList.h"
#include "app/filelist/FileListWidgets.h"
#include "app/filelist/LocalDate.h"
#include "app/settings/LangStrings.h"
#include "engine/FlatInterfaceKit.h"
#include "engine/KX.h"
#include "engine/player/MediaPlayCtrl.h"
#include "platform/disk/DriveMap.h"
#include "platform/display/Display.h"
#include "platform/messages/MessageBox.h"
#include "platform/messages/WindowMessage.h"
#include "platform/text/TextConv.h"
#include "support/FixtureSuite.h"
#include "support/TestApp.h"
#include "support/WholeFile.h"

namespace {

// What the card holds: six 2-second recordings, the camera's groups of three 10 minutes apart
// (group keys 1 and 2); recordings 2 and 3 locked, recording 6 cut short by a power loss.
constexpr int kRecordings = 6;
constexpr int kSeconds = 2;
constexpr int kCameraGroup = 3;
constexpr int kParkSeconds = 600;

time_t FixtureStart(int k) {  // recording k from 1; the fixture starts 1 March 2026, 08:00
    const int g = (k - 1) / kCameraGroup, j = (k - 1) % kCameraGroup;
    return LocalDate(2026, 3, 1, 8) + g * (kCameraGroup * kSeconds + kParkSeconds) + j * kSeconds;
}

class CardFileList : public kxtest::FixtureSuite<CardFileList> {
protected:
    static void SetUpTestSuite() {
        if (Need())
            Make("card", "card.img",
                 "--size-mib 2300 --recordings " + std::to_string(kRecordings) + " --seconds " +
                     std::to_string(kSeconds) +
                     " --width 640 --height 480 --locked 2,3 --damaged 6");
    }

    void SetUp() override {
        if (!Ready()) return;
        SetUiLangId(kLangEnglish);
        display.Install();
        display.SetClientRect(panel.Handle(), kxp::Rect{0, 0, 640, 480});
        ctrl = KX_CreateCtrl();
        ASSERT_NE(ctrl, nullptr);
        KX_SetNotifyWindow(ctrl, notify.Handle(), notify.Handle());
        KX_SetVideoWindows(ctrl, panel.Handle(), panel.Handle());
        player = KX_CreatePlayer(ctrl);
        ASSERT_NE(player, nullptr);
        ASSERT_TRUE(images.Create(165, 16, 0x000000));
        InitFileListColumns(list);
        list.SetHeaderGradient(0xACA0A0, 0x646060);
        grid.SetImageList(&images);
        grid.SetHeaderColors(0x806060, 0x202020);
        grid.SetFrameColors(0x606060, 0x000000);
    }
    void TearDown() override {
        if (player) KX_Stop(player), KX_Close(player), KX_CloseCard();
        KX_DestroyPlayer(player);
        if (ctrl) KX_DestroyCtrl(ctrl);
        unsetenv("KXPLAY_DRIVES");
        kxp::DriveMap::Instance().Reload();
    }

    // The card under F: as KXPLAY_DRIVES names it, opened and listed by the engine.
    int OpenCard() { return kxtest::OpenCardSource(ctrl, player, File("card.img")); }

    WithApp app;
    kxp::MemoryDisplay display;
    kxp::MessageQueueWindow notify, panel;
    KXCtrl* ctrl = nullptr;
    MediaPlayCtrl* player = nullptr;
    CImageList images;
    CColorListCtrl list;
    CGridCtrl grid;
};

QString ShotPath(const char* name) {
    const QByteArray bin = qgetenv("KX_BINARY_DIR");
    QDir dir(bin.isEmpty() ? QDir::currentPath() : QString::fromLocal8Bit(bin));
    dir.mkpath("screenshots");
    return QDir(dir.filePath("screenshots")).filePath(QString::fromLatin1(name));
}

TEST_F(CardFileList, RowsGroupsAndLinesMatchTheCard) {
    ASSERT_EQ(OpenCard(), kRecordings);
    FileRowTable rows;
    kxp::RecordingMessageBoxes boxes;
    ASSERT_EQ(LoadFileList(player, SourceKind::Card, rows, list, &images, notify.Handle()), 1);
    EXPECT_TRUE(boxes.Boxes().empty());

    // The rows in time order with the card's own starts, lock bits and lengths.
    ASSERT_EQ(rows.RowCount(), kRecordings);
    for (int k = 1; k <= kRecordings; ++k) {
        const FileRowInfo& r = rows.Rows()[size_t(k - 1)];
        EXPECT_EQ(r.start, FixtureStart(k)) << k;
        EXPECT_EQ(r.IsLocked(), k == 2 || k == 3) << k;
        EXPECT_EQ(r.damaged, k == 6 ? 1 : 0) << k;
        EXPECT_EQ(r.frames, k == 6 ? 0u : uint32_t(30 * kSeconds)) << k;
        EXPECT_EQ(r.end, k == 6 ? 0 : FixtureStart(k) + kSeconds) << k;
        EXPECT_EQ(r.resolution, 2) << k;
    }
    // A locked run, a camera group change and the damaged recording each open a group.
    const struct {
        int first, count;
        const char* id;
        const char* start;
        const char* length;
    } groups[] = {{0, 1, "001", "2026/03/01 08:00:00", "00:00:02"},
                  {1, 2, "002 -Locked", "2026/03/01 08:00:02", "00:00:04"},
                  {3, 2, "003", "2026/03/01 08:10:06", "00:00:04"},
                  {5, 1, "004 -Damaged", "2026/03/01 08:10:10", ""}};
    ASSERT_EQ(rows.GroupCount(), 4);
    ASSERT_EQ(list.topLevelItemCount(), 4);
    for (int g = 0; g < 4; ++g) {
        EXPECT_EQ(rows.FirstRowOfGroup(g), groups[g].first) << g;
        EXPECT_EQ(rows.RowCountOfGroup(g), groups[g].count) << g;
        const QTreeWidgetItem* line = list.topLevelItem(g);
        EXPECT_EQ(line->text(0), groups[g].id) << g;
        EXPECT_EQ(line->text(1), "VGA") << g;
        EXPECT_EQ(line->text(2), groups[g].start) << g;
        EXPECT_EQ(line->text(3), groups[g].length) << g;
        uint32_t size = 0;
        for (int i = groups[g].first; i < groups[g].first + groups[g].count; ++i)
            size += rows.Rows()[size_t(i)].sizeMiB;
        EXPECT_EQ(line->text(4), groups[g].length[0] ? QString("%1 MB").arg(size) : QString()) << g;
    }
    // The rows carry each recording's lock-map slot for the jobs, as the player read it.
    int i = 0;
    int code = 0;
    for (const KXFileInfo* e = KX_GetFirstFileInfo(player, &code); e;
         e = KX_GetNextFileInfo(player, e), ++i)
        EXPECT_EQ(rows.Rows()[size_t(i)].entryByte, e->entryByte) << i;

    // The grid beside the list, as the main window shows them; a click on the fourth
    // recording's date picks row 3, which the engine then opens.
    QWidget window;
    window.resize(900, 23 + 24 * 7);
    auto* layout = new QHBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(&list, 1);
    grid.setFixedWidth(282);
    layout->addWidget(&grid);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const DateGridResult filled = SetGridDate(grid, &list, &rows, {true, 282, {}});
    ASSERT_TRUE(filled.filled);
    EXPECT_EQ(grid.GetItemText(3, 0), "G2-2");
    EXPECT_EQ(grid.GetItemText(6, 1), " 2026/03/01  08:10:10 ");
    EXPECT_EQ(grid.GetItemImage(2, 1), kImageLockA);
    EXPECT_EQ(grid.GetItemImage(6, 1), kImageDamagedGroup);
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.GetCellRect(4, 1).center());
    const int row = RowOfGridCell(rows, grid.GetClickedCell(), true);
    ASSERT_EQ(row, 3);
    EXPECT_EQ(rows.GroupOfRow(row), 2);
    KX_Stop(player);
    EXPECT_EQ(KX_PlayIndex(player, row), 0);
    EXPECT_EQ(player->GetListIndex(), uint32_t(row));
    SelectGroupLine(list, rows.GroupOfRow(row));
    QCoreApplication::processEvents();
    const QString shot = ShotPath("file_list_and_grid.png");
    ASSERT_TRUE(window.grab().save(shot));
    std::printf("screenshot: %s\n", qPrintable(shot));
    layout->removeWidget(&list);
    layout->removeWidget(&grid);
    list.setParent(nullptr);
    grid.setParent(nullptr);
}

// A folder without recordings: the list stays empty behind the system's own box.
TEST_F(CardFileList, NoRecordingsGiveTheNoDataBox) {
    KX_SetSourceKind(player, kSourceKindFiles);
    EXPECT_EQ(KX_LoadPathList(player, {kxp::Utf8ToUtf16(File("none"))}), 0);
    FileRowTable rows;
    kxp::RecordingMessageBoxes boxes;
    bool notFormatted = true;
    EXPECT_EQ(
        LoadFileList(player, SourceKind::List, rows, list, &images, notify.Handle(), &notFormatted),
        0);
    EXPECT_FALSE(notFormatted);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, u"Disk data error or no video data!!");
    EXPECT_EQ(boxes.Boxes()[0].caption, u"Warning");
    EXPECT_EQ(boxes.Boxes()[0].type, kxp::MB_OK | kxp::MB_ICONWARNING);
    EXPECT_TRUE(rows.Empty());
    EXPECT_EQ(list.topLevelItemCount(), 0);
}

}  // namespace
