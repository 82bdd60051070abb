// What the command finds before it tracks anything: outputs that would not fit on their
// disk, names too long for it, a summary in a place that cannot be written; a refusal
// leaves no folder behind. And what it tells without tracking: the plan (--dry-run), its
// version, a mistyped command, progress in a log.
#include "batch_track_fixture.h"

#include <cstring>

#include "datafiles/results_table.h"

#include "platform/filecheck.h"
#include "support/full_disk.h"

namespace {

QString jsonSetup(const QString& path)
{
    QString message;
    EXPECT_TRUE(SetupFile::save(path, sceneSetup(true, false, false), &message)) << message.toStdString();
    return path;
}

struct ProgramRun {
    int exitCode = -1;
    bool crashed = true;
    QString out, err;
};

ProgramRun runProgram(const QStringList& args, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(TOLVANE_EXE), args);
    ProgramRun r;
    if (!p.waitForFinished(300000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.exitCode = p.exitCode();
    r.crashed = p.exitStatus() == QProcess::CrashExit;
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

} // namespace

// Each refusal comes before any video is opened, with status 2, and the output folder
// asked for is not made: a refused batch leaves nothing behind.
TEST_F(BatchTrack, RefusalsComeBeforeTrackingAndLeaveNoFolder)
{
    const QString setup = jsonSetup(dir->filePath(QStringLiteral("checks.setup.json")));
    const QString base = dir->filePath(QStringLiteral("checks"));
    QDir().mkpath(base);
    // A name the file system takes for the video (251 + ".mp4") but not for its JSON.
    const QString longName = base + QLatin1Char('/') + QString(251, QLatin1Char('v')) + QStringLiteral(".mp4");
    ASSERT_TRUE(QFile::copy(clip, longName));
    // Permissions do not hold back the superuser; a folder of the kernel's does.
    QString locked = base + QStringLiteral("/locked");
    QDir().mkpath(locked);
    if (::geteuid() == 0)
        locked = QStringLiteral("/proc/self");
    else
        ASSERT_TRUE(QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner));

    const struct {
        QStringList videos;
        QStringList extra;
        const char* says;
    } cases[] = {
        {{longName}, {QStringLiteral("--table")}, "longer than the 255 this file system takes"},
        {{clip}, {QStringLiteral("--summary"), locked + QStringLiteral("/summary.csv")}, "nothing can be written in"},
        {{clip, moved}, {QStringLiteral("--summary"), base + QStringLiteral("/absent/summary.csv")}, "does not exist"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        const QString out = base + QStringLiteral("/new/results");
        const Outcome r = track(trackArgs(setup, c.videos, out, c.extra));
        EXPECT_EQ(r.exitCode, 2) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QLatin1String(c.says))) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains(QStringLiteral("done  "))) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains(QStringLiteral("at    "))) << r.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(base + QStringLiteral("/new"))) << "a refusal made the folder";
    }
    QFile::setPermissions(base + QStringLiteral("/locked"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Outputs that would not fit on their disk are refused before tracking, however few
// bytes the check file itself needs: the room is counted at the outputs' largest size.
TEST_F(BatchTrack, ADiskWithoutRoomForTheOutputsIsRefusedFirst)
{
    const QString setup = jsonSetup(dir->filePath(QStringLiteral("room.setup.json")));
    const QString small = dir->filePath(QStringLiteral("room-disk"));
    FullDisk disk(small);
    if (disk.how() != FullDisk::How::Tmpfs)
        GTEST_SKIP() << "no small disk can be made here: " << disk.describe();
    // The disk has 64 KB: a data file of 40 frames fits, but not at its largest size with a
    // table beside it.
    const Outcome r = track(trackArgs(setup, {clip, moved}, small + QStringLiteral("/results"), {QStringLiteral("--table")}));
    EXPECT_EQ(r.exitCode, 2) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("free, and the outputs need about"))) << r.err.toStdString();
    // The video whose estimate is the largest is named, with what its header claims.
    EXPECT_TRUE(r.err.contains(QStringLiteral("for %1 frames of %2 (its header claims %1 frames)").arg(kFrames).arg(clip)))
        << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QStringLiteral("done  "))) << r.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(small + QStringLiteral("/results")));
}

