// The command lines and set-ups `tolvane track` refuses, its help, and how it reads its
// options and lists.
#include "batch_track_fixture.h"

#include <QFile>
#include <QTemporaryDir>

// What the command refuses before it tracks anything: exit status 2 and one line saying why.
TEST_F(BatchTrack, RefusesBadLinesAndSetupsAtOnce)
{
    // Every case that reaches the output step points at this folder, and the check after the loop
    // finds it still free of files; the cases that name another folder (a file, or the input's own
    // folder) leave it untouched too.
    const QString out = dir->filePath(QStringLiteral("refused"));
    QDir().mkpath(out);
    // Saves a data file into the test's folder and hands back its path; a failed save is only an
    // EXPECT, so the case that uses the file still runs and reports its own outcome.
    auto write = [&](const QString& name, const DataFiles::TrackedData& d) {
        const QString path = dir->filePath(name);
        QString message;
        EXPECT_TRUE(DataFiles::save(path, d, &message)) << message.toStdString();
        return path;
    };
    // A border set-up made with these border and scan types, two steps and eight values, which the
    // command refuses with "a border file keeps no curve nodes".
    DataFiles::TrackedData curved;
    curved.kind = DataFiles::Kind::Border;
    curved.format = 1;
    curved.fps = 25;
    curved.zoom = 1;
    curved.startTrackNr = curved.stopTrackNr = 1;
    curved.borderType = 1;
    curved.scanBorderType = 3;
    curved.stepCount = 2;
    curved.syncCounts = {0};
    curved.values = {10, 20, 10, 30, 15, 20, 15, 30};
    // A dot set-up whose item count and values are left unset, which the command refuses with "it
    // holds no dots"; the two files below start as copies of it.
    DataFiles::TrackedData noDots;
    noDots.kind = DataFiles::Kind::Dot;
    noDots.format = 1;
    noDots.fps = 25;
    noDots.zoom = 1;
    noDots.startTrackNr = noDots.stopTrackNr = 1;
    noDots.syncCounts = {0};
    // One dot with its two values (50, 60), saved as keep.dot; it is a set-up the command accepts,
    // so the cases that reuse it are refused for their outputs alone.
    DataFiles::TrackedData oneDot = noDots;
    oneDot.itemCount = 1;
    oneDot.values = {50, 60};
    const QString keep = write(QStringLiteral("keep.dot"), oneDot);
    // Two dots, the second with values 0, 0, so dot 2 is reported as having no position in the
    // first tracked frame, which is 1 by startTrackNr.
    DataFiles::TrackedData lostDot = noDots;
    lostDot.itemCount = 2;
    lostDot.values = {50, 60, 0, 0};

    // A marker file saved before the marker was counted: no rectangle after the reserved lines.
    const QString uncounted = dir->filePath(QStringLiteral("uncounted.led"));
    {
        // Written by hand rather than through DataFiles::save: the header fields, the reserved
        // "empty" lines and the sync-mark table's column row, with no marker rectangle after them.
        QFile f(uncounted);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("SyncFileFormat\t1\nMovieFilename\tscene.mp4\nSyncFilename\tscene.led\nTotalNrFrames\t40\nFPS\t25\n"
                "FrameSizeX\t320\nFrameSizeY\t240\nOrientationDir\t0\nNrTrackedFrames\t0\nStartTrackNr\t1\n"
                "StopTrackNr\t1\nempty\nempty\nempty \nempty \nempty \nempty \nempty \nempty \nempty \nempty \n"
                " \t\n1\t0\nSync Marks\n0\ndel?\tmrkType\ttrace nr\tframe\tampl px\n");
    }

    // alsoSays defaults to the command's prefix, so most cases check that the message is the
    // command's own; the --jobs case overrides it to require the usage line as well.
    struct Case {
        QStringList args;
        const char* says;
        const char* alsoSays = "tolvane track: ";
    } cases[] = {
        {{QStringLiteral("track"), QStringLiteral("x.dot"), clip, QStringLiteral("--jobs"), QStringLiteral("0")},
         "--jobs needs a whole number from 1 up", "usage: tolvane track SETUP VIDEO..."},
        {trackArgs(write(QStringLiteral("curved.bor"), curved), {clip}, out), "a border file keeps no curve nodes"},
        {trackArgs(write(QStringLiteral("none.dot"), noDots), {clip}, out), "it holds no dots"},
        {trackArgs(write(QStringLiteral("lost.dot"), lostDot), {clip}, out),
         "dot 2 has no position in its first tracked frame (1)"},
        {trackArgs(keep, {clip}, keep + QStringLiteral("/out")), "is not a folder"},
        {trackArgs(dir->filePath(QStringLiteral("lost.dot")), {clip}, out), "dot 2 has no position"},
        {trackArgs(dir->filePath(QStringLiteral("none.txt")), {clip}, out), "a set-up is a .setup.json, .dot, .are, .bor or .led file"},
        {trackArgs(uncounted, {clip}, out), "it holds no marker rectangle"},
        {trackArgs(keep, {clip, dir->filePath(QStringLiteral("sub/SCENE.avi"))}, out),
         "sub/SCENE.avi would both be written as SCENE.dot"},
        {trackArgs(keep, {dir->filePath(QStringLiteral("keep.mp4"))}, dir->path()), "would replace the input"},
    };
    // Each case runs the built command through the fixture's track() and checks the exit status
    // and stderr.
    for (const Case& c : cases) {
        const Outcome r = track(c.args);
        // Exit status 2 for every refusal; on failure the whole command line is printed, to show
        // which case broke.
        EXPECT_EQ(r.exitCode, 2) << c.args.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(r.err.contains(QLatin1String(c.says))) << c.says << "\n" << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QLatin1String(c.alsoSays))) << c.alsoSays << "\n" << r.err.toStdString();
    }
    // Nothing was written: each refusal comes before any output file is created, including the
    // refusals that name "out" as their output folder.
    EXPECT_TRUE(QDir(out).entryList(QDir::Files).isEmpty());
}

