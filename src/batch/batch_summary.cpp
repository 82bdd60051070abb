// The summary of `tolvane track`: its rows as CSV, and its writing as the batch goes.
#include "batch/batch_summary.h"

#include "batch/batch_plan.h"
#include "batch/batch_progress.h"
#include "batch/batch_sync.h"
#include "datafiles/results_table.h"
#include "platform/atomicsave.h"
#include "report/report_checks.h"

#include <QFileInfo>

#include <algorithm>
#include <array>
#include <utility>

namespace BatchCommand {

QString statusText(Status status)
{
    // The words a summary's readers (scripts among them) match on.
    static constexpr std::array<std::pair<Status, const char*>, 8> kWords{{
        {Status::NotStarted, "not started"},
        {Status::UnderWay, "under way"},
        {Status::Ok, "ok"},
        {Status::Damaged, "damaged"},
        {Status::NothingFound, "nothing found"},
        {Status::Failed, "failed"},
        {Status::Skipped, "skipped"},
        {Status::Stopped, "stopped"},
    }};
    for (const auto& [s, word] : kWords)
        if (s == status)
            return QString::fromLatin1(word);
    return QString();
}

QString frameRanges(const std::vector<int>& indices)
{
    // The runs as the results table's description finds them, in the numbers a user reads.
    QStringList runs;
    for (const auto& [from, to] : ResultsTable::ranges(std::vector<int32_t>(indices.begin(), indices.end())))
        runs << (from == to ? QString::number(from + 1) : QStringLiteral("%1-%2").arg(from + 1).arg(to + 1));
    return runs.join(QLatin1Char(' '));
}

QByteArray summaryCsv(const std::vector<SummaryRow>& rows)
{
    const auto cell = [](const QString& text) {
        QByteArray b = text.toUtf8();
        if (b.contains(',') || b.contains('"') || b.contains('\n') || b.contains('\r'))
            b = '"' + b.replace("\"", "\"\"") + '"';
        return b;
    };
    // A batch that syncs gets the fits' columns after the others.
    const bool synced =
        std::any_of(rows.begin(), rows.end(), [](const SummaryRow& r) { return !r.syncEvents.isEmpty(); });
    QByteArray out = "video,setup,status,frames,frames_per_s,missing_frames,damaged_frames,lost_items,"
                     "not_found_points,outputs,seconds,message";
    // The checks' outcomes follow the message, before the sync's and the camera's columns.
    const bool checked = std::any_of(rows.begin(), rows.end(), [](const SummaryRow& r) { return !r.checks.isEmpty(); });
    if (checked)
        for (const QString& c : ReportChecks::checkNames())
            out += ",check_" + QString(c).replace(QLatin1Char('-'), QLatin1Char('_')).toUtf8();
    const bool grouped =
        std::any_of(rows.begin(), rows.end(), [](const SummaryRow& r) { return !r.recordingGroup.isEmpty(); });
    if (synced)
        out += ',' + BatchSync::summaryColumns(grouped).join(QLatin1Char(',')).toUtf8();
    const bool cameras =
        std::any_of(rows.begin(), rows.end(), [](const SummaryRow& r) { return !r.cameraSource.isEmpty(); });
    if (cameras)
        out += ',' + BatchSync::cameraColumns().join(QLatin1Char(',')).toUtf8();
    out += "\r\n";
    for (const SummaryRow& r : rows) {
        QStringList outputs;
        for (const QString& o : r.outputs)
            outputs << QFileInfo(o).fileName();
        const bool timed = r.frames >= 0 && r.seconds > 0;
        out += cell(r.video) + ',' + cell(r.setup) + ',' + cell(statusText(r.status)) + ','
            + (r.frames >= 0 ? QByteArray::number(r.frames) : QByteArray()) + ','
            + (timed ? QByteArray::number(double(r.frames) / r.seconds, 'f', 2) : QByteArray()) + ',' + cell(r.missing)
            + ',' + cell(r.damaged) + ',' + (r.lostItems >= 0 ? QByteArray::number(r.lostItems) : QByteArray()) + ','
            + (r.notFound >= 0 ? QByteArray::number(r.notFound) : QByteArray()) + ','
            + cell(BatchPlan::nameList(outputs)) + ','
            + (r.seconds >= 0 ? QByteArray::number(r.seconds, 'f', 3) : QByteArray()) + ',' + cell(r.message);
        if (checked)
            for (int c = 0; c < ReportChecks::kChecks; ++c)
                out += ',' + cell(r.checks.value(c));
        if (synced)
            for (const QString& c : BatchSync::summaryCells(r, grouped))
                out += ',' + cell(c);
        if (cameras)
            for (const QString& c : BatchSync::cameraSummaryCells(r))
                out += ',' + cell(c);
        out += "\r\n";
    }
    return out;
}

QString closingCounts(const std::vector<SummaryRow>& rows)
{
    // The videos tracked by this batch, those kept from an earlier one, and those that
    // failed (a kept video that fails under --fail-on-damage among them).
    int tracked = 0, kept = 0, failed = 0;
    for (const SummaryRow& row : rows) {
        tracked += row.status == Status::Ok || row.status == Status::Damaged ? 1 : 0;
        kept += row.status == Status::Skipped ? 1 : 0;
        failed += row.status == Status::Failed ? 1 : 0;
    }
    QString text = QStringLiteral("%1 of %2 videos tracked").arg(tracked).arg(rows.size());
    if (kept)
        text += QStringLiteral(", %1 kept (--skip-existing)").arg(kept);
    if (failed)
        text += QStringLiteral(", %1 failed").arg(failed);
    return text;
}

bool writeSummary(const QString& path, const std::vector<SummaryRow>& rows)
{
    QString message;
    if (AtomicSave::saveBytes(path, summaryCsv(rows), &message))
        return true;
    say(QStringLiteral("tolvane track: ") + message);
    return false;
}

void SummarySoFar::write()
{
    if (!m_pending || (m_since.isValid() && m_since.nsecsElapsed() < 20 * m_took))
        return;
    QElapsedTimer clock;
    clock.start();
    QString message;
    // A summary that cannot be written is told once, at the batch's end.
    AtomicSave::saveBytes(m_path, summaryCsv(m_rows), &message);
    m_took = clock.nsecsElapsed();
    m_since.start();
    m_pending = false;
}

} // namespace BatchCommand
