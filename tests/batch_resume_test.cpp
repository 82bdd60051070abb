// --skip-existing keeps a video's outputs only when the record beside them proves them: each
// output, the video, the set-up, the range, the version, the options and the outcome are
// those recorded; anything else is tracked again, and the summary says why.
#include "batch_track_fixture.h"

#include "datafiles/results_table.h"

#include "batch/batch_resume.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QString saveSetup(const QString& path, const SetupFile::Setup& s)
{
    QString message;
    EXPECT_TRUE(SetupFile::save(path, s, &message)) << message.toStdString();
    return path;
}

void rewrite(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

} // namespace

TEST_F(BatchTrack, ASkipKeepsOnlyWhatTheSameSetupRangeAndVersionMade)
{
    const QString setupA = saveSetup(dir->filePath(QStringLiteral("resume-a.setup.json")), sceneSetup(true, false, false));
    SetupFile::Setup other = sceneSetup(true, false, false);
    other.dotSearchSize += 4;
    const QString setupB = saveSetup(dir->filePath(QStringLiteral("resume-b.setup.json")), other);
    const QString out = dir->filePath(QStringLiteral("resume-out"));
    const QString skip = QStringLiteral("--skip-existing");

    Outcome r = track(trackArgs(setupA, {clip, moved}, out));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QByteArray madeByA = fileBytes(out + QStringLiteral("/scene.dot"));
    const std::optional<BatchResume::Record> made = BatchResume::readRecord(fileBytes(out + QStringLiteral("/scene.done")));
    ASSERT_TRUE(made.has_value());
    QString why;
    EXPECT_EQ(made->stamp.setupSha256, BatchResume::sha256Of(setupA, &why));
    EXPECT_EQ(made->stamp.start, 0);
    EXPECT_EQ(made->stamp.stop, 0);
    EXPECT_EQ(made->video.sha256, BatchResume::sha256Of(clip, &why));
    ASSERT_EQ(made->outputs.size(), 1u);
    EXPECT_EQ(made->outputs[0].sha256, BatchResume::sha256Of(out + QStringLiteral("/scene.dot"), &why));

    // The same set-up again: kept.
    r = track(trackArgs(setupA, {clip, moved}, out, {skip}));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    auto rows = summaryRows(out + QStringLiteral("/summary.csv"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][QStringLiteral("status")], QStringLiteral("skipped"));
    EXPECT_EQ(rows[1][QStringLiteral("status")], QStringLiteral("skipped"));

    // Each way the outputs at hand differ from what the line asks for is tracked again and
    // told, in the order a user would meet them.
    const struct {
        QString setup;
        QStringList extra;
        std::function<void()> before;
        const char* says;
    } cases[] = {
        {setupB, {}, {}, "its outputs were made with another set-up"},
        {setupB, {QStringLiteral("--stop"), QStringLiteral("20")}, {}, "its outputs were made over another range (start default and stop default; now start default and stop 20)"},
        {setupB,
         {QStringLiteral("--stop"), QStringLiteral("20")},
         [&] {
             QByteArray record = fileBytes(out + QStringLiteral("/scene.done"));
             rewrite(out + QStringLiteral("/scene.done"),
                     record.replace(ResultsTable::programVersion().toUtf8(), QByteArrayLiteral("0.9")));
         },
         "its outputs were made by version 0.9 of the program"},
        {setupB, {QStringLiteral("--stop"), QStringLiteral("20")}, [&] { QFile::remove(out + QStringLiteral("/scene.done")); },
         "no record tells how its outputs were made"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        if (c.before)
            c.before();
        r = track(trackArgs(c.setup, {clip}, out, QStringList{skip} + c.extra));
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("again %1: ").arg(clip) + QLatin1String(c.says))) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("done  ") + clip)) << r.err.toStdString();
        rows = summaryRows(out + QStringLiteral("/summary.csv"));
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0][QStringLiteral("status")], QStringLiteral("ok"));
        EXPECT_TRUE(rows[0][QStringLiteral("message")].startsWith(QStringLiteral("tracked again: ") + QLatin1String(c.says)))
            << rows[0][QStringLiteral("message")].toStdString();
        EXPECT_TRUE(QFileInfo(out + QStringLiteral("/scene.done")).isFile());
    }
    // What was tracked again is the new set-up's, and its record says so.
    EXPECT_NE(fileBytes(out + QStringLiteral("/scene.dot")), madeByA);
    r = track(trackArgs(setupB, {clip}, out, {skip, QStringLiteral("--stop"), QStringLiteral("20")}));
    EXPECT_TRUE(r.err.contains(QStringLiteral("skip  %1").arg(clip))) << r.err.toStdString();

    // A video of which only some outputs exist is tracked again, and told.
    QFile::remove(out + QStringLiteral("/scene.dot"));
    r = track(trackArgs(setupB, {clip}, out, {skip, QStringLiteral("--stop"), QStringLiteral("20"), QStringLiteral("--table")}));
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("done  ") + clip)) << r.err.toStdString();
}