TEST(BatchTrackLine, BadLinesSayWhatIsWrong)
{
    // These lines go straight to BatchCommand::parse, so they start at the set-up and leave out
    // the "track" word the executable takes.
    const struct {
        QStringList args;
        const char* says;
    } cases[] = {
        {{}, "a set-up and at least one video are needed"},
        {{QStringLiteral("a.dot")}, "at least one video is needed"},
        {{QStringLiteral("a.dot"), QStringLiteral("v.mp4"), QStringLiteral("--jobs"), QStringLiteral("0")},
         "--jobs needs a whole number from 1 up, not \"0\""},
        {{QStringLiteral("a.dot"), QStringLiteral("v.mp4"), QStringLiteral("--start=x")}, "--start needs a whole number"},
        {{QStringLiteral("a.dot"), QStringLiteral("v.mp4"), QStringLiteral("--start=5"), QStringLiteral("--stop=4")},
         "--stop 4 lies before --start 5"},
        {{QStringLiteral("a.dot"), QStringLiteral("v.mp4"), QStringLiteral("--fast")}, "unknown option --fast"},
        {{QStringLiteral("a.dot"), QStringLiteral("v.mp4"), QStringLiteral("--out")}, "--out needs a value"},
        {{QStringLiteral("a.dot"), QStringLiteral("v.mp4"), QStringLiteral("--out=")}, "--out needs a folder"},
        // The session's and subject's values without a file to go into.
        {{QStringLiteral("a.dot"), QStringLiteral("v.mp4"), QStringLiteral("--species=Mus musculus")},
         "--species needs --nwb"},
        {{QStringLiteral("a.dot"), QStringLiteral("v.mp4"), QStringLiteral("--nwb-metadata=m.json")},
         "--nwb-metadata needs --nwb"},
        {{QStringLiteral("a.dot"), QStringLiteral("v.mp4"), QStringLiteral("--experimenter=Doe, J")},
         "--experimenter needs --nwb"},
    };
    // A refused line gives an empty result, with the reason in error; the case's text only has to
    // appear somewhere in that reason.
    for (const auto& c : cases) {
        QString error;
        EXPECT_FALSE(BatchCommand::parse(c.args, &error)) << c.says;
        EXPECT_TRUE(error.contains(QLatin1String(c.says))) << c.says << " / " << error.toStdString();
    }
    QString error;
    // Options may come before, between and after the names: the first name is the set-up and every
    // later one a video, kept in order, and both "--jobs=3" and "--out o" forms are read.
    const auto o = BatchCommand::parse({QStringLiteral("--jobs=3"), QStringLiteral("s.bor"), QStringLiteral("v1.mp4"),
                                        QStringLiteral("--out"), QStringLiteral("o"), QStringLiteral("v2.mp4"),
                                        QStringLiteral("--start"), QStringLiteral("7")},
                                       &error);
    ASSERT_TRUE(o) << error.toStdString();
    EXPECT_EQ(o->setup, QStringLiteral("s.bor"));
    EXPECT_EQ(o->videos, (QStringList{QStringLiteral("v1.mp4"), QStringLiteral("v2.mp4")}));
    EXPECT_EQ(o->out, QStringLiteral("o"));
    EXPECT_EQ(o->start, 7);
    // --stop was not given, so it stays 0.
    EXPECT_EQ(o->stop, 0);
    EXPECT_EQ(o->jobs, 3);
}

