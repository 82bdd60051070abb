// How fast the movie reader serves frames, against FFmpeg used plainly on the same clip.
// Makes its own clip (1280 x 720, 500 frames, H.264, B-frames, one key frame every 250 at
// most: the encoder puts more where the scene asks, at frames 134, 267, 300, 400 and 450 of
// the clip it makes here), then prints frames per second for
//   (a) the reader stepping forward through n x (1 / rate), to RGB32 pictures,
//   (b) FFmpeg decoding the clip in one loop and converting each frame to RGB32, with the
//       same decoder and conversion threads,
//   (c) the reader stepping backward through the last 250 frames,
//   (d) the reader stepping forward with ten 64 x 64 regions of each frame asked for, as a
//       tracking run whose frames are not shown asks,
// the mean time of a random fetch against the time to decode one GOP, and the ratio
// (a)/(b). Targets: (a)/(b) >= 0.9, a random fetch under one GOP's decode time. Random
// fetches run with the cache off, so that each one is a real seek and decode.
// Then stepping back against a fixed reference, as whole processes in interleaved pairs:
//   (e) a fresh process of this program opens the clip, plays it forward once as a user
//       does (every frame a picture), and steps back through its last 250 frames, that
//       pass timed; beside it a cold process steps back at once after opening;
//   (f) `ffmpeg -threads 0 -i CLIP -f null -`, a whole process: its forward rate is the
//       reference;
// and prints the medians of the pairs' ratios of (e)'s backward rate to (f)'s forward rate
// (target >= 0.6, warm), of their processor time per frame, and the packets (e) decoded per
// frame shown, from the reader's own counters (target <= 1.6).
// Usage: video_bench [--pairs N] [CLIP] - with a path, the clip is made there once and reused.
#include "platform/movie.h"
#include "support/bench_support.h"

#include <QElapsedTimer>
#include <QStandardPaths>
#include <QFileInfo>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <random>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <sys/resource.h>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kFrames = 500;
constexpr int kGop = 250;

// The frame number in 12 black or white cells of 40 x 40 pixels, top left.
constexpr int kCell = 40;

void drawNumber(QPainter& p, int n)
{
    for (int bit = 0; bit < 12; ++bit)
        p.fillRect((bit % 4) * kCell, (bit / 4) * kCell, kCell, kCell, (n >> bit) & 1 ? Qt::white : Qt::black);
}

int readNumber(const QImage& img)
{
    int n = 0;
    for (int bit = 0; bit < 12; ++bit) {
        const QRgb c = img.pixel((bit % 4) * kCell + kCell / 2, (bit / 4) * kCell + kCell / 2);
        if (qGreen(c) > 128)
            n |= 1 << bit;
    }
    return img.isNull() ? -1 : n;
}

// A scene with detail and motion, so that decoding costs what it costs on real video;
// the frame's number sits in the top-left corner to check what the reader serves.
QImage sceneFrame(const QImage& texture, int n)
{
    QImage img = texture.copy((n * 3) % (texture.width() - kWidth), (n * 2) % (texture.height() - kHeight),
                              kWidth, kHeight);
    QPainter p(&img);
    drawNumber(p, n);
    return img;
}

QImage makeTexture()
{
    QImage tex(kWidth + 400, kHeight + 300, QImage::Format_RGB32);
    tex.fill(QColor(90, 110, 100));
    QPainter p(&tex);
    p.setRenderHint(QPainter::Antialiasing);
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> x(0, tex.width()), y(0, tex.height()), r(4, 60), c(0, 255);
    for (int i = 0; i < 1500; ++i) {
        p.setBrush(QColor(c(rng), c(rng), c(rng)));
        p.setPen(QColor(c(rng), c(rng), c(rng)));
        const int rad = r(rng);
        p.drawEllipse(QPoint(x(rng), y(rng)), rad, rad / 2 + 2);
    }
    return tex;
}

