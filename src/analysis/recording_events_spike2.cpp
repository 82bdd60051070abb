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

// Spike2's text export: an "INFORMATION" and a "SUMMARY" part, then a part for each
// channel, opened by "CHANNEL"<TAB>"N" and three lines (its kind, its comment, its title).
// An event channel's times follow one a line (a marker's codes after its time); a
// waveform's samples follow a "START"<TAB>t0<TAB>"INTERVAL"<TAB>dt line, which opens again
// after each gap in the recording. A channel's values are its own part's lines alone: the
// parts after it hold other channels.
struct Spike2Part {
    int position = 0;       // 1 the first part in the file
    QStringList header;     // its kind, comment and title
    qint64 line = 0;        // of its "CHANNEL" line
    double start = 0, interval = 0;   // of a waveform's samples since its last START line
    uint64_t n = 0;
    bool data = false;      // a value seen
    QString title() const { return header.value(2, header.value(header.size() - 1)); }
    // A Level channel logs each change of its level, rising and falling alike.
    bool levelKind() const { return header.value(0).contains(QStringLiteral("level"), Qt::CaseInsensitive); }
    bool waveformKind() const
    {
        return header.value(0).contains(QStringLiteral("wave"), Qt::CaseInsensitive)
               || header.value(0).contains(QStringLiteral("adc"), Qt::CaseInsensitive);
    }
};

bool spike2Word(const std::vector<QByteArrayView>& f, const char* word)
{
    return !f.empty() && textOf(f[0]).compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
}

} // namespace

// A file is Spike2's export when its head opens with "INFORMATION" or holds a
// "CHANNEL"<TAB>"N" line.
bool isSpike2(const Head& h)
{
    std::vector<QByteArrayView> f;
    bool firstLine = true;
    for (const QByteArray& line : h.lines) {
        if (line.trimmed().isEmpty())
            continue;
        splitFields(line, '\t', f);
        if (firstLine && spike2Word(f, "INFORMATION") && f.size() == 1)
            return true;
        firstLine = false;
        if (spike2Word(f, "CHANNEL") && f.size() >= 2 && numberOf(f[1], false))
            return true;
    }
    return false;
}

