// What a terminal shows of `tolvane track` as it goes: the progress line redrawn in place,
// read off a pseudo-terminal as a user's terminal would get it. Once a video's frames are
// tracked the line says its outputs are being written, and never again names a frame
// still to come or a time left; the record of its outputs is the files' own.
#include "batch_track_fixture.h"

#include "batch/batch_resume.h"
#include "datafiles/results_table.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>

namespace {

using namespace BatchTrackFixture;

struct TerminalRun {
    int exitCode = -1;
    QByteArray bytes;   // what the terminal received on the program's standard error
};

// Runs the program with its standard error on a pseudo-terminal (its standard output
// goes nowhere) and reads all it writes there until the last writer closes it.
TerminalRun runOnTerminal(const QStringList& args)
{
    TerminalRun run;
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
        return run;
    }
    // Bytes as the program wrote them: no "\r\n" for its "\n".
    termios mode {};
    if (tcgetattr(slave, &mode) == 0) {
        mode.c_oflag &= ~tcflag_t(OPOST);
        tcsetattr(slave, TCSANOW, &mode);
    }
    fcntl(master, F_SETFD, FD_CLOEXEC);
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setChildProcessModifier([slave] { dup2(slave, STDERR_FILENO); });
    p.start(QStringLiteral(TOLVANE_EXE), args);
    ::close(slave);
    if (!p.waitForStarted()) {
        ::close(master);
        ADD_FAILURE() << "the program did not start";
        return run;
    }
    // The terminal is read until every process that had it (the command and its jobs)
    // closed it: the master then reads EIO.
    for (;;) {
        pollfd fd{master, POLLIN, 0};
        if (poll(&fd, 1, 100) < 0 && errno != EINTR)
            break;
        if (fd.revents == 0) {
            if (p.state() == QProcess::NotRunning && p.waitForFinished(0))
                continue;
            continue;
        }
        char buf[4096];
        const ssize_t n = ::read(master, buf, sizeof(buf));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        run.bytes.append(buf, n);
    }
    ::close(master);
    if (!p.waitForFinished(300000)) {
        p.kill();
        p.waitForFinished();
        ADD_FAILURE() << "the program did not finish";
        return run;
    }
    run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return run;
}

// The progress lines drawn, in order: each is drawn after a carriage return and an erase
// of the line, and ends where the next drawing or erasing starts (a line of the program's
// own ends with a line feed).
QStringList drawnLines(const QByteArray& bytes)
{
    QStringList lines;
    const QRegularExpression drawn(QStringLiteral("\r\x1b\\[K([^\r\n\x1b]+)(?=\r)"));
    for (auto m = drawn.globalMatch(QString::fromLocal8Bit(bytes)); m.hasNext();)
        lines << m.next().captured(1);
    return lines;
}

QString joined(const QStringList& lines)
{
    return lines.join(QLatin1Char('\n'));
}

} // namespace

