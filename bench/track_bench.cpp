// What `tolvane track` costs against plain decoding, as whole processes: for every mode a
// batch runs (ten dots at 720p, 1080p and 2160p, 200 dots, areas, the marker, a straight and
// a curved border) it runs
//   (a) `tolvane track SETUP CLIP --out DIR`, the set-up a set-up file (NAME.setup.json)
//       holding the mode's items alone, and again the data file that run saved (a curved
//       border's data file keeps no nodes: that mode has only its set-up file);
//   (b) `ffmpeg -threads 0 -i CLIP -f null -` on the same clip;
// in interleaved pairs (a, b, a, b, ...), each a fresh process timed from its start to its
// end, with its processor time (all its threads and the processes it waited for). It
// prints per mode and set-up the median of the pairs' wall ratios (FFmpeg's wall time over
// the run's: target >= 0.9) and of their processor-time-per-frame ratios (the run's over
// FFmpeg's: target <= 1.1), with the machine's load over the pairs, and the digest of the
// bytes every run saved (they must not change when the run is made faster, and are the
// same in every pair). Several kinds in one set-up (dots or areas, the marker and a border)
// are held against each kind alone, with a bare run (the marker's count on a few pixels)
// for what the program's own decoding of that clip costs, each as its ratio to FFmpeg in
// its own pairs, within a tolerance from how those pairs spread; asking for either of
// those modes measures the bare run as well.
// With --window it also times the window's run of each mode the same way, as a whole
// process: tracking_bench or border_bench beside this program, asked for that mode's run
// alone on the same clip (its window shown offscreen and drawn, the video opened, the items
// placed, Go!), against the window's targets: wall >= 0.85, processor time <= 1.2; its
// results' digest is that of the run's values, not of saved bytes. Such a process also
// starts a whole windowed program and sets the run up as a user does (the clip opened once,
// the items placed), so these rows bound the window's run from above; the run alone, from Go!
// to its end, is what those benchmarks print.
// Usage: track_bench [--pairs N] [--modes m1,m2,...] [--tolvane PROGRAM] [--window] [FOLDER] - with a
// folder, the clips are made there once and reused (each mode's set-ups and outputs are
// left beside them); with a program, that one is timed (a
// copy of an earlier build, say) in place of the build's own.
#include "analysis/marker.h"
#include "datafiles/setupfile.h"
#include "support/bench_support.h"
#include "support/sample_scene.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kDots = 10;
constexpr int kAreas = 5, kAreaSide = 64;
using Bench::kManyDots;
constexpr int kSteps = 60;

// The clips: a frame count each that makes FFmpeg's decoding last well over its start-up.
struct Clip {
    const char* name;
    int width, height, frames;
};
constexpr Clip kScene720{"scene720.mp4", 1280, 720, 1000};
constexpr Clip kScene1080{"scene1080.mp4", 1920, 1080, 400};
constexpr Clip kScene2160{"scene2160.mp4", 3840, 2160, 150};
constexpr Clip kMany{"dots200.mp4", 1280, 720, 500};
constexpr Clip kBand{"band720.mp4", 1280, 720, 1000};

SampleScene::Layout sceneOf(const Clip& c)
{
    return Bench::sceneLayout(c.width, c.height, kDots);
}

SampleScene::Layout bandLayout()
{
    SampleScene::Layout l = Bench::sceneLayout(kBand.width, kBand.height, 0);
    l.marker = false;
    return l;
}

SetupFile::Point pt(QPoint p)
{
    return {double(p.x()), double(p.y())};
}

// A set-up of one mode on its clip, as the window's File > Save Set-up writes it.
struct Mode {
    std::string name;
    const Clip* clip;
    SetupFile::Setup setup;
    const char* dataExtension;  // the data file a run of it saves; nullptr when none sets up a run
    const char* windowBench;    // the benchmark that makes the window's run of the mode
    const char* windowMode;     // and its name for the mode
};

SetupFile::Setup baseSetup(const Clip& c)
{
    SetupFile::Setup s;
    s.frameWidth = c.width;
    s.frameHeight = c.height;
    s.start = 1;
    s.stop = c.frames;
    return s;
}

Mode tenDots(const char* name, const Clip& c)
{
    SetupFile::Setup s = baseSetup(c);
    s.dotSearchSize = 21;
    for (int d = 0; d < kDots; ++d)
        s.dots.push_back(pt(SampleScene::dotCentre(sceneOf(c), d, 0)));
    return {name, &c, s, ".dot", "tracking_bench", name == std::string("dots720") ? "dots" : name};
}