// --dry-run checks as a batch does and prints what it would write, one row a video, without
// tracking or making anything; what a batch refuses it refuses too.
TEST_F(BatchTrack, ADryRunPrintsThePlanAndTracksNothing)
{
    const QString setup = jsonSetup(dir->filePath(QStringLiteral("plan.setup.json")));
    const QString list = dir->filePath(QStringLiteral("plan.csv"));
    {
        QFile f(list);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("video,setup,start,stop\n%1,%2,,\n%3,%2,5,20\n").arg(clip, setup, moved).toUtf8());
    }
    const QString out = dir->filePath(QStringLiteral("plan-out"));
    const ProgramRun r = runProgram({QStringLiteral("track"), QStringLiteral("--list"), list, QStringLiteral("--out"), out,
                              QStringLiteral("--table"), QStringLiteral("--dry-run")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QString o = QDir(out).filePath(QStringLiteral("scene")), m = QDir(out).filePath(QStringLiteral("moved"));
    EXPECT_EQ(r.out.split(QStringLiteral("\r\n")),
              (QStringList{QStringLiteral("video,setup,start,stop,outputs"),
                           QStringLiteral("%1,%2,1,%3,%4.dot;%4.csv;%4.json;%4.done").arg(clip, setup).arg(kFrames).arg(o),
                           QStringLiteral("%1,%2,5,20,%3.dot;%3.csv;%3.json;%3.done").arg(moved, setup, m), QString()}));
    EXPECT_FALSE(QFileInfo::exists(out));

    // A batch's refusal is the dry run's.
    const ProgramRun bad = runProgram({QStringLiteral("track"), list, clip, QStringLiteral("--out"), out, QStringLiteral("--dry-run")});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_TRUE(bad.out.isEmpty()) << bad.out.toStdString();
    EXPECT_FALSE(QFileInfo::exists(out));
}

// A log (no terminal) gets a line for each video under way, with its frame, and not one a
// frame; once its frames are tracked, a line that its outputs are being written.
TEST_F(BatchTrack, ALogShowsEachVideoUnderWay)
{
    const QString setup = jsonSetup(dir->filePath(QStringLiteral("log.setup.json")));
    const QString out = dir->filePath(QStringLiteral("log-out"));
    const Outcome r = track(trackArgs(setup, {clip, moved}, out, {QStringLiteral("--jobs"), QStringLiteral("1")}));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    for (const QString& video : {clip, moved}) {
        const qsizetype lines = r.err.count(QStringLiteral("at    %1: frame ").arg(video));
        EXPECT_GE(lines, 1) << r.err.toStdString();
        EXPECT_LE(lines, 3) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QRegularExpression(QRegularExpression::escape(QStringLiteral("at    %1: frame ").arg(video))
                                                      + QStringLiteral("\\d+ of 1-%1").arg(kFrames))))
            << r.err.toStdString();
        // Once, naming the file it writes when the job told it by then.
        const QRegularExpression writing(QRegularExpression::escape(QStringLiteral("at    %1: frames 1-%2 tracked, writing the outputs").arg(video).arg(kFrames))
                                         + QStringLiteral("(: [^\n]+ \\(\\d+ %\\))?\n"));
        qsizetype told = 0;
        for (auto m = writing.globalMatch(r.err); m.hasNext(); m.next())
            ++told;
        EXPECT_EQ(told, 1) << r.err.toStdString();
    }
    // Nothing meant for a terminal.
    EXPECT_FALSE(r.err.contains(QLatin1Char('\r'))) << r.err.toStdString();
}

// On a node without a display: the version and a mistyped command answer on the terminal,
// and nothing tries to open a window.
TEST(BatchTrackLine, TheVersionAndAMistypedCommandNeedNoDisplay)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QLatin1String(name));
    const ProgramRun version = runProgram({QStringLiteral("--version")}, env);
    EXPECT_FALSE(version.crashed);
    EXPECT_EQ(version.exitCode, 0) << version.err.toStdString();
    EXPECT_EQ(version.out, QStringLiteral("tolvane %1\n").arg(ResultsTable::programVersion()));

    const ProgramRun typo = runProgram({QStringLiteral("tracks"), QStringLiteral("setup.dot"), QStringLiteral("a.mp4")}, env);
    EXPECT_FALSE(typo.crashed);
    EXPECT_EQ(typo.exitCode, 2);
    EXPECT_TRUE(typo.err.startsWith(QStringLiteral("tolvane: unknown command \"tracks\" (did you mean \"track\"?)")))
        << typo.err.toStdString();
    EXPECT_TRUE(typo.err.contains(QStringLiteral("usage: tolvane"))) << typo.err.toStdString();
}

