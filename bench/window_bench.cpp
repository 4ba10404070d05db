// window: the real main window on a camera card image (KXPLAYDRIVES), under a real X display.
//
// One run ("window_bench SECONDS ROW FPS PANELS [clocked]"): a click on the grid line of a
// recording, then Space; playback runs for the given seconds through the window, the engine and
// the Qt display backend. PANELS says which side panels are open while it plays, set the way a
// user sets them, with the panels' own buttons: "closed" closes whatever start-up opened, "start"
// leaves the panels as start-up shows them and opens the map panel as start-up opens it when the
// GPS features are on. Measured in the window: the time from the click to the first picture in
// the video panel, the lateness of every position report against the line its recording's
// reports follow, frames skipped in the reports, CPU time per second of playback and peak memory.
// The size of the video panel's picture is printed for the other players to be given a window
// of the same size.
// Last line: "window: drops D late_p99_ms L cpu_per_s C first_picture_ms F peak_mib M
// media_per_s R", R the seconds of recording played per second (1 at the nominal rate).
//
// A long run ("window_bench soak MINUTES [clocked|sdl [closed|start]]"): every group of the card
// that can be played is clicked in turn on its first grid line and played on to the end of the
// list, and the groups again from the first once the last has had its turn, through the window with
// its panels as at start (or as given). Every minute a line: resident memory, position reports and
// drops so far, and the drift of the pictures from the nominal frame rate over the recording
// playing then (sound paces the pictures, so on the clocked device, whose cursor runs at exactly
// the nominal rate, that is the drift of the pictures against the sound). Last line: "soak: minutes
// N rss_growth_mib G drops D drift_ms T".
//
// The sound plays through SDL as the program plays it, or, given "clocked", through the clocked
// sound device: a sound card's cursor runs at its crystal's rate, SDL's dummy driver at its
// sleep's.
#include <malloc.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "ProcessTimes.h"
#include "app/mainwnd/CKXPLAYDlg.h"
#include "app/settings/LangStrings.h"
#include "dialogs/map/CMapPanel.h"
#include "engine/KX.h"
#include "engine/output/CAudioRenderer.h"
#include "platform/messages/MessageBox.h"
#include "platform/qt/QtDisplay.h"
#include "platform/qt/QtPlatformServices.h"
#include "platform/qt/QtWindowMessage.h"
#include "platform/sound/SoundDevice.h"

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
            if (m_segments.empty() || f < m_last) {
                // A long run keeps the recordings it still measures, not every report it saw:
                // its own store would otherwise grow by every report of the run.
                if (!keepAll && m_segments.size() > 2) {
                    m_segments.erase(m_segments.begin());
                    m_damaged.erase(m_damaged.begin());
                }
                m_segments.emplace_back();
                m_damaged.push_back(false);
            }
            // A damaged recording (cut short) misses pictures by its nature.
            if (m_last >= 0 && f > m_last + 1 && !m_damaged.back()) dropped += f - m_last - 1;
            m_segments.back().push_back({double(f), double(m_clock.nsecsElapsed()) / 1e6});
            ++m_reports;
            m_last = f;
        } else if (m && m->message().id == UWM_PLAY_NEXT && m_running && damaged &&
                   !m_segments.empty() && m_segments.back().size() <= 2) {
            // The next recording's first picture comes just before the message naming it.
            m_damaged.back() = damaged(long(m->message().lParam));
        } else if (m && m->message().id == UWM_PLAY_FINISHED && m_running) {
            ++finished;
            m_last = -1;  // the next group starts its count afresh
        }
        return false;
    }
    void Start() { m_running = true; }
    // Lateness of every report against its recording's line, in ms (negative: early).
    std::vector<double> Lateness() const {
        std::vector<double> late;
        for (const auto& seg : m_segments) {
            if (seg.size() < 2) continue;
            double sf = 0, st = 0;
            for (const auto& [f, t] : seg) {
                sf += f;
                st += t;
            }
            const double slope = Slope(seg);
            const double base = (st - slope * sf) / double(seg.size());
            for (const auto& [f, t] : seg) late.push_back(t - (base + slope * f));
        }
        return late;
    }
    // How far the pictures of the last whole recording played have drifted from the nominal
    // frame rate over its length, by the line its reports follow (ms; positive: slow). The line
    // is not moved by the lateness of single reports on their way to the window.
    double Drift(double frameMs) const {
        for (size_t i = m_segments.size(); i-- > 0;) {
            const auto& seg = m_segments[i];
            if (m_damaged[i] || seg.size() < 2) continue;
            return (Slope(seg) - frameMs) * (seg.back().first - seg.front().first);
        }
        return 0;
    }
    size_t Reports() const { return m_reports; }
    long dropped = 0;
    // Every recording's reports are kept for the lateness (a run of a minute); false keeps the
    // last few.
    bool keepAll = true;
    long finished = 0;

    // Whether the recording of a list index is damaged, asked when the player moves on to it.
    std::function<bool(long)> damaged;

