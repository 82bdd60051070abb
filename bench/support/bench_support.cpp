/*
 * Supports the benchmarks: it starts an offscreen Qt application, makes synthetic H.264 clips of
 * moving dots, opens clips in the tracking window, and measures decoding through the program's own
 * movie reader and directly through libavcodec, along with CPU time, peak memory and result
 * digests. Most measurements run in a fresh copy of this same executable. The parent calls
 * inFreshProcess with an option such as --ffmpeg-alone or --reader-alone, sharedChild handles that
 * option in the child and prints one line of numbers, and the parent splits the last line of
 * output. measureRuns rotates three such measurements each round and reports their medians.
 * runProcess times an outside program through posix_spawn and wait4.
 */
#include "support/bench_support.h"

#include "mainwindow/mainwindow.h"
#include "platform/keys.h"
#include "platform/movie.h"
#include "state/init.h"
#include "tracking/trackingwindow.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPrinter>
#include <QProcess>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

// The process environment, which runProcess hands unchanged to the programs it spawns.
extern char** environ;

namespace Bench {

// Writes the message to stderr so a benchmark never blocks on a dialog; the other two arguments
// are ignored.
void QuietServices::MsgBox(const QString& text, int, const QString&)
{
    std::fprintf(stderr, "message: %s\n", qPrintable(text));
}

// Returns no printer, and no dialog is shown.
std::unique_ptr<QPrinter> QuietServices::OpenPrinterDialog(const QPageLayout&)
{
    return nullptr;
}

namespace {

// Called inside App's initialiser list so that the variable is set before m_app is constructed; a
// platform already chosen by the caller is kept. Returning argc by reference lets it pass straight
// on to m_app's constructor.
int& offscreenFirst(int& argc)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return argc;
}

} // namespace

// m_args is filled after m_app is built, so it holds argv as m_app's constructor left it.
App::App(int& argc, char** argv, std::unique_ptr<Services> services) : m_app(offscreenFirst(argc), argv)
{
    for (int i = 0; i < argc; ++i)
        m_args << QString::fromLocal8Bit(argv[i]);
    Keys::install();
    installServices(std::move(services));
}

// index counts from the program name at 0; a missing argument falls back to file(name).
QString App::clipPath(int index, const QString& name) const
{
    if (index >= m_args.size())
        return file(name);
    // A benchmark makes its clip where it is told: an option mistyped or asked for
    // ("--help") would become a file of that name in the current folder.
    if (m_args[index].startsWith(QLatin1Char('-'))) {
        std::fprintf(stderr, "%s: %s is not a clip path; the usage is at the top of the benchmark's source\n",
                     qPrintable(QFileInfo(m_args[0]).fileName()), qPrintable(m_args[index]));
        std::exit(2);
    }
    return m_args[index];
}

SampleScene::Layout sceneLayout(int width, int height, int dots)
{
    SampleScene::Layout l;
    l.width = width;
    l.height = height;
    l.dots = dots;
    return l;
}

// Places dot d on a 20-column grid with a small wobble. Columns run from x = 32 to width - 32; for
// example width 640 and col 19 give 32 + 19 * 576 / 19 = 608. d = 23 lands in column 3, row 1,
// with periods of 30 + 2 * 4 = 38 frames across and 34 + 3 * 5 = 49 frames down. The phase offsets
// by d keep neighbouring dots from moving in step.
QPoint manyDotCentre(int d, int f, int width, int height)
{
    constexpr int kManyCols = 20;
    constexpr double kTwoPi = 6.283185307179586;
    const int col = d % kManyCols, row = d / kManyCols;
    const int cx = 32 + col * (width - 64) / (kManyCols - 1);
    const int cy = 40 + row * (height - 80) / (kManyDots / kManyCols - 1);
    // At most 8 x 2 pi / 30 < 2 pixels a frame.
    const double px = 30.0 + (d % 7) * 4, py = 34.0 + (d % 5) * 5;
    return QPoint(cx + int(std::lround(8 * std::sin(kTwoPi * f / px + d))),
                  cy + int(std::lround(6 * std::cos(kTwoPi * f / py + 2 * d))));
}

