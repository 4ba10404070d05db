// Saves every group of a camera card image to a folder through the window's Save path: the
// backup dialog, all its recordings ticked, hands its records to the job runner, one group after
// the other. While a job runs, the window is asked to repaint every 50 ms and the time until the
// paint arrives is taken. Prints "SECONDS BYTES MAX_REPAINT_MS" as its last line: the time from
// each job's start to its end message, summed; the bytes written; the slowest repaint answer.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPainter>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <filesystem>

#include "app/jobs/JobTestKit.h"
#include "app/jobs/JobWindowHost.h"
#include "dialogs/CBackUpDlg.h"

namespace {

class PaintProbe : public QWidget {
public:
    QElapsedTimer asked;
    bool waiting = false;
    double worstMs = 0;
    void Ask() {
        if (waiting) return;
        waiting = true;
        asked.start();
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), Qt::darkGray);
        if (!waiting) return;
        waiting = false;
        worstMs = std::max(worstMs, asked.nsecsElapsed() / 1e6);
    }
};

// The job's own time: from its start, after the window's pause, to the job's end message (the
// window's handling of that message stops the source, which waits on purpose).
class BenchHost : public JobWindowHost, public QObject {
public:
    QElapsedTimer started;
    double seconds = 0;
    BenchHost() { sink.installEventFilter(this); }
    void Wait(int ms) override {
        JobWindowHost::Wait(ms);
        started.start();
    }
    bool eventFilter(QObject*, QEvent* e) override {
        if (auto* m = kxp::MessageEvent::From(e); m && m->message().id == UWM_JOB_DONE)
            seconds += started.nsecsElapsed() / 1e9;
        return false;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: backup_bench IMAGE FOLDER\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InstallUiTextLoader();
    BenchHost host;
    CGroupJobRunner runner(host, host);
    host.Attach(runner);
    if (host.OpenCard(argv[1]) < 1) {
        std::fprintf(stderr, "backup_bench: the card does not open\n");
        return 1;
    }
    host.folder = QString::fromLocal8Bit(argv[2]) + "/";
    PaintProbe probe;
    probe.resize(320, 240);
    probe.show();

    const int groups = host.GroupLineCount();
    for (int g = 0; g < groups; ++g) {
        host.selectedGroup = g;
        jobtest::WhenModal<CBackUpDlg>([](CBackUpDlg* dlg) {
            // On the box's indicator: the rest of the control does not take clicks.
            QTest::mouseClick(dlg->AllBox(), Qt::LeftButton, {},
                              QPoint(8, dlg->AllBox()->height() / 2));
            QTest::mouseClick(dlg->SaveButton(), Qt::LeftButton);
        });
        runner.OnSave();
        QEventLoop loop;
        QTimer poll, ask;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!runner.JobRunning()) loop.quit();
        });
        QObject::connect(&ask, &QTimer::timeout, [&] { probe.Ask(); });
        poll.start(1);
        ask.start(50);
        loop.exec();
    }
    uint64_t bytes = 0;
    for (const auto& e : std::filesystem::directory_iterator(argv[2])) bytes += e.file_size();
    std::printf("%.4f %llu %.1f\n", host.seconds, static_cast<unsigned long long>(bytes),
                probe.worstMs);
    return 0;
}
