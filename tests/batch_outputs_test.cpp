// `tolvane track` as a batch scheduler runs it: two at once into different folders, bad
// videos among good ones, a stop by signal, outputs checked before any video is tracked,
// and the summary of the batch.
#include "batch_track_fixture.h"

#include <fcntl.h>

// Two commands at once over the same videos into their own folders, as two array tasks
// of a scheduler might run; bad videos among the good ones of the second.
TEST_F(BatchTrack, RunsSideBySideAndGoesOnPastBadVideos)
{
    ASSERT_NO_FATAL_FAILURE(TrackedClip::openForDots(clip));
    ASSERT_NO_FATAL_FAILURE(TrackedClip::trackDots(layout(), 0, QPoint(1, 1)));
    const QString setup = saveFromWindow(QStringLiteral("side"));
    const QString missing = dir->filePath(QStringLiteral("missing.mp4"));
    const QString notVideo = dir->filePath(QStringLiteral("notes.mp4"));
    {
        QFile f(notVideo);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("this is no video\n");
    }
    // A video of the same size in which no dot is where the set-up has one.
    const QString blank = dir->filePath(QStringLiteral("blank.mp4"));
    QString error;
    ASSERT_TRUE(TestClips::makeClip(blank, TestClips::cameraCodec(), 25.0, 5,
                                    [](int) { return TestClips::solid(320, 240, qRgb(230, 230, 230)); }, &error))
        << error.toStdString();
    const QString out1 = dir->filePath(QStringLiteral("side-1")), out2 = dir->filePath(QStringLiteral("side-2"));
    QDir().mkpath(out1);
    QDir().mkpath(out2);

    QProcess first, second;
    first.start(QStringLiteral(TOLVANE_EXE), trackArgs(setup, {clip, moved}, out1, {QStringLiteral("--jobs"), QStringLiteral("2")}));
    second.start(QStringLiteral(TOLVANE_EXE),
                 trackArgs(setup, {clip, missing, notVideo, blank, moved}, out2, {QStringLiteral("--jobs=2")}));
    ASSERT_TRUE(first.waitForFinished(300000));
    ASSERT_TRUE(second.waitForFinished(300000));
    const QString err1 = QString::fromLocal8Bit(first.readAllStandardError());
    const QString err2 = QString::fromLocal8Bit(second.readAllStandardError());
    EXPECT_EQ(first.exitCode(), 0) << err1.toStdString();
    EXPECT_EQ(second.exitCode(), 1) << err2.toStdString();

    for (const char* name : {"scene.dot", "moved.dot"}) {
        const QStringList a = fileLines(out1 + QLatin1Char('/') + QLatin1String(name));
        EXPECT_FALSE(a.isEmpty()) << name;
        EXPECT_EQ(a, fileLines(out2 + QLatin1Char('/') + QLatin1String(name))) << name;
    }
    EXPECT_EQ(fromColumnTitles(fileLines(out1 + QStringLiteral("/scene.dot"))), fromColumnTitles(fileLines(setup)));
    // Each video tracked has its record beside its output; those that failed have neither.
    EXPECT_EQ(QDir(out2).entryList(QDir::Files),
              (QStringList{QStringLiteral("moved.done"), QStringLiteral("moved.dot"), QStringLiteral("scene.done"),
                           QStringLiteral("scene.dot"), QStringLiteral("summary.csv")}));

    EXPECT_TRUE(err2.contains(QStringLiteral("error %1: no such file").arg(missing))) << err2.toStdString();
    EXPECT_TRUE(err2.contains(QStringLiteral("error %1: The video \"notes.mp4\" could not be opened").arg(notVideo)))
        << err2.toStdString();
    EXPECT_TRUE(err2.contains(QStringLiteral("done  %1: %2 frames").arg(moved).arg(kFrames))) << err2.toStdString();
    EXPECT_TRUE(err2.contains(QStringLiteral("error %1: 0 of the set-up's 3 dots were found on frame 1").arg(blank)))
        << err2.toStdString();
    EXPECT_TRUE(err2.contains(QStringLiteral("2 of 5 videos tracked, 3 failed"))) << err2.toStdString();
}

