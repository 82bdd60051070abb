// What the tracking run costs beyond decoding. Makes its own clip (1280 x 720, 1000
// frames, H.264) of ten dark dots moving over a textured background and for each mode prints
// frames per second of
//   (a) the real tracking run: the tracking window shown (offscreen, so its painting is in
//       the figures), the things to track set up on its canvas, Go! pressed, every frame
//       fetched, searched and shown as the window shows it;
//   (b) decoding alone through the same movie reader, asked for the same frames;
//   (c) FFmpeg decoding the clip as `ffmpeg -threads 0 -i CLIP -f null -` does: the limit;
// and the ratios (a)/(b) and (a)/(c). Each of the three is timed in a fresh process of this
// program that does nothing else (see Bench::measureRuns), in rounds whose ratios are taken
// within the round, as the median of three rounds. Target (a)/(c) >= 0.9 for every mode:
//   dots:    the ten dots clicked; they must end within a pixel of their true centres.
//   dots200: 200 dots on a clip of their own (500 frames).
//   areas:   five 64 x 64 areas dragged on the still background between the dots,
//            followed by block matching; they must stay put in every frame.
//   marker:  the light-marker rectangle dragged over the blinking marker; each frame's
//            count must say whether the marker is lit.
//   dots1080: the ten dots on a 1920 x 1080 clip of their own (300 frames); the peak
//            resident memory of the run's process is what a user's program takes for a
//            1080p run: target < 300 MB.
//   dots2160: the same on a 3840 x 2160 clip of its own (100 frames): target < 500 MB.
// Every mode also checks that all its results (every dot, area corner or marker count of
// every frame) equal those stored for the clip, as the run made them before it was made
// faster; a clip from another encoder build has no stored results and is only checked
// against the scene. As its last line it prints the dots run against FFmpeg.
// Usage: tracking_bench [all|dots|dots200|areas|marker|dots1080|dots2160] [CLIP] - with a path, the
// clip is made there once and reused (the others beside it, CLIP.200.mp4, CLIP.1080.mp4 and
// CLIP.2160.mp4).
#include "platform/canvas.h"
#include "state/init.h"
#include "support/bench_support.h"
#include "support/sample_scene.h"
#include "tracking/trackingwindow.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kFrames = 1000;
constexpr int kDots = 10;

SampleScene::Layout layout()
{
    return Bench::sceneLayout(kWidth, kHeight, kDots);
}

// The same scene at 1080p, for the memory a run over a large frame takes.
constexpr int kBigFrames = 300;

SampleScene::Layout bigLayout()
{
    return Bench::sceneLayout(1920, 1080, kDots);
}

// And at 2160p, where every picture the reader keeps takes 33 MB.
constexpr int kHugeFrames = 100;

SampleScene::Layout hugeLayout()
{
    return Bench::sceneLayout(3840, 2160, kDots);
}

constexpr int kAreas = 5;
constexpr int kAreaSide = 64;

// The 200-dot clip.
using Bench::kManyDots;
constexpr int kManyFrames = 500;

QPoint manyDotCentre(int d, int f)
{
    return Bench::manyDotCentre(d, f, kWidth, kHeight);
}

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

bool setUpDots(const SampleScene::Layout& scene)
{
    TrackingWindow& w = TrackingWindow::instance();
    Canvas* canvas = w.trackingCanvas();
    Init::SearchSizeDot = 21;
    Init::NumberOfDots = 0;
    Init::TrackMode = 1;
    Init::DotType = 1;
    w.PushButton8_Action();
    for (int d = 0; d < kDots; ++d) {
        // Frame 1 is the clip's first picture.
        const QPoint p = SampleScene::dotCentre(scene, d, 0) + QPoint(2, -1);
        canvas->onMouseMove(p.x(), p.y());
        canvas->onMouseDown(p.x(), p.y());
        if (d == kDots - 1)
            canvas->onMouseDrag(p.x() + 1, p.y());
        canvas->onMouseUp(p.x(), p.y());
    }
    if (Init::NumberOfDots != kDots || !w.state().ReadyGo) {
        std::fprintf(stderr, "tracking_bench: the clicks found %d dots\n", Init::NumberOfDots);
        return false;
    }
    return true;
}

