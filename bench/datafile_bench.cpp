// Large data files and the window's event loop. Fills the store with the largest border
// data the program can save (a curved two-border run of 720 scan lines over 9000 frames,
// four values of ten digits a line a frame: 285 MB of text), then prints for saving and
// for reading it, as the tracking window's commands do:
//   MB/s of the work itself, and
//   the longest pause of the event loop meanwhile: a 5 ms timer runs all along, and the
//   longest time between two of its ticks is the longest the windows went unanswered
//   (target: no pause over 100 ms);
// each once with the work run in place on the event loop's thread (as before) and once
// through the wait the windows install (worker thread, event loop kept running). The
// store's commit, which runs on the event loop's thread, is timed apart.
// Usage: datafile_bench [FILE] - with a path, the file is written there (and kept).
#include "analysis/tracking_state.h"
#include "datafiles/longwork.h"
#include "datafiles/trackedfile.h"
#include "mainwindow/filewait.h"
#include "state/init.h"
#include "support/bench_support.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int32_t kSteps = 720;
constexpr int32_t kFrames = 9000;

void fillStore(TrackingState& state)
{
    Init::InitTolvane();
    Init::MovieFileName = QStringLiteral("bench.mov");
    Init::TotalNrFrames = kFrames;
    Init::SetFrameRate(25.0);
    Init::FrameSizeX = 1920;
    Init::FrameSizeY = 1080;
    Init::TrackMode = 2;
    Init::ScanBorderType = 3;
    Init::BorderType = 2;
    Init::NrBorderSteps = kSteps;
    Init::StartTrackNr = 1;
    Init::StopTrackNr = kFrames;
    Init::NrTrackedFrames = kFrames;
    Init::BorderFileName = QStringLiteral("bench.bor");
    state.HandleNr = kSteps;
    for (int32_t f = 1; f <= kFrames; ++f)
        for (int32_t i = 1; i <= kSteps; ++i)
            for (int32_t k = 0; k < 4; ++k)
                Init::BorderBuf.set(i, f, k, 1000000000 + (i * 7919 + f * 104729 + k * 31) % 999999999);
}

// The longest time between two ticks of a 5 ms timer while `work` runs.
struct Measured {
    double seconds = 0;
    double longestPauseMs = 0;
};

Measured measure(const std::function<void()>& work)
{
    QElapsedTimer clock;
    QElapsedTimer sinceTick;
    qint64 longest = 0;
    QTimer tick;
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longest = std::max(longest, sinceTick.nsecsElapsed());
        sinceTick.restart();
    });
    Measured m;
    // The work starts from within the event loop, as a menu command does.
    QTimer::singleShot(0, [&] {
        tick.start();
        sinceTick.start();
        clock.start();
        work();
        m.seconds = clock.nsecsElapsed() / 1e9;
        longest = std::max(longest, sinceTick.nsecsElapsed());
        tick.stop();
        QCoreApplication::exit(0);
    });
    QCoreApplication::exec();
    m.longestPauseMs = longest / 1e6;
    return m;
}

void report(const char* what, const char* how, qint64 bytes, const Measured& m)
{
    std::printf("%-8s %-30s %7.1f MB/s  %6.2f s  longest event-loop pause %8.1f ms%s\n", what, how,
                bytes / 1e6 / m.seconds, m.seconds, m.longestPauseMs, m.longestPauseMs > 100 ? "  (over 100 ms)" : "");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    Bench::App app(argc, argv);
    if (!app.ready())
        return 1;
    const QString path = argc > 1 ? QString::fromLocal8Bit(argv[1]) : app.file(QStringLiteral("large.bor"));

    TrackingState state;
    fillStore(state);
    QString problem;
    const std::optional<DataFiles::TrackedData> data = DataFiles::capture(DataFiles::Kind::Border, state, &problem);
    if (!data) {
        std::fprintf(stderr, "datafile_bench: %s\n", qPrintable(problem));
        return 1;
    }

    for (bool waited : {false, true}) {
        DataFiles::setWaiter({});
        if (waited)
            FileWait::install();
        const char* how = waited ? "(worker thread, window waits)" : "(in place, as before)";
        QString message;
        bool saved = false;
        const Measured w = measure([&] { saved = DataFiles::save(path, *data, &message); });
        if (!saved) {
            std::fprintf(stderr, "datafile_bench: %s\n", qPrintable(message));
            return 1;
        }
        const qint64 bytes = QFileInfo(path).size();
        report("write", how, bytes, w);

        std::optional<DataFiles::TrackedData> back;
        const Measured r = measure([&] { back = DataFiles::read(path, DataFiles::Kind::Border, &message); });
        if (!back || back->values != data->values) {
            std::fprintf(stderr, "datafile_bench: the file did not read back: %s\n", qPrintable(message));
            return 1;
        }
        report("read", how, bytes, r);
        if (waited) {
            const Measured c = measure([&] { DataFiles::commit(*back, state); });
            std::printf("commit   %-30s %6.3f s (on the event loop's thread)\n", "(into the store)", c.seconds);
        }
    }
    std::printf("file: %s, %.1f MB\n", qPrintable(path), QFileInfo(path).size() / 1e6);
    return 0;
}
