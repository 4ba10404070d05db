// The map panel of the main window on a camera card with GPS, with the real engine and the real
// browser view (stub map libraries served locally): shown at start, it draws the played
// group's track and follows the presented frame; it docks and floats keeping its page; hiding,
// Esc, the close box, the provider and the online check behave as the window's commands say.
#include <QJsonArray>

#include "app/jobs/JobTestKit.h"
#include "app/mainwnd/MainWindowMapKit.h"
#include "app/settings/SettingsFile.h"
#include "dialogs/CFormatDlg.h"

using namespace mwtest;

namespace {

class MainWindowMap : public MapWindowSuite {
protected:
    static void SetUpTestSuite() {
        // Three 4-second recordings in one group, then one alone after a gap.
        SetUpMapSuite("--size-mib 2100 --recordings 3 --seconds 4 --width 320 --height 240");
    }
};

TEST_F(MainWindowMap, ThePlayedGroupsTrackAndTheMarkerOfThePresentedFrame) {
    Window w;
    ASSERT_NE(w->MapPanel(), nullptr) << "the map panel opens at start";
    CGoogleMapDlg* map = OpenMap(w);
    ASSERT_NE(map, nullptr);
    EXPECT_TRUE(w->Layout().GoogleMap().IsPresent());
    EXPECT_FALSE(map->isWindow());  // docked
    ClickListLine(*w, 0);
    QTest::keyClick(&w->FileList(), Qt::Key_Space);
    ASSERT_TRUE(WaitFor([&] { return KX_IsPlaying(w->Source().player) != 0; }));
    ASSERT_TRUE(WaitFor([&] { return map->State().map_status == "running"; }));

    // The page's red line is the group's track as the engine gives its GPS.
    const GroupTrack track =
        BuildGroupTrack(w->Files().rows.Rows(), w->Files().selGroup, w->Files().curFilePos,
                        [&](uint32_t i, std::vector<_GpsValEntry>& out) {
                            return KX_GetGPSData(w->Source().player, &out, i, 1);
                        });
    ASSERT_GT(track.points.size(), 2u);
    EXPECT_EQ(track.groupCount, 3);
    ASSERT_TRUE(WaitFor(
        [&] {
            return Stub(map)["red"].toObject()["path"].toArray().size() == int(track.points.size());
        },
        15000))
        << QJsonDocument(Stub(map)).toJson().toStdString();
    const QJsonArray red = Stub(map)["red"].toObject()["path"].toArray();
    for (size_t i = 0; i < track.points.size(); ++i) {
        EXPECT_DOUBLE_EQ(red[int(i)].toArray()[0].toDouble(), track.points[i].dLatitude);
        EXPECT_DOUBLE_EQ(red[int(i)].toArray()[1].toDouble(), track.points[i].dLongitude);
    }
    // The marker stands on the position of the last sample the window received, and that is a
    // GPS record of the recording that plays.
    ASSERT_TRUE(WaitFor([&] {
        const QJsonArray m = Stub(map)["marker"].toArray();
        return m.size() == 2 && m[0].toDouble() == map->State().map_y &&
               m[1].toDouble() == map->State().map_x;
    })) << QJsonDocument(Stub(map)).toJson().toStdString();
    std::vector<_GpsValEntry> rec;
    ASSERT_TRUE(KX_GetGPSData(w->Source().player, &rec, uint32_t(w->Files().curFilePos - 1), 1));
    bool found = false;
    for (const _GpsValEntry& p : rec)
        found |= p.dLatitude == map->State().map_y && p.dLongitude == map->State().map_x;
    EXPECT_TRUE(found);
    QTest::keyClick(&w->FileList(), Qt::Key_Space);  // pause
    EXPECT_EQ(map->State().map_status, "pause");
    EXPECT_TRUE(w->grab().save(ShotPath("main_window_map_mode5.png")));

    // Floated and docked again, the panel keeps its page and its track.
    const int maps = Stub(map)["maps"].toInt();
    w->OnDockPanel(CGoogleMapDlg::IDD);
    EXPECT_TRUE(map->isWindow());
    EXPECT_EQ(w->MapPanel(), map);
    w->OnDockPanel(CGoogleMapDlg::IDD);
    EXPECT_FALSE(map->isWindow());
    QTest::qWait(300);
    EXPECT_EQ(map->Page()->url(), map->HomeUrl());
    EXPECT_EQ(Stub(map)["maps"].toInt(), maps);
    EXPECT_EQ(Stub(map)["red"].toObject()["path"].toArray(), red);
    // In view mode 0 docking is not offered.
    w->OnViewSizeChange(0);
    w->OnDockPanel(CGoogleMapDlg::IDD);
    EXPECT_FALSE(map->isWindow());
    w->OnViewSizeChange(5);
    w->ToggleViewSize();
    QTest::qWait(500);
    EXPECT_TRUE(w->grab().save(ShotPath("main_window_map_mode4.png")));
}

TEST_F(MainWindowMap, ShowHideProviderAndOnlineCheck) {
    // Offline: the warning at start and at the button, and no panel either time.
    online = false;
    Window w;
    EXPECT_EQ(w->MapPanel(), nullptr);
    EXPECT_EQ(env->BoxTexts(), std::vector<std::u16string>{Text(329)});
    ClickButton(*w, kxid::kMapBtn);
    EXPECT_EQ(w->MapPanel(), nullptr);
    EXPECT_EQ(env->BoxTexts(), (std::vector<std::u16string>{Text(329), Text(329)}));
    EXPECT_EQ(env->boxes->Boxes().back().caption, Text(147));
    online = true;

    // Twice: one panel made and deleted, the element absent again.
    QPointer<CGoogleMapDlg> first = OpenMap(w);
    ASSERT_TRUE(first);
    ClickButton(*w, kxid::kMapBtn);
    EXPECT_EQ(w->MapPanel(), nullptr);
    EXPECT_FALSE(w->Layout().GoogleMap().IsPresent());
    EXPECT_TRUE(WaitFor([&] { return first.isNull(); }));

    // A provider chosen while hidden is only kept; the next panel uses it.
    w->SetMapProvider(kMapYandex);
    EXPECT_EQ(w->MapPanel(), nullptr);
    CGoogleMapDlg* yandex = OpenMap(w);
    ASSERT_NE(yandex, nullptr);
    EXPECT_EQ(yandex->Provider(), kMapYandex);
    // Changed while shown: a new panel with the new page.
    QPointer<CGoogleMapDlg> old = yandex;
    w->SetMapProvider(kMapEarth);
    ASSERT_NE(w->MapPanel(), nullptr);
    EXPECT_EQ(w->MapPanel()->Provider(), kMapEarth);
    EXPECT_TRUE(WaitFor([&] { return old.isNull(); }));

    // Esc in the panel, then the close box of a floating one: the window hides it each time.
    QPointer<CGoogleMapDlg> esc = static_cast<CGoogleMapDlg*>(w->MapPanel());
    ASSERT_TRUE(WaitFor([&] { return esc->PageReady(); }, 30000));
    esc->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(esc->window()));
    esc->View()->setFocus();  // where a click on the map puts it
    QTest::keyClick(esc->View()->focusProxy() ? esc->View()->focusProxy() : esc->View(),
                    Qt::Key_Escape);
    EXPECT_TRUE(WaitFor([&] { return esc.isNull(); }));
    EXPECT_EQ(w->MapPanel(), nullptr);
    QPointer<CGoogleMapDlg> closing = OpenMap(w);
    ASSERT_TRUE(closing);
    w->OnDockPanel(CGoogleMapDlg::IDD);
    ASSERT_TRUE(closing->isWindow());
    closing->close();
    EXPECT_TRUE(WaitFor([&] { return closing.isNull(); }));
    EXPECT_EQ(w->MapPanel(), nullptr);
    EXPECT_EQ(env->boxes->Boxes().size(), 2u);
}

