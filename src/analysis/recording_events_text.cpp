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

// A field of a line: the bytes between separators, blanks and quotes around it dropped.
QByteArrayView trimmed(QByteArrayView f)
{
    while (!f.isEmpty() && (f.front() == ' ' || f.front() == '\t'))
        f = f.sliced(1);
    while (!f.isEmpty() && (f.back() == ' ' || f.back() == '\t'))
        f.chop(1);
    if (f.size() >= 2 && f.front() == '"' && f.back() == '"')
        f = f.sliced(1, f.size() - 2);
    return f;
}

void splitFields(QByteArrayView line, char sep, std::vector<QByteArrayView>& out)
{
    out.clear();
    if (sep == ' ') {
        qsizetype i = 0;
        const qsizetype n = line.size();
        while (i < n) {
            while (i < n && (line[i] == ' ' || line[i] == '\t'))
                ++i;
            if (i >= n)
                break;
            const qsizetype s = i;
            while (i < n && line[i] != ' ' && line[i] != '\t')
                ++i;
            out.push_back(trimmed(line.sliced(s, i - s)));
        }
        return;
    }
    qsizetype s = 0;
    bool quoted = false;
    for (qsizetype i = 0; i <= line.size(); ++i) {
        if (i < line.size() && line[i] == '"')
            quoted = !quoted;
        if (i == line.size() || (line[i] == sep && !quoted)) {
            out.push_back(trimmed(line.sliced(s, i - s)));
            s = i + 1;
        }
    }
}

std::optional<double> numberOf(QByteArrayView f, bool decimalComma)
{
    if (f.isEmpty() || f.size() > 60)
        return std::nullopt;
    char buf[64];
    qsizetype n = 0;
    for (qsizetype i = 0; i < f.size(); ++i) {
        char c = f[i];
        if (c == ',' && decimalComma)
            c = '.';
        buf[n++] = c;
    }
    const char* b = buf;
    if (*b == '+')
        ++b;
    double v = 0;
    const auto [end, ec] = std::from_chars(b, buf + n, v);
    if (ec != std::errc() || end != buf + n || !std::isfinite(v))
        return std::nullopt;
    return v;
}

namespace {

// Days from 1970-01-01 to the civil date y-m-d of the proleptic Gregorian calendar.
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d)
{
    y -= m <= 2 ? 1 : 0;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// An ISO 8601 date and time ("2024-03-05T10:11:12.1234567+01:00", a blank in place of the
// T, "Z" or no zone) in seconds since 1970-01-01 UTC, or a time of day alone
// ("10:11:12.125") in seconds since midnight. A zone-less time is read as UTC: the
// differences between rows are what a record gives, and they do not depend on it.
std::optional<double> isoSeconds(QByteArrayView f)
{
    qsizetype i = 0;
    const qsizetype n = f.size();
    if (n < 8 || n > 40)
        return std::nullopt;
    auto digits = [&](int count, int64_t* v) {
        int64_t r = 0;
        for (int k = 0; k < count; ++k, ++i) {
            if (i >= n || f[i] < '0' || f[i] > '9')
                return false;
            r = r * 10 + (f[i] - '0');
        }
        *v = r;
        return true;
    };
    auto sign = [&](char c) {
        if (i >= n || f[i] != c)
            return false;
        ++i;
        return true;
    };
    int64_t days = 0;
    if (n >= 10 && f[4] == '-') {
        int64_t y = 0, mo = 0, d = 0;
        if (!digits(4, &y) || !sign('-') || !digits(2, &mo) || !sign('-') || !digits(2, &d))
            return std::nullopt;
        if (mo < 1 || mo > 12 || d < 1 || d > 31)
            return std::nullopt;
        // A date alone is no time of a frame.
        if (i >= n || (f[i] != 'T' && f[i] != 't' && f[i] != ' '))
            return std::nullopt;
        ++i;
        days = daysFromCivil(y, mo, d);
    }
    int64_t h = 0, mi = 0, sec = 0;
    if (!digits(2, &h) || !sign(':') || !digits(2, &mi) || !sign(':') || !digits(2, &sec))
        return std::nullopt;
    if (h > 24 || mi > 59 || sec > 60)
        return std::nullopt;
    // The fraction kept as a whole number of its digits, so no digit is rounded twice.
    double fraction = 0;
    if (i < n && (f[i] == '.' || f[i] == ',')) {
        ++i;
        int64_t whole = 0;
        int count = 0;
        while (i < n && f[i] >= '0' && f[i] <= '9') {
            if (count < 15) {
                whole = whole * 10 + (f[i] - '0');
                ++count;
            }
            ++i;
        }
        if (count == 0)
            return std::nullopt;
        fraction = double(whole) / std::pow(10.0, count);
    }
    int64_t zone = 0;
    if (i < n && (f[i] == 'Z' || f[i] == 'z')) {
        ++i;
    } else if (i < n && (f[i] == '+' || f[i] == '-')) {
        const int64_t s = f[i] == '-' ? -1 : 1;
        ++i;
        int64_t zh = 0, zm = 0;
        if (!digits(2, &zh))
            return std::nullopt;
        if (i < n && f[i] == ':')
            ++i;
        if (i < n && !digits(2, &zm))
            return std::nullopt;
        if (zh > 14 || zm > 59)
            return std::nullopt;
        zone = s * (zh * 3600 + zm * 60);
    }
    if (i != n)
        return std::nullopt;
    return double(days * 86400 + h * 3600 + mi * 60 + sec - zone) + fraction;
}

} // namespace