std::vector<Mode> allModes()
{
    std::vector<Mode> modes;
    modes.push_back(tenDots("dots720", kScene720));
    modes.push_back(tenDots("dots1080", kScene1080));
    modes.push_back(tenDots("dots2160", kScene2160));
    {
        SetupFile::Setup s = baseSetup(kMany);
        s.dotSearchSize = 21;
        for (int d = 0; d < kManyDots; ++d)
            s.dots.push_back(pt(Bench::manyDotCentre(d, 0, kMany.width, kMany.height)));
        modes.push_back({"dots200", &kMany, s, ".dot", "tracking_bench", "dots200"});
    }
    {
        // On the still background halfway between a dot of the first row and the one below.
        SetupFile::Setup s = baseSetup(kScene720);
        s.dotType = 2;
        const SampleScene::Layout l = sceneOf(kScene720);
        for (int a = 0; a < kAreas; ++a) {
            const QPoint c = (SampleScene::dotCentre(l, a, 0) + SampleScene::dotCentre(l, a + kDots / 2, 0)) / 2;
            const QPoint corner = c - QPoint(kAreaSide / 2, kAreaSide / 2);
            s.areas.push_back({{pt(corner), pt(corner + QPoint(kAreaSide, kAreaSide))}, 1});
        }
        modes.push_back({"areas", &kScene720, s, ".are", "tracking_bench", "areas"});
    }
    {
        SetupFile::Setup s = baseSetup(kScene720);
        s.trackMode = 3;
        const QRect m = SampleScene::markerRect(sceneOf(kScene720));
        s.marker = SetupFile::Marker{{pt(m.topLeft() - QPoint(3, 3)), pt(m.bottomRight() + QPoint(3, 3))}, 90};
        modes.push_back({"marker", &kScene720, s, ".led", "tracking_bench", "marker"});
    }
    {
        SetupFile::Setup s = baseSetup(kBand);
        s.trackMode = 2;
        const int top = SampleScene::bandTop(bandLayout(), 1);
        SetupFile::Border b;
        b.scanType = 1;
        b.selection = {pt(QPoint(300, top - 80)), pt(QPoint(300 + 10 * kSteps, top + 80))};
        b.steps = kSteps;
        b.threshold = 50;
        s.border = b;
        modes.push_back({"straight", &kBand, s, ".bor", "border_bench", "straight"});
    }
    {
        SetupFile::Setup s = baseSetup(kBand);
        s.trackMode = 2;
        const int y = SampleScene::bandTop(bandLayout(), 12) - 20;
        SetupFile::Border b;
        b.scanType = 3;
        b.threshold = 50;
        b.curveSteps = kSteps;
        b.handleLength = 90;   // as the window's run sets its curve up (border_bench)
        for (int n = 0; n < 5; ++n) {
            const int x = 200 + 200 * n;
            b.nodes.push_back({pt(QPoint(x, y)), pt(QPoint(x + 66, y)), pt(QPoint(x - 66, y))});
        }
        s.border = b;
        modes.push_back({"curved", &kBand, s, nullptr, "border_bench", "curved"});
    }
    // For several kinds in one set-up on the 720p scene, the one kind no mode above tracks
    // on that clip alone: the straight border on its band.
    {
        SetupFile::Setup s = baseSetup(kScene720);
        const int top = SampleScene::bandTop(sceneOf(kScene720), 1);
        SetupFile::Border b;
        b.scanType = 1;
        b.selection = {pt(QPoint(300, top - 80)), pt(QPoint(300 + 10 * kSteps, top + 80))};
        b.steps = kSteps;
        b.threshold = 50;
        s.trackMode = 2;
        s.border = b;
        modes.push_back({"border720", &kScene720, s, ".bor", "border_bench", "straight"});
    }
    // The program's own decoding of the 720p scene: the marker's count shrunk to the
    // fewest pixels a box holds, a run that converts and searches next to nothing.
    {
        SetupFile::Setup s = baseSetup(kScene720);
        s.trackMode = 3;
        const QPoint corner = SampleScene::markerRect(sceneOf(kScene720)).topLeft();
        const int side = 2 * Marker::kInset + 1;
        s.marker = SetupFile::Marker{{pt(corner), pt(corner + QPoint(side, side))}, 90};
        modes.push_back({"bare", &kScene720, s, nullptr, "tracking_bench", "marker"});
    }
    // Dots and areas share their buffers and go in set-ups of their own: each with the
    // marker and the border.
    for (const char* first : {"dots720", "areas"}) {
        SetupFile::Setup s = baseSetup(kScene720);
        for (const Mode& m : modes) {
            if (m.clip != &kScene720)
                continue;
            if (m.name == first && m.name == "dots720") {
                s.dotSearchSize = m.setup.dotSearchSize;
                s.dots = m.setup.dots;
            } else if (m.name == first) {
                s.dotType = m.setup.dotType;
                s.areas = m.setup.areas;
            } else if (m.name == "marker") {
                s.marker = m.setup.marker;
            } else if (m.name == "border720") {
                s.border = m.setup.border;
            }
        }
        modes.push_back({first == std::string("areas") ? "areas+" : "dots+", &kScene720, s, nullptr, "tracking_bench",
                         "dots"});
    }
    return modes;
}