// A stop leaves only whole files: a video either has its complete output or none, and
// no temporary file stays behind.
TEST_F(BatchTrack, AStopLeavesNoPartialOutput)
{
    ASSERT_NO_FATAL_FAILURE(TrackedClip::openForDots(clip));
    ASSERT_NO_FATAL_FAILURE(TrackedClip::trackDots(layout(), 0, QPoint(0, 0)));
    const QString setup = saveFromWindow(QStringLiteral("stop"));
    const QString out = dir->filePath(QStringLiteral("stop-out"));
    QDir().mkpath(out);
    QStringList videos;
    for (int i = 0; i < 6; ++i) {
        const QString copy = dir->filePath(QStringLiteral("copy%1.mp4").arg(i));
        QFile::copy(clip, copy);
        videos << copy;
    }

    QProcess p;
    p.start(QStringLiteral(TOLVANE_EXE), trackArgs(setup, videos, out, {QStringLiteral("--jobs"), QStringLiteral("2")}));
    ASSERT_TRUE(p.waitForStarted());
    // Stopped once the first video is done (its line says so), while the others are under
    // way.
    p.setReadChannel(QProcess::StandardError);
    QString err;
    while (!err.contains(QStringLiteral("done  ")) && p.state() == QProcess::Running && p.waitForReadyRead(240000))
        err += QString::fromLocal8Bit(p.readAllStandardError());
    ASSERT_TRUE(err.contains(QStringLiteral("done  "))) << err.toStdString();
    // Not once it has ended: a kill of process 0 is one of the whole group, ctest with it.
    ASSERT_GT(p.processId(), 0) << "the batch ended before it could be stopped";
    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitStatus(), QProcess::CrashExit) << "ended by the signal";
    err += QString::fromLocal8Bit(p.readAllStandardError());
    EXPECT_TRUE(err.contains(QStringLiteral("stopped"))) << err.toStdString();

    // The summary is written as the batch stops: a row per video, ok for each whole output,
    // the others stopped or not started.
    const auto summary = summaryRows(out + QStringLiteral("/summary.csv"));
    EXPECT_EQ(summary.size(), size_t(videos.size()));
    int ok = 0;
    for (const auto& row : summary) {
        const QString status = row.at(QStringLiteral("status"));
        ok += status == QLatin1String("ok");
        EXPECT_TRUE(status == QLatin1String("ok") || status == QLatin1String("stopped") || status == QLatin1String("not started"))
            << status.toStdString();
    }
    EXPECT_EQ(ok, QDir(out).entryList({QStringLiteral("*.dot")}, QDir::Files).size());

    QStringList left = QDir(out).entryList(QDir::Files | QDir::Hidden);
    left.removeOne(QStringLiteral("summary.csv"));
    // A record only beside a whole output.
    for (const QString& record : QDir(out).entryList({QStringLiteral("*.done")}, QDir::Files)) {
        EXPECT_TRUE(left.contains(QFileInfo(record).completeBaseName() + QStringLiteral(".dot"))) << record.toStdString();
        left.removeOne(record);
    }
    EXPECT_GE(left.size(), 1);
    EXPECT_LT(left.size(), videos.size()) << "the stop came before the last video";
    for (const QString& name : left) {
        EXPECT_TRUE(name.endsWith(QLatin1String(".dot"))) << name.toStdString();
        EXPECT_EQ(fromColumnTitles(fileLines(out + QLatin1Char('/') + name)), fromColumnTitles(fileLines(setup)))
            << name.toStdString();
    }
}