// A cell's value: a number, or an ISO 8601 date and time in seconds (see isoSeconds).
std::optional<double> valueOf(QByteArrayView f, bool decimalComma, bool* dated)
{
    if (auto v = numberOf(f, decimalComma))
        return v;
    auto v = isoSeconds(f);
    if (v && dated)
        *dated = true;
    return v;
}

// The text of a field for messages and names.
QString textOf(QByteArrayView f)
{
    return QString::fromUtf8(f.data(), f.size());
}

bool namedAs(const QString& n, const char* words)
{
    const QString t = n.toLower();
    for (const QString& w : QString::fromLatin1(words).split(QLatin1Char(' ')))
        if (t.contains(w))
            return true;
    return false;
}

bool countsSamples(const QString& header)
{
    static const QRegularExpression samples(QStringLiteral("(^|[^a-z])samples?([^a-z]|$)|sample_?num"),
                                            QRegularExpression::CaseInsensitiveOption);
    return samples.match(header).hasMatch();
}

// Seconds per unit named in a column's header or a header line.
double unitSeconds(const QString& text)
{
    const QString t = text.toLower();
    static const QRegularExpression ms(QStringLiteral("(^|[^a-z])(ms|msec|msecs|millisec\\w*)([^a-z]|$)"));
    static const QRegularExpression us(QStringLiteral("(^|[^a-z])(us|µs|usec)([^a-z]|$)"));
    static const QRegularExpression min(QStringLiteral("(^|[^a-z])(min|mins|minutes?)([^a-z]|$)"));
    if (ms.match(t).hasMatch())
        return 0.001;
    if (us.match(t).hasMatch())
        return 1e-6;
    if (min.match(t).hasMatch())
        return 60;
    return 1;
}