bool setUpManyDots()
{
    TrackingWindow& w = TrackingWindow::instance();
    Init::SearchSizeDot = 21;
    Init::TrackMode = 1;
    Init::DotType = 1;
    // Two hundred clicks would only repaint two hundred times: the dots are placed where
    // a click on each would put it, the centre of its disc.
    for (int d = 0; d < kManyDots; ++d) {
        const QPoint c = manyDotCentre(d, 0);
        Init::BufDotX.set(d + 1, 1, c.x());
        Init::BufDotY.set(d + 1, 1, c.y());
    }
    Init::NumberOfDots = kManyDots;
    w.PushButton8_Action();
    w.UpdateGoButton();
    return w.state().ReadyGo;
}

bool setUpAreas()
{
    TrackingWindow& w = TrackingWindow::instance();
    Init::TrackMode = 1;
    Init::DotType = 2;
    Init::TotalNrCorrAreas = 0;
    w.state().CurrArea = 0;
    w.PushButton8_Action();
    for (int a = 0; a < kAreas; ++a)
        dragOn(w.trackingCanvas(), areaCorner(a), areaCorner(a) + QPoint(kAreaSide, kAreaSide));
    if (Init::TotalNrCorrAreas != kAreas || !w.state().ReadyGo) {
        std::fprintf(stderr, "tracking_bench: the drags made %d areas\n", Init::TotalNrCorrAreas);
        return false;
    }
    return true;
}

bool setUpMarker()
{
    TrackingWindow& w = TrackingWindow::instance();
    Init::TrackMode = 3;
    w.PushButton8_Action();
    // The counted region (3 pixels inside the rectangle) is exactly the marker.
    const QRect m = SampleScene::markerRect(layout());
    dragOn(w.trackingCanvas(), m.topLeft() - QPoint(3, 3), m.bottomRight() + QPoint(3, 3));
    return w.state().ReadyGo;
}

// The scene of a ten-dot mode's clip.
SampleScene::Layout sceneOf(const std::string& mode)
{
    return mode == "dots1080" ? bigLayout() : mode == "dots2160" ? hugeLayout() : layout();
}

// All results of a run in one digest: the dot or area buffers of every frame, or the
// marker counts.
uint64_t resultsDigest(const std::string& mode, int frames)
{
    Bench::Digest d;
    const int items = mode == "areas" ? kAreas : mode == "dots200" ? kManyDots : kDots;
    for (int f = 1; f <= frames; ++f) {
        if (mode == "marker") {
            d.add(Init::SyncBuffer(f));
            continue;
        }
        for (int n = 1; n <= items; ++n) {
            d.add(Init::BufDotX(n, f));
            d.add(Init::BufDotY(n, f));
        }
    }
    return d.value();
}

// How many of the tracked things the run kept where the scene has them.
int onTrack(const std::string& mode, int tracked)
{
    int n = 0;
    if (mode == "dots" || mode == "dots1080" || mode == "dots2160") {
        const SampleScene::Layout scene = sceneOf(mode);
        for (int d = 0; d < kDots; ++d) {
            const QPoint c = SampleScene::dotCentre(scene, d, tracked - 1);
            n += std::abs(Init::BufDotX(d + 1, tracked) - c.x()) <= 1 && std::abs(Init::BufDotY(d + 1, tracked) - c.y()) <= 1;
        }
    } else if (mode == "dots200") {
        for (int d = 0; d < kManyDots; ++d) {
            const QPoint c = manyDotCentre(d, tracked - 1);
            n += std::abs(Init::BufDotX(d + 1, tracked) - c.x()) <= 1 && std::abs(Init::BufDotY(d + 1, tracked) - c.y()) <= 1;
        }
    } else if (mode == "areas") {
        for (int a = 0; a < kAreas; ++a) {
            bool still = true;
            for (int f = 1; f <= tracked; ++f)
                still = still && Init::BufDotX(a + 1, f) == areaCorner(a).x() && Init::BufDotY(a + 1, f) == areaCorner(a).y();
            n += still;
        }
    } else {
        const int side = SampleScene::markerRect(layout()).width();
        for (int f = 1; f <= tracked; ++f)
            n += (Init::SyncBuffer(f) > side * side / 2) == SampleScene::markerLit(f - 1);
    }
    return n;
}

