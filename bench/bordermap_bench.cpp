// What the border window costs on the largest data set it takes: a curved border of 720
// scan lines tracked over 9000 frames (the points move as a wave travelling along the
// object). Offscreen, it prints
//   traces:        the traces page drawn in full (as after a change of the current trace);
//   map:           the displacement map drawn in full (every cell's grey worked out, one
//                  cell per pixel, scaled onto the canvas), the mean of several paints;
//   pointer move:  the mean of 1000 pointer moves over the traces page (auto-trace off:
//                  frame, amplitude and the cursor over the kept plot);
//   map pointer:   the mean of 1000 pointer moves over the map (the cell's read-out over
//                  the kept map);
// and last the map's time over the time one 1280x720 H.264 frame takes to decode.
// Targets: the map under 300 ms, a pointer move (either page) under 2 ms.
#include "bordertraces/borderwindow.h"
#include "mainwindow/mainwindow.h"
#include "state/init.h"
#include "support/bench_support.h"

#include <QElapsedTimer>

#include <cmath>
#include <cstdio>

namespace {

constexpr int kTraces = 720;
constexpr int kFrames = 9000;
constexpr int kMapPaints = 5;
constexpr int kMoves = 1000;
constexpr int kDecodeFrames = 200;

void fillCurvedBorder()
{
    for (int n = 1; n <= kTraces; ++n)
        for (int f = 1; f <= kFrames; ++f) {
            const double wave = std::sin(2 * M_PI * (f / 75.0 - n / 180.0));
            Init::BorderBuf.set(n, f, 0, 100 + n);
            Init::BorderBuf.set(n, f, 1, int32_t(std::lround(200 + 15 * wave)));
            Init::BorderBuf.set(n, f, 2, 100 + n);
            Init::BorderBuf.set(n, f, 3, int32_t(std::lround(400 - 10 * wave)));
        }
}

} // namespace

int main(int argc, char** argv)
{
    Bench::App app(argc, argv);

    MainWindow::instance();  // the store's defaults
    Init::TotalNrFrames = kFrames;
    Init::StartTrackNr = 1;
    Init::StopTrackNr = kFrames;
    Init::NrBorderSteps = kTraces;
    Init::ScanBorderType = 3;
    Init::BorderDataAvailable = true;
    fillCurvedBorder();

    BorderWindow& w = BorderWindow::instance();
    w.Event_Open();
    Canvas* canvas = w.borderCanvas();
    auto* tabs = w.get<TabPanel>(QStringLiteral("TabPanel1"));
    if (!canvas || !tabs)
        return 1;

    // The traces page: choosing it draws it once (a warm-up), then one paint is timed.
    tabs->setValue(0);
    QElapsedTimer t;
    t.start();
    canvas->Refresh();
    const double tracesMs = Bench::seconds(t) * 1000;

    // 1000 pointer moves over the plot, sweeping across it and down the rows.
    t.start();
    for (int i = 0; i < kMoves; ++i)
        w.BorderCanvas_MouseMove(31 + (i * 7) % 720, 45 + (i * 13) % 560);
    const double moveMs = Bench::seconds(t) * 1000 / kMoves;

    // The map page: one paint to warm up, then the mean of several.
    tabs->setValue(1);
    t.start();
    for (int i = 0; i < kMapPaints; ++i)
        canvas->Refresh();
    const double mapMs = Bench::seconds(t) * 1000 / kMapPaints;

    t.start();
    for (int i = 0; i < kMoves; ++i)
        w.BorderCanvas_MouseMove(31 + (i * 7) % 720, 45 + (i * 13) % 560);
    const double mapMoveMs = Bench::seconds(t) * 1000 / kMoves;

    if (!app.ready())
        return 1;
    const QString clip = app.file(QStringLiteral("scene.mp4"));
    if (!Bench::makeSceneClip(clip, Bench::sceneLayout(1280, 720, 3), kDecodeFrames, "bordermap_bench"))
        return 1;
    const double decodeFps = Bench::decodeOnlyFps(clip, kDecodeFrames, "bordermap_bench");
    const double frameMs = decodeFps > 0 ? 1000.0 / decodeFps : 0.0;

    std::printf("%d traces x %d frames, curved border\n", kTraces, kFrames);
    std::printf("traces: %.1f ms\n", tracesMs);
    std::printf("map: %.1f ms (target < 300)\n", mapMs);
    std::printf("pointer move: %.3f ms (target < 2)\n", moveMs);
    std::printf("map pointer: %.3f ms (target < 2)\n", mapMoveMs);
    std::printf("one 720p frame decoded: %.2f ms\n", frameMs);
    std::printf("map / one 720p frame decode: %.1f\n", frameMs > 0 ? mapMs / frameMs : 0.0);
    return 0;
}