// Starts from the scene's background with no dots, band or marker, then paints kManyDots filled
// grey discs of radius kDotRadius.
QImage manyDotsFrame(int f, int width, int height)
{
    SampleScene::Layout l = sceneLayout(width, height, 0);
    l.band = false;
    l.marker = false;
    QImage img = SampleScene::frame(l, f);
    const int r = SampleScene::kDotRadius;
    for (int d = 0; d < kManyDots; ++d) {
        const QPoint c = manyDotCentre(d, f, width, height);
        // Scans the bounding square and keeps the points within r of the centre; img.valid clips
        // discs that cross the image edge.
        for (int y = c.y() - r; y <= c.y() + r; ++y)
            for (int x = c.x() - r; x <= c.x() + r; ++x)
                if ((x - c.x()) * (x - c.x()) + (y - c.y()) * (y - c.y()) <= r * r && img.valid(x, y))
                    img.setPixel(x, y, qRgb(55, 55, 55));
    }
    return img;
}

// Writes a 25 fps H.264 clip, calling frameOf for frames 0 to frames - 1 in order. The first error
// from create, append or finish is printed with who as its prefix and returns false. The writer is
// freed on every return.
bool makeClip(const QString& path, int width, int height, int frames, const std::function<QImage(int)>& frameOf,
              const char* who)
{
    QString error;
    std::unique_ptr<MovieWriter> writer = MovieWriter::create(path, 25.0, width, height, MovieCodec::H264, &error);
    if (!writer) {
        std::fprintf(stderr, "%s: cannot make the clip: %s\n", who, qPrintable(error));
        return false;
    }
    for (int i = 0; i < frames; ++i) {
        if (!writer->append(frameOf(i), &error)) {
            std::fprintf(stderr, "%s: frame %d: %s\n", who, i, qPrintable(error));
            return false;
        }
    }
    if (!writer->finish(&error)) {
        std::fprintf(stderr, "%s: %s\n", who, qPrintable(error));
        return false;
    }
    return true;
}

bool makeSceneClip(const QString& path, const SampleScene::Layout& layout, int frames, const char* who)
{
    // The lambda holds layout by reference and is only used while makeClip runs.
    return makeClip(path, layout.width, layout.height, frames, [&layout](int f) { return SampleScene::frame(layout, f); },
                    who);
}

// Any existing file at path counts as the clip; its size and frame count are not checked. dots is
// used only in the message.
bool ensureClip(const QString& path, int width, int height, int frames, int dots,
                const std::function<QImage(int)>& frameOf, const char* who)
{
    if (QFileInfo::exists(path))
        return true;
    std::printf("%s: making a %dx%d H.264 clip of %d frames with %d dots...\n", who, width, height, frames, dots);
    // Flushed so the message shows before a long encode, even when stdout is a pipe.
    std::fflush(stdout);
    return makeClip(path, width, height, frames, frameOf, who);
}

bool ensureSceneClip(const QString& path, const SampleScene::Layout& layout, int frames, const char* who)
{
    return ensureClip(path, layout.width, layout.height, frames, layout.dots,
                      [&layout](int f) { return SampleScene::frame(layout, f); }, who);
}

bool openInTrackingWindow(const QString& path)
{
    // The Init globals below are reset after OpenVideo, using the frame size as it stands then: a
    // picture buffer of that size, zoom 1 and origin 0,0.
    if (!MainWindow::instance().OpenVideo(path))
        return false;
    TrackingWindow& w = TrackingWindow::instance();
    Init::TrackingPicture = QImage(Init::FrameSizeX, Init::FrameSizeY, QImage::Format_RGB32);
    Init::Zoom = 1.0;
    Init::FrameOrgX = Init::FrameOrgY = 0;
    w.show();
    w.PushButton8_Action();  // frame 1
    return true;
}

