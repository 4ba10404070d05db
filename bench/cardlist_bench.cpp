// cardlist: how long a full card takes to open and show its recordings. On the card image given
// (named as drive E through KXPLAY_DRIVES), first the card system alone opens the card and reads
// its directory; then the real main window starts on it (its start-up opens the first camera
// card), and the window's own open of the card is timed ROUNDS times: the card opened through
// the flat interface, the player's file list loaded (every recording's header read), the list
// and date grid filled, until the grid has painted. The window runs on Qt's offscreen platform.
//   cardlist_bench IMAGE ROUNDS
// Then the engine's part of that open alone, through the flat interface.
// Prints "system_open_list_ms M files F", "start_ms S rows R", "window_rounds_ms T...",
// "engine_open_ms A list_ms B" and "window_open_ms W best V rows R groups G ..." (W the median of
// the rounds).
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/mainwnd/CKXPLAYDlg.h"
#include "app/settings/LangStrings.h"
#include "engine/KX.h"
#include "platform/disk/DriveMap.h"
#include "platform/messages/MessageBox.h"
#include "platform/qt/QtDisplay.h"
#include "platform/qt/QtPlatformServices.h"
#include "storage/card/QDiskSystem.h"

namespace {

// Notes the first paint of a widget after it is armed.
class PaintProbe : public QObject {
public:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint && armed) {
            armed = false;
            painted = true;
        }
        return false;
    }
    bool armed = false;
    bool painted = false;
};

double MsSince(const QElapsedTimer& t) {
    return double(t.nsecsElapsed()) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: cardlist_bench IMAGE ROUNDS\n");
        return 2;
    }
    const int rounds = std::max(1, std::atoi(argv[2]));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    setenv("KXPLAY_DRIVES", (std::string("E=") + argv[1]).c_str(), 1);
    setenv("SDL_NO_SIGNAL_HANDLERS", "1", 0);
    QApplication app(argc, argv);
    kxp::InstallQtPlatformServices();
    kxp::InstallQtDisplay();
    InstallUiTextLoader();
    kxp::RecordingMessageBoxes boxes;

    // The card system alone: its open (boot records, volume, directory, lock map).
    kxp::DriveMap::Instance().Reload();
    QDiskSystem& card = QDiskSystem::Instance();
    double systemMs = 1e9;
    size_t files = 0;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        t.start();
        if (card.Init('E', 1) != 0) {
            std::fprintf(stderr, "cardlist: %s is not a camera card\n", argv[1]);
            return 1;
        }
        files = card.GetFileEntries().size();
        systemMs = std::min(systemMs, MsSince(t));
        card.Close();
    }
    std::printf("system_open_list_ms %.1f files %zu\n", systemMs, files);

    CKXPLAYDlg dlg;
    dlg.SetCommandLine(QStringList{QStringLiteral("kxplay")});
    QElapsedTimer start;
    start.start();
    dlg.OnInitDialog();
    dlg.show();
    PaintProbe paint;
    dlg.Grid().viewport()->installEventFilter(&paint);
    paint.armed = true;
    (void)QTest::qWaitFor([&] { return paint.painted; }, 10000);
    std::printf("start_ms %.1f rows %d\n", MsSince(start), dlg.Files().rows.RowCount());
    if (dlg.Files().rows.RowCount() == 0) {
        std::fprintf(stderr, "cardlist: the window did not open the card\n");
        return 1;
    }

    std::vector<double> ms;
    for (int i = 0; i < rounds; ++i) {
        QTest::qWait(50);
        paint.painted = false;
        QElapsedTimer t;
        t.start();
        dlg.OpenCard();
        paint.armed = true;
        dlg.Grid().viewport()->update();
        if (!QTest::qWaitFor([&] { return paint.painted; }, 10000)) {
            std::fprintf(stderr, "cardlist: the grid did not paint\n");
            return 1;
        }
        ms.push_back(MsSince(t));
    }
    const int rows = dlg.Files().rows.RowCount();
    const int groups = dlg.Files().rows.GroupCount();
    // The engine's part of the window's open alone, through the flat interface as the window
    // calls it: the card opened, the player's file list loaded. (The window is left behind by
    // this and only destroyed afterwards.)
    double engineOpen = 1e9, engineList = 1e9;
    for (int i = 0; i < rounds; ++i) {
        KX_Stop(dlg.Source().player);
        KX_Close(dlg.Source().player);
        KX_CloseCard();
        QElapsedTimer t;
        t.start();
        if (KX_OpenCard(dlg.Source().cardDrive.toStdU16String().c_str(), u"") != 0) return 1;
        const double opened = MsSince(t);
        KX_Close(dlg.Source().player);
        if (KX_LoadFileList(dlg.Source().player, nullptr) != rows) return 1;
        engineOpen = std::min(engineOpen, opened);
        engineList = std::min(engineList, MsSince(t) - opened);
    }
    std::printf("engine_open_ms %.1f list_ms %.1f (best of %d)\n", engineOpen, engineList, rounds);
    dlg.OnDestroy();
    std::printf("window_rounds_ms");
    for (double v : ms) std::printf(" %.1f", v);
    std::printf("\n");
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    std::printf("window_open_ms %.1f best %.1f rows %d groups %d boxes %zu\n",
                sorted[sorted.size() / 2], sorted.front(), rows, groups, boxes.Boxes().size());
    return 0;
}