// A record is only ever beside outputs it describes: a job that fails after its record was
// written by an earlier batch leaves none, so the stale outputs are not kept later.
TEST_F(BatchTrack, ARecordGoesWithOutputsAboutToBeReplaced)
{
    const QString setup = dir->filePath(QStringLiteral("record.setup.json"));
    QString message;
    ASSERT_TRUE(SetupFile::save(setup, sceneSetup(true, false, false), &message)) << message.toStdString();
    const QString out = dir->filePath(QStringLiteral("record-out"));
    const QString video = dir->filePath(QStringLiteral("record/scene.mp4"));
    QDir().mkpath(QFileInfo(video).path());
    ASSERT_TRUE(QFile::copy(clip, video));
    Outcome r = track(trackArgs(setup, {video}, out));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    ASSERT_TRUE(QFileInfo(out + QStringLiteral("/scene.done")).isFile());

    // The same name now holds no video: the job fails, and the old outputs lose their record.
    rewrite(video, "no video");
    r = track(trackArgs(setup, {video}, out));
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
    EXPECT_TRUE(QFileInfo(out + QStringLiteral("/scene.dot")).isFile());
    EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral("/scene.done")));
}

namespace {

// A record as a batch writes it, of a video that came out damaged.
BatchResume::Record sampleRecord()
{
    BatchResume::Record r;
    r.stamp = {QString(64, QLatin1Char('a')), 5, 20, QStringLiteral("3.0"), BatchResume::optionsOf({})};
    r.video = {QStringLiteral("day1/rat01.mp4"), 1234, QString(64, QLatin1Char('b'))};
    r.outputs = {{QStringLiteral("rat01.dot"), 100, QString(64, QLatin1Char('c'))},
                 {QStringLiteral("rat01.csv"), 0, QString(64, QLatin1Char('d'))}};
    r.outcome = {BatchResume::Outcome::Kind::Damaged, 16, QStringLiteral("7-9 12"), QString(), 1, {}, QString()};
    return r;
}

QJsonObject objectOf(const QByteArray& bytes)
{
    return QJsonDocument::fromJson(bytes).object();
}

} // namespace

// A record keeps outputs only when it reads whole, every value of its kind and in range:
// anything else is no record at all, and keeps nothing.
TEST(BatchRecord, OnlyARecordThatReadsWholeWithValuesInRangeIsOne)
{
    const BatchResume::Record sample = sampleRecord();
    const QByteArray bytes = BatchResume::record(sample);
    const std::optional<BatchResume::Record> back = BatchResume::readRecord(bytes);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->stamp, sample.stamp);
    EXPECT_EQ(back->video, sample.video);
    EXPECT_EQ(back->outputs, sample.outputs);
    EXPECT_EQ(back->outcome.missing, QStringLiteral("7-9 12"));
    EXPECT_EQ(back->outcome.kind, BatchResume::Outcome::Kind::Damaged);

    using Edit = std::function<void(QJsonObject&)>;
    const auto set = [](const char* key, QJsonValue v) -> Edit {
        return [key, v](QJsonObject& o) { o[QLatin1String(key)] = v; };
    };
    const auto inner = [](const char* outer, const char* key, QJsonValue v) -> Edit {
        return [=](QJsonObject& o) {
            QJsonObject in = o[QLatin1String(outer)].toObject();
            if (v.isUndefined())
                in.remove(QLatin1String(key));
            else
                in[QLatin1String(key)] = v;
            o[QLatin1String(outer)] = in;
        };
    };
    const auto output = [](int k, const char* key, QJsonValue v) -> Edit {
        return [=](QJsonObject& o) {
            QJsonArray a = o[QStringLiteral("outputs")].toArray();
            QJsonObject m = a[k].toObject();
            m[QLatin1String(key)] = v;
            a[k] = m;
            o[QStringLiteral("outputs")] = a;
        };
    };
    const struct {
        const char* what;
        Edit edit;
    } cases[] = {
        {"a start just above a whole number", set("start", 1.0000000001)},
        {"a start of 1e-300", set("start", 1e-300)},
        {"a start of a half", set("start", 0.5)},
        {"a negative start", set("start", -1)},
        {"a stop past the largest frame", set("stop", 4294967296.0)},
        {"a stop before the start", set("stop", 3)},
        {"a start as text", set("start", QStringLiteral("5"))},
        {"no version", set("version", QString())},
        {"a set-up hash of capitals", set("setup_sha256", QString(64, QLatin1Char('A')))},
        {"a set-up hash cut short", set("setup_sha256", QString(63, QLatin1Char('a')))},
        {"an outcome of no known kind", set("outcome", QStringLiteral("fine"))},
        {"ok with frames missing", set("outcome", QStringLiteral("ok"))},
        {"frames as no ranges", set("missing_frames", QStringLiteral("7-9,12"))},
        {"frame 0", set("missing_frames", QStringLiteral("0 12"))},
        {"no frames", set("frames", 0)},
        {"lost items below -1", set("lost_items", -2)},
        {"a field it does not know", set("extra", true)},
        {"no outputs", set("outputs", QJsonArray())},
        {"an output's size of a half", output(0, "size", 100.5)},
        {"an output's negative size", output(0, "size", -1)},
        {"an output elsewhere", output(0, "file", QStringLiteral("../rat01.dot"))},
        {"an output twice", output(1, "file", QStringLiteral("rat01.dot"))},
        {"an output's field it does not know", output(0, "path", QStringLiteral("x"))},
        {"the video's size as text", inner("video", "size", QStringLiteral("1234"))},
        {"no video hash", inner("video", "sha256", QJsonValue::Undefined)},
        {"an option missing", inner("options", "waves", QJsonValue::Undefined)},
        {"an option of another kind", inner("options", "table", QStringLiteral("yes"))},
        {"an events hash cut short", inner("options", "sync_events_sha256", QStringLiteral("abc"))},
        {"a sync cell with a space", set("sync", QJsonArray{QStringLiteral("a b")})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QJsonObject o = objectOf(bytes);
        c.edit(o);
        EXPECT_FALSE(BatchResume::readRecord(QJsonDocument(o).toJson()).has_value());
    }
    // Each field taken away.
    for (const QString& key : objectOf(bytes).keys()) {
        SCOPED_TRACE(key.toStdString());
        QJsonObject o = objectOf(bytes);
        o.remove(key);
        EXPECT_FALSE(BatchResume::readRecord(QJsonDocument(o).toJson()).has_value());
    }
    // Cut anywhere, it is none.
    for (qsizetype n = 0; n < bytes.size(); n += 7)
        EXPECT_FALSE(BatchResume::readRecord(bytes.left(n)).has_value()) << n;
}