private:
    using Segment = std::vector<std::pair<double, double>>;
    // ms per frame of the least-squares line through a recording's reports.
    static double Slope(const Segment& seg) {
        double sf = 0, st = 0, sff = 0, sft = 0;
        for (const auto& [f, t] : seg) {
            sf += f;
            st += t;
            sff += f * f;
            sft += f * t;
        }
        const double n = double(seg.size());
        return (n * sft - sf * st) / (n * sff - sf * sf);
    }

    QElapsedTimer m_clock;
    std::vector<Segment> m_segments;
    std::vector<bool> m_damaged;
    size_t m_reports = 0;
    long m_last = -1;
    bool m_running = false;
};

// Times the first picture presented into the panel after the click.
struct PictureProbe {
    int64_t clickNs = 0;
    double firstMs = -1;
};

int64_t SteadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// What the process's malloc heap holds in use now, in KiB: what our code and Qt allocate, apart
// from the browser engine's own allocator and mapped files.
long HeapInUseKiB() {
    const struct mallinfo2 m = mallinfo2();
    return long((m.uordblks + m.hblkhd) / 1024);
}

// The process's resident memory now, in KiB.
long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

// The panels as the run wants them, set with their buttons' handlers. "start": the map panel
// opens as start-up opens it (where start-up has not, its button does). "closed": every panel
// that start-up opened is closed again.
bool SetPanels(CKXPLAYDlg& dlg, const std::string& panels) {
    if (panels == "closed") {
        if (dlg.MapPanel()) dlg.OnGoogleMap();
        if (dlg.GSensorDlg()) dlg.SidePanels().OnGSensor();
        return true;
    }
    if (panels != "start") return false;
    if (TheUiSet().m_bGps && !dlg.MapPanel()) dlg.OnGoogleMap();
    // The page loads and starts its timers and the bridge as at every start.
    if (dlg.MapPanel())
        (void)QTest::qWaitFor([&] { return dlg.MapPanel() && dlg.MapPanel()->PageReady(); }, 20000);
    return true;
}

const char* PanelsText(CKXPLAYDlg& dlg) {
    if (dlg.MapPanel() && dlg.GSensorDlg()) return "map and G-sensor panels open";
    if (dlg.MapPanel()) return "map panel open";
    if (dlg.GSensorDlg()) return "G-sensor panel open";
    return "side panels closed";
}