// A list is read row by row with each set-up checked when a row first names it: a bad
// set-up stops the reading at its row, however long the list, and is told once.
TEST_F(BatchTrack, AListStopsAtItsFirstBadSetup)
{
    const QString bad = dir->filePath(QStringLiteral("bad.dot"));
    {
        QFile f(bad);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a data file\n");
    }
    QByteArray csv = "video,setup\n";
    for (int i = 0; csv.size() < FileCheck::kMaxListFileBytes - 64; ++i)
        csv += "v" + QByteArray::number(i) + ".mp4,bad.dot\n";
    const QString list = dir->filePath(QStringLiteral("long-list.csv"));
    {
        QFile f(list);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(csv);
    }
    const QString out = dir->filePath(QStringLiteral("long-list-out"));
    const ProgramRun r = runProgram({QStringLiteral("track"), QStringLiteral("--list"), list, QStringLiteral("--out"), out});
    EXPECT_EQ(r.exitCode, 2) << r.err.toStdString();
    EXPECT_EQ(r.err.count(QStringLiteral("cannot be used")), 1) << r.err.left(2000).toStdString();
    EXPECT_FALSE(QFileInfo::exists(out));

    // The reader stops at the row its caller refuses.
    int rows = 0;
    QString error;
    const auto listed = BatchCommand::parseList(csv, dir->path(), 0, 0, &error, [&rows](const BatchCommand::Entry& e) {
        ++rows;
        return !e.video.endsWith(QLatin1String("v2.mp4"));
    });
    EXPECT_FALSE(listed.has_value());
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(rows, 3);
}

// A job runs no more threads than its share of the cores, its own among them: counted in
// the job's process while it tracks (the reader reads ahead on no thread of its own).
TEST_F(BatchTrack, AJobRunsNoMoreThreadsThanItsShare)
{
    const QString setup = jsonSetup(dir->filePath(QStringLiteral("threads.setup.json")));
    const QString longer = dir->filePath(QStringLiteral("threads.mp4"));
    QString error;
    ASSERT_TRUE(TestClips::makeClip(longer, TestClips::cameraCodec(), 25.0, 20 * kFrames,
                                    [](int i) { return SampleScene::frame(layout(), i % kFrames); }, &error))
        << error.toStdString();
    // A job of dots, a border and the marker is counted too, at the share of a job alone
    // on eight cores.
    const QString several = dir->filePath(QStringLiteral("threads-several.setup.json"));
    QString message;
    ASSERT_TRUE(SetupFile::save(several, sceneSetup(true, true, true), &message)) << message.toStdString();
    for (const int share : {1, 3, 4, 8}) {
        SCOPED_TRACE(share);
        QProcess p;
        p.start(QStringLiteral(TOLVANE_EXE),
                trackArgs(share == 8 ? several : setup, {longer}, dir->filePath(QStringLiteral("threads-out-%1").arg(share)),
                          {QStringLiteral("--jobs"), QStringLiteral("1"), QStringLiteral("--threads"), QString::number(share)}));
        ASSERT_TRUE(p.waitForStarted());
        const QString children = QStringLiteral("/proc/%1/task/%1/children").arg(p.processId());
        if (!QFileInfo::exists(children))
            GTEST_SKIP() << "this system does not tell a process's children";
        int samples = 0, most = 0;
        while (!p.waitForFinished(5)) {
            for (const QByteArray& child : fileBytes(children).split(' ')) {
                if (child.trimmed().isEmpty())
                    continue;
                const qsizetype threads =
                    QDir(QStringLiteral("/proc/%1/task").arg(QString::fromLatin1(child.trimmed()))).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
                if (threads > 0) {
                    ++samples;
                    most = std::max(most, int(threads));
                }
            }
        }
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        EXPECT_GT(samples, 0);
        EXPECT_LE(most, share);
    }
}