TEST(BatchTrackLine, OutputNamesThatWouldMeetAreRefusedByName)
{
    // Only the video's last suffix is replaced and its folders are dropped: "/data/day1/rat.3.mp4"
    // becomes "rat.3.dot" inside "out".
    EXPECT_EQ(BatchCommand::outputPath(QStringLiteral("out"), QStringLiteral("/data/day1/rat.3.mp4"), QStringLiteral(".dot")),
              QStringLiteral("out/rat.3.dot"));
    // Different base names give no clash, and the result is an empty string.
    EXPECT_TRUE(BatchCommand::collidingOutputs({QStringLiteral("a/x.mp4"), QStringLiteral("b/y.mp4")}, QStringLiteral(".dot"))
                    .isEmpty());
    // "x.mp4" and "X.avi" clash because both would be written as the same .dot name under a
    // comparison that ignores case and the input suffix; the message names both inputs in list
    // order.
    const QString clash =
        BatchCommand::collidingOutputs({QStringLiteral("a/x.mp4"), QStringLiteral("b/y.mp4"), QStringLiteral("c/X.avi")},
                                       QStringLiteral(".dot"));
    EXPECT_TRUE(clash.contains(QStringLiteral("a/x.mp4 and c/X.avi"))) << clash.toStdString();

    // A file whose name begins with '-' is still a file after "--".
    QString error;
    // After "--", names that start with '-', including a bare "-", are taken as videos.
    const auto o = BatchCommand::parse({QStringLiteral("s.dot"), QStringLiteral("--"), QStringLiteral("-v.mp4"),
                                        QStringLiteral("-")},
                                       &error);
    ASSERT_TRUE(o) << error.toStdString();
    EXPECT_EQ(o->videos, (QStringList{QStringLiteral("-v.mp4"), QStringLiteral("-")}));
}

TEST(BatchTrackLine, HelpPrintsTheUsage)
{
    // Runs the built executable as a separate process, so the exit status and stdout are those a
    // user sees.
    QProcess p;
    p.start(QStringLiteral(TOLVANE_EXE), {QStringLiteral("track"), QStringLiteral("--help")});
    // Waits up to 60 s; a run that does not finish fails the test instead of hanging it.
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_TRUE(QString::fromLocal8Bit(p.readAllStandardOutput())
                    .startsWith(QStringLiteral("usage: tolvane track SETUP VIDEO... [--out DIR] [--start N] [--stop N] [--jobs N]")));
}