// Every output is checked before any video is tracked: through links (of the folder and
// of the file), hard links, names taken by a folder or a pipe, a folder that cannot be
// written or made. The set-up is left as it was.
TEST_F(BatchTrack, OutputsAreCheckedBeforeAnyVideoIsTracked)
{
    ASSERT_NO_FATAL_FAILURE(TrackedClip::openForDots(clip));
    ASSERT_NO_FATAL_FAILURE(TrackedClip::trackDots(layout(), 0, QPoint(0, 0)));
    const QString setup = saveFromWindow(QStringLiteral("guarded"));
    const QByteArray before = fileBytes(setup);
    ASSERT_FALSE(before.isEmpty());
    const QString base = dir->filePath(QStringLiteral("guarded-out"));
    auto folder = [&](const QString& name) {
        const QString path = base + QLatin1Char('/') + name;
        EXPECT_TRUE(QDir().mkpath(path));
        return path;
    };
    // The clip is scene.mp4: its output is scene.dot, the set-up's own name.
    const QString throughLink = base + QStringLiteral("/to-setup");
    QDir().mkpath(base);
    ASSERT_TRUE(QFile::link(QFileInfo(setup).absolutePath(), throughLink));
    const QString linked = folder(QStringLiteral("linked"));
    ASSERT_TRUE(QFile::link(setup, linked + QStringLiteral("/scene.dot")));
    const QString hard = folder(QStringLiteral("hard"));
    ASSERT_EQ(::link(QFile::encodeName(setup).constData(), QFile::encodeName(hard + QStringLiteral("/scene.dot")).constData()), 0);
    const QString taken = folder(QStringLiteral("taken"));
    QDir().mkpath(taken + QStringLiteral("/scene.dot"));
    const QString piped = folder(QStringLiteral("piped"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(piped + QStringLiteral("/scene.dot")).constData(), 0600), 0);
    const QString summaryTaken = folder(QStringLiteral("summary-taken"));
    QDir().mkpath(summaryTaken + QStringLiteral("/summary.csv"));
    // Permissions do not hold back the superuser; a folder of the kernel's does.
    QString locked = folder(QStringLiteral("locked"));
    if (::geteuid() == 0)
        locked = QStringLiteral("/proc/self");
    else
        ASSERT_TRUE(QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner));

    const struct {
        QString out;
        const char* says;
    } cases[] = {
        {throughLink, "would replace the input"},
        {linked, "is a link to"},
        {hard, "would replace the input"},
        {taken, "it is a folder"},
        {piped, "it is a named pipe"},
        {summaryTaken, "summary.csv\" cannot be written: it is a folder"},
        {locked, "nothing can be written in"},
        {setup + QStringLiteral("/results"), "is not a folder"},
    };
    for (const auto& c : cases) {
        QElapsedTimer took;
        took.start();
        const Outcome r = track(trackArgs(setup, {clip}, c.out));
        EXPECT_EQ(r.exitCode, 2) << c.out.toStdString() << "\n" << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QLatin1String(c.says))) << c.says << "\n" << r.err.toStdString();
        // Refused before the video was opened: no line of a job.
        EXPECT_FALSE(r.err.contains(QStringLiteral("done  "))) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains(QStringLiteral("error "))) << r.err.toStdString();
        EXPECT_EQ(fileBytes(setup), before) << c.out.toStdString();
    }
    QFile::setPermissions(dir->filePath(QStringLiteral("guarded-out/locked")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // A folder that does not exist yet is made, as the README's first example expects.
    const QString fresh = base + QStringLiteral("/new/results");
    const Outcome r = track(trackArgs(setup, {clip}, fresh));
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(fromColumnTitles(fileLines(fresh + QStringLiteral("/scene.dot"))), fromColumnTitles(fileLines(setup)));
    EXPECT_TRUE(QFileInfo(fresh + QStringLiteral("/summary.csv")).isFile());
}

// A summary reached through a link to the output folder is the output it names, and events
// that no set-up's marker can be fitted to stop the batch: both before any video is tracked.
TEST_F(BatchTrack, ASummaryThroughALinkOrUnusableEventsStopTheBatchAtItsStart)
{
    ASSERT_NO_FATAL_FAILURE(TrackedClip::openForDots(clip));
    ASSERT_NO_FATAL_FAILURE(TrackedClip::trackDots(layout(), 0, QPoint(0, 0)));
    const QString setup = saveFromWindow(QStringLiteral("aliased"));
    const QString out = dir->filePath(QStringLiteral("aliased-out"));
    ASSERT_TRUE(QDir().mkpath(out));
    const QString alias = dir->filePath(QStringLiteral("alias"));
    ASSERT_TRUE(QFile::link(out, alias));
    const QString events = dir->filePath(QStringLiteral("events.txt"));
    {
        QFile f(events);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("1.0\n2.5\n3.1\n4.9\n6.0\n7.7\n");
    }
    const struct {
        QStringList extra;
        const char* says;
    } cases[] = {
        {{QStringLiteral("--summary"), alias + QStringLiteral("/scene.dot")}, "would replace the output"},
        {{QStringLiteral("--sync-events"), events}, "has no light marker"},
        {{QStringLiteral("--sync-events"), dir->filePath(QStringLiteral("absent.txt"))}, "has no light marker"},
    };
    for (const auto& c : cases) {
        const Outcome r = track(trackArgs(setup, {clip}, out, c.extra));
        EXPECT_EQ(r.exitCode, 2) << c.extra.join(QLatin1Char(' ')).toStdString() << "\n" << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QLatin1String(c.says))) << c.says << "\n" << r.err.toStdString();
        EXPECT_FALSE(r.err.contains(QStringLiteral("done  "))) << r.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral("/scene.dot")));
    }
}