// Three passes of at most 50 ms each let pending show and paint events run.
void settleWindows()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

// Times seeking plus decoding through MovieReader: frame n is reached by setPosition(n / rate), so
// at 25 fps the positions are 0.04, 0.08 and so on. Returns 0 if the clip cannot be opened.
double decodeOnlyFps(const QString& path, int frames, const char* who)
{
    QString error;
    std::unique_ptr<MovieReader> reader = MovieReader::open(path, &error);
    if (!reader) {
        std::fprintf(stderr, "%s: %s\n", who, qPrintable(error));
        return 0;
    }
    const double rate = reader->frameRate();
    const int width = reader->width();
    QElapsedTimer t;
    t.start();
    int64_t checksum = 0;
    for (int n = 1; n <= frames; ++n) {
        reader->setPosition(n * (1.0 / rate));
        const QImage img = reader->picture();
        // Reads one grey value per frame, from column n % width of the top row.
        checksum += img.isNull() ? 0 : qGray(img.pixel(n % width, 0));
    }
    const double s = seconds(t);
    // Keeps the pixel reads from being optimised away.
    if (checksum < 0)
        std::printf("?\n");
    return frames / s;
}

// Elapsed nanoseconds as seconds.
double seconds(const QElapsedTimer& t)
{
    return t.nsecsElapsed() / 1e9;
}

double peakResidentMB()
{
    // The kernel's high-water mark of this program image. getrusage() would also count
    // the process this one was started from: a forked copy of it is its first memory.
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        // The line reads like "VmHWM:   51200 kB": mid(6) drops the label, and the first word is
        // kilobytes, so 51200 gives 50.0 MB.
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').value(0).toLongLong() / 1024.0;
    }
    // Fallback used when /proc cannot be read or has no VmHWM line.
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024.0;  // kilobytes on Linux
}

// User plus system time of every thread in this process, so decoder threads count too.
double processCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// CPU time of the calling thread only.
double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Demuxes the best video stream and decodes every packet of it, counting frames in *frames and
// handing each frame to use before it is released. Returns frames per wall-clock second over the
// read and decode loop alone, so opening and probing are not timed. Returns 0 on any setup
// failure.
double ffmpegDecodeFps(const QString& path, int* frames, const std::function<void(const AVFrame*)>& use, double* cpu)
{
    *frames = 0;
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, QFile::encodeName(path).constData(), nullptr, nullptr) < 0)
        return 0;
    double fps = 0;
    // si is -1 when the stream info cannot be read or there is no video stream.
    const int si = avformat_find_stream_info(fmt, nullptr) >= 0
        ? av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0)
        : -1;
    const AVCodec* codec = si >= 0 ? avcodec_find_decoder(fmt->streams[si]->codecpar->codec_id) : nullptr;
    AVCodecContext* dec = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (dec && avcodec_parameters_to_context(dec, fmt->streams[si]->codecpar) >= 0) {
        // -threads 0: as many threads as the decoder finds cores for, by frame and slice.
        dec->thread_count = 0;
        dec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
        if (avcodec_open2(dec, codec, nullptr) >= 0) {
            AVPacket* pkt = av_packet_alloc();
            AVFrame* frame = av_frame_alloc();
            // Pulls every frame the decoder has ready; the loop stops on the negative return that
            // means it needs more input or has reached the end.
            auto drain = [&] {
                while (avcodec_receive_frame(dec, frame) >= 0) {
                    ++*frames;
                    if (use)
                        use(frame);
                    av_frame_unref(frame);
                }
            };
            const double cpuBefore = processCpuSeconds();
            QElapsedTimer t;
            t.start();
            while (av_read_frame(fmt, pkt) >= 0) {
                // Packets of other streams are dropped unread by the decoder.
                if (pkt->stream_index == si) {
                    avcodec_send_packet(dec, pkt);
                    drain();
                }
                av_packet_unref(pkt);
            }
            // An empty packet flushes the frames the decoder still holds, which frame threading
            // keeps back.
            avcodec_send_packet(dec, nullptr);
            drain();
            fps = *frames / seconds(t);
            if (cpu)
                *cpu = processCpuSeconds() - cpuBefore;
            av_frame_free(&frame);
            av_packet_free(&pkt);
        }
    }
    // Both calls accept null, so they release whatever was allocated on every path past a
    // successful open.
    avcodec_free_context(&dec);
    avformat_close_input(&fmt);
    return fps;
}

