// The main window on a camera card image named in KXPLAY_DRIVES, with the real engine: the card
// opens at start-up, the list and grid show its groups, clicks and keys drive playback, the
// readouts follow it, a snapshot carries the GPS of its moment, and pulling the card or closing
// the window leaves nothing behind.
#include <QLabel>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "app/jobs/JobTestKit.h"
#include "app/mainwnd/MainWindowTestKit.h"
#include "dialogs/CFormatDlg.h"
#include "engine/KXCtrl.h"
#include "platform/qt/QtWindowMessage.h"

using namespace mwtest;

namespace {

class MainWindowCard : public CardWindowSuite {
protected:
    static void SetUpTestSuite() {
        // Six 4-second recordings, two pictures side by side: 1-2 one group, 3 locked,
        // 4 alone, 5 damaged, 6 alone.
        MakeCard(
            "--size-mib 2100 --recordings 6 --seconds 4 --width 320 --height 240"
            " --channels 2 --locked 3 --damaged 5 --gps-log");
    }

    // Plays from the grid's row until the readouts have a fix.
    void PlayRow(Window& w, int row) {
        ClickGridRow(*w, row);
        ASSERT_EQ(w->Files().curFilePos, row);
        QTest::keyClick(&w->FileList(), Qt::Key_Space);
        ASSERT_TRUE(WaitFor([&] { return KX_IsPlaying(w->Source().player) != 0; }));
        ASSERT_TRUE(WaitFor([&] { return w->Readouts().labels[0].GetText() != "-"; }))
            << "no GPS sample reached the window";
    }
};

TEST_F(MainWindowCard, StartUpOpensTheCardAndListsItsGroupsAndRecordings) {
    Window w;
    EXPECT_EQ(w->Source().state, "Working");
    EXPECT_EQ(w->Source().fileCount, 6);
    struct Line {
        const char* id;
        const char* length;
    } lines[] = {{"001", "00:00:08"},
                 {"002 -Locked", "00:00:04"},
                 {"003", "00:00:04"},
                 {"004 -Damaged", ""},
                 {"005", "00:00:04"}};
    ASSERT_EQ(w->FileList().topLevelItemCount(), 5);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ListText(*w, i, 0), lines[i].id);
        EXPECT_EQ(ListText(*w, i, 1), "UNKNOWN");
        EXPECT_TRUE(ListText(*w, i, 2).startsWith("20")) << ListText(*w, i, 2).toStdString();
        EXPECT_EQ(ListText(*w, i, 3), lines[i].length);
        // A group with a length has a size; the damaged one has neither.
        EXPECT_EQ(ListText(*w, i, 4).endsWith(" MB"), *lines[i].length != 0);
    }
    const char* grid[] = {"G1-1", "G1-2", "G2-1", "G3-1", "G4-1", "G5-1"};
    for (int r = 0; r < 6; ++r) EXPECT_EQ(w->Grid().GetItemText(r + 1, 0), grid[r]);
    EXPECT_EQ(w->Grid().GetItemImage(3, 1), 3);  // lock bit 0x02
    EXPECT_EQ(w->Grid().GetItemImage(5, 1), 2);  // damaged
    // The first recording is open and shown, stopped; the transport is ready.
    EXPECT_TRUE(KX_IsOpen(w->Source().player));
    EXPECT_FALSE(KX_IsPlaying(w->Source().player));
    EXPECT_TRUE(w->Playback().paused);
    EXPECT_TRUE(w->GetDlgItem(kxid::kPlay)->isEnabled());
    EXPECT_EQ(w->GetDlgItem(kxid::kPlay)->toolTip(), LoadLangString(108));
    EXPECT_TRUE(env->boxes->Boxes().empty());
}