TEST(BatchTrackLine, ProgramsAnswerHelpAndRefuseOptionsAsNames)
{
    QProcess p;
    // The program's own help, without a command, also exits with 0.
    p.start(QStringLiteral(TOLVANE_EXE), {QStringLiteral("--help")});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_TRUE(QString::fromLocal8Bit(p.readAllStandardOutput()).startsWith(QStringLiteral("usage: tolvane")));

    p.start(QStringLiteral(TOLVANE_EXE), {QStringLiteral("track"), QStringLiteral("--help")});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString usage = QString::fromLocal8Bit(p.readAllStandardOutput());
    // The track usage has to list each of these exit statuses as an entry indented by two spaces.
    for (const char* status : {"  0 ", "  1 ", "  2 ", "  130 ", "  143 "})
        EXPECT_TRUE(usage.contains(QLatin1String(status))) << status;

    // An empty folder as makesample's working directory, so the last check can see whether it
    // wrote anything.
    QTemporaryDir here;
    for (const char* arg : {"--help", "-h"}) {
        // Set before each start, since the next start uses the working directory that is set at
        // that moment.
        p.setWorkingDirectory(here.path());
        p.start(QStringLiteral(MAKESAMPLE_EXE), {QLatin1String(arg)});
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0) << arg;
        EXPECT_TRUE(QString::fromLocal8Bit(p.readAllStandardOutput()).startsWith(QStringLiteral("usage: makesample")));
    }
    // --out without a value is a bad line, and it gives status 2.
    p.start(QStringLiteral(MAKESAMPLE_EXE), {QStringLiteral("--out")});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 2);
    // Hidden entries are listed too, so even a dot-file left by the refused run would fail the
    // check.
    EXPECT_TRUE(QDir(here.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
}

TEST(BatchTrackLine, OptionsAndListsAreReadAsMeant)
{
    QString error;
    // "--out DIR" after "--" is refused, not tracked as a video named "--out".
    EXPECT_FALSE(BatchCommand::parse({QStringLiteral("s.dot"), QStringLiteral("--"), QStringLiteral("v.mp4"),
                                      QStringLiteral("--out"), QStringLiteral("results")},
                                     &error));
    EXPECT_TRUE(error.contains(QStringLiteral("\"--out\" comes after \"--\""))) << error.toStdString();
    // A long option after "--" is refused as well when it carries its value with '=', unlike the
    // '-' names read as videos above.
    EXPECT_FALSE(BatchCommand::parse({QStringLiteral("s.dot"), QStringLiteral("--"), QStringLiteral("--jobs=2")}, &error));
    // --list brings its own videos, so videos given on the line as well are refused.
    EXPECT_FALSE(BatchCommand::parse({QStringLiteral("--list"), QStringLiteral("j.csv"), QStringLiteral("v.mp4")}, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("with --list"))) << error.toStdString();

    // The two flags take no value, and --threads reads its value from the next argument.
    auto o = BatchCommand::parse({QStringLiteral("s.dot"), QStringLiteral("v.mp4"), QStringLiteral("--skip-existing"),
                                  QStringLiteral("--fail-on-damage"), QStringLiteral("--threads"), QStringLiteral("2")},
                                 &error);
    ASSERT_TRUE(o) << error.toStdString();
    EXPECT_TRUE(o->skipExisting);
    EXPECT_TRUE(o->failOnDamage);
    EXPECT_EQ(o->threads, 2);
    // With --list, no set-up or video is needed on the line.
    o = BatchCommand::parse({QStringLiteral("--list=j.csv"), QStringLiteral("--stop"), QStringLiteral("9")}, &error);
    ASSERT_TRUE(o) << error.toStdString();
    EXPECT_EQ(o->list, QStringLiteral("j.csv"));

    // The arguments after the bytes are the folder relative paths are joined to, then the default
    // start and stop. Here the BOM is dropped, CRLF ends the rows, the blank row is skipped,
    // quoted cells keep their commas and turn doubled quotes into one, and row 1's empty start
    // takes the default 2.
    const auto list = BatchCommand::parseList(
        "\xEF\xBB\xBFvideo,setup,start,stop\r\na.mp4,s.dot,,\r\n\r\n\"/v/b,1.mp4\",\"/s/x \"\"y\"\".are\",3,9\r\n",
        QStringLiteral("/lists"), 2, 0, &error);
    ASSERT_TRUE(list) << error.toStdString();
    // The blank row makes no entry, so only two videos are listed.
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0].video, QStringLiteral("/lists/a.mp4"));
    EXPECT_EQ((*list)[0].setup, QStringLiteral("/lists/s.dot"));
    EXPECT_EQ((*list)[0].start, 2);
    EXPECT_EQ((*list)[0].stop, 0);
    EXPECT_EQ((*list)[1].video, QStringLiteral("/v/b,1.mp4"));
    EXPECT_EQ((*list)[1].setup, QStringLiteral("/s/x \"y\".are"));
    EXPECT_EQ((*list)[1].start, 3);
    EXPECT_EQ((*list)[1].stop, 9);

    // A list may give each video its own recording, in columns of any order; an empty cell
    // is the line's.
    const auto synced = BatchCommand::parseList("setup,sync_start,video,sync_events,sync_column\n"
                                                "s.led,12.5,a.mp4,rec/a.txt,TTL\n"
                                                "s.led,,b.mp4,/r/b.txt,\n"
                                                "s.led,,c.mp4,,\n",
                                                QStringLiteral("/lists"), 1, 0, &error);
    ASSERT_TRUE(synced) << error.toStdString();
    ASSERT_EQ(synced->size(), 3u);
    EXPECT_EQ((*synced)[0].video, QStringLiteral("/lists/a.mp4"));
    EXPECT_EQ((*synced)[0].syncEvents, QStringLiteral("/lists/rec/a.txt"));
    EXPECT_EQ((*synced)[0].syncColumn, QStringLiteral("TTL"));
    EXPECT_EQ((*synced)[0].syncStart, 12.5);
    EXPECT_EQ((*synced)[1].syncEvents, QStringLiteral("/r/b.txt"));
    EXPECT_TRUE((*synced)[1].syncColumn.isEmpty());
    // An empty sync_start cell leaves the row's start unset, rather than reading it as 0.
    EXPECT_FALSE((*synced)[1].syncStart);
    EXPECT_TRUE((*synced)[2].syncEvents.isEmpty());

    // The sync's numbers, and its options without events.
    const struct {
        QStringList line;
        const char* says;
    } badSync[] = {
        {{QStringLiteral("--sync-min-pulse"), QStringLiteral("-0.01")}, "--sync-min-pulse needs a number from 0 up"},
        {{QStringLiteral("--sync-start=1,5")}, "--sync-start needs a number"},
        {{QStringLiteral("--sync-threshold"), QStringLiteral("high")}, "--sync-threshold needs a number"},
    };
    for (const auto& c : badSync) {
        // Cleared on each loop, so the contains check reads this call's message and not an earlier
        // one.
        error.clear();
        const QStringList line = QStringList{QStringLiteral("s.led"), QStringLiteral("v.mp4"), QStringLiteral("--sync-events"),
                                             QStringLiteral("e.txt")} + c.line;
        EXPECT_FALSE(BatchCommand::parse(line, &error)) << c.says;
        EXPECT_TRUE(error.contains(QLatin1String(c.says))) << c.says << " / " << error.toStdString();
    }
    // Each sync option alone, without --sync-events, is refused with the same reason, whether it
    // is a flag or takes a value.
    for (const char* option : {"--sync-column=x", "--sync-start=3", "--sync-threshold=2", "--sync-min-pulse=0.1", "--sync-falling", "--sync-frame-locked", "--sync-block=2", "--sync-rate=1000", "--sync-filter=state==1"}) {
        error.clear();
        EXPECT_FALSE(BatchCommand::parse({QStringLiteral("s.led"), QStringLiteral("v.mp4"), QLatin1String(option)}, &error))
            << option;
        EXPECT_TRUE(error.contains(QStringLiteral("needs --sync-events"))) << option << " / " << error.toStdString();
    }
    // A value that starts with '-' ("-2.5") is still read as --sync-start's value, and the sync
    // settings land in o->results.
    o = BatchCommand::parse({QStringLiteral("s.led"), QStringLiteral("v.mp4"), QStringLiteral("--sync-events=e.txt"),
                             QStringLiteral("--sync-start"), QStringLiteral("-2.5"), QStringLiteral("--sync-threshold=0.75"),
                             QStringLiteral("--sync-min-pulse"), QStringLiteral("0.005"), QStringLiteral("--sync-falling")},
                            &error);
    ASSERT_TRUE(o) << error.toStdString();
    EXPECT_EQ(o->results.syncStart, -2.5);
    EXPECT_EQ(o->results.syncThreshold, 0.75);
    EXPECT_EQ(o->results.syncMinPulse, 0.005);
    EXPECT_TRUE(o->results.syncFalling);
    // The table is expected to be on although --table was not given: the line gives sync events.
    EXPECT_TRUE(o->results.table);

    const struct {
        const char* csv;
        const char* says;
    } bad[] = {
        {"", "the list is empty"},
        {"video,setup\n", "names no video"},
        {"file,setup\na,b\n", "line 1: the first row must name the columns"},
        {"video,setup,video\na,b,c\n", "line 1: the first row must name the columns"},
        {"setup,start\nb,1\n", "line 1: the first row must name the columns"},
        {"video,setup,sync_start\na,b,1;5\n", "line 2: the sync start needs a number"},
        {"video,setup\na.mp4\n", "line 2: 1 fields where the header names 2"},
        {"video,setup,start,stop\na,b,0,\n", "line 2: the start needs a whole number"},
        {"video,setup,start,stop\na,b,9,3\n", "line 2: the stop 3 lies before the start 9"},
        {"video,setup\n\"a,b\n", "line 2: a quote is not closed"},
        {"video,setup\n,b\n", "line 2: a video and a set-up are needed"},
    };
    for (const auto& c : bad) {
        error.clear();
        // An empty base folder and a default start of 1; none of these lists gets far enough for
        // those values to matter.
        EXPECT_FALSE(BatchCommand::parseList(c.csv, QString(), 1, 0, &error)) << c.csv;
        EXPECT_TRUE(error.contains(QLatin1String(c.says))) << c.says << " / " << error.toStdString();
    }
}

