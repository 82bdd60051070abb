// What the dot traces window costs at its largest: 250 dots tracked over 9000 frames,
// plotted as horizontal displacements on the traces tab, offscreen. Prints
//   replot:       the mean time of one full replot (the rows filled again from the store,
//                 every trace, the axis, the bar, the header), as every control change does;
//   pointer move: the mean time of one of 1000 pointer moves over the plot (cursor and
//                 read-outs over the cached plot);
// and as its last line the replot time over the decoding time of one 1280 x 720 frame
// (the movie reader stepping forward through a clip it makes of the sample scene).
// Targets: replot under 100 ms, pointer move under 2 ms.
// Usage: dottraces_bench [CLIP] - with a path, the clip is made there once and reused.
#include "dottraces/dotwindow.h"
#include "state/init.h"
#include "support/bench_support.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr int kDots = 250;
constexpr int kFrames = 9000;
constexpr int kReplots = 20;
constexpr int kMoves = 1000;
constexpr int kDecodeFrames = 100;

// Every dot wanders on its own slow wave, a few pixels either way.
void fillStore()
{
    Init::InitTolvane();
    for (int d = 1; d <= kDots; ++d)
        for (int f = 1; f <= kFrames; ++f) {
            Init::BufDotX.set(d, f, 100 + 4 * d + int(6.0 * std::sin(f / (20.0 + d))));
            Init::BufDotY.set(d, f, 80 + 2 * d + int(4.0 * std::cos(f / (15.0 + d))));
        }
    Init::NumberOfDots = kDots;
    Init::TotalNrFrames = kFrames;
    Init::NrTrackedFrames = kFrames;
    Init::StartTrackNr = 1;
    Init::StopTrackNr = kFrames;
    Init::DotDataAvailable = true;
}

} // namespace

int main(int argc, char** argv)
{
    Bench::App app(argc, argv);

    if (!app.ready())
        return 1;
    const QString path = app.clipPath(1, QStringLiteral("scene.mp4"));
    if (!Bench::ensureSceneClip(path, Bench::sceneLayout(1280, 720, 10), kDecodeFrames, "dottraces_bench"))
        return 1;

    fillStore();
    DotWindow& w = DotWindow::instance();
    Canvas* canvas = w.dotCanvas();
    if (!canvas)
        return 1;
    canvas->Refresh(true);  // the first plot takes the video's length
    if (w.Range != kDots || w.BufSamples != kFrames) {
        std::fprintf(stderr, "dottraces_bench: the plot holds %d rows of %d samples\n", w.Range, w.BufSamples);
        return 1;
    }

    // Replots, best of three rounds of the mean.
    double replotMs = 1e9;
    for (int round = 0; round < 3; ++round) {
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < kReplots; ++i)
            canvas->Refresh(true);
        replotMs = std::min(replotMs, t.nsecsElapsed() / 1e6 / kReplots);
    }

    // Pointer moves sweeping over the plot area, the read-outs written each time.
    double moveMs = 1e9;
    for (int round = 0; round < 3; ++round) {
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < kMoves; ++i)
            w.DotCanvas_MouseMove(21 + (i * 7) % 729, 11 + (i * 13) % 628);
        moveMs = std::min(moveMs, t.nsecsElapsed() / 1e6 / kMoves);
    }

    double decodeFps = 0;
    for (int round = 0; round < 3; ++round)
        decodeFps = std::max(decodeFps, Bench::decodeOnlyFps(path, kDecodeFrames, "dottraces_bench"));
    const double frameMs = decodeFps > 0 ? 1000.0 / decodeFps : 0.0;

    std::printf("plot: %d dots x %d frames, traces tab, offscreen\n", kDots, kFrames);
    std::printf("replot: %.1f ms (target < 100)\n", replotMs);
    std::printf("pointer move: %.3f ms (target < 2)\n", moveMs);
    std::printf("decode of one 1280x720 frame: %.2f ms\n", frameMs);
    std::printf("replot / frame decode: %.2f\n", frameMs > 0 ? replotMs / frameMs : 0.0);
    return 0;
}
