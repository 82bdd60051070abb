#include "nwb/nwb_export.h"

#include "analysis/border_traces.h"
#include "analysis/recording_sync.h"
#include "nwb/hdf5_out.h"
#include "platform/atomicsave.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUuid>

#include <charconv>
#include <cmath>
#include <limits>

namespace NwbExport {

using DataFiles::Kind;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The schema version the file follows, and the one namespace it uses besides hdmf-common's
// tables.
const char* const kNwbVersion = "2.5.0";

// Metadata keys as the file and the messages name them.
const char* const kKeys[] = {"identifier", "session_description", "session_start_time", "experimenter", "subject"};
const char* const kSubjectKeys[] = {"subject_id", "species", "sex", "age", "description"};

} // namespace

std::optional<Metadata> readMetadata(const QString& path, QString* message)
{
    const QString name = QFileInfo(path).fileName();
    const auto refuse = [&](const QString& why) {
        *message = QStringLiteral("The metadata file \"%1\" could not be read: %2.").arg(name, why);
        return std::nullopt;
    };
    QFile f(path);
    // A metadata file is a few lines; a large one is not one.
    if (QFileInfo(path).isDir() || QFileInfo(path).size() > 1024 * 1024)
        return refuse(QStringLiteral("it is not a small text file"));
    if (!f.open(QIODevice::ReadOnly))
        return refuse(f.errorString());
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return refuse(err.error != QJsonParseError::NoError
                          ? QStringLiteral("it is not JSON (%1 at byte %2)").arg(err.errorString()).arg(err.offset)
                          : QStringLiteral("it holds no JSON object"));
    const QJsonObject o = doc.object();
    Metadata m;
    for (auto it = o.begin(); it != o.end(); ++it)
        if (std::find_if(std::begin(kKeys), std::end(kKeys), [&](const char* k) { return it.key() == QLatin1String(k); })
            == std::end(kKeys))
            return refuse(QStringLiteral("\"%1\" is no key it takes").arg(it.key()));
    const auto text = [&](const QJsonObject& from, const char* key, QString& into) {
        const QJsonValue v = from.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull())
            return true;
        if (!v.isString())
            return false;
        into = v.toString().trimmed();
        return true;
    };
    for (const auto& [key, into] : {std::pair{"identifier", &m.identifier},
                                    std::pair{"session_description", &m.sessionDescription},
                                    std::pair{"session_start_time", &m.sessionStartTime}})
        if (!text(o, key, *into))
            return refuse(QStringLiteral("\"%1\" is not text").arg(QLatin1String(key)));
    const QJsonValue ex = o.value(QLatin1String("experimenter"));
    if (ex.isString()) {
        if (!ex.toString().trimmed().isEmpty())
            m.experimenter << ex.toString().trimmed();
    } else if (ex.isArray()) {
        for (const QJsonValue& v : ex.toArray()) {
            if (!v.isString())
                return refuse(QStringLiteral("\"experimenter\" holds something other than names"));
            if (!v.toString().trimmed().isEmpty())
                m.experimenter << v.toString().trimmed();
        }
    } else if (!ex.isUndefined() && !ex.isNull()) {
        return refuse(QStringLiteral("\"experimenter\" is neither a name nor a list of names"));
    }
    const QJsonValue sv = o.value(QLatin1String("subject"));
    if (!sv.isUndefined() && !sv.isNull()) {
        if (!sv.isObject())
            return refuse(QStringLiteral("\"subject\" is not an object"));
        const QJsonObject s = sv.toObject();
        for (auto it = s.begin(); it != s.end(); ++it)
            if (std::find_if(std::begin(kSubjectKeys), std::end(kSubjectKeys),
                             [&](const char* k) { return it.key() == QLatin1String(k); })
                == std::end(kSubjectKeys))
                return refuse(QStringLiteral("\"subject\" holds \"%1\", no key it takes").arg(it.key()));
        for (const auto& [key, into] :
             {std::pair{"subject_id", &m.subjectId}, std::pair{"species", &m.species}, std::pair{"sex", &m.sex},
              std::pair{"age", &m.age}, std::pair{"description", &m.subjectDescription}})
            if (!text(s, key, *into))
                return refuse(QStringLiteral("the subject's \"%1\" is not text").arg(QLatin1String(key)));
    }
    return m;
}

Metadata merged(const Metadata& base, const Metadata& over)
{
    Metadata m = base;
    for (const auto& [into, from] :
         {std::pair{&m.identifier, &over.identifier}, std::pair{&m.sessionDescription, &over.sessionDescription},
          std::pair{&m.sessionStartTime, &over.sessionStartTime}, std::pair{&m.subjectId, &over.subjectId},
          std::pair{&m.species, &over.species}, std::pair{&m.sex, &over.sex}, std::pair{&m.age, &over.age},
          std::pair{&m.subjectDescription, &over.subjectDescription}})
        if (!from->trimmed().isEmpty())
            *into = from->trimmed();
    if (!over.experimenter.isEmpty())
        m.experimenter = over.experimenter;
    return m;
}

