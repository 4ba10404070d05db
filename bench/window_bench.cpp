// window: the real main window on a camera card image (KXPLAY_DRIVES), under a real X display.
// A click on the grid line of the card's two-channel recording, then Space; playback runs for the
// given seconds through the window, the engine and the Qt display backend. Measured in the
// window: the time from the click to the first picture in the video panel, the lateness of every
// position report against the frame's due time (from the first report on, at the recording's
// frame rate), frames skipped in the reports, CPU time per second of playback and peak memory.
// The sound plays through SDL as the program plays it, or, given "clocked", through the clocked
// sound device the headless player benchmark plays on: the engine then runs exactly as there,
// and what the run costs more is the window's.
// Last line: "window: drops D late_p99_ms L cpu_per_s C first_picture_ms F peak_mib M".
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ProcessTimes.h"
#include "app/mainwnd/CKXPLAYDlg.h"
#include "app/settings/LangStrings.h"
#include "dialogs/map/CMapPanel.h"
#include "engine/KX.h"
#include "engine/output/CAudioRenderer.h"
#include "platform/MessageBox.h"
#include "platform/SoundDevice.h"
#include "platform/qt/QtDisplay.h"
#include "platform/qt/QtPlatformServices.h"
#include "platform/qt/QtWindowMessage.h"

namespace {

// Watches the position reports on their way to the window. Sound paces playback, so the
// pictures follow the sound device's clock, not the wall clock: a report's lateness is taken
// against the straight line that best fits the reports of its recording (positions count within
// a recording and start at 0 again at the next one).
class PositionProbe : public QObject {
public:
    PositionProbe() { m_clock.start(); }
    bool eventFilter(QObject*, QEvent* e) override {
        if (kxp::MessageEvent* m = kxp::MessageEvent::From(e);
            m && m->message().id == UWM_PLAY_POSITION && m_running) {
            const long f = long(m->message().lParam);
            if (m_segments.empty() || f < m_last) m_segments.emplace_back();
            if (m_last >= 0 && f > m_last + 1) dropped += f - m_last - 1;
            m_segments.back().push_back({double(f), double(m_clock.nsecsElapsed()) / 1e6});
            m_last = f;
        }
        return false;
    }
    void Start() { m_running = true; }
    // Lateness of every report against its recording's line, in ms (negative: early).
    std::vector<double> Lateness() const {
        std::vector<double> late;
        for (const auto& seg : m_segments) {
            if (seg.size() < 2) continue;
            double sf = 0, st = 0, sff = 0, sft = 0;
            for (const auto& [f, t] : seg) {
                sf += f;
                st += t;
                sff += f * f;
                sft += f * t;
            }
            const double n = double(seg.size());
            const double slope = (n * sft - sf * st) / (n * sff - sf * sf);
            const double base = (st - slope * sf) / n;
            for (const auto& [f, t] : seg) late.push_back(t - (base + slope * f));
        }
        return late;
    }
    size_t Reports() const {
        size_t n = 0;
        for (const auto& seg : m_segments) n += seg.size();
        return n;
    }
    long dropped = 0;

private:
    QElapsedTimer m_clock;
    std::vector<std::vector<std::pair<double, double>>> m_segments;
    long m_last = -1;
    bool m_running = false;
};

// Times the first picture presented into the panel after the click.
class PictureProbe : public QObject {
public:
    bool eventFilter(QObject*, QEvent* e) override {
        if (kxp::MessageEvent* m = kxp::MessageEvent::From(e);
            m && m->message().id == kxp::UWM_DISPLAY_UPDATED && firstMs < 0 && click.isValid())
            firstMs = double(click.nsecsElapsed()) / 1e6;
        return false;
    }
    QElapsedTimer click;
    double firstMs = -1;
};

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    const int row = argc > 2 ? std::atoi(argv[2]) : 6;
    const double fps = argc > 3 ? std::atof(argv[3]) : 30;
    // 1: the map and G-sensor panels are open while the group plays.
    const bool panels = argc > 4 && std::atoi(argv[4]) != 0;
    const bool clocked = argc > 5 && std::string(argv[5]) == "clocked";
    setenv("SDL_NO_SIGNAL_HANDLERS", "1", 0);
    QApplication app(argc, argv);
    kxp::InstallQtPlatformServices();
    kxp::InstallQtDisplay();
    InstallUiTextLoader();
    kxp::RecordingMessageBoxes boxes;  // a box would stop the run: it is counted instead
    if (clocked) CAudioRenderer::Instance().SetDevice(kxp::OpenClockedSoundDevice());

    CKXPLAYDlg dlg;
    dlg.SetCommandLine(QStringList{QStringLiteral("kxplay")});
    dlg.OnInitDialog();
    dlg.show();
    QTest::qWait(500);
    if (dlg.Files().rows.RowCount() < row) {
        std::fprintf(stderr, "window: the card did not open (%d rows)\n",
                     dlg.Files().rows.RowCount());
        return 1;
    }
    if (panels) {
        dlg.ShowGoogleMap(5);
        dlg.SidePanels().ShowGSensor(5);
        (void)QTest::qWaitFor([&] { return dlg.MapPanel() && dlg.MapPanel()->PageReady(); }, 20000);
    }
    PositionProbe probe;
    dlg.installEventFilter(&probe);

    // The first picture after a grid click: the panel is told that its picture changed.
    PictureProbe picture;
    dlg.Display().installEventFilter(&picture);
    const QRect cell = dlg.Grid().GetCellRect(row, 1);
    picture.click.start();
    QTest::mouseClick(dlg.Grid().viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    (void)QTest::qWaitFor([&] { return picture.firstMs >= 0; }, 3000);
    const double firstMs = picture.firstMs;
    dlg.Display().removeEventFilter(&picture);

    const double cpu0 = ProcessCpuSeconds();
    probe.Start();
    QTest::keyClick(&dlg.FileList(), Qt::Key_Space);
    QElapsedTimer played;
    played.start();
    // The window's own event loop, as the program runs it (a test wait would poll it instead).
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
    const double wall = double(played.nsecsElapsed()) / 1e9;
    const double cpu = (ProcessCpuSeconds() - cpu0) / wall;
    dlg.OnDestroy();

    std::vector<double> late = probe.Lateness();
    std::sort(late.begin(), late.end());
    const double p99 = late.empty() ? 0 : late[std::min(late.size() - 1, late.size() * 99 / 100)];
    std::printf("reports %zu over %.1f s at %.0f frames/s, boxes %zu, sound on %s%s\n",
                probe.Reports(), wall, fps, boxes.Boxes().size(),
                clocked ? "the clocked device" : "SDL",
                panels ? ", map and G-sensor panels open" : "");
    std::printf(
        "window: drops %ld late_p99_ms %.2f cpu_per_s %.3f first_picture_ms %.1f peak_mib %.1f\n",
        probe.dropped, p99, cpu, firstMs, double(ProcessPeakKiB()) / 1024.0);
    return 0;
}