TEST_F(MainWindowCard, AFormatCommandLineOpensNoCardAtStartUp) {
    // "format" with a drive letter opens the ToolBox at start instead of the card (here for a
    // drive the map does not have, so the ToolBox starts nothing and is closed; the format
    // itself is the ToolBox test's); the word alone or capitalised leaves the card opening.
    struct Case {
        QStringList args;
        bool toolBox;
    } cases[] = {{{"kxplay", "format", "Z"}, true},
                 {{"kxplay", "format"}, false},
                 {{"kxplay", "Format", "E"}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        bool shown = false;
        if (c.toolBox)
            jobtest::WhenModal<CFormatDlg>([&](CFormatDlg* dlg) {
                shown = true;
                dlg->close();
            });
        Window w(c.args);
        if (c.toolBox) {
            ASSERT_TRUE(WaitFor([&] { return shown; }));
        }
        EXPECT_EQ(w->FileList().topLevelItemCount() > 0, !c.toolBox);
        EXPECT_EQ(w->Source().startCmd, 0) << "the ToolBox takes the command when it opens";
    }
}

TEST_F(MainWindowCard, TheAboutBoxOpensFromAltSpaceAndTheSystemCommand) {
    Window w;
    for (int route = 0; route < 2; ++route) {
        SCOPED_TRACE(route);
        QString shown;
        QTimer::singleShot(200, [&] {
            if (QWidget* box = QApplication::activeModalWidget()) {
                shown = box->metaObject()->className();
                box->close();
            }
        });
        if (route == 0)
            QTest::keyClick(&w->FileList(), Qt::Key_Space, Qt::AltModifier);
        else
            kxp::SendMessage(w->Handle(), kxp::WM_SYSCOMMAND, 0x0010, 0);
        EXPECT_EQ(shown, "CAboutDlg");
    }
    // Neither toggled playback.
    EXPECT_FALSE(KX_IsPlaying(w->Source().player));
}

TEST_F(MainWindowCard, GridClickPlaysThatRecordingAndTheReadoutsFollow) {
    Window w;
    PlayRow(w, 4);
    // The slider follows the play position; the readouts show a fix in the signal colour.
    ASSERT_TRUE(WaitFor([&] { return w->PositionSlider().GetPos() > 10; }));
    EXPECT_GT(w->PositionSlider().GetRangeMax(), w->PositionSlider().GetPos());
    const QString lon = w->Readouts().labels[0].GetText(), lat = w->Readouts().labels[1].GetText();
    EXPECT_TRUE(lon.contains(" E ") || lon.contains(" W ")) << lon.toStdString();
    EXPECT_TRUE(lat.contains(" N ") || lat.contains(" S ")) << lat.toStdString();
    EXPECT_EQ(w->Readouts().labels[0].GetColor(), 0x0080FFu);
    EXPECT_TRUE(w->Readouts().gpsIcon->isVisible());
    EXPECT_FALSE(w->Readouts().noGpsIcon->isVisible());
    // The list selection is the group of the recording that plays (group 3 holds row 4).
    EXPECT_EQ(w->Files().selGroup, 2);
    // The picture reached the panel.
    ASSERT_TRUE(WaitFor([&] { return PanelShowsPicture(*w); }));
    // Playback runs on into the next recording; the grid and list follow it.
    ASSERT_TRUE(WaitFor([&] { return w->Files().curFilePos == 5; }, 15000));
    EXPECT_EQ(w->Files().selGroup, 3);
}

TEST_F(MainWindowCard, ClicksOnAnEmptyGridRowLeaveTheOpenRecordingFocused) {
    Window w;
    // Without the map panel the grid has the whole column, with empty rows below the last.
    ClickButton(*w, kxid::kMapBtn);
    ClickGridRow(*w, 2);
    ASSERT_EQ(w->Files().curFilePos, 2);
    const CCellID focused = w->Grid().GetFocusCell();
    ASSERT_TRUE(focused.IsValid());
    const int empty = w->Files().rows.RowCount() + 2;
    ASSERT_LT(empty, w->Grid().GetRowCount()) << "the grid shows no empty row below the last";
    ClickGridRow(*w, empty);
    EXPECT_EQ(w->Grid().GetFocusCell(), focused);
    const QRect cell = w->Grid().GetCellRect(empty, 1);
    QTest::mouseDClick(w->Grid().viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(w->Grid().GetFocusCell(), focused);
    EXPECT_EQ(w->Files().curFilePos, 2);
}

TEST_F(MainWindowCard, TheDamagedRecordingOpensWhatItHoldsAndTheListStays) {
    Window w;
    ClickGridRow(*w, 5);
    EXPECT_TRUE(WaitFor([&] { return KX_IsOpen(w->Source().player) != 0; }));
    QTest::qWait(300);  // a message box or a list read again would come meanwhile
    EXPECT_TRUE(env->boxes->Boxes().empty());
    EXPECT_EQ(w->FileList().topLevelItemCount(), 5);
    // Another recording still plays.
    PlayRow(w, 6);
}

TEST_F(MainWindowCard, TransportButtonsAndKeysActAndShowIt) {
    Window w;
    PlayRow(w, 1);
    struct Step {
        const char* what;
        std::function<void()> act;
        int speed;
        bool snapshotEnabled;
        bool playing;
    } steps[] = {
        {"fast", [&] { ClickButton(*w, kxid::kFast); }, 5, false, true},
        {"fast", [&] { ClickButton(*w, kxid::kFast); }, 6, false, true},
        {"slow", [&] { ClickButton(*w, kxid::kSlow); }, 5, false, true},
        {"pause resets the speed", [&] { ClickButton(*w, kxid::kPlay); }, 4, true, false},
        {"fast while paused does nothing", [&] { ClickButton(*w, kxid::kFast); }, 4, true, false},
        {"space plays", [&] { QTest::keyClick(&w->FileList(), Qt::Key_Space); }, 4, true, true},
        {"slow", [&] { ClickButton(*w, kxid::kSlow); }, 3, false, true},
        {"stop", [&] { ClickButton(*w, kxid::kStop); }, 4, true, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.act();
        EXPECT_EQ(w->Playback().speed, s.speed);
        EXPECT_EQ(w->GetDlgItem(kxid::kSnapshot)->isEnabled(), s.snapshotEnabled);
        EXPECT_EQ(KX_IsPlaying(w->Source().player) != 0, s.playing);
        EXPECT_EQ(w->GetDlgItem(kxid::kPlay)->toolTip(), LoadLangString(s.playing ? 107 : 108));
    }
    // Enter is swallowed; the window stays.
    QTest::keyClick(&w->FileList(), Qt::Key_Return);
    EXPECT_TRUE(w->isVisible());

    // Repeat holds playback on the current recording, its button says how to leave it; stop
    // leaves it.
    ClickButton(*w, kxid::kRepeat);
    EXPECT_TRUE(w->Playback().repeat);
    EXPECT_EQ(w->GetDlgItem(kxid::kRepeat)->toolTip(), LoadLangString(151));
    ClickButton(*w, kxid::kStop);
    EXPECT_FALSE(w->Playback().repeat);
    EXPECT_EQ(w->GetDlgItem(kxid::kRepeat)->toolTip(), LoadLangString(150));

    // The turn toggles and shows on its button.
    ClickButton(*w, kxid::kRotate);
    EXPECT_TRUE(w->Playback().rotate);
    EXPECT_TRUE(w->Button(kxid::kRotate)->GetHighlight());
    ClickButton(*w, kxid::kRotate);
    EXPECT_FALSE(w->Playback().rotate);

    // The channel views through the video panel's menu commands: one highlighted at a time.
    struct Channel {
        int command, mode, lit;
    } channels[] = {
        {32870, 1, kxid::kChannel1}, {32871, 2, kxid::kChannel2}, {32872, 0, kxid::kDualChannel}};
    for (const Channel& c : channels) {
        w->OnCommand(c.command);
        EXPECT_EQ(w->Playback().channel, c.mode);
        for (int id : {kxid::kChannel1, kxid::kChannel2, kxid::kDualChannel})
            EXPECT_EQ(w->Button(id)->GetHighlight(), id == c.lit) << c.command << " " << id;
    }

    // The view size: the large view and back, the window growing and shrinking with it.
    const int small = w->width();
    ClickButton(*w, kxid::kSize);
    EXPECT_EQ(w->Playback().viewMode, 4);
    EXPECT_EQ(w->Display().size(), QSize(848, 320));
    EXPECT_EQ(w->width(), small + 208);
    EXPECT_EQ(w->GetDlgItem(kxid::kSize)->toolTip(), LoadLangString(32794));
    ClickButton(*w, kxid::kSize);
    EXPECT_EQ(w->Playback().viewMode, 5);
    EXPECT_EQ(w->Display().size(), QSize(640, 240));
    EXPECT_EQ(w->width(), small);
}

TEST_F(MainWindowCard, DraggingThePositionSliderSeeksAndResumes) {
    Window w;
    PlayRow(w, 1);
    CBitmapSlider& s = w->PositionSlider();
    ASSERT_GT(s.GetRangeMax(), 20);
    ASSERT_TRUE(WaitFor([&] { return s.GetPos() > 5; }));
    const QPoint from(s.PosToPixel(s.GetPos()), s.height() / 2);
    const QPoint to(s.PosToPixel(s.GetRangeMax() * 3 / 4), s.height() / 2);
    QTest::mousePress(&s, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(&s, to);
    QTest::qWait(50);
    EXPECT_TRUE(w->Playback().seeking);
    EXPECT_FALSE(KX_IsPlaying(w->Source().player));
    // Position reports queued from before the drag do not pull the thumb from the pointer.
    const int held = s.GetPos();
    EXPECT_GE(held, s.GetRangeMax() * 3 / 4 - 2);
    QTest::mouseRelease(&s, Qt::LeftButton, Qt::NoModifier, to);
    ASSERT_TRUE(WaitFor([&] { return KX_IsPlaying(w->Source().player) != 0; }));
    // Playing takes up where the thumb was let go, not before it.
    int lowest = s.GetPos();
    ASSERT_TRUE(WaitFor([&] {
        lowest = std::min(lowest, s.GetPos());
        return s.GetPos() >= held + 5;
    }));
    EXPECT_GE(lowest, held);
    EXPECT_FALSE(w->Playback().seeking);
    EXPECT_FALSE(w->Playback().paused);
    EXPECT_EQ(w->GetDlgItem(kxid::kPlay)->toolTip(), LoadLangString(107));
    // Released while paused, it stays paused at the new place.
    ClickButton(*w, kxid::kPlay);
    ASSERT_FALSE(KX_IsPlaying(w->Source().player));
    QTest::mousePress(&s, Qt::LeftButton, Qt::NoModifier, QPoint(s.PosToPixel(s.GetPos()), 5));
    QTest::mouseMove(&s, QPoint(s.PosToPixel(10), 5));
    QTest::mouseRelease(&s, Qt::LeftButton, Qt::NoModifier, QPoint(s.PosToPixel(10), 5));
    QTest::qWait(200);
    EXPECT_FALSE(KX_IsPlaying(w->Source().player));
    EXPECT_TRUE(w->Playback().paused);
    EXPECT_NEAR(s.GetPos(), 10, 1);
}

TEST_F(MainWindowCard, SnapshotWritesAJpegWithTheGpsOfThatMoment) {
    if (!disktest::HaveTool("exiftool")) GTEST_SKIP() << "exiftool is not installed";
    Window w;
    PlayRow(w, 1);
    kxtest::TempDir out;
    const std::string shot = out.File("moment");
    kxp::ScriptedFileDialogs dialogs;
    dialogs.Answer(QString::fromStdString(shot));
    ClickButton(*w, kxid::kSnapshot);
    const std::string lat = w->Readouts().labels[1].GetText().toStdString();
    // The request is served by the next picture, which writes the file before it lets go.
    ASSERT_TRUE(WaitFor([&] {
        KXCtrl* ctrl = KX_GetCurrentCtrl();
        return std::filesystem::exists(shot + ".jpg") && ctrl && !ctrl->IsSnapshotPending();
    }));
    // Playback went on afterwards.
    EXPECT_TRUE(KX_IsPlaying(w->Source().player));
    auto r = disktest::Run("exiftool -n -s3 -GPSLatitude -GPSLongitude " +
                           disktest::Quote(shot + ".jpg"));
    ASSERT_EQ(r.status, 0) << r.output;
    double exLat = 0, exLon = 0;
    ASSERT_EQ(std::sscanf(r.output.c_str(), "%lf %lf", &exLat, &exLon), 2) << r.output;
    double shownLat = 0;
    ASSERT_EQ(std::sscanf(lat.c_str(), "%lf", &shownLat), 1) << lat;
    // The track moves slowly: the label of that moment and the file agree closely.
    EXPECT_NEAR(exLat, shownLat, 0.01) << r.output;
    EXPECT_NE(exLon, 0);
}

// The overwrite question concerns the very file the snapshot is then written to, whatever name
// the user typed: a name holding ".jpg" is taken as it stands, any other gets ".jpg".
TEST_F(MainWindowCard, SnapshotAsksAboutTheFileItWrites) {
    Window w;
    ClickGridRow(*w, 1);
    ASSERT_TRUE(WaitFor([&] { return PanelShowsPicture(*w); }));
    kxtest::TempDir out;
    const std::string before = "not a picture";
    const struct {
        const char* chosen;
        const char* existing;  // a file there before, or null
        int answer;            // to the overwrite question, when it comes
        const char* written;   // the file the snapshot goes to, or null: nothing written
    } cases[] = {
        {"kept.jpg.bak", "kept.jpg.bak", kxp::IDCANCEL, nullptr},
        {"x.jpg.bak", "x.jpg.bak", kxp::IDOK, "x.jpg.bak"},
        {"z.JPG", "z.JPG", 0, "z.JPG.jpg"},
        {"shot", nullptr, 0, "shot.jpg"},
        {"again", "again.jpg", kxp::IDOK, "again.jpg"},
    };
    kxp::ScriptedFileDialogs dialogs;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen);
        if (c.existing) disktest::WriteText(out.File(c.existing), before);
        const size_t boxes = env->boxes->Boxes().size();
        if (c.answer) env->boxes->Answer(c.answer);
        dialogs.Answer(QString::fromStdString(out.File(c.chosen)));
        ClickButton(*w, kxid::kSnapshot);
        const auto asked = env->boxes->Boxes();
        const bool questioned = asked.size() > boxes;
        EXPECT_EQ(questioned, c.answer != 0) << "asked about the file it would write";
        if (questioned) {
            EXPECT_EQ(asked.back().text, Text(356));
        }
        if (!c.written) continue;
        const std::string written = out.File(c.written);
        ASSERT_TRUE(WaitFor([&] {
            return std::filesystem::exists(written) && disktest::ReadText(written) != before &&
                   std::filesystem::file_size(written) > 100;
        })) << written;
        const std::string probe = "ffprobe -v error -show_entries stream=codec_name -of csv=p=0 " +
                                  disktest::Quote(written);
        EXPECT_TRUE(WaitFor([&] { return disktest::Run(probe).output == "mjpeg\n"; })) << written;
        if (c.existing && std::string(c.existing) != c.written) {
            EXPECT_EQ(disktest::ReadText(out.File(c.existing)), before)
                << "another file was overwritten";
        }
        EXPECT_FALSE(std::filesystem::exists(written + ".jpg"));
    }
    // Refused: left as it was, and nothing written beside it.
    EXPECT_EQ(disktest::ReadText(out.File("kept.jpg.bak")), before);
    EXPECT_FALSE(std::filesystem::exists(out.File("kept.jpg.bak.jpg")));
}

TEST_F(MainWindowCard, PullingTheCardDuringPlaybackStopsAndEmptiesTheWindowOnce) {
    // A card of its own, as this one is pulled.
    kxtest::TempDir dir;
    const std::string card = dir.File("pulled.img");
    ASSERT_EQ(
        disktest::Run("cp --sparse=always " + disktest::Quote(Card()) + " " + disktest::Quote(card))
            .status,
        0);
    Environment own("E=" + card);
    Window w;
    PlayRow(w, 1);
    // A position message still queued when the card goes must not bring anything back.
    std::filesystem::resize_file(card, 0);
    ASSERT_TRUE(WaitFor([&] { return w->FileList().topLevelItemCount() == 0; }));
    EXPECT_FALSE(KX_IsOpen(w->Source().player));
    EXPECT_TRUE(w->Source().state.isEmpty());
    EXPECT_FALSE(w->PositionSlider().IsSliderEnabled());
    EXPECT_EQ(w->PositionSlider().GetPos(), 0);
    for (const CTextLabel& l : w->Readouts().labels) EXPECT_EQ(l.GetText(), " ");
    EXPECT_FALSE(w->GetDlgItem(kxid::kPlay)->isEnabled());
    EXPECT_TRUE(w->GetDlgItem(kxid::kOpen)->isEnabled());
    QTest::qWait(2500);  // longer than one poll: nothing more comes
    EXPECT_EQ(w->FileList().topLevelItemCount(), 0);
    EXPECT_TRUE(own.boxes->Boxes().empty());
    // The window still answers: a click on the empty grid does nothing.
    ClickGridRow(*w, 1);
    EXPECT_EQ(w->Files().curFilePos, 0);
}

TEST_F(MainWindowCard, ClosingWhilePlayingEndsEveryThreadAndWritesTheSettings) {
    const int before = ThreadCount();
    const std::string namesBefore = Joined(ThreadNames());
    int result = -1;
    {
        CKXPLAYDlg dlg;
        dlg.SetCommandLine(QStringList{QStringLiteral("kxplay")});
        QTimer::singleShot(300, &dlg, [&] {
            ClickGridRow(dlg, 2);
            QTest::keyClick(&dlg.FileList(), Qt::Key_Space);
            QTimer::singleShot(800, &dlg, [&] {
                EXPECT_TRUE(KX_IsPlaying(dlg.Source().player));
                ClickButton(dlg, kxid::kClose);
            });
        });
        dlg.DoModal();
        result = dlg.result();
        EXPECT_EQ(KX_GetPlayer(), nullptr);
        EXPECT_EQ(KX_GetCurrentCtrl(), nullptr);
    }
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_TRUE(WaitFor([&] { return ThreadCount() <= before; }))
        << Joined(ThreadNames()) << "\nbefore: " << namesBefore;
    const std::string ini = disktest::ReadText(env->config.File("Default_Folder.ini"));
    EXPECT_NE(ini.find("LanguageID"), std::string::npos) << ini;
}

TEST_F(MainWindowCard, EscInFullScreenReturnsToTheWindowInsteadOfClosingIt) {
    Window w;
    QTest::mouseDClick(&w->Display(), Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    ASSERT_TRUE(WaitFor([&] { return w->Playback().fullScreen; }));
    QTest::keyClick(&w->Display(), Qt::Key_Escape);
    ASSERT_TRUE(WaitFor([&] { return !w->Playback().fullScreen; }));
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->Display().parentWidget(), w.dlg.get());
    EXPECT_EQ(w->Display().geometry(), w->Layout().Last().Control(kxid::kDisplay1));
}

TEST_F(MainWindowCard, EscClosesTheWindow) {
    CKXPLAYDlg dlg;
    QTimer::singleShot(300, &dlg, [&] { QTest::keyClick(&dlg.FileList(), Qt::Key_Escape); });
    dlg.DoModal();
    EXPECT_FALSE(dlg.isVisible());
}

}  // namespace