TEST(BatchTrackLine, NoJobTakesMoreThreadsThanItsShare)
{
    // As on a whole machine of eight cores, and never more than the share, the job's own
    // thread counted.
    EXPECT_EQ(BatchCommand::splitThreads(8).decoder, 5);
    EXPECT_EQ(BatchCommand::splitThreads(8).conversion, 2);
    EXPECT_EQ(BatchCommand::startedThreads(BatchCommand::splitThreads(8)), 8);
    // For every share from 1 to 64: at least one of each kind, never more started than the share,
    // and from 3 to 16 exactly the share.
    for (int share = 1; share <= 64; ++share) {
        const BatchCommand::ThreadSplit s = BatchCommand::splitThreads(share);
        EXPECT_GE(s.decoder, 1);
        EXPECT_GE(s.conversion, 1);
        EXPECT_LE(BatchCommand::startedThreads(s), share) << share;
        // Every core of a share from 3 on has a thread.
        if (share >= 3 && share <= 16) {
            EXPECT_EQ(BatchCommand::startedThreads(s), share) << share;
        }
    }
    // Small pictures stay on the job's own thread (threads would cost more than they
    // decode); from 720p a share's threads are all used; a header that tells no size
    // leaves the split as it was.
    const struct {
        int share;
        int64_t pixels;
        int decoder, conversion;
    } sized[] = {
        {8, 320 * 240, 1, 1}, {8, 640 * 480, 2, 1}, {8, 1280 * 720, 5, 2}, {8, 3840 * 2160, 5, 2},
        {8, 0, 5, 2},         {2, 320 * 240, 1, 1}, {16, 1920 * 1080, 11, 4}, {16, 1280 * 720, 7, 2},
    };
    for (const auto& c : sized) {
        const BatchCommand::ThreadSplit s = BatchCommand::splitThreads(c.share, c.pixels);
        EXPECT_EQ(s.decoder, c.decoder) << c.share << " " << c.pixels;
        EXPECT_EQ(s.conversion, c.conversion) << c.share << " " << c.pixels;
        EXPECT_LE(BatchCommand::startedThreads(s), c.share);
    }
    // The third argument of jobThreads is the number the cores are shared over: with the defaults
    // on 8 cores, 2 gives 8 / 2 = 4 threads each and 100 gives 1, while jobs = 2 caps it so that
    // 100 also gives 4.
    BatchCommand::Options o;
    // One process per video, as GNU parallel starts them: one thread each with --threads 1.
    o.jobs = 1;
    o.threads = 1;
    EXPECT_EQ(BatchCommand::jobThreads(o, 8, 1), 1);
    // The defaults: as many jobs as cores, the cores shared between them.
    o = BatchCommand::Options();
    EXPECT_EQ(BatchCommand::jobsAtOnce(o, 8), 8);
    EXPECT_EQ(BatchCommand::jobThreads(o, 8, 100), 1);
    EXPECT_EQ(BatchCommand::jobThreads(o, 8, 2), 4);
    o.jobs = 2;
    EXPECT_EQ(BatchCommand::jobThreads(o, 8, 100), 4);
    o = BatchCommand::Options();
    // With 4 threads per job on 8 cores, 8 / 4 = 2 jobs run at once.
    o.threads = 4;
    EXPECT_EQ(BatchCommand::jobsAtOnce(o, 8), 2);

    // Slurm's allocation holds where the mask is whole.
    const int cores = BatchCommand::coresAvailable();
    qputenv("SLURM_CPUS_PER_TASK", "1");
    EXPECT_EQ(BatchCommand::coresAvailable(), 1);
    qputenv("SLURM_CPUS_PER_TASK", "4096");
    EXPECT_EQ(BatchCommand::coresAvailable(), cores);
    // The variable is removed again, since qputenv changes the whole test process and later tests
    // would read it.
    qunsetenv("SLURM_CPUS_PER_TASK");
}

