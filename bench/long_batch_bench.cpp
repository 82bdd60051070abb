// `tolvane track` on a two-hour recording, and the window that reads its files back.
// A 216,000-frame clip (30 fps, 320x240: two hours) and a 9,000-frame clip of the same
// scene, each with ten dots, a curved border of about 100 scan lines (its curve places 102)
// and the marker, are tracked from one set-up file (NAME.setup.json) in one pass, with the
// results tables (`tolvane track SETUP CLIP --out DIR --table`), as whole processes in
// interleaved pairs (short, long, short, long...). It prints for each clip the medians of
//   - frames per second (wall) and processor milliseconds per frame (all threads);
//   - the peak resident memory of the largest process of the run (target < 600 MB);
// and the long clip's frames per second over the short one's (target: within 10 %), with
// the machine's load. Each pair also runs the long clip without --table and plain FFmpeg
// decoding of it (`ffmpeg -threads 0 -i CLIP -f null -`, and on one thread), and it prints
// the run's processor time over FFmpeg's, with --table (target <= 1.1) and without, and what
// the tables add; and over FFmpeg's on one thread, which has no threads' hand-overs to pay
// for. Then, in a process of its own, the window after the long run: the
// video opened, the dot and border files read back through the tracking window's commands,
// the dot traces and border traces drawn; its peak resident memory (target < 1 GB), and
// what saving those data again (the border file, the dot file and a results table) adds
// to the memory held before it (the memory a save takes beyond the data it writes).
// Usage: long_batch_bench [FOLDER] [--pairs N] [--frames LONG] [--short SHORT] [--tolvane PROGRAM]
// The clips are made in FOLDER once (H.264, ultrafast, a group of 600 frames) and reused;
// each clip's set-up and outputs are left beside it. Without a folder they are made in a
// temporary one. With a program, that one is timed (a copy of an earlier build, say).
#include "bordertraces/borderwindow.h"
#include "datafiles/results_table.h"
#include "datafiles/setupfile.h"
#include "datafiles/trackedfile.h"
#include "dottraces/dotwindow.h"
#include "mainwindow/mainwindow.h"
#include "run/movie_facts.h"
#include "platform/canvas.h"
#include "platform/form.h"
#include "platform/framesource.h"
#include "state/init.h"
#include "support/bench_support.h"
#include "support/sample_scene.h"
#include "tracking/trackingwindow.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <time.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr int kWidth = 320, kHeight = 240, kDots = 10, kScanLines = 100;
constexpr int kGroup = 600;

SampleScene::Layout layout()
{
    return Bench::sceneLayout(kWidth, kHeight, kDots);
}

QString clipName(int frames)
{
    return QStringLiteral("long%1.mp4").arg(frames);
}

// The scene's pictures drawn as SampleScene::frame draws them, over a background made
// once: its texture is the same in every frame, and drawing it anew costs milliseconds a
// frame, hours over two hours of frames.
class SceneDrawer {
public:
    SceneDrawer()
    {
        SampleScene::Layout bare = layout();
        bare.dots = 0;
        bare.band = false;
        bare.marker = false;
        m_background = SampleScene::frame(bare, 0);
    }
    const QImage& frame(int f)
    {
        const SampleScene::Layout l = layout();
        m_picture = m_background.copy();
        for (int y = std::max(SampleScene::bandTop(l, f), 0); y < kHeight; ++y) {
            QRgb* row = reinterpret_cast<QRgb*>(m_picture.scanLine(y));
            std::fill(row, row + kWidth, qRgb(60, 60, 60));
        }
        const int lit = SampleScene::markerLit(f) ? 250 : 90;
        const QRect m = SampleScene::markerRect(l) & m_picture.rect();
        for (int y = m.top(); y <= m.bottom(); ++y)
            for (int x = m.left(); x <= m.right(); ++x)
                m_picture.setPixel(x, y, qRgb(lit, lit, lit));
        const int r = SampleScene::kDotRadius;
        for (int d = 0; d < kDots; ++d) {
            const QPoint c = SampleScene::dotCentre(l, d, f);
            for (int y = c.y() - r; y <= c.y() + r; ++y)
                for (int x = c.x() - r; x <= c.x() + r; ++x)
                    if ((x - c.x()) * (x - c.x()) + (y - c.y()) * (y - c.y()) <= r * r && m_picture.valid(x, y))
                        m_picture.setPixel(x, y, qRgb(55, 55, 55));
        }
        return m_picture;
    }

private:
    QImage m_background, m_picture;
};

