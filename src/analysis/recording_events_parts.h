#pragma once

// The pieces the events reader's stages share: the lines of a file, its head and layout,
// the rows after it, and the readers of each kind of file. For the events reader alone.

#include "analysis/recording_events.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QCryptographicHash>
#include <QFile>
#include <QIODevice>
#include <QString>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace RecordingSync::EventsReading {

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

QByteArrayView trimmed(QByteArrayView f);
void splitFields(QByteArrayView line, char sep, std::vector<QByteArrayView>& out);
std::optional<double> numberOf(QByteArrayView f, bool decimalComma);
std::optional<double> valueOf(QByteArrayView f, bool decimalComma, bool* dated = nullptr);
QString textOf(QByteArrayView f);
bool namedAs(const QString& n, const char* words);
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
    double timeScale = 1;       // its unit in seconds; 0 for sample numbers of a rate untold
    std::vector<EventsColumn> info;
    QString singleName;         // the header of a file of one column, when it has one
    QStringList notes;          // what the reader should be told of the head
};

double unitSeconds(const QString& text);
// Whether a column's header names it as sample numbers ("sample_number", "Samples"): its
// values are timed by a rate, never read as seconds.
bool countsSamples(const QString& header);
bool isNumericRow(const std::vector<QByteArrayView>& f, bool decimalComma, int* numbers);
bool headerRow(const std::vector<QByteArrayView>& f, bool decimalComma);

// Reads the head of a file (up to 20000 lines, two seconds at 10 kHz) for its layout; the source is left after the
// lines looked at, which are handed back.
constexpr int kHeadLines = 20000;

struct Head {
    std::vector<QByteArray> lines;
    Layout layout;
    int firstData = -1;   // index in lines of the first data row
    int preamble = 0;     // lines at the start that are no rows at all (an ATF file's counts)
};

Head readHead(LineSource& src);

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

QString hz(double interval);
int columnOf(const QStringList& names, const QString& column, bool* positional, QString* why);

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

bool channelEdges(const EventsSpec& how, const QString& name, double interval, const SamplePass& samples, Events& ev,
                  QString* why);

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

    // A column (or a file) of event times; null with *problem saying why.
    std::shared_ptr<Events> readTimes(QString* problem);
    // A channel: its edges, from its levels (a second pass over the file, begun by
    // `rewind`) unless the threshold is given; null with *problem saying why.
    std::shared_ptr<Events> readChannel(QIODevice& dev, qint64 size, const std::function<bool(QIODevice&)>& rewind,
                                        QString* problem);
};

bool isSpike2(const Head& h);
std::shared_ptr<Events> readSpike2(QIODevice& dev, qint64 size, LineSource& src, const Head& head,
                                   const EventsSpec& how, const std::function<bool(double)>& progress,
                                   const std::function<bool(QIODevice&)>& rewind, QString* why);
std::vector<EventsColumn> spike2Columns(const Head& head);

} // namespace RecordingSync::EventsReading
