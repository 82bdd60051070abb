// The command line of `tolvane track` and the process that runs its jobs. Each video is
// tracked by a process of its own: its memory is that of one run and goes with it, and a
// stop ends every job at once without any of them leaving a file half written.
#include "batch/batch_command.h"

#include "batch/batch_job.h"
#include "batch/batch_plan.h"
#include "batch/batch_resume.h"
#include "batch/batch_setup.h"
#include "batch/batch_sync.h"
#include "batch/job_protocol.h"
#include "datafiles/results_table.h"
#include "platform/atomicsave.h"
#include "platform/filecheck.h"
#include "platform/movie.h"
#include "platform/movie_header.h"
#include "platform/movie_log.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QThreadPool>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace BatchCommand {

namespace {

const char* const kCommand = "track";
const char* const kSummaryName = "summary.csv";

void say(const QString& line)
{
    const QByteArray bytes = line.toLocal8Bit() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

QString systemReason(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

bool positive(const QString& text, int32_t* value)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (!ok || v < 1)
        return false;
    *value = v;
    return true;
}

// A number as the line gives it: "." for decimals, whatever the locale.
std::optional<double> decimal(const QString& text)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

bool namesAnOption(const QString& arg)
{
    const QString name = arg.section(QLatin1Char('='), 0, 0);
    for (const OptionSpec& o : options()) {
        const bool named = arg == o.name || (!o.alias.isEmpty() && arg == o.alias);
        if (named || (o.takes != OptionSpec::Takes::Nothing && name == o.name))
            return true;
    }
    return false;
}

const OptionSpec* optionNamed(const QString& name)
{
    for (const OptionSpec& o : options())
        if (name == o.name || (!o.alias.isEmpty() && name == o.alias))
            return &o;
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// Stopping on a signal: the handler only writes the signal's number into a pipe that the
// job loop watches.

int g_signalPipe[2] = {-1, -1};

void onSignal(int sig)
{
    const int saved = errno;
    const unsigned char b = static_cast<unsigned char>(sig);
    [[maybe_unused]] const ssize_t n = write(g_signalPipe[1], &b, 1);
    errno = saved;
}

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
// A batch: its videos with their set-ups and outputs.

struct Planned {
    Entry entry;
    std::shared_ptr<const BatchSetup::Setup> setup;  // the entry's set-up, read once for all its rows
    QStringList outputs;  // the data files
    QStringList written;  // every file the video's job writes, and its record
    BatchResults::Options results;  // its table, waves and sync, its events read
    QString record;       // what --skip-existing looks at (batch_resume.h)
    BatchResume::Stamp stamp;
};

struct Running {
    pid_t pid = -1;
    int out = -1;  // the job's lines
    int index = 0; // its video
    QByteArray pending;
    QString result;  // its "done" or "error" line
    QStringList notes;
    QString checksum;  // the reader's note of a checksum that failed, for the summary too
    int32_t frame = 0;
    bool writing = false;         // its frames all tracked, its outputs being written
    int32_t first = 1, last = 0;  // its range, once the job has opened the video
    QString missing, damaged;     // the frames it went over, as ranges
    int lost = -1;
    int64_t notFound = -1;   // points found nothing for, over its data sets
    bool nothingFound = false;  // a data set of it in which no point was found
    QStringList sync;  // the cells of its fit, when it told one
    QString camera;    // its camera line, when it told one
    std::optional<BatchResume::FileMark> video;  // the video its outputs were made from
    QElapsedTimer started, told;  // since the job began, and since its last line in a log
};

// ---------------------------------------------------------------------------------------
// Progress: on a terminal, one line redrawn in place; in a log, nothing but the lines of
// each video.

class Progress {
public:
    Progress(int videos, bool tty) : m_videos(videos), m_tty(tty) { m_clock.start(); }

    // A line of its own, above the progress line; that comes back with the next update.
    void line(const QString& text)
    {
        clear();
        say(text);
        m_lastDraw.invalidate();
    }

    // The batch as a log tells it every few seconds, where no line is redrawn: "12 of 40
    // videos, 3 failed, about 40 min left". Nothing before its time, or on a terminal.
    void logBatch(int finished, int failed, int64_t done, int64_t known, int knownVideos, int unknown)
    {
        if (m_tty || (m_lastLog.isValid() && m_lastLog.elapsed() < kBatchLogEveryMs))
            return;
        if (!m_lastLog.isValid()) {
            // The first after some seconds: a batch that ends at once needs none.
            m_lastLog.start();
            return;
        }
        m_lastLog.start();
        QString text = QStringLiteral("batch %1 of %2 videos").arg(finished).arg(m_videos);
        if (failed)
            text += QStringLiteral(", %1 failed").arg(failed);
        const double seconds = std::max(1e-3, double(m_clock.nsecsElapsed()) / 1e9);
        const double rate = double(done) / seconds;
        const int64_t total = known + (knownVideos > 0 ? known / knownVideos * unknown : 0);
        if (knownVideos > 0 && rate > 0 && total >= done) {
            const int64_t left = int64_t(double(total - done) / rate + 0.5);
            text += left >= 120 ? QStringLiteral(", about %1 min left").arg((left + 30) / 60)
                                : QStringLiteral(", about %1 s left").arg(left);
        }
        line(text);
    }

    // `done`: frames of the finished videos; `known`: the frames of every video whose
    // length is known, and `unknown` the videos whose length is not.
    // `writing`: the videos whose frames are all tracked and whose outputs are being written.
    void update(int finished, int64_t done, int64_t known, int knownVideos, int unknown, int writing)
    {
        if (!m_tty)
            return;
        if (m_lastDraw.isValid() && m_lastDraw.elapsed() < 200)
            return;
        m_lastDraw.start();
        const double seconds = std::max(1e-3, double(m_clock.nsecsElapsed()) / 1e9);
        const double rate = double(done) / seconds;
        // Videos not opened yet are taken to be as long as those that were.
        const int64_t total = known + (knownVideos > 0 ? known / knownVideos * unknown : 0);
        QString text = knownVideos > 0 ? QStringLiteral("%1 of %2%3 frames").arg(done).arg(unknown > 0 ? QStringLiteral("about ") : QString()).arg(total)
                                       : QStringLiteral("%1 frames").arg(done);
        text += QStringLiteral(", %1 frames/s").arg(rate, 0, 'f', 0);
        if (knownVideos > 0 && rate > 0 && total > done) {
            const int64_t left = int64_t(double(total - done) / rate + 0.5);
            text += QStringLiteral(", %1:%2 left").arg(left / 60).arg(left % 60, 2, 10, QLatin1Char('0'));
        }
        text += QStringLiteral(" - %1/%2 videos").arg(finished).arg(m_videos);
        if (writing > 0)
            text += QStringLiteral(", writing the outputs of %1").arg(writing);
        std::fputs(("\r\033[K" + text.toLocal8Bit()).constData(), stderr);
        std::fflush(stderr);
        m_shown = true;
    }

    void clear()
    {
        if (m_tty && m_shown) {
            std::fputs("\r\033[K", stderr);
            std::fflush(stderr);
            m_shown = false;
        }
    }

private:
    // How often a log gets the batch's line.
    static constexpr qint64 kBatchLogEveryMs = 5000;
    int m_videos;
    bool m_tty;
    bool m_shown = false;
    QElapsedTimer m_clock, m_lastDraw, m_lastLog;
};

// Closes every descriptor from `first` on.
void closeFrom(int first)
{
    if (close_range(unsigned(first), ~0U, 0) == 0)
        return;
    const long last = sysconf(_SC_OPEN_MAX);
    for (long fd = first; fd < (last > 0 ? last : 1024); ++fd)
        close(int(fd));
}

// A job's threads, set in its own process before anything there starts one: the
// decoder's, the conversion's, and Qt's pool, which some picture conversions use.
void limitThreads(int share)
{
    const ThreadSplit split = splitThreads(share);
    MovieReader::setDecoderThreads(split.decoder);
    MovieReader::setConversionThreads(split.conversion);
    QThreadPool::globalInstance()->setMaxThreadCount(share);
}

// A job is a copy of this process, made with fork and never started anew: starting the
// program loads its libraries again (some 150 with the video library's), which took a
// third of a second per video, longer than tracking a short video.
bool startJob(const Planned& p, int threads, Running* r)
{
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
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // A job outlives no command: killed (kill -9, a scheduler's end of time), the command
        // leaves none of its jobs writing outputs that no record will vouch for. The stop
        // comes as any stop does, taken between frames; a command that died before it was
        // set is seen by the job's parent having changed.
        if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent)
            _exit(1);
        // The job: its lines go into the pipe; the command's other descriptors (the other
        // jobs' pipes, the signal pipe) are not its own.
        if (dup2(fds[1], STDOUT_FILENO) < 0)
            _exit(1);
        closeFrom(STDERR_FILENO + 1);
        signal(SIGINT, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        // Stops stay held, by every thread the job starts: the job takes them between
        // frames and after its outputs are written (BatchJob::run), never while it writes.
        limitThreads(threads);
        // The video library's own lines reach the standard error the jobs share.
        MovieLog::setSource(p.entry.video);
        BatchJob::Job j;
        j.setup = p.entry.setup;
        j.setupRead = p.setup.get();
        j.video = p.entry.video;
        j.output = p.outputs.value(0);
        j.outputs = p.outputs;
        j.start = p.entry.start;
        j.stop = p.entry.stop;
        j.threads = threads;
        j.results = p.results;
        j.results.byKind = p.outputs.size() > 1;
        int status = 1;
        // Whatever happens in the job ends here: the command's loop is not the job's.
        try {
            status = BatchJob::run(j);
        } catch (...) {
        }
        std::fflush(stdout);
        // The command's exit handlers and static objects are the command's.
        _exit(status);
    }
    const int err = errno;
    sigprocmask(SIG_SETMASK, &before, nullptr);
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
    const ssize_t n = read(r.out, buf, sizeof(buf));
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return true;
    if (n <= 0)
        return false;
    r.pending.append(buf, int(n));
    int nl;
    while ((nl = int(r.pending.indexOf('\n'))) >= 0) {
        const QString line = QString::fromUtf8(r.pending.left(nl));
        r.pending.remove(0, nl + 1);
        const QString word = JobProtocol::wordOf(line);
        const QString rest = JobProtocol::restOf(line);
        if (word == JobProtocol::kProgress) {
            r.frame = rest.toInt();
        } else if (word == JobProtocol::kWriting) {
            r.writing = true;
        } else if (word == JobProtocol::kFrames) {
            r.first = rest.section(QLatin1Char(' '), 0, 0).toInt();
            r.last = rest.section(QLatin1Char(' '), 1, 1).toInt();
        } else if (word == JobProtocol::kMissing) {
            r.missing = rest;
        } else if (word == JobProtocol::kDamaged) {
            r.damaged = rest;
        } else if (word == JobProtocol::kLost) {
            r.lost = rest.toInt();
        } else if (word == JobProtocol::kNotFound) {
            r.notFound = std::max<int64_t>(r.notFound, 0) + rest.section(QLatin1Char(' '), 0, 0).toLongLong();
            r.nothingFound = r.nothingFound || rest.section(QLatin1Char(' '), 2, 2) == QLatin1String("1");
        } else if (word == JobProtocol::kSync) {
            r.sync = BatchSync::cellsOf(rest);
        } else if (word == JobProtocol::kCamera) {
            r.camera = rest;
        } else if (word == JobProtocol::kVideo) {
            r.video = BatchResume::FileMark{QString(), rest.section(QLatin1Char(' '), 0, 0).toLongLong(),
                                            rest.section(QLatin1Char(' '), 1, 1)};
        } else if (word == JobProtocol::kNote) {
            r.notes << rest;
        } else if (word == JobProtocol::kChecksum) {
            r.notes << rest;
            r.checksum = rest;
        } else if (word == JobProtocol::kDone || word == JobProtocol::kError) {
            r.result = line;
        }
    }
    return true;
}

QString doneLine(const QString& video, int64_t frames, double seconds, const QString& missing,
                 const QString& damaged, const QStringList& outputs)
{
    const QString fps = seconds > 0 ? QString::number(double(frames) / seconds, 'f', 1) : QStringLiteral("-");
    QStringList shown;
    for (const QString& o : outputs)
        shown << QDir::toNativeSeparators(o);
    return QStringLiteral("done  %1: %2 frames, %3 frames/s, %4 missing, %5 damaged -> %6")
        .arg(video)
        .arg(frames)
        .arg(fps, missing.isEmpty() ? QStringLiteral("0") : missing, damaged.isEmpty() ? QStringLiteral("0") : damaged,
             shown.join(QStringLiteral(", ")));
}

// The frames a job went over, as ranges when it told them, otherwise as its count.
QString framesGoneOver(const QString& ranges, const QString& count)
{
    if (!ranges.isEmpty())
        return ranges;
    return count.toInt() > 0 ? count : QString();
}

// How often a video under way gets a line of its own in a log.
constexpr qint64 kLogEveryMs = 5000;

// A video under way, as a log tells it: where it is, how fast it goes, the time left.
QString underWayLine(const QString& video, const Running& r)
{
    const int64_t done = std::max(0, r.frame - r.first + 1);
    const int64_t total = int64_t(r.last) - r.first + 1;
    if (r.writing)
        return QStringLiteral("at    %1: frames %2-%3 tracked, writing the outputs").arg(video).arg(r.first).arg(r.last);
    QString text = QStringLiteral("at    %1: frame %2 of %3-%4").arg(video).arg(std::max(r.frame, r.first)).arg(r.first).arg(r.last);
    const double seconds = double(r.started.nsecsElapsed()) / 1e9;
    if (done > 0 && seconds > 0) {
        const double rate = double(done) / seconds;
        const int64_t left = int64_t(double(total - done) / rate + 0.5);
        text += QStringLiteral(", %1 frames/s, %2:%3 left")
                    .arg(rate, 0, 'f', 1)
                    .arg(left / 60)
                    .arg(left % 60, 2, 10, QLatin1Char('0'));
    }
    return text;
}

// The summary's row of a video whose outputs are kept: what its record says of them, the
// frames missing and damaged among it. True when it fails all the same (--fail-on-damage
// with frames missing or damaged), as it failed when it was tracked.
bool keepRow(const BatchResume::Record& kept, bool failOnDamage, const Planned& p, SummaryRow* row)
{
    const BatchResume::Outcome& was = kept.outcome;
    row->frames = was.frames;
    row->missing = was.missing;
    row->damaged = was.damaged;
    row->lostItems = was.lostItems;
    row->notFound = was.notFound;
    row->sync = was.sync;
    row->outputs = p.outputs;
    const bool hurt = was.kind != BatchResume::Outcome::Kind::Ok;
    const QString vouched = QStringLiteral("its outputs, video, set-up, range, version and options are those %1 "
                                           "vouches for (--skip-existing)")
                                .arg(QFileInfo(p.record).fileName());
    QStringList message;
    if (hurt && failOnDamage) {
        row->status = QStringLiteral("failed");
        message << QStringLiteral("frames were missing or damaged (--fail-on-damage)");
    } else {
        row->status = QStringLiteral("skipped");
    }
    message << vouched;
    if (!was.message.isEmpty())
        message << was.message;
    row->message = message.join(QStringLiteral("; "));
    return hurt && failOnDamage;
}

// Whether --skip-existing keeps a video's outputs: nullopt when it does; otherwise why it
// is tracked (empty when none of its outputs exists, and there is nothing to say).
std::optional<QString> whyNotKept(const Planned& p, BatchResume::Record* kept)
{
    int present = 0, wanted = 0;
    for (const QString& w : p.written)
        if (w != p.record) {
            ++wanted;
            present += FileCheck::whyNotAFile(w).isEmpty() ? 1 : 0;
        }
    if (present == 0)
        return QString();
    if (present < wanted)
        return QStringLiteral("only %1 of its %2 outputs exist").arg(present).arg(wanted);
    QStringList outputs = p.written;
    outputs.removeAll(p.record);
    const QString why = BatchResume::whyTrackAgain(p.record, p.stamp, outputs, p.entry.video, kept);
    if (why.isEmpty())
        return std::nullopt;
    return why;
}

struct Batch {
    std::vector<Planned> planned;
    std::vector<SummaryRow> rows;
    QString summaryPath;
};

bool writeSummary(const Batch& b)
{
    QString message;
    if (AtomicSave::saveBytes(b.summaryPath, summaryCsv(b.rows), &message))
        return true;
    say(QStringLiteral("tolvane track: ") + message);
    return false;
}

// The summary written again as the batch goes, whole each time (by rename), so that a
// batch killed at any moment leaves one that holds every video finished by then. After
// each video, unless writing it takes a twentieth of the time since the last: a list of
// thousands of short videos then writes it every so often, never more than that share.
class SummarySoFar {
public:
    explicit SummarySoFar(const Batch& b) : m_b(b) {}

    void changed() { m_pending = true; }
    // Writes the summary when a change waits and the share allows it.
    void write()
    {
        if (!m_pending || (m_since.isValid() && m_since.nsecsElapsed() < 20 * m_took))
            return;
        QElapsedTimer clock;
        clock.start();
        QString message;
        // A summary that cannot be written is told once, at the batch's end.
        AtomicSave::saveBytes(m_b.summaryPath, summaryCsv(m_b.rows), &message);
        m_took = clock.nsecsElapsed();
        m_since.start();
        m_pending = false;
    }

private:
    const Batch& m_b;
    bool m_pending = false;
    qint64 m_took = 0;
    QElapsedTimer m_since;
};

// How the batch ended, counted from its summary as a user reads it: the videos tracked by
// this batch, those kept from an earlier one, and those that failed (a kept video that
// fails under --fail-on-damage among them).
QString closingCounts(const std::vector<SummaryRow>& rows)
{
    int tracked = 0, kept = 0, failed = 0;
    for (const SummaryRow& row : rows) {
        tracked += row.status == QLatin1String("ok") || row.status == QLatin1String("damaged") ? 1 : 0;
        kept += row.status == QLatin1String("skipped") ? 1 : 0;
        failed += row.status == QLatin1String("failed") ? 1 : 0;
    }
    QString text = QStringLiteral("%1 of %2 videos tracked").arg(tracked).arg(rows.size());
    if (kept)
        text += QStringLiteral(", %1 kept (--skip-existing)").arg(kept);
    if (failed)
        text += QStringLiteral(", %1 failed").arg(failed);
    return text;
}

int runJobs(const Options& o, Batch& b)
{
    catchStops();
    const int videos = int(b.planned.size());
    const bool tty = isatty(STDERR_FILENO);
    Progress progress(videos, tty);
    std::vector<Running> running;
    int next = 0, finished = 0, failed = 0;
    int64_t framesDone = 0, framesKnown = 0;
    int videosKnown = 0;
    const int cores = coresAvailable();
    const int jobs = jobsAtOnce(o, cores);
    const int threads = jobThreads(o, cores, videos);
    int stopSignal = 0;

    for (int i = 0; i < videos; ++i) {
        SummaryRow& row = b.rows[size_t(i)];
        row.video = b.planned[size_t(i)].entry.video;
        row.setup = b.planned[size_t(i)].entry.setup;
        row.status = QStringLiteral("not started");
        if (const BatchResults::Options& sync = b.planned[size_t(i)].results; sync.events) {
            row.syncEvents = sync.syncEvents;
            row.syncEventsSha256 = sync.events->sha256;
        }
        const BatchResults::Options& res = b.planned[size_t(i)].results;
        row.cameraSource = res.strobe ? res.strobeEvents : res.camera ? res.cameraRecord : QString();
    }

    // The summary so far replaces the last batch's at once: what it says is this batch's.
    SummarySoFar soFar(b);
    soFar.changed();
    soFar.write();

    auto fail = [&](int i, const QString& why) {
        soFar.changed();
        ++failed;
        ++finished;
        b.rows[size_t(i)].status = QStringLiteral("failed");
        b.rows[size_t(i)].message = why;
        progress.line(QStringLiteral("error %1: %2").arg(b.planned[size_t(i)].entry.video, why));
    };

    auto finish = [&](Running& r) {
        close(r.out);
        int status = 0;
        while (waitpid(r.pid, &status, 0) < 0 && errno == EINTR) {
        }
        const Planned& p = b.planned[size_t(r.index)];
        SummaryRow& row = b.rows[size_t(r.index)];
        soFar.changed();
        // A note the job told of each kind (the fit, shared by them) is told once.
        r.notes.removeDuplicates();
        for (const QString& note : r.notes)
            progress.line(QStringLiteral("note  %1: %2").arg(p.entry.video, note));
        // "done" is told once the output is whole: a stop that ends the job after it takes
        // nothing from the video.
        const bool ok = JobProtocol::wordOf(r.result) == JobProtocol::kDone;
        if (r.last >= r.first && r.last > 0) {
            framesKnown -= r.last - r.first + 1;
            --videosKnown;
        }
        if (!r.camera.isEmpty())
            row.camera = BatchSync::cameraCellsOf(row.cameraSource, r.camera);
        if (!ok) {
            QString why = JobProtocol::wordOf(r.result) == JobProtocol::kError ? JobProtocol::restOf(r.result) : QString();
            if (why.isEmpty())
                why = WIFSIGNALED(status) ? QStringLiteral("its job ended on signal %1").arg(WTERMSIG(status))
                                          : QStringLiteral("its job ended without a result");
            fail(r.index, why);
            return;
        }
        // done FRAMES SECONDS MISSING DAMAGED
        const QStringList f = r.result.split(QLatin1Char(' '));
        row.frames = f.value(1).toLongLong();
        row.seconds = f.value(2).toDouble();
        row.missing = framesGoneOver(r.missing, f.value(3));
        row.damaged = framesGoneOver(r.damaged, f.value(4));
        row.lostItems = r.lost;
        row.notFound = r.notFound;
        row.outputs = p.outputs;
        row.sync = r.sync;
        framesDone += row.frames;
        ++finished;
        const bool hurt = f.value(3).toInt() > 0 || f.value(4).toInt() > 0;
        progress.line(doneLine(p.entry.video, row.frames, row.seconds, f.value(3), f.value(4), p.outputs));
        if (r.nothingFound) {
            // Its files hold the not-found code on every point: kept, for the user to see
            // what was searched, but no measurement.
            ++failed;
            row.status = QStringLiteral("nothing found");
            row.message = QStringLiteral("the searches found nothing in any frame: the items do not lie on what "
                                         "they were placed on");
            progress.line(QStringLiteral("error %1: %2").arg(p.entry.video, row.message));
        } else if (hurt && o.failOnDamage) {
            ++failed;
            row.status = QStringLiteral("failed");
            row.message = QStringLiteral("frames were missing or damaged (--fail-on-damage)");
            progress.line(QStringLiteral("error %1: %2").arg(p.entry.video, row.message));
        } else if (o.failOnDamage && row.camera.value(6) == QLatin1String("fail")) {
            ++failed;
            row.status = QStringLiteral("failed");
            row.message = QStringLiteral("the camera lost too many frames (--fail-on-damage)");
            progress.line(QStringLiteral("error %1: %2").arg(p.entry.video, row.message));
        } else {
            row.status = hurt ? QStringLiteral("damaged") : QStringLiteral("ok");
        }
        if (!r.checksum.isEmpty())
            row.message = row.message.isEmpty() ? r.checksum : row.message + QStringLiteral("; ") + r.checksum;
        // The record of what was made, and how it came out: a failure stays one on resume.
        BatchResume::Record rec;
        rec.stamp = p.stamp;
        rec.outcome = {hurt ? (o.failOnDamage ? BatchResume::Outcome::Kind::Failed : BatchResume::Outcome::Kind::Damaged)
                            : BatchResume::Outcome::Kind::Ok,
                       row.frames, row.missing, row.damaged, row.lostItems, row.sync, r.checksum, row.notFound};
        // A video whose searches found nothing gets no record: a resume tracks it again,
        // and it fails again, never kept as if it had been measured.
        if (r.nothingFound)
            return;
        QString unrecorded = QStringLiteral("the job did not tell which video it read");
        if (r.video) {
            rec.video = *r.video;
            rec.video.file = p.entry.video;
            QStringList outputs = p.written;
            outputs.removeAll(p.record);
            if (BatchResume::writeRecord(p.record, rec, outputs, &unrecorded))
                unrecorded.clear();
        }
        if (!unrecorded.isEmpty())
            progress.line(QStringLiteral("note  %1: %2; --skip-existing will track it again").arg(p.entry.video, unrecorded));
    };

    while (!stopSignal && (next < videos || !running.empty())) {
        while (!stopSignal && int(running.size()) < jobs && next < videos) {
            const int i = next++;
            const Planned& p = b.planned[size_t(i)];
            if (o.skipExisting) {
                BatchResume::Record kept;
                const std::optional<QString> again = whyNotKept(p, &kept);
                if (!again) {
                    ++finished;
                    soFar.changed();
                    if (keepRow(kept, o.failOnDamage, p, &b.rows[size_t(i)])) {
                        ++failed;
                        progress.line(QStringLiteral("error %1: %2").arg(p.entry.video, b.rows[size_t(i)].message));
                    } else {
                        progress.line(QStringLiteral("skip  %1: its outputs are those recorded").arg(p.entry.video));
                    }
                    soFar.write();
                    continue;
                }
                if (!again->isEmpty()) {
                    b.rows[size_t(i)].message = QStringLiteral("tracked again: ") + *again;
                    progress.line(QStringLiteral("again %1: %2").arg(p.entry.video, *again));
                }
            }
            if (!QFileInfo::exists(p.entry.video)) {
                fail(i, QStringLiteral("no such file"));
                continue;
            }
            Running r;
            r.index = i;
            r.frame = std::max(p.entry.start, 1) - 1;
            // The record goes with outputs about to be replaced: a job that ends half way
            // leaves none to keep them by.
            QFile::remove(p.record);
            r.started.start();
            if (!startJob(p, threads, &r)) {
                fail(i, QStringLiteral("its job could not be started: %1").arg(systemReason(errno)));
                continue;
            }
            b.rows[size_t(i)].status = QStringLiteral("under way");
            soFar.changed();
            running.push_back(std::move(r));
        }
        soFar.write();
        if (running.empty())
            break;

        std::vector<pollfd> fds;
        fds.push_back({g_signalPipe[0], POLLIN, 0});
        for (const Running& r : running)
            fds.push_back({r.out, POLLIN, 0});
        // A signal interrupts the wait; its byte is in the pipe by the next one.
        if (poll(fds.data(), nfds_t(fds.size()), 200) < 0)
            continue;
        if (fds[0].revents & POLLIN) {
            unsigned char c = 0;
            if (read(g_signalPipe[0], &c, 1) == 1)
                stopSignal = c;
            break;
        }
        for (size_t k = running.size(); k-- > 0;) {
            if (!(fds[k + 1].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            Running& r = running[k];
            const bool knownBefore = r.last > 0;
            const bool writingBefore = r.writing;
            const bool more = readJob(r);
            if (!knownBefore && r.last >= r.first && r.last > 0) {
                framesKnown += r.last - r.first + 1;
                ++videosKnown;
            }
            // A log is not redrawn: a video under way gets a line once its range is known,
            // then every few seconds, so that a scheduler's log shows life between videos.
            if (!tty && r.last > 0 && more
                && (!r.told.isValid() || r.told.elapsed() >= kLogEveryMs || r.writing != writingBefore)) {
                r.told.start();
                progress.line(underWayLine(b.planned[size_t(r.index)].entry.video, r));
            }
            if (!more) {
                finish(r);
                running.erase(running.begin() + ptrdiff_t(k));
            }
        }
        int64_t underWay = 0;
        int writing = 0;
        for (const Running& r : running) {
            underWay += std::max(0, r.frame - r.first + 1);
            writing += r.writing ? 1 : 0;
        }
        int64_t finishedFrames = framesDone;
        progress.update(finished, finishedFrames + underWay, framesKnown + finishedFrames, videosKnown + finished,
                        videos - finished - videosKnown, writing);
        progress.logBatch(finished, failed, finishedFrames + underWay, framesKnown + finishedFrames,
                          videosKnown + finished, videos - finished - videosKnown);
    }

    if (stopSignal) {
        // Every job stops now; a job that is writing its file finishes that file first, so
        // no output is ever left half written.
        for (const Running& r : running)
            kill(r.pid, SIGTERM);
        for (Running& r : running) {
            // A job that finished its file as the stop came says so before it ends: its
            // video counts as tracked.
            while (readJob(r)) {
            }
            if (JobProtocol::wordOf(r.result) == JobProtocol::kDone) {
                finish(r);
                continue;
            }
            close(r.out);
            while (waitpid(r.pid, nullptr, 0) < 0 && errno == EINTR) {
            }
            b.rows[size_t(r.index)].status = QStringLiteral("stopped");
            b.rows[size_t(r.index)].message = QStringLiteral("stopped by signal %1").arg(stopSignal);
        }
        progress.clear();
        writeSummary(b);
        say(QStringLiteral("tolvane track: stopped; ") + closingCounts(b.rows));
        // Ended by the signal, as the shell or the scheduler that sent it expects: the
        // shell then reports 128 + the signal, 130 for SIGINT and 143 for SIGTERM.
        signal(stopSignal, SIG_DFL);
        raise(stopSignal);
        return 128 + stopSignal;
    }
    progress.clear();
    const bool summaryWritten = writeSummary(b);
    say(QStringLiteral("tolvane track: ") + closingCounts(b.rows));
    return failed || !summaryWritten ? kSomeFailed : kAllTracked;
}

int badLine(const QString& error)
{
    say(QStringLiteral("tolvane track: ") + error);
    say(usage().section(QLatin1Char('\n'), 0, 0));
    say(QStringLiteral("(tolvane track --help tells more)"));
    return kBadLine;
}

// Makes the folder and those above it that are missing; empty, or why not.
QString makeFolder(const QString& path)
{
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QStringList parts = absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString at;
    for (const QString& part : parts) {
        at += QLatin1Char('/') + part;
        const QByteArray name = QFile::encodeName(at);
        struct stat st {};
        if (::stat(name.constData(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                return QStringLiteral("\"%1\" is not a folder").arg(QDir::toNativeSeparators(at));
            continue;
        }
        if (::mkdir(name.constData(), 0777) != 0 && errno != EEXIST)
            return QStringLiteral("the folder \"%1\" cannot be made: %2").arg(QDir::toNativeSeparators(at), systemReason(errno));
    }
    return QString();
}

// The output the summary would replace, as FileCheck::sameFile tells it, or empty. Two
// files that both exist are one by their device and node; otherwise by their real folder
// and name, which only outputs of the summary's name are resolved for: a list of many
// videos resolves no folder per output.
QString outputTheSummaryReplaces(const QString& summaryPath, const QStringList& outputs)
{
    const FileCheck::RealFile summary = FileCheck::realFile(summaryPath);
    for (const QString& output : outputs) {
        struct stat st {};
        if (summary.reachable && ::stat(QFile::encodeName(output).constData(), &st) == 0) {
            if (quint64(st.st_dev) == summary.device && quint64(st.st_ino) == summary.inode)
                return output;
            continue;
        }
        if (QFileInfo(output).fileName() == summary.name && FileCheck::sameFile(summary, FileCheck::realFile(output)))
            return output;
    }
    return QString();
}

// Why the folder cannot be made, looked at without making it: a part of its path that is
// not a folder. *existing: the folder itself, or the nearest one above it that exists.
QString whyNoFolder(const QString& path, QString* existing)
{
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QStringList parts = absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString at;
    *existing = QStringLiteral("/");
    for (const QString& part : parts) {
        at += QLatin1Char('/') + part;
        struct stat st {};
        if (::stat(QFile::encodeName(at).constData(), &st) != 0) {
            // Nothing below a missing part exists yet.
            if (errno == ENOENT)
                return QString();
            return QStringLiteral("\"%1\" cannot be looked at: %2").arg(QDir::toNativeSeparators(at), systemReason(errno));
        }
        if (!S_ISDIR(st.st_mode))
            return QStringLiteral("\"%1\" is not a folder").arg(QDir::toNativeSeparators(at));
        *existing = at;
    }
    return QString();
}

// What a video's header tells before it is tracked: the frames it claims, within what the
// file's size can hold; -1 with why when it cannot be opened.
struct Header {
    int64_t claimed = -1;
    int64_t frames = -1;
    QString why;
};

QHash<QString, Header> readHeaders(const Batch& b)
{
    QHash<QString, Header> headers;
    for (const Planned& p : b.planned) {
        if (headers.contains(p.entry.video))
            continue;
        Header h;
        MovieLog::setSource(p.entry.video);
        h.why = FileCheck::whyNotAFile(p.entry.video);
        if (h.why.isEmpty())
            if (const std::optional<MovieHeader> m = readMovieHeader(p.entry.video, &h.why)) {
                h.claimed = m->frames;
                h.frames = BatchPlan::framesBound(m->frames, QFileInfo(p.entry.video).size());
            }
        headers.insert(p.entry.video, h);
    }
    MovieLog::setSource(QString());
    return headers;
}

// Why the outputs may not fit on their disks: each video's outputs counted at their
// largest over the frames its range and its header tell, the summary at a row a video.
// A refusal names the video whose estimate is the largest.
QString whyNoRoom(const Batch& b, bool table, const QHash<QString, Header>& headers)
{
    std::vector<FileCheck::PlannedFile> files;
    const Planned* largest = nullptr;
    qint64 largestBytes = -1;
    int64_t largestFrames = 0;
    for (const Planned& p : b.planned) {
        // A video that cannot be opened fails on its own line, and writes nothing.
        const Header h = headers.value(p.entry.video);
        if (h.frames < 0)
            continue;
        const int64_t frames = BatchPlan::framesPlanned(p.entry.start, p.entry.stop, *p.setup, h.frames);
        const qint64 bytes = BatchPlan::outputBytes(*p.setup, frames, table);
        files.push_back({p.outputs.value(0), bytes});
        if (bytes > largestBytes) {
            largest = &p;
            largestBytes = bytes;
            largestFrames = frames;
        }
    }
    // A summary row is at most a few paths and figures.
    files.push_back({b.summaryPath, qint64(b.planned.size()) * 2048});
    QString why = FileCheck::whyNoRoom(files);
    if (!why.isEmpty() && largest) {
        const Header h = headers.value(largest->entry.video);
        why += QStringLiteral("; the most, about %1 MB, for %2 frames of %3 (its header claims %4 frames%5)")
                   .arg((largestBytes + (qint64(1) << 20) - 1) >> 20)
                   .arg(largestFrames)
                   .arg(largest->entry.video)
                   .arg(h.claimed)
                   .arg(h.frames < h.claimed ? QStringLiteral(", more than its size can hold") : QString());
    }
    return why;
}

// The plan of the batch, on standard output, for workflow tools that want to know the
// outputs before anything is tracked.
// The stop is the one the run will use, as far as the header tells it; with
// --skip-existing, what the batch would do with the outputs at hand, checked as it would
// check them.
void printPlan(const Batch& b, const QHash<QString, Header>& headers, bool skipExisting)
{
    std::vector<BatchPlan::Row> rows;
    rows.reserve(b.planned.size());
    for (const Planned& p : b.planned) {
        rows.push_back({p.entry.video, p.entry.setup, BatchPlan::firstFrame(p.entry.start, *p.setup),
                        BatchPlan::lastFrameUsed(p.entry.stop, *p.setup, headers.value(p.entry.video).frames),
                        p.written, QString()});
        if (skipExisting) {
            BatchResume::Record kept;
            const std::optional<QString> again = whyNotKept(p, &kept);
            rows.back().resume = !again ? QStringLiteral("kept")
                : again->isEmpty()      ? QStringLiteral("tracked")
                                        : QStringLiteral("tracked again: ") + *again;
        }
    }
    const QByteArray csv = BatchPlan::planCsv(rows, skipExisting);
    std::fwrite(csv.constData(), 1, size_t(csv.size()), stdout);
    std::fflush(stdout);
}

// Whether a file can be made in the folder: one is made and removed, which is the only
// answer that holds for every kind of disk, permission and user.
QString whyNotWritable(const QString& folder)
{
    QByteArray name = QFile::encodeName(QDir(folder).filePath(QStringLiteral(".tolvane-check-XXXXXX")));
    const int fd = mkstemp(name.data());
    if (fd < 0)
        return QStringLiteral("nothing can be written in \"%1\": %2").arg(QDir::toNativeSeparators(folder), systemReason(errno));
    close(fd);
    unlink(name.constData());
    return QString();
}

// The first option of the sync given without any events to apply it to, or empty.
QString syncOptionWithoutEvents(const BatchResults::Options& r)
{
    if (!r.syncColumn.isEmpty())
        return QStringLiteral("--sync-column");
    if (r.syncStart)
        return QStringLiteral("--sync-start");
    if (r.syncThreshold)
        return QStringLiteral("--sync-threshold");
    if (r.syncMinPulse > 0)
        return QStringLiteral("--sync-min-pulse");
    if (r.syncFalling)
        return QStringLiteral("--sync-falling");
    if (r.syncBlock > 0)
        return QStringLiteral("--sync-block");
    if (r.syncRate != 0)
        return QStringLiteral("--sync-rate");
    if (r.syncFlashTime != RecordingSync::FlashTime::Midpoint)
        return QStringLiteral("--sync-frame-locked");
    return QString();
}

// A list whose rows name no events file leaves the line's options of the sync with nothing
// to act on: refused as on a line without --list.
QString unusedSyncOptions(const Options& o, const std::vector<BatchResults::Options>& results)
{
    if (std::any_of(results.begin(), results.end(), [](const BatchResults::Options& r) { return bool(r.events); }))
        return QString();
    const QString option = syncOptionWithoutEvents(o.results);
    return option.isEmpty() ? QString() : QStringLiteral("%1 needs --sync-events").arg(option);
}

int command(int argc, char** argv)
{
    QStringList args;
    for (int i = 2; i < argc; ++i)
        args << QFile::decodeName(argv[i]);
    QString error;
    const std::optional<Options> o = parse(args, &error);
    if (!o)
        return badLine(error);
    if (o->help) {
        const QByteArray text = usage().toLocal8Bit() + '\n';
        std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
        return kAllTracked;
    }

    Batch b;
    std::vector<Entry> entries;
    QStringList inputs;
    // Each set-up is read once, as soon as a row names it, so that a bad one stops the
    // batch before it starts, and before the rest of a long list is read.
    QHash<QString, std::shared_ptr<const BatchSetup::Setup>> setups;
    QHash<QString, QString> setupHashes;
    QStringList setupNotes;
    const auto readSetup = [&](const Entry& e) {
        if (setups.contains(e.setup))
            return true;
        QString message;
        const std::optional<BatchSetup::Setup> setup = BatchSetup::read(e.setup, &message);
        if (!setup) {
            say(QStringLiteral("tolvane track: ") + message);
            return false;
        }
        // What --skip-existing later compares: the set-up's bytes, not its name.
        const QString hash = BatchResume::sha256Of(e.setup, &message);
        if (hash.isEmpty()) {
            say(QStringLiteral("tolvane track: the set-up \"%1\" cannot be read: %2").arg(e.setup, message));
            return false;
        }
        setupHashes.insert(e.setup, hash);
        setups.insert(e.setup, std::make_shared<const BatchSetup::Setup>(*setup));
        inputs << e.setup;
        for (const QString& note : BatchSetup::defaultsTaken(*setup))
            if (!setupNotes.contains(note))
                setupNotes << note;
        return true;
    };

    if (!o->list.isEmpty()) {
        QString why;
        const std::optional<QByteArray> bytes =
            FileCheck::readWhole(o->list, FileCheck::kMaxListFileBytes, QStringLiteral("list of jobs"), &why);
        if (!bytes) {
            say(QStringLiteral("tolvane track: the list \"%1\" cannot be read: %2").arg(o->list, why));
            return kBadLine;
        }
        std::optional<std::vector<Entry>> listed =
            parseList(*bytes, QFileInfo(o->list).path(), o->start, o->stop, &why, readSetup);
        if (!listed) {
            if (!why.isEmpty())
                say(QStringLiteral("tolvane track: %1: %2").arg(o->list, why));
            return kBadLine;
        }
        entries = std::move(*listed);
        inputs << o->list;
    } else {
        for (const QString& v : o->videos)
            entries.push_back({v, o->setup, o->start, o->stop});
        if (!readSetup(entries.front()))
            return kBadLine;
    }

    // The events are read and checked once, before any video is tracked: a file that cannot
    // be read, or a set-up with no marker to fit them to, stops the batch at its start.
    std::vector<BatchResults::Options> results;
    if (const QString why = BatchSync::readEvents(entries, setups, o->results, &results); !why.isEmpty()) {
        say(QStringLiteral("tolvane track: ") + why);
        return kBadLine;
    }
    if (const QString why = unusedSyncOptions(*o, results); !why.isEmpty())
        return badLine(why);
    // The camera's records and pulses too: a record that cannot be read stops the batch.
    if (const QString why = BatchSync::readCameraRecords(entries, o->results, &results); !why.isEmpty()) {
        say(QStringLiteral("tolvane track: ") + why);
        return kBadLine;
    }

    // Two outputs of one name would overwrite each other, and the summary is an output.
    b.summaryPath = o->summary.isEmpty() ? QDir(o->out).filePath(QString::fromLatin1(kSummaryName)) : o->summary;
    QStringList owners, names;
    if (QDir::cleanPath(QFileInfo(b.summaryPath).absolutePath()) == QDir::cleanPath(QFileInfo(o->out).absoluteFilePath())) {
        owners << QStringLiteral("the summary");
        names << QFileInfo(b.summaryPath).fileName();
    }
    QStringList outputs;
    for (size_t k = 0; k < entries.size(); ++k) {
        const Entry& e = entries[k];
        Planned p;
        p.entry = e;
        p.setup = setups.value(e.setup);
        p.results = results[k];
        p.stamp = {setupHashes.value(e.setup), e.start, e.stop, ResultsTable::programVersion(),
                   BatchResume::optionsOf(p.results)};
        for (const QString& extension : p.setup->extensions) {
            p.outputs << outputPath(o->out, e.video, extension);
            p.written << p.outputs.last();
            // The results table and its description beside each data file.
            if (p.results.table)
                p.written << BatchResults::tablePath(p.outputs.last(), p.setup->extensions.size() > 1)
                          << BatchResults::jsonPath(p.outputs.last(), p.setup->extensions.size() > 1);
            if (p.results.waves)
                p.written << BatchResults::wavesPaths(p.outputs.last(), p.setup->extensions.size() > 1);
            if (p.results.nwb)
                p.written << BatchResults::nwbPath(p.outputs.last(), p.setup->extensions.size() > 1);
        }
        p.record = BatchResume::recordPath(o->out, e.video);
        p.written << p.record;
        for (const QString& w : p.written) {
            owners << e.video;
            names << QFileInfo(w).fileName();
        }
        outputs << p.written;
        inputs << e.video;
        if (!p.results.syncEvents.isEmpty())
            inputs << p.results.syncEvents;
        if (p.results.camera)
            inputs << p.results.cameraRecord;
        if (p.results.strobe)
            inputs << p.results.strobeEvents;
        b.planned.push_back(p);
    }
    if (const QString clash = collidingNames(owners, names); !clash.isEmpty()) {
        say(QStringLiteral("tolvane track: ") + clash);
        return kBadLine;
    }
    // The summary told apart from the outputs by the files the names lead to, not by their
    // spelling: a folder reached through a link is the same folder.
    if (const QString output = outputTheSummaryReplaces(b.summaryPath, outputs); !output.isEmpty()) {
        say(QStringLiteral("tolvane track: the summary \"%1\" would replace the output \"%2\"").arg(b.summaryPath, output));
        return kBadLine;
    }
    if (const QString why = whyOutputsRefused(o->out, outputs + QStringList{b.summaryPath}, inputs); !why.isEmpty()) {
        say(QStringLiteral("tolvane track: ") + why);
        return kBadLine;
    }
    const QHash<QString, Header> headers = readHeaders(b);
    if (const QString why = whyNoRoom(b, o->results.table, headers); !why.isEmpty()) {
        say(QStringLiteral("tolvane track: ") + why);
        return kBadLine;
    }
    if (o->dryRun) {
        // A video the batch would fail to open fails the plan: a workflow tool that plans
        // from it would otherwise wait for outputs that never come.
        bool opens = true;
        for (const Planned& p : b.planned)
            if (const Header h = headers.value(p.entry.video); h.frames < 0) {
                say(QStringLiteral("tolvane track: %1 cannot be opened: %2").arg(p.entry.video, h.why));
                opens = false;
            }
        if (!opens)
            return kBadLine;
        printPlan(b, headers, o->skipExisting);
        return kAllTracked;
    }
    // Made only now, when nothing more can refuse the batch: a refusal leaves no folder.
    if (const QString why = makeFolder(o->out); !why.isEmpty()) {
        say(QStringLiteral("tolvane track: --out %1: %2").arg(QDir::toNativeSeparators(o->out), why));
        return kBadLine;
    }
    // What an earlier batch killed while it wrote left behind (the saves of one still
    // under way are locked, and left alone).
    AtomicSave::removeLeftovers(o->out);
    if (QFileInfo(b.summaryPath).absolutePath() != QFileInfo(o->out).absoluteFilePath())
        AtomicSave::removeLeftovers(QFileInfo(b.summaryPath).absolutePath());
    for (const QString& note : setupNotes)
        say(QStringLiteral("note  ") + note);
    b.rows.resize(b.planned.size());
    return runJobs(*o, b);
}

} // namespace

bool handles(int argc, char** argv)
{
    return argc >= 2 && std::strcmp(argv[1], kCommand) == 0;
}

int main(int argc, char** argv)
{
    const int status = command(argc, argv);
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers' leak check runs among the exit handlers.
    return status;
#else
    // Every output is written and closed by now; what the exit handlers have left to do
    // is tear down the libraries (some 150 with the video library's), a twentieth of the
    // processor time of a process that tracks one frame. One process per video, as GNU
    // parallel or a job array runs the command, pays that for every video.
    std::fflush(nullptr);
    _exit(status);
#endif
}

bool asksForProgramUsage(int argc, char** argv)
{
    return argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0);
}

std::optional<int> answerWithoutWindow(int argc, char** argv)
{
    if (argc < 2)
        return std::nullopt;
    const auto print = [](FILE* to, const QString& text) {
        const QByteArray bytes = text.toLocal8Bit() + '\n';
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), to);
    };
    const QString first = QFile::decodeName(argv[1]);
    if (asksForProgramUsage(argc, argv)) {
        print(stdout, programUsage());
        return 0;
    }
    if (first == QLatin1String("--version")) {
        print(stdout, QStringLiteral("tolvane ") + ResultsTable::programVersion());
        return 0;
    }
    // The windows take no word of their own, only Qt's options ("-platform offscreen"): a
    // word first is a command, and one that is none (a typo on a node without a display)
    // is told here rather than by a window that cannot open.
    if (!first.startsWith(QLatin1Char('-'))) {
        print(stderr, QStringLiteral("tolvane: unknown command \"%1\"%2")
                          .arg(first, first.startsWith(QLatin1String("tr")) ? QStringLiteral(" (did you mean \"track\"?)")
                                                                           : QString()));
        print(stderr, programUsage());
        return kBadLine;
    }
    return std::nullopt;
}

QString programUsage()
{
    return QStringLiteral(
        "usage: tolvane                 starts the program's windows\n"
        "       tolvane track ...       tracks videos with a saved set-up, without a window\n"
        "                               (tolvane track --help tells how)\n"
        "       tolvane --version       prints the program's version\n"
        "       tolvane --help          prints this text");
}

const std::vector<OptionSpec>& options()
{
    using T = OptionSpec::Takes;
    static const std::vector<OptionSpec> table = {
        {QStringLiteral("--list"), {}, QStringLiteral("F"), T::File,
         QStringLiteral("the videos and their set-ups from the CSV file F: a header row\n"
                        "\"video,setup\" or \"video,setup,start,stop\", then a row per video;\n"
                        "columns sync_events, sync_column and sync_start may give a video\n"
                        "its own recording, camera_record its camera's record. Paths are\n"
                        "taken from F's folder; an empty cell is the line's option. No\n"
                        "SETUP or VIDEO goes on the line then."),
         [](Options& o, const QString& v, int32_t) { o.list = v; }, QStringLiteral("-")},
        {QStringLiteral("--out"), {}, QStringLiteral("DIR"), T::Folder,
         QStringLiteral("folder of the outputs (default: the current folder), made when it\n"
                        "does not exist; an output is replaced whole, or not at all."),
         [](Options& o, const QString& v, int32_t) { o.out = v; }},
        {QStringLiteral("--start"), {}, QStringLiteral("N"), T::Number,
         QStringLiteral("first frame of each run (default: a set-up file's start, else 1)"),
         [](Options& o, const QString&, int32_t n) { o.start = n; }},
        {QStringLiteral("--stop"), {}, QStringLiteral("N"), T::Number,
         QStringLiteral("last frame of each run (default: a set-up file's stop, within each\n"
                        "video, else each video's last frame)"),
         [](Options& o, const QString&, int32_t n) { o.stop = n; }},
        {QStringLiteral("--jobs"), {}, QStringLiteral("N"), T::Number,
         QStringLiteral("videos tracked at once (default: as many as the cores take at\n"
                        "--threads each)"),
         [](Options& o, const QString&, int32_t n) { o.jobs = n; }},
        {QStringLiteral("--threads"), {}, QStringLiteral("N"), T::Number,
         QStringLiteral("threads of each video's job, decoding and converting pictures\n"
                        "(default: the cores this process may use, divided by the jobs).\n"
                        "The cores are those of the process's affinity mask, and no more\n"
                        "than SLURM_CPUS_PER_TASK when Slurm set it. One process per video\n"
                        "started by GNU parallel wants --jobs 1 --threads 1."),
         [](Options& o, const QString&, int32_t n) { o.threads = n; }},
        {QStringLiteral("--summary"), {}, QStringLiteral("F"), T::File,
         QStringLiteral("the summary's file (default: DIR/summary.csv); commands that run\n"
                        "side by side into one folder each want one of their own."),
         [](Options& o, const QString& v, int32_t) { o.summary = v; }},
        {QStringLiteral("--skip-existing"), {}, {}, T::Nothing,
         QStringLiteral("leaves out the videos (of a batch that was stopped, say) whose\n"
                        "outputs DIR/NAME.done vouches for: each output's size and SHA-256,\n"
                        "the video's (read once more to hash it), the set-up's, the range,\n"
                        "the program's version, the options that change an output and the\n"
                        "outcome (a failure stays one); others are tracked again, and the\n"
                        "summary says why. Outputs are only ever written whole."),
         [](Options& o, const QString&, int32_t) { o.skipExisting = true; }},
        {QStringLiteral("--dry-run"), {}, {}, T::Nothing,
         QStringLiteral("checks the line, the list, the set-ups, the videos' headers and the\n"
                        "outputs as a batch does, then prints the plan as CSV on standard\n"
                        "output (video,setup,start,stop,outputs: every file a video's job\n"
                        "writes, joined by ';', a name with ';' or '\"' in quotes; the stop\n"
                        "the run will use, as far as the header tells; with --skip-existing\n"
                        "a column resume: kept, tracked, or tracked again and why) and\n"
                        "tracks nothing: status 0, or 2 for what a batch would refuse or a\n"
                        "video that would not open. No folder is made."),
         [](Options& o, const QString&, int32_t) { o.dryRun = true; }},
        {QStringLiteral("--fail-on-damage"), {}, {}, T::Nothing,
         QStringLiteral("a video with missing or damaged frames counts as failed (its output\n"
                        "is written all the same)."),
         [](Options& o, const QString&, int32_t) { o.failOnDamage = true; }},
        {QStringLiteral("--table"), {}, {}, T::Nothing,
         QStringLiteral("also DIR/NAME.csv, the results as a table on each frame's own time,\n"
                        "and DIR/NAME.json, the video, set-up and sync behind it (a set-up\n"
                        "of several kinds: DIR/NAME.EXT.csv and .json for each kind)"),
         [](Options& o, const QString&, int32_t) { o.results.table = true; }},
        {QStringLiteral("--waves"), {}, {}, T::Nothing,
         QStringLiteral("also the contractions and waves of the border data, as File > Export\n"
                        "Waves... writes them: DIR/NAME.waves.csv, .events.csv and .rhythm.csv\n"
                        "beside the table (implies --table), their parameters in NAME.json"),
         [](Options& o, const QString&, int32_t) { o.results.waves = true; }},
        {QStringLiteral("--nwb"), {}, {}, T::Nothing,
         QStringLiteral("also DIR/NAME.nwb, the results as a Neurodata Without Borders file\n"
                        "(NWB 2.5, core) from the table's rows (implies --table); its session\n"
                        "and subject from --nwb-metadata and the options below, checked\n"
                        "before any video is tracked"),
         [](Options& o, const QString&, int32_t) { o.results.nwb = true; }},
        {QStringLiteral("--nwb-metadata"), {}, QStringLiteral("F"), T::File,
         QStringLiteral("the NWB file's session, subject and experimenter from the JSON file F\n"
                        "(see the README); an option below gives a value over F's"),
         [](Options& o, const QString& v, int32_t) { o.results.nwbMetadataFile = v; }},
        {QStringLiteral("--session-start"), {}, QStringLiteral("TIME"), T::Text,
         QStringLiteral("the session's start, ISO 8601 with its time zone\n"
                        "(2026-03-01T09:30:00+01:00)"),
         [](Options& o, const QString& v, int32_t) { o.results.nwbOptions.sessionStartTime = v; }},
        {QStringLiteral("--session-description"), {}, QStringLiteral("TEXT"), T::Text,
         QStringLiteral("what the session was"),
         [](Options& o, const QString& v, int32_t) { o.results.nwbOptions.sessionDescription = v; }},
        {QStringLiteral("--subject-id"), {}, QStringLiteral("ID"), T::Text, QStringLiteral("the subject's id"),
         [](Options& o, const QString& v, int32_t) { o.results.nwbOptions.subjectId = v; }},
        {QStringLiteral("--species"), {}, QStringLiteral("NAME"), T::Text,
         QStringLiteral("the subject's species as a Latin binomial (Mus musculus)"),
         [](Options& o, const QString& v, int32_t) { o.results.nwbOptions.species = v; }},
        {QStringLiteral("--sex"), {}, QStringLiteral("M|F|U|O"), T::Text, QStringLiteral("the subject's sex"),
         [](Options& o, const QString& v, int32_t) { o.results.nwbOptions.sex = v; }},
        {QStringLiteral("--age"), {}, QStringLiteral("DURATION"), T::Text,
         QStringLiteral("the subject's age, an ISO 8601 duration (P90D)"),
         [](Options& o, const QString& v, int32_t) { o.results.nwbOptions.age = v; }},
        {QStringLiteral("--experimenter"), {}, QStringLiteral("NAME"), T::Text,
         QStringLiteral("who did the experiment (\"Last, First\"); repeated for several"),
         [](Options& o, const QString& v, int32_t) { o.results.nwbOptions.experimenter << v; }},
        {QStringLiteral("--sync-events"), {}, QStringLiteral("FILE"), T::Text,
         QStringLiteral("a recording's event times (one a line, or a column of a CSV or\n"
                        "text export): the light marker's flashes are fitted to them and\n"
                        "the table gets time_rec_s; a fit that does not hold fails the video"),
         [](Options& o, const QString& v, int32_t) { o.results.syncEvents = v; }},
        {QStringLiteral("--sync-column"), {}, QStringLiteral("NAME"), T::Text,
         QStringLiteral("the column of FILE that holds the event times, or a TTL or analog\n"
                        "channel whose pulses are the events, by its header, or by its\n"
                        "position as #N (#1 the first) where two columns share a name"),
         [](Options& o, const QString& v, int32_t) { o.results.syncColumn = v; }, QStringLiteral("--sync-events")},
        {QStringLiteral("--sync-start"), {}, QStringLiteral("S"), T::Decimal,
         QStringLiteral("the recording's time, in seconds, at the video's start, when known\n"
                        "(to a quarter second): settles a train of regular pulses"),
         [](Options& o, const QString& v, int32_t) { o.results.syncStart = decimal(v); }, QStringLiteral("--sync-events")},
        {QStringLiteral("--sync-threshold"), {}, QStringLiteral("V"), T::Decimal,
         QStringLiteral("the level a channel's pulses cross, in the channel's own units\n"
                        "(default: the midpoint of its low and high levels)"),
         [](Options& o, const QString& v, int32_t) { o.results.syncThreshold = decimal(v); }, QStringLiteral("--sync-events")},
        {QStringLiteral("--sync-min-pulse"), {}, QStringLiteral("S"), T::Duration,
         QStringLiteral("a channel's shortest pulse counted, in seconds (default: any)"),
         [](Options& o, const QString& v, int32_t) { o.results.syncMinPulse = decimal(v).value_or(0); }, QStringLiteral("--sync-events")},
        {QStringLiteral("--sync-falling"), {}, {}, T::Nothing,
         QStringLiteral("a channel's falling edges are the events (default: its rising ones)"),
         [](Options& o, const QString&, int32_t) { o.results.syncFalling = true; }, QStringLiteral("--sync-events")},
        {QStringLiteral("--sync-rate"), {}, QStringLiteral("HZ"), T::Duration,
         QStringLiteral("samples a second: of a column of sample numbers (it is read as\n"
                        "one), or of a channel whose file tells no sampling interval"),
         [](Options& o, const QString& v, int32_t) { o.results.syncRate = decimal(v).value_or(0); }, QStringLiteral("--sync-events")},
        {QStringLiteral("--sync-block"), {}, QStringLiteral("N"), T::Number,
         QStringLiteral("of an export of several blocks (a recording restarted, each block\n"
                        "timed from its own start), the block read, 1 the first"),
         [](Options& o, const QString&, int32_t n) { o.results.syncBlock = n; }, QStringLiteral("--sync-events")},
        {QStringLiteral("--sync-frame-locked"), {}, {}, T::Nothing,
         QStringLiteral("the flashes start with the frames (an LED driven by the camera's\n"
                        "strobe): each starts at its first lit frame (default: at the\n"
                        "midpoint of the last dark frame and the first lit one)"),
         [](Options& o, const QString&, int32_t) { o.results.syncFlashTime = RecordingSync::FlashTime::FirstLitFrame; },
         QStringLiteral("--sync-events")},
        {QStringLiteral("--camera-record"), {}, QStringLiteral("FILE"), T::File,
         QStringLiteral("the camera's record of the video's frames (a frame counter and/or a\n"
                        "timestamp a frame: a Miniscope timeStamps.csv, chunk data exported by\n"
                        "Bonsai or Spinnaker, any CSV); without it NAME.camera.csv or\n"
                        "NAME_timestamps.csv beside the video is taken. Frames the camera lost\n"
                        "become rows of status lost in the table, each frame is timed on the\n"
                        "camera's clock, and a record that cannot place the frames fails the\n"
                        "video (implies --table)"),
         [](Options& o, const QString& v, int32_t) { o.results.cameraRecord = v; }},
        {QStringLiteral("--camera-counter"), {}, QStringLiteral("NAME"), T::Text,
         QStringLiteral("the record's frame counter column (default: the one named as one)"),
         [](Options& o, const QString& v, int32_t) { o.results.cameraSpec.counterColumn = v; }, QStringLiteral("--camera-record")},
        {QStringLiteral("--camera-time"), {}, QStringLiteral("NAME"), T::Text,
         QStringLiteral("the record's timestamp column (default: the one named as one)"),
         [](Options& o, const QString& v, int32_t) { o.results.cameraSpec.timeColumn = v; }, QStringLiteral("--camera-record")},
        {QStringLiteral("--camera-time-unit"), {}, QStringLiteral("U"), T::Text,
         QStringLiteral("the timestamps' unit, s, ms, us, ns or ticks (default: from the\n"
                        "column's header; a header that does not tell refuses the record)"),
         [](Options& o, const QString& v, int32_t) {
             o.results.cameraSpec.unit = CameraRecord::UnitNamed(v).value_or(CameraRecord::Spec::Unit::Auto);
             o.cameraUnitText = v;
         }, QStringLiteral("--camera-record")},
        {QStringLiteral("--camera-clock-hz"), {}, QStringLiteral("HZ"), T::Duration,
         QStringLiteral("ticks a second of a timestamp counted in ticks"),
         [](Options& o, const QString& v, int32_t) { o.results.cameraSpec.ticksPerSecond = decimal(v).value_or(0); }, QStringLiteral("--camera-record")},
        {QStringLiteral("--camera-warn"), {}, QStringLiteral("P"), T::Duration,
         QStringLiteral("the share of frames lost, in percent, above which the verdict is warn\n"
                        "(default 0: any frame lost)"),
         [](Options& o, const QString& v, int32_t) { o.results.cameraThresholds.warn = decimal(v).value_or(0) / 100; }, QStringLiteral("--camera-record")},
        {QStringLiteral("--camera-fail"), {}, QStringLiteral("P"), T::Duration,
         QStringLiteral("the share of frames lost, in percent, from which the verdict is fail\n"
                        "(default 0.1); with --fail-on-damage such a video counts as failed"),
         [](Options& o, const QString& v, int32_t) { o.results.cameraThresholds.fail = decimal(v).value_or(0) / 100; }, QStringLiteral("--camera-record")},
        {QStringLiteral("--strobe-events"), {}, QStringLiteral("FILE"), T::Text,
         QStringLiteral("a recording holding the camera's exposure pulses, one per frame it\n"
                        "took: counted against the video's frames and timing each frame on the\n"
                        "recording's clock (time_rec_s); a camera record, when there is one,\n"
                        "places the frames lost (implies --table)"),
         [](Options& o, const QString& v, int32_t) { o.results.strobeEvents = v; }},
        {QStringLiteral("--strobe-column"), {}, QStringLiteral("NAME"), T::Text,
         QStringLiteral("the channel (or column of pulse times) of the pulses, by its header;\n"
                        "--sync-threshold, --sync-min-pulse and --sync-falling apply to it"),
         [](Options& o, const QString& v, int32_t) { o.results.strobeColumn = v; }, QStringLiteral("--strobe-events")},
        {QStringLiteral("--help"), QStringLiteral("-h"), {}, T::Nothing, QStringLiteral("prints this text"),
         [](Options& o, const QString&, int32_t) { o.help = true; }, QStringLiteral("-")},
    };
    return table;
}

QString optionLines()
{
    // The help starts in this column; a name and value too long for the column before it
    // get a line of their own.
    constexpr qsizetype kHelpColumn = 14;
    QStringList lines;
    for (const OptionSpec& o : options()) {
        const QString head = QStringLiteral("  ") + o.name + (o.value.isEmpty() ? QString() : QLatin1Char(' ') + o.value);
        const QStringList help = o.help.split(QLatin1Char('\n'));
        const QString indent(kHelpColumn, QLatin1Char(' '));
        if (head.size() < kHelpColumn) {
            lines << head.leftJustified(kHelpColumn) + help.first();
        } else {
            lines << head;
            lines << indent + help.first();
        }
        for (qsizetype i = 1; i < help.size(); ++i)
            lines << indent + help[i];
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// The usage's first lines, made from the option table: "[--name VALUE]" for each option,
// the options that go with another inside that one's brackets, wrapped under the first.
QString synopsis()
{
    constexpr qsizetype kWidth = 88;
    const QString command = QStringLiteral("usage: tolvane track ");
    const auto named = [](const OptionSpec& o) {
        return o.name + (o.value.isEmpty() ? QString() : QLatin1Char(' ') + o.value);
    };
    QStringList items;
    for (const OptionSpec& o : options()) {
        if (!o.within.isEmpty())
            continue;
        items << QStringLiteral("[") + named(o);
        for (const OptionSpec& inner : options())
            if (inner.within == o.name)
                items << QStringLiteral("[") + named(inner) + QLatin1Char(']');
        items.last() += QLatin1Char(']');
    }
    QStringList lines{command + QStringLiteral("SETUP VIDEO...")};
    const QString indent(command.size(), QLatin1Char(' '));
    for (const QString& item : items) {
        if (lines.last().size() + 1 + item.size() > kWidth)
            lines << indent + item;
        else
            lines.last() += QLatin1Char(' ') + item;
    }
    lines << QStringLiteral("       tolvane track --list JOBS.csv [--out DIR] [options]");
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QString usage()
{
    return synopsis() + QStringLiteral(
        "\n"
        "Tracks each VIDEO with the set-up saved in SETUP, without a window, and writes\n"
        "DIR/NAME.EXT: NAME is the video's file name without its extension, EXT the\n"
        "set-up's, and the file is the one \"Save tracked data\" writes after the same run\n"
        "in the tracking window.\n"
        "\n"
        "  SETUP       a set-up file (NAME.setup.json): every kind of item it holds is\n"
        "              tracked in one pass and each kind gets its file (NAME.dot, .are,\n"
        "              .bor, .led); or a data file the program saved: .dot (dots), .are\n"
        "              (areas), .bor (a straight border) or .led (the light marker). Its\n"
        "              settings and items in its first tracked frame are placed on the\n"
        "              start frame of each video as a user would place them; areas take\n"
        "              their reference pictures from that frame of each video. A file that\n"
        "              lacks what a run needs (a curved border's nodes, a dot's first\n"
        "              position) is refused.\n"
        "%1"
        "  --          the arguments after it are files, even when they begin with '-';\n"
        "              an option's name after it is refused unless such a file exists.\n"
        "\n"
        "Before any video is tracked, the command refuses (status 2) two videos whose\n"
        "outputs would have the same name (a.mp4 and A.avi), an output that is an input\n"
        "or a link to one (the folder's links followed), an output name taken by a\n"
        "folder, a pipe, a device or a link, or too long for its disk, a folder that\n"
        "cannot be written, and outputs that would not fit on their disk; DIR is made\n"
        "only then. A video whose frames differ in size from the set-up's is not\n"
        "tracked.\n"
        "\n"
        "A line per video on standard error tells how it went (frames, frames per\n"
        "second, the frames it went over missing and damaged, the outputs); a video that\n"
        "cannot be tracked gets its own error line and the others go on. On a terminal a\n"
        "progress line shows the frames done of all, frames per second and time left;\n"
        "elsewhere (a scheduler's log) each video under way, and the batch, get a line\n"
        "every 5 seconds.\n"
        "The summary (DIR/summary.csv) gets a row per video (video, setup, status, frames, frames per\n"
        "second, missing and damaged frames, lost items, points not found, outputs, seconds, message, and\n"
        "with a recording each video's events file and fit), written whole after each\n"
        "video and when the batch ends or is stopped. SIGINT or SIGTERM stops every job at once and\n"
        "leaves no output half written.\n"
        "\n"
        "Exit status:\n"
        "  0    every video tracked (or skipped)\n"
        "  1    some video failed, found nothing in any frame, or had missing or damaged\n"
        "       frames with --fail-on-damage\n"
        "  2    a bad command line, list, set-up or output folder: nothing was tracked\n"
        "  130  stopped by SIGINT (Ctrl+C); the command ends by the signal\n"
        "  143  stopped by SIGTERM (a scheduler's cancel); the command ends by the signal")
        .arg(optionLines());
}

std::optional<Options> parse(const QStringList& args, QString* error)
{
    Options o;
    QStringList positional;
    bool filesOnly = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (filesOnly) {
            // "--out DIR" put after "--" would be tracked as a video named "--out" and the
            // outputs would go to the current folder.
            if (namesAnOption(a) && !QFileInfo::exists(a)) {
                *error = QStringLiteral("\"%1\" comes after \"--\", which makes it a file name, and there is no such "
                                        "file: put the options before \"--\"")
                             .arg(a);
                return std::nullopt;
            }
            positional << a;
            continue;
        }
        if (!a.startsWith(QLatin1Char('-')) || a == QLatin1String("-")) {
            positional << a;
            continue;
        }
        if (a == QLatin1String("--")) {
            filesOnly = true;
            continue;
        }
        // A flag stands alone; an option with a value takes it after "=" or as the next
        // argument.
        if (const OptionSpec* flag = optionNamed(a); flag && flag->takes == OptionSpec::Takes::Nothing) {
            flag->set(o, QString(), 0);
            if (o.help)
                return o;
            continue;
        }
        QString name = a, value;
        bool hasValue = false;
        if (const qsizetype eq = a.indexOf(QLatin1Char('=')); eq > 0) {
            name = a.left(eq);
            value = a.mid(eq + 1);
            hasValue = true;
        }
        const OptionSpec* option = optionNamed(name);
        if (!option || option->takes == OptionSpec::Takes::Nothing) {
            *error = QStringLiteral("unknown option %1").arg(a);
            return std::nullopt;
        }
        if (!hasValue) {
            if (i + 1 >= args.size()) {
                *error = QStringLiteral("%1 needs a value").arg(name);
                return std::nullopt;
            }
            value = args[++i];
        }
        int32_t n = 0;
        switch (option->takes) {
        case OptionSpec::Takes::Folder:
        case OptionSpec::Takes::File:
        case OptionSpec::Takes::Text:
            if (value.isEmpty()) {
                *error = option->takes == OptionSpec::Takes::Folder ? QStringLiteral("%1 needs a folder").arg(name)
                    : option->takes == OptionSpec::Takes::File      ? QStringLiteral("%1 needs a file").arg(name)
                                                                    : QStringLiteral("%1 needs a value").arg(name);
                return std::nullopt;
            }
            break;
        case OptionSpec::Takes::Number:
            if (!positive(value, &n)) {
                *error = QStringLiteral("%1 needs a whole number from 1 up, not \"%2\"").arg(name, value);
                return std::nullopt;
            }
            break;
        case OptionSpec::Takes::Decimal:
            if (!decimal(value)) {
                *error = QStringLiteral("%1 needs a number (with \".\" for decimals), not \"%2\"").arg(name, value);
                return std::nullopt;
            }
            break;
        case OptionSpec::Takes::Duration:
            if (!decimal(value) || *decimal(value) < 0) {
                *error = QStringLiteral("%1 needs a number from 0 up (with \".\" for decimals), not \"%2\"").arg(name, value);
                return std::nullopt;
            }
            break;
        case OptionSpec::Takes::Nothing:
            break;
        }
        option->set(o, value, n);
    }
    if (o.stop > 0 && o.stop < o.start) {
        *error = QStringLiteral("--stop %1 lies before --start %2").arg(o.stop).arg(o.start);
        return std::nullopt;
    }
    if (!o.cameraUnitText.isEmpty() && !CameraRecord::UnitNamed(o.cameraUnitText)) {
        *error = QStringLiteral("--camera-time-unit takes s, ms, us, ns or ticks, not \"%1\"").arg(o.cameraUnitText);
        return std::nullopt;
    }
    if (o.results.cameraSpec.unit == CameraRecord::Spec::Unit::Ticks && !(o.results.cameraSpec.ticksPerSecond > 0)) {
        *error = QStringLiteral("--camera-time-unit ticks needs --camera-clock-hz");
        return std::nullopt;
    }
    if (!(o.results.cameraThresholds.fail > o.results.cameraThresholds.warn) || o.results.cameraThresholds.fail > 1) {
        *error = QStringLiteral("--camera-fail needs a share above --camera-warn's, and at most 100");
        return std::nullopt;
    }
    // A list's rows may name the events: checked once it is read.
    if (o.list.isEmpty() && o.results.syncEvents.isEmpty()) {
        if (const QString option = syncOptionWithoutEvents(o.results); !option.isEmpty()) {
            *error = QStringLiteral("%1 needs --sync-events").arg(option);
            return std::nullopt;
        }
    }
    // The fit goes into the table: the events ask for one.
    o.results.table = o.results.table || !o.results.syncEvents.isEmpty() || o.results.waves || o.results.nwb;
    if (o.results.nwb && !NwbExport::checkedMetadata(o.results.nwbMetadataFile, o.results.nwbOptions,
                                                      &o.results.nwbMeta, error))
        return std::nullopt;
    if (!o.list.isEmpty()) {
        if (!positional.isEmpty()) {
            *error = QStringLiteral("with --list the videos and set-ups come from the list, not \"%1\"")
                         .arg(positional.first());
            return std::nullopt;
        }
        return o;
    }
    if (positional.size() < 2) {
        *error = positional.isEmpty() ? QStringLiteral("a set-up and at least one video are needed")
                                      : QStringLiteral("at least one video is needed");
        return std::nullopt;
    }
    o.setup = positional.takeFirst();
    o.videos = positional;
    return o;
}

namespace {

// The fields of a CSV record (RFC 4180: quotes around a field, "" within one) from
// `at` on; `at` moves past the record's end. False for a quote left open.
bool csvRecord(const QByteArray& bytes, qsizetype& at, QStringList* fields)
{
    fields->clear();
    QByteArray field;
    bool quoted = false, wasQuoted = false;
    while (at < bytes.size()) {
        const char c = bytes[at++];
        if (quoted) {
            if (c == '"' && at < bytes.size() && bytes[at] == '"') {
                field += '"';
                ++at;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
            continue;
        }
        if (c == '"' && field.isEmpty() && !wasQuoted) {
            quoted = wasQuoted = true;
        } else if (c == ',') {
            *fields << QString::fromUtf8(field);
            field.clear();
            wasQuoted = false;
        } else if (c == '\n') {
            break;
        } else if (c != '\r') {
            field += c;
        }
    }
    if (quoted)
        return false;
    *fields << QString::fromUtf8(field);
    return true;
}

} // namespace

std::optional<std::vector<Entry>> parseList(const QByteArray& bytes, const QString& listFolder, int32_t start,
                                            int32_t stop, QString* error, const std::function<bool(const Entry&)>& onRow)
{
    // The columns a list may name; video and setup it must.
    enum Column { Video, Setup, Start, Stop, SyncEvents, SyncColumn, SyncStart, CameraRecordColumn, Columns };
    static const char* const kNames[Columns] = {"video", "setup", "start", "stop", "sync_events", "sync_column",
                                                "sync_start", "camera_record"};
    std::vector<Entry> entries;
    qsizetype at = 0;
    int line = 0;
    QStringList f;
    int columns = 0;
    int where[Columns];  // each column's field, -1 absent
    // A byte-order mark some spreadsheets write first.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        at = 3;
    while (at < bytes.size()) {
        ++line;
        if (!csvRecord(bytes, at, &f)) {
            *error = QStringLiteral("line %1: a quote is not closed").arg(line);
            return std::nullopt;
        }
        if (f.size() == 1 && f[0].trimmed().isEmpty())
            continue;
        if (columns == 0) {
            std::fill(std::begin(where), std::end(where), -1);
            bool known = true;
            for (int k = 0; k < f.size() && known; ++k) {
                const QString name = f[k].trimmed().toLower();
                const auto it = std::find_if(std::begin(kNames), std::end(kNames),
                                             [&](const char* n) { return name == QLatin1String(n); });
                known = it != std::end(kNames) && where[it - std::begin(kNames)] < 0;
                if (known)
                    where[it - std::begin(kNames)] = k;
            }
            if (!known || where[Video] < 0 || where[Setup] < 0) {
                *error = QStringLiteral("line %1: the first row must name the columns \"video,setup\" or "
                                        "\"video,setup,start,stop\" (and may name sync_events, sync_column, "
                                        "sync_start and camera_record), each once")
                             .arg(line);
                return std::nullopt;
            }
            columns = int(f.size());
            continue;
        }
        if (f.size() != columns) {
            *error = QStringLiteral("line %1: %2 fields where the header names %3").arg(line).arg(f.size()).arg(columns);
            return std::nullopt;
        }
        const auto cell = [&](Column c) { return where[c] < 0 ? QString() : f[where[c]]; };
        Entry e;
        e.start = start;
        e.stop = stop;
        const auto path = [&](const QString& p) {
            return QFileInfo(p).isAbsolute() || listFolder.isEmpty() ? p : QDir(listFolder).filePath(p);
        };
        if (cell(Video).isEmpty() || cell(Setup).isEmpty()) {
            *error = QStringLiteral("line %1: a video and a set-up are needed").arg(line);
            return std::nullopt;
        }
        e.video = path(cell(Video));
        e.setup = path(cell(Setup));
        if (!cell(Start).trimmed().isEmpty() && !positive(cell(Start), &e.start)) {
            *error = QStringLiteral("line %1: the start needs a whole number from 1 up, not \"%2\"").arg(line).arg(cell(Start));
            return std::nullopt;
        }
        if (!cell(Stop).trimmed().isEmpty() && !positive(cell(Stop), &e.stop)) {
            *error = QStringLiteral("line %1: the stop needs a whole number from 1 up, not \"%2\"").arg(line).arg(cell(Stop));
            return std::nullopt;
        }
        if (e.stop > 0 && e.stop < e.start) {
            *error = QStringLiteral("line %1: the stop %2 lies before the start %3").arg(line).arg(e.stop).arg(e.start);
            return std::nullopt;
        }
        if (!cell(SyncEvents).isEmpty())
            e.syncEvents = path(cell(SyncEvents));
        if (!cell(CameraRecordColumn).trimmed().isEmpty())
            e.cameraRecord = path(cell(CameraRecordColumn).trimmed());
        e.syncColumn = cell(SyncColumn).trimmed();
        if (const QString t = cell(SyncStart).trimmed(); !t.isEmpty()) {
            e.syncStart = decimal(t);
            if (!e.syncStart) {
                *error = QStringLiteral("line %1: the sync start needs a number of seconds (with \".\" for decimals), "
                                        "not \"%2\"")
                             .arg(line)
                             .arg(t);
                return std::nullopt;
            }
        }
        if (onRow && !onRow(e))
            return std::nullopt;
        entries.push_back(std::move(e));
    }
    if (columns == 0) {
        *error = QStringLiteral("the list is empty");
        return std::nullopt;
    }
    if (entries.empty()) {
        *error = QStringLiteral("the list names no video");
        return std::nullopt;
    }
    return entries;
}

int coresAvailable()
{
    int cores = 0;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0)
        cores = CPU_COUNT(&set);
    if (cores < 1) {
        const long n = sysconf(_SC_NPROCESSORS_ONLN);
        cores = n > 0 ? int(n) : 1;
    }
    // Slurm without CPU binding leaves the mask whole: its allocation is then only told.
    if (const char* slurm = std::getenv("SLURM_CPUS_PER_TASK")) {
        int32_t n = 0;
        if (positive(QString::fromLatin1(slurm), &n))
            cores = std::min(cores, int(n));
    }
    return std::max(1, cores);
}

ThreadSplit splitThreads(int share)
{
    // The job's own thread tracks, and decodes or converts itself where one thread does
    // it; more than one are threads of their own beside it. As on a whole machine of
    // eight cores: the job's, five decoding, two converting.
    ThreadSplit s;
    share = std::max(1, share);
    s.conversion = std::clamp(share / 4, 1, 8);
    s.decoder = std::clamp(share - 1 - (s.conversion > 1 ? s.conversion : 0), 1, 16);
    return s;
}

int jobsAtOnce(const Options& o, int cores)
{
    if (o.jobs > 0)
        return o.jobs;
    return std::max(1, cores / std::max(1, o.threads > 0 ? o.threads : 1));
}

int jobThreads(const Options& o, int cores, int videos)
{
    if (o.threads > 0)
        return o.threads;
    // Each job's share of the cores, while as many jobs run as there are videos for.
    return std::max(1, cores / std::max(1, std::min(jobsAtOnce(o, cores), videos)));
}

QString outputPath(const QString& outDir, const QString& video, const QString& extension)
{
    return QDir(outDir).filePath(QFileInfo(video).completeBaseName() + extension);
}

QString collidingOutputs(const QStringList& videos, const QString& extension)
{
    QStringList names;
    for (const QString& v : videos)
        names << QFileInfo(v).completeBaseName() + extension;
    return collidingNames(videos, names);
}

QString collidingNames(const QStringList& owners, const QStringList& names)
{
    QHash<QString, QString> seen;
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QString key = names[i].toCaseFolded();
        if (const auto it = seen.constFind(key); it != seen.constEnd())
            return QStringLiteral("%1 and %2 would both be written as %3: give videos of different names, or track "
                                  "them in separate runs into different folders")
                .arg(it.value(), owners.value(i), names[i]);
        seen.insert(key, owners.value(i));
    }
    return QString();
}

QString whyOutputsRefused(const QString& outDir, const QStringList& outputs, const QStringList& inputs)
{
    const QString shownDir = QDir::toNativeSeparators(outDir);
    QString existing;
    if (const QString why = whyNoFolder(outDir, &existing); !why.isEmpty())
        return QStringLiteral("--out %1: %2").arg(shownDir, why);
    // A folder not made yet is made where the nearest one above it is.
    if (const QString why = whyNotWritable(existing); !why.isEmpty())
        return QStringLiteral("--out %1: %2").arg(shownDir, why);
    // A file is the same file whatever the names and links that lead to it: the device
    // and the node say so, where paths compared as text miss a folder reached through a
    // link, a hard link or a disk that ignores case.
    std::map<std::pair<dev_t, ino_t>, QString> inputFiles;
    for (const QString& in : inputs) {
        struct stat st {};
        if (::stat(QFile::encodeName(in).constData(), &st) == 0)
            inputFiles.emplace(std::make_pair(st.st_dev, st.st_ino), in);
    }
    QSet<QString> folders;
    const QString outAbsolute = QDir::cleanPath(QFileInfo(outDir).absoluteFilePath());
    for (const QString& out : outputs) {
        // In the output folder not made yet every name is new: only its length can be
        // refused. Any other folder must be there.
        const QString folder = QDir::cleanPath(QFileInfo(out).absolutePath());
        const bool made = QFileInfo(folder).isDir();
        const bool madeLater = !made && (folder == outAbsolute || folder.startsWith(outAbsolute + QLatin1Char('/')));
        if (const QString why = madeLater ? FileCheck::whyNameTooLong(out) : FileCheck::whyNotSavable(out); !why.isEmpty())
            return QStringLiteral("the output \"%1\" cannot be written: %2").arg(QDir::toNativeSeparators(out), why);
        // A summary elsewhere is written in its own folder, which may be read-only.
        if (made && !folders.contains(folder)) {
            folders.insert(folder);
            if (const QString why = whyNotWritable(folder); !why.isEmpty())
                return QStringLiteral("the output \"%1\" cannot be written: %2").arg(QDir::toNativeSeparators(out), why);
        }
        struct stat st {};
        if (::stat(QFile::encodeName(out).constData(), &st) != 0)
            continue;
        if (const auto it = inputFiles.find({st.st_dev, st.st_ino}); it != inputFiles.end())
            return QStringLiteral("the output \"%1\" would replace the input \"%2\" (%3)")
                .arg(QDir::toNativeSeparators(out), QDir::toNativeSeparators(it->second),
                     QFileInfo(out).canonicalFilePath() == QFileInfo(out).absoluteFilePath()
                         ? QStringLiteral("it is that file")
                         : QStringLiteral("it leads to that file"));
    }
    return QString();
}

QString frameRanges(const std::vector<int>& indices)
{
    // The runs as the results table's description finds them, in the numbers a user reads.
    QStringList runs;
    for (const auto& [from, to] : ResultsTable::ranges(std::vector<int32_t>(indices.begin(), indices.end())))
        runs << (from == to ? QString::number(from + 1) : QStringLiteral("%1-%2").arg(from + 1).arg(to + 1));
    return runs.join(QLatin1Char(' '));
}

QByteArray summaryCsv(const std::vector<SummaryRow>& rows)
{
    const auto cell = [](const QString& text) {
        QByteArray b = text.toUtf8();
        if (b.contains(',') || b.contains('"') || b.contains('\n') || b.contains('\r'))
            b = '"' + b.replace("\"", "\"\"") + '"';
        return b;
    };
    // A batch that syncs gets the fits' columns after the others.
    const bool synced =
        std::any_of(rows.begin(), rows.end(), [](const SummaryRow& r) { return !r.syncEvents.isEmpty(); });
    QByteArray out = "video,setup,status,frames,frames_per_s,missing_frames,damaged_frames,lost_items,"
                     "not_found_points,outputs,seconds,message";
    if (synced)
        out += ',' + BatchSync::summaryColumns().join(QLatin1Char(',')).toUtf8();
    const bool cameras =
        std::any_of(rows.begin(), rows.end(), [](const SummaryRow& r) { return !r.cameraSource.isEmpty(); });
    if (cameras)
        out += ',' + BatchSync::cameraColumns().join(QLatin1Char(',')).toUtf8();
    out += "\r\n";
    for (const SummaryRow& r : rows) {
        QStringList outputs;
        for (const QString& o : r.outputs)
            outputs << QFileInfo(o).fileName();
        const bool timed = r.frames >= 0 && r.seconds > 0;
        out += cell(r.video) + ',' + cell(r.setup) + ',' + cell(r.status) + ','
            + (r.frames >= 0 ? QByteArray::number(r.frames) : QByteArray()) + ','
            + (timed ? QByteArray::number(double(r.frames) / r.seconds, 'f', 2) : QByteArray()) + ',' + cell(r.missing)
            + ',' + cell(r.damaged) + ',' + (r.lostItems >= 0 ? QByteArray::number(r.lostItems) : QByteArray()) + ','
            + (r.notFound >= 0 ? QByteArray::number(r.notFound) : QByteArray()) + ','
            + cell(BatchPlan::nameList(outputs)) + ','
            + (r.seconds >= 0 ? QByteArray::number(r.seconds, 'f', 3) : QByteArray()) + ',' + cell(r.message);
        if (synced)
            for (const QString& c : BatchSync::summaryCells(r))
                out += ',' + cell(c);
        if (cameras)
            for (const QString& c : BatchSync::cameraSummaryCells(r))
                out += ',' + cell(c);
        out += "\r\n";
    }
    return out;
}

} // namespace BatchCommand
