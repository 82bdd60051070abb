// A batch killed outright (kill -9) at any moment: the summary holds every video finished
// by then, the next batch in the folder removes the temporaries the kill left, and a
// resume ends with the bytes an uninterrupted batch writes.
#include "batch_track_fixture.h"

#include "platform/atomicsave.h"

#include <fcntl.h>
#include <sys/file.h>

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

// The temporaries a killed save leaves behind are removed by the next batch in that folder,
// but never one that a live save is writing.
TEST_F(BatchTrack, TemporariesLeftByAKillAreRemovedByTheNextBatch)
{
    const QString setup = saveSetup(dir->filePath(QStringLiteral("temp.setup.json")), sceneSetup(true, false, false));
    const QString out = dir->filePath(QStringLiteral("temp-out"));
    QDir().mkpath(out);
    for (const char* name : {".tolvane-1f2e3d4c.tmp", ".tolvane-check-AbC123", ".tolvane-0badf00d.tmp"})
        rewrite(out + QLatin1Char('/') + QLatin1String(name), QByteArray(4096, 'x'));
    // A save under way holds its temporary locked.
    const QString live = out + QStringLiteral("/.tolvane-0badf00d.tmp");
    const int fd = ::open(QFile::encodeName(live).constData(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    // A file of the user's of a like name is left alone.
    rewrite(out + QStringLiteral("/.tolvane-notes.txt"), "mine");

    const Outcome r = track(trackArgs(setup, {clip}, out));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(QDir(out).entryList({QStringLiteral(".tolvane-*")}, QDir::Files | QDir::Hidden),
              (QStringList{QStringLiteral(".tolvane-0badf00d.tmp"), QStringLiteral(".tolvane-notes.txt")}));
    ::close(fd);
    EXPECT_EQ(AtomicSave::removeLeftovers(out), 1);
}

// A batch killed outright (kill -9) leaves a summary of every video finished by then, and a
// resume ends with the bytes an uninterrupted batch writes, no temporary left behind.
TEST_F(BatchTrack, AKilledBatchLeavesASummaryOfWhatFinishedAndResumesToTheSameBytes)
{
    const QString setup = saveSetup(dir->filePath(QStringLiteral("kill.setup.json")), sceneSetup(true, false, false));
    const QString whole = dir->filePath(QStringLiteral("kill-whole"));
    const QString out = dir->filePath(QStringLiteral("kill-out"));
    // Copies of the moved clip after the first video keep the batch running for a while
    // after the first video is finished, so the kill lands between two videos.
    QStringList videos{clip};
    for (int i = 0; i < 8; ++i) {
        const QString copy = dir->filePath(QStringLiteral("kill-moved-%1.mp4").arg(i));
        QFile::remove(copy);
        ASSERT_TRUE(QFile::copy(moved, copy));
        videos << copy;
    }
    videos << dropped;
    const QStringList table{QStringLiteral("--table"), QStringLiteral("--jobs"), QStringLiteral("1")};
    Outcome r = track(trackArgs(setup, videos, whole, table));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();

    // Killed as soon as the summary tells of a finished video, while the others may run. A
    // test held off the processor can look only after the whole batch has ended; the kill
    // then tests nothing, and the batch is run again into an empty folder.
    bool told = false;
    for (int attempt = 0; attempt < 10 && !told; ++attempt) {
        QDir(out).removeRecursively();
        QProcess p;
        p.start(QStringLiteral(TOLVANE_EXE), trackArgs(setup, videos, out, table));
        ASSERT_TRUE(p.waitForStarted());
        QElapsedTimer clock;
        clock.start();
        while (!told && clock.elapsed() < 120000 && p.state() == QProcess::Running) {
            if (!p.waitForFinished(5))
                for (const auto& row : summaryRows(out + QStringLiteral("/summary.csv")))
                    told = told || row.at(QStringLiteral("status")) == QStringLiteral("ok");
        }
        // Not once it has ended: QProcess then names no process, and a kill of process 0 is
        // one of the whole group, ctest and every test it runs with it.
        if (const qint64 pid = p.processId(); pid > 0)
            ::kill(pid_t(pid), SIGKILL);
        p.waitForFinished();
        if (told && p.exitStatus() != QProcess::CrashExit)
            told = false; // ended on its own between the look and the kill
    }
    ASSERT_TRUE(told) << "the summary told of no finished video while the batch ran";
    const auto rows = summaryRows(out + QStringLiteral("/summary.csv"));
    ASSERT_EQ(rows.size(), size_t(videos.size()));
    EXPECT_EQ(rows[0].at(QStringLiteral("status")), QStringLiteral("ok"));

    r = track(trackArgs(setup, videos, out, table + QStringList{QStringLiteral("--skip-existing")}));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("skip  %1").arg(clip))) << r.err.toStdString();
    for (const QString& name : QDir(whole).entryList(QDir::Files)) {
        if (name.endsWith(QLatin1String(".json")) || name == QLatin1String("summary.csv") || name.endsWith(QLatin1String(".done")))
            continue;
        EXPECT_EQ(fileBytes(out + QLatin1Char('/') + name), fileBytes(whole + QLatin1Char('/') + name)) << name.toStdString();
    }
    EXPECT_TRUE(QDir(out).entryList({QStringLiteral(".tolvane-*")}, QDir::Files | QDir::Hidden).isEmpty());
}
