#include "batch/batch_sync.h"

#include "analysis/recording_sync.h"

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

class ReadingTold {
public:
    explicit ReadingTold(const QString& path)
        : name(QFileInfo(path).fileName()), tty(isatty(STDERR_FILENO) != 0), told(QFileInfo(path).size() >= kToldFrom)
    {
        clock.start();
    }
    ~ReadingTold()
    {
        if (told && tty && shown)
            std::fputs("\n", stderr);
    }
    bool operator()(double fraction)
    {
        if (!told)
            return true;
        const int percent = int(std::clamp(fraction, 0.0, 1.0) * 100);
        if (tty) {
            if (shown && clock.elapsed() < 200)
                return true;
            clock.start();
            std::fputs(QStringLiteral("\r\033[Kreading the events of %1: %2 %").arg(name).arg(percent).toLocal8Bit().constData(),
                       stderr);
        } else {
            if (percent / 10 <= lastTenth)
                return true;
            lastTenth = percent / 10;
            std::fputs(QStringLiteral("reading the events of %1: %2 %\n").arg(name).arg(percent).toLocal8Bit().constData(),
                       stderr);
        }
        std::fflush(stderr);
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
        if (e.syncStart)
            o.syncStart = e.syncStart;
        if (!o.syncEvents.isEmpty()) {
            // The fit goes into the table: the events ask for one.
            o.table = true;
            const std::shared_ptr<const BatchSetup::Setup> setup = setups.value(e.setup);
            if (!setup || (!setup->extensions.contains(QStringLiteral(".led")) && !setup->led))
                return QStringLiteral("the set-up \"%1\" has no light marker to sync to the recording by").arg(e.setup);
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
                QString problem;
                ReadingTold tell(o.syncEvents);
                auto events = RecordingSync::LoadEvents(o.syncEvents, how, &problem, std::ref(tell));
                if (!events)
                    return QStringLiteral("the events \"%1\" cannot be used: %2").arg(o.syncEvents, problem);
                it = read.emplace(key, std::move(events)).first;
            }
            o.events = it->second;
        }
        perEntry->push_back(std::move(o));
    }
    return QString();
}

QString fitCells(const RecordingFit& fit)
{
    return RecordingSync::SummaryCells(fit).join(QLatin1Char(' '));
}

QStringList cellsOf(const QString& rest)
{
    QStringList cells = rest.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // A line of another count of cells than the columns is no fit the summary can name.
    if (cells.size() != RecordingSync::SummaryColumns().size())
        return {};
    return cells;
}

QStringList summaryColumns()
{
    return QStringList{QStringLiteral("sync_events"), QStringLiteral("sync_events_sha256")}
        + RecordingSync::SummaryColumns();
}

QStringList summaryCells(const BatchCommand::SummaryRow& row)
{
    QStringList cells{row.syncEvents, row.syncEventsSha256};
    cells += row.sync.size() == RecordingSync::SummaryColumns().size()
        ? row.sync
        : QStringList(RecordingSync::SummaryColumns().size(), QString());
    return cells;
}

} // namespace BatchSync