namespace {

// ISO 8601 date and time with its zone: what NWB's isodatetime takes without guessing.
bool isZonedDateTime(const QString& s)
{
    static const QRegularExpression re(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}(:\\d{2}(\\.\\d+)?)?(Z|[+-]\\d{2}:\\d{2})$"));
    return re.match(s).hasMatch() && QDateTime::fromString(s, Qt::ISODateWithMs).isValid();
}

// An ISO 8601 duration with at least one part ("P90D", "P12W", "P2Y3M", "PT36H").
bool isDuration(const QString& s)
{
    static const QRegularExpression re(QStringLiteral(
        "^P(?=\\d|T\\d)(\\d+Y)?(\\d+M)?(\\d+W)?(\\d+D)?(T(?=\\d)(\\d+H)?(\\d+M)?(\\d+(\\.\\d+)?S)?)?$"));
    return re.match(s).hasMatch();
}

// Genus capitalised, species (and subspecies) in lower case: "Mus musculus".
bool isBinomial(const QString& s)
{
    static const QRegularExpression re(QStringLiteral("^[A-Z][a-z]+ [a-z]+( [a-z]+)?$"));
    return re.match(s).hasMatch();
}

} // namespace

QString check(const Metadata& m)
{
    QStringList why;
    if (m.sessionDescription.trimmed().isEmpty())
        why << QStringLiteral("session_description is missing");
    if (m.sessionStartTime.isEmpty())
        why << QStringLiteral("session_start_time is missing");
    else if (!isZonedDateTime(m.sessionStartTime))
        why << QStringLiteral("session_start_time \"%1\" is not an ISO 8601 date and time with its time zone "
                              "(2026-03-01T09:30:00+01:00)")
                   .arg(m.sessionStartTime);
    if (m.experimenter.isEmpty())
        why << QStringLiteral("experimenter is missing");
    if (m.subjectId.trimmed().isEmpty())
        why << QStringLiteral("subject_id is missing");
    if (m.species.isEmpty())
        why << QStringLiteral("species is missing");
    else if (!isBinomial(m.species))
        why << QStringLiteral("species \"%1\" is not a Latin binomial (Mus musculus)").arg(m.species);
    if (m.sex.isEmpty())
        why << QStringLiteral("sex is missing");
    else if (m.sex != QLatin1String("M") && m.sex != QLatin1String("F") && m.sex != QLatin1String("U")
             && m.sex != QLatin1String("O"))
        why << QStringLiteral("sex \"%1\" is not one of M, F, U, O").arg(m.sex);
    if (m.age.isEmpty())
        why << QStringLiteral("age is missing");
    else if (!isDuration(m.age))
        why << QStringLiteral("age \"%1\" is not an ISO 8601 duration (P90D)").arg(m.age);
    return why.join(QStringLiteral("; "));
}

QString sessionStartOf(const QString& creationTime, const QString& video, QString* why)
{
    const QString name = QFileInfo(video).fileName();
    if (creationTime.isEmpty()) {
        *why = QStringLiteral("session_start_time is missing, and the video \"%1\" tells no creation time").arg(name);
        return QString();
    }
    // FFmpeg gives "2026-03-01T08:30:00.000000Z"; a tag without a zone is a local time of
    // some place the file does not name.
    static const QRegularExpression form(QStringLiteral(
        "^(\\d{4}-\\d{2}-\\d{2})[T ](\\d{2}:\\d{2}:\\d{2})(\\.\\d+)?(Z|([+-]\\d{2}):?(\\d{2}))$"));
    const QRegularExpressionMatch m = form.match(creationTime);
    // Checked by Qt to the millisecond; written with every digit the tag has.
    const QDateTime t = m.hasMatch() ? QDateTime::fromString(m.captured(1) + QLatin1Char('T') + m.captured(2)
                                                                 + m.captured(3).left(4) + QLatin1Char('Z'),
                                                             Qt::ISODateWithMs)
                                     : QDateTime();
    if (!t.isValid()) {
        *why = QStringLiteral("session_start_time is missing, and the creation time of the video \"%1\" (\"%2\") is "
                              "no date and time with its time zone")
                   .arg(name, creationTime);
        return QString();
    }
    const QString zone = m.captured(4) == QLatin1String("Z") ? QStringLiteral("+00:00")
                                                              : m.captured(5) + QLatin1Char(':') + m.captured(6);
    // "08:30:00.000000" is "08:30:00": the zeros tell nothing the seconds do not.
    QString fraction = m.captured(3);
    while (fraction.endsWith(QLatin1Char('0')))
        fraction.chop(1);
    if (fraction == QLatin1String("."))
        fraction.clear();
    const QString start = m.captured(1) + QLatin1Char('T') + m.captured(2) + fraction + zone;
    return isZonedDateTime(start) ? start : m.captured(1) + QLatin1Char('T') + m.captured(2) + fraction.left(4) + zone;
}

