// What the border runs cost beyond decoding. Makes its own clip (1280 x 720, 500 frames,
// H.264) of a textured scene with a dark band whose upper edge moves, then prints, for
// each border mode, frames per second of
//   (a) the real tracking run: the border set up on the tracking canvas, Go! pressed,
//       every frame fetched, drawn, scanned and repainted, offscreen;
//   (b) decoding alone: the movie reader stepping through the same frame times;
// and the ratio (a)/(b). The modes:
//   straight: one straight border, a 600-pixel selection across the band's edge, 60 steps;
//   curved:   a curved border of 5 nodes along the edge, 60 scan lines of half length 90;
//   frames only (the distance-marker mode, which analyses nothing), for comparison: what
//   fetching, drawing and repainting the frames cost before any border work.
// Target: (a)/(b) >= 0.7 in both border modes.
// Usage: border_bench [CLIP] - with a path, the clip is made there once and reused.
#include "mainwindow/mainwindow.h"
#include "platform/canvas.h"
#include "platform/keys.h"
#include "platform/movie.h"
#include "platform/services.h"
#include "state/init.h"
#include "support/bench_support.h"
#include "support/sample_scene.h"
#include "tracking/trackingwindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPrinter>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kFrames = 500;
constexpr int kSteps = 60;

SampleScene::Layout layout()
{
    SampleScene::Layout l;
    l.width = kWidth;
    l.height = kHeight;
    l.dots = 0;
    l.marker = false;
    return l;
}

// Opens the clip afresh, shows frame 1 and chooses border mode with the border type.
bool prepare(const QString& path, int borderType)
{
    if (!MainWindow::instance().OpenVideo(path))
        return false;
    TrackingWindow& w = TrackingWindow::instance();
    Init::TrackingPicture = QImage(Init::FrameSizeX, Init::FrameSizeY, QImage::Format_RGB32);
    Init::Zoom = 1.0;
    Init::FrameOrgX = Init::FrameOrgY = 0;
    auto* tabs = w.get<TabPanel>(QStringLiteral("TabPanel1"));
    auto* popup = w.get<QComboBox>(QStringLiteral("PopupBorderType"));
    if (!tabs || !popup)
        return false;
    tabs->setValue(0);
    tabs->setValue(1);
    popup->setCurrentIndex(borderType == 1 ? 1 : 0);
    popup->setCurrentIndex(borderType - 1);
    w.PushButton8_Action();  // frame 1
    return Init::TrackMode == 2 && Init::ScanBorderType == borderType;
}

bool setUpStraight()
{
    Canvas* canvas = TrackingWindow::instance().trackingCanvas();
    const int top = SampleScene::bandTop(layout(), 1);
    canvas->onMouseDown(300, top - 80);
    canvas->onMouseDrag(300 + 10 * kSteps, top + 80);
    canvas->onMouseUp(300 + 10 * kSteps, top + 80);
    return Init::NrBorderSteps == kSteps;
}

bool setUpCurved()
{
    TrackingWindow& w = TrackingWindow::instance();
    Canvas* canvas = w.trackingCanvas();
    // Nodes a little above the band's highest edge, so that side A always reaches into it.
    const int y = SampleScene::bandTop(layout(), 12) - 20;
    if (auto* insert = w.get<QCheckBox>(QStringLiteral("CheckInsertNewNode")))
        insert->setChecked(true);
    w.NrCoord = 0;
    for (int n = 0; n < 5; ++n) {
        const int x = 200 + 200 * n;
        canvas->onMouseMove(x, y);
        canvas->onMouseDown(x, y);
        canvas->onMouseUp(x, y);
    }
    if (auto* insert = w.get<QCheckBox>(QStringLiteral("CheckInsertNewNode")))
        insert->setChecked(false);
    // Handles along the line (as dragged there): a straight chain.
    for (int n = 1; n <= w.NrCoord; ++n) {
        w.Coord.set(n, 3, w.Coord(n, 1) + 66);
        w.Coord.set(n, 4, y);
        w.Coord.set(n, 5, w.Coord(n, 1) - 66);
        w.Coord.set(n, 6, y);
    }
    w.LengthHandleCurvedBorder = 90;
    Init::NrBorderSteps = kSteps;
    canvas->onMouseMove(20, 20);
    canvas->onMouseDown(20, 20);
    canvas->onMouseDrag(21, 20);  // a drag makes Go! ready
    canvas->onMouseUp(21, 20);
    return w.NrCoord == 5 && w.ReadyGo;
}

struct RunResult {
    int frames = 0;
    double fps = 0;
};

RunResult run()
{
    TrackingWindow& w = TrackingWindow::instance();
    QElapsedTimer t;
    t.start();
    w.PushGo_Action();
    const double s = t.nsecsElapsed() / 1e9;
    return {Init::NrTrackedFrames, Init::NrTrackedFrames / s};
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Keys::install();
    installServices(std::make_unique<Bench::QuietServices>());

    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    const QString path = argc > 1 ? QString::fromLocal8Bit(argv[1]) : dir.filePath(QStringLiteral("band.mp4"));
    if (!QFileInfo::exists(path)) {
        std::printf("border_bench: making a %dx%d H.264 clip of %d frames...\n", kWidth, kHeight, kFrames);
        std::fflush(stdout);
        if (!Bench::makeSceneClip(path, layout(), kFrames, "border_bench"))
            return 1;
    }

    const double decodeBefore = Bench::decodeOnlyFps(path, kFrames, "border_bench");

    if (!prepare(path, 1) || !setUpStraight()) {
        std::fprintf(stderr, "border_bench: could not set up the straight border\n");
        return 1;
    }
    const RunResult straight = run();
    const int straightTop = Init::BorderBuf(kSteps / 2, straight.frames, 1);

    if (!prepare(path, 1))
        return 1;
    Init::TrackMode = 4;  // what "marker?" sets: the run only shows the frames
    const RunResult framesOnly = run();

    if (!prepare(path, 3) || !setUpCurved()) {
        std::fprintf(stderr, "border_bench: could not set up the curved border\n");
        return 1;
    }
    const RunResult curved = run();
    const int lines = TrackingWindow::instance().HandleNr;

    const double decodeAfter = Bench::decodeOnlyFps(path, kFrames, "border_bench");
    const double decodeFps = std::max(decodeBefore, decodeAfter);
    const int trueTop = SampleScene::bandTop(layout(), straight.frames - 1);  // frame n is picture n - 1

    std::printf("decode only:      %.1f frames/s (%.1f before the runs, %.1f after)\n", decodeFps, decodeBefore,
                decodeAfter);
    std::printf("frames only:      %d frames, %.1f frames/s (run / decode %.2f)\n", framesOnly.frames, framesOnly.fps,
                decodeFps > 0 ? framesOnly.fps / decodeFps : 0.0);
    std::printf("straight border:  %d frames, %d steps, %.1f frames/s; edge at frame %d: %d (true %d)\n",
                straight.frames, kSteps, straight.fps, straight.frames, straightTop, trueTop);
    std::printf("curved border:    %d frames, 5 nodes, %d scan lines, %.1f frames/s\n", curved.frames, lines,
                curved.fps);
    std::printf("straight run / decode: %.2f (target >= 0.70)\n", decodeFps > 0 ? straight.fps / decodeFps : 0.0);
    std::printf("curved run / decode:   %.2f (target >= 0.70)\n", decodeFps > 0 ? curved.fps / decodeFps : 0.0);
    return 0;
}