namespace {

// Walks the parts of a Spike2 export, line by line.
class Spike2Walk {
public:
    enum class Line { Nothing, PartOpened, Value, Text, Bad };
    // What the line is; `titled` tells whether it made the part's title known (its third
    // header line, or its first START or value where the header is shorter).
    Line take(QByteArrayView line, qint64 number)
    {
        titled = false;
        splitFields(line, '\t', f);
        // A header line of an empty text ("") still takes its place: a part without a comment.
        if (inPart && !part.data && f.size() == 1 && f[0].isEmpty() && line.contains('"')) {
            if (part.interval == 0 && part.header.size() < 3) {
                part.header << QString();
                titled = part.header.size() == 3;
            }
            return Line::Nothing;
        }
        if (f.empty() || (f.size() == 1 && f[0].isEmpty()))
            return Line::Nothing;
        if (spike2Word(f, "CHANNEL") && f.size() >= 2 && numberOf(f[1], false)) {
            part = Spike2Part{};
            part.position = ++parts;
            part.line = number;
            inPart = true;
            return Line::PartOpened;
        }
        if (spike2Word(f, "INFORMATION") || spike2Word(f, "SUMMARY")) {
            inPart = false;
            return Line::Nothing;
        }
        if (!inPart)
            return Line::Nothing;
        const bool wasTitled = part.header.size() >= 3 || part.data || part.interval > 0;
        if (spike2Word(f, "START")) {
            titled = !wasTitled;
            const auto t0 = f.size() >= 2 ? numberOf(f[1], false) : std::nullopt;
            std::optional<double> dt;
            for (size_t k = 2; k + 1 < f.size(); ++k)
                if (textOf(f[k]).compare(QLatin1String("INTERVAL"), Qt::CaseInsensitive) == 0)
                    dt = numberOf(f[k + 1], false);
            if (!t0 || !dt || !(*dt > 0)) {
                problem = QStringLiteral("Line %1 opens samples without a START time and an INTERVAL above 0.").arg(number);
                return Line::Bad;
            }
            part.start = *t0;
            part.interval = *dt;
            part.n = 0;
            return Line::Nothing;
        }
        if (const auto v = numberOf(f[0], false)) {
            titled = !wasTitled;
            if (part.waveformKind() && !(part.interval > 0)) {
                problem = QStringLiteral("Line %1: the waveform \"%2\" has samples before any START and INTERVAL "
                                         "line, so their times are not told.")
                              .arg(number)
                              .arg(part.title());
                return Line::Bad;
            }
            part.data = true;
            if (part.interval > 0) {
                time = part.start + double(part.n++) * part.interval;
                value = *v;
            } else if (part.levelKind()) {
                // Each change with the level it goes to: without the level, which changes
                // rise cannot be told (the level before the first is not in the file).
                const auto level = f.size() >= 2 ? numberOf(f[1], false) : std::nullopt;
                if (!level) {
                    problem = QStringLiteral("Line %1: the Level channel \"%2\" gives the time of a change of level "
                                             "without the level it goes to, so its rising and falling edges cannot "
                                             "be told apart. Export the channel with its levels, or as an Event+ "
                                             "(rising edges) channel.")
                                  .arg(number)
                                  .arg(part.title());
                    return Line::Bad;
                }
                time = *v;
                value = *level;
            } else {
                time = *v;
                value = 0;
            }
            return Line::Value;
        }
        if (!part.data && part.interval == 0 && part.header.size() < 3) {
            part.header << textOf(f[0]);
            titled = part.header.size() == 3;
            return Line::Nothing;
        }
        return part.data ? Line::Text : Line::Nothing;
    }
    Spike2Part part;
    double time = 0, value = 0;
    QString problem;
    bool titled = false;

private:
    std::vector<QByteArrayView> f;
    int parts = 0;
    bool inPart = false;
};

// The part `how` names among those seen by the time its title is read: by its title, or
// by its position as "#N". Empty when this is it; "no" when not; else why it cannot be told.
class Spike2Choice {
public:
    explicit Spike2Choice(const QString& column) : column(column.trimmed())
    {
        static const QRegularExpression byPosition(QStringLiteral("^#\\s*([0-9]{1,6})$"));
        if (const auto m = byPosition.match(this->column); m.hasMatch())
            position = m.captured(1).toInt();
    }
    // A part's title read: whether it is the one asked for; *why set when a second part
    // has the same title.
    bool matches(const Spike2Part& p, QString* why)
    {
        if (position > 0)
            return p.position == position;
        // None named: the file's only channel.
        if (column.isEmpty()) {
            if (first > 0) {
                *why = QStringLiteral("It is Spike2's export of several channels: choose the channel by its title, "
                                      "or as #N by its place among the file's channels.");
                return false;
            }
            first = p.position;
            return true;
        }
        if (p.title().trimmed().compare(column, Qt::CaseInsensitive) != 0)
            return false;
        if (first > 0) {
            *why = QStringLiteral("2 channels are named \"%1\" (#%2 and #%3): choose one by its position, as #%2 or #%3.")
                       .arg(column)
                       .arg(first)
                       .arg(p.position);
            return false;
        }
        first = p.position;
        return true;
    }
    bool found() const { return first > 0 || seenPosition; }
    void markFound() { seenPosition = true; }
    QString column;
    int position = 0;

private:
    int first = 0;
    bool seenPosition = false;
};

} // namespace

namespace {

// One pass over the chosen channel's part: each value with its time to `take`; what the
// part tells of itself (a waveform, its interval, a Level channel's changes) kept here.
struct Spike2Pass {
    const EventsSpec& how;
    const std::function<bool(double)>& progress;
    Events& ev;
    bool waveform = false;
    double interval = 0;
    uint64_t levelChanges = 0;