// FNV-1a over the eight bytes of v, lowest first: each byte is XORed in, then the hash is
// multiplied by the 64-bit FNV prime.
void Digest::add(int64_t v)
{
    for (int i = 0; i < 8; ++i) {
        m_h ^= uint64_t(v >> (8 * i)) & 0xffu;
        m_h *= 1099511628211ull;
    }
}

// Gives the same result as count calls of add(0): XOR with a zero byte changes nothing, so only
// the multiplications remain. These are done by square-and-multiply in about log2(8 * count)
// steps; count 1 makes e 8 and factor prime^8.
void Digest::addZeros(int64_t count)
{
    // Eight zero bytes a value, each a multiplication by the prime: by the prime raised to
    // 8 x count, modulo 2^64 as the multiplications are.
    uint64_t factor = 1, base = 1099511628211ull;
    for (uint64_t e = uint64_t(count) * 8; e; e >>= 1) {
        if (e & 1)
            factor *= base;
        base *= base;
    }
    m_h *= factor;
}

// Hashes the byte count first, then each byte as its own value, with the whole file read into
// memory; a file that cannot be opened gives 0.
uint64_t fileDigest(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    Digest d;
    const QByteArray bytes = f.readAll();
    d.add(bytes.size());
    for (const char c : bytes)
        d.add(static_cast<unsigned char>(c));
    return d.value();
}

// Sorts a copy; an even count gives the upper middle value, so {1, 2, 3, 4} gives 3. Empty gives
// 0.
double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Returns -1 when argv is not one of its options, otherwise an exit code. --ffmpeg-alone decodes
// each listed clip in turn and prints the total frames, the decode seconds (frames / fps recovers
// each clip's time) and the CPU seconds. --reader-alone takes a clip and a frame count and prints
// decodeOnlyFps.
int sharedChild(int argc, char** argv)
{
    if (argc < 2)
        return -1;
    const QByteArray what = argv[1];
    if (what == "--ffmpeg-alone" && argc >= 3) {
        double seconds = 0, cpu = 0;
        int total = 0;
        for (int i = 2; i < argc; ++i) {
            int frames = 0;
            double used = 0;
            const double fps = ffmpegDecodeFps(QString::fromLocal8Bit(argv[i]), &frames, {}, &used);
            // Also fails on NaN.
            if (!(fps > 0))
                return 1;
            seconds += frames / fps;
            cpu += used;
            total += frames;
        }
        std::printf("%d %.9f %.9f\n", total, seconds, cpu);
        return 0;
    }
    if (what == "--reader-alone" && argc == 4) {
        const double fps = decodeOnlyFps(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]), "reader");
        std::printf("%.6f\n", fps);
        return fps > 0 ? 0 : 1;
    }
    return -1;
}

void printRunReport(const RunReport& r)
{
    // Fields follow the order freshRun parses: frames, seconds, CPU, a 16-digit hex digest, peak
    // MB, then any extras.
    std::printf("%d %.9f %.9f %016llx %.1f", r.frames, r.seconds, r.cpu, static_cast<unsigned long long>(r.digest),
                r.peakMB);
    for (const int64_t v : r.extras)
        std::printf(" %lld", static_cast<long long>(v));
    std::printf("\n");
    std::fflush(stdout);
}

