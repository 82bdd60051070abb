// What the border runs cost beyond decoding. Makes its own clip (1280 x 720, 500 frames,
// H.264) of a textured scene with a dark band whose upper edge moves, shows the tracking
// window (offscreen, so its painting is in the figures), then prints, for each border
// mode, frames per second of
//   (a) the real tracking run: the border set up on the tracking canvas, Go! pressed,
//       every frame fetched, scanned and shown as the window shows it;
//   (b) decoding alone: the movie reader stepping through the same frame times;
//   (c) FFmpeg decoding the clip as `ffmpeg -threads 0 -i CLIP -f null -` does: the limit;
// and the ratios (a)/(b) and (a)/(c), each measured within one round, as the median of
// three rounds. The modes:
//   straight: one straight border, a 600-pixel selection across the band's edge, 60 steps;
//             target (a)/(b) >= 0.85;
//   curved:   a curved border of 5 nodes along the edge, 60 scan lines of half length 90;
//             target (a)/(b) >= 0.8;
//   frames only (the distance-marker mode, which analyses nothing), for comparison: what
//   fetching and showing the frames cost before any border work.
// Every border point of every frame must equal what is stored for the clip, as the runs
// made them before they were made faster (a clip from another encoder build has none
// stored, and is only checked against the scene).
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
#include <vector>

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
    w.show();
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

constexpr int kRounds = 3;

// Every point of every frame of a border run in one digest.
uint64_t borderDigest(int frames)
{
    Bench::Digest d;
    for (int f = 1; f <= frames; ++f)
        for (int n = 0; n <= Init::kLastBorderStep; ++n)
            for (int c = 0; c <= 3; ++c)
                d.add(Init::BorderBuf(n, f, c));
    return d.value();
}

// The results of the border runs before they were made faster, on the clip this
// benchmark makes with the encoder of the machine they were recorded on.
const std::vector<Bench::Expectation>& storedResults()
{
    static const std::vector<Bench::Expectation> stored = {
        {"straight", 0xda1ead65f099b092ull, 0xce7672c38b2fe813ull},
        {"curved", 0xda1ead65f099b092ull, 0x6af8f603ab671a77ull},
    };
    return stored;
}

struct Figures {
    int frames = 0;
    double run = 0, runPerReader = 0, runPerFfmpeg = 0;
    uint64_t digest = 0;
    bool repeatable = true;
};

// Rounds of (reader, ffmpeg, run), the ratios taken within each round.
Figures measure(const QString& path, double* reader, double* ffmpeg)
{
    TrackingWindow& w = TrackingWindow::instance();
    std::vector<double> runs, perReader, perFfmpeg, readers, ffmpegs;
    Figures out;
    for (int round = 0; round < kRounds; ++round) {
        int ffFrames = 0;
        const double ff = Bench::ffmpegDecodeFps(path, &ffFrames);
        const double rd = Bench::decodeOnlyFps(path, kFrames, "border_bench");
        QElapsedTimer t;
        t.start();
        w.PushGo_Action();
        const double s = t.nsecsElapsed() / 1e9;
        out.frames = Init::NrTrackedFrames;
        const double run = out.frames / s;
        runs.push_back(run);
        readers.push_back(rd);
        ffmpegs.push_back(ff);
        perReader.push_back(rd > 0 ? run / rd : 0);
        perFfmpeg.push_back(ff > 0 ? run / ff : 0);
        const uint64_t d = borderDigest(out.frames);
        out.repeatable = out.repeatable && (round == 0 || d == out.digest);
        out.digest = d;
    }
    out.run = Bench::median(runs);
    out.runPerReader = Bench::median(perReader);
    out.runPerFfmpeg = Bench::median(perFfmpeg);
    *reader = Bench::median(readers);
    *ffmpeg = Bench::median(ffmpegs);
    return out;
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
    const uint64_t clip = Bench::fileDigest(path);
    double reader = 0, ffmpeg = 0;

    if (!prepare(path, 1) || !setUpStraight()) {
        std::fprintf(stderr, "border_bench: could not set up the straight border\n");
        return 1;
    }
    const Figures straight = measure(path, &reader, &ffmpeg);
    const int straightTop = Init::BorderBuf(kSteps / 2, straight.frames, 1);
    bool ok = Bench::checkResults("border_bench", "straight", clip, straight.digest, storedResults());

    if (!prepare(path, 1))
        return 1;
    Init::TrackMode = 4;  // what "marker?" sets: the run only shows the frames
    const Figures framesOnly = measure(path, &reader, &ffmpeg);

    if (!prepare(path, 3) || !setUpCurved()) {
        std::fprintf(stderr, "border_bench: could not set up the curved border\n");
        return 1;
    }
    const Figures curved = measure(path, &reader, &ffmpeg);
    const int lines = TrackingWindow::instance().HandleNr;
    ok = Bench::checkResults("border_bench", "curved", clip, curved.digest, storedResults()) && ok;
    ok = ok && straight.repeatable && curved.repeatable && straight.frames == kFrames && curved.frames == kFrames;

    const int trueTop = SampleScene::bandTop(layout(), straight.frames - 1);  // frame n is picture n - 1
    std::printf("decode only:      reader %.1f, ffmpeg -threads 0 %.1f frames/s (last rounds)\n", reader, ffmpeg);
    std::printf("frames only:      %d frames, %.1f frames/s (run / reader %.2f, run / ffmpeg %.2f)\n",
                framesOnly.frames, framesOnly.run, framesOnly.runPerReader, framesOnly.runPerFfmpeg);
    std::printf("straight border:  %d frames, %d steps, %.1f frames/s; edge at frame %d: %d (true %d)%s\n",
                straight.frames, kSteps, straight.run, straight.frames, straightTop, trueTop,
                straight.repeatable ? "" : "; ROUNDS DIFFER");
    std::printf("curved border:    %d frames, 5 nodes, %d scan lines, %.1f frames/s%s\n", curved.frames, lines,
                curved.run, curved.repeatable ? "" : "; ROUNDS DIFFER");
    std::printf("straight run / reader: %.2f (target >= 0.85), run / ffmpeg %.2f\n", straight.runPerReader,
                straight.runPerFfmpeg);
    std::printf("curved run / reader:   %.2f (target >= 0.80), run / ffmpeg %.2f\n", curved.runPerReader,
                curved.runPerFfmpeg);
    std::printf("curved run / ffmpeg -threads 0: %.2f\n", curved.runPerFfmpeg);
    return ok ? 0 : 1;
}
