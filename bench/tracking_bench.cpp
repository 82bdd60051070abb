// What the tracking run costs beyond decoding. Makes its own clip (1280 x 720, 1000
// frames, H.264) of ten dark dots moving over a textured background, then prints frames
// per second for
//   (a) the real tracking run: the dots clicked on the tracking canvas, Go! pressed, every
//       frame fetched, drawn, searched and repainted, offscreen;
//   (b) decoding alone: the same movie reader stepping through the same frame times;
// how many dots the run kept within a pixel of their true centres, the peak resident
// memory, and as its last line the ratio (a)/(b).
// Targets: (a)/(b) >= 0.8 (the analysis and drawing of a frame cost under a quarter of its
// decoding) and a peak resident size under 500 MB.
// Two more modes run the same clip another way:
//   areas:  five 64 x 64 areas dragged on the still background between the dots,
//           followed by block matching; they must stay put in every frame.
//           Target (a)/(b) >= 0.5.
//   marker: the light-marker rectangle dragged over the blinking marker; each frame's
//           count must say whether the marker is lit. Target (a)/(b) >= 0.8.
// Usage: tracking_bench [dots|areas|marker] [CLIP] - with a path, the clip is made there
// once and reused.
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
#include <QDialog>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPrinter>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kFrames = 1000;
constexpr int kDots = 10;

SampleScene::Layout layout()
{
    SampleScene::Layout l;
    l.width = kWidth;
    l.height = kHeight;
    l.dots = kDots;
    return l;
}

enum class Mode { Dots, Areas, Marker };

constexpr int kAreas = 5;
constexpr int kAreaSide = 64;

// A drag on the tracking canvas as the mouse makes it.
void dragOn(Canvas* canvas, QPoint from, QPoint to)
{
    canvas->onMouseMove(from.x(), from.y());
    canvas->onMouseDown(from.x(), from.y());
    canvas->onMouseDrag((from.x() + to.x()) / 2, (from.y() + to.y()) / 2);
    canvas->onMouseDrag(to.x(), to.y());
    canvas->onMouseUp(to.x(), to.y());
}

