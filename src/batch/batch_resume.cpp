/*
 * Writes and reads the .done record that lets a later batch keep a video's outputs, and decides
 * whether they can be kept. record() turns a Record into indented JSON, and readRecord() parses it
 * back through Reader, so a record reads whole or not at all. optionsOf() builds the options
 * object kept in the stamp, and optionsWhole() checks that a read one has the same keys and kinds.
 * writeRecord() and addToRecord() mark outputs with markOf() and save through AtomicSave.
 * whyTrackAgain() compares a record with the stamp and plan asked for now, cheapest checks first,
 * and returns the first reason to track again, or an empty string when the outputs are kept.
 */
#include "batch/batch_resume.h"

#include "platform/atomicsave.h"
#include "platform/filecheck.h"
#include "platform/sha256.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <set>

namespace BatchResume {

namespace {

// A record is a few kilobytes; anything much larger is not one.
constexpr qint64 kMaxRecordBytes = 1024 * 1024;
// The largest whole number a JSON number holds exactly.
constexpr double kMaxExact = 9007199254740992.0;  // 2^53

// The range as asked for: "start 5 and stop default" (default: the set-up's, or the video's).
QString rangeText(int32_t start, int32_t stop)
{
    // Zero or less reads as "default": start 5 and stop 0 give "start 5 and stop default".
    const auto value = [](int32_t v) { return v > 0 ? QString::number(v) : QStringLiteral("default"); };
    return QStringLiteral("start %1 and stop %2").arg(value(start), value(stop));
}

// These names are the only outcome texts readRecord() accepts back; a value outside the enum falls
// through to "failed".
const char* outcomeName(Outcome::Kind k)
{
    switch (k) {
    case Outcome::Kind::Ok: return "ok";
    case Outcome::Kind::Damaged: return "damaged";
    case Outcome::Kind::Failed: return "failed";
    }
    return "failed";
}

// Stored as a double because JSON numbers are doubles; readMark() accepts sizes up to 2^53, where
// every whole number is still exact.
QJsonObject markObject(const FileMark& m)
{
    QJsonObject o;
    o[QStringLiteral("file")] = m.file;
    o[QStringLiteral("size")] = double(m.size);
    o[QStringLiteral("sha256")] = m.sha256;
    return o;
}

// Reading a record: each value must be there, of its kind and in range, and no field may be
// left unread. The first fault makes the whole record none.
class Reader {
public:
    // Holds a reference to the object, so the object must outlive the reader; readMark() and
    // readRecord() declare their copy before it.
    explicit Reader(const QJsonObject& o) : m_o(o) {}

    bool ok() const { return m_ok; }
    // Whether every field of the object was asked for.
    bool whole() const { return m_ok && qsizetype(m_read.size()) == m_o.size(); }