// Runs this executable again with args, passing its stderr through to ours and waiting with no
// timeout. Returns the words of the last nonempty stdout line, so earlier lines such as
// clip-making messages are skipped. A crash or a nonzero exit gives an empty list.
QStringList inFreshProcess(const QStringList& args, const char* who)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), args);
    if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        std::fprintf(stderr, "%s: %s in a fresh process failed\n", who, qPrintable(args.value(0)));
        return {};
    }
    const QStringList lines = QString::fromLocal8Bit(child.readAllStandardOutput()).trimmed().split(QLatin1Char('\n'));
    return lines.back().trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

double ffmpegFreshFps(const QStringList& clips, int* frames, const char* who, double* cpu)
{
    *frames = 0;
    const QStringList got = inFreshProcess(QStringList{QStringLiteral("--ffmpeg-alone")} + clips, who);
    const double seconds = got.value(1).toDouble();
    // Needs exactly three words; fps is total frames over summed decode seconds, so 250 frames in
    // 2.5 s gives 100.
    if (got.size() != 3 || !(seconds > 0))
        return 0;
    *frames = got[0].toInt();
    if (cpu)
        *cpu = got[2].toDouble();
    return *frames / seconds;
}

namespace {

// Parses a printRunReport line of at least five words, and succeeds only if the digest parses as
// hex and seconds are positive. r is filled even when it fails.
bool freshRun(const QStringList& args, const char* who, RunReport* r)
{
    const QStringList got = inFreshProcess(args, who);
    if (got.size() < 5)
        return false;
    bool hex = false;
    r->frames = got[0].toInt();
    r->seconds = got[1].toDouble();
    r->cpu = got[2].toDouble();
    r->digest = got[3].toULongLong(&hex, 16);
    r->peakMB = got[4].toDouble();
    r->extras.clear();
    for (int i = 5; i < got.size(); ++i)
        r->extras.push_back(got[i].toLongLong());
    return hex && r->seconds > 0;
}

} // namespace

// Each round runs three fresh processes: ffmpeg decoding, MovieReader decoding and the benchmark
// itself through runArgs. frames and extras come from the last round, and peakMB is the highest
// seen.
RunFigures measureRuns(const QString& clip, int clipFrames, const char* who, const QStringList& runArgs, int rounds)
{
    RunFigures out;
    out.ok = true;
    std::vector<double> runs, readers, ffmpegs, perReader, perFfmpeg, runCpu, ffmpegCpu;
    for (int round = 0; round < rounds && out.ok; ++round) {
        double ff = 0, reader = 0, fps = 0, ffCpu = 0;
        int ffFrames = 0;
        RunReport r;
        for (int turn = 0; turn < 3; ++turn) {
            // Rotates the order by round: round 0 runs ffmpeg, reader, run; round 1 runs reader,
            // run, ffmpeg; round 2 runs run, ffmpeg, reader. No measurement always goes first.
            switch ((turn + round) % 3) {
            case 0:
                ff = ffmpegFreshFps({clip}, &ffFrames, who, &ffCpu);
                break;
            case 1: {
                const QStringList got = inFreshProcess(
                    {QStringLiteral("--reader-alone"), clip, QString::number(clipFrames)}, who);
                reader = got.value(0).toDouble();
                break;
            }
            default:
                if (freshRun(runArgs, who, &r))
                    fps = r.frames / r.seconds;
                break;
            }
        }
        // A failed measurement ends the loop after this round, whose zeros still enter the
        // medians.
        out.ok = ff > 0 && reader > 0 && fps > 0;
        out.frames = r.frames;
        out.extras = r.extras;
        out.peakMB = std::max(out.peakMB, r.peakMB);
        runs.push_back(fps);
        readers.push_back(reader);
        ffmpegs.push_back(ff);
        // Ratios are taken within a round and then their median is used, which need not equal the
        // ratio of the medians.
        perReader.push_back(reader > 0 ? fps / reader : 0);
        perFfmpeg.push_back(ff > 0 ? fps / ff : 0);
        // Milliseconds of CPU per frame: 2.0 s over 500 frames gives 4.
        runCpu.push_back(r.frames > 0 ? 1000 * r.cpu / r.frames : 0);
        ffmpegCpu.push_back(ffFrames > 0 ? 1000 * ffCpu / ffFrames : 0);
        // Cleared when a round's digest differs from the previous round's.
        out.repeatable = out.repeatable && (round == 0 || r.digest == out.digest);
        out.digest = r.digest;
    }
    out.run = median(runs);
    out.reader = median(readers);
    out.ffmpeg = median(ffmpegs);
    out.runPerReader = median(perReader);
    out.runPerFfmpeg = median(perFfmpeg);
    out.runCpuMs = median(runCpu);
    out.ffmpegCpuMs = median(ffmpegCpu);
    return out;
}