    // False with *why; `tell`: the pass whose notes (rows skipped, changes of level) count.
    bool walk(Rows& rows, double done, const std::function<bool(double, double)>& take, bool tell, QString* why);
};

bool Spike2Pass::walk(Rows& rows, double done, const std::function<bool(double, double)>& take, bool tell, QString* why)
{
    Spike2Walk w;
    Spike2Choice choice(how.column);
    Skipped skipped;
    bool in = false;
    QByteArray line;
    qint64 number = 0;
    uint64_t seen = 0;
    while (rows.next(line, &number)) {
        if ((++seen & 0xFFFF) == 0 && progress && !progress(done + 0.5 * rows.fraction())) {
            *why = QStringLiteral("cancelled");
            return false;
        }
        const Spike2Walk::Line what = w.take(line, number);
        if (w.titled) {
            in = choice.matches(w.part, why);
            if (!why->isEmpty())
                return false;
            if (in && choice.position > 0)
                choice.markFound();
        }
        switch (what) {
        case Spike2Walk::Line::Bad:
            if (in) {
                *why = w.problem;
                return false;
            }
            break;
        case Spike2Walk::Line::PartOpened: in = false; break;
        case Spike2Walk::Line::Value:
            if (in) {
                waveform = w.part.interval > 0;
                interval = std::max(interval, w.part.interval);
                // A Level channel's changes are its edges: the rising ones (to a level
                // above 0) or the falling ones, as asked.
                if (w.part.levelKind() && !waveform) {
                    levelChanges += tell ? 1 : 0;
                    if ((w.value > 0) != how.risingEdge)
                        break;
                }
                if (!take(w.time, w.value)) {
                    *why = QStringLiteral("The channel \"%1\" (from line %2) goes backwards at line %3.")
                               .arg(w.part.title())
                               .arg(w.part.line)
                               .arg(number);
                    return false;
                }
            }
            break;
        case Spike2Walk::Line::Text:
            if (in)
                skipped.add(number, line);
            break;
        case Spike2Walk::Line::Nothing: break;
        }
    }
    if (!choice.found()) {
        *why = choice.position > 0 ? QStringLiteral("The file holds %1 channel%2: there is no channel %3.")
                                         .arg(w.part.position)
                                         .arg(w.part.position == 1 ? QString() : QStringLiteral("s"))
                                         .arg(how.column.trimmed())
                                   : QStringLiteral("No channel of the file is titled \"%1\".").arg(how.column.trimmed());
        return false;
    }
    if (tell)
        if (const QString n = skipped.note(QStringLiteral("in the channel \"%1\"").arg(how.column.trimmed()));
            !n.isEmpty())
            ev.notes << n;
    return true;
}

} // namespace

// The events of a channel of Spike2's export: the times of an event or marker channel, or
// the edges of a waveform, from its own part alone.
std::shared_ptr<Events> readSpike2(QIODevice& dev, qint64 size, LineSource& src, const Head& head,
                                   const EventsSpec& how, const std::function<bool(double)>& progress,
                                   const std::function<bool(QIODevice&)>& rewind, QString* why)
{
    if (!how.filter.trimmed().isEmpty()) {
        *why = QStringLiteral("A filter (%1) keeps rows of a column of times; Spike2's channels need none: each is "
                              "chosen by its title.")
                   .arg(how.filter.trimmed());
        return nullptr;
    }
    auto ev = std::make_shared<Events>();
    ev->column = how.column;
    Spike2Pass channel{how, progress, *ev};
    // Times within a part only grow, a waveform's from each START line on as well.
    double last = -std::numeric_limits<double>::infinity();
    const auto inOrder = [&](double t) {
        if (t < last)
            return false;
        last = t;
        return true;
    };
    Sample levelSample;
    {
        Rows rows(head, src);
        std::vector<double> times;
        if (!channel.walk(rows, 0.0, [&](double t, double v) {
                if (!inOrder(t))
                    return false;
                if (channel.waveform)
                    levelSample.add(v);
                else
                    times.push_back(t);
                return true;
            }, true, why))
            return nullptr;
        if (!src.error.isEmpty()) {
            *why = src.error;
            return nullptr;
        }
        ev->size = src.bytes();
        ev->sha256 = src.sha256();
        if (!channel.waveform) {
            if (times.empty()) {
                *why = QStringLiteral("The channel \"%1\" holds no event times.").arg(how.column.trimmed());
                return nullptr;
            }
            if (channel.levelChanges > 0)
                ev->notes << QStringLiteral("The channel is a Level channel: its %1 edges of %2 changes of level "
                                            "were taken.")
                                 .arg(how.risingEdge ? QStringLiteral("rising") : QStringLiteral("falling"))
                                 .arg(channel.levelChanges);
            ev->times = std::move(times);
            ev->how = QStringLiteral("times of the channel \"%1\"").arg(how.column.trimmed());
            return ev;
        }
    }
    // A waveform: its levels from the values the first pass kept, its edges from a second.
    const SamplePass passes = [&](int pass, const SampleSink& take, QString* w) -> bool {
        if (pass == 0) {
            for (double v : levelSample.values)
                take(0, v);
            return true;
        }
        if (!rewind(dev)) {
            *w = QStringLiteral("It could not be read a second time.");
            return false;
        }
        LineSource again(dev, size, false);
        again.start();
        Head head2 = readHead(again);
        Rows rows(head2, again);
        return channel.walk(rows, 0.5, [&](double t, double v) { take(t, v); return true; }, false, w);
    };
    if (!channelEdges(how, how.column.trimmed(), channel.interval, passes, *ev, why))
        return nullptr;
    return ev;
}

