// What `tolvane track` gets out of a machine. Makes a 720p clip (1280 x 720, 500 frames,
// H.264) of ten dark dots over a textured background, copies it eight times, writes a
// dot set-up of the ten dots on its first frame, and prints total frames per second of
//   (a) `tolvane track SETUP CLIP1..CLIP8 --jobs CORES`: every clip opened, its dots
//       placed and tracked through every frame, and its data file saved;
//   (b) FFmpeg decoding the eight clips one after another as `ffmpeg -threads 0 -i CLIP
//       -f null -` does each;
// and (a)/(b), target >= 1.0: the batch of tracking runs keeps up with the fastest
// decoding of the same clips. It also prints the largest resident memory of one job,
// which stays that of one run whatever the number of clips, and what one job costs with
// --jobs 1: its start-up (opening the video and placing the dots on its first frame,
// from eight clips tracked to frame 1 against one) and each frame after. Last, the
// README's GNU parallel line (one process per clip, taken from the README as written)
// against --jobs CORES: the processor time of all its processes over that of the
// command's, target <= 1.1, and the same line without its --threads 1 for comparison.
// Usage: batch_bench [CLIP] - with a path, the clip is made there once and reused.
#include "datafiles/trackedfile.h"
#include "support/bench_support.h"
#include "support/sample_scene.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>
#include <sys/resource.h>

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

