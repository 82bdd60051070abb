/*
 * Reads Open Ephys TTL events into a Raw set of times, signed line states and recording numbers,
 * from either the older single `.events` binary file or a binary-format event folder of NumPy
 * arrays. It then picks one line, edge and recording from that set as Events. A `.events` path
 * goes through readWhole and rawOfEventsFile; any other path goes through readFolder, which parses
 * each array with ParseNpy. ParseOpenEphysEventsFile starts from bytes already in memory. One hash
 * and byte count are fed per source, so a folder's SHA-256 and size span every array it holds.
 * eventsOf chooses the events and converts them to seconds; InspectOpenEphysEvents stops before it
 * and lists the lines found.
 */
#include "analysis/recording_openephys.h"

#include "platform/filecheck.h"
#include "platform/numbers.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

namespace RecordingSync {

namespace {

// Arrays of events are small; a file larger than this is no events array.
constexpr qint64 kLargestFile = qint64(1) << 30;
// Integers beyond 2^53 would not be held exactly as doubles: no sample count gets there.
constexpr double kExact = 9007199254740992.0;

template <typename T>
T little(const char* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;   // the machines this runs on are little-endian, as the files are
}

// The events of one file or folder before a line is chosen: each event's time (seconds, or
// samples when `samples`), its state (+N the rise of line N, -N its fall; 0 untold) and
// its recording (0 untold).
struct Raw {
    std::vector<double> t;
    // Empty when the source tells no states; otherwise one entry per time, and eventsOf filters on
    // it only when it is not empty.
    std::vector<int> state;
    // Left empty by readFolder; rawOfEventsFile numbers recordings from 1, so 0 stays free for
    // untold.
    std::vector<int> recording;
    bool samples = false;
    double rate = 0;             // samples a second the files tell, 0 untold
    QString rateFrom;            // where the rate was told
    QString source;              // what the times are read from, for the description
    // Carried over into the chosen Events and into the EventsFileInfo that inspection returns.
    QStringList notes;
};

// "line 2", "TTL 2", "#2", "2": the line 2; empty: none named; -1 no line.
int lineOf(const QString& column)
{
    static const QRegularExpression line(QStringLiteral("^(?:line|ttl|#)?\\s*([0-9]{1,4})$"),
                                         QRegularExpression::CaseInsensitiveOption);
    // An empty column asks eventsOf to choose the line itself.
    if (column.trimmed().isEmpty())
        return 0;
    const auto m = line.match(column.trimmed());
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// The distinct absolute values of the nonzero states, ascending: states {1, -1, 3, -3} give {1,
// 3}. eventsOf relies on the sort for binary_search and takes the front as the default line.
std::vector<int> linesOf(const Raw& raw)
{
    std::vector<int> lines;
    for (int s : raw.state)
        if (s != 0)
            lines.push_back(std::abs(s));
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    return lines;
}

QString listed(const std::vector<int>& lines)
{
    QStringList s;
    for (int l : lines)
        s << QStringLiteral("\"line %1\"").arg(l);
    return s.join(QStringLiteral(", "));
}

// The events of the line, edge and recording `how` asks for.
std::shared_ptr<Events> eventsOf(const Raw& raw, const EventsSpec& how, QString* why)
{
    const auto fail = [&](const QString& w) -> std::shared_ptr<Events> {
        *why = w;
        return nullptr;
    };
    // Rows are not filtered here, because selection is by line and edge alone.
    if (!how.filter.trimmed().isEmpty())
        return fail(QStringLiteral("A filter (%1) keeps rows of a column of times; Open Ephys's events are chosen by "
                                   "their TTL line (\"line N\") and edge (rising unless falling is asked) instead.")
                        .arg(how.filter.trimmed()));
    auto ev = std::make_shared<Events>();
    ev->column = how.column;
    ev->notes = raw.notes;
    const std::vector<int> lines = linesOf(raw);
    int line = lineOf(how.column);
    // The column named something other than a line, e.g. "time".
    if (line < 0)
        return fail(QStringLiteral("Its events are named by their TTL line, as \"line 1\": there is no column \"%1\"%2.")
                        .arg(how.column.trimmed(),
                             lines.empty() ? QString() : QStringLiteral(" (it holds %1)").arg(listed(lines))));
    if (!lines.empty()) {
        // With states present, a line must be chosen: an unnamed one is accepted only when the
        // file holds a single line, and a named one must be among those held.
        if (line == 0 && lines.size() > 1)
            return fail(QStringLiteral("It holds the events of %1 TTL lines (%2): choose one (--sync-column \"line %3\", "
                                       "or the column in the window).")
                            .arg(lines.size())
                            .arg(listed(lines))
                            .arg(lines.front()));
        if (line == 0)
            line = lines.front();
        if (!std::binary_search(lines.begin(), lines.end(), line))
            return fail(QStringLiteral("It holds no events of TTL line %1, only of %2.").arg(line).arg(listed(lines)));
    } else if (line > 0) {
        return fail(QStringLiteral("It tells no TTL line of its events (no states), so there is no \"line %1\".").arg(line));
    }
    // Recordings of one file, each timed from its own start: which is the video's cannot be
    // told.
    std::vector<int> recordings;
    // Recordings are kept in the order first seen, not sorted: the values 2, 2, 5, 5 give {2, 5},
    // and block 2 then picks recording 5.
    for (int r : raw.recording)
        if (std::find(recordings.begin(), recordings.end(), r) == recordings.end())
            recordings.push_back(r);
    int recording = recordings.empty() ? 0 : recordings.front();
    // A source with zero or one recording counts as one, so block 0 or 1 is accepted there and
    // anything higher is not.
    if (how.block > int(std::max<size_t>(1, recordings.size())))
        return fail(QStringLiteral("It holds %1 recording%2: there is no recording %3.")
                        .arg(std::max<size_t>(1, recordings.size()))
                        .arg(recordings.size() > 1 ? QStringLiteral("s") : QString())
                        .arg(how.block));
    if (recordings.size() > 1) {
        // Several recordings need a block of at least 1; block N indexes the N-th recording seen.
        if (how.block <= 0)
            return fail(QStringLiteral("It holds %1 recordings (the recording was stopped and started again): which "
                                       "one the video was recorded beside cannot be told: choose it (--sync-block N, "
                                       "or the block in Sync Settings).")
                            .arg(recordings.size()));
        recording = recordings[size_t(how.block - 1)];
    }
    double scale = 1;
    if (raw.samples) {
        // A rate given in the command overrides the one the files tell; !(rate > 0) also rejects a
        // NaN rate.
        const double rate = how.sampleRate > 0 ? how.sampleRate : raw.rate;
        if (!(rate > 0))
            return fail(QStringLiteral("Its times count samples, and neither the recording's files nor the command "
                                       "(--sync-rate, or Samples a second in Sync Settings) tell how many a second."));
        scale = 1.0 / rate;
    }
    for (size_t k = 0; k < raw.t.size(); ++k) {
        if (!raw.state.empty()) {
            const int s = raw.state[k];
            // A rising edge is a positive state equal to the line, a falling edge a negative one.
            // With no states every event passes.
            if (std::abs(s) != line || (how.risingEdge ? s < 0 : s > 0))
                continue;
        }
        if (!raw.recording.empty() && raw.recording[k] != recording)
            continue;
        const double t = raw.t[k] * scale;
        // Only the kept events are checked, after scaling; equal times pass. The number reported
        // counts all raw entries, kept or not.
        if (!ev->times.empty() && t < ev->times.back())
            return fail(QStringLiteral("Its times go backwards at event %1 (%2 s after %3 s).")
                            .arg(k + 1)
                            .arg(Str(t), Str(ev->times.back())));
        ev->times.push_back(t);
    }
    const QString edge = how.risingEdge ? QStringLiteral("rising") : QStringLiteral("falling");
    if (ev->times.empty())
        return fail(line > 0 ? QStringLiteral("It holds no %1 edge of TTL line %2.").arg(edge).arg(line)
                             : QStringLiteral("It holds no event times."));
    if (line > 0)
        ev->how = QStringLiteral("%1 edges of TTL line %2 in %3").arg(edge).arg(line).arg(raw.source);
    else
        ev->how = QStringLiteral("every event in %1 (no states tell the edges)").arg(raw.source);
    // The rate named is the same one used for scaling above, with its origin added when it came
    // from the files.
    if (raw.samples)
        ev->how += QStringLiteral(", sample numbers at %1 Hz%2")
                       .arg(Str(how.sampleRate > 0 ? how.sampleRate : raw.rate),
                            how.sampleRate > 0 ? QString() : QStringLiteral(" (%1)").arg(raw.rateFrom));
    if (recordings.size() > 1)
        ev->how += QStringLiteral(", recording %1").arg(how.block);
    return ev;
}

// The older `.events` file: a header of 1024 bytes of text ("header.sampleRate = 30000;"),
// then records of 16 bytes: the time in samples (int64), the sample's place in its buffer
// (int16), the event's type (3 a TTL), the processor, the state (1 up, 0 down), the line
// from 0, the recording's number (uint16).
constexpr qsizetype kEventsHeader = 1024;
// Offsets read below: the time at 0, the type at 10, the state at 12, the line at 13 and the
// recording at 14.
constexpr qsizetype kEventsRecord = 16;

std::optional<Raw> rawOfEventsFile(const QByteArray& bytes, QString* why)
{
    // Only the presence of the text "Open Ephys" somewhere in the first 1024 bytes is checked.
    if (bytes.size() < kEventsHeader || !bytes.first(kEventsHeader).contains("Open Ephys")) {
        *why = QStringLiteral("It is no Open Ephys events file: its 1024 bytes of header are not there.");
        return std::nullopt;
    }
    Raw raw;
    raw.samples = true;
    raw.source = QStringLiteral("the events file");
    // An integer or decimal rate. Without a match raw.rate stays 0, and eventsOf then needs the
    // rate from the command.
    static const QRegularExpression rate(QStringLiteral("header\\.sampleRate\\s*=\\s*([0-9]+(?:\\.[0-9]+)?)"));
    if (const auto m = rate.match(QString::fromLatin1(bytes.first(kEventsHeader))); m.hasMatch()) {
        raw.rate = m.captured(1).toDouble();
        raw.rateFrom = QStringLiteral("the file's header");
    }
    // A trailing partial record is dropped and noted: 1024 + 35 bytes give 2 records and a 3-byte
    // remainder.
    const qsizetype records = (bytes.size() - kEventsHeader) / kEventsRecord;
    if ((bytes.size() - kEventsHeader) % kEventsRecord != 0)
        raw.notes << QStringLiteral("Its last record is cut off (%1 bytes): it was left out.")
                         .arg((bytes.size() - kEventsHeader) % kEventsRecord);
    qsizetype other = 0;
    for (qsizetype k = 0; k < records; ++k) {
        const char* r = bytes.constData() + kEventsHeader + k * kEventsRecord;
        const auto type = uint8_t(r[10]);
        // Records of other types are only counted, for the note below.
        if (type != 3) {
            ++other;
            continue;
        }
        const auto t = little<int64_t>(r);
        // Beyond 2^53 a sample count would not survive the conversion to double exactly, so the
        // whole file is refused.
        if (std::fabs(double(t)) > kExact) {
            *why = QStringLiteral("Its record %1 gives a time of %2 samples, which is no recording's.").arg(k + 1).arg(t);
            return std::nullopt;
        }
        // The line is stored from 1 so that 0 can mean untold and the sign can carry the edge:
        // line byte 0 with state 1 becomes +1, with state 0 it becomes -1.
        const int line = int(uint8_t(r[13])) + 1;
        raw.t.push_back(double(t));
        raw.state.push_back(r[12] != 0 ? line : -line);
        // Shifted by 1 for the same reason: 0 is left to mean untold.
        raw.recording.push_back(int(little<uint16_t>(r + 14)) + 1);
    }
    if (other > 0)
        raw.notes << QStringLiteral("%1 record%2 that %3 no TTL event %4 passed over.")
                         .arg(other)
                         .arg(other == 1 ? QString() : QStringLiteral("s"),
                              other == 1 ? QStringLiteral("is") : QStringLiteral("are"),
                              other == 1 ? QStringLiteral("was") : QStringLiteral("were"));
    return raw;
}

// A file read whole, with its bytes hashed on the way; nullopt with *why, or an empty
// array and no *why when it is not there.
std::optional<QByteArray> readWhole(const QString& path, QCryptographicHash& hash, qint64* size, QString* why)
{
    // A missing file comes back as an empty array with no *why. A present but empty file also
    // comes back empty, and readFolder's array lambda treats both as absent.
    if (!QFileInfo::exists(path))
        return QByteArray();
    QFile file;
    if (!FileCheck::openForReading(path, file, why))
        return std::nullopt;
    // The size is checked before readAll, so an oversized file is never loaded.
    if (file.size() > kLargestFile) {
        *why = QStringLiteral("\"%1\" is %2 MB, larger than any array of events.")
                   .arg(QFileInfo(path).fileName())
                   .arg(file.size() >> 20);
        return std::nullopt;
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        *why = file.errorString();
        return std::nullopt;
    }
    // The hash and *size accumulate across calls, so a caller that reads several files with one
    // hash gets a single digest and a total size.
    hash.addData(bytes);
    *size += bytes.size();
    return bytes;
}

// The sample rate the recording's `structure.oebin` gives the events folder: the entry of
// its "events" list whose "folder_name" is this folder, looked for in the folders above.
double oebinRate(const QDir& events, QString* from)
{
    // Looks up to six folders above the events folder. A structure.oebin that is absent, larger
    // than 16 MB or unopenable is passed over, and JSON that does not parse yields no entries.
    QDir up = events;
    for (int level = 0; level < 6; ++level) {
        if (!up.cdUp())
            break;
        const QString oebin = up.filePath(QStringLiteral("structure.oebin"));
        QFile f(oebin);
        if (!f.exists() || f.size() > (qint64(16) << 20) || !f.open(QIODevice::ReadOnly))
            continue;
        const QJsonDocument doc = QJsonDocument::fromJson(f.readAll());
        // The events folder's path relative to that level's "events" folder: for an oebin in R and
        // events in R/events/NI-DAQ/TTL this is "NI-DAQ/TTL", which is compared to folder_name
        // with its trailing slashes removed.
        const QString own = QDir(up.filePath(QStringLiteral("events"))).relativeFilePath(events.absolutePath());
        for (const QJsonValue& e : doc.object().value(QStringLiteral("events")).toArray()) {
            QString name = e.toObject().value(QStringLiteral("folder_name")).toString();
            while (name.endsWith(QLatin1Char('/')))
                name.chop(1);
            const double rate = e.toObject().value(QStringLiteral("sample_rate")).toDouble();
            if (!name.isEmpty() && name == own && rate > 0 && std::isfinite(rate)) {
                *from = QStringLiteral("from structure.oebin");
                return rate;
            }
        }
    }
    // No matching entry: 0, with *from left untouched.
    return 0;
}

// One folder's events, together with the byte count and SHA-256 of every array read from it.
struct Folder {
    Raw raw;
    qint64 size = 0;
    QString sha256;
};

// A binary event folder: its times (`timestamps.npy` in seconds, else sample numbers) and
// its states.
std::optional<Folder> readFolder(const QString& path, QString* why)
{
    const QFileInfo fi(path);
    // A path to a file, such as one of the .npy arrays, is read as the folder holding it.
    const QDir dir(fi.isDir() ? fi.absoluteFilePath() : fi.absolutePath());
    QCryptographicHash hash(QCryptographicHash::Sha256);
    Folder out;
    // Returns false, with *why set, when reading or parsing fails. Returns true with *into left
    // empty when the array is absent or empty.
    const auto array = [&](const char* name, std::optional<NpyArray>* into) {
        const auto bytes = readWhole(dir.filePath(QLatin1String(name)), hash, &out.size, why);
        if (!bytes)
            return false;
        if (bytes->isEmpty())
            return true;
        QString problem;
        *into = ParseNpy(*bytes, &problem);
        if (!*into)
            *why = QStringLiteral("\"%1\": %2").arg(QLatin1String(name), problem);
        return into->has_value();
    };
    std::optional<NpyArray> timestamps, sampleNumbers, states, oldStates;
    // The short-circuit stops at the first array that fails, and the hash then covers only the
    // arrays read before it.
    if (!array("timestamps.npy", &timestamps) || !array("sample_numbers.npy", &sampleNumbers)
        || !array("states.npy", &states) || !array("channel_states.npy", &oldStates))
        return std::nullopt;
    Raw& raw = out.raw;
    // Seconds where the times are floats (the format since 0.6); sample numbers where
    // they are integers (the older binary format's timestamps) or only sample numbers are there.
    if (timestamps && !timestamps->integers) {
        raw.t = timestamps->values;
        raw.source = QStringLiteral("timestamps.npy (seconds)");
    } else if (sampleNumbers || timestamps) {
        const NpyArray& a = sampleNumbers ? *sampleNumbers : *timestamps;
        raw.t = a.values;
        raw.samples = true;
        raw.source = sampleNumbers ? QStringLiteral("sample_numbers.npy") : QStringLiteral("timestamps.npy (samples)");
        raw.rate = oebinRate(dir, &raw.rateFrom);
    } else {
        const QStringList arrays = dir.entryList({QStringLiteral("*.npy")}, QDir::Files, QDir::Name);
        *why = QStringLiteral("The folder \"%1\" holds neither timestamps.npy nor sample_numbers.npy, which hold an "
                              "Open Ephys event folder's times (it holds %2). Choose the folder the recording wrote "
                              "its events to, with its timestamps.npy or sample_numbers.npy beside states.npy.")
                   .arg(QDir::toNativeSeparators(dir.path()),
                        arrays.isEmpty() ? QStringLiteral("no .npy file") : arrays.join(QStringLiteral(", ")));
        return std::nullopt;
    }
    // states.npy is preferred over channel_states.npy when both are present.
    const std::optional<NpyArray>& s = states ? states : oldStates;
    if (s) {
        // Each state pairs with the time at the same index, so the counts must agree.
        if (s->values.size() != raw.t.size()) {
            *why = QStringLiteral("Its states (%1) and its times (%2) differ in number: the folder is not whole.")
                       .arg(s->values.size())
                       .arg(raw.t.size());
            return std::nullopt;
        }
        for (double v : s->values) {
            // A state must be a whole number no larger than 1024 in size. The sign carries the
            // edge and the magnitude the line, as in rawOfEventsFile.
            if (v != std::floor(v) || std::fabs(v) > 1024) {
                *why = QStringLiteral("Its states hold %1, which is no TTL line.").arg(Str(v));
                return std::nullopt;
            }
            raw.state.push_back(int(v));
        }
    } else {
        raw.notes << QStringLiteral("The folder holds no states.npy: every event was taken, rising and falling alike.");
    }
    // The digest covers the arrays read, in the fixed order above.
    out.sha256 = QString::fromLatin1(hash.result().toHex());
    return out;
}

bool isEventsFile(const QFileInfo& fi)
{
    // Only an existing regular file whose suffix is "events", in any letter case.
    return fi.isFile() && fi.suffix().compare(QLatin1String("events"), Qt::CaseInsensitive) == 0;
}

QString named(const QString& path, const QString& why)
{
    // Names the path in the message, so the message reads on its own without the caller's context.
    return QStringLiteral("The events of \"%1\" could not be read: %2").arg(QDir::toNativeSeparators(path), why);
}

} // namespace

std::optional<NpyArray> ParseNpy(QByteArrayView bytes, QString* problem)
{
    const auto fail = [&](const QString& why) -> std::optional<NpyArray> {
        if (problem)
            *problem = why;
        return std::nullopt;
    };
    // Ten bytes is the smallest preamble: the six-byte magic, two version bytes and a two-byte
    // header length.
    if (bytes.size() < 10 || std::memcmp(bytes.data(), "\x93NUMPY", 6) != 0)
        return fail(QStringLiteral("it is no NumPy array (.npy)."));
    const int major = uint8_t(bytes[6]);
    if (major < 1 || major > 3)
        return fail(QStringLiteral("its NumPy format version %1 is not one this program reads (1 to 3).").arg(major));
    // Version 1 stores the header length in 2 bytes at offset 8, so its header starts at 10;
    // versions 2 and 3 use 4 bytes, so theirs starts at 12.
    const qsizetype lengthAt = 8, headerAt = major == 1 ? 10 : 12;
    if (bytes.size() < headerAt)
        return fail(QStringLiteral("it is cut off within its header."));
    const qint64 headerLength = major == 1 ? little<uint16_t>(bytes.data() + lengthAt)
                                           : qint64(little<uint32_t>(bytes.data() + lengthAt));
    // The header must fit within the bytes present and be no longer than 64 KiB.
    if (headerLength > bytes.size() - headerAt || headerLength > 65536)
        return fail(QStringLiteral("it is cut off within its header."));
    const QString header = QString::fromLatin1(bytes.sliced(headerAt, qsizetype(headerLength)));
    static const QRegularExpression descr(QStringLiteral("'descr'\\s*:\\s*'([^']*)'"));
    static const QRegularExpression fortran(QStringLiteral("'fortran_order'\\s*:\\s*(True|False)"));
    static const QRegularExpression shape(QStringLiteral("'shape'\\s*:\\s*\\(([^)]*)\\)"));
    const auto d = descr.match(header), o = fortran.match(header), s = shape.match(header);
    if (!d.hasMatch() || !o.hasMatch() || !s.hasMatch())
        return fail(QStringLiteral("its header does not give the array's type, order and shape."));
    NpyArray out;
    out.type = d.captured(1);
    // Accepts a byte order of '<' or '|', a kind of signed, unsigned or float, and a width of 1,
    // 2, 4 or 8. Floats narrower than 4 bytes are refused afterwards.
    static const QRegularExpression known(QStringLiteral("^([<|])([iuf])([1248])$"));
    const auto k = known.match(out.type);
    if (!k.hasMatch() || (k.captured(2) == QLatin1String("f") && k.captured(3).toInt() < 4))
        return fail(QStringLiteral("its values are of the type '%1'; read are little-endian integers ('<i8', '<i4', "
                                   "'<i2', '|i1', unsigned alike) and floats ('<f8', '<f4'): save it as one of those.")
                        .arg(out.type));
    const QChar kind = k.captured(2).at(0);
    const int width = k.captured(3).toInt();
    // One value a row: (N,), or a column or row of N.
    qint64 count = 1;
    int dims = 0, longDims = 0;
    for (const QString& part : s.captured(1).split(QLatin1Char(','))) {
        if (part.trimmed().isEmpty())
            continue;
        bool ok = false;
        const qint64 n = part.trimmed().toLongLong(&ok);
        if (!ok || n < 0 || n > (qint64(1) << 40))
            return fail(QStringLiteral("its shape (%1) is no size.").arg(s.captured(1)));
        ++dims;
        longDims += n > 1 ? 1 : 0;
        count *= std::max<qint64>(n, 1);
        if (n == 0)
            count = 0;
    }
    if (dims == 0 || longDims > 1)
        return fail(QStringLiteral("it is an array of shape (%1); one value an event is read.").arg(s.captured(1)));
    const qint64 dataAt = headerAt + headerLength;
    // Compared by division rather than by multiplying count by width, so the product is never
    // formed for the check.
    if (count > (bytes.size() - dataAt) / width)
        return fail(QStringLiteral("it holds %1 bytes of values where its shape needs %2: it is cut off.")
                        .arg(bytes.size() - dataAt)
                        .arg(count * width));
    // readFolder uses this flag to tell seconds (floats) from sample numbers (integers).
    out.integers = kind != QLatin1Char('f');
    out.values.reserve(size_t(count));
    const char* p = bytes.data() + dataAt;
    for (qint64 i = 0; i < count; ++i, p += width) {
        double v = 0;
        if (kind == QLatin1Char('f'))
            v = width == 8 ? little<double>(p) : double(little<float>(p));
        else if (kind == QLatin1Char('i'))
            v = width == 8 ? double(little<int64_t>(p)) : width == 4 ? double(little<int32_t>(p))
                : width == 2 ? double(little<int16_t>(p)) : double(int8_t(*p));
        else
            v = width == 8 ? double(little<uint64_t>(p)) : width == 4 ? double(little<uint32_t>(p))
                : width == 2 ? double(little<uint16_t>(p)) : double(uint8_t(*p));
        // Every value must be finite and no larger than 2^53 in size, so each one is held exactly
        // as a double.
        if (!std::isfinite(v) || std::fabs(v) > kExact)
            return fail(QStringLiteral("its value %1 (%2) is no time or state.").arg(i + 1).arg(Str(v)));
        out.values.push_back(v);
    }
    return out;
}

bool IsOpenEphysEvents(const QString& path)
{
    const QFileInfo fi(path);
    if (isEventsFile(fi))
        return true;
    // Any NumPy array is one of a binary event folder's (no text reader could read it), and
    // a folder is one when it holds any of a folder's arrays: a folder without its times
    // is then told as such.
    if (!fi.isDir())
        return fi.suffix().compare(QLatin1String("npy"), Qt::CaseInsensitive) == 0;
    // A folder counts when it holds any one of the four arrays, so readFolder can later report
    // which ones are missing.
    const QDir dir(fi.absoluteFilePath());
    for (const char* name : {"timestamps.npy", "sample_numbers.npy", "states.npy", "channel_states.npy"})
        if (QFileInfo::exists(dir.filePath(QLatin1String(name))))
            return true;
    return false;
}

// Reads bytes already in memory, in the older `.events` format only. The hash is taken over all
// the bytes, and *problem is written without a path, unlike in LoadOpenEphysEvents.
std::shared_ptr<const Events> ParseOpenEphysEventsFile(const QByteArray& bytes, const EventsSpec& how, QString* problem)
{
    QString why;
    auto raw = rawOfEventsFile(bytes, &why);
    std::shared_ptr<Events> ev = raw ? eventsOf(*raw, how, &why) : nullptr;
    if (!ev) {
        if (problem)
            *problem = why;
        return nullptr;
    }
    ev->size = bytes.size();
    ev->sha256 = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    return ev;
}

// Anything that is not a `.events` file, a .npy path included, is read as a folder. Size and
// digest are set only once events were chosen, and path and file name only on success.
std::shared_ptr<const Events> LoadOpenEphysEvents(const QString& path, const EventsSpec& how, QString* problem)
{
    const QFileInfo fi(path);
    QString why;
    std::shared_ptr<Events> ev;
    if (isEventsFile(fi)) {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        qint64 size = 0;
        const auto bytes = readWhole(path, hash, &size, &why);
        if (bytes) {
            auto raw = rawOfEventsFile(*bytes, &why);
            if (raw && (ev = eventsOf(*raw, how, &why))) {
                ev->size = size;
                ev->sha256 = QString::fromLatin1(hash.result().toHex());
            }
        }
    } else if (auto folder = readFolder(path, &why)) {
        if ((ev = eventsOf(folder->raw, how, &why))) {
            ev->size = folder->size;
            ev->sha256 = folder->sha256;
        }
    }
    if (!ev) {
        if (problem)
            *problem = named(path, why);
        return nullptr;
    }
    ev->path = path;
    ev->fileName = fi.fileName();
    return ev;
}

// Reads the raw events without choosing a line, edge or recording, so a source with several lines
// or recordings still gives its columns.
std::optional<EventsFileInfo> InspectOpenEphysEvents(const QString& path, QString* problem)
{
    const QFileInfo fi(path);
    QString why;
    std::optional<Raw> raw;
    if (isEventsFile(fi)) {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        qint64 size = 0;
        if (const auto bytes = readWhole(path, hash, &size, &why))
            raw = rawOfEventsFile(*bytes, &why);
    } else if (auto folder = readFolder(path, &why)) {
        raw = std::move(folder->raw);
    }
    if (!raw) {
        if (problem)
            *problem = named(path, why);
        return std::nullopt;
    }
    EventsFileInfo info;
    info.encoding = QStringLiteral("binary");
    info.notes = raw->notes;
    // Known only when the times are sample numbers with a rate from the files; the command's rate
    // plays no part here.
    info.sampleInterval = raw->samples && raw->rate > 0 ? 1.0 / raw->rate : 0;
    // Each line a column of its rising edges' times, as they are read by default.
    for (int line : linesOf(*raw)) {
        EventsColumn c;
        c.name = QStringLiteral("line %1").arg(line);
        c.kind = EventsColumn::Kind::Times;
        // Up to six rising edges per line, converted to seconds when the rate is known and
        // otherwise shown as sample numbers.
        for (size_t k = 0; k < raw->t.size() && c.preview.size() < 6; ++k)
            if (raw->state[k] == line)
                c.preview << Str(raw->samples && raw->rate > 0 ? raw->t[k] / raw->rate : raw->t[k]);
        info.columns.push_back(c);
    }
    // With several lines the first column, the lowest line, is preselected, matching eventsOf's
    // default when only one line exists.
    if (info.columns.size() > 1)
        info.preselected = 0;
    else
        info.columns.clear();   // one line, or none told: the events need no column
    return info;
}

} // namespace RecordingSync
