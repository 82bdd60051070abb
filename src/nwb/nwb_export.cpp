/*
 * Turns the user's NWB metadata into a checked Metadata and writes a tracked run's results as an
 * NWB file. readMetadata reads a JSON file, merged lays options over it, and check lists every
 * field NWB needs that is missing or malformed; checkedMetadata chains these three. sessionStartOf
 * can supply the start time from a video's creation-time tag instead. save checks the table, the
 * metadata and the frame rate, then has writeFile fill a temporary that AtomicSave renames over
 * the target only when writing is done.
 */
#include "nwb/nwb_export.h"

#include "nwb/nwb_write.h"
#include "platform/atomicsave.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cmath>

namespace NwbExport {

using DataFiles::Kind;

namespace {

// Metadata keys as the file and the messages name them.
const char* const kKeys[] = {"identifier", "session_description", "session_start_time", "experimenter", "subject"};
// Keys allowed inside the "subject" object; any other key refuses the file, just as kKeys does at
// the top level.
const char* const kSubjectKeys[] = {"subject_id", "species", "sex", "age", "description"};

} // namespace

// On refusal the result is empty and `message` is set, so `message` must not be null. An absent or
// null value leaves its field empty, and every string taken is trimmed.
std::optional<Metadata> readMetadata(const QString& path, QString* message)
{
    const QString name = QFileInfo(path).fileName();
    // Each refusal names the file and the reason in one sentence.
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
    // An unknown key refuses the whole file, so a misspelt key is reported rather than silently
    // dropped.
    for (auto it = o.begin(); it != o.end(); ++it)
        if (std::find_if(std::begin(kKeys), std::end(kKeys), [&](const char* k) { return it.key() == QLatin1String(k); })
            == std::end(kKeys))
            return refuse(QStringLiteral("\"%1\" is no key it takes").arg(it.key()));
    // An absent or null value passes and leaves `into` as it was; a number or other non-string
    // fails; a string is stored trimmed.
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
    // Either one name or a list of names; blank names are skipped, so ["A", " ", "B"] gives two
    // experimenters and "" gives none.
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

// Each text field of `over` that is not blank replaces the one in `base`, trimmed: a base species
// "Mus musculus" and an over species "  " keep "Mus musculus". The experimenter list is taken
// whole from `over` when it has any names.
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
    // The pattern demands a time zone; Qt's parse then rejects dates the pattern lets through,
    // such as month 13.
    static const QRegularExpression re(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}(:\\d{2}(\\.\\d+)?)?(Z|[+-]\\d{2}:\\d{2})$"));
    return re.match(s).hasMatch() && QDateTime::fromString(s, Qt::ISODateWithMs).isValid();
}

// An ISO 8601 duration with at least one part ("P90D", "P12W", "P2Y3M", "PT36H").
bool isDuration(const QString& s)
{
    // The lookaheads need a digit after P and after T, so "P", "PT" and "P1YT" fail while "PT36H"
    // passes.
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

// Empty when everything NWB needs is present and well formed; otherwise every problem found,
// joined by "; ", so the user sees them all at once.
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

// Traced: "2026-03-01T08:30:00.000000Z" captures date "2026-03-01", time "08:30:00", fraction
// ".000000" and zone "Z". The parse uses at most three fraction digits and "Z" only to check the
// date and time; the zone becomes "+00:00", and the result is "2026-03-01T08:30:00+00:00". A zone
// "+0100" becomes "+01:00". On failure an empty string is returned and `why` is set.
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
    // Trailing zeros go first, then a bare dot: ".500" becomes ".5", and ".000000" becomes "." and
    // then nothing.
    while (fraction.endsWith(QLatin1Char('0')))
        fraction.chop(1);
    if (fraction == QLatin1String("."))
        fraction.clear();
    const QString start = m.captured(1) + QLatin1Char('T') + m.captured(2) + fraction + zone;
    // When the full fraction does not pass isZonedDateTime, it is cut to the dot and three digits:
    // ".1234567" becomes ".123".
    return isZonedDateTime(start) ? start : m.captured(1) + QLatin1Char('T') + m.captured(2) + fraction.left(4) + zone;
}

// Options override the metadata file, and an empty file path uses options alone. With
// startFromVideo and no start given, the result is returned with an empty start for the caller to
// fill from the video.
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
    // A start that passes stands in during the check, so the other fields are judged on their own.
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

// Replaces only the last extension and keeps the folder: "/data/run.v1.csv" gives
// "/data/run.v1.nwb".
QString pathFor(const QString& path)
{
    const QFileInfo info(path);
    return info.dir().filePath(info.completeBaseName() + QStringLiteral(".nwb"));
}

// Only border data that passes WavesTable::check give wave and event CSVs; for anything else `in`
// is left as it was.
void addWaves(Input& in, const WavesTable::Source& src, const Waves::Params& p)
{
    if (!src.data || src.data->kind != Kind::Border || !WavesTable::check(src).isEmpty())
        return;
    const WavesTable::Lines l = WavesTable::lines(src);
    const Waves::Result r = WavesTable::analyse(l, p);
    in.wavesCsv = WavesTable::wavesCsv(l, r);
    in.eventsCsv = WavesTable::eventsCsv(l, r);
}

// Everything that can be refused without writing is checked first, so a refused export creates no
// temporary at all.
bool save(const QString& nwbPath, const Input& in, QString* message)
{
    const auto refuse = [&](const QString& why) {
        *message = QStringLiteral("The NWB file \"%1\" was not written: %2.").arg(QFileInfo(nwbPath).fileName(), why);
        return false;
    };
    if (const QString why = ResultsTable::check(in.table); !why.isEmpty())
        return refuse(why);
    if (const QString why = check(in.meta); !why.isEmpty())
        return refuse(QStringLiteral("its metadata are incomplete: ") + why);
    const DataFiles::TrackedData& d = *in.table.data;
    // Written as a negation so that a NaN rate, for which every comparison is false, is refused as
    // well.
    if (!(d.fps > 0) || !std::isfinite(d.fps))
        return refuse(QStringLiteral("the video has no frame rate"));
    // Written by the library into a temporary beside the file, which takes the file's name
    // only once it is whole: a stop or a failure leaves what was there as it was.
    Written outcome = Written::Failed;
    QString problem;
    const bool saved = AtomicSave::saveByName(
        nwbPath,
        [&](const QString& temporary) {
            outcome = writeFile(temporary, nwbPath, in, &problem);
            return outcome == Written::Done;
        },
        message);
    // A stop by the user is not an error: the message is cleared and whatever file stood at the
    // path is kept.
    if (outcome == Written::Stopped) {
        message->clear();
        return false;
    }
    if (outcome == Written::Failed)
        return refuse(problem);
    // Writing succeeded, but the rename can still fail; saveByName then returns false and has
    // already set the message.
    return saved;
}

} // namespace NwbExport
