// The command line of `tolvane track` and the process that runs its jobs. Each video is
// tracked by a process of its own: its memory is that of one run and goes with it, and a
// stop ends every job at once without any of them leaving a file half written.
#include "app/batch_command.h"

#include "app/batch_job.h"
#include "app/batch_setup.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace BatchCommand {

namespace {

// The first argument that sends the program here instead of to its window; handles compares
// argv[1] with it.
const char* const kCommand = "track";

// Writes one line on standard error and flushes it at once, so each line is out before the next
// bar or line is drawn.
void say(const QString& line)
{
    const QByteArray bytes = line.toLocal8Bit() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

int coresAvailable()
{
    // The cores this process may run on: a batch scheduler's allocation, not the machine's.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    // If the affinity cannot be read, the count of online processors is used, and one if even that
    // fails.
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? int(n) : 1;
}

// Stores a whole number of at least 1 in value. On text that is not a number, or on 0 or below, it
// returns false and leaves value as it was.
bool positive(const QString& text, int32_t* value)
{
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok || v < 1)
        return false;
    *value = v;
    return true;
}

// ---------------------------------------------------------------------------------------
// Stopping on a signal: the handler only writes the signal's number into a pipe that the
// job loop watches.

int g_signalPipe[2] = {-1, -1};

// Only write and errno are touched here, so the handler may run at any point of the loop.
// Restoring errno keeps the interrupted call's own error. The pipe is non-blocking, so a full pipe
// drops the byte instead of stopping the handler.
void onSignal(int sig)
{
    const int saved = errno;
    const unsigned char b = static_cast<unsigned char>(sig);
    [[maybe_unused]] const ssize_t n = write(g_signalPipe[1], &b, 1);
    errno = saved;
}

// Without the pipe no handler is set, and SIGINT and SIGTERM keep their default action. sa_flags
// stays zero, so poll and waitpid return EINTR on a signal, which the loops below retry.
void catchStops()
{
    if (pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

// ---------------------------------------------------------------------------------------
// The jobs

struct Running {
    pid_t pid = -1;
    int out = -1;  // the job's lines
    int index = 0; // its video
    // Bytes read after the last whole line; they wait here until their newline comes.
    QByteArray pending;
    QString result;  // its "done" or "error" line
    // The job's "note" lines, shown when the job is finished.
    QStringList notes;
    // The number of the job's last "progress" line.
    int32_t frame = 0;
};

// done counts the videos whose job ended with a "done" line. failed counts every other end: a
// missing file, a job that could not start, or a bad exit. frames sums the frame counts of the
// done lines.
struct Totals {
    int done = 0, failed = 0;
    int64_t frames = 0;
};

// Draws a one-line bar on standard error only when it is a terminal; the lines of line() are
// written either way.
class Progress {
public:
    Progress(int videos, int32_t start) : m_videos(videos), m_start(start), m_tty(isatty(STDERR_FILENO))
    {
        m_clock.start();
    }

    // A line of its own, above the bar; the bar comes back with the next update.
    void line(const QString& text)
    {
        clear();
        say(text);
        m_lastDraw.invalidate();
    }

    // Counts each running job's frames from the start frame. With start 1 and last progress 10
    // that is 10 frames; a job still at start - 1 adds 0.
    void update(const Totals& t, const std::vector<Running>& running)
    {
        m_totals = t;
        m_runningFrames = 0;
        for (const Running& r : running)
            m_runningFrames += std::max(0, r.frame - m_start + 1);
        draw();
    }

    // "\r\033[K" returns to the line's start and erases it. This is done only when a bar is on
    // screen.
    void clear()
    {
        if (m_tty && m_shown) {
            std::fputs("\r\033[K", stderr);
            std::fflush(stderr);
            m_shown = false;
        }
    }

private:
    void draw()
    {
        if (!m_tty)
            return;
        // Draws at most once every 200 ms. line() invalidates this timer, so the bar comes back on
        // the very next update.
        if (m_lastDraw.isValid() && m_lastDraw.elapsed() < 200)
            return;
        m_lastDraw.start();
        constexpr int kWidth = 30;
        const int finished = m_totals.done + m_totals.failed;
        // With 5 of 12 videos finished: 30 * 5 / 12 = 12 '#' and 18 '.'.
        const int filled = m_videos > 0 ? kWidth * finished / m_videos : kWidth;
        // A floor of a millisecond keeps the rate finite right after the start.
        const double seconds = std::max(1e-3, double(m_clock.nsecsElapsed()) / 1e9);
        const int64_t frames = m_totals.frames + m_runningFrames;
        const QString bar = QStringLiteral("[%1%2] %3/%4 videos, %5 frames, %6 frames/s")
                                .arg(QString(filled, QLatin1Char('#')), QString(kWidth - filled, QLatin1Char('.')))
                                .arg(finished)
                                .arg(m_videos)
                                .arg(frames)
                                .arg(double(frames) / seconds, 0, 'f', 0);
        std::fputs(("\r\033[K" + bar.toLocal8Bit()).constData(), stderr);
        std::fflush(stderr);
        m_shown = true;
    }

    int m_videos;
    int32_t m_start;
    // Whether standard error is a terminal; when it is not, the bar is never drawn.
    bool m_tty;
    // Whether a bar is on screen, so clear() erases only a line the bar drew.
    bool m_shown = false;
    Totals m_totals;
    int64_t m_runningFrames = 0;
    QElapsedTimer m_clock, m_lastDraw;
};

// Closes every descriptor from `first` on.
void closeFrom(int first)
{
    // close_range closes every descriptor from first up. Where it fails, each number is closed up
    // to the open-file limit, or 1024 when that is unknown.
    if (close_range(unsigned(first), ~0U, 0) == 0)
        return;
    const long last = sysconf(_SC_OPEN_MAX);
    for (long fd = first; fd < (last > 0 ? last : 1024); ++fd)
        close(int(fd));
}

// A job is a copy of this process, made with fork and never started anew: starting the
// program loads its libraries again (some 150 with the video library's), which took a
// third of a second per video, longer than tracking a short video.
bool startJob(const Options& o, const QString& video, const QString& output, int threads, Running* r)
{
    // The write end becomes the job's standard output; the read end stays with the command.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    // Stops are held while the copy is made: in the copy a stop held then ends the job as
    // any stop does, rather than running the command's handler there; the command takes
    // it once they are let through again.
    sigset_t stops, before;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigprocmask(SIG_BLOCK, &stops, &before);
    // Nothing the command has buffered may be written twice.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // The job: its lines go into the pipe; the command's other descriptors (the other
        // jobs' pipes, the signal pipe) are not its own.
        if (dup2(fds[1], STDOUT_FILENO) < 0)
            _exit(1);
        // Standard input, output and error stay. Standard error is shared, so what the job writes
        // there reaches the terminal directly.
        closeFrom(STDERR_FILENO + 1);
        signal(SIGINT, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        sigprocmask(SIG_SETMASK, &before, nullptr);
        // The job gets the command's options for this video and its share of the cores.
        BatchJob::Job j;
        j.setup = o.setup;
        j.video = video;
        j.output = output;
        j.start = o.start;
        j.stop = o.stop;
        j.threads = threads;
        int status = 1;
        // Whatever happens in the job ends here: the command's loop is not the job's.
        try {
            status = BatchJob::run(j);
            // The table is written only after a run that succeeded.
            if (status == 0 && o.results.table) {
                QString why;
                QStringList notes;
                const bool ok = BatchResults::write(video, output, o.results, &why, &notes);
                for (const QString& note : notes)
                    std::printf("note %s\n", qPrintable(note));
                if (!ok) {
                    std::printf("error the table could not be written: %s\n", qPrintable(why));
                    status = 1;
                }
            }
        } catch (...) {
        }
        // _exit does not flush stdio buffers, so the job's last lines are pushed into the pipe
        // first.
        std::fflush(stdout);
        // The command's exit handlers and static objects are the command's.
        _exit(status);
    }
    // fork's errno is kept before sigprocmask can change it; runJobs reads it through strerror.
    const int err = errno;
    sigprocmask(SIG_SETMASK, &before, nullptr);
    // With the command's write end closed, the job holds the only writer. The read end then
    // reaches end of file when the job ends.
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        errno = err;
        return false;
    }
    r->pid = pid;
    r->out = fds[0];
    return true;
}

// Reads what the job wrote; false at its end.
bool readJob(Running& r)
{
    char buf[4096];
    // poll reported the pipe ready. EINTR and EAGAIN leave the job running and it is read again on
    // the next pass.
    const ssize_t n = read(r.out, buf, sizeof(buf));
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return true;
    // A read of 0 is end of file; any other error also ends the job's reading.
    if (n <= 0)
        return false;
    r.pending.append(buf, int(n));
    int nl;
    // Only whole lines are taken. With pending "progress 12\nprog", the frame becomes 12 and
    // "prog" waits for the rest.
    while ((nl = int(r.pending.indexOf('\n'))) >= 0) {
        const QString line = QString::fromUtf8(r.pending.left(nl));
        r.pending.remove(0, nl + 1);
        // mid(9) skips "progress ", mid(5) skips "note ". A result line keeps its prefix, and a
        // later one replaces an earlier one.
        if (line.startsWith(QLatin1String("progress ")))
            r.frame = line.mid(9).toInt();
        else if (line.startsWith(QLatin1String("note ")))
            r.notes << line.mid(5);
        else if (line.startsWith(QLatin1String("done ")) || line.startsWith(QLatin1String("error ")))
            r.result = line;
    }
    return true;
}

// From "done 300 10 0 1" this gives 300 frames, 30.0 frames/s, 0 missing and 1 damaged. A missing
// field reads as an empty string, or 0 for the counts.
QString doneLine(const QString& video, const QString& result, const QString& output)
{
    // done FRAMES SECONDS MISSING DAMAGED
    const QStringList f = result.split(QLatin1Char(' '));
    const int frames = f.value(1).toInt();
    const double seconds = f.value(2).toDouble();
    // With no time, or a time of 0, the rate shows as "-".
    const QString fps = seconds > 0 ? QString::number(frames / seconds, 'f', 1) : QStringLiteral("-");
    return QStringLiteral("done  %1: %2 frames, %3 frames/s, %4 missing, %5 damaged -> %6")
        .arg(video)
        .arg(frames)
        .arg(fps, f.value(3), f.value(4), QDir::toNativeSeparators(output));
}

int runJobs(const Options& o, const QStringList& outputs)
{
    catchStops();
    Progress progress(int(o.videos.size()), o.start);
    Totals totals;
    std::vector<Running> running;
    int next = 0;
    const int cores = coresAvailable();
    // --jobs, when given, sets the number of jobs; otherwise there is one per available core.
    const int jobs = o.jobs > 0 ? o.jobs : cores;
    // Each job's share of the cores, while as many jobs run as there are videos for.
    const int threads = std::max(1, cores / std::max(1, std::min(jobs, int(o.videos.size()))));
    int stopSignal = 0;

    // Closes the job's pipe and reaps it, retrying when a signal interrupts waitpid. The job's
    // notes come first, then its result line.
    auto finish = [&](Running& r) {
        close(r.out);
        int status = 0;
        while (waitpid(r.pid, &status, 0) < 0 && errno == EINTR) {
        }
        const QString& video = o.videos[r.index];
        for (const QString& note : r.notes)
            progress.line(QStringLiteral("note  %1: %2").arg(video, note));
        // A job counts as tracked only if it exited with status 0 and its result is a "done" line;
        // an exit of 0 without one fails.
        const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && r.result.startsWith(QLatin1String("done "));
        if (ok) {
            ++totals.done;
            totals.frames += r.result.section(QLatin1Char(' '), 1, 1).toLongLong();
            progress.line(doneLine(video, r.result, outputs[r.index]));
        } else {
            ++totals.failed;
            // The job's own error text is preferred. Otherwise the reason comes from the signal
            // that ended it, or the lack of any result.
            QString why = r.result.startsWith(QLatin1String("error ")) ? r.result.mid(6) : QString();
            if (why.isEmpty())
                why = WIFSIGNALED(status) ? QStringLiteral("its job ended on signal %1").arg(WTERMSIG(status))
                                          : QStringLiteral("its job ended without a result");
            progress.line(QStringLiteral("error %1: %2").arg(video, why));
        }
    };

    while (!stopSignal && (next < o.videos.size() || !running.empty())) {
        // Fills the free slots. A video that is missing, or whose job cannot start, takes no slot,
        // and the next video is tried at once.
        while (!stopSignal && int(running.size()) < jobs && next < o.videos.size()) {
            const int i = next++;
            if (!QFileInfo::exists(o.videos[i])) {
                ++totals.failed;
                progress.line(QStringLiteral("error %1: no such file").arg(o.videos[i]));
                continue;
            }
            Running r;
            r.index = i;
            // Start - 1 makes the job count 0 frames until its first progress line.
            r.frame = o.start - 1;
            if (!startJob(o, o.videos[i], outputs[i], threads, &r)) {
                ++totals.failed;
                progress.line(QStringLiteral("error %1: its job could not be started: %2")
                                  .arg(o.videos[i], QString::fromLocal8Bit(std::strerror(errno))));
                continue;
            }
            running.push_back(std::move(r));
        }
        // Nothing runs only when every video left failed before it could start, so there is
        // nothing to wait for.
        if (running.empty())
            break;

        std::vector<pollfd> fds;
        // Slot 0 is the signal pipe and job k sits at slot k + 1. When the pipe was never made its
        // descriptor is -1, which poll passes over.
        fds.push_back({g_signalPipe[0], POLLIN, 0});
        for (const Running& r : running)
            fds.push_back({r.out, POLLIN, 0});
        // A signal interrupts the wait; its byte is in the pipe by the next one.
        if (poll(fds.data(), nfds_t(fds.size()), 200) < 0)
            continue;
        // A stop takes precedence over the jobs' output: the loop ends with the jobs still
        // running, for the stop below.
        if (fds[0].revents & POLLIN) {
            unsigned char b = 0;
            if (read(g_signalPipe[0], &b, 1) == 1)
                stopSignal = b;
            break;
        }
        // The loop walks backwards, so erasing job k leaves the jobs before it at their places and
        // in line with fds[k + 1].
        for (size_t k = running.size(); k-- > 0;) {
            if (!(fds[k + 1].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            if (!readJob(running[k])) {
                finish(running[k]);
                running.erase(running.begin() + ptrdiff_t(k));
            }
        }
        // The bar is refreshed after every wait, so a run without output still updates it at least
        // every 200 ms.
        progress.update(totals, running);
    }

    if (stopSignal) {
        // Every job stops now; a job that is writing its file finishes that file first, so
        // no output is ever left half written.
        for (const Running& r : running)
            kill(r.pid, SIGTERM);
        // Each job is reaped before the command ends, so none is left behind unwaited.
        for (Running& r : running) {
            close(r.out);
            while (waitpid(r.pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
        progress.clear();
        say(QStringLiteral("tolvane track: stopped; %1 of %2 videos were tracked")
                .arg(totals.done)
                .arg(o.videos.size()));
        // Ended by the signal, as the shell or the scheduler that sent it expects.
        signal(stopSignal, SIG_DFL);
        // With the default action restored, raise ends the command by the same signal. 128 + the
        // signal's number, 130 for SIGINT, is the shell's status for such an end and is returned
        // only if raise comes back.
        raise(stopSignal);
        return 128 + stopSignal;
    }
    progress.clear();
    say(QStringLiteral("tolvane track: %1 of %2 videos tracked%3")
            .arg(totals.done)
            .arg(o.videos.size())
            .arg(totals.failed ? QStringLiteral(", %1 failed").arg(totals.failed) : QString()));
    // Status 1 when any video failed, 0 when all were tracked.
    return totals.failed ? 1 : 0;
}

// Shows the error, the usage's first line and a pointer to --help, and gives status 2 for a bad
// command line.
int badLine(const QString& error)
{
    say(QStringLiteral("tolvane track: ") + error);
    say(usage().section(QLatin1Char('\n'), 0, 0));
    say(QStringLiteral("(tolvane track --help tells more)"));
    return 2;
}

int command(int argc, char** argv)
{
    QStringList args;
    // argv[0] is the program and argv[1] the command name, so the arguments begin at index 2,
    // decoded as local file names.
    for (int i = 2; i < argc; ++i)
        args << QFile::decodeName(argv[i]);
    QString error;
    const std::optional<Options> o = parse(args, &error);
    if (!o)
        return badLine(error);
    if (o->help) {
        const QByteArray text = usage().toLocal8Bit() + '\n';
        std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
        return 0;
    }
    if (!QFileInfo(o->out).isDir()) {
        say(QStringLiteral("tolvane track: --out %1: no such folder").arg(o->out));
        return 2;
    }
    QString message;
    const std::optional<BatchSetup::Setup> setup = BatchSetup::read(o->setup, &message);
    if (!setup) {
        say(QStringLiteral("tolvane track: ") + message);
        return 2;
    }
    // Name clashes among the videos are refused before any output is compared with the inputs.
    if (const QString clash = collidingOutputs(o->videos, setup->extension); !clash.isEmpty()) {
        say(QStringLiteral("tolvane track: ") + clash);
        return 2;
    }
    // An output never replaces one of the command's own inputs.
    QHash<QString, QString> inputs;
    // Keyed by absolute path, so two spellings of the same file match. The value keeps the name as
    // given, for the message.
    inputs.insert(QFileInfo(o->setup).absoluteFilePath(), o->setup);
    for (const QString& v : o->videos)
        inputs.insert(QFileInfo(v).absoluteFilePath(), v);
    if (!o->results.syncEvents.isEmpty())
        inputs.insert(QFileInfo(o->results.syncEvents).absoluteFilePath(), o->results.syncEvents);
    QStringList outputs;
    for (const QString& v : o->videos) {
        outputs << outputPath(o->out, v, setup->extension);
        QStringList written{outputs.last()};
        if (o->results.table)
            written << BatchResults::tablePath(outputs.last()) << BatchResults::jsonPath(outputs.last());
        for (const QString& w : written)
            if (const auto in = inputs.constFind(QFileInfo(w).absoluteFilePath()); in != inputs.constEnd()) {
                say(QStringLiteral("tolvane track: the output of %1 would replace %2").arg(v, in.value()));
                return 2;
            }
    }
    // Shows each setting the set-up file lacked and that was taken from a default, before any job
    // starts.
    for (const QString& note : BatchSetup::defaultsTaken(*setup))
        say(QStringLiteral("note  ") + note);
    return runJobs(*o, outputs);
}

} // namespace

bool handles(int argc, char** argv)
{
    // Only an exact "track" as the first argument selects this command.
    return argc >= 2 && std::strcmp(argv[1], kCommand) == 0;
}

int main(int argc, char** argv)
{
    return command(argc, argv);
}

QString usage()
{
    // The first line is the synopsis; badLine shows that line alone.
    return QStringLiteral(
        "usage: tolvane track SETUP VIDEO... [--out DIR] [--start N] [--stop N] [--jobs N]\n"
        "                     [--table] [--sync-events FILE [--sync-column NAME]]\n"
        "\n"
        "Tracks each VIDEO with the set-up saved in SETUP, without a window, and writes\n"
        "DIR/NAME.EXT: NAME is the video's file name without its extension, EXT the\n"
        "set-up's, and the file is the one \"Save tracked data\" writes after the same run\n"
        "in the tracking window.\n"
        "\n"
        "  SETUP       a data file the program saved: .dot (dots), .are (areas), .bor (a\n"
        "              straight border) or .led (the light marker). Its settings and its\n"
        "              items in its first tracked frame are placed on the start frame of\n"
        "              each video as a user would place them; areas take their reference\n"
        "              pictures from that frame of each video. A file that lacks what a run\n"
        "              needs (a curved border's nodes, a dot's first position) is refused.\n"
        "  --out DIR   folder of the outputs (default: the current folder); an output is\n"
        "              replaced whole, or not at all.\n"
        "  --start N   first frame of each run (default 1)\n"
        "  --stop N    last frame of each run (default: each video's last frame)\n"
        "  --jobs N    videos tracked at once (default: the cores this process may use)\n"
        "  --table     also DIR/NAME.csv, the results as a table on each frame's own time,\n"
        "              and DIR/NAME.json, the video, set-up and sync behind it\n"
        "  --sync-events FILE\n"
        "              a recording's event times (one a line, or a column of a CSV or\n"
        "              text export): the light marker's flashes are fitted to them and\n"
        "              the table gets time_rec_s; a fit that does not hold fails the video\n"
        "  --sync-column NAME\n"
        "              the column of FILE that holds the event times, by its header\n"
        "  --          the arguments after it are files, even when they begin with '-'\n"
        "\n"
        "Two videos whose outputs would have the same name (a.mp4 and A.avi), or an output\n"
        "that would replace an input, are refused before anything is tracked. A video whose\n"
        "frames differ in size from the set-up's is not tracked. A line per video on\n"
        "standard error tells how it went; a video that cannot be tracked gets its own\n"
        "error line and the others go on.\n"
        "SIGINT or SIGTERM stops every job at once and leaves no output half written.\n"
        "\n"
        "Exit status: 0 every video tracked, 1 some failed, 2 a bad command line or set-up.");
}

std::optional<Options> parse(const QStringList& args, QString* error)
{
    Options o;
    QStringList positional;
    bool filesOnly = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        // After "--" every argument is a file. A lone "-" and anything not starting with '-' are
        // files too. The first file is the set-up and the rest are videos.
        if (filesOnly || !a.startsWith(QLatin1Char('-')) || a == QLatin1String("-")) {
            positional << a;
            continue;
        }
        if (a == QLatin1String("--")) {
            filesOnly = true;
            continue;
        }
        // --help returns at once: any options before it are kept, and nothing after it is read or
        // checked.
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            o.help = true;
            return o;
        }
        QString name = a, value;
        bool hasValue = false;
        // "--jobs=4" gives name "--jobs" and value "4"; without '=' the value is the next
        // argument.
        if (const qsizetype eq = a.indexOf(QLatin1Char('=')); eq > 0) {
            name = a.left(eq);
            value = a.mid(eq + 1);
            hasValue = true;
        }
        // The whole argument is compared here, so "--table=x" falls through to the check below as
        // an unknown name.
        if (a == QLatin1String("--table")) {
            o.results.table = true;
            continue;
        }
        const QStringList known = {QStringLiteral("--out"), QStringLiteral("--start"), QStringLiteral("--stop"),
                                   QStringLiteral("--jobs"), QStringLiteral("--sync-events"),
                                   QStringLiteral("--sync-column")};
        if (!known.contains(name)) {
            *error = QStringLiteral("unknown option %1").arg(a);
            return std::nullopt;
        }
        if (!hasValue) {
            if (i + 1 >= args.size()) {
                *error = QStringLiteral("%1 needs a value").arg(name);
                return std::nullopt;
            }
            // The next argument is taken as the value, whatever it begins with.
            value = args[++i];
        }
        if (name == QLatin1String("--out")) {
            if (value.isEmpty()) {
                *error = QStringLiteral("--out needs a folder");
                return std::nullopt;
            }
            o.out = value;
            continue;
        }
        if (name == QLatin1String("--sync-events") || name == QLatin1String("--sync-column")) {
            if (value.isEmpty()) {
                *error = QStringLiteral("%1 needs a value").arg(name);
                return std::nullopt;
            }
            (name == QLatin1String("--sync-events") ? o.results.syncEvents : o.results.syncColumn) = value;
            continue;
        }
        // Only --start, --stop and --jobs reach here, and each needs a whole number of at least 1.
        int32_t n = 0;
        if (!positive(value, &n)) {
            *error = QStringLiteral("%1 needs a whole number from 1 up, not \"%2\"").arg(name, value);
            return std::nullopt;
        }
        if (name == QLatin1String("--start"))
            o.start = n;
        else if (name == QLatin1String("--stop"))
            o.stop = n;
        else
            o.jobs = n;
    }
    if (positional.size() < 2) {
        *error = positional.isEmpty() ? QStringLiteral("a set-up and at least one video are needed")
                                      : QStringLiteral("at least one video is needed");
        return std::nullopt;
    }
    // A --stop of 0 or below is not compared here; one that is given must not lie before --start.
    if (o.stop > 0 && o.stop < o.start) {
        *error = QStringLiteral("--stop %1 lies before --start %2").arg(o.stop).arg(o.start);
        return std::nullopt;
    }
    if (!o.results.syncColumn.isEmpty() && o.results.syncEvents.isEmpty()) {
        *error = QStringLiteral("--sync-column needs --sync-events");
        return std::nullopt;
    }
    // The fit goes into the table: the events ask for one.
    o.results.table = o.results.table || !o.results.syncEvents.isEmpty();
    // The first file is the set-up and every other one a video.
    o.setup = positional.takeFirst();
    o.videos = positional;
    return o;
}

QString outputPath(const QString& outDir, const QString& video, const QString& extension)
{
    // completeBaseName keeps everything but the last suffix: "dir/a.b.mp4" with ".dot" becomes
    // OUT/a.b.dot.
    return QDir(outDir).filePath(QFileInfo(video).completeBaseName() + extension);
}

QString collidingOutputs(const QStringList& videos, const QString& extension)
{
    QHash<QString, QString> seen;
    for (const QString& v : videos) {
        // Names are case-folded, so a.mp4 and A.avi both give a.dot and clash. The first clash
        // found is reported; the result is empty when there is none.
        const QString key = (QFileInfo(v).completeBaseName() + extension).toCaseFolded();
        if (const auto it = seen.constFind(key); it != seen.constEnd())
            return QStringLiteral("%1 and %2 would both be written as %3: give videos of different names, or track "
                                  "them in separate runs into different folders")
                .arg(it.value(), v, QFileInfo(v).completeBaseName() + extension);
        seen.insert(key, v);
    }
    return QString();
}

} // namespace BatchCommand
