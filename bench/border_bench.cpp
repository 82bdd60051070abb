// What the border runs cost beyond decoding. Makes its own clip (1280 x 720, 500 frames,
// H.264) of a textured scene with a dark band whose upper edge moves, shows the tracking
// window (offscreen, so its painting is in the figures), then prints, for each border
// mode, frames per second of
//   (a) the real tracking run: the border set up on the tracking canvas, Go! pressed,
//       every frame fetched, scanned and shown as the window shows it;
//   (b) decoding alone: the movie reader stepping through the same frame times;
//   (c) FFmpeg decoding the clip as `ffmpeg -threads 0 -i CLIP -f null -` does: the limit;
// and the ratios (a)/(b) and (a)/(c). Each of the three is timed in a fresh process of this
// program that does nothing else (see Bench::measureRuns), in rounds whose ratios are taken
// within the round, as the median of three rounds. The modes:
//   straight: one straight border, a 600-pixel selection across the band's edge, 60 steps;
//             target (a)/(c) >= 0.9;
//   curved:   a curved border of 5 nodes along the edge, 60 scan lines of half length 90;
//             target (a)/(c) >= 0.9;
//   frames only (the distance-marker mode, which analyses nothing), for comparison: what
//   fetching and showing the frames cost before any border work.
// Every border point of every frame must equal what is stored for the clip, as the runs
// made them before they were made faster (a clip from another encoder build has none
// stored, and is only checked against the scene).
// Usage: border_bench [CLIP] - with a path, the clip is made there once and reused.
#include "platform/canvas.h"
#include "state/init.h"
#include "support/bench_support.h"
#include "support/sample_scene.h"
#include "tracking/trackingwindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kFrames = 500;
constexpr int kSteps = 60;

SampleScene::Layout layout()
{
    SampleScene::Layout l = Bench::sceneLayout(kWidth, kHeight, 0);
    l.marker = false;
    return l;
}

// Opens the clip afresh, shows frame 1 and chooses border mode with the border type.
bool prepare(const QString& path, int borderType)
{
    if (!Bench::openInTrackingWindow(path))
        return false;
    TrackingWindow& w = TrackingWindow::instance();
    auto* tabs = w.get<TabPanel>(QStringLiteral("TabPanel1"));
    auto* popup = w.get<QComboBox>(QStringLiteral("PopupBorderType"));
    if (!tabs || !popup)
        return false;
    tabs->setValue(0);
    tabs->setValue(1);
    popup->setCurrentIndex(borderType == 1 ? 1 : 0);
    popup->setCurrentIndex(borderType - 1);
    w.PushButton8_Action();  // frame 1 again, in border mode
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
    w.state().NrCoord = 0;
    for (int n = 0; n < 5; ++n) {
        const int x = 200 + 200 * n;
        canvas->onMouseMove(x, y);
        canvas->onMouseDown(x, y);
        canvas->onMouseUp(x, y);
    }
    if (auto* insert = w.get<QCheckBox>(QStringLiteral("CheckInsertNewNode")))
        insert->setChecked(false);
    // Handles along the line (as dragged there): a straight chain.
    for (int n = 1; n <= w.state().NrCoord; ++n) {
        w.state().Coord.set(n, 3, w.state().Coord(n, 1) + 66);
        w.state().Coord.set(n, 4, y);
        w.state().Coord.set(n, 5, w.state().Coord(n, 1) - 66);
        w.state().Coord.set(n, 6, y);
    }
    w.state().LengthHandleCurvedBorder = 90;
    Init::NrBorderSteps = kSteps;
    canvas->onMouseMove(20, 20);
    canvas->onMouseDown(20, 20);
    canvas->onMouseDrag(21, 20);  // a drag makes Go! ready
    canvas->onMouseUp(21, 20);
    return w.state().NrCoord == 5 && w.state().ReadyGo;
}

// Every point of every frame of a border run in one digest. A run fills a few dozen of each
// frame's 721 rows: the empty ones are taken in one step each run of them (the same digest),
// or their bytes would cost a whole-process row more than a hundredth of FFmpeg's time.
uint64_t borderDigest(int frames)
{
    Bench::Digest d;
    int64_t zeros = 0;
    for (int f = 1; f <= frames; ++f)
        for (int n = 0; n <= Init::kLastBorderStep; ++n)
            for (int c = 0; c <= 3; ++c) {
                const int64_t v = Init::BorderBuf(n, f, c);
                if (v == 0) {
                    ++zeros;
                    continue;
                }
                d.addZeros(std::exchange(zeros, 0));
                d.add(v);
            }
    d.addZeros(zeros);
    return d.value();
}

// The results of the border runs before they were made faster, on the clip this
// benchmark makes with the encoder of the machine they were recorded on.
const std::vector<Bench::Expectation>& storedResults()
{
    static const std::vector<Bench::Expectation> stored = {
        {"straight", 0xda1ead65f099b092ull, 0xce7672c38b2fe813ull},
        // Set up alone: the table as the curved run left it (0x6af8f603ab671a77 held frame
        // 1's rows 61-64 as the straight border set up before it had scanned them).
        // The curve's scan lines have since been made normal to the curve at their point (its
        // tangent in double precision): its points moved with them (0x3ba5d40f3502db33 before).
        {"curved", 0xda1ead65f099b092ull, 0x78f646f2b3aa0463ull},
    };
    return stored;
}

