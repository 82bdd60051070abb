#include "batch/batch_report.h"

#include "analysis/recording_sync.h"
#include "batch/batch_summary.h"
#include "batch/batch_results.h"
#include "batch/batch_resume.h"
#include "batch/batch_sync.h"
#include "datafiles/not_found.h"
#include "datafiles/trackedfile.h"
#include "datafiles/waves_table.h"
#include "platform/filecheck.h"
#include "report/report.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <cstdio>
#include <memory>

namespace BatchReport {

namespace {

// The table's JSON holds, beside its fixed part (the set-up, a curve's nodes, the fit's
// figures), at most per frame of the video: a range told missing, one told damaged and one
// checksum-only (about 60 bytes each as written, indented), a matched flash's residual
// (about 160; a flash takes two frames at least) and a run of frames the camera lost (about
// 400; a run lies after a frame). Read within what the video's frames can make it: a
// night's recording with its tens of thousands of flashes keeps its residuals, and a file
// far larger than its frames explain is not read whole at all.
constexpr qint64 kJsonFixedBytes = qint64(4) << 20;
constexpr qint64 kJsonBytesPerFrame = 1024;

} // namespace

qint64 jsonLimit(int64_t frames)
{
    if (frames < 0)
        return kJsonFixedBytes;
    // A camera's lost frames are rows of the table too, but they only add runs, one after
    // a frame at most, which the frame's share holds.
    return kJsonFixedBytes + (std::min<int64_t>(frames, int64_t(1) << 32) + 1) * kJsonBytesPerFrame;
}

namespace {

// A waves or events table, read line by line as it is summed up: its size follows the
// number of scan lines and events, and only what the page shows is kept.
template <typename Read>
void readTable(const QString& path, Read read)
{
    QFile file;
    QString why;
    if (path.isEmpty() || !FileCheck::openForReading(path, file, &why))
        return;
    read(file);
}

std::optional<DataFiles::Kind> kindOf(const QString& path)
{
    for (DataFiles::Kind k : {DataFiles::Kind::Dot, DataFiles::Kind::Area, DataFiles::Kind::Border, DataFiles::Kind::Sync})
        if (path.endsWith(DataFiles::extension(k)))
            return k;
    return std::nullopt;
}

// What one video's row and files hold for its checks and its page.
struct VideoFiles {
    std::vector<DataFiles::TrackedData> data;
    std::vector<ReportFigures::WaveFront> fronts;
    ReportFigures::SyncResiduals sync;
    std::vector<ReportFigures::LostRun> lost;
    QStringList leftOut;   // what the page cannot show, and why
};

// The residual per matched flash and the camera's lost frames, as the table's JSON lists them.
void readJson(const QJsonObject& root, VideoFiles* v)
{
    const QJsonObject sync = root.value(QStringLiteral("sync")).toObject();
    if (v->sync.flashes.empty()) {
        for (const QJsonValue& e : sync.value(QStringLiteral("residuals")).toArray()) {
            const QJsonObject o = e.toObject();
            v->sync.flashes.push_back({o.value(QStringLiteral("time_s")).toDouble(),
                                       o.value(QStringLiteral("residual_ms")).toDouble(),
                                       o.value(QStringLiteral("left_out")).toBool()});
        }
        v->sync.boundMs = sync.value(QStringLiteral("residual_bound_ms")).toDouble();
    }
    if (v->lost.empty())
        for (const QJsonValue& e : root.value(QStringLiteral("camera")).toObject().value(QStringLiteral("lost_runs")).toArray()) {
            const QJsonObject o = e.toObject();
            v->lost.push_back({o.value(QStringLiteral("after_frame")).toInt(),
                               int64_t(o.value(QStringLiteral("count")).toDouble())});
        }
}

// `data`: the data files are read back (for a page, or for a kept video, whose record does
// not tell the points searched for); without, the counts are those the job told while it
// held the data it saved, and only the files beside them are read.
VideoFiles readFiles(const BatchCommand::SummaryRow& row, bool waves, bool data, ReportChecks::Facts* f)
{
    VideoFiles v;
    const bool byKind = row.outputs.size() > 1;
    // The points searched for, counted as the job counted those not found: a share is told
    // only when every data set was read back and gives the summary's count of points not
    // found, never a share of some of them.
    int64_t points = 0, of = 0;
    bool allRead = true;
    for (const QString& output : row.outputs) {
        const std::optional<DataFiles::Kind> kind = kindOf(output);
        if (!kind)
            continue;
        std::optional<DataFiles::TrackedData> d;
        if (data) {
            QString why;
            const std::optional<QByteArray> bytes =
                FileCheck::readWhole(output, FileCheck::kMaxDataFileBytes, QStringLiteral("data file"), &why);
            if (bytes)
                d = DataFiles::parse(*bytes, *kind, &why);
            if (!d) {
                allRead = allRead && *kind == DataFiles::Kind::Sync;
                // Said on the page: its traces are missing there for this reason, not for
                // want of data.
                v.leftOut << QStringLiteral("The data file \"%1\" is not drawn on this page: %2.")
                                 .arg(QFileInfo(output).fileName(), why);
            } else if (d->kind != DataFiles::Kind::Sync) {
                const DataFiles::NotFound n = DataFiles::countNotFound(*d);
                points += n.points;
                of += n.of;
            }
        }
        // The fit's residuals and the camera's runs stand in the JSON whatever became of the
        // data file.
        const QString jsonPath = BatchResults::jsonPath(output, byKind);
        QString why;
        const std::optional<QByteArray> json =
            QFileInfo(jsonPath).isFile()
                ? FileCheck::readWhole(jsonPath, jsonLimit(row.frames >= 0 ? row.frames : d ? d->totalNrFrames : -1),
                                       QStringLiteral("table's JSON for its video's frames"), &why)
                : std::nullopt;
        if (json) {
            const QJsonObject root = QJsonDocument::fromJson(*json).object();
            readJson(root, &v);
            const QJsonObject sync = root.value(QStringLiteral("sync")).toObject();
            if (sync.contains(QStringLiteral("residual_largest_ms")))
                f->syncLargestMs = sync.value(QStringLiteral("residual_largest_ms")).toDouble();
            if (sync.contains(QStringLiteral("residual_rms_ms")))
                f->syncRmsMs = sync.value(QStringLiteral("residual_rms_ms")).toDouble();
        } else if (!why.isEmpty()) {
            v.leftOut << QStringLiteral("The table's JSON \"%1\" was not read: %2.").arg(QFileInfo(jsonPath).fileName(), why);
        }
        if (waves && *kind == DataFiles::Kind::Border) {
            const QStringList paths = BatchResults::wavesPaths(output, byKind);
            readTable(paths.value(0), [&](QIODevice& table) { Report::addWavesFacts(table, f); });
            readTable(paths.value(1), [&](QIODevice& events) { v.fronts = Report::frontsFromEvents(events); });
        }
        if (d)
            v.data.push_back(std::move(*d));
    }
    if (data)
        f->notFoundOf = allRead && points == row.notFound ? of : -1;
    else
        f->notFoundOf = row.notFound >= 0 ? row.notFoundOf : -1;
    return v;
}

ReportChecks::Facts factsOf(const BatchCommand::SummaryRow& row, bool waves)
{
    ReportChecks::Facts f;
    f.status = BatchCommand::statusText(row.status);
    f.frames = row.frames;
    // The job's own counts; a kept video's from its ranges. A bare count where ranges were
    // not told would read as one frame: never taken from the text when the job counted.
    f.missing = row.frames < 0 ? -1 : row.missingCount >= 0 ? row.missingCount : ReportChecks::framesInRanges(row.missing);
    f.damaged = row.frames < 0 ? -1 : row.damagedCount >= 0 ? row.damagedCount : ReportChecks::framesInRanges(row.damaged);
    f.lostItems = row.lostItems;
    f.notFound = row.notFound;
    f.synced = !row.syncEvents.isEmpty();
    f.syncAccepted = !row.sync.value(0).isEmpty();
    f.wavesAsked = waves;
    return f;
}

} // namespace

QString settle(Options* o)
{
    for (const QString& t : o->thresholdTexts)
        if (const QString why = ReportChecks::setThreshold(&o->thresholds, t); !why.isEmpty())
            return why;
    o->failOn.clear();
    for (const QString& name : o->failOnTexts) {
        const std::optional<ReportChecks::Check> c = ReportChecks::checkNamed(name);
        if (!c)
            return QStringLiteral("--fail-on takes a check: %1; not \"%2\"")
                .arg(ReportChecks::checkNames().join(QStringLiteral(", ")), name);
        o->failOn.push_back(*c);
    }
    return QString();
}

QString recordText(const Options& o)
{
    QStringList limits;
    for (const QString& name : ReportChecks::checkNames()) {
        const ReportChecks::Check c = *ReportChecks::checkNamed(name);
        // The camera's verdict is held to the camera options, which the job's record holds.
        if (c == ReportChecks::Check::Frames || c == ReportChecks::Check::Camera)
            continue;
        // Shortest round-trip text: two limits that differ never read alike.
        limits << QStringLiteral("%1=%2,%3").arg(name, QString::number(o.thresholds.of(c).warn, 'g', 17),
                                                 QString::number(o.thresholds.of(c).fail, 'g', 17));
    }
    QStringList failOn;
    for (ReportChecks::Check c : o.failOn)
        failOn << ReportChecks::checkName(c);
    return limits.join(QLatin1Char(' ')) + QStringLiteral("; fail-on: ")
        + (failOn.isEmpty() ? QStringLiteral("none") : failOn.join(QLatin1Char(',')));
}

QString indexPath(const QString& outDir)
{
    return QDir(outDir).filePath(QStringLiteral("index.html"));
}

int finish(const Options& o, const QString& outDir, bool waves, std::vector<BatchCommand::SummaryRow>& rows,
           const std::vector<RowRecord>& records, QStringList* problems, QStringList* notes)
{
    int failedNow = 0;
    std::vector<Report::Written> index;
    // The figures' texts need the fonts of a graphical application; the command has no
    // screen, so it draws on the offscreen platform, which needs none.
    std::unique_ptr<QGuiApplication> fonts;
    // What Qt warns about the session (no runtime folder, say) concerns no output.
    const QtMessageHandler before = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            std::fprintf(stderr, "%s\n", qPrintable(text));
    });
    if (o.report && !QCoreApplication::instance()) {
        static int argc = 3;
        static char name[] = "tolvane", platform[] = "-platform", offscreen[] = "offscreen";
        static char* argv[] = {name, platform, offscreen, nullptr};
        fonts = std::make_unique<QGuiApplication>(argc, argv);
    }
    for (size_t k = 0; k < rows.size(); ++k) {
        BatchCommand::SummaryRow& row = rows[k];
        const RowRecord rec = k < records.size() ? records[k] : RowRecord{};
        ReportChecks::Facts facts = factsOf(row, waves);
        if (!row.cameraSource.isEmpty())
            ReportChecks::addCameraFacts(BatchSync::cameraColumns(), BatchSync::cameraSummaryCells(row), &facts);
        using BatchCommand::Status;
        const bool made = row.status == Status::Ok || row.status == Status::Damaged || row.status == Status::Skipped
            || row.status == Status::NothingFound || (row.status == Status::Failed && row.frames > 0);
        VideoFiles files;
        // The checks alone need no data file where the job told its counts: an hour's
        // files take seconds to read back.
        if (made)
            files = readFiles(row, waves, o.report || row.notFoundOf < 0, &facts);
        const std::vector<ReportChecks::Result> checks = ReportChecks::evaluate(facts, o.thresholds);
        row.checks.clear();
        for (const ReportChecks::Result& c : checks)
            row.checks << ReportChecks::outcomeText(c.outcome);
        if (row.status != Status::Failed && row.status != Status::NothingFound) {
            for (ReportChecks::Check c : o.failOn) {
                if (checks[size_t(c)].outcome != ReportChecks::Outcome::Fail)
                    continue;
                const QString name = ReportChecks::checkName(c);
                const QString why = QStringLiteral("the %1 check failed: %2 (--fail-on %1)").arg(name, checks[size_t(c)].figure);
                row.message = row.message.isEmpty() ? why : why + QStringLiteral("; ") + row.message;
                row.status = Status::Failed;
                ++failedNow;
                break;
            }
            facts.status = BatchCommand::statusText(row.status);
        }
        if (!o.report)
            continue;
        Report::Input in;
        in.video = row.video;
        in.facts = facts;
        in.missingRanges = row.missing;
        in.damagedRanges = row.damaged;
        in.message = row.message;
        if (!row.syncEvents.isEmpty()) {
            in.syncColumns = RecordingSync::SummaryColumns();
            in.syncCells = row.sync;
        }
        if (!row.cameraSource.isEmpty()) {
            in.cameraColumns = BatchSync::cameraColumns();
            in.cameraCells = BatchSync::cameraSummaryCells(row);
        }
        for (const DataFiles::TrackedData& d : files.data) {
            in.data.push_back(&d);
            if (in.firstFrame == 0) {
                in.firstFrame = d.startTrackNr;
                in.lastFrame = d.stopTrackNr;
                in.fps = d.fps;
            }
        }
        in.fronts = files.fronts;
        in.sync = files.sync;
        in.lost = files.lost;
        in.notes = files.leftOut;
        Report::Written w;
        QString message;
        // A kept video's page is the one its record vouches for, made when it was tracked.
        if (!Report::writeVideo(Report::pagePath(outDir, row.video), in, o.thresholds, &w, &message, !rec.kept)) {
            w.problem = QStringLiteral("no report: ") + message;
            *problems << QStringLiteral("%1: %2").arg(row.video, w.problem);
        } else if (!rec.kept && !rec.record.isEmpty() && !BatchResume::addToRecord(rec.record, w.files, &message)) {
            // Without its page the record names fewer outputs than a resume plans: the
            // video is tracked again then, as a record that was never written would have it.
            *notes << QStringLiteral("%1: the record %2 does not name its report (%3); --skip-existing will track "
                                     "it again")
                          .arg(row.video, QFileInfo(rec.record).fileName(), message);
        }
        index.push_back(w);
    }
    if (o.report) {
        QString message;
        if (!Report::writeIndex(indexPath(outDir), index, &message))
            *problems << message;
    }
    qInstallMessageHandler(before);
    return failedNow;
}

} // namespace BatchReport
