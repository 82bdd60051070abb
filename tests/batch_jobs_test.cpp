// `tolvane track` at one job or eight: the same rows for every kind of a set-up file,
// areas among them, and those of each kind tracked alone.
#include "batch_track_fixture.h"

// One job at a time or eight at once, a set-up of several kinds (areas among them) gives
// every copy of a video the same rows byte for byte (only the header names the copy), and
// the rows of the kinds tracked one at a time.
TEST_F(BatchTrack, OneJobOrEightGiveTheSameBytesForEveryKind)
{
    const QString folder = dir->filePath(QStringLiteral("jobs-setups"));
    QDir().mkpath(folder);
    QStringList videos;
    for (int i = 0; i < 3; ++i) {
        const QString copy = dir->filePath(QStringLiteral("jobs%1.mp4").arg(i));
        QFile::copy(clip, copy);
        videos << copy;
    }
    SetupFile::Setup areas = sceneSetup(false, true, true);
    for (int d = 0; d < layout().dots; ++d) {
        const QPoint c = SampleScene::dotCentre(layout(), d, 9);
        areas.areas.push_back({{{double(c.x() - 9), double(c.y() - 9)}, {double(c.x() + 9), double(c.y() + 9)}}, 10});
    }
    const struct {
        const char* name;
        SetupFile::Setup setup;
        QStringList outputs;
    } setups[] = {
        {"dots", sceneSetup(true, true, true), {QStringLiteral(".dot"), QStringLiteral(".bor"), QStringLiteral(".led")}},
        {"areas", areas, {QStringLiteral(".are"), QStringLiteral(".bor"), QStringLiteral(".led")}},
    };
    for (const auto& s : setups) {
        SCOPED_TRACE(s.name);
        const QString path = folder + QLatin1Char('/') + QLatin1String(s.name) + QStringLiteral(".setup.json");
        QString message;
        ASSERT_TRUE(SetupFile::save(path, s.setup, &message)) << message.toStdString();
        std::map<QString, QByteArray> first;
        for (const char* jobs : {"1", "8"}) {
            const QString out = dir->filePath(QStringLiteral("jobs-%1-%2").arg(QLatin1String(s.name), QLatin1String(jobs)));
            const Outcome r = track(trackArgs(path, videos, out, {QStringLiteral("--jobs"), QLatin1String(jobs)}));
            ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
            for (const QString& ext : s.outputs) {
                for (int i = 0; i < videos.size(); ++i) {
                    const QByteArray bytes = fileBytes(out + QStringLiteral("/jobs%1").arg(i) + ext);
                    ASSERT_FALSE(bytes.isEmpty()) << ext.toStdString();
                    // Each copy's file names its video; the rows are the same for all.
                    const QStringList rowsOf = fromColumnTitles(QString::fromUtf8(bytes).split(QLatin1Char('\n')));
                    const QByteArray key = ext.toUtf8();
                    if (!first.count(ext))
                        first[ext] = rowsOf.join(QLatin1Char('\n')).toUtf8();
                    EXPECT_EQ(rowsOf.join(QLatin1Char('\n')).toUtf8(), first[ext]) << "jobs " << jobs << ", video " << i << key.constData();
                }
            }
        }
        // The kinds tracked one at a time (after the marker, as a user counts it first)
        // give the same rows.
        for (const QString& ext : s.outputs) {
            const SetupFile::Setup single = onlyKindOf(s.setup, ext);
            const QString singlePath = folder + QLatin1Char('/') + QLatin1String(s.name) + ext.mid(1) + QStringLiteral(".setup.json");
            ASSERT_TRUE(SetupFile::save(singlePath, single, &message)) << message.toStdString();
            const QString out = dir->filePath(QStringLiteral("jobs-single-%1%2").arg(QLatin1String(s.name), ext.mid(1)));
            const Outcome r = track(trackArgs(singlePath, {videos[0]}, out));
            ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
            const QStringList rowsOf = fromColumnTitles(fileLines(out + QStringLiteral("/jobs0") + ext));
            EXPECT_EQ(rowsOf.join(QLatin1Char('\n')).toUtf8(), first[ext]) << ext.toStdString();
        }
    }
}