// FFmpeg on its own: demux, decode, convert each frame to RGB32 into one buffer, nothing
// else; the converter with as many threads as the reader gives it.
double plainFfmpegFps(const QString& path, int* frames)
{
    AVFrame* rgb = av_frame_alloc();
    rgb->format = AV_PIX_FMT_RGB32;
    rgb->width = kWidth;
    rgb->height = kHeight;
    av_frame_get_buffer(rgb, 0);
    const int threads = MovieReader::conversionThreads();
    SwsContext* sws = nullptr;
    const double fps = Bench::ffmpegDecodeFps(path, frames, [&](const AVFrame* frame) {
        if (!sws) {
            sws = sws_alloc_context();
            av_opt_set_int(sws, "srcw", frame->width, 0);
            av_opt_set_int(sws, "srch", frame->height, 0);
            av_opt_set_int(sws, "src_format", frame->format, 0);
            av_opt_set_int(sws, "dstw", kWidth, 0);
            av_opt_set_int(sws, "dsth", kHeight, 0);
            av_opt_set_int(sws, "dst_format", AV_PIX_FMT_RGB32, 0);
            av_opt_set_int(sws, "sws_flags", SWS_BICUBIC, 0);
            av_opt_set_int(sws, "threads", threads, 0);
            if (sws_init_context(sws, nullptr, nullptr) < 0)
                return;
        }
        if (threads > 1)
            sws_scale_frame(sws, rgb, frame);
        else
            sws_scale(sws, frame->data, frame->linesize, 0, frame->height, rgb->data, rgb->linesize);
    });
    sws_freeContext(sws);
    av_frame_free(&rgb);
    return fps;
}

} // namespace

namespace {

// Pages the process has faulted in so far.
long minorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// (e) in this process: the clip opened, played forward once when `warm`, and stepped back
// through its last kGop frames. Prints "frames seconds cpu packets wrong seeks peakMB" for
// the backward pass alone.
int stepBackChild(const QString& path, bool warm)
{
    QString error;
    auto movie = MovieReader::open(path, &error);
    if (!movie) {
        std::fprintf(stderr, "video_bench: %s\n", qPrintable(error));
        return 1;
    }
    const double rate = movie->frameRate();
    const int frames = movie->frameCount();
    int wrong = 0;
    if (warm) {
        for (int n = 0; n < frames; ++n) {
            movie->setPosition(n * (1.0 / rate));
            wrong += readNumber(movie->picture()) != n;
        }
    }
    const MovieReader::Counters before = movie->counters();
    const double cpuBefore = Bench::processCpuSeconds();
    QElapsedTimer t;
    t.start();
    int shown = 0;
    for (int n = frames - 1; n >= frames - kGop && n >= 0; --n, ++shown) {
        movie->setPosition(n * (1.0 / rate));
        wrong += readNumber(movie->picture()) != n;
    }
    const double seconds = Bench::seconds(t);
    const double cpu = Bench::processCpuSeconds() - cpuBefore;
    const MovieReader::Counters after = movie->counters();
    std::printf("%d %.9f %.9f %lld %d %lld %.1f\n", shown, seconds, cpu,
                static_cast<long long>(after.packetsDecoded - before.packetsDecoded), wrong,
                static_cast<long long>(after.seeks - before.seeks), Bench::peakResidentMB());
    return wrong ? 1 : 0;
}

struct StepBack {
    int frames = 0;
    double seconds = 0, cpu = 0;
    long long packets = 0, seeks = 0;
    double peakMB = 0;
    bool ok = false;
};

StepBack stepBackFresh(const QString& path, bool warm)
{
    StepBack b;
    const QStringList got = Bench::inFreshProcess(
        {QStringLiteral("--step-back"), path, warm ? QStringLiteral("warm") : QStringLiteral("cold")}, "video_bench");
    if (got.size() != 7)
        return b;
    b.frames = got[0].toInt();
    b.seconds = got[1].toDouble();
    b.cpu = got[2].toDouble();
    b.packets = got[3].toLongLong();
    b.seeks = got[5].toLongLong();
    b.peakMB = got[6].toDouble();
    b.ok = b.frames > 0 && b.seconds > 0 && got[4].toInt() == 0;
    return b;
}

// (e) against (f), `pairs` times in turn.
bool stepBackPairs(const QString& path, int pairs)
{
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty()) {
        std::fprintf(stderr, "video_bench: no ffmpeg on the path\n");
        return false;
    }
    QString error;
    int clipFrames = 0;
    {
        auto movie = MovieReader::open(path, &error);
        clipFrames = movie ? movie->frameCount() : 0;
    }
    if (clipFrames <= 0)
        return false;
    std::vector<double> warmWall, warmCpu, coldWall, coldCpu, warmPackets, coldPackets, warmSeeks, coldSeeks;
    double loadLow = 1e9, loadHigh = 0, peak = 0;
    for (int i = 0; i < pairs; ++i) {
        loadLow = std::min(loadLow, Bench::loadNow());
        loadHigh = std::max(loadHigh, Bench::loadNow());
        const StepBack warm = stepBackFresh(path, true);
        const Bench::Timed base = Bench::ffmpegProcess(ffmpeg, path);
        const StepBack cold = stepBackFresh(path, false);
        const Bench::Timed base2 = Bench::ffmpegProcess(ffmpeg, path);
        if (!warm.ok || !cold.ok || !base.ok || !base2.ok) {
            std::fprintf(stderr, "video_bench: a pair of the backward pass failed\n");
            return false;
        }
        const double ffRate = clipFrames / base.wall, ffRate2 = clipFrames / base2.wall;
        const double ffCpu = base.cpu / clipFrames, ffCpu2 = base2.cpu / clipFrames;
        warmWall.push_back(warm.frames / warm.seconds / ffRate);
        warmCpu.push_back(warm.cpu / warm.frames / ffCpu);
        coldWall.push_back(cold.frames / cold.seconds / ffRate2);
        coldCpu.push_back(cold.cpu / cold.frames / ffCpu2);
        warmPackets.push_back(double(warm.packets) / warm.frames);
        coldPackets.push_back(double(cold.packets) / cold.frames);
        warmSeeks.push_back(double(warm.seeks));
        coldSeeks.push_back(double(cold.seeks));
        peak = std::max(peak, warm.peakMB);
        loadLow = std::min(loadLow, Bench::loadNow());
        loadHigh = std::max(loadHigh, Bench::loadNow());
    }
    std::printf("stepping back %d frames against ffmpeg -threads 0 -i CLIP -f null - (forward, whole process), "
                "%d interleaved pairs, load %.1f-%.1f:\n",
                kGop, pairs, loadLow, loadHigh);
    std::printf("(e) warm (played forward first): %.2f of ffmpeg's rate (target >= 0.6), processor time a frame "
                "%.2f of ffmpeg's, %.2f packets a frame shown (target <= 1.6), %.0f seeks, peak %.0f MB\n",
                Bench::median(warmWall), Bench::median(warmCpu), Bench::median(warmPackets),
                Bench::median(warmSeeks), peak);
    std::printf("(e) cold (first pass after opening): %.2f of ffmpeg's rate, processor time a frame %.2f of "
                "ffmpeg's, %.2f packets a frame shown, %.0f seeks\n",
                Bench::median(coldWall), Bench::median(coldCpu), Bench::median(coldPackets),
                Bench::median(coldSeeks));
    return true;
}

} // namespace


