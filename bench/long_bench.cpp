// The plots over a two-hour recording: 216,000 frames (30 fps) with ten dots, a curved
// border of 100 scan lines and the marker signal in the store, as after reading the
// files of a run. Offscreen, it prints for each plot the full redraw (the mean of a few,
// after one to warm up, the median of nine) and of 1000 pointer moves over it (the median
// of ten rounds of 100), wall and processor time:
//   dot traces:    the traces tab, horizontal displacements of the ten dots and the
//                  marker row;
//   border traces: the traces page of the 100 scan lines and the marker row;
//   map:           the displacement map page;
// and the process's peak resident memory. Targets: a redraw under 150 ms, a pointer
// move under 2 ms.
// Usage: long_bench [FRAMES] - another frame count (a 9000-frame run for comparison).
#include "bordertraces/borderwindow.h"
#include "dottraces/dotwindow.h"
#include "mainwindow/mainwindow.h"
#include "state/init.h"
#include "support/bench_support.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <ctime>
#include <sys/resource.h>

namespace {

constexpr int kDots = 10;
constexpr int kTraces = 100;
constexpr int kRedraws = 9;
constexpr int kMoves = 1000;

void fillStore(int frames)
{
    Init::SizeFrameTables(frames);
    Init::TotalNrFrames = frames;
    Init::SetFrameRate(30.0);
    Init::StartTrackNr = 1;
    Init::StopTrackNr = frames;
    Init::NrTrackedFrames = frames;
    for (int d = 1; d <= kDots; ++d)
        for (int f = 1; f <= frames; ++f) {
            Init::BufDotX.set(d, f, 100 + 4 * d + int(6.0 * std::sin(f / (20.0 + d))));
            Init::BufDotY.set(d, f, 80 + 2 * d + int(4.0 * std::cos(f / (15.0 + d))));
        }
    Init::NumberOfDots = kDots;
    Init::DotDataAvailable = true;
    for (int n = 1; n <= kTraces; ++n)
        for (int f = 1; f <= frames; ++f) {
            const double wave = std::sin(2 * M_PI * (f / 75.0 - n / 25.0));
            Init::BorderBuf.set(n, f, 0, 100 + n);
            Init::BorderBuf.set(n, f, 1, int32_t(std::lround(200 + 15 * wave)));
            Init::BorderBuf.set(n, f, 2, 100 + n);
            Init::BorderBuf.set(n, f, 3, int32_t(std::lround(400 - 10 * wave)));
        }
    Init::NrBorderSteps = kTraces;
    Init::ScanBorderType = 3;
    Init::BorderDataAvailable = true;
    // A flash every ten seconds, a second long.
    for (int f = 1; f <= frames; ++f)
        Init::SyncBuffer.set(f, (f % 300) < 30 ? 900 : 0);
    Init::SyncData = true;
}

// Wall and processor time of one step, in milliseconds: a loaded machine moves the first.
struct Times {
    double wall = 0, cpu = 0;
};

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The median of `times` steps (the pointer: of rounds of 100), so a moment of load on a
// shared machine does not decide the figure.
Times medianMs(int times, const std::function<void(int)>& step, int perRound = 1)
{
    std::vector<Times> rounds;
    for (int r = 0; r < times; ++r) {
        QElapsedTimer t;
        const double cpu0 = threadCpuMs();
        t.start();
        for (int i = 0; i < perRound; ++i)
            step(r * perRound + i);
        rounds.push_back({t.nsecsElapsed() / 1e6 / perRound, (threadCpuMs() - cpu0) / perRound});
    }
    std::sort(rounds.begin(), rounds.end(), [](const Times& a, const Times& b) { return a.wall < b.wall; });
    return rounds[rounds.size() / 2];
}

double peakMb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024.0;
}

} // namespace

int main(int argc, char** argv)
{
    Bench::App app(argc, argv);
    const int frames = argc > 1 ? std::atoi(argv[1]) : 216000;
    if (frames < 1)
        return 2;

    MainWindow::instance();  // the store's defaults
    fillStore(frames);
    std::printf("%d frames at 30 fps: %d dots, a curved border of %d scan lines, the marker\n", frames, kDots,
                kTraces);
    std::printf("store filled: peak %.0f MB\n", peakMb());

    DotWindow& dots = DotWindow::instance();
    Canvas* dotCanvas = dots.dotCanvas();
    if (!dotCanvas)
        return 1;
    dotCanvas->Refresh(true);
    if (dots.BufSamples != frames) {
        std::fprintf(stderr, "long_bench: the dot plot holds %d samples of %d\n", dots.BufSamples, frames);
        return 1;
    }
    const Times dotMs = medianMs(kRedraws, [&](int) { dotCanvas->Refresh(true); });
    const Times dotMove = medianMs(kMoves / 100, [&](int i) { dots.DotCanvas_MouseMove(21 + (i * 7) % 729, 11 + (i * 13) % 628); }, 100);

    BorderWindow& border = BorderWindow::instance();
    border.Event_Open();
    Canvas* borderCanvas = border.borderCanvas();
    auto* tabs = border.get<TabPanel>(QStringLiteral("TabPanel1"));
    if (!borderCanvas || !tabs)
        return 1;
    tabs->setValue(0);
    borderCanvas->Refresh();
    const Times borderMs = medianMs(kRedraws, [&](int) { borderCanvas->Refresh(); });
    const Times borderMove =
        medianMs(kMoves / 100, [&](int i) { border.BorderCanvas_MouseMove(31 + (i * 7) % 720, 45 + (i * 13) % 560); }, 100);

    tabs->setValue(1);
    borderCanvas->Refresh();
    const Times mapMs = medianMs(kRedraws, [&](int) { borderCanvas->Refresh(); });
    const Times mapMove =
        medianMs(kMoves / 100, [&](int i) { border.BorderCanvas_MouseMove(31 + (i * 7) % 720, 45 + (i * 13) % 560); }, 100);

    const auto line = [](const char* what, Times redraw, Times pointer) {
        std::printf("%s: redraw %.1f ms (processor %.1f), pointer %.3f ms (processor %.3f)\n", what, redraw.wall,
                    redraw.cpu, pointer.wall, pointer.cpu);
    };
    line("dot traces", dotMs, dotMove);
    line("border traces", borderMs, borderMove);
    line("map", mapMs, mapMove);
    std::printf("targets: redraw < 150 ms, pointer < 2 ms\n");
    std::printf("peak resident memory: %.0f MB\n", peakMb());
    double load[3] = {};
    if (getloadavg(load, 3) > 0)
        std::printf("load average: %.1f\n", load[0]);
    return 0;
}