// Pictures 0..frames-1 piped to FFmpeg's encoder: x264 at its fastest, a key frame every
// 600 frames, as a long recording is often kept.
bool makeClip(const QString& path, int frames)
{
    if (QFileInfo::exists(path))
        return true;
    std::printf("making %s: %d frames at %dx%d, 30 fps...\n", qPrintable(path), frames, kWidth, kHeight);
    std::fflush(stdout);
    const QString part = path + QStringLiteral(".part.mp4");
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"),
                  QStringLiteral("-f"), QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"), QStringLiteral("bgra"),
                  QStringLiteral("-s"), QStringLiteral("%1x%2").arg(kWidth).arg(kHeight), QStringLiteral("-r"),
                  QStringLiteral("30"), QStringLiteral("-i"), QStringLiteral("pipe:0"), QStringLiteral("-c:v"),
                  QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"),
                  QStringLiteral("-g"), QString::number(kGroup), QStringLiteral("-pix_fmt"),
                  QStringLiteral("yuv420p"), part});
    if (!ffmpeg.waitForStarted()) {
        std::fprintf(stderr, "long_batch_bench: ffmpeg does not start\n");
        return false;
    }
    SceneDrawer drawer;
    for (int f = 0; f < frames; ++f) {
        const QImage& img = drawer.frame(f);
        ffmpeg.write(reinterpret_cast<const char*>(img.constBits()), img.sizeInBytes());
        while (ffmpeg.bytesToWrite() > (8 << 20))
            ffmpeg.waitForBytesWritten(-1);
    }
    ffmpeg.closeWriteChannel();
    if (!ffmpeg.waitForFinished(-1) || ffmpeg.exitCode() != 0) {
        std::fprintf(stderr, "long_batch_bench: ffmpeg could not make %s\n", qPrintable(path));
        return false;
    }
    return QFile::rename(part, path);
}

SetupFile::Point pt(QPoint p)
{
    return {double(p.x()), double(p.y())};
}

// Ten dots, a curve of 100 scan lines above the band's edge and the marker's box.
SetupFile::Setup setupOf(int frames)
{
    const SampleScene::Layout l = layout();
    SetupFile::Setup s;
    s.frameWidth = kWidth;
    s.frameHeight = kHeight;
    s.start = 1;
    s.stop = frames;
    s.dotSearchSize = 21;
    for (int d = 0; d < kDots; ++d)
        s.dots.push_back(pt(SampleScene::dotCentre(l, d, 0)));
    SetupFile::Border b;
    b.scanType = 3;
    b.threshold = 50;
    // The scan lines along the curve: the border's steps (the curve's own count is what a
    // drawing of it last placed).
    b.steps = kScanLines;
    b.curveSteps = kScanLines;
    const int y = SampleScene::bandTop(l, 12) - 20;
    // Across the frame: with a step of 100 the curve places 102 scan lines.
    for (int n = 0; n < 4; ++n) {
        const int x = 10 + 78 * n;
        b.nodes.push_back({pt(QPoint(x, y)), pt(QPoint(x + 33, y)), pt(QPoint(x - 33, y))});
    }
    s.border = b;
    const QRect m = SampleScene::markerRect(l);
    s.marker = SetupFile::Marker{{pt(m.topLeft() - QPoint(3, 3)), pt(m.bottomRight() + QPoint(3, 3))}, 90};
    return s;
}

// ---- Whole processes

using Bench::loadNow;
using Bench::runProcess;
using Bench::Timed;

struct Clip {
    int frames = 0;
    QString clip, setup, out;
    std::vector<double> fps, cpuMs, peakMB;
    // The same clip without --table, and FFmpeg's plain decoding of it (on its own choice of
    // threads, and on one): processor ms a frame.
    std::vector<double> plainCpuMs, ffmpegCpuMs, ffmpegOneCpuMs;
};

