// window: the real main window on a camera card image (KXPLAY_DRIVES), under a real X display.
// A click on the grid line of the card's two-channel recording, then Space; playback runs for the
// given seconds through the window, the engine and the Qt display backend. Measured in the
// window: the time from the click to the first picture in the video panel, the lateness of every
// position report against the frame's due time (from the first report on, at the recording's
// frame rate), frames skipped in the reports, CPU time per second of playback and peak memory.
// Last line: "window: drops D late_p99_ms L cpu_per_s C first_picture_ms F peak_mib M".
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <vector>

#include "app/mainwnd/CKXPLAYDlg.h"
#include "app/settings/LangStrings.h"
#include "engine/KX.h"
#include "platform/MessageBox.h"
#include "platform/qt/QtDisplay.h"
#include "platform/qt/QtPlatformServices.h"
#include "platform/qt/QtWindowMessage.h"

namespace {

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

long PeakKiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// Watches the position reports on their way to the window.
class PositionProbe : public QObject {
public:
    explicit PositionProbe(double fps) : m_frameNs(1e9 / fps) { m_clock.start(); }
    bool eventFilter(QObject*, QEvent* e) override {
        if (kxp::MessageEvent* m = kxp::MessageEvent::From(e);
            m && m->message().id == UWM_PLAY_POSITION && m_running) {
            const long f = long(m->message().lParam);
            const double now = double(m_clock.nsecsElapsed());
            if (m_first < 0) {
                m_first = f;
                m_t0 = now;
            } else {
                late.push_back((now - (m_t0 + double(f - m_first) * m_frameNs)) / 1e6);
                if (m_last >= 0 && f > m_last + 1) dropped += f - m_last - 1;
            }
            m_last = f;
        }
        return false;
    }
    void Start() { m_running = true; }
    std::vector<double> late;
    long dropped = 0;

private:
    QElapsedTimer m_clock;
    double m_frameNs;
    double m_t0 = 0;
    long m_first = -1, m_last = -1;
    bool m_running = false;
};

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    const int row = argc > 2 ? std::atoi(argv[2]) : 6;
    const double fps = argc > 3 ? std::atof(argv[3]) : 30;
    setenv("SDL_NO_SIGNAL_HANDLERS", "1", 0);
    QApplication app(argc, argv);
    kxp::InstallQtPlatformServices();
    kxp::InstallQtDisplay();
    InstallUiTextLoader();
    kxp::RecordingMessageBoxes boxes;  // a box would stop the run: it is counted instead

    CKXPLAYDlg dlg;
    dlg.m_argv = QStringList{QStringLiteral("kxplay")};
    dlg.OnInitDialog();
    dlg.show();
    QTest::qWait(500);
    if (dlg.m_pFileRows.RowCount() < row) {
        std::fprintf(stderr, "window: the card did not open (%d rows)\n", dlg.m_pFileRows.RowCount());
        return 1;
    }
    PositionProbe probe(fps);
    dlg.installEventFilter(&probe);

    // The first picture after a grid click: the panel's front image changes.
    const QImage before = dlg.m_display1.FrontImage();
    QElapsedTimer click;
    const QRect cell = dlg.m_grid.GetCellRect(row, 1);
    click.start();
    QTest::mouseClick(dlg.m_grid.viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    double firstMs = -1;
    while (click.elapsed() < 3000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        if (dlg.m_display1.FrontImage() != before) {
            firstMs = double(click.nsecsElapsed()) / 1e6;
            break;
        }
    }

    const double cpu0 = CpuSeconds();
    probe.Start();
    QTest::keyClick(&dlg.m_listFiles, Qt::Key_Space);
    QElapsedTimer played;
    played.start();
    QTest::qWait(seconds * 1000);
    const double wall = double(played.nsecsElapsed()) / 1e9;
    const double cpu = (CpuSeconds() - cpu0) / wall;
    dlg.OnDestroy();

    std::vector<double> late = probe.late;
    std::sort(late.begin(), late.end());
    const double p99 = late.empty() ? 0 : late[std::min(late.size() - 1, late.size() * 99 / 100)];
    std::printf("reports %zu over %.1f s, boxes %zu\n", late.size() + 1, wall, boxes.Boxes().size());
    std::printf("window: drops %ld late_p99_ms %.2f cpu_per_s %.3f first_picture_ms %.1f peak_mib %.1f\n",
                probe.dropped, p99, cpu, firstMs, double(PeakKiB()) / 1024.0);
    return 0;
}