bool checkedMetadata(const QString& file, const Metadata& options, Metadata* out, QString* message,
                     bool startFromVideo)
{
    Metadata base;
    if (!file.isEmpty()) {
        std::optional<Metadata> read = readMetadata(file, message);
        if (!read)
            return false;
        base = *read;
    }
    Metadata m = merged(base, options);
    // Checked with a start that passes; the video's is checked when it is read.
    const bool fromVideo = startFromVideo && m.sessionStartTime.isEmpty();
    if (fromVideo)
        m.sessionStartTime = QStringLiteral("2000-01-01T00:00:00Z");
    if (!check(m).isEmpty()) {
        // Told whole: the start too, which a video may or may not give.
        if (fromVideo)
            m.sessionStartTime.clear();
        const QString why = check(m);
        *message = QStringLiteral("the NWB file's metadata are incomplete: %1 (give them in a metadata file with "
                                  "--nwb-metadata, or as options)")
                       .arg(why);
        return false;
    }
    if (fromVideo)
        m.sessionStartTime.clear();
    *out = m;
    return true;
}

QString pathFor(const QString& path)
{
    const QFileInfo info(path);
    return info.dir().filePath(info.completeBaseName() + QStringLiteral(".nwb"));
}

namespace {

// The results table's rows, read back into columns of numbers: the file carries exactly
// the values the table shows.
struct Table {
    QStringList header;
    std::vector<std::vector<double>> numbers;   // by column, NaN for an empty cell
    std::vector<QByteArray> status;             // by row
    qsizetype rows = 0;

    int column(const QString& name) const { return int(header.indexOf(name)); }
    const std::vector<double>* values(const QString& name) const
    {
        const int c = column(name);
        return c < 0 ? nullptr : &numbers[size_t(c)];
    }
};

double number(const char* b, const char* e)
{
    if (b == e)
        return kNaN;
    double v = kNaN;
    const auto r = std::from_chars(b, e, v);
    return r.ec == std::errc() && r.ptr == e ? v : kNaN;
}

Table parse(const QByteArray& csv, const QString& textColumn = QStringLiteral("status"))
{
    Table t;
    qsizetype pos = 0;
    const auto line = [&](const char*& b, const char*& e) {
        if (pos >= csv.size())
            return false;
        qsizetype end = csv.indexOf('\n', pos);
        if (end < 0)
            end = csv.size();
        b = csv.constData() + pos;
        e = csv.constData() + end;
        if (e > b && e[-1] == '\r')
            --e;
        pos = end + 1;
        return true;
    };
    const char *b = nullptr, *e = nullptr;
    if (!line(b, e))
        return t;
    t.header = QString::fromUtf8(b, e - b).split(QLatin1Char(','));
    t.numbers.resize(size_t(t.header.size()));
    const int textAt = t.column(textColumn);
    while (line(b, e)) {
        if (b == e)
            continue;
        int c = 0;
        const char* f = b;
        for (const char* p = b;; ++p) {
            if (p == e || *p == ',') {
                if (c < t.header.size()) {
                    if (c == textAt)
                        t.status.emplace_back(f, p - f);
                    t.numbers[size_t(c)].push_back(c == textAt ? kNaN : number(f, p));
                }
                ++c;
                f = p + 1;
                if (p == e)
                    break;
            }
        }
        for (; c < t.header.size(); ++c)
            t.numbers[size_t(c)].push_back(kNaN);
        ++t.rows;
    }
    return t;
}

// A text column of a table of waves or events (kinds and directions), by row.
QStringList textCells(const QByteArray& csv, int column)
{
    QStringList out;
    const QList<QByteArray> lines = csv.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QByteArray l = lines[i];
        if (l.endsWith('\r'))
            l.chop(1);
        if (l.isEmpty())
            continue;
        const QList<QByteArray> cells = l.split(',');
        out << (column < cells.size() ? QString::fromUtf8(cells[column]) : QString());
    }
    return out;
}

class Writer {
public:
    Writer(const QString& identifier) : identifier(identifier) {}
    Nwb::Hdf5Out h5;

    // A UUID of version 4's form for each typed object, made from the file's identifier
    // and the object's path: the same file content gives the same bytes.
    void typed(const QString& path, const char* type, const char* ns = "core")
    {
        h5.attrText(path, QStringLiteral("neurodata_type"), QLatin1String(type));
        h5.attrText(path, QStringLiteral("namespace"), QLatin1String(ns));
        QByteArray id = QCryptographicHash::hash((identifier + QLatin1Char('\n') + path).toUtf8(),
                                                 QCryptographicHash::Sha256)
                            .left(16);
        id[6] = char((uchar(id[6]) & 0x0f) | 0x40);
        id[8] = char((uchar(id[8]) & 0x3f) | 0x80);
        h5.attrText(path, QStringLiteral("object_id"), QUuid::fromRfc4122(id).toString(QUuid::WithoutBraces));
    }

    void timestamps(const QString& series, const std::vector<double>& times)
    {
        const QString p = series + QStringLiteral("/timestamps");
        h5.doubles(p, times, {uint64_t(times.size())});
        h5.attrInt32(p, QStringLiteral("interval"), 1);
        h5.attrText(p, QStringLiteral("unit"), QStringLiteral("seconds"));
    }

