// A night's recording in a report: the files a batch job leaves for a synced marker run of
// 90,000 frames and 40,000 matched flashes (written by the program's own writers, no video
// needed), read back by the batch's report. Its table's JSON runs to megabytes: the residual
// figure and the sync check must come from it, and a JSON larger than its frames explain,
// or a data file beyond the data limit, must be left out with the page saying why.
#include "analysis/recording_sync.h"
#include "batch/batch_report.h"
#include "batch/batch_summary.h"
#include "datafiles/results_table.h"
#include "datafiles/trackedfile.h"
#include "platform/filecheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr int kFrames = 90000;
constexpr int kFlashes = 40000;

struct LongRun {
    QTemporaryDir dir;
    QString led, json;
    RecordingFit fit;
    BatchCommand::SummaryRow row;

    LongRun()
    {
        DataFiles::TrackedData d;
        d.kind = DataFiles::Kind::Sync;
        d.fps = 25;
        d.startTrackNr = 1;
        d.stopTrackNr = kFrames;
        d.totalNrFrames = kFrames;
        d.nrTrackedFrames = kFrames;
        d.frameSizeX = 64;
        d.frameSizeY = 48;
        d.syncData = true;
        d.ledThreshold = 50;
        d.led = {2, 2, 10, 10};
        for (int f = 0; f < kFrames; ++f)
            d.syncCounts.push_back(f % 2 == 0 && f / 2 < kFlashes ? 90 : 10);
        led = dir.filePath(QStringLiteral("night.led"));
        QString message;
        EXPECT_TRUE(DataFiles::save(led, d, &message)) << message.toStdString();

        fit.valid = true;
        fit.offset = 12.5;
        fit.slope = 1.00002;
        fit.matched = kFlashes;
        fit.frameInterval = 0.04;
        fit.eventsFile = QStringLiteral("night.events.csv");
        fit.residualBound = 0.004;
        double sumSq = 0, largest = 0;
        for (int k = 0; k < kFlashes; ++k) {
            // A residual of its own for every flash: a figure drawn from the first part of
            // the list alone, or from another run's, would not have the largest.
            const double r = k == 31415 ? -0.0035 : 0.0015 * std::sin(k * 0.37);
            fit.residuals.push_back({k * 2 / 25.0, r, false});
            sumSq += r * r;
            largest = std::max(largest, std::abs(r));
        }
        fit.rmsSeconds = std::sqrt(sumSq / kFlashes);
        fit.largestSeconds = largest;
        ResultsTable::Input in;
        in.data = &d;
        for (int f = 0; f < kFrames; ++f)
            in.times.push_back(f / 25.0);
        in.fit = fit;
        ResultsTable::VideoFacts video;
        video.fileName = QStringLiteral("night.mov");
        video.frameRate = 25;
        video.frameCount = kFrames;
        ResultsTable::Extras extras;
        extras.programVersion = QStringLiteral("test");
        json = dir.filePath(QStringLiteral("night.json"));
        writeFile(json, ResultsTable::json(in, video, extras));

        row.video = dir.filePath(QStringLiteral("night.mov"));
        row.status = BatchCommand::Status::Ok;
        row.frames = kFrames;
        row.missingCount = row.damagedCount = 0;
        row.outputs = {led};
        row.syncEvents = fit.eventsFile;
        row.sync = RecordingSync::SummaryCells(fit);
    }

    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }

    // The batch's end with --report: the row's checks, and its page.
    QString report(BatchCommand::SummaryRow* out)
    {
        BatchReport::Options o;
        o.report = true;
        EXPECT_TRUE(BatchReport::settle(&o).isEmpty());
        std::vector<BatchCommand::SummaryRow> rows{row};
        QStringList problems, notes;
        QDir(dir.path()).mkpath(QStringLiteral("out"));
        BatchReport::finish(o, dir.filePath(QStringLiteral("out")), false, rows, {}, &problems, &notes);
        EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();
        *out = rows[0];
        QFile page(dir.filePath(QStringLiteral("out/night.report.html")));
        EXPECT_TRUE(page.open(QIODevice::ReadOnly));
        return QString::fromUtf8(page.readAll());
    }
};

QString factOf(const QString& page, const QString& id)
{
    const QRegularExpression re(QStringLiteral("<td id=\"%1\">([^<]*)</td>").arg(id));
    return re.match(page).captured(1);
}

QString syncOutcome(const BatchCommand::SummaryRow& r)
{
    return r.checks.value(int(ReportChecks::Check::Sync));
}

} // namespace

TEST(BatchReportLong, ANightsFlashesKeepTheirResidualFigureAndTheSyncCheck)
{
    LongRun run;
    ASSERT_GT(QFileInfo(run.json).size(), FileCheck::kMaxListFileBytes) << "the JSON must be beyond the old limit";
    BatchCommand::SummaryRow r;
    const QString page = run.report(&r);
    EXPECT_EQ(syncOutcome(r), QStringLiteral("pass"));
    EXPECT_TRUE(page.contains(QStringLiteral("id=\"figure-sync\""))) << "no residual figure";
    EXPECT_FALSE(page.contains(QStringLiteral("figure-sync-none")));
    EXPECT_FALSE(page.contains(QStringLiteral("class=\"note\"")));
    // The largest residual of all 40,000, the one near the end, as the JSON gives it.
    EXPECT_NEAR(factOf(page, QStringLiteral("fact-residual_largest_ms")).toDouble(), 3.5, 1e-9)
        << factOf(page, QStringLiteral("fact-residual_largest_ms")).toStdString();
    const QString svg = [&] {
        QFile f(run.dir.filePath(QStringLiteral("out/night.report.sync.svg")));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }();
    EXPECT_FALSE(svg.isEmpty());
}

// What cannot be read is said on the page, and the figures it would have given are not
// made up: a JSON beyond what the video's frames can write (the same file, told of a video
// of 1,000 frames), a data file beyond the data limit (sparse, so no disk is spent).
TEST(BatchReportLong, FilesBeyondTheirBoundsAreLeftOutAndThePageSaysSo)
{
    {
        LongRun run;
        ASSERT_GT(QFileInfo(run.json).size(), BatchReport::jsonLimit(1000));
        ASSERT_LT(QFileInfo(run.json).size(), BatchReport::jsonLimit(kFrames));
        run.row.frames = 1000;
        BatchCommand::SummaryRow r;
        const QString page = run.report(&r);
        EXPECT_EQ(syncOutcome(r), QString()) << "an accepted fit whose residuals are not at hand is not checked";
        EXPECT_TRUE(page.contains(QStringLiteral("id=\"figure-sync-none\"")));
        EXPECT_FALSE(page.contains(QStringLiteral("id=\"figure-sync\"")));
        EXPECT_TRUE(page.contains(QStringLiteral("The table's JSON &quot;night.json&quot; was not read: it is larger than")))
            << page.toStdString();
    }
    {
        LongRun run;
        QFile f(run.led);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.resize(FileCheck::kMaxDataFileBytes + 1));
        f.close();
        BatchCommand::SummaryRow r;
        const QString page = run.report(&r);
        EXPECT_TRUE(page.contains(QStringLiteral("The data file &quot;night.led&quot; is not drawn on this page: it "
                                                 "is larger than 384 MB")))
            << page.toStdString();
        // The fit is the JSON's, whatever became of the data file.
        EXPECT_EQ(syncOutcome(r), QStringLiteral("pass"));
        EXPECT_TRUE(page.contains(QStringLiteral("id=\"figure-sync\"")));
    }
}
