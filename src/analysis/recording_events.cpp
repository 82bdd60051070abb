/*
 * Reads event files of text into Events, reports what their columns hold, and reads chosen columns
 * row by row. Each public entry opens a device (a file, the caller's device, or a QBuffer over a
 * copy of the bytes) and passes it to readEvents, inspect or ReadColumnRows. All three start a
 * LineSource and read the head, and stop at the source's error when one is set. readEvents then
 * settles the column, whether it is read as times or as a channel's edges, and any row filter, and
 * hands these to Reading. Problems go to an optional string; entries that take a path prefix them
 * with the file's name.
 */
#include "analysis/recording_events.h"

#include "analysis/recording_events_parts.h"
#include "analysis/recording_openephys.h"

#include "platform/filecheck.h"
#include "platform/numbers.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace RecordingSync {

using namespace EventsReading;

namespace {

// The reading proper, on an open device.
std::shared_ptr<Events> readEvents(QIODevice& dev, qint64 size, const EventsSpec& how, QString* problem,
                                         const std::function<bool(double)>& progress,
                                         const std::function<bool(QIODevice&)>& rewind)
{
    // Writes the reason only when the caller asked for one, and returns null, so each refusal
    // below is a single return.
    const auto fail = [&](const QString& why) -> std::shared_ptr<Events> {
        if (problem)
            *problem = why;
        return nullptr;
    };
    LineSource src(dev, size);
    if (const QString why = src.start(); !why.isEmpty())
        return fail(why);
    Head head = readHead(src);
    // readHead reports a failure through src.error, not through its result, so the error must be
    // checked before the head is used.
    if (!src.error.isEmpty())
        return fail(src.error);
    // Spike2 exports are recognised from the head and read by their own reader, which is also
    // given the device, its size and rewind.
    if (isSpike2(head)) {
        QString why;
        auto ev = readSpike2(dev, size, src, head, how, progress, rewind, &why);
        return ev ? ev : fail(why);
    }
    const Layout& l = head.layout;
    auto ev = std::make_shared<Events>();
    ev->column = how.column;
    ev->notes = l.notes;

    // col stays -1 while no column is found, and positional is set when how.column names a column
    // by its position rather than its name.
    int col = -1;
    bool positional = false;
    bool channel = false;
    if (!how.column.isEmpty()) {
        QString why;
        col = columnOf(l.names, how.column, &positional, &why);
        if (!why.isEmpty())
            return fail(why);
        // With l.columns at 0 or 1 the message says "1 column", because std::max(1, ...) counts a
        // file of no counted columns as one and the "s" is added only above 1.
        if (positional && (col < 0 || col >= std::max(1, l.columns)))
            return fail(QStringLiteral("The file has %1 column%2: there is no column %3.")
                            .arg(std::max(1, l.columns))
                            .arg(l.columns > 1 ? QStringLiteral("s") : QString(), how.column.trimmed()));
        // A name that the first header row lacks is looked for in every line of the head; a line
        // on which columnOf finds it, or finds it ambiguous, counts as naming it, and col stays
        // -1.
        if (col < 0) {
            // A column named only by a header row further down (an export of several blocks).
            bool named = false;
            std::vector<QByteArrayView> f;
            for (const QByteArray& s : head.lines) {
                splitFields(s, l.sep, f);
                QStringList names;
                for (QByteArrayView x : f)
                    names << textOf(x);
                bool p = false;
                if (columnOf(names, how.column, &p, &why) >= 0 || !why.isEmpty())
                    named = true;
            }
            if (!named)
                return fail(QStringLiteral("No header row names the column \"%1\".").arg(how.column));
        }
        // A column outside the layout's info is taken as one of times.
        const EventsColumn::Kind kind = col >= 0 && col < int(l.info.size()) ? l.info[size_t(col)].kind
                                                                              : EventsColumn::Kind::Times;
        // Samples count as timed when the file has a time column or an interval, or when the
        // command gives a rate.
        const bool timed = l.timeColumn >= 0 || l.interval > 0 || how.sampleRate > 0;
        // An explicit Channel request always reads edges; Auto does so only for a channel column
        // whose samples are timed.
        channel = how.kind == EventsSpec::Kind::Channel
                  || (how.kind == EventsSpec::Kind::Auto && kind == EventsColumn::Kind::Channel && timed);
        // A digital line (two levels, 0 and 1 say) read as times would give events at 0 s
        // and 1 s over and over: read by its edges where its samples are timed, else refused.
        if (how.kind == EventsSpec::Kind::Auto && !channel && col >= 0 && col < int(l.info.size())
            && kind == EventsColumn::Kind::Channel && l.info[size_t(col)].twoLevels)
            return fail(QStringLiteral("The column \"%1\" holds a channel at two levels (a digital line), not "
                                       "event times, and neither the file nor the command tells when its samples "
                                       "were taken: give its rate (--sync-rate, or Samples a second in Sync "
                                       "Settings) to read its edges, or export it with its time column.")
                            .arg(how.column.trimmed()));
    }
    // A file of one column whose values sit at two levels holds a digital line's samples.
    if (how.kind == EventsSpec::Kind::Auto && !channel && col < 0 && l.columns <= 1 && l.info.size() == 1
        && l.info[0].kind == EventsColumn::Kind::Channel && l.info[0].twoLevels) {
        // Only the file's interval or a given rate times these samples here; a time column cannot
        // exist in a file of one column.
        if (how.column.isEmpty() || !(l.interval > 0 || how.sampleRate > 0))
            return fail(QStringLiteral("Its values are a channel at two levels (a digital line), not event times: "
                                       "choose it as a channel by its name (or as #1) and give its rate "
                                       "(--sync-rate, or Samples a second in Sync Settings) to read its edges."));
        // The only column of the file.
        col = 0;
        channel = true;
    }
    // Empty when no column was named, so messages about a whole file carry no column.
    const QString inColumn = how.column.isEmpty() ? QString()
                                                  : QStringLiteral("in the column \"%1\"").arg(how.column.trimmed());

    // A filter by another column keeps the rows of one edge, line or code of a list that
    // holds several.
    std::optional<RowFilter> filter;
    // A blank filter counts as none; a filter on a channel or on an unnamed column is refused
    // before it is parsed.
    if (!how.filter.trimmed().isEmpty()) {
        if (how.column.isEmpty() || channel)
            return fail(how.column.isEmpty()
                            ? QStringLiteral("A filter (%1) keeps rows of a column of event times: name the column.")
                                  .arg(how.filter.trimmed())
                            : QStringLiteral("A filter (%1) keeps rows of a column of event times; \"%2\" is read as "
                                             "a channel, whose edges need none.")
                                  .arg(how.filter.trimmed(), how.column.trimmed()));
        QString why;
        // Parsed against the header row's names; an empty optional comes with its reason in why.
        filter = RowFilter::parse(how.filter, l.names, &why);
        if (!filter)
            return fail(why);
    }

    // Reading holds references to the source and head already advanced past the header, so the
    // rows it reads start at the data.
    Reading r{how, progress, src, head, ev, col, positional, inColumn, filter};
    QString why;
    // Only the channel reader is given the device, size and rewind.
    auto out = channel ? r.readChannel(dev, size, rewind, &why) : r.readTimes(&why);
    return out ? out : fail(why);
}

std::optional<EventsFileInfo> inspect(QIODevice& dev, qint64 size, QString* problem)
{
    LineSource src(dev, size);
    if (const QString why = src.start(); !why.isEmpty()) {
        if (problem)
            *problem = why;
        return std::nullopt;
    }
    const Head head = readHead(src);
    if (!src.error.isEmpty()) {
        if (problem)
            *problem = src.error;
        return std::nullopt;
    }
    EventsFileInfo info;
    info.encoding = src.encoding;
    info.decimalComma = head.layout.decimalComma;
    info.sampleInterval = head.layout.interval;
    info.notes = head.layout.notes;
    // A file with a single named column leaves the list empty, so no pass below picks any column.
    if (isSpike2(head))
        info.columns = spike2Columns(head);
    else if (head.layout.names.size() > 1)
        info.columns = head.layout.info;
    // Times first (a name that says so before others), then a two-level channel, then any
    // channel.
    for (int pass = 0; pass < 5 && info.preselected < 0; ++pass)
        for (int k = 0; k < int(info.columns.size()) && info.preselected < 0; ++k) {
            const EventsColumn& c = info.columns[size_t(k)];
            const bool channel = c.kind == EventsColumn::Kind::Channel;
            // Times closer than any marker flashes (10 ms) are samples' times, not events.
            const bool times = c.kind == EventsColumn::Kind::Times && !(c.step > 0 && c.step * unitSeconds(c.name) < 0.01);
            // Passes run in order, and within a pass the leftmost fitting column wins; the loop
            // stops at the first choice, so a later pass matters only when every earlier one found
            // none.
            const bool fits = (pass == 0 && times && namedAs(c.name, timeWords))
                              || (pass == 1 && times)
                              || (pass == 2 && channel && c.twoLevels)
                              || (pass == 3 && channel && namedAs(c.name, syncWords))
                              || (pass == 4 && channel);
            if (fits)
                info.preselected = k;
        }
    return info;
}

QString named(const QString& path, const QString& why)
{
    // The path is shown in the platform's own separators.
    return QStringLiteral("The events of \"%1\" could not be read: %2").arg(QDir::toNativeSeparators(path), why);
}

} // namespace