// The summary names each video's outcome; --fail-on-damage fails a video that went over
// missing frames, and --skip-existing leaves what a first batch finished.
TEST_F(BatchTrack, TheSummaryTellsEveryVideoAndDamageCanFail)
{
    ASSERT_NO_FATAL_FAILURE(TrackedClip::openForDots(clip));
    ASSERT_NO_FATAL_FAILURE(TrackedClip::trackDots(layout(), 0, QPoint(0, 0)));
    const QString setup = saveFromWindow(QStringLiteral("summary"));
    const QString absent = dir->filePath(QStringLiteral("absent.mp4"));
    const QString out = dir->filePath(QStringLiteral("summary-out"));

    Outcome r = track(trackArgs(setup, {clip, dropped, absent}, out, {QStringLiteral("--fail-on-damage")}));
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
    auto rows = summaryRows(out + QStringLiteral("/summary.csv"));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0][QStringLiteral("video")], clip);
    EXPECT_EQ(rows[0][QStringLiteral("setup")], setup);
    EXPECT_EQ(rows[0][QStringLiteral("status")], QStringLiteral("ok"));
    EXPECT_EQ(rows[0][QStringLiteral("frames")], QString::number(kFrames));
    EXPECT_EQ(rows[0][QStringLiteral("missing_frames")], QString());
    EXPECT_EQ(rows[0][QStringLiteral("outputs")], QStringLiteral("scene.dot"));
    EXPECT_FALSE(rows[0][QStringLiteral("frames_per_s")].isEmpty());
    EXPECT_EQ(rows[1][QStringLiteral("status")], QStringLiteral("failed"));
    EXPECT_EQ(rows[1][QStringLiteral("missing_frames")], QStringLiteral("21-23"));
    EXPECT_EQ(rows[1][QStringLiteral("damaged_frames")], QString());
    EXPECT_EQ(rows[1][QStringLiteral("lost_items")], QStringLiteral("0"));
    EXPECT_TRUE(rows[1][QStringLiteral("message")].contains(QStringLiteral("--fail-on-damage")));
    // The output of a video with damage is written all the same.
    EXPECT_EQ(rows[1][QStringLiteral("outputs")], QStringLiteral("dropped.dot"));
    EXPECT_TRUE(QFileInfo(out + QStringLiteral("/dropped.dot")).isFile());
    EXPECT_EQ(rows[2][QStringLiteral("status")], QStringLiteral("failed"));
    EXPECT_EQ(rows[2][QStringLiteral("message")], QStringLiteral("no such file"));

    // Without the option the video with holes counts as tracked, and says so.
    const QString out2 = dir->filePath(QStringLiteral("summary-out2"));
    r = track(trackArgs(setup, {clip, dropped}, out2));
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    rows = summaryRows(out2 + QStringLiteral("/summary.csv"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1][QStringLiteral("status")], QStringLiteral("damaged"));

    // Again with --skip-existing: nothing is tracked again, nothing is rewritten.
    // The output's time set well in the past: a rewrite, however soon, would change it.
    const QByteArray written = QFile::encodeName(out2 + QStringLiteral("/scene.dot"));
    const timespec past[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, written.constData(), past, 0), 0);
    const QDateTime writtenAt = QFileInfo(out2 + QStringLiteral("/scene.dot")).lastModified();
    ASSERT_EQ(writtenAt.toSecsSinceEpoch(), 1'000'000'000);
    r = track(trackArgs(setup, {clip, dropped}, out2, {QStringLiteral("--skip-existing")}));
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("skip  %1: its outputs are those recorded").arg(clip))) << r.err.toStdString();
    EXPECT_EQ(QFileInfo(out2 + QStringLiteral("/scene.dot")).lastModified(), writtenAt);
    rows = summaryRows(out2 + QStringLiteral("/summary.csv"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][QStringLiteral("status")], QStringLiteral("skipped"));
    EXPECT_EQ(rows[1][QStringLiteral("status")], QStringLiteral("skipped"));
    // The kept video's frames are those its record holds.
    EXPECT_EQ(rows[1][QStringLiteral("missing_frames")], QStringLiteral("21-23"));
}