bool prepare(const QString& folder, int frames, Clip* c)
{
    c->frames = frames;
    c->clip = folder + QLatin1Char('/') + clipName(frames);
    if (!makeClip(c->clip, frames))
        return false;
    const QString work = folder + QStringLiteral("/run%1").arg(frames);
    QDir().mkpath(work);
    c->setup = work + QStringLiteral("/clip.setup.json");
    c->out = work + QStringLiteral("/out");
    QString message;
    if (!SetupFile::save(c->setup, setupOf(frames), &message)) {
        std::fprintf(stderr, "long_batch_bench: %s\n", qPrintable(message));
        return false;
    }
    return true;
}

bool track(const QString& tolvane, Clip& c, bool table = true)
{
    QDir(c.out).removeRecursively();
    QDir().mkpath(c.out);
    QStringList args{tolvane, QStringLiteral("track"), c.setup, c.clip, QStringLiteral("--out"), c.out};
    if (table)
        args << QStringLiteral("--table");
    const Timed t = runProcess(args);
    if (!t.ok) {
        std::fprintf(stderr, "long_batch_bench: tolvane track failed on %s\n", qPrintable(c.clip));
        return false;
    }
    if (!table) {
        c.plainCpuMs.push_back(1000 * t.cpu / c.frames);
        std::printf("  %6d frames without --table: %.3f processor ms a frame (load %.1f)\n", c.frames,
                    c.plainCpuMs.back(), loadNow());
        std::fflush(stdout);
        return true;
    }
    c.fps.push_back(c.frames / t.wall);
    c.cpuMs.push_back(1000 * t.cpu / c.frames);
    c.peakMB.push_back(t.peakMB);
    std::printf("  %6d frames: %7.0f frames/s, %.3f processor ms a frame, peak %.0f MB (load %.1f)\n", c.frames,
                c.fps.back(), c.cpuMs.back(), t.peakMB, loadNow());
    std::fflush(stdout);
    return true;
}

// ---- The window after the run (a process of its own)

// Hands the file dialogs the names queued for them, as a user picks them.
class PickingServices : public Bench::QuietServices {
public:
    std::deque<QString> open;
    QString GetOpenFile(const QString&) override
    {
        if (open.empty())
            return QString();
        const QString path = open.front();
        open.pop_front();
        return path;
    }
};
PickingServices* g_services = nullptr;

double residentMB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').value(0).toLongLong() / 1024.0;
    return 0;
}

// Puts the kernel's high-water mark back to the memory held now, so that the next peak is
// that of what follows.
bool resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

double redrawMs(Canvas* canvas)
{
    QElapsedTimer t;
    t.start();
    canvas->Refresh(true);
    return t.nsecsElapsed() / 1e6;
}