bool ensureClip(const QString& folder, const Clip& c)
{
    const QString path = folder + QLatin1Char('/') + QLatin1String(c.name);
    if (&c == &kMany)
        return Bench::ensureClip(path, c.width, c.height, c.frames, kManyDots, [](int f) { return Bench::manyDotsFrame(f, kMany.width, kMany.height); }, "track_bench");
    if (&c == &kBand)
        return Bench::ensureSceneClip(path, bandLayout(), c.frames, "track_bench");
    return Bench::ensureSceneClip(path, sceneOf(c), c.frames, "track_bench");
}

// ---- Whole processes

using Bench::loadNow;
using Bench::runProcess;
using Bench::Timed;

// The digest of every file a run left in `out`, by name.
uint64_t outputsDigest(const QString& out)
{
    Bench::Digest d;
    const QStringList names = QDir(out).entryList(QDir::Files, QDir::Name);
    for (const QString& name : names) {
        if (name == QLatin1String("summary.csv"))  // it holds the run's time
            continue;
        for (const QChar c : name)
            d.add(c.unicode());
        d.add(int64_t(Bench::fileDigest(out + QLatin1Char('/') + name)));
    }
    return d.value();
}

struct Figures {
    double wallRatio = 0, cpuRatio = 0;  // medians of the pairs'
    double runCpuMs = 0, ffmpegCpuMs = 0;  // medians, per frame
    double loadLow = 0, loadHigh = 0;
    std::vector<double> cpuPairs;   // each pair's processor-time ratio, in the order run
    uint64_t digest = 0;
    bool same = true, ok = false;
};

// The digest a window run's report (its last line) gives.
uint64_t reportedDigest(const QString& report)
{
    QFile f(report);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> lines = f.readAll().trimmed().split('\n');
    const QList<QByteArray> fields = lines.back().split(' ');
    return fields.size() >= 4 ? fields[3].toULongLong(nullptr, 16) : 0;
}

// Pairs of (run, ffmpeg). The run is `tolvane track SETUP CLIP --out OUT`, or with `window`
// (the program and its mode) the window's run alone on the clip.
Figures pairs(const QString& tolvane, const QString& ffmpeg, const QString& setup, const QString& clip, int frames,
              const QString& out, int count, const QStringList& window = {})
{
    Figures fig;
    fig.loadLow = 1e9;
    std::vector<double> wall, cpu, runMs, ffMs;
    for (int i = 0; i < count; ++i) {
        const double loadBefore = loadNow();
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        const QString report = out + QStringLiteral("/report.txt");
        const Timed run = window.isEmpty()
            ? runProcess({tolvane, QStringLiteral("track"), setup, clip, QStringLiteral("--out"), out})
            : runProcess({window[0], QStringLiteral("--run-alone"), window[1], clip}, report);
        const Timed base = Bench::ffmpegProcess(ffmpeg, clip);
        if (!run.ok || !base.ok) {
            std::fprintf(stderr, "track_bench: %s failed on %s\n", run.ok ? "ffmpeg" : "the run",
                         qPrintable(window.isEmpty() ? setup : window.join(QLatin1Char(' ')) + QLatin1Char(' ') + clip));
            return fig;
        }
        const uint64_t digest = window.isEmpty() ? outputsDigest(out) : reportedDigest(report);
        fig.same = fig.same && (i == 0 || digest == fig.digest);
        fig.digest = digest;
        wall.push_back(base.wall / run.wall);
        cpu.push_back(run.cpu / base.cpu);
        runMs.push_back(1000 * run.cpu / frames);
        ffMs.push_back(1000 * base.cpu / frames);
        const double loadAfter = loadNow();
        fig.loadLow = std::min({fig.loadLow, loadBefore, loadAfter});
        fig.loadHigh = std::max({fig.loadHigh, loadBefore, loadAfter});
    }
    fig.wallRatio = Bench::median(wall);
    fig.cpuRatio = Bench::median(cpu);
    fig.cpuPairs = cpu;
    fig.runCpuMs = Bench::median(runMs);
    fig.ffmpegCpuMs = Bench::median(ffMs);
    fig.ok = true;
    return fig;
}

} // namespace

