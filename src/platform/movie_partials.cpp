#include "platform/movie_partials.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>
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

// Reads the record, lets `change` edit its lines, and writes it back (or removes it when
// empty), all under a lock that other running copies of the program respect.
template <typename Change>
void editRecord(Change change)
{
    if (g_record.isEmpty())
        return;
    QDir().mkpath(QFileInfo(g_record).absolutePath());
    QLockFile lock(g_record + QStringLiteral(".lock"));
    if (!lock.tryLock(2000))
        return;
    std::vector<RecordLine> lines;
    QFile in(g_record);
    if (in.open(QIODevice::ReadOnly)) {
        for (const QByteArray& raw : in.readAll().split('\n')) {
            RecordLine l;
            if (parseLine(raw, &l))
                lines.push_back(l);
        }
        in.close();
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

void note(const QString& path)
{
    const Process me = self();
    editRecord([&](std::vector<RecordLine>& lines) { lines.push_back({me, path}); });
}

void forget(const QString& path)
{
    const qint64 pid = QCoreApplication::applicationPid();
    editRecord([&](std::vector<RecordLine>& lines) {
        lines.erase(std::remove_if(lines.begin(), lines.end(),
                                   [&](const RecordLine& l) { return l.writer.pid == pid && l.path == path; }),
                    lines.end());
    });
}

int removeLeftovers()
{
    const Process me = self();
    int removed = 0;
    editRecord([&](std::vector<RecordLine>& lines) {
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
