#include "analysis/recording_events.h"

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

namespace {

constexpr qsizetype kLongestLine = qsizetype(4) << 20;

// Lines of a device, decoded to UTF-8, read a chunk at a time; the raw bytes hashed on
// the way.
class LineSource {
public:
    // `hashing`: the bytes hashed on the way (a second pass over the same file need not).
    LineSource(QIODevice& dev, qint64 total, bool hashing = true) : dev(dev), total(total), hashing(hashing) {}

    // Why the encoding cannot be read; empty when it can. Looks at the first bytes.
    QString start()
    {
        QByteArray head = dev.peek(4096);
        if (head.startsWith("\xFF\xFE") || head.startsWith("\xFE\xFF")) {
            decoder = std::make_unique<QStringDecoder>(head.startsWith("\xFF\xFE") ? QStringDecoder::Utf16LE
                                                                                    : QStringDecoder::Utf16BE);
            encoding = QStringLiteral("UTF-16");
            skip = 2;
        } else {
            encoding = QStringLiteral("UTF-8");
            if (head.startsWith("\xEF\xBB\xBF"))
                skip = 3;
            // Zero bytes in a text: UTF-16 or UTF-32 without a mark telling which.
            if (head.count('\0') > head.size() / 8)
                return QStringLiteral("it looks like UTF-16 or UTF-32 text without a byte order mark; save it as "
                                      "UTF-8, or as UTF-16 with its mark");
            // Not UTF-8: the 8-bit text of Windows in western languages (Windows-1252, of
            // which Latin-1 is nearly all), whose "µs" and accented names would otherwise
            // be lost with their units.
            if (!validUtf8(dev.peek(1 << 16))) {
                decoder = std::make_unique<QStringDecoder>("windows-1252");
                if (!decoder->isValid())
                    decoder = std::make_unique<QStringDecoder>(QStringDecoder::Latin1);
                encoding = QStringLiteral("Windows-1252");
            }
        }
        return {};
    }

    static bool validUtf8(QByteArray bytes)
    {
        // A character the peek cut in two at its end is no fault of the file.
        int cut = 0;
        while (cut < 3 && cut < bytes.size() && (uchar(bytes[bytes.size() - 1 - cut]) & 0xC0) == 0x80)
            ++cut;
        if (cut < bytes.size() && uchar(bytes[bytes.size() - 1 - cut]) >= 0xC0)
            bytes.chop(cut + 1);
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = utf8(bytes);
        return !utf8.hasError();
    }

    bool next(QByteArray& line)
    {
        for (;;) {
            // The CR is looked for only up to the LF: searched to the end of the buffer, each
            // line of a file without CRs cost a pass over the whole megabyte chunk.
            // The next LF is looked for once per chunk and kept: in a file of CR-only lines
            // there is none, and searching the rest of the chunk for it at every line made
            // reading quadratic in the chunk's lines.
            if (lfAt < pos && !(lfAt < 0 && lfNoneFrom >= 0 && lfNoneFrom <= pos)) {
                lfAt = buffer.indexOf('\n', pos);
                lfNoneFrom = lfAt < 0 ? pos : -1;
            }
            const qsizetype nl = lfAt >= pos ? lfAt : -1;
            const qsizetype upTo = nl >= 0 ? nl : buffer.size();
            const void* crAt = std::memchr(buffer.constData() + pos, '\r', size_t(upTo - pos));
            qsizetype end = crAt ? qsizetype(static_cast<const char*>(crAt) - buffer.constData()) : nl;
            // A CR at the end of the buffer may have its LF in the next chunk.
            if (end >= 0 && !(buffer[end] == '\r' && end + 1 == buffer.size() && !atEnd)) {
                line = buffer.mid(pos, end - pos);
                pos = end + 1;
                if (buffer[end] == '\r' && pos < buffer.size() && buffer[pos] == '\n')
                    ++pos;
                ++number;
                return true;
            }
            // A line of megabytes is no export of numbers (a binary file): reading on
            // would hold the whole file.
            if (buffer.size() - pos > kLongestLine) {
                error = QStringLiteral("line %1 is longer than %2 MB: it is no text export").arg(number + 1).arg(kLongestLine >> 20);
                return false;
            }
            if (atEnd) {
                if (pos >= buffer.size())
                    return false;
                line = buffer.mid(pos);
                pos = buffer.size();
                ++number;
                return true;
            }
            fill();
        }
    }