std::shared_ptr<const Events> LoadEvents(const QString& path, const EventsSpec& how, QString* problem,
                                         const std::function<bool(double)>& progress)
{
    // Open Ephys's binary folders and older event files are no text.
    if (IsOpenEphysEvents(path))
        return LoadOpenEphysEvents(path, how, problem);
    QFile file;
    QString why;
    if (!FileCheck::openForReading(path, file, &why)) {
        if (problem)
            *problem = named(path, why);
        return nullptr;
    }
    // The rewind seeks back to the start and reports whether the seek succeeded.
    auto ev = readEvents(file, file.size(), how, &why, progress, [](QIODevice& d) { return d.seek(0); });
    if (!ev) {
        if (problem)
            *problem = why == QStringLiteral("cancelled") ? why : named(path, why);
        return nullptr;
    }
    // Path and file name are set only on a successful read.
    ev->path = path;
    ev->fileName = QFileInfo(path).fileName();
    return ev;
}

std::shared_ptr<const Events> ReadEvents(QIODevice& device, const EventsSpec& how, QString* problem,
                                         const std::function<bool(double)>& progress)
{
    return readEvents(device, device.size(), how, problem, progress, [](QIODevice& d) { return d.seek(0); });
}

std::shared_ptr<const Events> ParseEvents(const QByteArray& bytes, const EventsSpec& how, QString* problem)
{
    // QBuffer needs a non-const array, so it reads a copy and the caller's bytes stay untouched;
    // no progress callback is given.
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return readEvents(buffer, copy.size(), how, problem, {}, [](QIODevice& d) { return d.seek(0); });
}