int main(int argc, char** argv)
{
    // The backward pass in a process of its own, as the program's: before anything the
    // benchmark itself sets up.
    if (argc == 4 && std::strcmp(argv[1], "--step-back") == 0) {
        Bench::App child(argc, argv);
        return stepBackChild(QString::fromLocal8Bit(argv[2]), std::strcmp(argv[3], "warm") == 0);
    }
    int pairs = 7;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--pairs") == 0) {
            pairs = std::max(1, std::atoi(argv[i + 1]));
            for (int j = i; j + 2 <= argc; ++j)
                argv[j] = argv[j + 2];
            argc -= 2;
            break;
        }
    }
#ifdef __GLIBC__
    // Each side is timed in a reader of its own after the same warm-up round, with the
    // allocator holding the memory of the round before. Left to itself, glibc gives a
    // closed reader's frame buffers back to the system (they lie above its thresholds for
    // mapping and trimming), and a backward pass, whose window keeps some 150 frames as
    // decoded, then faulted in 200 MB of fresh pages each time (50,000 faults) where a
    // forward run cycles through a few buffers. A reader kept open reuses its decoder's
    // buffers from pass to pass; the faults of the pass are printed below.
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
#endif
    Bench::App app(argc, argv);
    if (!app.ready())
        return 1;
    const QString path = app.clipPath(1, QStringLiteral("bench.mp4"));
    QString error;
    if (!QFileInfo::exists(path)) {
        std::printf("video_bench: making a %dx%d H.264 clip of %d frames (GOP %d)...\n", kWidth, kHeight, kFrames,
                    kGop);
        std::fflush(stdout);
        const QImage texture = makeTexture();
        MovieWriter::Options options;
        options.gopSize = kGop;
        options.maxBFrames = 3;
        options.quality = 20;
        auto writer = MovieWriter::create(path, 25.0, kWidth, kHeight, MovieCodec::H264, options, &error);
        bool made = writer != nullptr;
        for (int n = 0; made && n < kFrames; ++n)
            made = writer->append(sceneFrame(texture, n), &error);
        if (!made || !writer->finish(&error)) {
            std::fprintf(stderr, "video_bench: cannot make the clip: %s\n", qPrintable(error));
            return 1;
        }
    }

    // The machine may be busy with other work: (a), (b) and (c) are measured in turns, the
    // rates shown are the best of the runs and the ratios the median of each run's ratio,
    // so that both sides of a ratio saw the same load. A first round of all of them is not
    // counted: every side is timed after the same warm-up pass, the file in the page cache
    // and the allocator holding memory from a decode like its own.
    constexpr int kRuns = 5;
    std::vector<double> ratioAB, ratioCA;
    int plainFrames = 0;
    int wrong = 0;
    double plain = 0, forward = 0, backward = 0, regionsFps = 0, fetchMs = 1e300;
    MovieReader::Counters rc;
    MovieReader::Counters bc;
    long backFaults = 0;
    for (int run = -1; run < kRuns; ++run) {
        const bool counted = run >= 0;
        const double plainRun = plainFfmpegFps(path, &plainFrames);
        if (counted)
            plain = std::max(plain, plainRun);

        // (a)
        auto movie = MovieReader::open(path, &error);
        if (!movie) {
            std::fprintf(stderr, "video_bench: %s\n", qPrintable(error));
            return 1;
        }
        const double rate = movie->frameRate();
        QElapsedTimer t;
        t.start();
        for (int n = 0; n < kFrames; ++n) {
            movie->setPosition(n * (1.0 / rate));
            const QImage img = movie->picture();
            wrong += readNumber(img) != n;
        }
        const double forwardRun = kFrames / Bench::seconds(t);
        if (counted) {
            forward = std::max(forward, forwardRun);
            ratioAB.push_back(forwardRun / plainRun);
        }
        movie.reset();

        // (d)
        auto parts = MovieReader::open(path, &error);
        std::vector<QRect> regions;
        for (int i = 0; i < 10; ++i)
            regions.emplace_back(40 + i * 117, 60 + (i * 151) % 560, 64, 64);
        QImage into;
        t.start();
        for (int n = 0; n < kFrames; ++n) {
            parts->setPosition(n * (1.0 / rate));
            wrong += !parts->pictureRegions(regions, into);
        }
        if (counted)
            regionsFps = std::max(regionsFps, kFrames / Bench::seconds(t));
        rc = parts->counters();
        parts.reset();

        // (c)
        auto back = MovieReader::open(path, &error);
        const long faultsBefore = minorFaults();
        t.start();
        for (int n = kFrames - 1; n >= kFrames - kGop; --n) {
            back->setPosition(n * (1.0 / rate));
            const QImage img = back->picture();
            wrong += readNumber(img) != n;
        }
        const double backwardRun = kGop / Bench::seconds(t);
        if (counted) {
            backward = std::max(backward, backwardRun);
            ratioCA.push_back(backwardRun / forwardRun);
        }
        bc = back->counters();
        backFaults = minorFaults() - faultsBefore;
        back.reset();

        // Random fetches, each a real seek and decode: no cache to answer from.
        auto random = MovieReader::open(path, &error);
        random->setCacheLimit(0);
        std::mt19937 rng(42 + run);
        std::uniform_int_distribution<int> pick(0, kFrames - 1);
        constexpr int kFetches = 30;
        t.start();
        for (int i = 0; i < kFetches; ++i) {
            const int n = pick(rng);
            random->setPosition(n * (1.0 / rate));
            const QImage img = random->picture();
            wrong += readNumber(img) != n;
        }
        if (counted)
            fetchMs = std::min(fetchMs, Bench::seconds(t) * 1000 / kFetches);
    }
    const double gopMs = kGop / plain * 1000;
    const double ab = Bench::median(ratioAB);
    const double ca = Bench::median(ratioCA);

    std::printf("frames checked wrong:            %d\n", wrong);
    std::printf("(b) plain FFmpeg decode+RGB32:   %8.1f fps (%d frames, %d conversion threads)\n", plain,
                plainFrames, MovieReader::conversionThreads());
    std::printf("(a) reader stepping forward:     %8.1f fps\n", forward);
    std::printf("(d) reader forward, regions only: %8.1f fps  (%lld by parts, %lld whole)\n", regionsFps,
                static_cast<long long>(rc.partConversions), static_cast<long long>(rc.conversions));
    std::printf("(c) reader stepping backward:    %8.1f fps  (c)/(a) = %.2f\n", backward, ca);
    std::printf("    backward: %lld seeks, %lld packets decoded, %lld conversions, %lld cache hits\n",
                static_cast<long long>(bc.seeks), static_cast<long long>(bc.packetsDecoded),
                static_cast<long long>(bc.conversions), static_cast<long long>(bc.cacheHits));
    std::printf("    backward: %ld pages faulted in (the last run)\n", backFaults);
    std::printf("random fetch:                    %8.1f ms mean; one GOP decodes in %.1f ms\n", fetchMs, gopMs);
    std::printf("(a)/(b) = %.3f, target >= 0.9\n", ab);
    std::fflush(stdout);
    const bool stepped = stepBackPairs(path, pairs);
    return wrong || !stepped ? 1 : 0;
}