    // A TimeSeries (or a type made from it) of values [times x columns] (columns 0: 1-D).
    void series(const QString& path, const char* type, const QString& description, const QString& comments,
                const std::vector<double>& data, uint64_t columns, const QString& unit, double conversion,
                const std::vector<double>& times)
    {
        h5.group(path);
        typed(path, type);
        h5.attrText(path, QStringLiteral("description"), description);
        h5.attrText(path, QStringLiteral("comments"), comments);
        const QString d = path + QStringLiteral("/data");
        if (columns == 0)
            h5.doubles(d, data, {uint64_t(times.size())});
        else
            h5.doubles(d, data, {uint64_t(times.size()), columns});
        h5.attrText(d, QStringLiteral("unit"), unit);
        h5.attrFloat32(d, QStringLiteral("conversion"), float(conversion));
        h5.attrFloat32(d, QStringLiteral("resolution"), -1.0f);
        h5.attrFloat32(d, QStringLiteral("offset"), 0.0f);
        timestamps(path, times);
    }

    struct Column {
        QString name, description;
        std::vector<double> reals;
        std::vector<int64_t> integers;
        QStringList texts;
        enum { Real, Integer, Text } type = Real;
    };

    // A TimeIntervals table (or a plain DynamicTable when type is "DynamicTable").
    void table(const QString& path, const char* type, const QString& description, const std::vector<Column>& cols,
               size_t rows)
    {
        h5.group(path);
        const bool intervals = QLatin1String(type) == QLatin1String("TimeIntervals");
        typed(path, type, intervals ? "core" : "hdmf-common");
        h5.attrText(path, QStringLiteral("description"), description);
        QStringList names;
        for (const Column& c : cols) {
            names << c.name;
            const QString p = path + QLatin1Char('/') + c.name;
            switch (c.type) {
            case Column::Real: h5.doubles(p, c.reals, {uint64_t(c.reals.size())}); break;
            case Column::Integer: h5.int64s(p, c.integers); break;
            case Column::Text: h5.texts(p, c.texts); break;
            }
            typed(p, "VectorData", "hdmf-common");
            h5.attrText(p, QStringLiteral("description"), c.description);
        }
        h5.attrTexts(path, QStringLiteral("colnames"), names);
        std::vector<int64_t> ids(rows);
        for (size_t i = 0; i < rows; ++i)
            ids[i] = int64_t(i);
        const QString idPath = path + QStringLiteral("/id");
        h5.int64s(idPath, ids);
        typed(idPath, "ElementIdentifiers", "hdmf-common");
    }

private:
    QString identifier;
};

QString fmt(double v)
{
    return QString::number(v, 'g', 17);
}

} // namespace

