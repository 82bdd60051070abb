// What damage costs the movie reader: a clip (1280 x 720, 500 frames, H.264, B-frames, a key
// frame every 50) read forward to RGB32 pictures whole, and the same clip with three of its
// ten groups damaged (bytes zeroed inside a slice of a frame, one slice header zeroed so
// that its frame is missing), in turns, each reader opened afresh. Prints the frames per second
// of both, the damaged reader's seeks and packets decoded, the processor time of all the
// reader's threads from opening to closing for both and what the damaged groups cost in it
// against the same groups clean (the clean groups taken to cost the same in both clips),
// and as its last line the ratio damaged / clean. Targets: >= 0.8 (a damaged group is
// decoded again once from its key frame, on one thread; no frame costs a seek of its own);
// the damaged groups' processor time <= 1.25 times the clean groups'. That figure is taken
// again, steadier, on a clip with every group but the first damaged.
// With --mpeg2, the clip is MPEG-2 in a program stream (two B-frames, the same groups and
// damage) in place of H.264; with --hevc-slices, HEVC of four slices a picture in Matroska
// (libx265); with --b-pyramid, H.264 in Matroska whose B-frames are references (libx264's
// pyramid, three B-frames); with --intra-refresh, H.264 in MP4 refreshed by a moving column
// of intra blocks in place of key frames (libx264, two B-frames); with --av1, AV1 in
// Matroska (SVT-AV1), read by libdav1d on its own threads; with --mpeg4-avi, MPEG-4 part 2 in
// AVI (two B-frames), whose pictures are placed by their kind and chunk; with --vp9, VP9 in
// WebM (libvpx-vp9, one pass), whose packets do not tell which pictures are references:
// nothing on the way to a frame is skipped. The last six are made from the H.264 clip by
// FFmpeg's command, whose encoders the program does not use.
// Then seeking, the clean clip and the one damaged in all groups but the first in turns: the
// processor time a frame of stepping back through the last two groups, and of a random fetch
// with the cache off, and their ratios damaged / clean (medians of the rounds'), with the load.
// A Matroska file whose cluster checksums fail has its damaged groups decoded once more as it
// is opened; with --no-checksums the three clips are copied without checksums (FFmpeg's
// command, the packets unchanged), for what the damage costs beside that decode.
// The pictures of that decode are kept for the reading, within a budget (256 MB); with
// --kept MB another budget (0: none kept, each such group decoded twice).
// Usage: damage_bench [--mpeg2 | --hevc-slices | --b-pyramid | --intra-refresh | --av1 |
// --mpeg4-avi | --vp9] [--keep] [--no-checksums] [--kept MB] [CLIP] - with a path, the clean
// clip is made there once and reused; with --keep, the two damaged clips are left beside it
// (CLIP.damaged.EXT, CLIP.dense.EXT), for a profiler.
#include "platform/movie.h"
#include "support/av_reference.h"
#include "support/bench_support.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <vector>

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kFrames = 500;
constexpr int kGop = 50;
constexpr int kDamagedGroups = 3;   // of the ten

// Detail and motion, so that decoding costs what it costs on real video.
QImage sceneFrame(int n)
{
    QImage img(kWidth, kHeight, QImage::Format_RGB32);
    QPainter p(&img);
    for (int y = 0; y < kHeight; y += 16)
        for (int x = 0; x < kWidth; x += 16)
            p.fillRect(x, y, 16, 16, QColor::fromHsv((x * 7 + y * 3 + n * 5) % 360, 160, 90 + (x ^ y) % 120));
    p.setBrush(Qt::white);
    p.drawEllipse(QPoint(100 + (n * 4) % (kWidth - 200), kHeight / 2), 60, 60);
    return img;
}

// Frames per second reading every frame forward; the reader's counters in *c, the
// processor seconds of all threads from opening to closing in *cpu.
double forwardFps(const QString& path, MovieReader::Counters* c, int* missing, int* damaged, double* cpu)
{
    QString error;
    const double cpuBefore = Bench::processCpuSeconds();
    auto movie = MovieReader::open(path, &error);
    if (!movie) {
        std::fprintf(stderr, "damage_bench: %s\n", qPrintable(error));
        return 0;
    }
    const double rate = movie->frameRate();
    QElapsedTimer t;
    t.start();
    for (int n = 0; n < movie->frameCount(); ++n) {
        movie->setPosition(n * (1.0 / rate));
        const QImage img = movie->picture();
        (void)img;
    }
    const double fps = movie->frameCount() / Bench::seconds(t);
    *c = movie->counters();
    *missing = static_cast<int>(movie->missingFrames().size());
    *damaged = static_cast<int>(movie->damagedFrames().size());
    movie.reset();
    *cpu = Bench::processCpuSeconds() - cpuBefore;
    return fps;
}

