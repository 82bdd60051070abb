// What `tolvane track` gets out of a machine, as whole processes in interleaved rounds. Makes
// a 720p clip (1280 x 720, 500 frames, H.264) of ten dark dots over a textured background,
// copies it eight times, writes a dot set-up of the ten dots on its first frame, and in each
// round runs, each a whole process timed from its start to its end with its processor time
// (all its threads and every process it waited for):
//   (a) `tolvane track SETUP CLIP1..CLIP8 --out DIR`, --jobs at its default: every clip
//       opened, its dots placed and tracked through every frame, and its data file saved;
//   (b) `parallel -j8 ffmpeg -threads 1 -i {} -f null - ::: CLIP1..CLIP8`: GNU parallel
//       decoding the clips side by side, one thread each;
//   (c) the README's GNU parallel line, as written (one process per clip), in a folder laid
//       out as it expects;
// and prints the medians of the rounds' ratios: (b)'s wall time over (a)'s (target >= 0.95)
// and (a)'s processor time over (b)'s; (c)'s processor time over (a)'s (target <= 1.1) and
// its wall time over (a)'s, and what (c) pays beyond (a), each over (a)'s processor time:
// GNU parallel's own (`parallel -S : true` over the clips); the rest of its start-up, from
// (a) and (c) again with `--stop 1` (each clip opened and its dots placed, nothing tracked),
// beside eight bare starts of the program side by side (`tolvane track --help`), as the
// line starts its processes, and one after another; and what its frames cost beyond (a)'s,
// (c) less (c) at `--stop 1` against the same for (a). From those it prints how long the
// clips would have to be for the line to cost 1.1 of (a). Before the rounds it prints
// the largest resident memory of one job (read from the jobs while they run), which stays
// that of one run whatever the number of clips, and what one job costs with --jobs 1: its
// start-up (opening the video and placing the dots on its first frame, from eight clips
// tracked to frame 1 against one) and each frame after.
// Usage: batch_bench [--rounds N] [CLIP] - with a path, the clip is made there once and reused.
#include "datafiles/trackedfile.h"
#include "support/bench_support.h"
#include "support/sample_scene.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int kWidth = 1280, kHeight = 720, kFrames = 500, kDots = 10, kCopies = 8;

// The dots of the scene's first frame, as the window saves them after a click on each.
bool writeSetup(const QString& path, const SampleScene::Layout& layout)
{
    DataFiles::TrackedData d;
    d.kind = DataFiles::Kind::Dot;
    d.format = 1;
    d.movieFileName = QStringLiteral("clip.mp4");
    d.dataFileName = QStringLiteral("clip.dot");
    d.totalNrFrames = kFrames;
    d.fps = 25;
    d.frameSizeX = kWidth;
    d.frameSizeY = kHeight;
    d.searchSizeDot = 15;
    d.itemCount = kDots;
    d.startTrackNr = d.stopTrackNr = d.nrTrackedFrames = 1;
    d.zoom = 1;
    d.syncCounts = {0};
    for (int i = 0; i < kDots; ++i) {
        const QPoint c = SampleScene::dotCentre(layout, i, 0);
        d.values.push_back(c.x());
        d.values.push_back(c.y());
    }
    QString message;
    if (!DataFiles::save(path, d, &message)) {
        std::fprintf(stderr, "batch_bench: %s\n", qPrintable(message));
        return false;
    }
    return true;
}

// The largest peak resident memory (kB) among the running children of `parent`: the
// jobs of a `tolvane track`. Read from /proc while they run, since a child's own maximum
// in getrusage starts from what the process that forked it held (here this benchmark,
// with its decoding of the clips).
long jobsPeakKb(qint64 parent)
{
    long peak = 0;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& pid : pids) {
        bool number = false;
        pid.toLongLong(&number);
        if (!number)
            continue;
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        qint64 ppid = -1;
        long hwm = 0;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("PPid:"))
                ppid = line.mid(5).trimmed().toLongLong();
            else if (line.startsWith("VmHWM:"))
                hwm = line.mid(6).trimmed().split(' ').value(0).toLong();
        }
        if (ppid == parent)
            peak = std::max(peak, hwm);
    }
    return peak;
}

// The README's GNU parallel line, as written.
QString readmeParallelLine()
{
    QFile f(QStringLiteral(TOLVANE_SOURCE_DIR "/README.md"));
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    const QString readme = QString::fromUtf8(f.readAll());
    const QRegularExpression fence(QStringLiteral("```sh\\n(.*?)```"), QRegularExpression::DotMatchesEverythingOption);
    for (auto it = fence.globalMatch(readme); it.hasNext();) {
        const QString block = it.next().captured(1);
        if (block.contains(QStringLiteral("parallel -S :")))
            return block;
    }
    return QString();
}

} // namespace

