/*
 * Prepares the sync and camera parts of a batch before any video is tracked, and turns fits and
 * camera matches into the cells a job's line carries and the summary shows. readEvents builds each
 * entry's results options from the line's, lets the entry's own cells override them, and loads
 * each pair of events file and column once into a map whose shared results the entries share.
 * readCameraRecords then works on the options readEvents left in perEntry, so it runs after it.
 * The write and read-back pairs join cells with single spaces and refuse a line whose cell count
 * does not match the summary's columns.
 */
#include "batch/batch_sync.h"

#include "analysis/camera_record.h"
#include "analysis/recording_sync.h"
#include "batch/batch_group.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <utility>

#include <unistd.h>

namespace BatchSync {

namespace {

// Files this large take seconds to minutes to read (2 GB: minutes) before any tracking:
// how far the reading has got is told on standard error, redrawn in place on a terminal,
// a line each tenth off one (a scheduler's log).
constexpr qint64 kToldFrom = qint64(32) << 20;

// Progress callback for LoadEvents. The constructor decides once whether the file is large enough
// to report (32 MiB and up) and whether standard error is a terminal. The call operator then
// limits output: on a terminal a redraw at most every 200 ms, otherwise one line per new tenth.
class ReadingTold {
public:
    explicit ReadingTold(const QString& path)
        : name(QFileInfo(path).fileName()), tty(isatty(STDERR_FILENO) != 0), told(QFileInfo(path).size() >= kToldFrom)
    {
        clock.start();
    }
    // On a terminal the last redraw leaves the cursor after the percentage with no newline, so
    // this ends that line before later output. Off a terminal every report already ends in a
    // newline.
    ~ReadingTold()
    {
        if (told && tty && shown)
            std::fputs("\n", stderr);
    }
    // Returns true on every path, whether or not it printed.
    bool operator()(double fraction)
    {
        if (!told)
            return true;
        // Out-of-range fractions are clamped and the rest truncated: 0.457 gives 45, and 1.2 gives
        // 100.
        const int percent = int(std::clamp(fraction, 0.0, 1.0) * 100);
        if (tty) {
            // The first report prints at once; later ones wait until 200 ms have passed since the
            // last print.
            if (shown && clock.elapsed() < 200)
                return true;
            clock.start();
            // The carriage return and the erase-line escape redraw the same terminal line in
            // place.
            std::fputs(QStringLiteral("\r\033[Kreading the events of %1: %2 %").arg(name).arg(percent).toLocal8Bit().constData(),
                       stderr);
        } else {
            // lastTenth starts at -1, so 0 % prints. After that, 37 % prints only if tenth 3 has
            // not been printed yet, which gives at most eleven lines (tenths 0 to 10).
            if (percent / 10 <= lastTenth)
                return true;
            lastTenth = percent / 10;
            std::fputs(QStringLiteral("reading the events of %1: %2 %\n").arg(name).arg(percent).toLocal8Bit().constData(),
                       stderr);
        }
        std::fflush(stderr);
        // Marks that something was printed: this arms the 200 ms wait and lets the destructor end
        // the line.
        shown = true;
        return true;
    }

private:
    QString name;
    bool tty = false, told = false, shown = false;
    int lastTenth = -1;
    QElapsedTimer clock;
};

} // namespace

// Returns an empty string, or the first problem met, and stops there. perEntry is cleared first,
// so after a failure it holds only the options of the entries before the failing one. When every
// entry is read, BatchGroup::planGroups gets the last word, and its result is returned.
QString readEvents(const std::vector<BatchCommand::Entry>& entries, const QHash<QString, std::shared_ptr<const BatchSetup::Setup>>& setups,
                   const BatchResults::Options& line, std::vector<BatchResults::Options>* perEntry)
{
    perEntry->clear();
    // A file is read once for each column asked of it, however many videos name it.
    std::map<std::pair<QString, QString>, std::shared_ptr<const RecordingSync::Events>> read;
    for (const BatchCommand::Entry& e : entries) {
        BatchResults::Options o = line;
        // A cell left empty is the line's.
        if (!e.syncEvents.isEmpty())
            o.syncEvents = e.syncEvents;
        if (!e.syncColumn.isEmpty())
            o.syncColumn = e.syncColumn;
        // The entry's start overrides the line's only where its value tests true.
        if (e.syncStart)
            o.syncStart = e.syncStart;
        // An entry with no events file, neither its own nor the line's, gets no events, and its
        // table flag stays as the line set it.
        if (!o.syncEvents.isEmpty()) {
            // The fit goes into the table: the events ask for one.
            o.table = true;
            const std::shared_ptr<const BatchSetup::Setup> setup = setups.value(e.setup);
            // A set-up name missing from the hash gives a null pointer from QHash::value, so it is
            // refused here too.
            if (!setup || !setup->placed.marker)
                return QStringLiteral("the set-up \"%1\" has no light marker to sync to the recording by").arg(e.setup);
            // The column is case-folded, so "Light" and "light" on one file share a single read.
            // The path is compared exactly.
            const std::pair<QString, QString> key{o.syncEvents, o.syncColumn.toCaseFolded()};
            // The edges, threshold, pulse and block are the line's, the same for every video.
            auto it = read.find(key);
            if (it == read.end()) {
                RecordingSync::EventsSpec how;
                how.column = o.syncColumn;
                how.risingEdge = !o.syncFalling;
                how.threshold = o.syncThreshold;
                how.minPulse = o.syncMinPulse;
                how.block = o.syncBlock;
                how.sampleRate = o.syncRate;
                how.filter = o.syncFilter;
                QString problem;
                // Lives for this one load only; when the block ends, its destructor ends the
                // terminal's progress line.
                ReadingTold tell(o.syncEvents);
                // std::ref hands LoadEvents this very object rather than a copy. Without it, the
                // shown and lastTenth state would change only in the copy, and the destructor here
                // would never end the line.
                auto events = RecordingSync::LoadEvents(o.syncEvents, how, &problem, std::ref(tell));
                if (!events)
                    return QStringLiteral("the events \"%1\" cannot be used: %2").arg(o.syncEvents, problem);
                // emplace returns an iterator and a flag; the iterator is kept so the assignment
                // below reads the new entry.
                it = read.emplace(key, std::move(events)).first;
            }
            o.events = it->second;
        }
        perEntry->push_back(std::move(o));
    }
    return BatchGroup::planGroups(entries, perEntry);
}

// The cells hold no spaces, so joining them with single spaces lets cellsOf split them back.
QString fitCells(const RecordingFit& fit)
{
    return RecordingSync::SummaryCells(fit).join(QLatin1Char(' '));
}

// SkipEmptyParts also drops runs of spaces and empty cells. If the summary has 5 columns, "a b c"
// and "a  b c d" both give an empty list.
QStringList cellsOf(const QString& rest)
{
    QStringList cells = rest.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // A line of another count of cells than the columns is no fit the summary can name.
    if (cells.size() != RecordingSync::SummaryColumns().size())
        return {};
    return cells;
}

QStringList summaryColumns(bool grouped)
{
    // With N fit columns the result has N+2 columns, or N+3 when grouped.
    QStringList columns = QStringList{QStringLiteral("sync_events"), QStringLiteral("sync_events_sha256")}
        + RecordingSync::SummaryColumns();
    if (grouped)
        columns << QStringLiteral("recording_group");
    return columns;
}

QStringList summaryCells(const BatchCommand::SummaryRow& row, bool grouped)
{
    QStringList cells{row.syncEvents, row.syncEventsSha256};
    // A row whose sync cells are missing or of the wrong count, for example from a refused fit,
    // gets N empty cells so the row stays aligned with summaryColumns.
    cells += row.sync.size() == RecordingSync::SummaryColumns().size()
        ? row.sync
        : QStringList(RecordingSync::SummaryColumns().size(), QString());
    if (grouped)
        cells << row.recordingGroup;
    return cells;
}


// Returns an empty string or the first problem. It walks entries and perEntry in step, bounded by
// the shorter of the two. The record path is the entry's own first, then the line's, then one
// found beside the video. Records are keyed by exact path and strobe pulses by path plus
// case-folded column, so each is loaded once.
QString readCameraRecords(const std::vector<BatchCommand::Entry>& entries, const BatchResults::Options& line,
                          std::vector<BatchResults::Options>* perEntry)
{
    // A single --camera-record file cannot be the record of several videos, so a batch of more
    // than one is refused.
    if (!line.cameraRecord.isEmpty() && entries.size() > 1)
        return QStringLiteral("--camera-record names the record of one video; give each video its own in the "
                              "list's camera_record column, or name each after its video (NAME.camera.csv)");
    std::map<QString, std::shared_ptr<const CameraRecord::Record>> read;
    std::map<std::pair<QString, QString>, std::shared_ptr<const RecordingSync::Events>> pulses;
    for (size_t k = 0; k < entries.size() && k < perEntry->size(); ++k) {
        BatchResults::Options& o = (*perEntry)[k];
        const BatchCommand::Entry& e = entries[k];
        if (!e.cameraRecord.isEmpty())
            o.cameraRecord = e.cameraRecord;
        if (o.cameraRecord.isEmpty())
            o.cameraRecord = CameraRecord::FindBeside(e.video);
        if (!o.cameraRecord.isEmpty()) {
            o.table = true;
            auto it = read.find(o.cameraRecord);
            if (it == read.end()) {
                QString problem;
                auto rec = CameraRecord::Load(o.cameraRecord, o.cameraColumns, &problem);
                // The loader's problem text is returned as it is, with no prefix.
                if (!rec)
                    return problem;
                it = read.emplace(o.cameraRecord, std::move(rec)).first;
            }
            o.camera = it->second;
        }
        if (!o.strobeEvents.isEmpty()) {
            o.table = true;
            const std::pair<QString, QString> key{o.strobeEvents, o.strobeColumn.toCaseFolded()};
            auto it = pulses.find(key);
            if (it == pulses.end()) {
                // The strobe read takes its column from the strobe settings, but its edge,
                // threshold and minimum pulse from the sync settings. It sets no block, rate or
                // filter and reports no progress.
                RecordingSync::EventsSpec how;
                how.column = o.strobeColumn;
                how.risingEdge = !o.syncFalling;
                how.threshold = o.syncThreshold;
                how.minPulse = o.syncMinPulse;
                QString problem;
                auto events = RecordingSync::LoadEvents(o.strobeEvents, how, &problem);
                if (!events)
                    return QStringLiteral("the strobe pulses \"%1\" cannot be used: %2").arg(o.strobeEvents, problem);
                it = pulses.emplace(key, std::move(events)).first;
            }
            o.strobe = it->second;
        }
    }
    return QString();
}

// Drops the first cell (the source) and writes "-" for each empty cell, so the space split in
// cameraCellsOf keeps the count. For example, {"a.csv","12","","3"} becomes "12 - 3".
QString cameraCells(const CameraRecord::Match& m)
{
    QStringList cells = CameraRecord::SummaryCells(&m).mid(1);
    for (QString& c : cells)
        if (c.isEmpty())
            c = QStringLiteral("-");
    return cells.join(QLatin1Char(' '));
}

// Reverses cameraCells and puts back the source's file name. For example, source "/x/a.csv" with
// rest "12 - 3" gives {"a.csv","12","","3"}. A wrong count gives an empty list.
QStringList cameraCellsOf(const QString& source, const QString& rest)
{
    QStringList cells = rest.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (cells.size() != CameraRecord::SummaryColumns().size() - 1)
        return {};
    for (QString& c : cells)
        if (c == QLatin1String("-"))
            c.clear();
    return QStringList{QFileInfo(source).fileName()} + cells;
}

QStringList cameraColumns()
{
    return CameraRecord::SummaryColumns();
}

// A row without matching camera cells still names its source file in the first column and leaves
// the rest empty.
QStringList cameraSummaryCells(const BatchCommand::SummaryRow& row)
{
    if (row.camera.size() == CameraRecord::SummaryColumns().size())
        return row.camera;
    QStringList cells(CameraRecord::SummaryColumns().size());
    cells[0] = QFileInfo(row.cameraSource).fileName();
    return cells;
}

} // namespace BatchSync
