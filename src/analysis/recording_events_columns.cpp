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

namespace RecordingSync::EventsReading {

namespace {

// The low and high levels of a channel: the means of the two groups Otsu's split of a
// sample of its values gives.
struct Levels {
    double low = 0, high = 0;
};

Levels levelsOf(std::vector<double> x)
{
    Levels l;
    if (x.empty())
        return l;
    std::sort(x.begin(), x.end());
    const size_t n = x.size();
    std::vector<double> prefix(n + 1, 0.0);
    for (size_t i = 0; i < n; ++i)
        prefix[i + 1] = prefix[i] + x[i];
    double best = -1;
    size_t split = n / 2;
    for (size_t i = 1; i < n; ++i) {
        if (x[i] == x[i - 1])
            continue;
        const double w0 = double(i), w1 = double(n - i);
        const double m0 = prefix[i] / w0, m1 = (prefix[n] - prefix[i]) / w1;
        const double between = w0 * w1 * (m0 - m1) * (m0 - m1);
        if (between > best) {
            best = between;
            split = i;
        }
    }
    if (best < 0)
        return {x.front(), x.front()};
    l.low = prefix[split] / double(split);
    l.high = (prefix[n] - prefix[split]) / double(n - split);
    return l;
}

// The blocks of a file: each opened by a header row after data.
struct Block {
    double first = 0, last = 0;
    qint64 line = 0;
    uint64_t count = 0;
};

class Blocks {
public:
    // A header row seen: the next data row opens a block.
    void header() { pending = !list.empty(); }
    // A data row at time t (line `line`): false when its time goes backwards within its block.
    bool take(double t, qint64 line, double* before)
    {
        if (list.empty() || pending) {
            if (!list.empty() && t < list.back().last)
                resets = true;
            list.push_back({t, t, line, 0});
            pending = false;
        } else if (t < list.back().last) {
            *before = list.back().last;
            return false;
        }
        list.back().last = t;
        ++list.back().count;
        return true;
    }
    int current() const { return int(list.size()); }
    bool opening() const { return list.empty() || pending; }
    // Which block the user wants is needed and not given, or given and not there: why.
    QString check(int wanted) const
    {
        if (wanted > int(std::max<size_t>(1, list.size())))
            return QStringLiteral("The file holds %1 block%2: there is no block %3.")
                .arg(std::max<size_t>(1, list.size()))
                .arg(list.size() > 1 ? QStringLiteral("s") : QString())
                .arg(wanted);
        if (resets && wanted <= 0)
            return QStringLiteral("The file holds %1 blocks, each timed from its own start (the recording was "
                                  "restarted): %2. Which one the video was recorded beside cannot be told: "
                                  "choose the block (--sync-block N, or the block in Sync Settings).")
                .arg(list.size())
                .arg(describe());
        return {};
    }
    QString note(int wanted) const
    {
        if (list.size() < 2)
            return {};
        if (wanted > 0)
            return QStringLiteral("The file holds %1 blocks (%2); block %3 was read.")
                .arg(list.size())
                .arg(describe())
                .arg(wanted);
        return QStringLiteral("The file holds %1 blocks, their times running on from one to the next (%2): read as "
                              "one.")
            .arg(list.size())
            .arg(describe());
    }
    bool resets = false;

private:
    QString describe() const
    {
        QStringList parts;
        for (size_t k = 0; k < list.size() && k < 10; ++k)
            parts << QStringLiteral("block %1 from line %2, %3 to %4 s")
                         .arg(k + 1)
                         .arg(list[k].line)
                         .arg(Str(list[k].first), Str(list[k].last));
        if (list.size() > 10)
            parts << QStringLiteral("...");
        return parts.join(QStringLiteral("; "));
    }
    std::vector<Block> list;
    bool pending = false;
};

// The edges of a channel's samples across a threshold, with hysteresis of a tenth of the
// step between its levels so noise about the threshold makes one edge; each edge placed
// where the line between the two samples around it crosses the threshold.
class EdgeFinder {
public:
    EdgeFinder(double threshold, double band, bool rising, double minPulse)
        : threshold(threshold), band(band), rising(rising), minPulse(minPulse)
    {
    }
    void add(double t, double v)
    {
        if (first) {
            // A channel high from its first sample has no rise to tell.
            high = v > threshold;
            first = false;
        } else {
            if ((lastV <= threshold) != (v <= threshold))
                crossing = v != lastV ? lastT + (threshold - lastV) / (v - lastV) * (t - lastT) : t;
            if (!high && v > threshold + band) {
                high = true;
                riseAt = crossing;
                pending = true;
            } else if (high && v < threshold - band) {
                high = false;
                const double fallAt = crossing;
                const bool longEnough = pending ? fallAt - riseAt >= minPulse : minPulse <= 0;
                if (longEnough && (pending || !rising))
                    times.push_back(rising ? riseAt : fallAt);
                pending = false;
            }
        }
        lastT = t;
        lastV = v;
    }
    // The edges, a pulse still high at the end counted when it is already long enough.
    std::vector<double> finish()
    {
        if (pending && rising && lastT - riseAt >= minPulse)
            times.push_back(riseAt);
        pending = false;
        std::sort(times.begin(), times.end());
        return std::move(times);
    }

private:
    double threshold, band;
    bool rising;
    double minPulse;
    bool high = false, first = true, pending = false;   // pending: a rise seen, its pulse not yet ended
    double lastT = 0, lastV = 0, crossing = 0, riseAt = 0;
    std::vector<double> times;
};

} // namespace

// The events of a channel: its levels from a first pass over its samples (unless the
// threshold is given, they set it), its edges from a second. `name` names the channel,
// `interval` its sampling interval for the description.
bool channelEdges(const EventsSpec& how, const QString& name, double interval, const SamplePass& samples, Events& ev,
                  QString* why)
{
    Levels levels;
    {
        Sample sample;
        if (!samples(0, [&](double, double v) { sample.add(v); }, why))
            return false;
        levels = levelsOf(std::move(sample.values));
    }
    const double threshold = how.threshold ? *how.threshold : (levels.low + levels.high) / 2;
    if (!(levels.high > levels.low) || threshold <= levels.low || threshold >= levels.high) {
        *why = how.threshold ? QStringLiteral("The channel \"%1\" never crosses %2: its levels are %3 and %4.")
                                   .arg(name, Str(threshold), Str(levels.low), Str(levels.high))
                             : QStringLiteral("The channel \"%1\" holds one level: it has no pulses.").arg(name);
        return false;
    }
    EdgeFinder edges(threshold, 0.1 * (levels.high - levels.low), how.risingEdge, how.minPulse);
    if (!samples(1, [&](double t, double v) { edges.add(t, v); }, why))
        return false;
    ev.times = edges.finish();
    if (ev.times.empty()) {
        *why = QStringLiteral("The channel \"%1\" has no %2 edge across %3.")
                   .arg(name, how.risingEdge ? QStringLiteral("rising") : QStringLiteral("falling"), Str(threshold));
        return false;
    }
    ev.edges = true;
    ev.sampleInterval = interval > 0 ? interval : 0;
    ev.how = QStringLiteral("%1 edges of \"%2\" across %3 at %4")
                 .arg(how.risingEdge ? QStringLiteral("rising") : QStringLiteral("falling"), name, Str(threshold),
                      hz(interval > 0 ? interval : 1.0));
    if (how.block > 0)
        ev.how += QStringLiteral(", block %1").arg(how.block);
    return true;
}

namespace {

// What a reading of times carries from row to row: the blocks, the rows skipped, where
// each block's times start, the rows a filter left out.
struct TimesRead {
    Blocks blocks;
    Skipped skipped;
    std::vector<size_t> blockStart;   // index in times of each block's first
    uint64_t filteredOut = 0;
};

// Seconds per unit of a column of times: as the column choice gives it, or as its header names it; a
// column of sample numbers is timed by the rate given, or the header's. nullopt with
// *problem when nothing tells that rate.
std::optional<double> timesScale(const Reading& r, QString* problem)
{
    const Layout& l = r.head.layout;
    const EventsSpec& how = r.how;
    const auto fail = [&](const QString& why) -> std::optional<double> {
        *problem = why;
        return std::nullopt;
    };
    double scale = 1;
    switch (how.unit) {
    case EventsSpec::Unit::Auto: {
        const QString header = r.col >= 0 ? l.names.value(r.col) : !how.column.isEmpty() ? how.column : l.singleName;
        scale = std::min(1.0, unitSeconds(header));
        // A column of sample numbers ("sample_number", "Samples") is timed by the rate
        // given, or the one the file's header tells.
        if (how.sampleRate > 0 || countsSamples(header)) {
            const double iv = how.sampleRate > 0 ? 1.0 / how.sampleRate : l.interval;
            if (!(iv > 0))
                return fail(QStringLiteral("The column \"%1\" counts samples, and neither the file nor the "
                                           "command (--sync-rate, or Samples a second in Sync Settings) tells "
                                           "how many a second.")
                                .arg(header));
            scale = iv;
        }
        break;
    }
    case EventsSpec::Unit::Seconds: scale = 1; break;
    case EventsSpec::Unit::Milliseconds: scale = 0.001; break;
    case EventsSpec::Unit::Samples: {
        const double iv = how.sampleRate > 0 ? 1.0 / how.sampleRate : l.interval;
        if (!(iv > 0))
            return fail(QStringLiteral("The column \"%1\" counts samples, and neither the file nor the set-up "
                                       "tells how many a second.")
                            .arg(how.column));
        scale = iv;
        break;
    }
    }
    return scale;
}

// Every row's time into the events, in `scale` seconds a unit; false with *problem.
bool readTimeRows(Reading& r, double scale, TimesRead& t, QString* problem)
{
    const Layout& l = r.head.layout;
    const EventsSpec& how = r.how;
    const auto fail = [&](const QString& why) {
        *problem = why;
        return false;
    };
    Rows rows(r.head, r.src);
    QByteArray line;
    qint64 number = 0;
    std::vector<QByteArrayView> f;
    int at = r.col;
    uint64_t seen = 0;
    bool started = false;
    while (rows.next(line, &number)) {
        if ((++seen & 0xFFFF) == 0 && r.progress && !r.progress(r.src.fraction()))
            return fail(QStringLiteral("cancelled"));
        splitFields(line, l.sep, f);
        if (f.empty() || (f.size() == 1 && f[0].isEmpty()))
            continue;
        std::optional<double> value;
        if (how.column.isEmpty()) {
            int numbers = 0;
            const bool numeric = isNumericRow(f, l.decimalComma, &numbers);
            if (numeric && numbers > 1)
                return fail(QStringLiteral("Line %1 holds %2 numbers: choose the column of the event times by "
                                           "its header.")
                                .arg(number)
                                .arg(numbers));
            if (f.size() == 1)
                value = numberOf(f[0], l.decimalComma);
        } else {
            int numbers = 0;
            isNumericRow(f, l.decimalComma, &numbers);
            if (numbers == 0 || headerRow(f, l.decimalComma)) {
                // A header row repeated by an export of several blocks: the column anew.
                QString why;
                bool found = false;
                if (!r.renamed(f, &at, &why, &found))
                    return fail(QStringLiteral("Line %1: %2").arg(number).arg(why));
                if (found || headerRow(f, l.decimalComma)) {
                    t.blocks.header();
                    continue;
                }
            }
            if (at >= 0 && at < int(f.size()))
                value = numberOf(f[size_t(at)], l.decimalComma);
        }
        if (!value) {
            if (!started)
                continue;   // the header above the data
            if (how.column.isEmpty() && headerRow(f, l.decimalComma))
                t.blocks.header();
            else
                t.skipped.add(number, line);
            continue;
        }
        started = true;
        if (r.filter && !r.filter->keeps(f, l.decimalComma)) {
            ++t.filteredOut;
            continue;
        }
        const double time = *value * scale;
        const int before = t.blocks.current();
        double last = 0;
        if (!t.blocks.take(time, number, &last))
            return fail(QStringLiteral("The event times go backwards at line %1 (%2 s after %3 s).")
                            .arg(number)
                            .arg(Str(time), Str(last)));
        if (t.blocks.current() != before)
            t.blockStart.push_back(r.ev->times.size());
        r.ev->times.push_back(time);
    }
    return true;
}

// The times read: the block asked for kept, what the reading found told, the file named.
std::shared_ptr<Events> finishTimes(Reading& r, TimesRead& t, QString* problem)
{
    const EventsSpec& how = r.how;
    const std::shared_ptr<Events>& ev = r.ev;
    const auto fail = [&](const QString& why) -> std::shared_ptr<Events> {
        *problem = why;
        return nullptr;
    };
    if (!r.src.error.isEmpty())
        return fail(r.src.error);
    if (const QString why = t.blocks.check(how.block); !why.isEmpty())
        return fail(why);
    if (how.block > 0 && t.blockStart.size() > 1) {
        const size_t from = t.blockStart[size_t(how.block - 1)];
        const size_t to = size_t(how.block) < t.blockStart.size() ? t.blockStart[size_t(how.block)] : ev->times.size();
        ev->times = std::vector<double>(ev->times.begin() + std::ptrdiff_t(from), ev->times.begin() + std::ptrdiff_t(to));
    }
    if (ev->times.empty())
        return fail(how.column.isEmpty()
                        ? QStringLiteral("It holds no event times.")
                        : QStringLiteral("The column \"%1\" holds no event times.").arg(how.column));
    if (const QString n = t.blocks.note(how.block); !n.isEmpty())
        ev->notes << n;
    if (const QString n = t.skipped.note(r.inColumn); !n.isEmpty())
        ev->notes << n;
    ev->how = how.column.isEmpty() ? QStringLiteral("one time a line")
                                    : QStringLiteral("times of the column \"%1\"").arg(how.column);
    if (r.filter) {
        ev->how += QStringLiteral(" where %1").arg(how.filter.trimmed());
        ev->notes << QStringLiteral("%1 row%2 left out by the filter %3.")
                         .arg(t.filteredOut)
                         .arg(t.filteredOut == 1 ? QStringLiteral(" was") : QStringLiteral("s were"), how.filter.trimmed());
    }
    if (how.block > 0)
        ev->how += QStringLiteral(", block %1").arg(how.block);
    ev->size = r.src.bytes();
    ev->sha256 = r.src.sha256();
    return ev;
}

} // namespace

// A column (or a file) of event times.
std::shared_ptr<Events> Reading::readTimes(QString* problem)
{
    const std::optional<double> scale = timesScale(*this, problem);
    if (!scale)
        return nullptr;
    TimesRead t;
    if (!readTimeRows(*this, *scale, t, problem))
        return nullptr;
    return finishTimes(*this, t, problem);
}

namespace {

// What times a channel's samples: a time column (in `scale` seconds a unit), else the
// sampling interval counted from each block's start.
struct ChannelTiming {
    int timeColumn = -1;
    double scale = 1;
    double interval = 0;
};

// The timing of the channel `r` reads; false with *problem when nothing times it.
bool channelTiming(const Reading& r, ChannelTiming* timing, QString* problem)
{
    const Layout& l = r.head.layout;
    const EventsSpec& how = r.how;
    // An export of channels each with its own time column ("Time 1, TTL 1, Time 2, TTL 2",
    // channels sampled at their own rates): a channel's samples are timed by the time column
    // nearest before it, not by the first.
    int timeColumn = l.timeColumn;
    double timeScale = l.timeScale, ownInterval = l.interval;
    for (int k = r.col - 1; l.timeColumn >= 0 && k > l.timeColumn; --k)
        if (l.info[size_t(k)].kind == EventsColumn::Kind::TimeAxis) {
            timeColumn = k;
            timeScale = unitSeconds(l.names.value(k));
            ownInterval = l.info[size_t(k)].step * timeScale;
            break;
        }
    // A column of sample numbers times the samples at the rate given, else the header's.
    if (timeColumn >= 0 && countsSamples(l.names.value(timeColumn))) {
        timeScale = how.sampleRate > 0 ? 1.0 / how.sampleRate : l.interval;
        if (!(timeScale > 0)) {
            *problem = QStringLiteral("The channel \"%1\" is timed by the column \"%2\", which counts samples, and "
                                      "neither the file nor the command (--sync-rate, or Samples a second in Sync "
                                      "Settings) tells how many a second.")
                           .arg(how.column, l.names.value(timeColumn));
            return false;
        }
        ownInterval = l.info[size_t(timeColumn)].step * timeScale;
    }
    const double interval = how.sampleRate > 0 && timeColumn < 0 ? 1.0 / how.sampleRate : ownInterval;
    if (timeColumn < 0 && !(interval > 0)) {
        *problem = QStringLiteral("The channel \"%1\" has no time column, and the file does not tell its sampling "
                                  "interval: give its rate (--sync-rate, or Samples a second in Sync Settings).")
                       .arg(how.column);
        return false;
    }
    *timing = {timeColumn, timeScale, interval};
    return true;
}

// Every sample of the chosen block in order, with its time: from the time column where
// the file has one (a row whose time is no number is skipped, by its time), else counted
// from the block's start at the sampling interval, a row whose value is no number still
// taking its place in time. `done` is the share of the reading before this pass.
bool forEachSample(const Reading& r, const ChannelTiming& timing, Rows& rows, double done,
                   const std::function<void(double, double)>& take, Blocks& blocks, Skipped& skipped, QString* why)
{
    const Layout& l = r.head.layout;
    const EventsSpec& how = r.how;
    QByteArray line;
    qint64 number = 0;
    std::vector<QByteArrayView> f;
    uint64_t n = 0, seen = 0;
    int at = r.col;
    int block = 0;
    bool started = false;
    while (rows.next(line, &number)) {
        if ((++seen & 0xFFFF) == 0 && r.progress && !r.progress(done + 0.5 * rows.fraction())) {
            *why = QStringLiteral("cancelled");
            return false;
        }
        splitFields(line, l.sep, f);
        if (f.empty() || (f.size() == 1 && f[0].isEmpty()))
            continue;
        if (headerRow(f, l.decimalComma)) {
            QString bad;
            if (!r.renamed(f, &at, &bad)) {
                *why = QStringLiteral("Line %1: %2").arg(number).arg(bad);
                return false;
            }
            blocks.header();
            continue;
        }
        int numbers = 0;
        isNumericRow(f, l.decimalComma, &numbers);
        if (numbers == 0) {
            // Text that names nothing: a note in the data, no sample.
            if (started)
                skipped.add(number, line);
            continue;
        }
        double t = 0;
        if (timing.timeColumn >= 0) {
            const auto tt = timing.timeColumn < int(f.size()) ? numberOf(f[size_t(timing.timeColumn)], l.decimalComma)
                                                              : std::nullopt;
            if (!tt) {
                if (started)
                    skipped.add(number, line);
                continue;
            }
            t = *tt * timing.scale;
        } else {
            // Without a time column each block counts from its own start.
            if (blocks.opening())
                n = 0;
            t = double(n) * timing.interval;
        }
        double last = 0;
        if (!blocks.take(t, number, &last)) {
            *why = QStringLiteral("The time column goes backwards at line %1 (%2 s after %3 s).")
                       .arg(number)
                       .arg(Str(t), Str(last));
            return false;
        }
        block = blocks.current();
        started = true;
        ++n;
        const auto v = at >= 0 && at < int(f.size()) ? numberOf(f[size_t(at)], l.decimalComma) : std::nullopt;
        if (!v) {
            skipped.add(number, line);
            continue;
        }
        if (how.block > 0 && block != how.block)
            continue;
        take(t, *v);
    }
    return true;
}

} // namespace

// A channel: its edges, from its levels unless the threshold is given.
std::shared_ptr<Events> Reading::readChannel(QIODevice& dev, qint64 size,
                                             const std::function<bool(QIODevice&)>& rewind, QString* problem)
{
    const Layout& l = head.layout;
    ChannelTiming timing;
    if (!channelTiming(*this, &timing, problem))
        return nullptr;
    // The levels first (a second pass over the file), unless the threshold is given. The
    // first pass reads on from the head already read, hashing the file; the second reads
    // it again from its start.
    const SamplePass passes = [&](int pass, const SampleSink& take, QString* why) -> bool {
        Blocks blocks;
        Skipped skipped;
        if (pass == 0) {
            Rows rows(head, src);
            if (!forEachSample(*this, timing, rows, 0.0, take, blocks, skipped, why))
                return false;
            if (!src.error.isEmpty()) {
                *why = src.error;
                return false;
            }
            if (const QString w = blocks.check(how.block); !w.isEmpty()) {
                *why = w;
                return false;
            }
            if (const QString n = blocks.note(how.block); !n.isEmpty())
                ev->notes << n;
            if (const QString n = skipped.note(inColumn); !n.isEmpty())
                ev->notes << n;
            ev->size = src.bytes();
            ev->sha256 = src.sha256();
            return true;
        }
        if (!rewind(dev)) {
            *why = QStringLiteral("It could not be read a second time.");
            return false;
        }
        LineSource again(dev, size, false);
        again.start();
        Head head2 = readHead(again);
        head2.layout = l;
        Rows rows(head2, again);
        return forEachSample(*this, timing, rows, 0.5, take, blocks, skipped, why);
    };
    QString why;
    if (!channelEdges(how, how.column, timing.interval, passes, *ev, &why)) {
        *problem = why;
        return nullptr;
    }
    return ev;
}

} // namespace RecordingSync::EventsReading
