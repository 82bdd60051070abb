// --skip-existing keeps a video's outputs only when they were made with the same set-up
// (its bytes), range and program version, as the record beside them tells; anything else
// is tracked again, and the summary says why.
#include "batch_track_fixture.h"

#include "datafiles/results_table.h"

#include "batch/batch_resume.h"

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
    const std::optional<BatchResume::Stamp> stamp = BatchResume::readRecord(fileBytes(out + QStringLiteral("/scene.done")));
    ASSERT_TRUE(stamp.has_value());
    QString why;
    EXPECT_EQ(stamp->setupSha256, BatchResume::sha256Of(setupA, &why));
    EXPECT_EQ(stamp->start, 0);
    EXPECT_EQ(stamp->stop, 0);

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