// What seeking costs in a clip, each pass in a reader fresh from opening: its last two
// groups stepped back through frame by frame, as "-1 <" does, and kFetches frames fetched at
// random with the cache off (each a seek and a decode). The processor seconds of the process
// over each pass alone, a frame; the packets decoded a frame stepped back and the seeks of
// that pass; a fetch's wall time.
struct Seeking {
    double backCpu = 0, backPackets = 0, backSeeks = 0;
    double fetchCpu = 0, fetchWall = 0;
    bool ok = false;
};

Seeking seeking(const QString& path, int round)
{
    constexpr int kFetches = 30;
    Seeking s;
    QString error;
    auto movie = MovieReader::open(path, &error);
    if (!movie) {
        std::fprintf(stderr, "damage_bench: %s\n", qPrintable(error));
        return s;
    }
    const double rate = movie->frameRate();
    const int frames = movie->frameCount();
    const int back = std::min(frames, 2 * kGop);
    const MovieReader::Counters before = movie->counters();
    double cpu = Bench::processCpuSeconds();
    for (int n = frames - 1; n >= frames - back; --n) {
        movie->setPosition(n * (1.0 / rate));
        (void)movie->picture();
    }
    s.backCpu = (Bench::processCpuSeconds() - cpu) / back;
    s.backPackets = double(movie->counters().packetsDecoded - before.packetsDecoded) / back;
    s.backSeeks = double(movie->counters().seeks - before.seeks);
    movie = MovieReader::open(path, &error);
    if (!movie)
        return s;
    movie->setCacheLimit(0);
    // The same frames for both clips of a round.
    std::mt19937 rng(42 + round);
    std::uniform_int_distribution<int> pick(0, frames - 1);
    QElapsedTimer t;
    t.start();
    cpu = Bench::processCpuSeconds();
    for (int i = 0; i < kFetches; ++i) {
        movie->setPosition(pick(rng) * (1.0 / rate));
        (void)movie->picture();
    }
    s.fetchCpu = (Bench::processCpuSeconds() - cpu) / kFetches;
    s.fetchWall = Bench::seconds(t) / kFetches;
    s.ok = true;
    return s;
}

// The kinds of clip, by their option.
enum class Kind { H264, Mpeg2, HevcSlices, BPyramid, IntraRefresh, Av1, Mpeg4Avi, Vp9 };

struct KindInfo {
    Kind kind;
    const char* option;
    const char* name;        // as printed
    const char* extension;   // the container, by the file's ending
    // FFmpeg's encoder and its options, for the kinds made by its command; the key frame
    // every kGop frames and no scene cuts, as in the H.264 clip.
    QStringList encoding;
};