// The channels of a Spike2 export that its head shows, each by its title: an event or
// marker channel as times, a waveform as a channel.
std::vector<EventsColumn> spike2Columns(const Head& head)
{
    std::vector<EventsColumn> out;
    std::vector<std::vector<double>> values;
    Spike2Walk w;
    qint64 number = 0;
    for (const QByteArray& line : head.lines) {
        const Spike2Walk::Line what = w.take(line, ++number);
        if (w.titled) {
            EventsColumn c;
            c.name = w.part.title();
            c.kind = w.part.waveformKind() ? EventsColumn::Kind::Channel : EventsColumn::Kind::Times;
            out.push_back(c);
            values.emplace_back();
        }
        if (what == Spike2Walk::Line::Value && !out.empty() && int(out.size()) == w.part.position) {
            EventsColumn& c = out.back();
            c.kind = w.part.interval > 0 ? EventsColumn::Kind::Channel : EventsColumn::Kind::Times;
            const double v = w.part.interval > 0 ? w.value : w.time;
            values.back().push_back(v);
            if (c.preview.size() < 6)
                c.preview << Str(v);
        }
    }
    for (size_t k = 0; k < out.size(); ++k) {
        const std::vector<double>& x = values[k];
        if (out[k].kind != EventsColumn::Kind::Channel || x.empty())
            continue;
        const auto [lo, hi] = std::minmax_element(x.begin(), x.end());
        const double span = *hi - *lo;
        size_t near = 0;
        for (double v : x)
            near += (std::fabs(v - *lo) <= 0.2 * span || std::fabs(v - *hi) <= 0.2 * span) ? 1 : 0;
        out[k].twoLevels = span > 0 && double(near) >= 0.95 * double(x.size());
    }
    // A long first channel leaves the parts after it beyond the head: the SUMMARY part
    // lists every channel ("N", kind, title), in the order of the parts.
    std::vector<EventsColumn> summary;
    std::vector<QByteArrayView> f;
    bool inSummary = false;
    for (const QByteArray& line : head.lines) {
        splitFields(line, '\t', f);
        if (spike2Word(f, "SUMMARY")) {
            inSummary = true;
            continue;
        }
        if (!inSummary)
            continue;
        if (f.size() < 3 || !numberOf(f[0], false))
            break;
        EventsColumn c;
        c.name = textOf(f[2]);
        const QString kind = textOf(f[1]);
        c.kind = kind.contains(QStringLiteral("wave"), Qt::CaseInsensitive) || kind.contains(QStringLiteral("adc"), Qt::CaseInsensitive)
                     ? EventsColumn::Kind::Channel
                     : EventsColumn::Kind::Times;
        summary.push_back(c);
    }
    if (summary.size() > out.size()) {
        for (size_t k = 0; k < out.size(); ++k)
            if (out[k].name == summary[k].name)
                summary[k] = out[k];
        return summary;
    }
    return out;
}

} // namespace RecordingSync::EventsReading