// One video and then two at once: the line tells the writing as soon as the frames are
// tracked, and from then on shows every frame tracked with no time left; the program's
// own lines are whole lines beside it.
TEST_F(BatchTrack, TheTerminalsLineTellsTheWritingToTheEnd)
{
    QString message;
    const QString setup = dir->filePath(QStringLiteral("tty.setup.json"));
    ASSERT_TRUE(SetupFile::save(setup, sceneSetup(true, true, true), &message)) << message.toStdString();
    struct Case {
        const char* name;
        QStringList videos;
        QStringList more;
    };
    const Case cases[] = {
        {"one video, tables", {clip}, {QStringLiteral("--table")}},
        {"two videos at once", {clip, moved}, {QStringLiteral("--table"), QStringLiteral("--jobs"), QStringLiteral("2")}},
        {"no tables", {clip}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString out = dir->filePath(QStringLiteral("tty-") + QString::number(&c - cases));
        const TerminalRun r = runOnTerminal(trackArgs(setup, c.videos, out, c.more));
        const QString text = QString::fromLocal8Bit(r.bytes);
        ASSERT_EQ(r.exitCode, 0) << text.toStdString();
        const QStringList lines = drawnLines(r.bytes);
        ASSERT_FALSE(lines.isEmpty()) << text.toStdString();
        const qsizetype total = qsizetype(kFrames) * c.videos.size();
        const QString all = QStringLiteral("%1 of %1 frames").arg(total);
        // The first line that tells the writing, and every line after it: all frames
        // tracked, nothing left to wait for.
        qsizetype writing = -1;
        for (qsizetype i = 0; i < lines.size(); ++i)
            if (lines[i].contains(QStringLiteral("writing"))) {
                writing = i;
                break;
            }
        ASSERT_GE(writing, 0) << joined(lines).toStdString();
        for (qsizetype i = 0; i < lines.size(); ++i) {
            EXPECT_FALSE(lines[i].contains(QStringLiteral("0:00 left")) && lines[i].contains(all)) << lines[i].toStdString();
            if (i >= writing && c.videos.size() == 1) {
                EXPECT_TRUE(lines[i].startsWith(all)) << joined(lines).toStdString();
                EXPECT_FALSE(lines[i].contains(QStringLiteral("left"))) << joined(lines).toStdString();
            }
        }
        // The line is gone before the closing counts, which stand on a line of their own.
        EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("(\n|\r\x1b\\[K)tolvane track: [^\r\x1b]*\n$"))))
            << text.toStdString();
    }
}

// The record that vouches for a video's outputs gives each file's size and SHA-256 as the
// files hold them now, whether the job hashed them as it wrote them or not; and a resume
// keeps them by it.
TEST_F(BatchTrack, TheRecordGivesTheFilesOwnHashes)
{
    QString message;
    const QString setup = dir->filePath(QStringLiteral("record.setup.json"));
    ASSERT_TRUE(SetupFile::save(setup, sceneSetup(true, true, true), &message)) << message.toStdString();
    for (const QStringList& more : {QStringList{QStringLiteral("--table")}, QStringList{}}) {
        SCOPED_TRACE(more.join(QLatin1Char(' ')).toStdString());
        const QString out = dir->filePath(QStringLiteral("record") + QString::number(more.size()));
        const Outcome r = track(trackArgs(setup, {clip}, out, more));
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        const QStringList records = QDir(out).entryList({QStringLiteral("*.done*")}, QDir::Files);
        ASSERT_EQ(records.size(), 1) << QDir(out).entryList().join(QLatin1Char(' ')).toStdString();
        QFile f(QDir(out).filePath(records.first()));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QJsonObject rec = QJsonDocument::fromJson(f.readAll()).object();
        const QJsonArray outputs = rec.value(QStringLiteral("outputs")).toArray();
        // Dots, border, marker, and with tables each one's CSV and JSON.
        EXPECT_EQ(outputs.size(), more.isEmpty() ? 3 : 9) << QJsonDocument(rec).toJson().toStdString();
        for (const QJsonValue& v : outputs) {
            const QJsonObject o = v.toObject();
            const QString path = QDir(out).filePath(o.value(QStringLiteral("file")).toString());
            QString why;
            const std::optional<BatchResume::FileMark> now = BatchResume::markOf(path, &why);
            ASSERT_TRUE(now) << why.toStdString();
            EXPECT_EQ(o.value(QStringLiteral("sha256")).toString(), now->sha256) << path.toStdString();
            EXPECT_EQ(o.value(QStringLiteral("size")).toDouble(), double(now->size)) << path.toStdString();
        }
        const Outcome again = track(trackArgs(setup, {clip}, out, more + QStringList{QStringLiteral("--skip-existing")}));
        ASSERT_EQ(again.exitCode, 0) << again.err.toStdString();
        EXPECT_TRUE(again.err.contains(QStringLiteral("skip  ") + clip)) << again.err.toStdString();
    }
}