const std::vector<KindInfo>& kinds()
{
    static const std::vector<KindInfo> list{
        {Kind::H264, "", "H.264", ".mp4", {}},
        {Kind::Mpeg2, "--mpeg2", "MPEG-2", ".mpg", {}},
        {Kind::HevcSlices, "--hevc-slices", "HEVC of four slices", ".mkv",
         {QStringLiteral("-c:v"), QStringLiteral("libx265"), QStringLiteral("-crf"), QStringLiteral("24"),
          QStringLiteral("-x265-params"),
          QStringLiteral("slices=4:keyint=%1:min-keyint=%1:scenecut=0:bframes=3:log-level=error").arg(kGop)}},
        {Kind::BPyramid, "--b-pyramid", "H.264 with a B-pyramid", ".mkv",
         {QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-crf"), QStringLiteral("20"),
          QStringLiteral("-x264-params"),
          QStringLiteral("keyint=%1:min-keyint=%1:scenecut=0:bframes=3:b-pyramid=normal").arg(kGop)}},
        // No key frame after the first: MP4 flags each recovery point as a sync sample, so the
        // damage falls in the same places as in the other kinds.
        {Kind::IntraRefresh, "--intra-refresh", "H.264 with intra refresh", ".mp4",
         {QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-crf"), QStringLiteral("20"),
          QStringLiteral("-x264-params"),
          QStringLiteral("keyint=%1:min-keyint=%1:scenecut=0:bframes=2:intra-refresh=1").arg(kGop)}},
        {Kind::Av1, "--av1", "AV1 (SVT-AV1, read by libdav1d)", ".mkv",
         {QStringLiteral("-c:v"), QStringLiteral("libsvtav1"), QStringLiteral("-preset"), QStringLiteral("10"),
          QStringLiteral("-crf"), QStringLiteral("35"), QStringLiteral("-g"), QString::number(kGop),
          QStringLiteral("-svtav1-params"), QStringLiteral("keyint=%1:scd=0").arg(kGop)}},
        {Kind::Mpeg4Avi, "--mpeg4-avi", "MPEG-4 part 2 in AVI", ".avi",
         {QStringLiteral("-c:v"), QStringLiteral("mpeg4"), QStringLiteral("-q:v"), QStringLiteral("4"),
          QStringLiteral("-g"), QString::number(kGop), QStringLiteral("-bf"), QStringLiteral("2"),
          QStringLiteral("-sc_threshold"), QStringLiteral("1000000000")}},
        // One pass: every picture a reference (two passes add hidden pictures, references too).
        {Kind::Vp9, "--vp9", "VP9 in WebM (libvpx-vp9)", ".webm",
         {QStringLiteral("-c:v"), QStringLiteral("libvpx-vp9"), QStringLiteral("-b:v"), QStringLiteral("0"),
          QStringLiteral("-crf"), QStringLiteral("32"), QStringLiteral("-g"), QString::number(kGop),
          QStringLiteral("-keyint_min"), QString::number(kGop), QStringLiteral("-deadline"), QStringLiteral("good"),
          QStringLiteral("-cpu-used"), QStringLiteral("5"), QStringLiteral("-row-mt"), QStringLiteral("1")}},
    };
    return list;
}

// The H.264 clip at `from` encoded again into `to` as `kind` says, by FFmpeg's command.
bool encodeWithFfmpeg(const QString& from, const QString& to, const KindInfo& kind, QString* error)
{
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty()) {
        *error = QStringLiteral("no ffmpeg command");
        return false;
    }
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(ffmpeg, QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                                QStringLiteral("-i"), from, QStringLiteral("-an")}
                        + kind.encoding + QStringList{QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), to});
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *error = QString::fromLocal8Bit(p.readAll()).trimmed();
        if (error->isEmpty())
            *error = QStringLiteral("ffmpeg failed");
        return false;
    }
    return true;
}

// The Matroska file at `from` copied to `to` without its clusters' checksums, by FFmpeg's
// command: the same packets, damaged or not.
bool copyWithoutChecksums(const QString& from, const QString& to, QString* error)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStandardPaths::findExecutable(QStringLiteral("ffmpeg")),
            QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-i"), from,
                        QStringLiteral("-map"), QStringLiteral("0"), QStringLiteral("-c"), QStringLiteral("copy"),
                        QStringLiteral("-write_crc32"), QStringLiteral("0"), to});
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *error = QString::fromLocal8Bit(p.readAll()).trimmed();
        if (error->isEmpty())
            *error = QStringLiteral("ffmpeg failed");
        return false;
    }
    return true;
}

// The H.264 clip of the scene, made with the program's own writer.
bool makeH264Clip(const QString& path, QString* error)
{
    MovieWriter::Options options;
    options.gopSize = kGop;
    options.maxBFrames = 3;
    options.quality = 20;
    auto writer = MovieWriter::create(path, 25.0, kWidth, kHeight, MovieCodec::H264, options, error);
    bool made = writer != nullptr;
    for (int n = 0; made && n < kFrames; ++n)
        made = writer->append(sceneFrame(n), error);
    return made && writer->finish(error);
}

} // namespace