TEST(BatchTrackLine, TheSummaryIsPlainCsv)
{
    // Frame indices are counted from 0 and printed from 1, with runs as "first-last" and parts
    // separated by spaces: 20..22 becomes "21-23", 30 becomes "31", and 32..33 becomes "33-34".
    EXPECT_EQ(BatchCommand::frameRanges({}), QString());
    EXPECT_EQ(BatchCommand::frameRanges({6}), QStringLiteral("7"));
    EXPECT_EQ(BatchCommand::frameRanges({20, 21, 22, 30, 32, 33}), QStringLiteral("21-23 31 33-34"));

    // Row a gives 250 frames in 2.0 s, so frames_per_s is 125.00 with two decimals and seconds is
    // 2.000 with three. Its unset damaged_frames is an empty cell, and its output is listed by
    // file name only ("rat,1.dot").
    BatchCommand::SummaryRow a;
    a.video = QStringLiteral("day 1/rat,1.mp4");
    a.setup = QStringLiteral("s.dot");
    a.status = BatchCommand::Status::Ok;
    a.frames = 250;
    a.seconds = 2.0;
    a.missing = QStringLiteral("31-38 40");
    a.lostItems = 1;
    a.notFound = 12;
    a.outputs = {QStringLiteral("/out/rat,1.dot")};
    BatchCommand::SummaryRow b;
    b.video = QStringLiteral("x.mp4");
    b.setup = QStringLiteral("s.dot");
    b.status = BatchCommand::Status::Failed;
    b.message = QStringLiteral("The video \"x.mp4\" could not be opened.");
    // Cells holding a comma or a quote are quoted, with inner quotes doubled, and every row ends
    // in CRLF; the failed row b leaves all its number cells empty.
    EXPECT_EQ(BatchCommand::summaryCsv({a, b}),
              QByteArray("video,setup,status,frames,frames_per_s,missing_frames,damaged_frames,lost_items,not_found_points,outputs,seconds,"
                         "message\r\n"
                         "\"day 1/rat,1.mp4\",s.dot,ok,250,125.00,31-38 40,,1,12,\"rat,1.dot\",2.000,\r\n"
                         "x.mp4,s.dot,failed,,,,,,,,,\"The video \"\"x.mp4\"\" could not be opened.\"\r\n"));

    // A batch that syncs: each video's events file and its fit, none for a refused one.
    a.syncEvents = QStringLiteral("rec.txt");
    a.syncEventsSha256 = QStringLiteral("ab12");
    a.sync = {QStringLiteral("12.345"), QStringLiteral("0.0004"), QStringLiteral("251.3"), QStringLiteral("44"),
              QStringLiteral("59"), QStringLiteral("1")};
    b.syncEvents = QStringLiteral("other.txt");
    b.syncEventsSha256 = QStringLiteral("cd34");
    // Split on '\n' only: the header, two rows, and an empty piece after the last CRLF make 4, and
    // each line keeps its '\r'.
    const QList<QByteArray> lines = BatchCommand::summaryCsv({a, b}).split('\n');
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[0].endsWith(",message,sync_events,sync_events_sha256,sync_offset_s,sync_offset_se_s,sync_drift_ppm,"
                                  "sync_drift_se_ppm,sync_matched,sync_left_out\r"))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith(",2.000,,rec.txt,ab12,12.345,0.0004,251.3,44,59,1\r")) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].endsWith("opened.\",other.txt,cd34,,,,,,\r")) << lines[2].toStdString();
}