    double fraction() const { return total > 0 ? double(read) / double(total) : 0.0; }
    QString sha256() { return QString::fromLatin1(hash.result().toHex()); }
    qint64 bytes() const { return read; }
    qint64 number = 0;   // of the last line given
    QString encoding;
    QString error;

private:
    void fill()
    {
        buffer.remove(0, pos);
        pos = 0;
        lfAt = -1;
        lfNoneFrom = -1;
        // A megabyte at a time, or what is left of a smaller file: a buffer of a megabyte
        // for a file of a few lines is what its reading would cost most.
        const qint64 want = total > 0 ? std::clamp<qint64>(total - read, 4096, 1 << 20) : (1 << 20);
        QByteArray chunk = dev.read(want);
        if (chunk.isEmpty()) {
            if (auto* file = qobject_cast<QFile*>(&dev); file && file->error() != QFileDevice::NoError)
                error = file->errorString();
            atEnd = true;
            return;
        }
        read += chunk.size();
        if (hashing)
            hash.addData(chunk);
        if (skip > 0) {
            const qsizetype s = std::min<qsizetype>(skip, chunk.size());
            chunk.remove(0, s);
            skip -= int(s);
        }
        if (decoder)
            buffer += QString((*decoder)(chunk)).toUtf8();
        else
            buffer += chunk;
    }

    QIODevice& dev;
    qint64 total = 0, read = 0;
    bool hashing = true;
    QByteArray buffer;
    qsizetype pos = 0;
    qsizetype lfAt = -1;         // the next LF at or after pos, when found
    qsizetype lfNoneFrom = -1;   // no LF in the buffer from here on (-1: not known)
    bool atEnd = false;
    int skip = 0;
    std::unique_ptr<QStringDecoder> decoder;
    QCryptographicHash hash{QCryptographicHash::Sha256};
};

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

// A cell's value: a number, or an ISO 8601 date and time in seconds (see isoSeconds).
std::optional<double> valueOf(QByteArrayView f, bool decimalComma, bool* dated = nullptr)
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
constexpr const char* timeWords = "time stamp event onset zeit temps tiempo tempo sec (s) (ms)";
constexpr const char* syncWords = "sync ttl trig stim pulse digital din marker event";

// How a file is laid out, from its head.
struct Layout {
    char sep = ' ';
    bool decimalComma = false;
    QStringList names;          // of the columns; empty: one value a line
    int columns = 0;
    double interval = 0;        // seconds a sample, from the header
    int timeColumn = -1;        // a column of sample times
    double timeScale = 1;       // its unit in seconds
    std::vector<EventsColumn> info;
    QString singleName;         // the header of a file of one column, when it has one
    QStringList notes;          // what the reader should be told of the head
};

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

// Reads the head of a file (up to 20000 lines, two seconds at 10 kHz) for its layout; the source is left after the
// lines looked at, which are handed back.
constexpr int kHeadLines = 20000;

struct Head {
    std::vector<QByteArray> lines;
    Layout layout;
    int firstData = -1;   // index in lines of the first data row
    int preamble = 0;     // lines at the start that are no rows at all (an ATF file's counts)
};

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

Head readHead(LineSource& src)
{
    Head h;
    QByteArray line;
    while (int(h.lines.size()) < kHeadLines && src.next(line))
        h.lines.push_back(line);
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
    QStringList titles;   // LabChart's ChannelTitle= line
    int lastText = -1;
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
    if (h.firstData < 0)
        return h;
    // The names: the text row right above the data with as many fields, else LabChart's
    // titles (a time column before them), else none for one column.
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
        // The time column times the samples; a header's interval is used only where
        // there is none, and told where it disagrees.
        const double own = l.info[k].step * l.timeScale;
        if (l.interval > 0 && std::fabs(own - l.interval) > 0.01 * l.interval)
            l.notes << QStringLiteral("The header's sampling interval (%1 s) disagrees with the time column "
                                      "\"%2\" (%3 s a sample): the time column times the samples.")
                           .arg(Str(l.interval), l.names.value(int(k)), Str(own));
        l.interval = own;
    }
    return h;
}


