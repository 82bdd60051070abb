#pragma once
// The summary of a batch (DIR/summary.csv): a row per video, written whole as the batch
// goes and when it ends.
#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace BatchCommand {

// How a video of the batch came out, as its summary row says.
enum class Status { NotStarted, UnderWay, Ok, Damaged, NothingFound, Failed, Skipped, Stopped };
// The status as the summary spells it ("not started", "ok", ...).
QString statusText(Status status);

// The summary of a batch, one row per video.
struct SummaryRow {
    QString video;
    QString setup;
    Status status = Status::NotStarted;
    int64_t frames = -1;  // -1: not known
    double seconds = -1;
    QString missing;      // frame ranges, "31-38 40"
    QString damaged;
    // How many frames those are, as the job counted them; -1 when only the ranges are known
    // (a kept video's record).
    int64_t missingCount = -1;
    int64_t damagedCount = -1;
    int lostItems = -1;
    // Points the searches found nothing for, over every data set of the video; -1 not known.
    int64_t notFound = -1;
    // The points searched for in those data sets, as the job counted them while it held
    // them; -1 not known (a kept video's record does not tell it).
    int64_t notFoundOf = -1;
    QStringList outputs;
    QString message;
    // A batch that syncs: the video's events file and its SHA-256, and the cells of its
    // fit (RecordingSync::SummaryCells), none when refused or not made. The summary gets
    // their columns when a row has an events file.
    QString syncEvents;
    QString syncEventsSha256;
    QStringList sync;
    // The clip's recording group (a list's recording_group), whose clips share one drift;
    // the summary gets its column when a row has one.
    QString recordingGroup;
    // The camera record or pulses of the video and the cells of their match
    // (CameraRecord::SummaryCells); the summary gets their columns when a row has one.
    QString cameraSource;
    QStringList camera;
    // The outcomes of the checks (ReportChecks::checkNames(), in that order): "pass", "warn",
    // "fail", or empty where a check has nothing to read. The summary gets their columns
    // when a row has them.
    QStringList checks;
};
QByteArray summaryCsv(const std::vector<SummaryRow>& rows);

// Frame indices (from 0) as the frame numbers (from 1) of their runs, for a table's cell:
// "21-23 31"; empty for none.
QString frameRanges(const std::vector<int>& indices);

// How the batch ended, counted from its summary as a user reads it: "12 of 40 videos
// tracked, 2 kept (--skip-existing), 1 failed".
QString closingCounts(const std::vector<SummaryRow>& rows);

// Writes the summary whole; false, told on standard error, when it cannot be.
bool writeSummary(const QString& path, const std::vector<SummaryRow>& rows);

// The summary written again as the batch goes, whole each time (by rename), so that a
// batch killed at any moment leaves one that holds every video finished by then. After
// each video, unless writing it takes a twentieth of the time since the last: a list of
// thousands of short videos then writes it every so often, never more than that share.
class SummarySoFar {
public:
    SummarySoFar(const QString& path, const std::vector<SummaryRow>& rows) : m_path(path), m_rows(rows) {}

    void changed() { m_pending = true; }
    // Writes the summary when a change waits and the share allows it.
    void write();

private:
    const QString& m_path;
    const std::vector<SummaryRow>& m_rows;
    bool m_pending = false;
    qint64 m_took = 0;
    QElapsedTimer m_since;
};

} // namespace BatchCommand