int main(int argc, char** argv)
{
    const KindInfo* kind = &kinds().front();
    bool keep = false;
    bool noChecksums = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--kept") == 0 && i + 1 < argc) {
            MovieReader::setOpeningPicturesKept(int64_t(std::atof(argv[i + 1]) * (1 << 20)));
            std::printf("damage_bench: pictures kept from opening: %s MB\n", argv[i + 1]);
            for (int j = i; j + 2 < argc; ++j)
                argv[j] = argv[j + 2];
            argc -= 2;
            --i;
            continue;
        }
        if (std::strcmp(argv[i], "--keep") == 0 || std::strcmp(argv[i], "--no-checksums") == 0) {
            (argv[i][2] == 'k' ? keep : noChecksums) = true;
            for (int j = i; j + 1 < argc; ++j)
                argv[j] = argv[j + 1];
            --argc;
            --i;
            continue;
        }
        const auto it = std::find_if(kinds().begin() + 1, kinds().end(),
                                     [&](const KindInfo& k) { return std::strcmp(argv[i], k.option) == 0; });
        if (it == kinds().end())
            continue;
        kind = &*it;
        for (int j = i; j + 1 < argc; ++j)
            argv[j] = argv[j + 1];
        --argc;
        --i;
    }
    const bool mpeg2 = kind->kind == Kind::Mpeg2;
    Bench::App app(argc, argv);
    if (!app.ready())
        return 1;
    const QString clean = app.clipPath(1, QStringLiteral("damage-bench") + QLatin1String(kind->extension));
    QString error;
    if (mpeg2 && !QFileInfo::exists(clean)) {
        std::printf("damage_bench: making a %dx%d MPEG-2 clip of %d frames (GOP %d)...\n", kWidth, kHeight, kFrames,
                    kGop);
        std::fflush(stdout);
        if (!AvReference::makeMpeg2Clip(clean, 25.0, kFrames, sceneFrame, kGop, 2, &error)) {
            std::fprintf(stderr, "damage_bench: cannot make the clip: %s\n", qPrintable(error));
            return 1;
        }
    }
    if (!QFileInfo::exists(clean)) {
        std::printf("damage_bench: making a %dx%d %s clip of %d frames (GOP %d)...\n", kWidth, kHeight, kind->name,
                    kFrames, kGop);
        std::fflush(stdout);
        const QString h264 = kind->encoding.isEmpty() ? clean : app.file(QStringLiteral("damage-bench-source.mp4"));
        const bool made = makeH264Clip(h264, &error)
                          && (kind->encoding.isEmpty() || encodeWithFfmpeg(h264, clean, *kind, &error));
        if (h264 != clean)
            QFile::remove(h264);
        if (!made) {
            QFile::remove(clean);
            std::fprintf(stderr, "damage_bench: cannot make the clip: %s\n", qPrintable(error));
            return 1;
        }
    }
    // Groups damaged: in each, a frame some way in, zeroed inside a slice; in the last, a
    // slice header too. `count` groups from the second on, every other one or (`dense`)
    // each one. Returns the groups damaged, and in *share the share of the clip's packets
    // they hold (groups of another length than kGop, as MPEG-4's encoder makes, weigh
    // what they hold).
    QFile in(clean);
    if (!in.open(QIODevice::ReadOnly))
        return 1;
    const QByteArray intact = in.readAll();
    const std::vector<AvReference::PacketSpot> packets = AvReference::packets(clean);
    std::vector<size_t> keys;
    for (size_t i = 0; i < packets.size(); ++i)
        if (packets[i].key)
            keys.push_back(i);
    const auto groupEnd = [&](size_t key) {
        const auto next = std::upper_bound(keys.begin(), keys.end(), key);
        return next == keys.end() ? packets.size() : *next;
    };
    const auto damage = [&](int count, bool dense, const QString& path, double* share) {
        QByteArray data = intact;
        int groups = 0;
        std::set<size_t> hit;   // the groups the damage falls in, by their slot in keys
        for (size_t g = 1; g < keys.size() && groups < count;) {
            const size_t i = keys[g];
            size_t j = i + 7;
            while (j < packets.size() && (packets[j].key || packets[j].size < 400))
                ++j;
            if (j >= packets.size())
                break;
            // Where pos is a header's (a program stream's), the packet's data start after it.
            const int64_t data0 = std::max<int64_t>(packets[j].pos, data.indexOf(packets[j].head, packets[j].pos));
            const int64_t at = data0 + packets[j].size / 2;
            for (int64_t b = at; b < at + 64; ++b)
                data[int(b)] = 0;
            if (groups == count - 1)
                for (int64_t b = packets[j + 2].pos + 4; b < packets[j + 2].pos + 16; ++b)
                    data[int(b)] = 0;
            ++groups;
            // The groups the damage falls in, from the damaged packet's to the next key frame.
            for (size_t k = g; k < keys.size() && keys[k] <= j + 2; ++k)
                hit.insert(k);
            // Dense: on from the damaged packet to the next key frame, wherever it is.
            const size_t from = dense ? j : i + kGop;
            g = size_t(std::upper_bound(keys.begin(), keys.end(), from) - keys.begin());
        }
        size_t held = 0;
        for (size_t k : hit)
            held += groupEnd(keys[k]) - keys[k];
        *share = double(held) / double(packets.size());
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(data) != data.size())
            return -1;
        return groups;
    };
    const QString damaged = clean + QStringLiteral(".damaged") + QLatin1String(kind->extension);
    double damagedShare = 0, denseShare = 0;
    const int groups = damage(kDamagedGroups, false, damaged, &damagedShare);
    // What a damaged group costs is a difference of two totals, in which a few percent of
    // noise in either moves the ratio by a tenth where three groups of ten are damaged: it
    // is measured on a clip with every group but the first damaged as well.
    const QString dense = clean + QStringLiteral(".dense") + QLatin1String(kind->extension);
    const int denseGroups = damage(int(keys.size()) - 1, true, dense, &denseShare);
    if (groups <= 0 || denseGroups <= 0)
        return 1;
    // Without checksums: the damaged clips copied over themselves, and the clean one beside it.
    QString cleanRead = clean;
    if (noChecksums && std::strcmp(kind->extension, ".mkv") == 0) {
        cleanRead = clean + QStringLiteral(".nocrc.mkv");
        const QString copy = clean + QStringLiteral(".copy.mkv");
        bool copied = copyWithoutChecksums(clean, cleanRead, &error);
        for (const QString& path : {damaged, dense})
            copied = copied && copyWithoutChecksums(path, copy, &error) && QFile::remove(path) && QFile::rename(copy, path);
        if (!copied) {
            std::fprintf(stderr, "damage_bench: cannot copy without checksums: %s\n", qPrintable(error));
            return 1;
        }
    } else if (noChecksums) {
        std::printf("damage_bench: only Matroska has checksums; --no-checksums changes nothing here\n");
    }

    // In turns, after a first round not counted, each side the best of its runs and the
    // ratio the median of each round's.
    constexpr int kRuns = 9;
    std::vector<double> ratios, cpuRatios, groupRatios, cleanCpus, damagedCpus, denseRatios;
    double cleanFps = 0, damagedFps = 0;
    MovieReader::Counters cc, dc, denseCounters;
    int missing = 0, hurt = 0, none = 0, denseHurt = 0;
    std::vector<double> backRatios, fetchRatios, cleanBack, denseBack, cleanFetch, denseFetch, cleanFetchWall,
        denseFetchWall, cleanPackets, densePackets, cleanSeeks, denseSeeks;
    double loadLow = 1e9, loadHigh = 0;
    for (int run = -1; run < kRuns; ++run) {
        loadLow = std::min(loadLow, Bench::loadNow());
        loadHigh = std::max(loadHigh, Bench::loadNow());
        double cleanCpu = 0, damagedCpu = 0;
        const double a = forwardFps(cleanRead, &cc, &none, &none, &cleanCpu);
        const double b = forwardFps(damaged, &dc, &missing, &hurt, &damagedCpu);
        if (run < 0 || a <= 0 || cleanCpu <= 0)
            continue;
        cleanFps = std::max(cleanFps, a);
        damagedFps = std::max(damagedFps, b);
        ratios.push_back(b / a);
        cleanCpus.push_back(cleanCpu);
        damagedCpus.push_back(damagedCpu);
        cpuRatios.push_back(damagedCpu / cleanCpu);
        groupRatios.push_back(1 + (damagedCpu - cleanCpu) / (cleanCpu * damagedShare));
        double denseCpu = 0;
        forwardFps(dense, &denseCounters, &none, &denseHurt, &denseCpu);
        denseRatios.push_back(1 + (denseCpu - cleanCpu) / (cleanCpu * denseShare));
        const Seeking cs = seeking(cleanRead, run);
        const Seeking ds = seeking(dense, run);
        if (cs.ok && ds.ok && cs.backCpu > 0 && cs.fetchCpu > 0) {
            backRatios.push_back(ds.backCpu / cs.backCpu);
            fetchRatios.push_back(ds.fetchCpu / cs.fetchCpu);
            cleanBack.push_back(cs.backCpu);
            denseBack.push_back(ds.backCpu);
            cleanFetch.push_back(cs.fetchCpu);
            denseFetch.push_back(ds.fetchCpu);
            cleanFetchWall.push_back(cs.fetchWall);
            denseFetchWall.push_back(ds.fetchWall);
            cleanPackets.push_back(cs.backPackets);
            densePackets.push_back(ds.backPackets);
            cleanSeeks.push_back(cs.backSeeks);
            denseSeeks.push_back(ds.backSeeks);
        }
        loadLow = std::min(loadLow, Bench::loadNow());
        loadHigh = std::max(loadHigh, Bench::loadNow());
    }
    if (!keep) {
        QFile::remove(damaged);
        QFile::remove(dense);
        if (cleanRead != clean)
            QFile::remove(cleanRead);
    }
    std::printf("%s%s, %dx%d, %d frames, a key frame every %d\n", kind->name,
                cleanRead != clean ? " (Matroska without checksums)" : "", kWidth, kHeight, kFrames, kGop);
    std::printf("clean clip forward:    %8.1f fps  (%lld seeks, %lld packets decoded)\n", cleanFps,
                static_cast<long long>(cc.seeks), static_cast<long long>(cc.packetsDecoded));
    std::printf("damaged clip forward:  %8.1f fps  (%lld seeks, %lld packets decoded; %d groups damaged, %d frames "
                "missing, %d damaged)\n",
                damagedFps, static_cast<long long>(dc.seeks), static_cast<long long>(dc.packetsDecoded), groups,
                missing, hurt);
    std::printf("processor time:        clean %.2f s, damaged %.2f s (medians), damaged / clean = %.3f; the %d damaged "
                "groups against the same groups clean = %.3f, target <= 1.25\n",
                Bench::median(cleanCpus), Bench::median(damagedCpus), Bench::median(cpuRatios), groups,
                Bench::median(groupRatios));
    std::printf("the %d damaged groups of a clip damaged in all but its first (%lld seeks, %lld packets decoded, %d "
                "frames damaged) against the same groups clean = %.3f (rounds %.3f..%.3f), target <= 1.25\n",
                denseGroups, static_cast<long long>(denseCounters.seeks),
                static_cast<long long>(denseCounters.packetsDecoded), denseHurt, Bench::median(denseRatios),
                *std::min_element(denseRatios.begin(), denseRatios.end()),
                *std::max_element(denseRatios.begin(), denseRatios.end()));
    if (!backRatios.empty()) {
        std::printf("stepping back through the last %d frames, processor time a frame: clean %.2f ms (%.2f packets "
                    "decoded a frame, %.0f seeks), damaged in all groups but the first %.2f ms (%.2f packets, %.0f "
                    "seeks), damaged / clean = %.3f\n",
                    2 * kGop, Bench::median(cleanBack) * 1000, Bench::median(cleanPackets), Bench::median(cleanSeeks),
                    Bench::median(denseBack) * 1000, Bench::median(densePackets), Bench::median(denseSeeks),
                    Bench::median(backRatios));
        std::printf("random fetch (cache off), processor time: clean %.1f ms, damaged %.1f ms, damaged / clean = "
                    "%.3f; wall clean %.1f ms, damaged %.1f ms, one group decodes forward in %.1f ms\n",
                    Bench::median(cleanFetch) * 1000, Bench::median(denseFetch) * 1000, Bench::median(fetchRatios),
                    Bench::median(cleanFetchWall) * 1000, Bench::median(denseFetchWall) * 1000,
                    kGop / cleanFps * 1000);
    }
    std::printf("load %.1f-%.1f\n", loadLow, loadHigh);
    std::printf("damaged / clean = %.3f, target >= 0.8\n", Bench::median(ratios));
    return 0;
}