// Lines of the head first, then the rest of the source.
class Rows {
public:
    Rows(const Head& h, LineSource& src) : head(h), src(src), i(size_t(h.preamble)) {}
    bool next(QByteArray& line, qint64* number)
    {
        if (i < head.lines.size()) {
            line = head.lines[i++];
            *number = qint64(i);
            return true;
        }
        if (!src.next(line))
            return false;
        *number = src.number;
        return true;
    }

    double fraction() const { return src.fraction(); }

private:
    const Head& head;
    LineSource& src;
    size_t i = 0;
};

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

// A sample of at most ~2M values of a stream: every value kept until the store is full,
// then every second one, and so on.
class Sample {
public:
    void add(double v)
    {
        if (count++ % stride != 0)
            return;
        values.push_back(v);
        if (values.size() >= (size_t(2) << 20)) {
            size_t w = 0;
            for (size_t r = 0; r < values.size(); r += 2)
                values[w++] = values[r];
            values.resize(w);
            stride *= 2;
        }
    }
    std::vector<double> values;

private:
    uint64_t count = 0, stride = 1;
};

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

// Lines after the data began that give no number where one was read: counted and told.
struct Skipped {
    uint64_t count = 0;
    qint64 firstLine = 0;
    QString firstText;
    void add(qint64 line, QByteArrayView text)
    {
        if (count++ == 0) {
            firstLine = line;
            firstText = textOf(text.first(std::min<qsizetype>(text.size(), 60)));
        }
    }
    QString note(const QString& what) const
    {
        if (count == 0)
            return {};
        return QStringLiteral("%1 line%2 held no number %3 and %4 skipped (the first, line %5: \"%6\").")
            .arg(count)
            .arg(count == 1 ? QString() : QStringLiteral("s"), what,
                 count == 1 ? QStringLiteral("was") : QStringLiteral("were"))
            .arg(firstLine)
            .arg(firstText);
    }
};

// A condition on another column of a row: "state == 1", "channel=3", "#4 != 0", "code > 2".
struct RowFilter {
    int column = -1;
    QString op;
    double value = 0;

    static std::optional<RowFilter> parse(const QString& text, const QStringList& names, QString* why)
    {
        static const QRegularExpression form(QStringLiteral("^\\s*(.*?)\\s*(==|!=|>=|<=|=|>|<)\\s*(\\S+)\\s*$"));
        const auto m = form.match(text);
        RowFilter r;
        bool ok = false;
        r.value = m.hasMatch() ? m.captured(3).toDouble(&ok) : 0;
        if (!m.hasMatch() || m.captured(1).isEmpty() || !ok || !std::isfinite(r.value)) {
            *why = QStringLiteral("The filter \"%1\" is not a column, a comparison (==, !=, <, <=, >, >=) and a number, "
                                  "as \"state==1\".")
                       .arg(text.trimmed());
            return std::nullopt;
        }
        bool positional = false;
        QString ambiguous;
        r.column = columnOf(names, m.captured(1), &positional, &ambiguous);
        if (!ambiguous.isEmpty()) {
            *why = ambiguous;
            return std::nullopt;
        }
        if (r.column < 0 || (positional && r.column >= std::max<int>(1, int(names.size())))) {
            *why = QStringLiteral("No header row names the column \"%1\" of the filter.").arg(m.captured(1));
            return std::nullopt;
        }
        r.op = m.captured(2) == QLatin1String("=") ? QStringLiteral("==") : m.captured(2);
        return r;
    }
    // A row whose cell holds no number is not kept.
    bool keeps(const std::vector<QByteArrayView>& f, bool decimalComma) const
    {
        const auto v = column < int(f.size()) ? numberOf(f[size_t(column)], decimalComma) : std::nullopt;
        if (!v)
            return false;
        if (op == QLatin1String("=="))
            return *v == value;
        if (op == QLatin1String("!="))
            return *v != value;
        if (op == QLatin1String("<"))
            return *v < value;
        if (op == QLatin1String("<="))
            return *v <= value;
        if (op == QLatin1String(">"))
            return *v > value;
        return *v >= value;
    }
};

