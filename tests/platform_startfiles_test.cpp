// What the program reads at start-up passes the file checks: whatever stands under the
// name of its record of unfinished movies (a pipe, a device, an over-size file, a folder)
// is set aside with a note, never waited on or read to the end.
#include "platform/filecheck.h"
#include "platform/movie_partials.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_UNIX
struct BadRecord {
    const char* what;
    std::function<bool(const QString& path)> make;
    const char* reason;
};

// Runs the start's clean-up on its own thread; a call that waits on a pipe is released
// by opening the pipe's other end, so that the test fails instead of hanging.
bool finishesAtOnce(const QString& record)
{
    auto done = std::async(std::launch::async, [] { return MoviePartials::removeLeftovers(); });
    if (done.wait_for(std::chrono::seconds(10)) == std::future_status::ready)
        return true;
    const int fd = ::open(QFile::encodeName(record).constData(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0)
        ::close(fd);
    done.wait();
    return false;
}

TEST(StartFiles, ARecordThatIsNoPlainFileIsSetAsideAtOnce)
{
    const BadRecord cases[] = {
        {"named pipe", [](const QString& p) { return ::mkfifo(QFile::encodeName(p).constData(), 0600) == 0; },
         "it is a named pipe"},
        {"link to a device", [](const QString& p) { return QFile::link(QStringLiteral("/dev/zero"), p); },
         "it is a device"},
        {"folder", [](const QString& p) { return QDir().mkdir(p); }, "it is a folder"},
        {"over-size file",
         [](const QString& p) {
             QFile f(p);
             return f.open(QIODevice::WriteOnly) && f.resize(qint64(64) << 20);   // sparse
         },
         "it is larger than 1 MB"},
    };
    for (const BadRecord& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString record = dir.filePath(QStringLiteral("partial-movies"));
        ASSERT_TRUE(c.make(record));
        MoviePartials::setRecord(record);
        MoviePartials::takeNotes();
        EXPECT_TRUE(finishesAtOnce(record));

        const QStringList notes = MoviePartials::takeNotes();
        ASSERT_EQ(notes.size(), 1);
        EXPECT_TRUE(notes[0].contains(QLatin1String(c.reason))) << notes[0].toStdString();
        EXPECT_TRUE(notes[0].contains(QStringLiteral("set aside"))) << notes[0].toStdString();
        // Moved out of the way, kept for a look, and the record works again.
        EXPECT_FALSE(QFileInfo(record).exists() || QFileInfo(record).isSymLink());
        EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("partial-movies.set-aside-*")},
                                             QDir::AllEntries | QDir::System | QDir::Hidden)
                      .size(),
                  1);
        const QString movie = dir.filePath(QStringLiteral(".take.mov.1.part"));
        MoviePartials::note(movie);
        EXPECT_TRUE(QFileInfo(record).isFile());
        MoviePartials::forget(movie);
        EXPECT_TRUE(MoviePartials::takeNotes().isEmpty());
        MoviePartials::setRecord(QString());
    }
}

TEST(StartFiles, ALockThatIsAPipeIsSetAsideToo)
{
    QTemporaryDir dir;
    const QString record = dir.filePath(QStringLiteral("partial-movies"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(record + QStringLiteral(".lock")).constData(), 0600), 0);
    MoviePartials::setRecord(record);
    MoviePartials::takeNotes();
    EXPECT_TRUE(finishesAtOnce(record + QStringLiteral(".lock")));
    const QStringList notes = MoviePartials::takeNotes();
    ASSERT_EQ(notes.size(), 1);
    EXPECT_TRUE(notes[0].contains(QStringLiteral("it is a named pipe"))) << notes[0].toStdString();
    MoviePartials::setRecord(QString());
}
#endif

// A plain record is read as before: nothing is set aside.
TEST(StartFiles, APlainRecordIsReadAsBefore)
{
    QTemporaryDir dir;
    const QString record = dir.filePath(QStringLiteral("partial-movies"));
    const QString left = dir.filePath(QStringLiteral(".old.mov.99.part"));
    {
        QFile f(left);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QFile r(record);
        ASSERT_TRUE(r.open(QIODevice::WriteOnly));
        // A process number no process has.
        r.write("2147483600 1\t" + QFile::encodeName(left) + "\n");
    }
    MoviePartials::setRecord(record);
    MoviePartials::takeNotes();
    EXPECT_EQ(MoviePartials::removeLeftovers(), 1);
    EXPECT_FALSE(QFile::exists(left));
    EXPECT_FALSE(QFile::exists(record));
    EXPECT_TRUE(MoviePartials::takeNotes().isEmpty());
    MoviePartials::setRecord(QString());
}

} // namespace
