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
// Then the opening of a long clip beside a 9,000-frame one (320 x 240 H.264 at 25 fps, made
// first: some minutes for the long one): both readers as File > Open Video opens them,
// the second sharing the first one's packet index, against two readers that each read the
// file through (as the window opened them before), in ms per frame, the median of three
// after one to warm the file's pages up; and on the long clip a jump to frame 150,000 from
// a reader at frame 1 (and the median of five jumps late in their groups, each by a fresh
// reader) beside one group of 250 frames decoded (FFmpeg alone, at its speed on the short
// clip) and read frame by frame by the reader after the jump. Target: no more per frame for
// the long clip than for the short one; the jump under a group's decode.
// Usage: long_bench [FRAMES] [--clips DIR] - another frame count for the plots and the long
// clip (at least 150,000 for the jump); DIR keeps the clips from run to run.
#include "bordertraces/borderwindow.h"
#include "dottraces/dotwindow.h"
#include "mainwindow/mainwindow.h"
#include "platform/movie.h"
#include "run/video_store.h"
#include "state/init.h"
#include "support/bench_support.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <ctime>
#include <memory>
#include <vector>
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

// The two readers File > Open Video opens, the player's and the frames', in ms: `shared`
// the second from the first one's opening, else each reading the file through. 0 when a
// reader could not be opened.
double openBoth(const QString& clip, bool shared)
{
    QElapsedTimer t;
    t.start();
    QString message;
    std::unique_ptr<MovieReader> player = VideoStore::OpenReader(clip, &message, [](double) { return true; });
    if (!player) {
        std::fprintf(stderr, "long_bench: %s\n", qPrintable(message));
        return 0;
    }
    player->releaseDecoder();
    std::unique_ptr<MovieReader> frames =
        shared ? VideoStore::OpenAnother(*player, &message) : VideoStore::OpenReader(clip, &message);
    if (!frames) {
        std::fprintf(stderr, "long_bench: %s\n", qPrintable(message));
        return 0;
    }
    return t.nsecsElapsed() / 1e6;
}

// Opening per frame, shared and as before; false when a clip could not be made or opened.
bool openingFigures(const Bench::App& app, const QString& clipDir, int longFrames)
{
    const SampleScene::Layout scene = Bench::sceneLayout(320, 240, 3);
    const auto path = [&](int frames) {
        const QString name = QStringLiteral("opening_%1.mp4").arg(frames);
        return clipDir.isEmpty() ? app.file(name) : QDir(clipDir).filePath(name);
    };
    struct Figures {
        int frames;
        double shared, before;
    };
    std::vector<Figures> rows;
    for (int frames : {9000, longFrames}) {
        const QString clip = path(frames);
        if (!Bench::ensureSceneClip(clip, scene, frames, "long_bench"))
            return false;
        openBoth(clip, false);
        std::vector<double> shared, before;
        for (int round = 0; round < 3; ++round) {
            shared.push_back(openBoth(clip, true));
            before.push_back(openBoth(clip, false));
        }
        if (*std::min_element(shared.begin(), shared.end()) <= 0 || *std::min_element(before.begin(), before.end()) <= 0)
            return false;
        rows.push_back({frames, Bench::median(shared), Bench::median(before)});
    }
    for (const Figures& r : rows)
        std::printf("opening %d frames: %.0f ms, %.4f ms per frame (two readings, as before: %.0f ms, %.4f ms per "
                    "frame)\n",
                    r.frames, r.shared, r.shared / r.frames, r.before, r.before / r.frames);
    std::printf("opening: ms per frame %.4f at %d frames, %.4f at %d frames (target: no more than at 9000)\n",
                rows[1].shared / rows[1].frames, rows[1].frames, rows[0].shared / rows[0].frames, rows[0].frames);

    constexpr int kJumpTo = 150000;
    constexpr int kGroup = 250;   // the writer's H.264 key frame interval
    if (longFrames < kJumpTo)
        return true;
    int decoded = 0;
    const double fps = Bench::ffmpegDecodeFps(path(9000), &decoded);
    QString message;
    std::unique_ptr<MovieReader> first = VideoStore::OpenReader(path(longFrames), &message);
    if (!first || !(fps > 0))
        return false;
    std::vector<double> jumps;
    double toTheFrame = 0, group = 0;
    int64_t packets = 0;
    for (int i = 0; i < 5; ++i) {
        std::unique_ptr<MovieReader> reader = VideoStore::OpenAnother(*first, &message);
        if (!reader || reader->frame(0).isNull())
            return false;
        // Frame 150,000 first (the last of its group), then others late in their groups.
        const int index = kJumpTo - 1 + i * 997;
        const int64_t before = reader->counters().packetsDecoded;
        QElapsedTimer t;
        t.start();
        if (reader->frame(index).isNull())
            return false;
        jumps.push_back(t.nsecsElapsed() / 1e6);
        if (i == 0) {
            toTheFrame = jumps.back();
            packets = reader->counters().packetsDecoded - before;
            // The reader's own pace: the next group frame by frame, as a run reads it.
            t.start();
            for (int k = index + 1; k <= index + kGroup; ++k)
                if (reader->frame(k).isNull())
                    return false;
            group = t.nsecsElapsed() / 1e6;
        }
    }
    std::printf("jump to frame %d: %.1f ms, %lld packets decoded (median of five late in their groups %.1f ms); one "
                "group of %d frames decodes in %.1f ms (FFmpeg), is read in %.1f ms (the reader, frame by frame)\n",
                kJumpTo, toTheFrame, static_cast<long long>(packets), Bench::median(jumps), kGroup,
                kGroup * 1000.0 / fps, group);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    Bench::App app(argc, argv);
    const int frames = argc > 1 && argv[1][0] != '-' ? std::atoi(argv[1]) : 216000;
    if (frames < 1)
        return 2;
    QString clipDir;
    for (int i = 1; i + 1 < argc; ++i)
        if (QByteArray(argv[i]) == "--clips")
            clipDir = QString::fromLocal8Bit(argv[i + 1]);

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
    if (!openingFigures(app, clipDir, frames))
        return 1;
    double load[3] = {};
    if (getloadavg(load, 3) > 0)
        std::printf("load average: %.1f\n", load[0]);
    return 0;
}