// One pass over a channel's samples in order of time, each handed to `take` with its time;
// false with *why when the pass cannot go on. Pass 0 reads the levels, pass 1 the edges.
using SampleSink = std::function<void(double t, double v)>;
using SamplePass = std::function<bool(int pass, const SampleSink& take, QString* why)>;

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
    ev.how = QStringLiteral("%1 edges of \"%2\" across %3 at %4")
                 .arg(how.risingEdge ? QStringLiteral("rising") : QStringLiteral("falling"), name, Str(threshold),
                      hz(interval > 0 ? interval : 1.0));
    if (how.block > 0)
        ev.how += QStringLiteral(", block %1").arg(how.block);
    return true;
}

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
    // One pass over the chosen part: each value with its time to `take`; what is told of the
    // part into `kind`/`interval`.
    bool waveform = false;
    double interval = 0;
    uint64_t levelChanges = 0;
    const auto walk = [&](Rows& rows, double done, const std::function<bool(double, double)>& take, bool tell) -> bool {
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
                ev->notes << n;
        return true;
    };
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
        if (!walk(rows, 0.0, [&](double t, double v) {
                if (!inOrder(t))
                    return false;
                if (waveform)
                    levelSample.add(v);
                else
                    times.push_back(t);
                return true;
            }, true))
            return nullptr;
        if (!src.error.isEmpty()) {
            *why = src.error;
            return nullptr;
        }
        ev->size = src.bytes();
        ev->sha256 = src.sha256();
        if (!waveform) {
            if (times.empty()) {
                *why = QStringLiteral("The channel \"%1\" holds no event times.").arg(how.column.trimmed());
                return nullptr;
            }
            if (levelChanges > 0)
                ev->notes << QStringLiteral("The channel is a Level channel: its %1 edges of %2 changes of level "
                                            "were taken.")
                                 .arg(how.risingEdge ? QStringLiteral("rising") : QStringLiteral("falling"))
                                 .arg(levelChanges);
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
        return walk(rows, 0.5, [&](double t, double v) { take(t, v); return true; }, false);
    };
    if (!channelEdges(how, how.column.trimmed(), interval, passes, *ev, why))
        return nullptr;
    return ev;
}

// What a reading of a text export has settled before its rows are read: its head and
// layout, the column asked for, the filter of its rows.
struct Reading {
    const EventsSpec& how;
    const std::function<bool(double)>& progress;
    LineSource& src;
    Head& head;
    std::shared_ptr<Events> ev;
    int col = -1;
    bool positional = false;
    QString inColumn;
    std::optional<RowFilter> filter;

    // The column anew from a header row within the data; false when the row names it twice.
    bool renamed(const std::vector<QByteArrayView>& f, int* at, QString* why, bool* found = nullptr) const
    {
        // LabChart's "ChannelTitle=" row names the channels after its label, not the columns.
        if (positional || (!f.empty() && f[0].contains('=')))
            return true;
        QStringList names;
        for (QByteArrayView x : f)
            names << textOf(x);
        bool p = false;
        const int i = columnOf(names, how.column, &p, why);
        if (!why->isEmpty())
            return false;
        if (i >= 0 && !p) {
            *at = i;
            if (found)
                *found = true;
        }
        return true;
    }
};