QByteArray build(const QString& nwbPath, const Input& in, QString* message)
{
    const auto refuse = [&](const QString& why) {
        *message = QStringLiteral("The NWB file \"%1\" was not written: %2.").arg(QFileInfo(nwbPath).fileName(), why);
        return QByteArray();
    };
    // Asked to stop: nothing made, and nothing to tell.
    const auto going = [&](double done) { return !in.progress || in.progress(done); };
    const auto cancelled = [&] {
        message->clear();
        return QByteArray();
    };
    if (const QString why = ResultsTable::check(in.table); !why.isEmpty())
        return refuse(why);
    if (const QString why = check(in.meta); !why.isEmpty())
        return refuse(QStringLiteral("its metadata are incomplete: ") + why);
    const DataFiles::TrackedData& d = *in.table.data;
    if (!(d.fps > 0) || !std::isfinite(d.fps))
        return refuse(QStringLiteral("the video has no frame rate"));

    if (!going(0.0))
        return cancelled();
    const QByteArray csv = ResultsTable::csv(in.table);
    if (!going(0.2))
        return cancelled();
    const Table t = parse(csv);
    if (!going(0.4))
        return cancelled();
    const int32_t items = d.kind == Kind::Border ? d.stepCount : d.kind == Kind::Sync ? 1 : d.itemCount;
    if (items <= 0 || t.rows % items != 0 || t.rows == 0)
        return refuse(QStringLiteral("the results hold no rows to write"));
    const size_t frames = size_t(t.rows / items);
    const bool synced = t.column(QStringLiteral("time_rec_s")) >= 0;
    const std::vector<double>& ownTimes = *t.values(QStringLiteral("time_s"));
    const std::vector<double>& clockTimes = *t.values(synced ? QStringLiteral("time_rec_s") : QStringLiteral("time_s"));
    std::vector<double> times(frames);
    for (size_t r = 0; r < frames; ++r)
        times[r] = clockTimes[r * size_t(items)];
    const QString clock =
        synced ? QStringLiteral("on the recording's clock (the results table's time_rec_s)")
               : QStringLiteral("on the video's own clock: each frame's presentation time from the video's first "
                                "frame (the results table's time_s)");

    const QString identifier =
        in.meta.identifier.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces) : in.meta.identifier;
    Writer w(identifier);
    Nwb::Hdf5Out& h = w.h5;

    // The file.
    w.typed(QStringLiteral("/"), "NWBFile");
    h.attrText(QStringLiteral("/"), QStringLiteral("nwb_version"), QLatin1String(kNwbVersion));
    h.text(QStringLiteral("/identifier"), identifier);
    h.text(QStringLiteral("/session_description"), in.meta.sessionDescription);
    h.text(QStringLiteral("/session_start_time"), in.meta.sessionStartTime);
    h.text(QStringLiteral("/timestamps_reference_time"), in.meta.sessionStartTime);
    h.texts(QStringLiteral("/file_create_date"),
            {in.createdUtc.toUTC().toString(Qt::ISODateWithMs).replace(QLatin1Char('Z'), QStringLiteral("+00:00"))});
    for (const char* g : {"/acquisition", "/analysis", "/processing", "/stimulus", "/stimulus/presentation",
                          "/stimulus/templates", "/general", "/intervals"})
        h.group(QLatin1String(g));
    h.texts(QStringLiteral("/general/experimenter"), in.meta.experimenter);
    h.text(QStringLiteral("/general/source_script"),
           QStringLiteral("Tolvane %1 (%2 results)").arg(in.programVersion, ResultsTable::modeName(d.kind)));
    h.attrText(QStringLiteral("/general/source_script"), QStringLiteral("file_name"), QStringLiteral("tolvane"));
    h.group(QStringLiteral("/general/subject"));
    w.typed(QStringLiteral("/general/subject"), "Subject");
    h.text(QStringLiteral("/general/subject/subject_id"), in.meta.subjectId);
    h.text(QStringLiteral("/general/subject/species"), in.meta.species);
    h.text(QStringLiteral("/general/subject/sex"), in.meta.sex);
    h.text(QStringLiteral("/general/subject/age"), in.meta.age);
    if (!in.meta.subjectDescription.isEmpty())
        h.text(QStringLiteral("/general/subject/description"), in.meta.subjectDescription);

    // The video, each of its frames at its own time on the file's clock.
    const QString fileName = in.video ? in.video->fileName : QFileInfo(in.videoPath).fileName();
    if (!in.videoPath.isEmpty() && !in.videoTimes.empty()) {
        std::vector<double> vt = in.videoTimes;
        if (synced)
            for (double& v : vt)
                v = in.table.fit.valid ? in.table.fit.recordingTime(v) : in.table.camera->clockStart + v;
        const QString relative =
            QDir(QFileInfo(nwbPath).absolutePath()).relativeFilePath(QFileInfo(in.videoPath).absoluteFilePath());
        const QString v = QStringLiteral("/acquisition/video");
        h.group(v);
        w.typed(v, "ImageSeries");
        h.attrText(v, QStringLiteral("description"),
                   QStringLiteral("The video \"%1\" the results were measured in, every frame %2.").arg(fileName, clock));
        h.attrText(v, QStringLiteral("comments"),
                   in.video && !in.video->sha256.isEmpty()
                       ? QStringLiteral("SHA-256 of the video file: %1").arg(in.video->sha256)
                       : QStringLiteral("no comments"));
        h.uint8s(v + QStringLiteral("/data"), {0, 0, 0});
        h.attrText(v + QStringLiteral("/data"), QStringLiteral("unit"), QStringLiteral("n/a"));
        h.attrFloat32(v + QStringLiteral("/data"), QStringLiteral("conversion"), 1.0f);
        h.attrFloat32(v + QStringLiteral("/data"), QStringLiteral("resolution"), -1.0f);
        h.attrFloat32(v + QStringLiteral("/data"), QStringLiteral("offset"), 0.0f);
        h.texts(v + QStringLiteral("/external_file"), {relative});
        h.attrInt32s(v + QStringLiteral("/external_file"), QStringLiteral("starting_frame"), {0});
        h.text(v + QStringLiteral("/format"), QStringLiteral("external"));
        w.timestamps(v, vt);
    }

    if (!going(0.5))
        return cancelled();
    // The measurements.
    const QString module = QStringLiteral("/processing/behavior");
    h.group(module);
    w.typed(module, "ProcessingModule");
    h.attrText(module, QStringLiteral("description"),
               QStringLiteral("%1 measured in the video \"%2\" by Tolvane %3, frames %4-%5, every value %6.")
                   .arg(ResultsTable::modeName(d.kind), fileName, in.programVersion)
                   .arg(d.startTrackNr)
                   .arg(d.stopTrackNr)
                   .arg(clock));
    // Pixels per millimetre where the data are calibrated (as the table's _mm columns).
    const bool calibrated =
        d.kind != Kind::Sync && d.calibPixels > 0 && d.calibMillimeters > 0 && std::isfinite(d.calibMillimeters);
    const double metresPerPixel = calibrated ? d.calibMillimeters / d.calibPixels / 1000.0 : 1.0;
    const QString lengthUnit = calibrated ? QStringLiteral("meters") : QStringLiteral("pixels");
    const QString scaleNote =
        calibrated ? QStringLiteral("Values are in pixels; times conversion (%1 mm over %2 pixels) they are metres.")
                         .arg(fmt(d.calibMillimeters))
                         .arg(d.calibPixels)
                   : QStringLiteral("The data are not calibrated: values and unit are pixels.");
    const QString convention =
        QStringLiteral("pixels of the video's frame as shown upright: x to the right from the left edge, y down from "
                       "the top edge, pixel n's centre at n; the whole-pixel values are pixel numbers, the refined "
                       "(_sub) values finer than a pixel in the same coordinates");

    // One column of the table as [frames x items].
    const auto matrix = [&](const QString& column) {
        std::vector<double> m(frames * size_t(items), kNaN);
        if (const std::vector<double>* v = t.values(column))
            m = *v;
        return m;
    };
    const auto anyFinite = [](const std::vector<double>& v) {
        return std::any_of(v.begin(), v.end(), [](double x) { return std::isfinite(x); });
    };
    const auto container = [&](const QString& path, const char* type) {
        h.group(path);
        w.typed(path, type);
    };

    // Dots and areas: a SpatialSeries per item in Position.
    if (d.kind == Kind::Dot || d.kind == Kind::Area) {
        const bool dots = d.kind == Kind::Dot;
        const QString pos = module + QStringLiteral("/Position");
        container(pos, "Position");
        const QString xName = dots ? QStringLiteral("x") : QStringLiteral("left"),
                      yName = dots ? QStringLiteral("y") : QStringLiteral("top");
        for (const bool sub : {false, true}) {
            const std::vector<double> xs = matrix(xName + (sub ? QStringLiteral("_sub_px") : QStringLiteral("_px")));
            const std::vector<double> ys = matrix(yName + (sub ? QStringLiteral("_sub_px") : QStringLiteral("_px")));
            if (sub && !anyFinite(xs))
                continue;
            for (int32_t i = 1; i <= items; ++i) {
                std::vector<double> xy(frames * 2);
                for (size_t r = 0; r < frames; ++r) {
                    xy[2 * r] = xs[r * size_t(items) + size_t(i - 1)];
                    xy[2 * r + 1] = ys[r * size_t(items) + size_t(i - 1)];
                }
                const QString what =
                    dots ? QStringLiteral("Dot %1's centre").arg(i)
                         : QStringLiteral("Area %1's top-left pixel (the area spans %2 x %3 pixels)")
                               .arg(i)
                               .arg(d.areaSizes[size_t(i - 1)][0])
                               .arg(d.areaSizes[size_t(i - 1)][1]);
                const QString name = QStringLiteral("%1_%2%3").arg(dots ? QStringLiteral("dot") : QStringLiteral("area"))
                                         .arg(i)
                                         .arg(sub ? QStringLiteral("_sub") : QString());
                const QString p = pos + QLatin1Char('/') + name;
                w.series(p, "SpatialSeries",
                         QStringLiteral("%1%2 [frames x (x, y)], NaN where not found. %3")
                             .arg(what, sub ? QStringLiteral(", refined finer than a pixel,") : QString(), scaleNote),
                         QStringLiteral("The results table's %1, %2.")
                             .arg(xName + (sub ? QStringLiteral("_sub_px") : QStringLiteral("_px")),
                                  yName + (sub ? QStringLiteral("_sub_px") : QStringLiteral("_px"))),
                         xy, 2, lengthUnit, metresPerPixel, times);
                h.text(p + QStringLiteral("/reference_frame"), convention);
            }
        }
    }

    // Border positions and diameters, the marker's counts, the qualities: [frames x items].
    struct Plain {
        const char* column;
        const char* name;
        const char* what;
        int unit;   // 0 length, 1 pixels counted, 2 grey levels, 3 grey levels per pixel, 4 none
    };
    static const Plain kStraight[] = {
        {"a_px", "border_a", "The first border's position along each scan line (row of the frame)", 0},
        {"b_px", "border_b", "The second border's position along each scan line (row of the frame)", 0},
        {"distance_px", "diameter", "The distance between the two borders along each scan line", 0},
        {"a_sub_px", "border_a_sub", "The first border's position, refined finer than a pixel", 0},
        {"b_sub_px", "border_b_sub", "The second border's position, refined finer than a pixel", 0},
        {"distance_sub_px", "diameter_sub", "The distance between the refined borders", 0},
    };
    static const Plain kCurved[] = {
        {"a_x_px", "border_a_x", "Side A's point on each scan line: x", 0},
        {"a_y_px", "border_a_y", "Side A's point on each scan line: y", 0},
        {"b_x_px", "border_b_x", "Side B's point on each scan line: x", 0},
        {"b_y_px", "border_b_y", "Side B's point on each scan line: y", 0},
        {"distance_px", "diameter", "The distance from side A's point to side B's along each scan line", 0},
    };
    static const Plain kMarker[] = {
        {"count", "marker_count", "The light marker's count of lit pixels in its rectangle", 1},
        {"lit", "marker_lit", "Whether the marker was lit (1) or dark (0), its count above the threshold", 4},
    };
    static const Plain kQualities[] = {
        {"dot_pixels", "dot_pixels", "Pixels of each dot the refined centre was found from", 1},
        {"dot_contrast_grey", "dot_contrast_grey", "Each dot's contrast to its surround", 2},
        {"match_sharpness_x", "match_sharpness_x", "Sharpness of each area's block match across x", 4},
        {"match_sharpness_y", "match_sharpness_y", "Sharpness of each area's block match across y", 4},
        {"a_contrast_grey_per_px", "border_a_contrast", "The first border's edge contrast", 3},
        {"b_contrast_grey_per_px", "border_b_contrast", "The second border's edge contrast", 3},
    };
    const auto plainSeries = [&](const QString& group, const char* groupType, const Plain* rows, size_t n,
                                 bool onlyWhereFound) {
        bool made = false;
        for (size_t k = 0; k < n; ++k) {
            const Plain& pl = rows[k];
            const QString column = QLatin1String(pl.column);
            if (t.column(column) < 0)
                continue;
            const std::vector<double> m = matrix(column);
            if (onlyWhereFound && !anyFinite(m))
                continue;
            if (!made) {
                container(group, groupType);
                made = true;
            }
            QString unit;
            double conversion = 1.0;
            QString note;
            switch (pl.unit) {
            case 0: unit = lengthUnit; conversion = metresPerPixel; note = scaleNote; break;
            case 1: unit = QStringLiteral("pixels"); break;
            case 2: unit = QStringLiteral("grey levels (0 black to 100 white)"); break;
            case 3: unit = QStringLiteral("grey levels per pixel"); break;
            default: unit = QStringLiteral("n/a"); break;
            }
            const QString shape = d.kind == Kind::Sync ? QStringLiteral("[frames]")
                                  : d.kind == Kind::Border ? QStringLiteral("[frames x scan lines]")
                                  : d.kind == Kind::Dot ? QStringLiteral("[frames x dots]")
                                                        : QStringLiteral("[frames x areas]");
            w.series(group + QLatin1Char('/') + QLatin1String(pl.name), "TimeSeries",
                     QStringLiteral("%1 %2, NaN where not found. %3").arg(QLatin1String(pl.what), shape, note).trimmed(),
                     QStringLiteral("The results table's %1. Pixel convention: %2.").arg(column, convention), m,
                     d.kind == Kind::Sync ? 0 : uint64_t(items), unit, conversion, times);
        }
    };
    if (d.kind == Kind::Border) {
        if (d.scanBorderType == BorderTraces::Curved)
            plainSeries(module + QStringLiteral("/BehavioralTimeSeries"), "BehavioralTimeSeries", kCurved,
                        std::size(kCurved), false);
        else
            plainSeries(module + QStringLiteral("/BehavioralTimeSeries"), "BehavioralTimeSeries", kStraight,
                        std::size(kStraight), false);
    } else if (d.kind == Kind::Sync) {
        plainSeries(module + QStringLiteral("/BehavioralTimeSeries"), "BehavioralTimeSeries", kMarker,
                    std::size(kMarker), false);
    }
    plainSeries(module + QStringLiteral("/refined_quality"), "BehavioralTimeSeries", kQualities, std::size(kQualities),
                true);

    if (!going(0.7))
        return cancelled();
    // The recording's clock: the video's own time of every frame, and the fit.
    if (synced) {
        std::vector<double> own(frames);
        for (size_t r = 0; r < frames; ++r)
            own[r] = ownTimes[r * size_t(items)];
        container(module + QStringLiteral("/video_clock"), "BehavioralTimeSeries");
        w.series(module + QStringLiteral("/video_clock/video_time"), "TimeSeries",
                 QStringLiteral("Each frame's own time in the video (the results table's time_s), timed on the "
                                "recording's clock (time_rec_s)."),
                 QStringLiteral("no comments"), own, 0, QStringLiteral("seconds"), 1.0, times);
        const RecordingFit& f = in.table.fit;
        if (f.valid) {
            std::vector<Writer::Column> cols(3);
            cols[0].name = QStringLiteral("from_video_s");
            cols[0].description = QStringLiteral("The video time from which the piece's line holds, seconds");
            cols[1].name = QStringLiteral("offset_s");
            cols[1].description = QStringLiteral("The line's offset: recording time at video time 0, seconds");
            cols[2].name = QStringLiteral("slope");
            cols[2].description = QStringLiteral("The line's slope: recording seconds per video second");
            if (f.pieces.size() > 1) {
                for (const RecordingFit::Piece& p : f.pieces) {
                    cols[0].reals.push_back(&p == &f.pieces.front() ? 0.0 : p.from);
                    cols[1].reals.push_back(p.offset);
                    cols[2].reals.push_back(p.slope);
                }
            } else {
                cols[0].reals.push_back(0.0);
                cols[1].reals.push_back(f.offset);
                cols[2].reals.push_back(f.slope);
            }
            const size_t rows = cols[0].reals.size();
            w.table(module + QStringLiteral("/sync_fit"), "DynamicTable",
                    QStringLiteral("The fit of the light marker's flashes to the events of \"%1\": recording time = "
                                   "offset + slope x video time. %2")
                        .arg(f.eventsFile, RecordingSync::DescribeFit(f).replace(QLatin1Char('\n'),
                                                                                 QStringLiteral("; "))),
                    cols, rows);
        }
    }

    // Frames missing, damaged or lost, each from its time to the next frame's.
    {
        std::vector<Writer::Column> cols(4);
        cols[0].name = QStringLiteral("start_time");
        cols[0].description = QStringLiteral("The frame's time, seconds");
        cols[1].name = QStringLiteral("stop_time");
        cols[1].description = QStringLiteral("The next frame's time (the last frame's time plus a frame interval)");
        cols[2].name = QStringLiteral("frame");
        cols[2].type = Writer::Column::Integer;
        cols[2].description = QStringLiteral("The frame's number in the video from 1 (-1: a frame the camera lost, "
                                             "which the video does not hold)");
        cols[3].name = QStringLiteral("status");
        cols[3].type = Writer::Column::Text;
        cols[3].description = QStringLiteral("missing, damaged or lost, as the results table's status");
        const std::vector<double>& frameNo = *t.values(QStringLiteral("frame"));
        for (size_t r = 0; r < frames; ++r) {
            const QByteArray& s = t.status[r * size_t(items)];
            if (s == "ok")
                continue;
            cols[0].reals.push_back(times[r]);
            cols[1].reals.push_back(r + 1 < frames ? times[r + 1] : times[r] + 1.0 / d.fps);
            const double fn = frameNo[r * size_t(items)];
            cols[2].integers.push_back(std::isfinite(fn) ? int64_t(fn) : -1);
            cols[3].texts << QString::fromLatin1(s);
        }
        const size_t rows = cols[0].reals.size();
        w.table(QStringLiteral("/intervals/invalid_times"), "TimeIntervals",
                QStringLiteral("Frames whose values cannot be trusted: missing from the file, damaged when decoded, "
                               "or lost by the camera"),
                cols, rows);
    }

    if (!going(0.8))
        return cancelled();
    // A border's contractions and waves, as their tables hold them.
    const auto intervals = [&](const QByteArray& csv, const QString& name, const QString& startColumn,
                               const QString& endColumn, const QString& description) {
        if (csv.isEmpty())
            return;
        const Table wt = parse(csv, QString());
        const int startAt = wt.column(startColumn), endAt = wt.column(endColumn);
        if (startAt < 0 || endAt < 0)
            return;
        std::vector<Writer::Column> cols;
        Writer::Column start, stop;
        start.name = QStringLiteral("start_time");
        start.description = QStringLiteral("The table's %1, seconds").arg(startColumn);
        start.reals = wt.numbers[size_t(startAt)];
        stop.name = QStringLiteral("stop_time");
        stop.description = QStringLiteral("The table's %1, seconds").arg(endColumn);
        stop.reals = wt.numbers[size_t(endAt)];
        if (synced) {
            for (std::vector<double>* v : {&start.reals, &stop.reals})
                for (double& x : *v)
                    if (std::isfinite(x))
                        x = in.table.fit.valid ? in.table.fit.recordingTime(x) : in.table.camera->clockStart + x;
            start.description += QStringLiteral(", on the recording's clock");
            stop.description += QStringLiteral(", on the recording's clock");
        }
        cols.push_back(start);
        cols.push_back(stop);
        for (int c = 0; c < wt.header.size(); ++c) {
            Writer::Column col;
            col.name = wt.header[c];
            col.description = QStringLiteral("The table's %1").arg(wt.header[c]);
            const std::vector<double>& v = wt.numbers[size_t(c)];
            // A column of words (kind, direction) stays text.
            const QStringList cells = textCells(csv, c);
            bool words = false;
            for (qsizetype r = 0; r < cells.size(); ++r)
                if (!cells[r].isEmpty() && !std::isfinite(v[size_t(r)]))
                    words = true;
            if (words) {
                col.type = Writer::Column::Text;
                col.texts = cells;
            } else {
                col.reals = v;
            }
            cols.push_back(col);
        }
        w.table(QStringLiteral("/intervals/") + name, "TimeIntervals", description, cols, size_t(wt.rows));
    };
    intervals(in.eventsCsv, QStringLiteral("events"), QStringLiteral("onset_s"), QStringLiteral("end_s"),
              QStringLiteral("Contractions of one scan line each, from onset to end, as the events table holds them"));
    intervals(in.wavesCsv, QStringLiteral("waves"), QStringLiteral("start_s"), QStringLiteral("end_s"),
              QStringLiteral("Waves and stationary contractions along the scan lines, as the waves table holds them"));

    if (!going(0.9))
        return cancelled();
    QByteArray bytes = h.image();
    if (bytes.isEmpty())
        return refuse(h.problem());
    return bytes;
}

void addWaves(Input& in, const WavesTable::Source& src, const Waves::Params& p)
{
    if (!src.data || src.data->kind != Kind::Border || !WavesTable::check(src).isEmpty())
        return;
    const WavesTable::Lines l = WavesTable::lines(src);
    const Waves::Result r = WavesTable::analyse(l, p);
    in.wavesCsv = WavesTable::wavesCsv(l, r);
    in.eventsCsv = WavesTable::eventsCsv(l, r);
}

bool save(const QString& nwbPath, const Input& in, QString* message)
{
    const QByteArray bytes = build(nwbPath, in, message);
    if (bytes.isEmpty())
        return false;
    return AtomicSave::saveBytes(nwbPath, bytes, message);
}

} // namespace NwbExport