// Runs the window's own event loop, as the program runs it (a test wait would poll it instead).
void RunFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// Clicks the recording's grid line; the picture probe, when given, times its first picture.
void ClickRow(CKXPLAYDlg& dlg, int row, PictureProbe* picture) {
    const QRect cell = dlg.Grid().GetCellRect(row, 1);
    if (picture) picture->clickNs = SteadyNs();
    QTest::mouseClick(dlg.Grid().viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    if (picture) {
        // The panel keeps the time of its last presentation: the wait only looks for it.
        int64_t shown = 0;
        if (QTest::qWaitFor(
                [&] { return (shown = dlg.Display().LastPresentationNs()) > picture->clickNs; },
                3000))
            picture->firstMs = double(shown - picture->clickNs) / 1e6;
    }
}

int Soak(CKXPLAYDlg& dlg, int minutes, double frameMs, const kxp::RecordingMessageBoxes& boxes) {
    // The groups that play: the first grid line of each group that is not damaged.
    std::vector<int> rows;
    const FileRowTable& table = dlg.Files().rows;
    for (int g = 0; g < table.GroupCount(); ++g) {
        const FileGroup& group = table.Groups()[size_t(g)];
        if (!group.damaged && group.rowCount > 0) rows.push_back(group.firstRow + 1);
    }
    if (rows.empty()) {
        std::fprintf(stderr, "soak: no group to play\n");
        return 1;
    }
    PositionProbe probe;
    probe.keepAll = false;
    // A damaged recording (one cut short has no frame count) shows its first picture and ends.
    probe.damaged = [&dlg](long index) {
        const FileRowInfo* r = dlg.Files().rows.Row(int(index));
        return r && (r->damaged || r->frames == 0);
    };
    dlg.installEventFilter(&probe);
    probe.Start();
    QElapsedTimer run;
    run.start();
    const qint64 total = qint64(minutes) * 60000;
    size_t next = 0;
    long cycles = 0, started = 0;
    long baseKiB = -1;
    int minute = 0;
    double drift = 0;
    std::printf("soak: %zu groups played in turn, %s\n", rows.size(), PanelsText(dlg));
    while (run.elapsed() < total) {
        ClickRow(dlg, rows[next], nullptr);
        QTest::keyClick(&dlg.FileList(), Qt::Key_Space);
        ++started;
        const long done = probe.finished;
        // Play to the group's end, sampling once a minute meanwhile.
        while (probe.finished == done && run.elapsed() < total) {
            const qint64 due = qint64(minute + 1) * 60000;
            RunFor(int(std::clamp<qint64>(due - run.elapsed(), 1, 200)));
            if (run.elapsed() >= due) {
                ++minute;
                drift = probe.Drift(frameMs);
                const long rss = ResidentKiB();
                // The read-ahead store has filled once the first group has played on to the end
                // of the list: every recording has been read.
                if (baseKiB < 0 && probe.finished > 0) baseKiB = rss;
                // Growth counts from the lowest sample since: memory that was given back once
                // and taken again has grown all the same.
                if (baseKiB >= 0) baseKiB = std::min(baseKiB, rss);
                std::printf(
                    "minute %d: rss_mib %.1f heap_mib %.1f reports %zu drops %ld groups %ld "
                    "drift_ms %.1f\n",
                    minute, rss / 1024.0, HeapInUseKiB() / 1024.0, probe.Reports(), probe.dropped,
                    started, drift);
                std::fflush(stdout);
            }
        }
        if (++next == rows.size()) {
            next = 0;
            ++cycles;
        }
    }
    const long endKiB = ResidentKiB();
    dlg.OnDestroy();
    const double growth = baseKiB < 0 ? 0 : (endKiB - baseKiB) / 1024.0;
    std::printf(
        "after %ld groups (%ld rounds of all): rss %.1f MiB, %.1f MiB above the lowest sample "
        "since the list's first end, peak %.1f MiB, boxes %zu\n",
        started, cycles, endKiB / 1024.0, growth, ProcessPeakKiB() / 1024.0, boxes.Boxes().size());
    const bool goal =
        baseKiB >= 0 && growth < 5 && probe.dropped == 0 && std::fabs(drift) <= frameMs;
    std::printf(
        "goal (growth below 5 MiB after the store has filled, 0 drops, drift within %.1f "
        "ms): %s\n",
        frameMs, goal ? "met" : (baseKiB < 0 ? "NOT measured (run too short)" : "NOT met"));
    std::printf("soak: minutes %d rss_growth_mib %.1f drops %ld drift_ms %.1f\n", minute, growth,
                probe.dropped, drift);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const bool soak = argc > 1 && std::string(argv[1]) == "soak";
    const int seconds = soak ? 0 : (argc > 1 ? std::atoi(argv[1]) : 60);
    const int minutes = soak && argc > 2 ? std::atoi(argv[2]) : 30;
    const int row = !soak && argc > 2 ? std::atoi(argv[2]) : 6;
    const double fps = !soak && argc > 3 ? std::atof(argv[3]) : 30;
    const std::string panels =
        soak ? (argc > 4 ? argv[4] : "start") : (argc > 4 ? argv[4] : "closed");
    const int soundArg = soak ? 3 : 5;
    const bool clocked = argc > soundArg && std::string(argv[soundArg]) == "clocked";
    if ((!soak && seconds <= 0) || (soak && minutes <= 0)) {
        std::fprintf(stderr,
                     "usage: window_bench SECONDS ROW FPS closed|start [clocked]\n"
                     "       window_bench soak MINUTES [clocked|sdl [closed|start]]\n");
        return 2;
    }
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
    if (!SetPanels(dlg, panels)) {
        std::fprintf(stderr, "window: panels are \"closed\" or \"start\", not \"%s\"\n",
                     panels.c_str());
        return 2;
    }
    QTest::qWait(200);
    if (soak) return Soak(dlg, minutes, 1000.0 / fps, boxes);

    PositionProbe probe;
    dlg.installEventFilter(&probe);
    // The first picture after a grid click.
    PictureProbe picture;
    ClickRow(dlg, row, &picture);

    const double cpu0 = ProcessCpuSeconds();
    probe.Start();
    QTest::keyClick(&dlg.FileList(), Qt::Key_Space);
    QElapsedTimer played;
    played.start();
    RunFor(seconds * 1000);
    const double wall = double(played.nsecsElapsed()) / 1e9;
    const double cpu = (ProcessCpuSeconds() - cpu0) / wall;
    // The picture's area inside the panel's sunken edge.
    const QSize panel = dlg.Display().ClientArea().size();
    const char* open = PanelsText(dlg);
    dlg.OnDestroy();

    std::vector<double> late = probe.Lateness();
    std::sort(late.begin(), late.end());
    const double p99 = late.empty() ? 0 : late[std::min(late.size() - 1, late.size() * 99 / 100)];
    std::printf("reports %zu over %.1f s at %.0f frames/s, boxes %zu, sound on %s, %s\n",
                probe.Reports(), wall, fps, boxes.Boxes().size(),
                clocked ? "the clocked device" : "SDL", open);
    std::printf("picture %dx%d\n", panel.width(), panel.height());
    std::printf(
        "window: drops %ld late_p99_ms %.2f cpu_per_s %.3f first_picture_ms %.1f peak_mib %.1f "
        "media_per_s %.3f\n",
        probe.dropped, p99, cpu, picture.firstMs, double(ProcessPeakKiB()) / 1024.0,
        double(probe.Reports()) / fps / wall);
    return 0;
}