int main(int argc, char** argv)
{
    if (const int child = Bench::sharedChild(argc, argv); child >= 0)
        return child;
    Bench::App app(argc, argv);
    if (!app.ready())
        return 1;
    int count = 7;
    QStringList only;
    QString folder;
    QString tolvane = QStringLiteral(TOLVANE_EXE);
    bool window = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--pairs" && i + 1 < argc)
            count = std::max(1, std::atoi(argv[++i]));
        else if (a == "--modes" && i + 1 < argc)
            only = QString::fromLocal8Bit(argv[++i]).split(QLatin1Char(','), Qt::SkipEmptyParts);
        else if (a == "--window")
            window = true;
        else if (a == "--tolvane" && i + 1 < argc)
            tolvane = QString::fromLocal8Bit(argv[++i]);
        else
            folder = QString::fromLocal8Bit(argv[i]);
    }
    if (folder.isEmpty())
        folder = app.file(QStringLiteral("clips"));
    QDir().mkpath(folder);
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty()) {
        std::fprintf(stderr, "track_bench: no ffmpeg on the path\n");
        return 1;
    }

    std::vector<Mode> modes = allModes();
    // The several kinds' budget takes the program's own decoding from the bare run.
    if (!only.isEmpty() && std::any_of(only.begin(), only.end(), [](const QString& m) { return m.endsWith('+'); }))
        only << QStringLiteral("bare");
    if (!only.isEmpty())
        modes.erase(std::remove_if(modes.begin(), modes.end(),
                                   [&](const Mode& m) { return !only.contains(QString::fromStdString(m.name)); }),
                    modes.end());
    for (const Mode& m : modes)
        if (!ensureClip(folder, *m.clip))
            return 1;

    std::printf("tolvane track against ffmpeg -threads 0 -i CLIP -f null -, whole processes, %d interleaved pairs, "
                "%d cores; wall = ffmpeg's wall time / the run's (target >= 0.90), cpu = the run's processor time "
                "/ ffmpeg's (target <= 1.10; the window's run, win: 0.85 and 1.20)\n",
                count, QThread::idealThreadCount());
    std::printf("%-9s %-5s %-10s %5s %5s %9s %9s %11s %s\n", "mode", "from", "clip", "wall", "cpu", "run ms/f",
                "ffm ms/f", "load", "outputs");
    std::fflush(stdout);
    bool ok = true;
    std::map<std::string, Figures> fromJson;   // each mode's set-up file run, for the several kinds' budget
    for (const Mode& m : modes) {
        const QString clip = folder + QLatin1Char('/') + QLatin1String(m.clip->name);
        // The set-ups and outputs beside the clips, for a look or a run by hand.
        const QString work = folder + QLatin1Char('/') + QString::fromStdString(m.name);
        QDir().mkpath(work);
        const QString setup = work + QStringLiteral("/clip.setup.json");
        QString message;
        if (!SetupFile::save(setup, m.setup, &message)) {
            std::fprintf(stderr, "track_bench: %s\n", qPrintable(message));
            return 1;
        }
        const QString out = work + QStringLiteral("/out");
        struct From {
            const char* label;
            QString setup;
            QStringList window;
        };
        std::vector<From> froms{{"json", setup, {}}};
        if (m.dataExtension) {
            // The data file a run of the set-up file saved: a set-up of its own.
            QDir().mkpath(out);
            const Timed made = runProcess({tolvane, QStringLiteral("track"), setup, clip, QStringLiteral("--out"), out});
            const QString saved = out + QLatin1Char('/') + QFileInfo(clip).completeBaseName() + QLatin1String(m.dataExtension);
            const QString data = work + QStringLiteral("/clip") + QLatin1String(m.dataExtension);
            QFile::remove(data);
            if (!made.ok || !QFile::copy(saved, data)) {
                std::fprintf(stderr, "track_bench: the %s set-up file made no data file\n", m.name.c_str());
                return 1;
            }
            froms.push_back({m.dataExtension + 1, data, {}});
        }
        // The several kinds, the border on the scene and the bare run have no window run of
        // their own.
        if (window && m.name.back() != '+' && m.name != "border720" && m.name != "bare")
            froms.push_back({"win", QString(),
                             {QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(m.windowBench),
                              QLatin1String(m.windowMode)}});
        for (const From& from : froms) {
            const Figures f = pairs(tolvane, ffmpeg, from.setup, clip, m.clip->frames, out, count, from.window);
            if (!f.ok)
                return 1;
            const bool met = from.window.isEmpty() ? f.wallRatio >= 0.9 && f.cpuRatio <= 1.1
                                                   : f.wallRatio >= 0.85 && f.cpuRatio <= 1.2;
            std::printf("%-9s %-5s %4dx%-5d %5.2f %5.2f %9.2f %9.2f %5.1f-%-5.1f %016llx%s%s\n", m.name.c_str(),
                        from.label, m.clip->width, m.clip->height, f.wallRatio, f.cpuRatio, f.runCpuMs, f.ffmpegCpuMs,
                        f.loadLow, f.loadHigh, static_cast<unsigned long long>(f.digest), met ? "" : "  (off target)",
                        f.same ? "" : "  OUTPUTS DIFFER BETWEEN PAIRS");
            std::fflush(stdout);
            ok = ok && f.same;
            if (std::string(from.label) == "json")
                fromJson[m.name] = f;
        }
    }
    // Several kinds in one pass against each alone: one decode and one conversion of the
    // union of their regions, so at most the program's own decoding of the clip plus each
    // kind's search. A kind's search is what its run costs beyond a bare run (the marker
    // counting a few pixels), whose decoding is the program's, cheaper than the command's
    // (which clears new buffers for its decoder and loads more libraries).
    //
    // Every cost is a ratio to FFmpeg's in the series' own pairs, never milliseconds taken
    // from different series: FFmpeg's own processor time per frame moves with the load by
    // more than the searches cost (1.64 to 1.94 ms from one series to the next in a run),
    // while a ratio follows the load as both sides of a pair do.
    //
    // The one pass is additive to within perf's 0.01 ms (each region converted once, each
    // search done once), so its excess over the budget is zero on average and a bare
    // "<=" reads off about every other run. The tolerance is that excess's own standard
    // error, from how the pairs of each series spread: each median's from its pairs'
    // median absolute deviation (robust against a pair a load spike hit, as the median
    // is), combined over the series the excess adds and subtracts (the bare run with its
    // weight in the budget: taken from each kind, added once). The line is off when the
    // excess is more than two of those: an additive pass then reads off about one run in
    // forty, and one dearer by twice the error about every other run.
    const auto medianError = [](const std::vector<double>& pairs) {
        if (pairs.size() < 2)
            return 0.0;
        const double m = Bench::median(pairs);
        std::vector<double> deviations;
        for (double v : pairs)
            deviations.push_back(std::abs(v - m));
        // 1.4826 MAD estimates a normal spread's deviation, and the median of n values
        // errs by sqrt(pi / 2) times the mean's deviation / sqrt(n).
        return 1.2533 * 1.4826 * Bench::median(deviations) / std::sqrt(double(pairs.size()));
    };
    for (const auto& [several, first] : {std::pair<std::string, std::string>{"dots+", "dots720"}, {"areas+", "areas"}}) {
        const std::vector<std::string> parts{first, "marker", "border720"};
        if (!fromJson.count(several) || !fromJson.count("bare")
            || !std::all_of(parts.begin(), parts.end(), [&](const std::string& p) { return fromJson.count(p) > 0; }))
            continue;
        const Figures& all = fromJson[several];
        const Figures& bare = fromJson["bare"];
        double budget = bare.cpuRatio;
        double variance = std::pow(medianError(all.cpuPairs), 2)
            + std::pow((double(parts.size()) - 1) * medianError(bare.cpuPairs), 2);
        std::string searches;
        for (const std::string& p : parts) {
            // Not clamped at zero: a search the noise puts below the bare run lowers the
            // budget by as much as another's noise raises it.
            const double search = fromJson[p].cpuRatio - bare.cpuRatio;
            budget += search;
            variance += std::pow(medianError(fromJson[p].cpuPairs), 2);
            char part[64];
            std::snprintf(part, sizeof part, "%s%s %+.3f", searches.empty() ? "" : ", ",
                          p == "border720" ? "border" : p.c_str(), search);
            searches += part;
        }
        const double tolerance = 2 * std::sqrt(variance);
        std::printf("%s in one pass: %.3f of ffmpeg's processor time (%.2f ms/f); bare %.3f plus the searches (%s) "
                    "%.3f, excess %+.3f against a tolerance of %.3f (two standard errors from the pairs' spread; "
                    "target: excess <= tolerance)%s\n",
                    several.c_str(), all.cpuRatio, all.runCpuMs, bare.cpuRatio, searches.c_str(), budget,
                    all.cpuRatio - budget, tolerance, all.cpuRatio - budget <= tolerance ? "" : "  (off target)");
    }
    return ok ? 0 : 1;
}