bool checkResults(const char* who, const char* mode, uint64_t clip, uint64_t results,
                  const std::vector<Expectation>& stored)
{
    // The first stored entry with the same mode text and clip digest decides the result.
    for (const Expectation& e : stored) {
        if (QLatin1String(e.mode) != QLatin1String(mode) || e.clip != clip)
            continue;
        const bool same = e.results == results;
        std::printf("%s results:  %s (digest %016llx)\n", mode,
                    same ? "equal to the stored expectation" : "DIFFER FROM THE STORED EXPECTATION",
                    static_cast<unsigned long long>(results));
        if (!same)
            std::fprintf(stderr, "%s: the %s results differ from those stored for this clip\n", who, mode);
        return same;
    }
    // With no entry, both digests are printed so they can be stored, and the check passes.
    std::printf("%s results:  no stored expectation for this clip %016llx (digest %016llx)\n", mode,
                static_cast<unsigned long long>(clip), static_cast<unsigned long long>(results));
    return true;
}

namespace {

// Monotonic, so changes to the wall clock do not affect intervals.
double monotonicNow()
{
    timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

} // namespace

// Spawns args[0] as a path, with no PATH search. Stdin comes from /dev/null, stdout goes to output
// (truncated) or /dev/null, and stderr is discarded. wait4 supplies that child's own CPU time and
// peak resident size. The wall time includes the spawn. A failed spawn or wait returns t as
// default-constructed.
Timed runProcess(const QStringList& args, const QString& output)
{
    std::vector<QByteArray> bytes;
    for (const QString& a : args)
        bytes.push_back(QFile::encodeName(a));
    std::vector<char*> argv;
    // argv points into bytes, which must stay alive and unresized until the spawn.
    for (QByteArray& b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const QByteArray out = output.isEmpty() ? QByteArray("/dev/null") : QFile::encodeName(output);
    posix_spawn_file_actions_addopen(&actions, 1, out.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    Timed t;
    const double start = monotonicNow();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return t;
    int status = 0;
    rusage u {};
    if (wait4(pid, &status, 0, &u) != pid)
        return t;
    t.wall = monotonicNow() - start;
    t.cpu = double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    t.peakMB = u.ru_maxrss / 1024.0;
    t.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return t;
}

Timed ffmpegProcess(const QString& ffmpeg, const QString& clip, int threads)
{
    // Decodes into ffmpeg's null output, so mostly decoding is timed; -nostdin stops it from
    // reading the terminal.
    return runProcess({ffmpeg, QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                       QStringLiteral("-threads"), QString::number(threads), QStringLiteral("-i"), clip,
                       QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")});
}

// First field of /proc/loadavg, the one-minute load average; 0 when it cannot be read.
double loadNow()
{
    double load = 0;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1)
            load = 0;
        std::fclose(f);
    }
    return load;
}

} // namespace Bench