// The ToolBox's GPS-information box: it shows the stored choice, a click stores the new one and
// shows or hides the window's readouts, and the map page is told with every sample while its
// marker keeps following the drive. The ToolBox's map choice makes the open panel again with the
// chosen provider's page.
TEST_F(MainWindowMap, ToolBoxGpsInformationAndMapChoice) {
    Window w;
    CGoogleMapDlg* map = OpenMap(w);
    ASSERT_NE(map, nullptr);
    auto readoutsShown = [&] {
        const bool shown = w->Readouts().showInfo != 0;
        for (const CTextLabel& l : w->Readouts().labels) EXPECT_EQ(l.IsVisible(), shown);
        EXPECT_EQ(w->Readouts().compass->isVisible(), shown);
        EXPECT_EQ(w->GetDlgItem(kxid::kMph)->isVisible(), shown);
        EXPECT_FALSE(w->GetDlgItem(kxid::kKmh)->isVisible());
        return shown;
    };
    auto pageShowInfo = [&] {
        return Eval(map->Page(), "document.getElementById('map_showInfo').value").toString();
    };
    // Opens the ToolBox from its button, checks what the box shows and clicks it.
    auto clickShowInfo = [&](bool before) {
        bool shown = false;
        jobtest::WhenModal<CFormatDlg>([&](CFormatDlg* dlg) {
            shown = true;
            QCheckBox* box = dlg->ShowInfoBox();
            EXPECT_EQ(box->isChecked(), before);
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
            EXPECT_EQ(box->isChecked(), !before);
            dlg->close();
        });
        ClickButton(*w, kxid::kToolBox);
        EXPECT_TRUE(shown);
        EXPECT_EQ(SettingsFile::ReadString(u"GoogleMap", u"ShowInfo", {}), before ? "0" : "1");
    };
    EXPECT_TRUE(readoutsShown());
    clickShowInfo(false);  // stored as shown; they already are
    EXPECT_TRUE(readoutsShown());
    clickShowInfo(true);
    EXPECT_FALSE(readoutsShown());
    EXPECT_EQ(w->Readouts().showInfo, 0);

    // Playing with the readouts hidden: they stay hidden and empty, the page hears so, and the
    // marker still moves.
    const QString text = w->Readouts().labels[0].GetText();
    ClickListLine(*w, 0);
    QTest::keyClick(&w->FileList(), Qt::Key_Space);
    ASSERT_TRUE(WaitFor([&] { return map->State().map_status == "running"; }));
    const double x = map->State().map_x;
    ASSERT_TRUE(WaitFor([&] { return map->State().map_x != x; }));
    EXPECT_EQ(pageShowInfo(), "0");
    EXPECT_FALSE(readoutsShown());
    EXPECT_EQ(w->Readouts().labels[0].GetText(), text);

    // Shown again (the ToolBox paused playback): the readouts follow the drive once more.
    clickShowInfo(false);
    EXPECT_TRUE(readoutsShown());
    QTest::keyClick(&w->FileList(), Qt::Key_Space);
    ASSERT_TRUE(WaitFor([&] { return KX_IsPlaying(w->Source().player) != 0; }));
    EXPECT_TRUE(WaitFor([&] { return pageShowInfo() == "5"; }));
    EXPECT_TRUE(WaitFor([&] { return w->Readouts().labels[0].GetText() != text; }));

    // The map choice: Yandex, applied with its button, gives a new panel with that page.
    QPointer<CGoogleMapDlg> old = map;
    bool chosen = false;
    jobtest::WhenModal<CFormatDlg>([&](CFormatDlg* dlg) {
        chosen = true;
        QTest::keyClick(dlg->MapCombo(), Qt::Key_Down);
        QTest::keyClick(dlg->MapCombo(), Qt::Key_Down);
        EXPECT_EQ(dlg->MapCombo()->currentIndex(), kMapYandex);
        QTest::mouseClick(dlg->Button(1127), Qt::LeftButton);
        dlg->close();
    });
    ClickButton(*w, kxid::kToolBox);
    EXPECT_TRUE(chosen);
    ASSERT_NE(w->MapPanel(), nullptr);
    EXPECT_EQ(w->MapPanel()->Provider(), kMapYandex);
    EXPECT_TRUE(WaitFor([&] { return old.isNull(); }));
    EXPECT_TRUE(env->boxes->Boxes().empty());
}

}  // namespace