// A clip damaged as a disk or a transfer damages one: two frames' chunks lost from a Motion
// JPEG AVI, and one frame's Huffman table hit. The summary names those frames.
TEST_F(BatchTrack, TheSummaryNamesTheFramesOfADamagedClip)
{
    ASSERT_NO_FATAL_FAILURE(TrackedClip::openForDots(clip));
    ASSERT_NO_FATAL_FAILURE(TrackedClip::trackDots(layout(), 0, QPoint(0, 0)));
    const QString setup = saveFromWindow(QStringLiteral("damaged"));
    const QString avi = dir->filePath(QStringLiteral("damaged.avi"));
    QString error;
    ASSERT_TRUE(TestClips::makeClip(avi, MovieCodec::MotionJpeg, 25.0, kFrames,
                                    [](int i) { return SampleScene::frame(layout(), i); }, &error))
        << error.toStdString();
    QByteArray data = fileBytes(avi);
    const qsizetype movi = data.indexOf("movi");
    std::vector<qsizetype> chunks, jpegs;
    for (qsizetype i = data.indexOf("00dc", movi); i >= 0 && i < data.indexOf("idx1", movi); i = data.indexOf("00dc", i + 1))
        chunks.push_back(i);
    for (qsizetype i = data.indexOf(QByteArray("\xFF\xD8\xFF", 3), movi); i >= 0; i = data.indexOf(QByteArray("\xFF\xD8\xFF", 3), i + 1))
        jpegs.push_back(i);
    ASSERT_EQ(chunks.size(), size_t(kFrames));
    ASSERT_EQ(jpegs.size(), size_t(kFrames));
    const qsizetype dht = data.indexOf(QByteArray("\xFF\xC4", 2), jpegs[30]);
    data[dht + 8] = char(data[dht + 8] ^ 0x01);  // picture index 30: frame 31
    for (int k : {20, 21})                         // frames 21 and 22
        for (qsizetype i = chunks[size_t(k)]; i < chunks[size_t(k)] + 48; ++i)
            data[i] = 0;
    {
        QFile f(avi);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(data), data.size());
    }
    const QString out = dir->filePath(QStringLiteral("damaged-out"));
    const Outcome r = track(trackArgs(setup, {avi}, out, {QStringLiteral("--fail-on-damage")}));
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
    const auto rows = summaryRows(out + QStringLiteral("/summary.csv"));
    ASSERT_EQ(rows.size(), 1u);
    const QString missing = rows[0].at(QStringLiteral("missing_frames")), damaged = rows[0].at(QStringLiteral("damaged_frames"));
    // Frame 31 decodes with damage or not at all, as the decoder finds it.
    EXPECT_TRUE((missing == QStringLiteral("21-22") && damaged == QStringLiteral("31"))
                || (missing == QStringLiteral("21-22 31") && damaged.isEmpty()))
        << "missing " << missing.toStdString() << ", damaged " << damaged.toStdString();
    EXPECT_EQ(rows[0].at(QStringLiteral("status")), QStringLiteral("failed"));
    EXPECT_TRUE(QFileInfo(out + QStringLiteral("/damaged.dot")).isFile());
}