// The README lists the command's options as its usage does: both are made from the one
// table the parser reads.
TEST(BatchTrackLine, TheReadmeListsTheOptionsOfTheTable)
{
    // The README at the source folder known at build time, not a copy made at install.
    QFile f(QStringLiteral(TOLVANE_SOURCE_DIR "/README.md"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString readme = QString::fromUtf8(f.readAll());
    const QString begin = QStringLiteral("<!-- the options of tolvane track, as its option table makes them -->\n```text\n");
    const qsizetype from = readme.indexOf(begin);
    ASSERT_GE(from, 0) << "the README's list of options is missing";
    // The block ends at the next code fence after the marker, and its text must equal
    // optionLines() byte for byte.
    const qsizetype to = readme.indexOf(QStringLiteral("```"), from + begin.size());
    ASSERT_GT(to, from);
    EXPECT_EQ(readme.mid(from + begin.size(), to - from - begin.size()).toStdString(), BatchCommand::optionLines().toStdString());
    // And the usage has them.
    EXPECT_TRUE(BatchCommand::usage().contains(BatchCommand::optionLines()));
    // Every option of the table is read as the table says.
    for (const BatchCommand::OptionSpec& o : BatchCommand::options()) {
        // A list brings its own videos and set-ups.
        QStringList line = o.name == QLatin1String("--list") ? QStringList{o.name}
                                                             : QStringList{QStringLiteral("setup.dot"), QStringLiteral("a.mp4"), o.name};
        // A value of its kind: a unit takes a word, and a warning share stays below the
        // default failing one.
        if (o.name == QLatin1String("--camera-time-unit"))
            line << QStringLiteral("ms");
        else if (o.name == QLatin1String("--camera-warn"))
            line << QStringLiteral("0.05");
        else if (o.name == QLatin1String("--threshold"))
            line << QStringLiteral("damage=0.01,0.1");
        else if (o.name == QLatin1String("--fail-on"))
            line << QStringLiteral("damage");
        else if (o.takes != BatchCommand::OptionSpec::Takes::Nothing)
            line << QStringLiteral("7");
        // The sync's other options act on events.
        if (o.name.startsWith(QLatin1String("--sync-")) && o.name != QLatin1String("--sync-events"))
            line << QStringLiteral("--sync-events") << QStringLiteral("e.csv");
        // An NWB file needs its session and subject, and the session's and subject's options
        // act on one: each is given among the others, the metadata file as a file.
        static const QStringList nwbOwn = {QStringLiteral("--nwb-metadata"), QStringLiteral("--session-start"),
                                           QStringLiteral("--session-description"), QStringLiteral("--subject-id"),
                                           QStringLiteral("--species"), QStringLiteral("--sex"), QStringLiteral("--age"),
                                           QStringLiteral("--experimenter")};
        // These options were given the value "7" above; that value is removed, and for the rest
        // the option's name goes too, since the block below gives each of them a value of its own
        // kind.
        if (nwbOwn.contains(o.name)) {
            line.removeLast();
            if (o.name == QLatin1String("--nwb-metadata")) {
                // static, so the folder and its "{}" file stay there for the parse of this line;
                // the file is made once, as only --nwb-metadata reaches here.
                static QTemporaryDir dir;
                const QString metadata = dir.filePath(QStringLiteral("m.json"));
                QFile f(metadata);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                f.write("{}\n");
                f.close();
                line << metadata;
            } else {
                line.removeLast();
            }
            line << QStringLiteral("--nwb");
        }
        // --nwb and its own options get every session and subject value, so each line lacks
        // nothing but what the option under test brings.
        if (o.name == QLatin1String("--nwb") || nwbOwn.contains(o.name))
            line << QStringLiteral("--session-description") << QStringLiteral("x") << QStringLiteral("--session-start")
                 << QStringLiteral("2026-03-01T09:30:00Z") << QStringLiteral("--experimenter") << QStringLiteral("Doe, Jane")
                 << QStringLiteral("--subject-id") << QStringLiteral("m1") << QStringLiteral("--species")
                 << QStringLiteral("Mus musculus") << QStringLiteral("--sex") << QStringLiteral("F")
                 << QStringLiteral("--age") << QStringLiteral("P90D");
        QString error;
        // The line is accepted as the table describes it; on failure the option and the parser's
        // reason are shown.
        EXPECT_TRUE(BatchCommand::parse(line, &error).has_value()) << o.name.toStdString() << ": " << error.toStdString();
    }
}