// The results each mode's run gave before the run was made faster, on the clips this
// benchmark makes with the encoder of the machine they were recorded on.
const std::vector<Bench::Expectation>& storedResults()
{
    static const std::vector<Bench::Expectation> stored = {
        {"dots", 0x90d45b45d0c635b7ull, 0xb277f35ea93fa519ull},
        {"dots200", 0x66f1d987a8e3e13eull, 0x9aa39db9b0f21e29ull},
        {"areas", 0x90d45b45d0c635b7ull, 0x659e233fabfae783ull},
        {"marker", 0x90d45b45d0c635b7ull, 0x3c435bd7e47d2903ull},
        {"dots1080", 0xd9342a82f63ab664ull, 0xe5d14f6452f7fd80ull},
        {"dots2160", 0x60de428d57bdff18ull, 0x66776f7fc514a938ull},
    };
    return stored;
}

bool setUp(const std::string& mode)
{
    if (mode == "dots" || mode == "dots1080" || mode == "dots2160")
        return setUpDots(sceneOf(mode));
    if (mode == "dots200")
        return setUpManyDots();
    if (mode == "areas")
        return setUpAreas();
    return setUpMarker();
}

// The run of `mode` on `clip`, in this process that has done nothing before: set up, then
// timed from Go! to the end, its report printed for the process that started this one.
int runAlone(const std::string& mode, const QString& clip)
{
    if (!Bench::openInTrackingWindow(clip) || !setUp(mode)) {
        std::fprintf(stderr, "tracking_bench: could not set up the %s run\n", mode.c_str());
        return 1;
    }
    Bench::settleWindows();
    const double cpuBefore = Bench::processCpuSeconds();
    const double ownBefore = Bench::threadCpuSeconds();
    QElapsedTimer t;
    t.start();
    TrackingWindow::instance().PushGo_Action();
    Bench::RunReport r;
    r.seconds = Bench::seconds(t);
    r.cpu = Bench::processCpuSeconds() - cpuBefore;
    r.frames = Init::NrTrackedFrames;
    r.digest = resultsDigest(mode, r.frames);
    r.peakMB = Bench::peakResidentMB();
    // The event thread in microseconds: the window (and, where the run is not on a worker
    // of its own, the searches).
    r.extras = {onTrack(mode, r.frames), int64_t(1e6 * (Bench::threadCpuSeconds() - ownBefore))};
    Bench::printRunReport(r);
    return 0;
}