int main(int argc, char** argv)
{
    if (const int child = Bench::sharedChild(argc, argv); child >= 0)
        return child;
    int rounds = 7;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0) {
            rounds = std::max(1, std::atoi(argv[i + 1]));
            for (int j = i; j + 2 <= argc; ++j)
                argv[j] = argv[j + 2];
            argc -= 2;
            break;
        }
    }
    Bench::App app(argc, argv);
    if (!app.ready())
        return 1;
    const SampleScene::Layout layout = Bench::sceneLayout(kWidth, kHeight, kDots);
    const QString clip = app.clipPath(1, QStringLiteral("clip.mp4"));
    if (!Bench::ensureSceneClip(clip, layout, kFrames, "batch_bench"))
        return 1;
    QStringList copies;
    for (int i = 1; i <= kCopies; ++i) {
        const QString copy = app.file(QStringLiteral("clip%1.mp4").arg(i));
        QFile::remove(copy);
        if (!QFile::copy(clip, copy)) {
            std::fprintf(stderr, "batch_bench: %s could not be copied\n", qPrintable(clip));
            return 1;
        }
        copies << copy;
    }
    const QString setup = app.file(QStringLiteral("setup.dot"));
    const QString out = app.file(QStringLiteral("out"));
    if (!writeSetup(setup, layout) || !QDir().mkpath(out))
        return 1;
    const int cores = QThread::idealThreadCount();
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    const QString parallel = QStandardPaths::findExecutable(QStringLiteral("parallel"));
    const QString line = readmeParallelLine();
    if (ffmpeg.isEmpty() || parallel.isEmpty() || line.isEmpty()) {
        std::fprintf(stderr, "batch_bench: no ffmpeg, no GNU parallel, or no parallel line in the README\n");
        return 1;
    }

    // The largest job's memory, from one run of the command as the rounds run it.
    long jobPeakKb = 0;
    {
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        QProcess track;
        track.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        track.start(QStringLiteral(TOLVANE_EXE),
                    QStringList{QStringLiteral("track"), setup} + copies + QStringList{QStringLiteral("--out"), out});
        while (track.state() != QProcess::NotRunning && !track.waitForFinished(20))
            jobPeakKb = std::max(jobPeakKb, jobsPeakKb(track.processId()));
        if (track.exitStatus() != QProcess::NormalExit || track.exitCode() != 0) {
            std::fprintf(stderr, "batch_bench: tolvane track failed (exit %d)\n", track.exitCode());
            return 1;
        }
    }
    // One job at a time: wall-clock seconds of the command on `clips` up to `stop`.
    auto timed = [&](const QStringList& clips, int stop) {
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        QStringList args = QStringList{QStringLiteral(TOLVANE_EXE), QStringLiteral("track"), setup} + clips
            + QStringList{QStringLiteral("--out"), out, QStringLiteral("--jobs"), QStringLiteral("1")};
        if (stop > 0)
            args << QStringLiteral("--stop") << QString::number(stop);
        const Bench::Timed t = Bench::runProcess(args);
        return t.ok ? t.wall : -1.0;
    };
    std::vector<double> startups, perFrame;
    for (int round = 0; round < 3; ++round) {
        const double one = timed(copies.mid(0, 1), 1), all = timed(copies, 1), whole = timed(copies.mid(0, 1), 0);
        if (one < 0 || all < 0 || whole < 0) {
            std::fprintf(stderr, "batch_bench: tolvane track --jobs 1 failed\n");
            return 1;
        }
        startups.push_back((all - one) / (kCopies - 1));
        perFrame.push_back((whole - one) / (kFrames - 1));
    }

    // The README's parallel line in a folder laid out as it expects.
    const QString work = app.file(QStringLiteral("parallel"));
    QDir(work).removeRecursively();
    QDir(work).mkpath(QStringLiteral("build-release"));
    QDir(work).mkpath(QStringLiteral("videos"));
    QFile::link(QStringLiteral(TOLVANE_EXE), work + QStringLiteral("/build-release/tolvane"));
    QFile::copy(setup, work + QStringLiteral("/setup.dot"));
    for (int i = 0; i < kCopies; ++i)
        QFile::link(copies[i], work + QStringLiteral("/videos/clip%1.mp4").arg(i + 1));
    const QString inWork = QStringLiteral("cd '%1' && rm -rf results && %2").arg(work, line);
    // The same line with each process stopping at the first frame: its start-up alone.
    QString lineFirst = line;
    lineFirst.replace(QStringLiteral(" ::: "), QStringLiteral(" --stop 1 ::: "));
    const QString inWorkFirst = QStringLiteral("cd '%1' && rm -rf results && %2").arg(work, lineFirst);

    QStringList decodeAll{parallel, QStringLiteral("-j8"), ffmpeg, QStringLiteral("-nostdin"), QStringLiteral("-loglevel"),
                          QStringLiteral("error"), QStringLiteral("-threads"), QStringLiteral("1"), QStringLiteral("-i"),
                          QStringLiteral("{}"), QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-"),
                          QStringLiteral(":::")};
    decodeAll += copies;
    // GNU parallel's own share of the line: the line's processes with nothing to do.
    QStringList idleLine{parallel, QStringLiteral("-S"), QStringLiteral(":"), QStringLiteral("true"), QStringLiteral(":::")};
    idleLine += copies;
    // What a process pays before and after its work: loading its libraries (some 150 with
    // FFmpeg's), their initialisers and its end. The line starts one `tolvane track` per
    // clip, all at once, where --jobs starts one in all; side by side each start costs
    // more than alone (1.2 to 4 times here: page tables and their flushes, which a virtual
    // machine pays dearly, the more so the busier it is), so both are timed.
    const QString bareStarts = QStringLiteral("for i in $(seq %1); do '%2' track --help >/dev/null %3 done; wait")
                                   .arg(kCopies)
                                   .arg(QStringLiteral(TOLVANE_EXE));
    const QString startsAtOnce = bareStarts.arg(QStringLiteral("&")), startsInTurn = bareStarts.arg(QStringLiteral(";"));
    std::vector<double> wallVsParallel, cpuVsParallel, lineCpu, lineWall, trackCpuMs, ffmpegCpuMs, idleCpu;
    std::vector<double> bareTrackMs, bareFfmpegMs, atOnceMs, inTurnMs, lineStartCpu, lineFramesCpu, clipsFor;
    double loadLow = 1e9, loadHigh = 0;
    auto dotFiles = [](const QString& dir) { return QDir(dir).entryList({QStringLiteral("*.dot")}, QDir::Files).size(); };
    for (int round = 0; round < rounds; ++round) {
        loadLow = std::min(loadLow, Bench::loadNow());
        loadHigh = std::max(loadHigh, Bench::loadNow());
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        const Bench::Timed track = Bench::runProcess(
            QStringList{QStringLiteral(TOLVANE_EXE), QStringLiteral("track"), setup} + copies + QStringList{QStringLiteral("--out"), out});
        const bool outputs = dotFiles(out) == kCopies;
        const Bench::Timed decode = Bench::runProcess(decodeAll);
        const Bench::Timed readme = Bench::runProcess({QStringLiteral("/bin/bash"), QStringLiteral("-c"), inWork});
        const bool readmeOutputs = dotFiles(work + QStringLiteral("/results")) == kCopies;
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        const Bench::Timed trackFirst = Bench::runProcess(QStringList{QStringLiteral(TOLVANE_EXE), QStringLiteral("track"), setup}
                                                          + copies
                                                          + QStringList{QStringLiteral("--out"), out, QStringLiteral("--stop"),
                                                                        QStringLiteral("1")});
        const Bench::Timed readmeFirst = Bench::runProcess({QStringLiteral("/bin/bash"), QStringLiteral("-c"), inWorkFirst});
        const bool firstOutputs = dotFiles(out) == kCopies && dotFiles(work + QStringLiteral("/results")) == kCopies;
        const Bench::Timed idle = Bench::runProcess(idleLine);
        const Bench::Timed atOnce = Bench::runProcess({QStringLiteral("/bin/bash"), QStringLiteral("-c"), startsAtOnce});
        const Bench::Timed inTurn = Bench::runProcess({QStringLiteral("/bin/bash"), QStringLiteral("-c"), startsInTurn});
        const Bench::Timed bare = Bench::runProcess({QStringLiteral(TOLVANE_EXE), QStringLiteral("track"), QStringLiteral("--help")});
        const Bench::Timed bareFfmpeg = Bench::runProcess({ffmpeg, QStringLiteral("-version")});
        if (!track.ok || !outputs || !decode.ok || !readme.ok || !readmeOutputs || !trackFirst.ok || !readmeFirst.ok
            || !firstOutputs) {
            std::fprintf(stderr, "batch_bench: %s failed\n",
                         !track.ok || !outputs ? "tolvane track"
                         : !decode.ok          ? "parallel ffmpeg"
                         : !readme.ok || !readmeOutputs ? "the README's line"
                                                        : "the runs to the first frame");
            return 1;
        }
        wallVsParallel.push_back(decode.wall / track.wall);
        cpuVsParallel.push_back(track.cpu / decode.cpu);
        lineCpu.push_back(readme.cpu / track.cpu);
        lineWall.push_back(readme.wall / track.wall);
        idleCpu.push_back(idle.ok ? idle.cpu / track.cpu : 0);
        // The line's start-up beyond --jobs's and GNU parallel's, and its frames beyond
        // --jobs's frames, each over --jobs's processor time.
        lineStartCpu.push_back((readmeFirst.cpu - trackFirst.cpu - (idle.ok ? idle.cpu : 0)) / track.cpu);
        lineFramesCpu.push_back(((readme.cpu - readmeFirst.cpu) - (track.cpu - trackFirst.cpu)) / track.cpu);
        // The line costs 1.1 of --jobs once --jobs's frames outweigh ten times what the line
        // pays beyond it: the clips' length in frames where that holds, its frames costing
        // what they cost here.
        const double framesCpu = track.cpu - trackFirst.cpu, beyond = readmeFirst.cpu - trackFirst.cpu;
        clipsFor.push_back(framesCpu > 0 ? 1 + (kFrames - 1) * (beyond / 0.1 - trackFirst.cpu) / framesCpu : 0);
        atOnceMs.push_back(atOnce.ok ? 1000 * atOnce.cpu / kCopies : 0);
        inTurnMs.push_back(inTurn.ok ? 1000 * inTurn.cpu / kCopies : 0);
        bareTrackMs.push_back(bare.ok ? 1000 * bare.cpu : 0);
        bareFfmpegMs.push_back(bareFfmpeg.ok ? 1000 * bareFfmpeg.cpu : 0);
        trackCpuMs.push_back(1000 * track.cpu / (kCopies * kFrames));
        ffmpegCpuMs.push_back(1000 * decode.cpu / (kCopies * kFrames));
        loadLow = std::min(loadLow, Bench::loadNow());
        loadHigh = std::max(loadHigh, Bench::loadNow());
    }

    std::printf("clips: %d copies of %d x %d, %d frames, %d dots; %d cores; whole processes, medians of %d rounds, "
                "load %.1f-%.1f\n",
                kCopies, kWidth, kHeight, kFrames, kDots, cores, rounds, loadLow, loadHigh);
    std::printf("largest job's resident memory: %.0f MB\n", jobPeakKb / 1024.0);
    std::printf("one job (--jobs 1): start-up %.3f s, then %.2f ms per frame\n", Bench::median(startups),
                1000 * Bench::median(perFrame));
    std::printf("processor time per frame: tolvane track %.2f ms, parallel -j8 ffmpeg -threads 1 %.2f ms\n",
                Bench::median(trackCpuMs), Bench::median(ffmpegCpuMs));
    std::printf("tolvane track (--jobs default) against parallel -j8 ffmpeg -threads 1: wall %.2f (target >= 0.95), "
                "processor time %.2f\n",
                Bench::median(wallVsParallel), Bench::median(cpuVsParallel));
    std::printf("README's parallel line against tolvane track (--jobs default): processor time %.2f (target <= 1.1), "
                "wall %.2f\n",
                Bench::median(lineCpu), Bench::median(lineWall));
    std::printf("  what the line pays beyond --jobs, over --jobs's processor time: GNU parallel's own (parallel -S : true "
                "over the clips) %.2f; its other start-up (both to frame 1, less GNU parallel's) %.2f; its frames "
                "after the first %.2f\n",
                Bench::median(idleCpu), Bench::median(lineStartCpu), Bench::median(lineFramesCpu));
    std::printf("  a bare start and end (tolvane track --help): %.0f ms of processor time alone, %.0f ms each of %d one "
                "after another, %.0f ms each of %d side by side, as the line starts them (ffmpeg -version alone %.0f "
                "ms)\n",
                Bench::median(bareTrackMs), Bench::median(inTurnMs), kCopies, Bench::median(atOnceMs), kCopies,
                Bench::median(bareFfmpegMs));
    std::printf("  the line would cost 1.1 of --jobs on clips of %.0f frames or more (%.0f s at 25 fps)\n",
                Bench::median(clipsFor), Bench::median(clipsFor) / 25);
    return 0;
}
