#include "platform/movie_partials.h"

#include "platform/filecheck.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <sys/types.h>
#endif

namespace MoviePartials {

namespace {

QString g_record;
QStringList g_notes;

// The record notes a few partial files at a time; nothing this program writes comes near.
constexpr qint64 kMaxRecordBytes = qint64(1) << 20;

// A process: its number and, where the system tells it, the moment it started (in the
// system's clock ticks since boot), which no later process with the same number shares.
struct Process {
    qint64 pid = 0;
    qint64 started = 0;   // 0: not known
};

#if defined(Q_OS_LINUX)
// The kernel's flag of a process that has begun to exit (PF_EXITING): set the moment a
// kill takes effect, while its memory and files are still being let go, which takes a
// while for a large process.
constexpr qulonglong kExiting = 0x4;

// Fields of /proc/<pid>/stat after the command name, which may itself hold blanks and
// parentheses: the state is the first, the flags the seventh, the start time the 20th.
QList<QByteArray> statFields(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray line = f.readAll();
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return {};
    return line.mid(close + 1).simplified().split(' ');
}
#endif

Process self()
{
    Process p{QCoreApplication::applicationPid(), 0};
#if defined(Q_OS_LINUX)
    const QList<QByteArray> f = statFields(p.pid);
    if (f.size() > 19)
        p.started = f[19].toLongLong();
#endif
    return p;
}

bool runs(const Process& p)
{
    if (p.pid <= 0)
        return false;
#ifdef Q_OS_WIN
    HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(p.pid));
    if (!h)
        return GetLastError() == ERROR_ACCESS_DENIED;
    DWORD code = 0;
    const bool running = GetExitCodeProcess(h, &code) && code == STILL_ACTIVE;
    CloseHandle(h);
    return running;
#else
#if defined(Q_OS_LINUX)
    // A process that was killed still answers to its number until its parent collects
    // it, and it may take that number into the grave for as long as the parent likes; it
    // writes nothing more all the same.
    const QList<QByteArray> f = statFields(p.pid);
    if (f.size() > 19) {
        const QByteArray& state = f[0];
        if (state == "Z" || state == "X" || state == "x")
            return false;
        if (f[6].toULongLong() & kExiting)
            return false;
        return p.started == 0 || f[19].toLongLong() == p.started;
    }
#endif
    return ::kill(static_cast<pid_t>(p.pid), 0) == 0 || errno == EPERM;
#endif
}

// Only a name this program makes is ever removed, whatever the record says.
bool isPartialName(const QString& path)
{
    static const QRegularExpression pattern(QStringLiteral("^\\..+\\.\\d+\\.part$"));
    return pattern.match(QFileInfo(path).fileName()).hasMatch();
}

struct RecordLine {
    Process writer;
    QString path;
};

// A line is "<pid> <start time>" or, as older records have it, "<pid>", then a TAB and the
// path.
bool parseLine(const QByteArray& raw, RecordLine* line)
{
    const qsizetype tab = raw.indexOf('\t');
    if (tab <= 0)
        return false;
    const QList<QByteArray> who = raw.left(tab).split(' ');
    bool ok = false;
    line->writer.pid = who[0].toLongLong(&ok);
    if (!ok)
        return false;
    line->writer.started = who.size() > 1 ? who[1].toLongLong() : 0;
    line->path = QString::fromUtf8(raw.mid(tab + 1));
    return true;
}

// Moves what stands at `path` out of the way under a name of its own, without opening it:
// a pipe, a device or an over-size file there would otherwise block or exhaust every start.
void setAside(const QString& path, const QString& why)
{
    const QString aside =
        path + QStringLiteral(".set-aside-") + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddhhmmsszzz"));
    const bool moved = QFile::rename(path, aside);
    g_notes << (moved ? QStringLiteral("The record of unfinished movies \"%1\" was set aside as \"%2\": %3.")
                            .arg(path, QFileInfo(aside).fileName(), why)
                      : QStringLiteral("The record of unfinished movies \"%1\" was not read: %2.").arg(path, why));
}

// True when something stands at `path`, a dangling link included.
bool present(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// Reads the record, lets `change` edit its lines, and writes it back (or removes it when
// empty), all under a lock that other running copies of the program respect. The record
// and its lock pass the file checks first: whatever else stands under their names is set
// aside, never opened, so a start can neither hang nor run out of memory on them.
template <typename Change>
void editRecord(int lockWaitMs, Change change)
{
    if (g_record.isEmpty())
        return;
    QDir().mkpath(QFileInfo(g_record).absolutePath());
    const QString lockPath = g_record + QStringLiteral(".lock");
    if (present(lockPath)) {
        const QString why = FileCheck::whyNotAFile(lockPath);
        if (!why.isEmpty())
            setAside(lockPath, why);
    }
    QLockFile lock(lockPath);
    if (!lock.tryLock(lockWaitMs))
        return;
    std::vector<RecordLine> lines;
    if (present(g_record)) {
        QString why;
        const std::optional<QByteArray> bytes =
            FileCheck::readWhole(g_record, kMaxRecordBytes, QStringLiteral("record of unfinished movies"), &why);
        if (bytes) {
            for (const QByteArray& raw : bytes->split('\n')) {
                RecordLine l;
                if (parseLine(raw, &l))
                    lines.push_back(l);
            }
        } else {
            setAside(g_record, why);
            if (present(g_record))
                return;   // could not be moved: leave it, and write nothing over it
        }
    }
    change(lines);
    if (lines.empty()) {
        QFile::remove(g_record);
        return;
    }
    QSaveFile out(g_record);
    if (!out.open(QIODevice::WriteOnly))
        return;
    for (const RecordLine& l : lines)
        out.write(QByteArray::number(l.writer.pid) + ' ' + QByteArray::number(l.writer.started) + '\t'
                  + l.path.toUtf8() + '\n');
    out.commit();
}

} // namespace

void setRecord(const QString& recordFile)
{
    g_record = recordFile;
}

QStringList takeNotes()
{
    return std::exchange(g_notes, {});
}

void note(const QString& path)
{
    const Process me = self();
    editRecord(2000, [&](std::vector<RecordLine>& lines) { lines.push_back({me, path}); });
}

void forget(const QString& path)
{
    const qint64 pid = QCoreApplication::applicationPid();
    editRecord(2000, [&](std::vector<RecordLine>& lines) {
        lines.erase(std::remove_if(lines.begin(), lines.end(),
                                   [&](const RecordLine& l) { return l.writer.pid == pid && l.path == path; }),
                    lines.end());
    });
}

int removeLeftovers()
{
    const Process me = self();
    int removed = 0;
    // At start-up another copy of the program that holds the lock is not waited for:
    // its leftovers are removed at a later start.
    editRecord(200, [&](std::vector<RecordLine>& lines) {
        lines.erase(std::remove_if(lines.begin(), lines.end(),
                                   [&](const RecordLine& l) {
                                       const bool mine = l.writer.pid == me.pid
                                                         && (l.writer.started == 0 || me.started == 0
                                                             || l.writer.started == me.started);
                                       if (mine || runs(l.writer))
                                           return false;
                                       if (isPartialName(l.path) && QFile::remove(l.path))
                                           ++removed;
                                       return true;
                                   }),
                    lines.end());
    });
    return removed;
}

} // namespace MoviePartials