std::optional<EventsFileInfo> InspectEvents(const QString& path, QString* problem)
{
    if (IsOpenEphysEvents(path))
        return InspectOpenEphysEvents(path, problem);
    QFile file;
    QString why;
    if (!FileCheck::openForReading(path, file, &why)) {
        if (problem)
            *problem = named(path, why);
        return std::nullopt;
    }
    // Failures of inspect are prefixed with the path, like those of opening the file.
    auto info = inspect(file, file.size(), &why);
    if (!info && problem)
        *problem = named(path, why);
    return info;
}

std::optional<EventsFileInfo> InspectEventsText(const QByteArray& bytes, QString* problem)
{
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return inspect(buffer, copy.size(), problem);
}

// Reads the values of the named columns on every numeric data row, together with each row's line
// number and the size and SHA-256 of the bytes read.
std::optional<ColumnRows> ReadColumnRows(QIODevice& device, const QStringList& columns, QString* problem)
{
    const auto fail = [&](const QString& why) -> std::optional<ColumnRows> {
        if (problem)
            *problem = why;
        return std::nullopt;
    };
    LineSource src(device, device.size());
    if (const QString why = src.start(); !why.isEmpty())
        return fail(why);
    Head head = readHead(src);
    if (!src.error.isEmpty())
        return fail(src.error);
    const Layout& l = head.layout;
    ColumnRows out;
    out.names = l.names;
    // A file of one column keeps the name its header line gives it.
    if (out.names.isEmpty() && l.columns == 1)
        for (int i = head.firstData - 1; i >= 0; --i)
            if (const QString t = QString::fromUtf8(head.lines[size_t(i)]).trimmed(); !t.isEmpty()) {
                out.names << textOf(trimmed(head.lines[size_t(i)]));
                break;
            }
    std::vector<int> at;
    for (const QString& c : columns) {
        bool positional = false;
        QString ambiguous;
        const int i = columnOf(out.names, c, &positional, &ambiguous);
        // A name found nowhere, or a position past the columns, refuses the whole read; an
        // ambiguity message, when columnOf gave one, takes the place of "not named".
        if (i < 0 || (positional && i >= l.columns))
            return fail(ambiguous.isEmpty() ? QStringLiteral("No header row names the column \"%1\".").arg(c) : ambiguous);
        at.push_back(i);
    }
    out.values.resize(at.size());
    out.dated.assign(at.size(), 0);
    Rows rows(head, src);
    QByteArray line;
    qint64 number = 0;
    std::vector<QByteArrayView> f;
    while (rows.next(line, &number)) {
        splitFields(line, l.sep, f);
        int numbers = 0;
        // Rows that are not numeric are skipped and add no line number, so values[k][i] and
        // lines[i] always belong to the same row.
        if (!isNumericRow(f, l.decimalComma, &numbers))
            continue;
        for (size_t k = 0; k < at.size(); ++k) {
            bool dated = false;
            // A row too short for a column gives NaN there, so every column keeps one value for
            // each line.
            const auto v = at[k] < int(f.size()) ? valueOf(f[size_t(at[k])], l.decimalComma, &dated) : std::nullopt;
            out.values[k].push_back(v ? *v : std::numeric_limits<double>::quiet_NaN());
            if (dated)
                ++out.dated[k];
        }
        out.lines.push_back(number);
    }
    // A read error met after the head refuses the rows already gathered.
    if (!src.error.isEmpty())
        return fail(src.error);
    // Size and hash cover the bytes the source read, so they are taken only after the last row.
    out.size = src.bytes();
    out.sha256 = src.sha256();
    return out;
}

} // namespace RecordingSync
