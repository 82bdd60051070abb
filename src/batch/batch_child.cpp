// A video's job as a process of its own: its share of the cores, its start as a copy of
// the command, and its lines read as they come.
#include "batch/batch_child.h"

#include "batch/batch_job.h"
#include "batch/batch_sync.h"
#include "batch/job_protocol.h"
#include "platform/movie.h"
#include "platform/movie_log.h"

#include <QThreadPool>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace BatchCommand {

namespace {

// The least picture a decoder thread, or a conversion thread, is worth starting for: a
// 640 x 480 picture gets two decoder threads, 1280 x 720 all a share gives (see
// splitThreads).
constexpr int64_t kPixelsPerDecoderThread = 120000;
constexpr int64_t kPixelsPerConversionThread = 400000;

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
void limitThreads(int share, int64_t pixels)
{
    const ThreadSplit split = splitThreads(share, pixels);
    MovieReader::setDecoderThreads(split.decoder);
    MovieReader::setConversionThreads(split.conversion);
    QThreadPool::globalInstance()->setMaxThreadCount(share);
}

} // namespace

// A job is a copy of this process, made with fork and never started anew: starting the
// program loads its libraries again (some 150 with the video library's), which took a
// third of a second per video, longer than tracking a short video.
bool startJob(const Planned& p, int threads, Running* r)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    // A clip of a recording group hears its group's onsets on its standard input; a socket,
    // so that the command's answer to a job that died fails there (MSG_NOSIGNAL) rather
    // than ending the command by SIGPIPE.
    int answers[2] = {-1, -1};
    if (!p.results.recordingGroup.isEmpty() && socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, answers) != 0) {
        const int err = errno;
        close(fds[0]);
        close(fds[1]);
        errno = err;
        return false;
    }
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
        if (answers[1] >= 0 && dup2(answers[1], STDIN_FILENO) < 0)
            _exit(1);
        closeFrom(STDERR_FILENO + 1);
        signal(SIGINT, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        // Stops stay held, by every thread the job starts: the job takes them between
        // frames and after its outputs are written (BatchJob::run), never while it writes.
        limitThreads(threads, p.framePixels);
        // The video library's own lines reach the standard error the jobs share.
        MovieLog::setSource(p.entry.video);
        BatchJob::Job j;
        j.setup = p.entry.setup;
        j.setupRead = p.setup.get();
        j.video = p.entry.video;
        j.outputs = p.outputs;
        j.start = p.entry.start;
        j.stop = p.entry.stop;
        j.threads = threads;
        j.results = p.results;
        j.results.byKind = p.outputs.size() > 1;
        j.groupAnswers = answers[1] >= 0 ? STDIN_FILENO : -1;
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
    if (answers[1] >= 0)
        close(answers[1]);
    if (pid < 0) {
        close(fds[0]);
        if (answers[0] >= 0)
            close(answers[0]);
        errno = err;
        return false;
    }
    r->pid = pid;
    r->out = fds[0];
    r->answers = answers[0];
    return true;
}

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
            if (!rest.isEmpty()) {
                r.writingPercent = std::clamp(rest.section(QLatin1Char(' '), 0, 0).toInt(), 0, 100);
                r.writingFile = rest.section(QLatin1Char(' '), 1);
            }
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
            r.notFoundOf = std::max<int64_t>(r.notFoundOf, 0) + rest.section(QLatin1Char(' '), 1, 1).toLongLong();
            r.nothingFound = r.nothingFound || rest.section(QLatin1Char(' '), 2, 2) == QLatin1String("1");
        } else if (word == JobProtocol::kSync) {
            r.sync = BatchSync::cellsOf(rest);
        } else if (word == JobProtocol::kFlashes) {
            r.flashes = rest;
            r.waiting = true;
        } else if (word == JobProtocol::kCamera) {
            r.camera = rest;
        } else if (word == JobProtocol::kVideo) {
            r.video = BatchResume::FileMark{QString(), rest.section(QLatin1Char(' '), 0, 0).toLongLong(),
                                            rest.section(QLatin1Char(' '), 1, 1)};
        } else if (word == JobProtocol::kOutput) {
            bool sized = false;
            const qint64 size = rest.section(QLatin1Char(' '), 0, 0).toLongLong(&sized);
            const QString sha = rest.section(QLatin1Char(' '), 1, 1);
            const QString file = rest.section(QLatin1Char(' '), 2);
            if (sized && size >= 0 && sha.size() == 64 && !file.isEmpty())
                r.written.push_back(BatchResume::FileMark{file, size, sha});
        } else if (word == JobProtocol::kNote) {
            r.notes << rest;
        } else if (word == JobProtocol::kChecksum) {
            r.notes << rest;
            r.checksum = rest;
        } else if (word == JobProtocol::kEnds) {
            // Already on the video's line with the opening's note.
            r.ends = rest;
        } else if (word == JobProtocol::kDone || word == JobProtocol::kError) {
            r.result = line;
        }
    }
    return true;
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

ThreadSplit splitThreads(int share, int64_t pixels)
{
    // The job's own thread tracks, and decodes or converts itself where one thread does
    // it; more than one are threads of their own beside it. As on a whole machine of
    // eight cores: the job's, five decoding, two converting.
    ThreadSplit s;
    share = std::max(1, share);
    s.conversion = std::clamp(share / 4, 1, 8);
    s.decoder = std::clamp(share - 1 - (s.conversion > 1 ? s.conversion : 0), 1, 16);
    // Small pictures are decoded and converted faster than threads hand them on: an H.264
    // picture of 320 x 240 takes the decoder under 0.1 ms, and on frame threads each one
    // waits on and wakes the others row by row. An hour of such frames (90,000, ten dots and
    // a curve, with --table) took 0.63 of the processor time on the job's own thread that it
    // took with five decoding and two converting, and 0.56 of the wall time; FFmpeg alone
    // decodes it in a fifth of the processor time on one thread that it takes on its own
    // choice of threads.
    if (pixels > 0) {
        s.decoder = std::min(s.decoder, int(std::max<int64_t>(1, pixels / kPixelsPerDecoderThread)));
        s.conversion = std::min(s.conversion, int(std::max<int64_t>(1, pixels / kPixelsPerConversionThread)));
    }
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

} // namespace BatchCommand