Bench::RunFigures measure(const std::string& mode, const QString& clip, int clipFrames, double target, bool* ok)
{
    const Bench::RunFigures f = Bench::measureRuns(
        clip, clipFrames, "tracking_bench",
        {QStringLiteral("--run-alone"), QString::fromStdString(mode), clip});
    const int kept = f.extras.size() < 2 ? -1 : int(f.extras[0]);
    const double ownMs = f.extras.size() < 2 || f.frames <= 0 ? 0 : f.extras[1] / 1000.0 / f.frames;
    const int of = mode == "dots200" ? kManyDots : mode == "areas" ? kAreas : mode == "marker" ? f.frames : kDots;
    const bool same = Bench::checkResults("tracking_bench", mode.c_str(), Bench::fileDigest(clip), f.digest,
                                          storedResults());
    std::printf("%-8s run %6.1f, reader %6.1f, ffmpeg -threads 0 %6.1f frames/s; run / reader %.2f, "
                "run / ffmpeg %.2f (target >= %.2f); processor ms a frame: run %.2f (the event thread %.2f), ffmpeg %.2f; "
                "on track %d of %d%s\n",
                mode.c_str(), f.run, f.reader, f.ffmpeg, f.runPerReader, f.runPerFfmpeg, target, f.runCpuMs, ownMs,
                f.ffmpegCpuMs, kept, of, f.repeatable ? "" : "; ROUNDS DIFFER");
    std::fflush(stdout);
    *ok = f.ok && same && f.repeatable && kept == of && f.frames == clipFrames;
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    if (const int child = Bench::sharedChild(argc, argv); child >= 0)
        return child;
    Bench::App app(argc, argv);
    if (argc == 4 && std::string(argv[1]) == "--run-alone")
        return runAlone(argv[2], QString::fromLocal8Bit(argv[3]));

    const std::vector<std::string> allModes = {"dots", "dots200", "areas", "marker", "dots1080", "dots2160"};
    std::vector<std::string> modes = allModes;
    int clipArg = 1;
    if (argc > 1) {
        const std::string first = argv[1];
        if (first == "all" || std::find(allModes.begin(), allModes.end(), first) != allModes.end()) {
            if (first != "all")
                modes = {first};
            clipArg = 2;
        }
    }
    const auto wanted = [&modes](const char* mode) { return std::find(modes.begin(), modes.end(), mode) != modes.end(); };

    if (!app.ready())
        return 1;
    const QString path = app.clipPath(clipArg, QStringLiteral("dots.mp4"));
    const QString manyPath = path + QStringLiteral(".200.mp4");
    const QString bigPath = path + QStringLiteral(".1080.mp4");
    const QString hugePath = path + QStringLiteral(".2160.mp4");
    if ((wanted("dots") || wanted("areas") || wanted("marker"))
        && !Bench::ensureSceneClip(path, layout(), kFrames, "tracking_bench"))
        return 1;
    if (wanted("dots1080") && !Bench::ensureSceneClip(bigPath, bigLayout(), kBigFrames, "tracking_bench"))
        return 1;
    if (wanted("dots2160") && !Bench::ensureSceneClip(hugePath, hugeLayout(), kHugeFrames, "tracking_bench"))
        return 1;
    if (wanted("dots200")
        && !Bench::ensureClip(manyPath, kWidth, kHeight, kManyFrames, kManyDots, [](int f) { return Bench::manyDotsFrame(f, kWidth, kHeight); }, "tracking_bench"))
        return 1;

    bool ok = true;
    Bench::RunFigures last;
    std::string lastMode;
    for (const std::string& mode : modes) {
        bool modeOk = false;
        Bench::RunFigures f;
        if (mode == "dots200")
            f = measure(mode, manyPath, kManyFrames, 0.9, &modeOk);
        else if (mode == "dots1080")
            f = measure(mode, bigPath, kBigFrames, 0.9, &modeOk);
        else if (mode == "dots2160")
            f = measure(mode, hugePath, kHugeFrames, 0.9, &modeOk);
        else
            f = measure(mode, path, kFrames, 0.9, &modeOk);
        if (mode == "dots1080" || mode == "dots2160") {
            // A run's process does nothing else: its peak is what a user's program takes.
            const int bound = mode == "dots1080" ? 300 : 500;
            std::printf("%s peak resident of the run alone: %.0f MB (target < %d)\n", mode.c_str(), f.peakMB, bound);
            modeOk = modeOk && f.peakMB > 0 && f.peakMB < bound;
        }
        ok = ok && modeOk;
        // The dots run is the one the last line reports whenever it ran.
        if (lastMode != "dots") {
            last = f;
            lastMode = mode;
        }
    }
    std::printf("%s run / ffmpeg -threads 0: %.2f%s\n", lastMode.c_str(), last.runPerFfmpeg,
                lastMode == "dots" ? " (target >= 0.90)" : "");
    return ok ? 0 : 1;
}