// Outputs kept are those the record vouches for, from the video it names, and made the way
// it says: each tampering is found, told, and the video tracked again to the same bytes an
// untouched batch wrote.
TEST_F(BatchTrack, AResumeKeepsOnlyOutputsVideoAndOutcomeItCanProve)
{
    const QString setup = saveSetup(dir->filePath(QStringLiteral("prove.setup.json")), sceneSetup(true, false, false));
    const QString out = dir->filePath(QStringLiteral("prove-out"));
    const QString day1 = dir->filePath(QStringLiteral("day1/scene.mp4"));
    const QString day2 = dir->filePath(QStringLiteral("day2/scene.mp4"));
    QDir().mkpath(QFileInfo(day1).path());
    QDir().mkpath(QFileInfo(day2).path());
    ASSERT_TRUE(QFile::copy(clip, day1));
    ASSERT_TRUE(QFile::copy(moved, day2));
    const QStringList table{QStringLiteral("--table")};
    const QStringList skip{QStringLiteral("--skip-existing"), QStringLiteral("--table")};

    Outcome r = track(trackArgs(setup, {day1}, out, table));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    std::map<QString, QByteArray> made;
    for (const char* name : {"scene.dot", "scene.csv"})
        made[QLatin1String(name)] = fileBytes(out + QLatin1Char('/') + QLatin1String(name));
    const qint64 dotSize = made[QStringLiteral("scene.dot")].size();
    const QString record = out + QStringLiteral("/scene.done");
    const QByteArray recordBytes = fileBytes(record);
    const auto editRecord = [&](const char* key, QJsonValue v) {
        QJsonObject o = objectOf(recordBytes);
        o[QLatin1String(key)] = v;
        rewrite(record, QJsonDocument(o).toJson());
    };

    const struct {
        const char* what;
        std::function<void()> tamper;
        QStringList video;
        QStringList extra;
        QString says;
    } cases[] = {
        {"an output cut short", [&] { rewrite(out + QStringLiteral("/scene.dot"), made[QStringLiteral("scene.dot")].left(100)); },
         {day1}, {}, QStringLiteral("its output scene.dot is not the one recorded (100 bytes, recorded %1)").arg(dotSize)},
        {"an output emptied", [&] { rewrite(out + QStringLiteral("/scene.csv"), {}); }, {day1}, {},
         QStringLiteral("its output scene.csv is not the one recorded (0 bytes, recorded %1)")
             .arg(made[QStringLiteral("scene.csv")].size())},
        {"an output changed in place",
         [&] {
             QByteArray b = made[QStringLiteral("scene.dot")];
             b[b.size() - 3] = b[b.size() - 3] == '1' ? '2' : '1';
             rewrite(out + QStringLiteral("/scene.dot"), b);
         },
         {day1}, {}, QStringLiteral("its output scene.dot is not the one recorded (its SHA-256 differs)")},
        {"another video of the same name", {}, {day2}, {}, QStringLiteral("its outputs were made from another video")},
        {"without the table now", {}, {day1}, {QStringLiteral("--waves")},
         QStringLiteral("its outputs were made without --waves (now with)")},
        {"a start of 1.0000000001", [&] { editRecord("start", 1.0000000001); }, {day1}, {},
         QStringLiteral("its record scene.done cannot be read whole")},
    };
    bool madeByDay1 = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Made as the untouched batch made them, and kept as such when they were.
        r = track(trackArgs(setup, {day1}, out, skip));
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        if (madeByDay1) {
            EXPECT_TRUE(r.err.contains(QStringLiteral("skip  %1").arg(day1))) << r.err.toStdString();
        }
        madeByDay1 = c.video[0] == day1 && c.extra.isEmpty();
        if (c.tamper)
            c.tamper();
        r = track(trackArgs(setup, c.video, out, skip + c.extra));
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("again %1: ").arg(c.video[0]) + c.says)) << r.err.toStdString();
        const auto rows = summaryRows(out + QStringLiteral("/summary.csv"));
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].at(QStringLiteral("status")), QStringLiteral("ok"));
        // The message holds a comma: the summary quotes it.
        EXPECT_TRUE(fileBytes(out + QStringLiteral("/summary.csv")).contains((QStringLiteral("tracked again: ") + c.says).toUtf8()))
            << fileBytes(out + QStringLiteral("/summary.csv")).toStdString();
        if (c.video[0] == day1 && c.extra.isEmpty()) {
            for (const auto& [name, bytes] : made)
                EXPECT_EQ(fileBytes(out + QLatin1Char('/') + name), bytes) << name.toStdString();
        }
    }
    // A video replaced in place: tracked again.
    r = track(trackArgs(setup, {day1}, out, skip));
    EXPECT_TRUE(r.err.contains(QStringLiteral("skip  %1").arg(day1))) << r.err.toStdString();
    ASSERT_TRUE(QFile::remove(day1));
    ASSERT_TRUE(QFile::copy(moved, day1));
    r = track(trackArgs(setup, {day1}, out, skip));
    EXPECT_TRUE(r.err.contains(QStringLiteral("again %1: its outputs were made from another video").arg(day1)))
        << r.err.toStdString();
}

