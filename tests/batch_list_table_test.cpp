// `tolvane track` given a list of videos with their set-ups and ranges, and the results
// tables of a set-up of several kinds.
#include "batch_track_fixture.h"

// A list gives each video its own set-up and range; its rows are those of plain runs.
TEST_F(BatchTrack, AListGivesEachVideoItsSetupAndRange)
{
    ASSERT_NO_FATAL_FAILURE(TrackedClip::openForDots(clip));
    ASSERT_NO_FATAL_FAILURE(TrackedClip::trackDots(layout(), 0, QPoint(0, 0)));
    const QString dots = saveFromWindow(QStringLiteral("list-dots"));
    ASSERT_NO_FATAL_FAILURE(TrackedClip::openForBorders(clip, 1));
    CanvasMouse::drag(w().trackingCanvas(), 60, 160, 260, 236);
    w().PushGo_Action();
    const QString border = saveFromWindow(QStringLiteral("list-border"));

    // Paths in the list are taken from its folder.
    const QString listFolder = dir->filePath(QStringLiteral("list-dir"));
    QDir().mkpath(listFolder);
    QFile::copy(moved, listFolder + QStringLiteral("/moved.mp4"));
    const QString list = listFolder + QStringLiteral("/jobs.csv");
    {
        QFile f(list);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("video,setup,start,stop\r\n\"%1\",%2,,\nmoved.mp4,%3,5,30\n").arg(clip, dots, border).toUtf8());
    }
    const QString out = dir->filePath(QStringLiteral("list-out"));
    Outcome r = track({QStringLiteral("track"), QStringLiteral("--list"), list, QStringLiteral("--out"), out});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();

    const QString plain = dir->filePath(QStringLiteral("list-plain"));
    r = track(trackArgs(dots, {clip}, plain));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    r = track(trackArgs(border, {moved}, plain, {QStringLiteral("--start=5"), QStringLiteral("--stop=30")}));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    for (const char* name : {"scene.dot", "moved.bor"}) {
        const QByteArray a = fileBytes(out + QLatin1Char('/') + QLatin1String(name));
        EXPECT_FALSE(a.isEmpty()) << name;
        EXPECT_EQ(a, fileBytes(plain + QLatin1Char('/') + QLatin1String(name))) << name;
    }
    EXPECT_EQ(summaryRows(out + QStringLiteral("/summary.csv")).at(1).at(QStringLiteral("frames")), QStringLiteral("26"));
}

// With --table, a set-up of several kinds gets a table of each kind, named by its data
// file (two tables named scene.csv would meet); a set-up of one kind keeps scene.csv.
TEST_F(BatchTrack, EachKindOfASetupGetsATableOfItsOwn)
{
    const QString folder = dir->filePath(QStringLiteral("table-setups"));
    QDir().mkpath(folder);
    const QString setup = folder + QStringLiteral("/all.setup.json");
    QString message;
    ASSERT_TRUE(SetupFile::save(setup, sceneSetup(true, true, true), &message)) << message.toStdString();
    const QString out = dir->filePath(QStringLiteral("tables-all"));
    const Outcome r = track(trackArgs(setup, {clip}, out, {QStringLiteral("--table")}));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    for (const char* ext : {"dot", "bor", "led"}) {
        const QString base = out + QStringLiteral("/scene.") + QLatin1String(ext);
        EXPECT_TRUE(QFileInfo::exists(base)) << ext;
        EXPECT_TRUE(fileBytes(base + QStringLiteral(".csv")).startsWith("frame,time_s,status,")) << ext;
        EXPECT_TRUE(QFileInfo::exists(base + QStringLiteral(".json"))) << ext;
    }
    EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral("/scene.csv")));

    const QString one = folder + QStringLiteral("/dots.setup.json");
    ASSERT_TRUE(SetupFile::save(one, sceneSetup(true, false, false), &message)) << message.toStdString();
    const QString single = dir->filePath(QStringLiteral("tables-dots"));
    const Outcome d = track(trackArgs(one, {clip}, single, {QStringLiteral("--table")}));
    ASSERT_EQ(d.exitCode, 0) << d.err.toStdString();
    EXPECT_TRUE(fileBytes(single + QStringLiteral("/scene.csv")).startsWith("frame,time_s,status,dot,"));
    EXPECT_TRUE(QFileInfo::exists(single + QStringLiteral("/scene.json")));
}