namespace {

// The sampling interval a header line tells: "Interval= 0.001 s" (LabChart), "1 msec/sample"
// (BIOPAC), "Sample rate: 1000 Hz", "1000 samples/sec".
double intervalOf(const QString& line)
{
    static const QRegularExpression interval(
        QStringLiteral("interval\\s*[=:]?\\s*([0-9]+(?:[.,][0-9]+)?(?:[eE][-+]?[0-9]+)?)\\s*([a-zµ]*)"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression perSample(
        QStringLiteral("([0-9]+(?:[.,][0-9]+)?)\\s*([a-zµ]+)\\s*/\\s*sample"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression rate(
        QStringLiteral("(?:sampl\\w*\\s*rate|rate)\\s*[=:]?\\s*([0-9]+(?:[.,][0-9]+)?)\\s*(k?hz)"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression perSec(QStringLiteral("([0-9]+(?:[.,][0-9]+)?)\\s*samples?\\s*/\\s*s"),
                                           QRegularExpression::CaseInsensitiveOption);
    const auto num = [](const QString& s) { return s.trimmed().replace(QLatin1Char(','), QLatin1Char('.')).toDouble(); };
    if (const auto m = interval.match(line); m.hasMatch())
        return num(m.captured(1)) * unitSeconds(m.captured(2));
    if (const auto m = perSample.match(line); m.hasMatch())
        return num(m.captured(1)) * unitSeconds(m.captured(2));
    if (const auto m = rate.match(line); m.hasMatch()) {
        const double hz = num(m.captured(1)) * (m.captured(2).toLower().startsWith(QLatin1Char('k')) ? 1000 : 1);
        return hz > 0 ? 1.0 / hz : 0;
    }
    if (const auto m = perSec.match(line); m.hasMatch()) {
        const double hz = num(m.captured(1));
        return hz > 0 ? 1.0 / hz : 0;
    }
    return 0;
}

} // namespace

bool isNumericRow(const std::vector<QByteArrayView>& f, bool decimalComma, int* numbers)
{
    int n = 0, text = 0;
    for (QByteArrayView x : f) {
        if (x.isEmpty())
            continue;
        if (valueOf(x, decimalComma))
            ++n;
        else
            ++text;
    }
    *numbers = n;
    return n > 0 && text == 0;
}

// A row of header text within the data: LabChart's "Interval=" and "ChannelTitle=" lines
// that open each block, or a row of column names repeated.
bool headerRow(const std::vector<QByteArrayView>& f, bool decimalComma)
{
    if (f.empty())
        return false;
    if (f[0].contains('='))
        return true;
    int numbers = 0;
    isNumericRow(f, decimalComma, &numbers);
    return numbers == 0 && f.size() > 1;
}

namespace {

// The separator and decimal sign of data lines: tab, then ';', then ',', then blanks; a
// comma inside the fields of a tab or ';' file is a decimal comma.
void separatorOf(const std::vector<QByteArray>& lines, Layout& l)
{
    int tabs = 0, semis = 0, commas = 0, dots = 0;
    for (const QByteArray& s : lines) {
        tabs += s.contains('\t') ? 1 : 0;
        semis += s.contains(';') ? 1 : 0;
        commas += s.contains(',') ? 1 : 0;
        dots += s.contains('.') ? 1 : 0;
    }
    l.sep = tabs > 0 ? '\t' : semis > 0 ? ';' : commas > 0 ? ',' : ' ';
    l.decimalComma = l.sep != ',' && commas > 0;
    (void)dots;
}

// An Axon Text File opens with "ATF<TAB>1.0", then a line of two counts (the optional
// header records, the data columns), then those records: none of them a row of data.
int atfPreamble(const std::vector<QByteArray>& lines)
{
    if (lines.size() < 2 || !lines[0].trimmed().startsWith("ATF"))
        return 0;
    const QList<QByteArray> counts = lines[1].simplified().split(' ');
    bool ok = false;
    const int records = counts.value(0).toInt(&ok);
    if (!ok || records < 0 || records > 10000)
        return 2;
    return int(std::min<size_t>(lines.size(), size_t(2 + records)));
}

// The head's lines looked at: where the data start, the separator, the widest row, the
// header's interval, LabChart's channel titles and the last line of text above the data.
void scanHead(Head& h, QStringList& titles, int& lastText)
{
    Layout& l = h.layout;
    h.preamble = atfPreamble(h.lines);
    // The separator is judged from the rows that look like data: those starting with a digit,
    // a sign or a point.
    std::vector<QByteArray> dataLike;
    for (size_t i = size_t(h.preamble); i < h.lines.size(); ++i) {
        const QByteArray& s = h.lines[i];
        const QByteArray t = s.trimmed();
        if (!t.isEmpty() && (std::isdigit(uchar(t[0])) || t[0] == '-' || t[0] == '+' || t[0] == '.'))
            dataLike.push_back(t);
        if (dataLike.size() >= 50)
            break;
    }
    separatorOf(dataLike.empty() ? h.lines : dataLike, l);
    std::vector<QByteArrayView> f;
    for (int i = 0; i < int(h.lines.size()); ++i) {
        splitFields(h.lines[size_t(i)], l.sep, f);
        int numbers = 0;
        if (i >= h.preamble && isNumericRow(f, l.decimalComma, &numbers)) {
            if (h.firstData < 0)
                h.firstData = i;
            l.columns = std::max(l.columns, int(f.size()));
            continue;
        }
        if (h.firstData >= 0)
            continue;
        const QString text = QString::fromUtf8(h.lines[size_t(i)]);
        if (const double iv = intervalOf(text); iv > 0 && l.interval == 0)
            l.interval = iv;
        if (text.startsWith(QStringLiteral("ChannelTitle="), Qt::CaseInsensitive)) {
            titles.clear();
            for (size_t k = 1; k < f.size(); ++k)
                titles << textOf(f[k]);
        }
        if (!text.trimmed().isEmpty())
            lastText = i;
    }
}

// The columns' names: the text row right above the data with as many fields, else
// LabChart's titles (a time column before them), else none for one column.
void nameColumns(Head& h, const QStringList& titles, int lastText)
{
    Layout& l = h.layout;
    std::vector<QByteArrayView> f;
    if (lastText >= 0 && lastText < h.firstData) {
        splitFields(h.lines[size_t(lastText)], l.sep, f);
        // "Time (ms)" above a column of bare times gives their unit.
        if (l.columns == 1 && !h.lines[size_t(lastText)].contains('='))
            l.singleName = textOf(trimmed(h.lines[size_t(lastText)]));
        if (int(f.size()) >= l.columns && l.columns > 1 && !h.lines[size_t(lastText)].contains('='))
            for (int k = 0; k < l.columns; ++k)
                l.names << textOf(f[size_t(k)]);
    }
    if (l.names.isEmpty() && l.columns > 1) {
        if (!titles.isEmpty() && int(titles.size()) == l.columns - 1)
            l.names = QStringList{QStringLiteral("Time")} + titles;
        else if (!titles.isEmpty() && int(titles.size()) == l.columns)
            l.names = titles;
        else
            for (int k = 0; k < l.columns; ++k)
                l.names << QStringLiteral("Column %1").arg(k + 1);
    }
}

// What each column holds (times, a time axis, a channel, other), from the data rows of
// the head.
void classifyColumns(Head& h)
{
    Layout& l = h.layout;
    std::vector<QByteArrayView> f;
    // What each column holds, from the data rows of the head, each value with its block: a
    // column grows when it grows within each block (the next block's times may start again).
    std::vector<std::vector<double>> values(size_t(std::max(1, l.columns)));
    std::vector<std::vector<int>> blockOf(values.size());
    std::vector<QStringList> previews(values.size());
    int block = 0;
    for (int i = h.firstData; i < int(h.lines.size()); ++i) {
        splitFields(h.lines[size_t(i)], l.sep, f);
        if (headerRow(f, l.decimalComma)) {
            ++block;
            continue;
        }
        int numbers = 0;
        if (!isNumericRow(f, l.decimalComma, &numbers))
            continue;
        for (size_t k = 0; k < f.size() && k < values.size(); ++k) {
            if (const auto v = numberOf(f[k], l.decimalComma)) {
                values[k].push_back(*v);
                blockOf[k].push_back(block);
                if (previews[k].size() < 6)
                    previews[k] << textOf(f[k]);
            }
        }
    }
    for (size_t k = 0; k < values.size(); ++k) {
        EventsColumn c;
        c.name = l.names.value(int(k));
        c.preview = previews[k];
        const std::vector<double>& x = values[k];
        bool grows = x.size() >= 2;
        size_t distinct = x.empty() ? 0 : 1;
        std::vector<double> steps;
        for (size_t i = 1; i < x.size(); ++i) {
            if (blockOf[k][i] != blockOf[k][i - 1]) {
                ++distinct;
                continue;
            }
            grows = grows && x[i] >= x[i - 1];
            distinct += x[i] != x[i - 1] ? 1 : 0;
            steps.push_back(x[i] - x[i - 1]);
        }
        const bool fewRepeats = x.size() >= 2 && double(distinct) >= 0.9 * double(x.size());
        // The time of samples: steps of one length, give or take a DAQ's jitter, apart from
        // gaps (a row skipped for a comment, samples lost) of longer ones; never shorter.
        bool regular = false;
        double step = 0;
        if (grows && fewRepeats && steps.size() >= 3) {
            std::vector<double> s = steps;
            std::nth_element(s.begin(), s.begin() + std::ptrdiff_t(s.size() / 2), s.end());
            const double med = s[s.size() / 2];
            step = med;
            size_t even = 0;
            bool shorter = false;
            for (double d : steps) {
                even += std::fabs(d - med) <= 0.1 * med ? 1 : 0;
                shorter = shorter || d < 0.9 * med;
            }
            regular = med > 0 && !shorter && double(even) >= 0.8 * double(steps.size());
        }
        // A count of rows (1, 2, 3...) is no time of anything, unless its name says so.
        const bool counter = grows && !namedAs(c.name, timeWords) && std::all_of(steps.begin(), steps.end(), [](double d) { return d == 1.0; })
                             && std::all_of(x.begin(), x.end(), [](double y) { return y == std::floor(y); });
        c.step = step;
        if (counter)
            c.kind = EventsColumn::Kind::Other;
        else if (grows && fewRepeats)
            c.kind = regular && x.size() >= 20 ? EventsColumn::Kind::TimeAxis : EventsColumn::Kind::Times;
        else if (!x.empty())
            c.kind = EventsColumn::Kind::Channel;
        if (c.kind == EventsColumn::Kind::Channel) {
            // Two levels: nearly every value near the smallest or the largest.
            const auto [lo, hi] = std::minmax_element(x.begin(), x.end());
            const double span = *hi - *lo;
            size_t near = 0;
            for (double v : x)
                near += (std::fabs(v - *lo) <= 0.2 * span || std::fabs(v - *hi) <= 0.2 * span) ? 1 : 0;
            c.twoLevels = span > 0 && double(near) >= 0.95 * double(x.size());
        }
        l.info.push_back(c);
    }
}

// The column that times the samples, if any, and the sampling interval it gives.
void chooseTimeAxis(Head& h)
{
    Layout& l = h.layout;
    // The time column of a sampled export: the first regular one, else the first that
    // grows and is named as times beside a channel (a DAQ's clock jittering more than a
    // tenth of a sample).
    const bool channels = std::any_of(l.info.begin(), l.info.end(), [](const EventsColumn& c) {
        return c.kind == EventsColumn::Kind::Channel;
    });
    const auto timeAxis = [&](size_t k) {
        return l.info[k].kind == EventsColumn::Kind::TimeAxis
               || (channels && l.info[k].kind == EventsColumn::Kind::Times && namedAs(l.info[k].name, timeWords)
                   && l.info[k].step > 0);
    };
    size_t axis = l.info.size();
    for (size_t k = 0; k < l.info.size() && axis == l.info.size(); ++k)
        if (l.info[k].kind == EventsColumn::Kind::TimeAxis)
            axis = k;
    for (size_t k = 0; k < l.info.size() && axis == l.info.size(); ++k)
        if (timeAxis(k))
            axis = k;
    if (axis < l.info.size() && l.names.size() > 1) {
        const size_t k = axis;
        l.info[k].kind = EventsColumn::Kind::TimeAxis;
        l.timeColumn = int(k);
        l.timeScale = unitSeconds(l.names.value(int(k)));
        // Sample numbers are the header's rate's to time: its interval is their unit, and
        // no step of theirs is an interval in seconds (untold, the rate must be given).
        if (countsSamples(l.names.value(int(k)))) {
            l.timeScale = l.interval;
            return;
        }
        // The time column times the samples; a header's interval is used only where
        // there is none, and told where it disagrees.
        const double own = l.info[k].step * l.timeScale;
        if (l.interval > 0 && std::fabs(own - l.interval) > 0.01 * l.interval)
            l.notes << QStringLiteral("The header's sampling interval (%1 s) disagrees with the time column "
                                      "\"%2\" (%3 s a sample): the time column times the samples.")
                           .arg(Str(l.interval), l.names.value(int(k)), Str(own));
        l.interval = own;
    }
}

} // namespace

Head readHead(LineSource& src)
{
    Head h;
    QByteArray line;
    while (int(h.lines.size()) < kHeadLines && src.next(line))
        h.lines.push_back(line);
    QStringList titles;   // LabChart's ChannelTitle= line
    int lastText = -1;
    scanHead(h, titles, lastText);
    if (h.firstData < 0)
        return h;
    nameColumns(h, titles, lastText);
    classifyColumns(h);
    chooseTimeAxis(h);
    return h;
}

QString hz(double interval)
{
    return Str(1.0 / interval) + QStringLiteral(" Hz");
}

// The column a request names among `names`: by its name when one column has it, by its
// position for "#N". -1 when none; *why says so when the name is ambiguous.
int columnOf(const QStringList& names, const QString& column, bool* positional, QString* why)
{
    *positional = false;
    std::vector<int> same;
    for (int i = 0; i < names.size(); ++i)
        if (names[i].trimmed().compare(column.trimmed(), Qt::CaseInsensitive) == 0)
            same.push_back(i);
    if (same.size() == 1)
        return same.front();
    if (same.size() > 1) {
        QStringList at;
        for (int i : same)
            at << QStringLiteral("#%1").arg(i + 1);
        *why = QStringLiteral("%1 columns are named \"%2\" (%3): choose one by its position, as %4.")
                   .arg(same.size())
                   .arg(column.trimmed(), at.join(QStringLiteral(", ")), at.join(QStringLiteral(" or ")));
        return -1;
    }
    static const QRegularExpression byPosition(QStringLiteral("^#\\s*([0-9]{1,6})$"));
    if (const auto m = byPosition.match(column.trimmed()); m.hasMatch()) {
        *positional = true;
        const int n = m.captured(1).toInt();
        return n >= 1 ? n - 1 : -1;
    }
    return -1;
}

} // namespace RecordingSync::EventsReading