// A video with frames missing fails under --fail-on-damage, and fails again when a resume
// keeps its outputs; the summary of a resume still lists the frames of every kept video.
TEST_F(BatchTrack, AFailureStaysAFailureAndKeptVideosKeepTheirDamage)
{
    const QString setup = saveSetup(dir->filePath(QStringLiteral("fail.setup.json")), sceneSetup(true, false, false));
    const QString out = dir->filePath(QStringLiteral("fail-out"));
    const QString strict = QStringLiteral("--fail-on-damage");
    const QString skip = QStringLiteral("--skip-existing");
    Outcome r = track(trackArgs(setup, {clip, dropped}, out, {strict}));
    ASSERT_EQ(r.exitCode, 1) << r.err.toStdString();
    auto rows = summaryRows(out + QStringLiteral("/summary.csv"));
    ASSERT_EQ(rows.size(), 2u);
    ASSERT_EQ(rows[1].at(QStringLiteral("status")), QStringLiteral("failed"));
    const QString missing = rows[1].at(QStringLiteral("missing_frames"));
    ASSERT_FALSE(missing.isEmpty());

    r = track(trackArgs(setup, {clip, dropped}, out, {strict, skip}));
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QStringLiteral("done  "))) << r.err.toStdString();
    rows = summaryRows(out + QStringLiteral("/summary.csv"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].at(QStringLiteral("status")), QStringLiteral("skipped"));
    EXPECT_EQ(rows[0].at(QStringLiteral("frames")), QString::number(kFrames));
    EXPECT_EQ(rows[1].at(QStringLiteral("status")), QStringLiteral("failed"));
    EXPECT_EQ(rows[1].at(QStringLiteral("missing_frames")), missing);
    EXPECT_TRUE(rows[1].at(QStringLiteral("message")).contains(QStringLiteral("frames were missing or damaged (--fail-on-damage)")))
        << rows[1].at(QStringLiteral("message")).toStdString();

    // Without --fail-on-damage the same outputs are kept as damaged, as a batch without it
    // would have told them.
    r = track(trackArgs(setup, {clip, dropped}, out, {skip}));
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    rows = summaryRows(out + QStringLiteral("/summary.csv"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].at(QStringLiteral("status")), QStringLiteral("skipped"));
    EXPECT_EQ(rows[1].at(QStringLiteral("missing_frames")), missing);
}