// The run of one mode (straight, frames or curved) in this process that has done nothing
// before: set up, then timed from Go! to the end, its report printed for the process that
// started this one, with the straight border's middle point of the last frame and the
// curved border's scan lines.
int runAlone(const std::string& mode, const QString& path)
{
    // Set up as a user sets up that one mode: the clip opened once, the border placed.
    // (The curved border was once set up after a straight one, whose scan of frame 1 left
    // its rows past the curve's 60 lines in the table; the curve's own lines are the same.)
    bool ready = prepare(path, mode == "curved" ? 3 : 1);
    if (mode == "straight")
        ready = ready && setUpStraight();
    else if (mode == "curved")
        ready = ready && setUpCurved();
    if (!ready) {
        std::fprintf(stderr, "border_bench: could not set up the %s run\n", mode.c_str());
        return 1;
    }
    TrackingWindow& w = TrackingWindow::instance();
    if (mode == "frames") {
        Init::TrackMode = 4;  // what "marker?" sets: the run only shows the frames
        // With nothing to track, Go! would not start: the frames are only shown.
        w.state().ReadyGo = true;
    }
    Bench::settleWindows();
    const double cpuBefore = Bench::processCpuSeconds();
    QElapsedTimer t;
    t.start();
    w.PushGo_Action();
    Bench::RunReport r;
    r.seconds = Bench::seconds(t);
    r.cpu = Bench::processCpuSeconds() - cpuBefore;
    r.frames = Init::NrTrackedFrames;
    r.digest = borderDigest(r.frames);
    r.peakMB = Bench::peakResidentMB();
    r.extras = {Init::BorderBuf(kSteps / 2, std::max(1, r.frames), 1), w.state().HandleNr};
    Bench::printRunReport(r);
    return 0;
}

// Rounds of (ffmpeg, reader, run), each in a fresh process, the ratios taken within each
// round.
Bench::RunFigures measure(const QString& path, const char* mode)
{
    return Bench::measureRuns(path, kFrames, "border_bench",
                              {QStringLiteral("--run-alone"), QLatin1String(mode), path});
}

} // namespace

int main(int argc, char** argv)
{
    if (const int child = Bench::sharedChild(argc, argv); child >= 0)
        return child;
    Bench::App app(argc, argv);
    if (argc == 4 && std::string(argv[1]) == "--run-alone")
        return runAlone(argv[2], QString::fromLocal8Bit(argv[3]));

    if (!app.ready())
        return 1;
    const QString path = app.clipPath(1, QStringLiteral("band.mp4"));
    if (!Bench::ensureSceneClip(path, layout(), kFrames, "border_bench"))
        return 1;
    const uint64_t clip = Bench::fileDigest(path);

    const Bench::RunFigures straight = measure(path, "straight");
    const Bench::RunFigures framesOnly = measure(path, "frames");
    const Bench::RunFigures curved = measure(path, "curved");
    if (!straight.ok || !framesOnly.ok || !curved.ok || straight.extras.size() != 2 || curved.extras.size() != 2)
        return 1;
    const int straightTop = int(straight.extras[0]);
    const int lines = int(curved.extras[1]);
    bool ok = Bench::checkResults("border_bench", "straight", clip, straight.digest, storedResults());
    ok = Bench::checkResults("border_bench", "curved", clip, curved.digest, storedResults()) && ok;
    ok = ok && straight.repeatable && curved.repeatable && straight.frames == kFrames && curved.frames == kFrames;

    const int trueTop = SampleScene::bandTop(layout(), straight.frames - 1);  // frame n is picture n - 1
    std::printf("frames only:      %d frames, run %.1f, reader %.1f, ffmpeg -threads 0 %.1f frames/s; "
                "run / reader %.2f, run / ffmpeg %.2f\n",
                framesOnly.frames, framesOnly.run, framesOnly.reader, framesOnly.ffmpeg, framesOnly.runPerReader,
                framesOnly.runPerFfmpeg);
    std::printf("straight border:  %d frames, %d steps, run %.1f, reader %.1f, ffmpeg -threads 0 %.1f frames/s; "
                "edge at frame %d: %d (true %d)%s\n",
                straight.frames, kSteps, straight.run, straight.reader, straight.ffmpeg, straight.frames,
                straightTop, trueTop, straight.repeatable ? "" : "; ROUNDS DIFFER");
    std::printf("curved border:    %d frames, 5 nodes, %d scan lines, run %.1f, reader %.1f, ffmpeg -threads 0 "
                "%.1f frames/s%s\n",
                curved.frames, lines, curved.run, curved.reader, curved.ffmpeg, curved.repeatable ? "" : "; ROUNDS DIFFER");
    std::printf("straight run / reader: %.2f, run / ffmpeg %.2f (target >= 0.90); processor ms a frame: run %.2f, "
                "ffmpeg %.2f\n",
                straight.runPerReader, straight.runPerFfmpeg, straight.runCpuMs, straight.ffmpegCpuMs);
    std::printf("curved run / reader:   %.2f, run / ffmpeg %.2f (target >= 0.90); processor ms a frame: run %.2f, "
                "ffmpeg %.2f\n",
                curved.runPerReader, curved.runPerFfmpeg, curved.runCpuMs, curved.ffmpegCpuMs);
    std::printf("curved run / ffmpeg -threads 0: %.2f\n", curved.runPerFfmpeg);
    return ok ? 0 : 1;
}