// Opening the map panel starts the readouts again from no signal, as at start: the grey values
// and the no-signal icon, until the next sample with a fix turns them back to the signal state.
TEST_F(MainWindowMap, ReadoutsOpenedWithTheMapWaitForTheNextFix) {
    Window w;
    ASSERT_NE(OpenMap(w), nullptr);
    auto signal = [&] {
        return w->Readouts().gpsIcon->isVisible() && !w->Readouts().noGpsIcon->isVisible() &&
               w->Readouts().labels[0].GetColor() == 0x0080FFu;
    };
    auto noSignal = [&] {
        return !w->Readouts().gpsIcon->isVisible() && w->Readouts().noGpsIcon->isVisible() &&
               w->Readouts().labels[0].GetColor() == 0x404040u;
    };
    ClickListLine(*w, 0);
    QTest::keyClick(&w->FileList(), Qt::Key_Space);
    ASSERT_TRUE(WaitFor(signal, 10000));
    ClickButton(*w, kxid::kMapBtn);
    ASSERT_EQ(w->MapPanel(), nullptr);
    EXPECT_TRUE(signal()) << "hiding the panel leaves the readouts as they are";
    ClickButton(*w, kxid::kMapBtn);
    ASSERT_NE(w->MapPanel(), nullptr);
    EXPECT_TRUE(noSignal());
    EXPECT_TRUE(WaitFor(signal, 10000)) << "the next fix of the recording that plays";
}