    // The key counts as read even when it is absent, but that case already clears m_ok. So in
    // whole(), equal sizes mean every field present was asked for. The set counts a key taken
    // twice only once.
    QJsonValue take(const char* key)
    {
        m_read.insert(QString::fromLatin1(key));
        const QJsonValue v = m_o.value(QLatin1String(key));
        if (v.isUndefined())
            m_ok = false;
        return v;
    }
    QString text(const char* key)
    {
        const QJsonValue v = take(key);
        if (!v.isString())
            m_ok = false;
        return v.toString();
    }
    bool flag(const char* key)
    {
        const QJsonValue v = take(key);
        if (!v.isBool())
            m_ok = false;
        return v.toBool();
    }
    // A whole number within [low, high]: 1.0000000001, 1e-300 and 0.5 are none.
    int64_t whole(const char* key, double low, double high)
    {
        const QJsonValue v = take(key);
        // A non-number gives NaN here, which fails the finiteness test below.
        const double d = v.toDouble(std::nan(""));
        // 0.5 and 1e-300 differ from their floor, so they fail. A value that passes lies within
        // [low, high] with both at most 2^53, so the cast to int64 is exact.
        if (!v.isDouble() || !std::isfinite(d) || d != std::floor(d) || d < low || d > high) {
            m_ok = false;
            return 0;
        }
        return int64_t(d);
    }
    QString sha256(const char* key)
    {
        // Lower case only, as FileMark keeps it: the same digest in upper case fails.
        static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
        const QString s = text(key);
        if (!hex.match(s).hasMatch())
            m_ok = false;
        return s;
    }
    QString ranges(const char* key)
    {
        // Frame numbers from 1, a run as "21-23", runs apart by a space.
        static const QRegularExpression form(QStringLiteral("^([1-9][0-9]{0,9}(-[1-9][0-9]{0,9})?( |$))*$"));
        const QString s = text(key);
        // The pattern lets a trailing space through ("21 "), so endsWith rejects it. "21-23 31"
        // passes, "0" and "21-" fail, and an empty string passes as no frames.
        if (!form.match(s).hasMatch() || s.endsWith(QLatin1Char(' ')))
            m_ok = false;
        return s;
    }
    QJsonObject object(const char* key)
    {
        const QJsonValue v = take(key);
        if (!v.isObject())
            m_ok = false;
        return v.toObject();
    }
    QJsonArray array(const char* key)
    {
        const QJsonValue v = take(key);
        if (!v.isArray())
            m_ok = false;
        return v.toArray();
    }
    // fail() and need() fold checks made outside the reader into the same flag, so one fault still
    // voids the record.
    void fail() { m_ok = false; }
    void need(bool c)
    {
        if (!c)
            m_ok = false;
    }

private:
    const QJsonObject& m_o;
    // Names asked for, compared in count with the object's keys by whole().
    std::set<QString> m_read;
    bool m_ok = true;
};

// With bareName, the mark is an output kept by name beside the record; without it, it is the
// video, whose path may lead anywhere.
std::optional<FileMark> readMark(const QJsonValue& v, bool bareName)
{
    if (!v.isObject())
        return std::nullopt;
    const QJsonObject o = v.toObject();
    Reader r(o);
    FileMark m;
    m.file = r.text("file");
    // Zero is allowed, for an empty file.
    m.size = r.whole("size", 0, kMaxExact);
    m.sha256 = r.sha256("sha256");
    r.need(!m.file.isEmpty());
    // An output lies beside the record: a name that leads elsewhere is none of its outputs.
    if (bareName)
        r.need(!m.file.contains(QLatin1Char('/')) && m.file != QLatin1String(".") && m.file != QLatin1String(".."));
    // Any extra key in the mark's object makes the mark none.
    if (!r.whole())
        return std::nullopt;
    return m;
}

// The options as the record holds them: the same fields as optionsOf() makes, each of its
// kind.
bool optionsWhole(const QJsonObject& o)
{
    // A default Options gives only the table, waves and plain sync keys, because nwb and
    // recording_group are added only when set. Those optional keys are checked and removed first,
    // so the rest must match the model's keys exactly.
    const QJsonObject model = optionsOf(BatchResults::Options{});
    // The NWB file's keys are there only when it was asked for, then both.
    QStringList keys = o.keys();
    // Either key alone fails: nwb must be true and the metadata hash must be 64 lower-case hex
    // digits.
    if (o.contains(QStringLiteral("nwb")) || o.contains(QStringLiteral("nwb_metadata_sha256"))) {
        static const QRegularExpression hex64(QStringLiteral("^[0-9a-f]{64}$"));
        if (o.value(QStringLiteral("nwb")) != QJsonValue(true)
            || !hex64.match(o.value(QStringLiteral("nwb_metadata_sha256")).toString()).hasMatch())
            return false;
        keys.removeAll(QStringLiteral("nwb"));
        keys.removeAll(QStringLiteral("nwb_metadata_sha256"));
    }
    // The recording group's key is there only for a clip of one.
    if (o.contains(QStringLiteral("recording_group"))) {
        // A non-string value also reads as empty here, so it is refused as well.
        if (o.value(QStringLiteral("recording_group")).toString().isEmpty())
            return false;
        keys.removeAll(QStringLiteral("recording_group"));
    }
    // The report's key is there only when --report was given: its thresholds and checks.
    if (o.contains(QStringLiteral("report"))) {
        if (o.value(QStringLiteral("report")).toString().isEmpty())
            return false;
        keys.removeAll(QStringLiteral("report"));
    }
    // QJsonObject::keys() comes sorted, so equal lists mean equal key sets.
    if (keys != model.keys())
        return false;
    for (auto it = model.begin(); it != model.end(); ++it) {
        const QJsonValue v = o.value(it.key());
        // optionsOf() stores null for these two when they are unset, and the default model holds
        // null. A kind check would therefore refuse a number, so null or a finite number is
        // accepted instead.
        if (it.key() == QLatin1String("sync_threshold") || it.key() == QLatin1String("sync_start")) {
            if (!v.isNull() && !(v.isDouble() && std::isfinite(v.toDouble())))
                return false;
        } else if (v.type() != it.value().type()) {
            return false;
        } else if (v.isDouble() && !std::isfinite(v.toDouble())) {
            return false;
        }
    }
    // Empty when unsynced, otherwise a full 64-digit lower-case hex digest.
    const QString sha = o.value(QStringLiteral("sync_events_sha256")).toString();
    static const QRegularExpression hex(QStringLiteral("^([0-9a-f]{64})?$"));
    return hex.match(sha).hasMatch();
}

// What differs between the options the outputs were made with and those asked for now, as
// a user reads it.
QString optionsDiffer(const QJsonObject& made, const QJsonObject& now)
{
    const auto flag = [](bool b) { return b ? QStringLiteral("with") : QStringLiteral("without"); };
    // Only the first difference is told, in this order: table, waves, NWB, its metadata, the
    // report, the events file, and only then the remaining sync options listed together.
    if (made.value(QStringLiteral("table")) != now.value(QStringLiteral("table")))
        return QStringLiteral("its outputs were made %1 --table (now %2)")
            .arg(flag(made.value(QStringLiteral("table")).toBool()), flag(now.value(QStringLiteral("table")).toBool()));
    if (made.value(QStringLiteral("waves")) != now.value(QStringLiteral("waves")))
        return QStringLiteral("its outputs were made %1 --waves (now %2)")
            .arg(flag(made.value(QStringLiteral("waves")).toBool()), flag(now.value(QStringLiteral("waves")).toBool()));
    // Compared through toBool(), so an absent key and false count as the same.
    if (made.value(QStringLiteral("nwb")).toBool() != now.value(QStringLiteral("nwb")).toBool())
        return QStringLiteral("its outputs were made %1 --nwb (now %2)")
            .arg(flag(made.value(QStringLiteral("nwb")).toBool()), flag(now.value(QStringLiteral("nwb")).toBool()));
    if (made.value(QStringLiteral("nwb_metadata_sha256")) != now.value(QStringLiteral("nwb_metadata_sha256")))
        return QStringLiteral("its NWB file was made with other metadata");
    if (made.contains(QStringLiteral("report")) != now.contains(QStringLiteral("report")))
        return QStringLiteral("its outputs were made %1 --report (now %2)")
            .arg(flag(made.contains(QStringLiteral("report"))), flag(now.contains(QStringLiteral("report"))));
    // The presence of the report key already matches here, so only its text of thresholds and
    // checks differs.
    if (made.value(QStringLiteral("report")) != now.value(QStringLiteral("report")))
        return QStringLiteral("its report was made with other checks (%1; now %2)")
            .arg(made.value(QStringLiteral("report")).toString(), now.value(QStringLiteral("report")).toString());
    if (made.value(QStringLiteral("sync_events_sha256")) != now.value(QStringLiteral("sync_events_sha256"))) {
        const QString was = made.value(QStringLiteral("sync_events_sha256")).toString();
        const QString is = now.value(QStringLiteral("sync_events_sha256")).toString();
        // Exactly one of the two hashes may be empty; when both are set and differ, both are
        // shown.
        if (was.isEmpty())
            return QStringLiteral("its outputs were made without a recording to sync to");
        if (is.isEmpty())
            return QStringLiteral("its outputs were synced to a recording, and none is given now");
        return QStringLiteral("its outputs were synced to another events file (SHA-256 %1, now %2)").arg(was, is);
    }
    QStringList changed;
    // Each key of now whose value differs becomes its option name, e.g. sync_min_pulse becomes
    // --sync-min-pulse.
    for (auto it = now.begin(); it != now.end(); ++it)
        if (made.value(it.key()) != it.value())
            changed << QStringLiteral("--") + QString(it.key()).replace(QLatin1Char('_'), QLatin1Char('-'));
    return QStringLiteral("its outputs were made with other options of the sync (%1)").arg(changed.join(QStringLiteral(", ")));
}

} // namespace

// Without an events file, every sync field takes its neutral value, so options given without sync
// leave the record unchanged.
QJsonObject optionsOf(const BatchResults::Options& r)
{
    QJsonObject o;
    o[QStringLiteral("table")] = r.table;
    o[QStringLiteral("waves")] = r.waves;
    // Told only when asked for, so the records of outputs made before it still match.
    if (r.nwb) {
        o[QStringLiteral("nwb")] = true;
        const NwbExport::Metadata& m = r.nwbMeta;
        // The metadata fields are joined by the 0x1f unit separator, and the experimenters by
        // newlines, then hashed. Any change to the metadata changes the stamp without the record
        // storing the metadata itself.
        const QByteArray meta = QStringList{m.identifier, m.sessionDescription, m.sessionStartTime, m.subjectId,
                                            m.species, m.sex, m.age, m.subjectDescription,
                                            m.experimenter.join(QLatin1Char('\n'))}
                                    .join(QChar(0x1f))
                                    .toUtf8();
        o[QStringLiteral("nwb_metadata_sha256")] =
            QString::fromLatin1(QCryptographicHash::hash(meta, QCryptographicHash::Sha256).toHex());
    }
    const bool synced = !r.syncEvents.isEmpty();
    // The events by their bytes, not their name: the same file edited is another.
    o[QStringLiteral("sync_events_sha256")] = synced && r.events ? r.events->sha256 : QString();
    o[QStringLiteral("sync_column")] = synced ? r.syncColumn : QString();
    o[QStringLiteral("sync_falling")] = synced && r.syncFalling;
    o[QStringLiteral("sync_threshold")] = synced && r.syncThreshold ? QJsonValue(*r.syncThreshold) : QJsonValue();
    o[QStringLiteral("sync_min_pulse")] = synced ? r.syncMinPulse : 0.0;
    o[QStringLiteral("sync_start")] = synced && r.syncStart ? QJsonValue(*r.syncStart) : QJsonValue();
    // Which block, rows, rate and flash time made the events: the same file read otherwise
    // gives other times.
    o[QStringLiteral("sync_block")] = synced ? r.syncBlock : 0;
    o[QStringLiteral("sync_rate")] = synced ? r.syncRate : 0.0;
    o[QStringLiteral("sync_filter")] = synced ? r.syncFilter : QString();
    o[QStringLiteral("sync_frame_locked")] = synced && r.syncFlashTime == RecordingSync::FlashTime::FirstLitFrame;
    // A clip of a recording group: its drift is fitted with the group's other clips.
    // Told only then, so the records of clips fitted alone still match.
    if (synced && !r.recordingGroup.isEmpty())
        o[QStringLiteral("recording_group")] = QStringList{r.recordingGroup, r.groupVideos.join(QLatin1Char('\n'))}
                                                   .join(QLatin1Char('\n'));
    return o;
}

QString recordPath(const QString& outDir, const QString& video)
{
    // completeBaseName() drops only the last extension: "a.b.mp4" gives "a.b.done".
    return QDir(outDir).filePath(QFileInfo(video).completeBaseName() + QStringLiteral(".done"));
}

QByteArray record(const Record& r)
{
    // Keys written here must be exactly the ones readRecord() takes; it refuses a record with any
    // key missing or extra.
    QJsonObject o;
    o[QStringLiteral("version")] = r.stamp.version;
    o[QStringLiteral("setup_sha256")] = r.stamp.setupSha256;
    o[QStringLiteral("start")] = r.stamp.start;
    o[QStringLiteral("stop")] = r.stamp.stop;
    o[QStringLiteral("options")] = r.stamp.options;
    o[QStringLiteral("video")] = markObject(r.video);
    QJsonArray outputs;
    for (const FileMark& m : r.outputs)
        outputs.append(markObject(m));
    o[QStringLiteral("outputs")] = outputs;
    o[QStringLiteral("outcome")] = QLatin1String(outcomeName(r.outcome.kind));
    // A number, as JSON holds it; readRecord() reads it back as a whole number from 1.
    o[QStringLiteral("frames")] = double(r.outcome.frames);
    o[QStringLiteral("missing_frames")] = r.outcome.missing;
    o[QStringLiteral("damaged_frames")] = r.outcome.damaged;
    o[QStringLiteral("lost_items")] = r.outcome.lostItems;
    o[QStringLiteral("sync")] = QJsonArray::fromStringList(r.outcome.sync);
    o[QStringLiteral("message")] = r.outcome.message;
    o[QStringLiteral("not_found")] = double(r.outcome.notFound);
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

std::optional<Record> readRecord(const QByteArray& bytes)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    // Text that is not JSON, or an array at the top, is no record.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    Reader r(o);
    Record rec;
    rec.stamp.version = r.text("version");
    rec.stamp.setupSha256 = r.sha256("setup_sha256");
    // Bounds within int32, so the casts keep the value.
    rec.stamp.start = int32_t(r.whole("start", 0, INT32_MAX));
    rec.stamp.stop = int32_t(r.whole("stop", 0, INT32_MAX));
    r.need(!rec.stamp.version.isEmpty());
    // A stop of 0 means the default; otherwise start 5 with stop 3 is refused.
    r.need(rec.stamp.stop == 0 || rec.stamp.stop >= rec.stamp.start);
    rec.stamp.options = r.object("options");
    // A missing or non-object value gives an empty object, whose keys differ from the model, so it
    // fails here too.
    r.need(optionsWhole(rec.stamp.options));
    // Taken through take(), so the key counts as read even though readMark() checks it.
    const std::optional<FileMark> video = readMark(r.take("video"), false);
    r.need(video.has_value());
    if (video)
        rec.video = *video;
    std::set<QString> names;
    for (const QJsonValue& v : r.array("outputs")) {
        const std::optional<FileMark> m = readMark(v, true);
        // A second output with the same name fails the record.
        r.need(m.has_value() && names.insert(m->file).second);
        if (m)
            rec.outputs.push_back(*m);
    }
    // A record vouches for at least one output.
    r.need(!rec.outputs.empty());
    const QString outcome = r.text("outcome");
    if (outcome == QLatin1String("ok"))
        rec.outcome.kind = Outcome::Kind::Ok;
    else if (outcome == QLatin1String("damaged"))
        rec.outcome.kind = Outcome::Kind::Damaged;
    else if (outcome == QLatin1String("failed"))
        rec.outcome.kind = Outcome::Kind::Failed;
    else
        r.fail();
    // At least one frame; 0 is refused.
    rec.outcome.frames = r.whole("frames", 1, INT32_MAX);
    rec.outcome.missing = r.ranges("missing_frames");
    rec.outcome.damaged = r.ranges("damaged_frames");
    // -1 means the run was not of dots.
    rec.outcome.lostItems = int(r.whole("lost_items", -1, INT32_MAX));
    for (const QJsonValue& v : r.array("sync")) {
        // Each sync cell is a string without spaces.
        r.need(v.isString() && !v.toString().contains(QLatin1Char(' ')));
        rec.outcome.sync << v.toString();
    }
    rec.outcome.message = r.text("message");
    // -1 means not told.
    rec.outcome.notFound = r.whole("not_found", -1, kMaxExact);
    // An outcome that contradicts its own lists: "ok" with frames missing or damaged.
    const bool hurt = !rec.outcome.missing.isEmpty() || !rec.outcome.damaged.isEmpty();
    // Ok exactly when no frame is missing or damaged: "damaged" or "failed" with both lists empty
    // is refused too.
    r.need((rec.outcome.kind == Outcome::Kind::Ok) != hurt);
    // Also fails if any check above failed, not only when a field was left unread.
    if (!r.whole())
        return std::nullopt;
    return rec;
}

namespace {

// The mark its job took of the output as it wrote it, when the file is that one still: at
// the same path, a regular file (no link) of the size the job wrote.
std::optional<FileMark> writtenMark(const QString& output, const std::vector<FileMark>& written)
{
    const QFileInfo now(output);
    // A link, or something that is no regular file, is read again by the caller rather than
    // trusted from the job's mark.
    if (written.empty() || now.isSymLink() || !now.isFile())
        return std::nullopt;
    const QString path = now.absoluteFilePath();
    for (const FileMark& w : written)
        if (QFileInfo(w.file).absoluteFilePath() == path)
            return w.size == now.size() ? std::optional<FileMark>(w) : std::nullopt;
    return std::nullopt;
}

} // namespace

// r is taken by value: its outputs are rebuilt here from the list given.
bool writeRecord(const QString& path, Record r, const QStringList& outputs, QString* why,
                 const std::vector<FileMark>& written)
{
    r.outputs.clear();
    for (const QString& o : outputs) {
        std::optional<FileMark> m = writtenMark(o, written);
        if (!m)
            m = markOf(o, why);
        if (!m)
            return false;
        // Only the bare name is kept, since the record's outputs lie beside it.
        m->file = QFileInfo(o).fileName();
        r.outputs.push_back(*m);
    }
    // The whole record is replaced in one step, so a reader meets the old record or the new one,
    // never part of one.
    return AtomicSave::saveBytes(path, record(r), why);
}

bool addToRecord(const QString& path, const QStringList& outputs, QString* why)
{
    // Reading is capped at kMaxRecordBytes, and more than that is refused as no record.
    const std::optional<QByteArray> bytes = FileCheck::readWhole(path, kMaxRecordBytes, QStringLiteral("record"), why);
    std::optional<Record> r = bytes ? readRecord(*bytes) : std::nullopt;
    if (!r) {
        // why may already hold readWhole()'s reason; a generic one is given only when it is empty.
        if (why->isEmpty())
            *why = QStringLiteral("the record %1 does not read whole").arg(QFileInfo(path).fileName());
        return false;
    }
    const QDir folder = QFileInfo(path).dir();
    for (const QString& o : outputs) {
        // Each output is looked up by its bare name in the record's folder, whatever folder its
        // path names.
        std::optional<FileMark> m = markOf(folder.filePath(QFileInfo(o).fileName()), why);
        if (!m)
            return false;
        m->file = QFileInfo(o).fileName();
        // An entry of the same name is replaced, so adding a page again does not duplicate it;
        // readRecord() would refuse duplicates.
        r->outputs.erase(std::remove_if(r->outputs.begin(), r->outputs.end(),
                                        [&](const FileMark& k) { return k.file == m->file; }),
                         r->outputs.end());
        r->outputs.push_back(*m);
    }
    return AtomicSave::saveBytes(path, record(*r), why);
}

std::optional<FileMark> markOf(const QString& path, QString* why, const std::function<void()>& between)
{
    QFile f;
    if (!FileCheck::openForReading(path, f, why))
        return std::nullopt;
    Sha256 hash;
    // Read in 1 MiB pieces, so a large video never sits in memory whole.
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    qint64 size = 0;
    for (;;) {
        const qint64 n = f.read(buffer.data(), buffer.size());
        if (n < 0) {
            *why = f.errorString();
            return std::nullopt;
        }
        if (n == 0)
            break;
        hash.add(QByteArrayView(buffer.constData(), n));
        size += n;
        // Called after each piece hashed, so a job can stop between reads.
        if (between)
            between();
    }
    // size is the count of bytes actually read, not the size the file system reports.
    return FileMark{path, size, hash.hex()};
}

QString whyTrackAgain(const QString& path, const Stamp& wanted, const QStringList& outputs, const QString& video,
                      Record* kept)
{
    // Checks go from the cheapest on: the record's stamp, then output names, sizes, hashes, and
    // the video last.
    if (!QFileInfo::exists(path))
        return QStringLiteral("no record tells how its outputs were made");
    QString why;
    const std::optional<QByteArray> bytes = FileCheck::readWhole(path, kMaxRecordBytes, QStringLiteral("record"), &why);
    const std::optional<Record> made = bytes ? readRecord(*bytes) : std::nullopt;
    if (!made)
        return QStringLiteral("its record %1 cannot be read whole%2")
            .arg(QFileInfo(path).fileName(), why.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(why));
    const Stamp& s = made->stamp;
    if (s.version != wanted.version)
        return QStringLiteral("its outputs were made by version %1 of the program (now %2)").arg(s.version, wanted.version);
    if (s.setupSha256 != wanted.setupSha256)
        return QStringLiteral("its outputs were made with another set-up");
    if (s.start != wanted.start || s.stop != wanted.stop)
        return QStringLiteral("its outputs were made over another range (%1; now %2)")
            .arg(rangeText(s.start, s.stop), rangeText(wanted.start, wanted.stop));
    // Compared key by key as JSON, so any change in an option value counts.
    if (s.options != wanted.options)
        return optionsDiffer(s.options, wanted.options);

    // The outputs the record vouches for are those the batch writes now, each as it was.
    QStringList recorded, planned;
    for (const FileMark& m : made->outputs)
        recorded << m.file;
    for (const QString& o : outputs)
        planned << QFileInfo(o).fileName();
    // A report's figures beside its page: which figures a page has follows from its data,
    // so the record names them and the plan cannot; the record vouches for each.
    const auto figureOfAPage = [&](const QString& name) {
        for (const QString& page : planned)
            if (page.endsWith(QLatin1String(".report.html"))) {
                // Dropping the last four characters removes "html" and keeps the dot.
                const QString stem = page.left(page.size() - 4);
                if (name.startsWith(stem) && name.size() > stem.size()
                    && (name.endsWith(QLatin1String(".svg")) || name.endsWith(QLatin1String(".png"))))
                    return true;
            }
        return false;
    };
    // Figures leave only the name comparison; they are still checked by size and hash below, since
    // that loop walks made->outputs.
    recorded.erase(std::remove_if(recorded.begin(), recorded.end(), figureOfAPage), recorded.end());
    // Sorted, so the order of outputs in the record does not matter.
    recorded.sort();
    planned.sort();
    if (recorded != planned)
        return QStringLiteral("its record names other outputs (%1; now %2)")
            .arg(recorded.join(QStringLiteral(", ")), planned.join(QStringLiteral(", ")));
    const QDir folder = QFileInfo(path).dir();
    // Sizes first: a file cut short or emptied is told without reading anything.
    for (const FileMark& m : made->outputs) {
        const QFileInfo info(folder.filePath(m.file));
        if (!info.isFile())
            return QStringLiteral("its output %1 is gone").arg(m.file);
        if (info.size() != m.size)
            return QStringLiteral("its output %1 is not the one recorded (%2 bytes, recorded %3)")
                .arg(m.file)
                .arg(info.size())
                .arg(m.size);
    }
    // Equal sizes but other bytes are caught only here, by the full hash.
    for (const FileMark& m : made->outputs) {
        const std::optional<FileMark> now = markOf(folder.filePath(m.file), &why);
        if (!now)
            return QStringLiteral("its output %1 cannot be read: %2").arg(m.file, why);
        if (now->sha256 != m.sha256 || now->size != m.size)
            return QStringLiteral("its output %1 is not the one recorded (its SHA-256 differs)").arg(m.file);
    }
    const QFileInfo videoInfo(video);
    // A missing video passes this check and fails in markOf() below, with its reason.
    if (videoInfo.exists() && videoInfo.size() != made->video.size)
        return QStringLiteral("its outputs were made from another video (%1 bytes, now %2)")
            .arg(made->video.size)
            .arg(videoInfo.size());
    // The video is hashed last, since it is usually the largest file read.
    const std::optional<FileMark> now = markOf(video, &why);
    if (!now)
        return QStringLiteral("the video cannot be read: %1").arg(why);
    if (now->size != made->video.size || now->sha256 != made->video.sha256)
        return QStringLiteral("its outputs were made from another video (SHA-256 %1, now %2)")
            .arg(made->video.sha256, now->sha256);
    // kept is filled only when every check holds.
    if (kept)
        *kept = *made;
    return QString();
}

QString sha256Of(const QString& path, QString* why)
{
    // An empty string on failure, with why set by markOf().
    const std::optional<FileMark> m = markOf(path, why);
    return m ? m->sha256 : QString();
}

} // namespace BatchResume
