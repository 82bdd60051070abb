// What the results table costs at its largest: 250 dots over 9000 frames, calibrated and
// synced to a recording, made into CSV and saved with its JSON (2.25 million rows).
// Prints the time of the CSV alone and of the whole export (CSV, JSON, both saved),
// the best of a few runs, and the table's size. Target: the export under 2 s.
// Usage: results_table_bench [FOLDER] - the files are written there (a temporary folder
// without one).
#include "datafiles/results_table.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr int kDots = 250;
constexpr int kFrames = 9000;
constexpr int kRuns = 3;

DataFiles::TrackedData makeData()
{
    DataFiles::TrackedData d;
    d.kind = DataFiles::Kind::Dot;
    d.format = 1;
    d.movieFileName = QStringLiteral("bench.mp4");
    d.totalNrFrames = kFrames;
    d.fps = 30;
    d.frameSizeX = 1280;
    d.frameSizeY = 720;
    d.itemCount = kDots;
    d.startTrackNr = 1;
    d.stopTrackNr = kFrames;
    d.nrTrackedFrames = kFrames;
    d.zoom = 1;
    d.calibPixels = 173;
    d.calibMillimeters = 10;
    d.values.reserve(size_t(kDots) * kFrames * 2);
    for (int f = 1; f <= kFrames; ++f) {
        d.syncCounts.push_back(f % 50 < 5 ? 80 : 2);
        for (int i = 1; i <= kDots; ++i) {
            const bool lost = (i * 7 + f) % 97 == 0;
            d.values.push_back(lost ? 0 : 100 + 4 * i + int(6.0 * std::sin(f / (20.0 + i))));
            d.values.push_back(lost ? 0 : 80 + 2 * i + int(4.0 * std::cos(f / (15.0 + i))));
        }
    }
    return d;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir temp;
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : temp.path();
    const DataFiles::TrackedData d = makeData();
    ResultsTable::Input in;
    in.data = &d;
    for (int f = 1; f <= kFrames; ++f)
        in.times.push_back((f - 1) / 30.0);
    in.status.assign(kFrames, ResultsTable::FrameStatus::Ok);
    in.fit.valid = true;
    in.fit.offset = 12.345;
    in.fit.slope = 1.00025;
    ResultsTable::VideoFacts video;
    video.fileName = d.movieFileName;
    ResultsTable::Extras extras;
    extras.programVersion = ResultsTable::programVersion();
    extras.exportTime = QDateTime::currentDateTimeUtc();

    double bestCsv = 1e9, bestAll = 1e9;
    qsizetype bytes = 0;
    const QString path = folder + QStringLiteral("/bench-table.csv");
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer t;
        t.start();
        bytes = ResultsTable::csv(in).size();
        bestCsv = std::min(bestCsv, t.nsecsElapsed() / 1e9);
        t.restart();
        QString message;
        if (!ResultsTable::save(path, in, video, extras, &message)) {
            std::fprintf(stderr, "%s\n", qPrintable(message));
            return 1;
        }
        bestAll = std::min(bestAll, t.nsecsElapsed() / 1e9);
    }
    std::printf("rows:   %d (%d frames x %d dots), %.1f MB\n", kFrames * kDots, kFrames, kDots, bytes / 1e6);
    std::printf("csv:    %.3f s\n", bestCsv);
    std::printf("export: %.3f s (target under 2 s)\n", bestAll);
    return bestAll < 2.0 ? 0 : 2;
}