// A column (or a file) of event times.
std::shared_ptr<Events> readTimes(Reading& r, QString* problem)
{
    const EventsSpec& how = r.how;
    Head& head = r.head;
    const Layout& l = head.layout;
    LineSource& src = r.src;
    const auto& progress = r.progress;
    const std::shared_ptr<Events>& ev = r.ev;
    const int col = r.col;
    const QString& inColumn = r.inColumn;
    const std::optional<RowFilter>& filter = r.filter;
    const auto renamed = [&](auto&&... a) { return r.renamed(a...); };
    const auto fail = [&](const QString& why) -> std::shared_ptr<Events> {
        *problem = why;
        return nullptr;
    };
    double scale = 1;
    switch (how.unit) {
    case EventsSpec::Unit::Auto: {
        const QString header = col >= 0 ? l.names.value(col) : !how.column.isEmpty() ? how.column : l.singleName;
        scale = std::min(1.0, unitSeconds(header));
        // A column of sample numbers ("sample_number", "Samples") is timed by the rate
        // given, or the one the file's header tells.
        static const QRegularExpression samples(QStringLiteral("(^|[^a-z])samples?([^a-z]|$)|sample_?num"),
                                                QRegularExpression::CaseInsensitiveOption);
        if (how.sampleRate > 0 || samples.match(header).hasMatch()) {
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
    Rows rows(head, src);
    QByteArray line;
    qint64 number = 0;
    std::vector<QByteArrayView> f;
    int at = col;
    uint64_t seen = 0;
    Blocks blocks;
    Skipped skipped;
    std::vector<size_t> blockStart;   // index in times of each block's first
    bool started = false;
    uint64_t filteredOut = 0;
    while (rows.next(line, &number)) {
        if ((++seen & 0xFFFF) == 0 && progress && !progress(src.fraction()))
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
                if (!renamed(f, &at, &why, &found))
                    return fail(QStringLiteral("Line %1: %2").arg(number).arg(why));
                if (found || headerRow(f, l.decimalComma)) {
                    blocks.header();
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
                blocks.header();
            else
                skipped.add(number, line);
            continue;
        }
        started = true;
        if (filter && !filter->keeps(f, l.decimalComma)) {
            ++filteredOut;
            continue;
        }
        const double t = *value * scale;
        const int before = blocks.current();
        double last = 0;
        if (!blocks.take(t, number, &last))
            return fail(QStringLiteral("The event times go backwards at line %1 (%2 s after %3 s).")
                            .arg(number)
                            .arg(Str(t), Str(last)));
        if (blocks.current() != before)
            blockStart.push_back(ev->times.size());
        ev->times.push_back(t);
    }
    if (!src.error.isEmpty())
        return fail(src.error);
    if (const QString why = blocks.check(how.block); !why.isEmpty())
        return fail(why);
    if (how.block > 0 && blockStart.size() > 1) {
        const size_t from = blockStart[size_t(how.block - 1)];
        const size_t to = size_t(how.block) < blockStart.size() ? blockStart[size_t(how.block)] : ev->times.size();
        ev->times = std::vector<double>(ev->times.begin() + std::ptrdiff_t(from), ev->times.begin() + std::ptrdiff_t(to));
    }
    if (ev->times.empty())
        return fail(how.column.isEmpty()
                        ? QStringLiteral("It holds no event times.")
                        : QStringLiteral("The column \"%1\" holds no event times.").arg(how.column));
    if (const QString n = blocks.note(how.block); !n.isEmpty())
        ev->notes << n;
    if (const QString n = skipped.note(inColumn); !n.isEmpty())
        ev->notes << n;
    ev->how = how.column.isEmpty() ? QStringLiteral("one time a line")
                                    : QStringLiteral("times of the column \"%1\"").arg(how.column);
    if (filter) {
        ev->how += QStringLiteral(" where %1").arg(how.filter.trimmed());
        ev->notes << QStringLiteral("%1 row%2 left out by the filter %3.")
                         .arg(filteredOut)
                         .arg(filteredOut == 1 ? QStringLiteral(" was") : QStringLiteral("s were"), how.filter.trimmed());
    }
    if (how.block > 0)
        ev->how += QStringLiteral(", block %1").arg(how.block);
    ev->size = src.bytes();
    ev->sha256 = src.sha256();
    return ev;
}

// A channel: its edges, from its levels unless the threshold is given.
std::shared_ptr<Events> readChannel(Reading& r, QIODevice& dev, qint64 size,
                                    const std::function<bool(QIODevice&)>& rewind, QString* problem)
{
    const EventsSpec& how = r.how;
    Head& head = r.head;
    const Layout& l = head.layout;
    LineSource& src = r.src;
    const auto& progress = r.progress;
    const std::shared_ptr<Events>& ev = r.ev;
    const int col = r.col;
    const QString& inColumn = r.inColumn;
    const auto renamed = [&](auto&&... a) { return r.renamed(a...); };
    const auto fail = [&](const QString& why) -> std::shared_ptr<Events> {
        *problem = why;
        return nullptr;
    };
    // --- A channel: its edges. The levels first (a second pass over the file), unless
    // the threshold is given.
    // An export of channels each with its own time column ("Time 1, TTL 1, Time 2, TTL 2",
    // channels sampled at their own rates): a channel's samples are timed by the time column
    // nearest before it, not by the first.
    int timeColumn = l.timeColumn;
    double timeScale = l.timeScale, ownInterval = l.interval;
    for (int k = col - 1; l.timeColumn >= 0 && k > l.timeColumn; --k)
        if (l.info[size_t(k)].kind == EventsColumn::Kind::TimeAxis) {
            timeColumn = k;
            timeScale = unitSeconds(l.names.value(k));
            ownInterval = l.info[size_t(k)].step * timeScale;
            break;
        }
    const double interval = how.sampleRate > 0 && timeColumn < 0 ? 1.0 / how.sampleRate : ownInterval;
    if (timeColumn < 0 && !(interval > 0))
        return fail(QStringLiteral("The channel \"%1\" has no time column, and the file does not tell its sampling "
                                   "interval.")
                        .arg(how.column));
    // Every sample of the chosen block in order, with its time: from the time column where
    // the file has one (a row whose time is no number is skipped, by its time), else
    // counted from the block's start at the sampling interval, a row whose value is no
    // number still taking its place in time.
    const auto forEachSample = [&](Rows& rows, double done, const std::function<void(double, double)>& take,
                                   Blocks& blocks, Skipped& skipped, QString* why) -> bool {
        QByteArray line;
        qint64 number = 0;
        std::vector<QByteArrayView> f;
        uint64_t n = 0, seen = 0;
        int at = col;
        int block = 0;
        bool started = false;
        while (rows.next(line, &number)) {
            if ((++seen & 0xFFFF) == 0 && progress && !progress(done + 0.5 * rows.fraction())) {
                *why = QStringLiteral("cancelled");
                return false;
            }
            splitFields(line, l.sep, f);
            if (f.empty() || (f.size() == 1 && f[0].isEmpty()))
                continue;
            if (headerRow(f, l.decimalComma)) {
                QString bad;
                if (!renamed(f, &at, &bad)) {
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
            if (timeColumn >= 0) {
                const auto tt = timeColumn < int(f.size()) ? numberOf(f[size_t(timeColumn)], l.decimalComma)
                                                             : std::nullopt;
                if (!tt) {
                    if (started)
                        skipped.add(number, line);
                    continue;
                }
                t = *tt * timeScale;
            } else {
                // Without a time column each block counts from its own start.
                if (blocks.opening())
                    n = 0;
                t = double(n) * interval;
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
    };
    // The first pass reads on from the head already read, hashing the file; the second
    // reads it again from its start.
    const SamplePass passes = [&](int pass, const SampleSink& take, QString* why) -> bool {
        Blocks blocks;
        Skipped skipped;
        if (pass == 0) {
            Rows rows(head, src);
            if (!forEachSample(rows, 0.0, take, blocks, skipped, why))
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
        return forEachSample(rows, 0.5, take, blocks, skipped, why);
    };
    QString why;
    if (!channelEdges(how, how.column, interval, passes, *ev, &why))
        return fail(why);
    return ev;
}

// The reading proper, on an open device.
std::shared_ptr<Events> readEvents(QIODevice& dev, qint64 size, const EventsSpec& how, QString* problem,
                                         const std::function<bool(double)>& progress,
                                         const std::function<bool(QIODevice&)>& rewind)
{
    const auto fail = [&](const QString& why) -> std::shared_ptr<Events> {
        if (problem)
            *problem = why;
        return nullptr;
    };
    LineSource src(dev, size);
    if (const QString why = src.start(); !why.isEmpty())
        return fail(why);
    Head head = readHead(src);
    if (!src.error.isEmpty())
        return fail(src.error);
    if (isSpike2(head)) {
        QString why;
        auto ev = readSpike2(dev, size, src, head, how, progress, rewind, &why);
        return ev ? ev : fail(why);
    }
    const Layout& l = head.layout;
    auto ev = std::make_shared<Events>();
    ev->column = how.column;
    ev->notes = l.notes;

    int col = -1;
    bool positional = false;
    bool channel = false;
    if (!how.column.isEmpty()) {
        QString why;
        col = columnOf(l.names, how.column, &positional, &why);
        if (!why.isEmpty())
            return fail(why);
        if (positional && (col < 0 || col >= std::max(1, l.columns)))
            return fail(QStringLiteral("The file has %1 column%2: there is no column %3.")
                            .arg(std::max(1, l.columns))
                            .arg(l.columns > 1 ? QStringLiteral("s") : QString(), how.column.trimmed()));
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
        const EventsColumn::Kind kind = col >= 0 && col < int(l.info.size()) ? l.info[size_t(col)].kind
                                                                              : EventsColumn::Kind::Times;
        channel = how.kind == EventsSpec::Kind::Channel
                  || (how.kind == EventsSpec::Kind::Auto && kind == EventsColumn::Kind::Channel
                      && (l.timeColumn >= 0 || l.interval > 0 || how.sampleRate > 0));
    }
    const QString inColumn = how.column.isEmpty() ? QString()
                                                  : QStringLiteral("in the column \"%1\"").arg(how.column.trimmed());

    // A filter by another column keeps the rows of one edge, line or code of a list that
    // holds several.
    std::optional<RowFilter> filter;
    if (!how.filter.trimmed().isEmpty()) {
        if (how.column.isEmpty() || channel)
            return fail(how.column.isEmpty()
                            ? QStringLiteral("A filter (%1) keeps rows of a column of event times: name the column.")
                                  .arg(how.filter.trimmed())
                            : QStringLiteral("A filter (%1) keeps rows of a column of event times; \"%2\" is read as "
                                             "a channel, whose edges need none.")
                                  .arg(how.filter.trimmed(), how.column.trimmed()));
        QString why;
        filter = RowFilter::parse(how.filter, l.names, &why);
        if (!filter)
            return fail(why);
    }

    Reading r{how, progress, src, head, ev, col, positional, inColumn, filter};
    QString why;
    auto out = channel ? readChannel(r, dev, size, rewind, &why) : readTimes(r, &why);
    return out ? out : fail(why);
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
    auto ev = readEvents(file, file.size(), how, &why, progress, [](QIODevice& d) { return d.seek(0); });
    if (!ev) {
        if (problem)
            *problem = why == QStringLiteral("cancelled") ? why : named(path, why);
        return nullptr;
    }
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
        if (!isNumericRow(f, l.decimalComma, &numbers))
            continue;
        for (size_t k = 0; k < at.size(); ++k) {
            bool dated = false;
            const auto v = at[k] < int(f.size()) ? valueOf(f[size_t(at[k])], l.decimalComma, &dated) : std::nullopt;
            out.values[k].push_back(v ? *v : std::numeric_limits<double>::quiet_NaN());
            if (dated)
                ++out.dated[k];
        }
        out.lines.push_back(number);
    }
    if (!src.error.isEmpty())
        return fail(src.error);
    out.size = src.bytes();
    out.sha256 = src.sha256();
    return out;
}

} // namespace RecordingSync