// Area a sits on the still background halfway between dot a of the first row and the dot
// below it, well clear of both however they wander.
QPoint areaCorner(int a)
{
    const QPoint c = (SampleScene::dotCentre(layout(), a, 0) + SampleScene::dotCentre(layout(), a + kDots / 2, 0)) / 2;
    return c - QPoint(kAreaSide / 2, kAreaSide / 2);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Keys::install();
    installServices(std::make_unique<Bench::QuietServices>());

    Mode mode = Mode::Dots;
    int clipArg = 1;
    if (argc > 1) {
        const QString first = QString::fromLocal8Bit(argv[1]);
        if (first == QLatin1String("dots") || first == QLatin1String("areas") || first == QLatin1String("marker")) {
            mode = first == QLatin1String("areas") ? Mode::Areas : first == QLatin1String("marker") ? Mode::Marker : Mode::Dots;
            clipArg = 2;
        }
    }

    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    const QString path = argc > clipArg ? QString::fromLocal8Bit(argv[clipArg]) : dir.filePath(QStringLiteral("dots.mp4"));
    if (!QFileInfo::exists(path)) {
        std::printf("tracking_bench: making a %dx%d H.264 clip of %d frames with %d dots...\n", kWidth, kHeight,
                    kFrames, kDots);
        std::fflush(stdout);
        if (!Bench::makeSceneClip(path, layout(), kFrames, "tracking_bench"))
            return 1;
    }

    const double decodeBefore = Bench::decodeOnlyFps(path, kFrames, "tracking_bench");

    MainWindow& main = MainWindow::instance();
    if (!main.OpenVideo(path))
        return 1;
    TrackingWindow& w = TrackingWindow::instance();
    Init::TrackingPicture = QImage(Init::FrameSizeX, Init::FrameSizeY, QImage::Format_RGB32);
    Init::Zoom = 1.0;
    Canvas* canvas = w.trackingCanvas();
    if (mode == Mode::Dots) {
        Init::SearchSizeDot = 21;
        Init::NumberOfDots = 0;
        Init::TrackMode = 1;
        Init::DotType = 1;
        w.PushButton8_Action();  // frame 1
        for (int d = 0; d < kDots; ++d) {
            // Frame 1 is the clip's first picture.
            const QPoint p = SampleScene::dotCentre(layout(), d, 0) + QPoint(2, -1);
            canvas->onMouseMove(p.x(), p.y());
            canvas->onMouseDown(p.x(), p.y());
            if (d == kDots - 1)
                canvas->onMouseDrag(p.x() + 1, p.y());
            canvas->onMouseUp(p.x(), p.y());
        }
        if (Init::NumberOfDots != kDots || !w.ReadyGo) {
            std::fprintf(stderr, "tracking_bench: the clicks found %d dots\n", Init::NumberOfDots);
            return 1;
        }
    } else if (mode == Mode::Areas) {
        Init::TrackMode = 1;
        Init::DotType = 2;
        Init::TotalNrCorrAreas = 0;
        w.CurrArea = 0;
        w.PushButton8_Action();  // frame 1
        for (int a = 0; a < kAreas; ++a)
            dragOn(canvas, areaCorner(a), areaCorner(a) + QPoint(kAreaSide, kAreaSide));
        if (Init::TotalNrCorrAreas != kAreas || !w.ReadyGo) {
            std::fprintf(stderr, "tracking_bench: the drags made %d areas\n", Init::TotalNrCorrAreas);
            return 1;
        }
    } else {
        Init::TrackMode = 3;
        w.PushButton8_Action();  // frame 1
        // The counted region (3 pixels inside the rectangle) is exactly the marker.
        const QRect m = SampleScene::markerRect(layout());
        dragOn(canvas, m.topLeft() - QPoint(3, 3), m.bottomRight() + QPoint(3, 3));
        if (!w.ReadyGo)
            return 1;
    }

    QElapsedTimer t;
    t.start();
    w.PushGo_Action();
    const double runSeconds = t.nsecsElapsed() / 1e9;
    const int tracked = Init::NrTrackedFrames;
    const double runFps = tracked / runSeconds;

    int onTrack = 0;
    if (mode == Mode::Dots) {
        for (int d = 0; d < kDots; ++d) {
            const QPoint c = SampleScene::dotCentre(layout(), d, tracked - 1);
            if (std::abs(Init::BufDotX(d + 1, tracked) - c.x()) <= 1 && std::abs(Init::BufDotY(d + 1, tracked) - c.y()) <= 1)
                ++onTrack;
        }
    } else if (mode == Mode::Areas) {
        for (int a = 0; a < kAreas; ++a) {
            bool still = true;
            for (int f = 1; f <= tracked; ++f)
                still = still && Init::BufDotX(a + 1, f) == areaCorner(a).x() && Init::BufDotY(a + 1, f) == areaCorner(a).y();
            onTrack += still;
        }
    } else {
        const int side = SampleScene::markerRect(layout()).width();
        for (int f = 1; f <= tracked; ++f)
            onTrack += (Init::SyncBuffer(f) > side * side / 2) == SampleScene::markerLit(f - 1);
    }

    const double decodeAfter = Bench::decodeOnlyFps(path, kFrames, "tracking_bench");
    const double decodeFps = std::max(decodeBefore, decodeAfter);

    std::printf("tracking run:   %d frames in %.2f s = %.1f frames/s\n", tracked, runSeconds, runFps);
    std::printf("decode only:    %.1f frames/s (%.1f before the run, %.1f after)\n", decodeFps, decodeBefore,
                decodeAfter);
    if (mode == Mode::Dots)
        std::printf("dots on track at frame %d: %d of %d\n", tracked, onTrack, kDots);
    else if (mode == Mode::Areas)
        std::printf("areas held still on the background in every frame: %d of %d\n", onTrack, kAreas);
    else
        std::printf("frames whose marker count tells lit from dark: %d of %d\n", onTrack, tracked);
    std::printf("peak resident:  %.0f MB (target < 500)\n", Bench::peakResidentMB());
    std::printf("run / decode:   %.2f (target >= %.2f)\n", decodeFps > 0 ? runFps / decodeFps : 0.0,
                mode == Mode::Areas ? 0.5 : 0.8);
    return 0;
}