double cpuSeconds(int who)
{
    rusage u {};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    if (const int child = Bench::sharedChild(argc, argv); child >= 0)
        return child;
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

    // Rounds of (b) then (a), the ratio taken within each round so that both sides saw the
    // same load; (b) comes first so that both find the clips in the page cache.
    constexpr int kRounds = 3;
    std::vector<double> trackRates, ffmpegRates, ratios;
    double ffmpegCpu = 0, trackCpu = 0;
    long jobPeakKb = 0;
    for (int round = 0; round < kRounds; ++round) {
        // Each clip in a fresh process, as the `ffmpeg` command decodes it: a decode in a
        // process that decoded before is faster.
        const double ffmpegBefore = cpuSeconds(RUSAGE_CHILDREN);
        double ffmpegSeconds = 0;
        int decoded = 0;
        for (const QString& c : copies) {
            int frames = 0;
            const double fps = Bench::ffmpegFreshFps({c}, &frames, "batch_bench");
            if (!(fps > 0))
                return 1;
            ffmpegSeconds += frames / fps;
            decoded += frames;
        }
        ffmpegCpu += cpuSeconds(RUSAGE_CHILDREN) - ffmpegBefore;
        const double childrenBefore = cpuSeconds(RUSAGE_CHILDREN);
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        QProcess track;
        // The command's own lines only in the first round.
        track.setProcessChannelMode(round == 0 ? QProcess::ForwardedErrorChannel : QProcess::SeparateChannels);
        QElapsedTimer clock;
        clock.start();
        track.start(QStringLiteral(TOLVANE_EXE), QStringList{QStringLiteral("track"), setup} + copies
                                                     + QStringList{QStringLiteral("--out"), out, QStringLiteral("--jobs"),
                                                                   QString::number(cores)});
        while (track.state() != QProcess::NotRunning && !track.waitForFinished(20))
            jobPeakKb = std::max(jobPeakKb, jobsPeakKb(track.processId()));
        if (track.exitStatus() != QProcess::NormalExit || track.exitCode() != 0) {
            std::fprintf(stderr, "batch_bench: tolvane track failed (exit %d)\n", track.exitCode());
            return 1;
        }
        const double trackSeconds = Bench::seconds(clock);
        trackCpu += cpuSeconds(RUSAGE_CHILDREN) - childrenBefore;
        if (QDir(out).entryList({QStringLiteral("*.dot")}, QDir::Files).size() != kCopies) {
            std::fprintf(stderr, "batch_bench: not every clip has its output\n");
            return 1;
        }
        trackRates.push_back(kCopies * kFrames / trackSeconds);
        ffmpegRates.push_back(decoded / ffmpegSeconds);
        ratios.push_back(trackRates.back() / ffmpegRates.back());
    }
    // One job at a time: wall-clock seconds of the command on `clips` up to `stop`.
    auto timed = [&](const QStringList& clips, int stop) {
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        QStringList args = QStringList{QStringLiteral("track"), setup} + clips
            + QStringList{QStringLiteral("--out"), out, QStringLiteral("--jobs"), QStringLiteral("1")};
        if (stop > 0)
            args << QStringLiteral("--stop") << QString::number(stop);
        QProcess p;
        p.setProcessChannelMode(QProcess::SeparateChannels);
        QElapsedTimer clock;
        clock.start();
        p.start(QStringLiteral(TOLVANE_EXE), args);
        if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            return -1.0;
        return Bench::seconds(clock);
    };
    std::vector<double> startups, perFrame;
    for (int round = 0; round < kRounds; ++round) {
        const double one = timed(copies.mid(0, 1), 1), all = timed(copies, 1), whole = timed(copies.mid(0, 1), 0);
        if (one < 0 || all < 0 || whole < 0) {
            std::fprintf(stderr, "batch_bench: tolvane track --jobs 1 failed\n");
            return 1;
        }
        startups.push_back((all - one) / (kCopies - 1));
        perFrame.push_back((whole - one) / (kFrames - 1));
    }

    std::printf("clips: %d copies of %d x %d, %d frames, %d dots; %d cores (figures taken on a shared machine, "
                "medians of %d rounds)\n",
                kCopies, kWidth, kHeight, kFrames, kDots, cores, kRounds);
    std::printf("ffmpeg -threads 0, one clip after another: %.1f frames/s\n", Bench::median(ffmpegRates));
    std::printf("tolvane track --jobs %d:                   %.1f frames/s\n", cores, Bench::median(trackRates));
    // Processor time per frame does not depend on how many cores others leave free.
    std::printf("processor time per frame: ffmpeg %.2f ms, tolvane track %.2f ms (every job, start-up included)\n",
                1000 * ffmpegCpu / (kRounds * kCopies * kFrames), 1000 * trackCpu / (kRounds * kCopies * kFrames));
    std::printf("largest job's resident memory: %.0f MB\n", jobPeakKb / 1024.0);
    std::printf("one job (--jobs 1): start-up %.3f s, then %.2f ms per frame\n", Bench::median(startups),
                1000 * Bench::median(perFrame));
    std::printf("tolvane track / ffmpeg -threads 0: %.2f (target >= 1.0)\n", Bench::median(ratios));

    // The README's parallel line in a folder laid out as it expects.
    const QString line = readmeParallelLine();
    if (line.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("parallel")).isEmpty()) {
        std::fprintf(stderr, "batch_bench: no GNU parallel, or no parallel line in the README\n");
        return 1;
    }
    const QString work = app.file(QStringLiteral("parallel"));
    QDir(work).removeRecursively();
    QDir(work).mkpath(QStringLiteral("build-release"));
    QDir(work).mkpath(QStringLiteral("videos"));
    QFile::link(QStringLiteral(TOLVANE_EXE), work + QStringLiteral("/build-release/tolvane"));
    QFile::copy(setup, work + QStringLiteral("/setup.dot"));
    for (int i = 0; i < kCopies; ++i)
        QFile::link(copies[i], work + QStringLiteral("/videos/clip%1.mp4").arg(i + 1));
    // Processor time of the line's every process (bash, parallel, each tolvane), per round.
    auto parallelCpu = [&](const QString& script) {
        QDir(work + QStringLiteral("/results")).removeRecursively();
        const double before = cpuSeconds(RUSAGE_CHILDREN);
        QProcess p;
        p.setWorkingDirectory(work);
        p.setProcessChannelMode(QProcess::SeparateChannels);
        p.start(QStringLiteral("bash"), {QStringLiteral("-c"), script});
        if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0
            || QDir(work + QStringLiteral("/results")).entryList({QStringLiteral("*.dot")}, QDir::Files).size() != kCopies) {
            std::fprintf(stderr, "batch_bench: the parallel line failed: %s\n", p.readAllStandardError().constData());
            return -1.0;
        }
        return cpuSeconds(RUSAGE_CHILDREN) - before;
    };
    std::vector<double> asWritten, withoutThreads, commandCpu;
    QString oldLine = line;
    oldLine.replace(QStringLiteral(" --threads 1"), QString());
    for (int round = 0; round < kRounds; ++round) {
        const double childrenBefore = cpuSeconds(RUSAGE_CHILDREN);
        QDir(out).removeRecursively();
        QProcess track;
        track.setProcessChannelMode(QProcess::SeparateChannels);
        track.start(QStringLiteral(TOLVANE_EXE), QStringList{QStringLiteral("track"), setup} + copies
                                                     + QStringList{QStringLiteral("--out"), out, QStringLiteral("--jobs"),
                                                                   QString::number(cores)});
        if (!track.waitForFinished(-1) || track.exitCode() != 0)
            return 1;
        commandCpu.push_back(cpuSeconds(RUSAGE_CHILDREN) - childrenBefore);
        asWritten.push_back(parallelCpu(line));
        withoutThreads.push_back(parallelCpu(oldLine));
        if (asWritten.back() < 0 || withoutThreads.back() < 0)
            return 1;
    }
    const double command = Bench::median(commandCpu);
    std::printf("processor time, %d clips: tolvane track --jobs %d %.2f s; README's parallel line %.2f s; the line "
                "without --threads 1 %.2f s (%.2f)\n",
                kCopies, cores, command, Bench::median(asWritten), Bench::median(withoutThreads),
                Bench::median(withoutThreads) / command);
    std::printf("README's parallel line / tolvane track --jobs %d, processor time: %.2f (target <= 1.1)\n", cores,
                Bench::median(asWritten) / command);
    return 0;
}
