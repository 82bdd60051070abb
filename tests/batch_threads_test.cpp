// `tolvane track` at one thread or eight: every file of a set-up of several kinds the same
// byte for byte, and the rows of each kind tracked alone.
#include "batch_track_fixture.h"

// A job of several kinds decodes and converts on as many threads as it is given: at one
// thread or eight, every file of every kind is the same byte for byte, on a clip with missing
// frames (whose values are carried over) as on a whole one, with a straight border and
// with a curved one.
TEST_F(BatchTrack, OneThreadOrEightGiveTheSameBytes)
{
    const QString folder = dir->filePath(QStringLiteral("threads-setups"));
    QDir().mkpath(folder);
    SetupFile::Setup areas = sceneSetup(false, true, true);
    for (int d = 0; d < layout().dots; ++d) {
        const QPoint c = SampleScene::dotCentre(layout(), d, 0);
        areas.areas.push_back({{{double(c.x() - 9), double(c.y() - 9)}, {double(c.x() + 9), double(c.y() + 9)}}, 1});
    }
    SetupFile::Setup curved = sceneSetup(true, false, true);
    {
        SetupFile::Border b;
        b.scanType = 3;
        b.threshold = 50;
        b.curveSteps = 20;
        b.handleLength = 30;
        // Inside the band, as the window's run of a curve sets it (border_bench).
        const double y = SampleScene::bandTop(layout(), 0) + 8;
        for (const double x : {40.0, 160.0, 280.0})
            b.nodes.push_back({{x, y}, {x + 20, y}, {x - 20, y}});
        curved.border = b;
    }
    const struct {
        const char* name;
        SetupFile::Setup setup;
        QStringList outputs;
    } setups[] = {
        {"areas", areas, {QStringLiteral(".are"), QStringLiteral(".bor"), QStringLiteral(".led")}},
        {"dots", sceneSetup(true, true, true), {QStringLiteral(".dot"), QStringLiteral(".bor"), QStringLiteral(".led")}},
        {"curved", curved, {QStringLiteral(".dot"), QStringLiteral(".bor"), QStringLiteral(".led")}},
    };
    for (const auto& s : setups) {
        SCOPED_TRACE(s.name);
        const QString path = folder + QLatin1Char('/') + QLatin1String(s.name) + QStringLiteral(".setup.json");
        QString message;
        ASSERT_TRUE(SetupFile::save(path, s.setup, &message)) << message.toStdString();
        const QString one = dir->filePath(QStringLiteral("threads-%1-1").arg(QLatin1String(s.name)));
        const QString eight = dir->filePath(QStringLiteral("threads-%1-8").arg(QLatin1String(s.name)));
        for (const QString& out : {one, eight}) {
            const QString threads = out == one ? QStringLiteral("1") : QStringLiteral("8");
            const Outcome r = track(trackArgs(path, {clip, dropped}, out,
                                              {QStringLiteral("--jobs"), QStringLiteral("1"), QStringLiteral("--threads"), threads}));
            ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        }
        for (const QString& video : {QStringLiteral("scene"), QStringLiteral("dropped")}) {
            for (const QString& ext : s.outputs) {
                const QByteArray bytes = fileBytes(one + QLatin1Char('/') + video + ext);
                // A row for every frame (the run refuses a set-up that finds nothing).
                const QStringList rows = fromColumnTitles(QString::fromUtf8(bytes).split(QLatin1Char('\n')));
                ASSERT_GT(rows.size(), kFrames - 3) << video.toStdString() << ext.toStdString();
                EXPECT_EQ(fileBytes(eight + QLatin1Char('/') + video + ext), bytes)
                    << video.toStdString() << ext.toStdString();
            }
        }
        // Each kind alone (beside the marker, whose counts its data file carries), one
        // thread: the rows the whole set-up gave at eight.
        for (const QString& ext : s.outputs) {
            const SetupFile::Setup single = onlyKindOf(s.setup, ext);
            const QString singlePath = folder + QLatin1Char('/') + QLatin1String(s.name) + ext.mid(1) + QStringLiteral(".setup.json");
            ASSERT_TRUE(SetupFile::save(singlePath, single, &message)) << message.toStdString();
            const QString out = dir->filePath(QStringLiteral("threads-single-%1%2").arg(QLatin1String(s.name), ext.mid(1)));
            const Outcome r = track(trackArgs(singlePath, {dropped}, out, {QStringLiteral("--threads"), QStringLiteral("1")}));
            ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
            EXPECT_EQ(fromColumnTitles(fileLines(out + QStringLiteral("/dropped") + ext)),
                      fromColumnTitles(fileLines(eight + QStringLiteral("/dropped") + ext)))
                << ext.toStdString();
        }
    }
}