int windowChild(const QString& clip, const QString& out)
{
    const QString base = out + QLatin1Char('/') + QFileInfo(clip).completeBaseName();
    MainWindow::instance();
    if (!MainWindow::instance().OpenVideo(clip)) {
        std::fprintf(stderr, "long_batch_bench: the window does not open %s\n", qPrintable(clip));
        return 1;
    }
    const double openedMB = Bench::peakResidentMB();
    TrackingWindow& w = TrackingWindow::instance();
    g_services->open = {base + QStringLiteral(".bor"), base + QStringLiteral(".dot")};
    w.OpenBorder2();
    w.OpenDot2();
    if (!Init::DotDataAvailable || !Init::BorderDataAvailable) {
        std::fprintf(stderr, "long_batch_bench: the window did not read the run's files\n");
        return 1;
    }
    const double readMB = Bench::peakResidentMB();

    DotWindow& dots = DotWindow::instance();
    Canvas* dotCanvas = dots.dotCanvas();
    BorderWindow& border = BorderWindow::instance();
    border.Event_Open();
    Canvas* borderCanvas = border.borderCanvas();
    auto* tabs = border.get<TabPanel>(QStringLiteral("TabPanel1"));
    if (!dotCanvas || !borderCanvas || !tabs)
        return 1;
    redrawMs(dotCanvas);
    const double dotMs = redrawMs(dotCanvas);
    tabs->setValue(0);
    redrawMs(borderCanvas);
    const double borderMs = redrawMs(borderCanvas);
    tabs->setValue(1);
    redrawMs(borderCanvas);
    const double mapMs = redrawMs(borderCanvas);
    const double drawnMB = Bench::peakResidentMB();

    // Saving the data again: what a save holds beyond the store, file by file.
    const auto saveExtra = [&](DataFiles::Kind kind, bool table) {
        QString problem;
        const double before = residentMB();
        if (!resetPeak())
            return -1.0;
        std::optional<DataFiles::TrackedData> d = DataFiles::capture(kind, w.state(), &problem);
        if (!d)
            return -1.0;
        const QString path = out + QStringLiteral("/again") + DataFiles::extension(kind);
        bool saved = false;
        if (table) {
            ResultsTable::Input in;
            in.data = &*d;
            MovieFacts::FrameTimes(FrameSource::movie(), d->startTrackNr, d->stopTrackNr, Init::newFPS,
                                   Init::TotalNrFrames, in.times, in.status);
            saved = ResultsTable::save(path + QStringLiteral(".csv"), in, ResultsTable::VideoFacts{},
                                       ResultsTable::Extras{}, &problem);
        } else {
            saved = DataFiles::save(path, *d, &problem);
        }
        if (!saved) {
            std::fprintf(stderr, "long_batch_bench: %s\n", qPrintable(problem));
            return -1.0;
        }
        return Bench::peakResidentMB() - before;
    };
    Init::TrackMode = 2;
    const double borderSave = saveExtra(DataFiles::Kind::Border, false);
    const double borderTable = saveExtra(DataFiles::Kind::Border, true);
    Init::TrackMode = 1;
    Init::DotType = 1;
    const double dotSave = saveExtra(DataFiles::Kind::Dot, false);

    std::printf("window: video opened, peak %.0f MB; files read, %.0f MB; plots drawn, %.0f MB (target < 1024)\n",
                openedMB, readMB, drawnMB);
    std::printf("window: redraw dot traces %.1f ms, border traces %.1f ms, map %.1f ms\n", dotMs, borderMs, mapMs);
    std::printf("window: a save's memory beyond the store: border file %.0f MB, border table %.0f MB, dot file "
                "%.0f MB (the border data of %d scan lines hold %.0f MB)\n",
                borderSave, borderTable, dotSave, Init::NrBorderSteps, Init::BorderBuf.bytesHeld() / 1048576.0);
    std::printf("%.1f\n", drawnMB);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    auto services = std::make_unique<PickingServices>();
    g_services = services.get();
    Bench::App app(argc, argv, std::move(services));
    if (!app.ready())
        return 1;
    if (argc == 4 && std::strcmp(argv[1], "--window-child") == 0)
        return windowChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));

    int pairs = 3, longFrames = 216000, shortFrames = 9000;
    QString folder;
    QString tolvane = QStringLiteral(TOLVANE_EXE);
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--pairs" && i + 1 < argc)
            pairs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--frames" && i + 1 < argc)
            longFrames = std::max(1, std::atoi(argv[++i]));
        else if (a == "--short" && i + 1 < argc)
            shortFrames = std::max(1, std::atoi(argv[++i]));
        else if (a == "--tolvane" && i + 1 < argc)
            tolvane = QString::fromLocal8Bit(argv[++i]);
        else if (!a.empty() && a[0] != '-')
            folder = QString::fromLocal8Bit(argv[i]);
        else {
            std::fprintf(stderr, "long_batch_bench: the usage is at the top of the benchmark's source\n");
            return 2;
        }
    }
    // Without a folder the clips are made in a temporary one, and made again next time.
    if (folder.isEmpty())
        folder = app.file(QStringLiteral("clips"));
    QDir().mkpath(folder);
    Clip shortClip, longClip;
    if (!prepare(folder, shortFrames, &shortClip) || !prepare(folder, longFrames, &longClip))
        return 1;

    std::printf("tolvane track SETUP CLIP --out DIR --table: %d dots, a curve of about %d scan lines and the marker at "
                "%dx%d, %d pairs\n",
                kDots, kScanLines, kWidth, kHeight, pairs);
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty()) {
        std::fprintf(stderr, "long_batch_bench: no ffmpeg on the path\n");
        return 1;
    }
    const double loadBefore = loadNow();
    // Interleaved: each run beside the others under the same load. The plain run goes last,
    // so the long clip's table run leaves its outputs for the window.
    for (int p = 0; p < pairs; ++p) {
        if (!track(tolvane, shortClip) || !track(tolvane, longClip))
            return 1;
        const Timed base = Bench::ffmpegProcess(ffmpeg, longClip.clip);
        if (!base.ok) {
            std::fprintf(stderr, "long_batch_bench: ffmpeg does not decode %s\n", qPrintable(longClip.clip));
            return 1;
        }
        longClip.ffmpegCpuMs.push_back(1000 * base.cpu / longClip.frames);
        std::printf("  %6d frames, ffmpeg: %.3f processor ms a frame (load %.1f)\n", longClip.frames,
                    longClip.ffmpegCpuMs.back(), loadNow());
        // FFmpeg's own threads cost it processor time of their own on small pictures: on one
        // thread it tells what the decoding alone takes.
        const Timed one = Bench::ffmpegProcess(ffmpeg, longClip.clip, 1);
        if (!one.ok) {
            std::fprintf(stderr, "long_batch_bench: ffmpeg does not decode %s\n", qPrintable(longClip.clip));
            return 1;
        }
        longClip.ffmpegOneCpuMs.push_back(1000 * one.cpu / longClip.frames);
        std::printf("  %6d frames, ffmpeg -threads 1: %.3f processor ms a frame (load %.1f)\n", longClip.frames,
                    longClip.ffmpegOneCpuMs.back(), loadNow());
        std::fflush(stdout);
        Clip plain = longClip;
        plain.out = longClip.out + QStringLiteral("-plain");
        if (!track(tolvane, plain, false))
            return 1;
        longClip.plainCpuMs = plain.plainCpuMs;
    }
    const double loadAfter = loadNow();
    const auto line = [](const Clip& c) {
        std::printf("%6d frames: %7.0f frames/s, %.3f processor ms a frame, peak %.0f MB (medians)\n", c.frames,
                    Bench::median(c.fps), Bench::median(c.cpuMs), Bench::median(c.peakMB));
    };
    line(shortClip);
    line(longClip);
    const double ratio = Bench::median(longClip.fps) / Bench::median(shortClip.fps);
    const double cpuRatio = Bench::median(longClip.cpuMs) / Bench::median(shortClip.cpuMs);
    std::printf("long / short: frames per second %.3f, processor time a frame %.3f (target: within 10 %%); peak "
                "%.0f MB (target < 600); load %.1f-%.1f\n",
                ratio, cpuRatio, *std::max_element(longClip.peakMB.begin(), longClip.peakMB.end()), loadBefore,
                loadAfter);
    const double ffmpegMs = Bench::median(longClip.ffmpegCpuMs);
    std::printf("%6d frames against FFmpeg's decoding (%.3f processor ms a frame): --table %.3f (target <= 1.1), "
                "without --table %.3f; the tables add %.3f ms a frame (medians; load %.1f-%.1f)\n",
                longClip.frames, ffmpegMs, Bench::median(longClip.cpuMs) / ffmpegMs,
                Bench::median(longClip.plainCpuMs) / ffmpegMs,
                Bench::median(longClip.cpuMs) - Bench::median(longClip.plainCpuMs), loadBefore, loadAfter);
    const double ffmpegOneMs = Bench::median(longClip.ffmpegOneCpuMs);
    std::printf("%6d frames against FFmpeg's decoding on one thread (%.3f processor ms a frame): --table %.3f "
                "(the searches and tables beyond decoding: %.3f ms a frame)\n",
                longClip.frames, ffmpegOneMs, Bench::median(longClip.cpuMs) / ffmpegOneMs,
                Bench::median(longClip.cpuMs) - ffmpegOneMs);
    std::fflush(stdout);

    const QString report = folder + QStringLiteral("/window.txt");
    const Timed window = runProcess({QCoreApplication::applicationFilePath(), QStringLiteral("--window-child"),
                                     longClip.clip, longClip.out},
                                    report);
    QFile r(report);
    if (!window.ok || !r.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "long_batch_bench: the window's process failed\n");
        return 1;
    }
    QList<QByteArray> lines = r.readAll().trimmed().split('\n');
    const QByteArray last = lines.takeLast();
    for (const QByteArray& l : lines)
        std::printf("%s\n", l.constData());
    std::printf("window after the long run: peak %.0f MB (target < 1024), %.1f s; load %.1f\n", last.toDouble(),
                window.wall, loadNow());
    return 0;
}