// The plan tells what a batch will do: the stop a run will use (a stop past the video's end
// is its last frame), what --skip-existing would keep, and a name holding ';' quoted in
// the list; a video that would not open fails the plan.
TEST_F(BatchTrack, ADryRunTellsTheStopWhatAResumeKeepsAndFailsOnAVideoThatWouldNotOpen)
{
    const QString setup = jsonSetup(dir->filePath(QStringLiteral("plan2.setup.json")));
    const QString out = dir->filePath(QStringLiteral("plan2-out"));
    const QString odd = dir->filePath(QStringLiteral("plan2/a;b.mp4"));
    QDir().mkpath(QFileInfo(odd).path());
    ASSERT_TRUE(QFile::copy(clip, odd));
    const QStringList stop{QStringLiteral("--stop"), QStringLiteral("1000")};
    ASSERT_EQ(track(trackArgs(setup, {clip}, out, stop)).exitCode, 0);
    const auto plan = [&](const QStringList& videos) {
        return runProgram(trackArgs(setup, videos, out, stop + QStringList{QStringLiteral("--skip-existing"), QStringLiteral("--dry-run")}));
    };
    ProgramRun r = plan({clip, moved, odd});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QString o = QDir(out).filePath(QStringLiteral("scene")), m = QDir(out).filePath(QStringLiteral("moved"));
    const QString a = QDir(out).filePath(QStringLiteral("a;b"));
    EXPECT_EQ(r.out.split(QStringLiteral("\r\n")),
              (QStringList{QStringLiteral("video,setup,start,stop,outputs,resume"),
                           QStringLiteral("%1,%2,1,%3,%4.dot;%4.done,kept").arg(clip, setup).arg(kFrames).arg(o),
                           QStringLiteral("%1,%2,1,%3,%4.dot;%4.done,tracked").arg(moved, setup).arg(kFrames).arg(m),
                           QStringLiteral("%1,%2,1,%3,\"\"\"%4.dot\"\";\"\"%4.done\"\"\",tracked").arg(odd, setup).arg(kFrames).arg(a),
                           QString()}));

    // An output cut short: tracked again, and why.
    QFile(o + QStringLiteral(".dot")).resize(100);
    r = plan({clip});
    EXPECT_TRUE(r.out.contains(QStringLiteral(",\"tracked again: its output scene.dot is not the one recorded (100 bytes, recorded ")))
        << r.out.toStdString();

    // A video that would not open fails the plan, naming it.
    const QString broken = dir->filePath(QStringLiteral("plan2/broken.mp4"));
    {
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("no video");
    }
    r = plan({clip, broken});
    EXPECT_EQ(r.exitCode, 2) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("%1 cannot be opened").arg(broken))) << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
}

// A header's frame count is a claim: one far beyond what its file can hold (a Matroska
// duration of 10^9 frames on a file of some kilobytes) is bounded by the file's size, and
// refuses no batch for room.
TEST_F(BatchTrack, AHeaderClaimingFarMoreFramesThanItsFileHoldsIsBoundedByItsSize)
{
    const QString setup = jsonSetup(dir->filePath(QStringLiteral("claim.setup.json")));
    const QString video = dir->filePath(QStringLiteral("claim/scene.mkv"));
    QDir().mkpath(QFileInfo(video).path());
    QString error;
    ASSERT_TRUE(TestClips::makeClip(video, TestClips::cameraCodec(), 25.0, kFrames,
                                    [](int i) { return SampleScene::frame(layout(), i); }, &error))
        << error.toStdString();
    QFile f(video);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    // The segment's duration (0x4489, eight bytes of a big-endian double, in milliseconds).
    const qsizetype at = bytes.indexOf(QByteArrayLiteral("\x44\x89\x88"));
    ASSERT_GT(at, 0);
    const double ms = 4e10;  // 10^9 frames at 25 a second
    quint64 bits;
    std::memcpy(&bits, &ms, sizeof bits);
    for (int k = 0; k < 8; ++k)
        bytes[at + 3 + k] = char((bits >> (56 - 8 * k)) & 0xff);
    f.seek(0);
    f.write(bytes);
    f.close();

    const ProgramRun r = runProgram(trackArgs(setup, {video}, dir->filePath(QStringLiteral("claim-out")),
                                              {QStringLiteral("--table"), QStringLiteral("--stop"), QStringLiteral("2000000000"),
                                               QStringLiteral("--dry-run")}));
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QStringLiteral("outputs need about"))) << r.err.toStdString();
}
