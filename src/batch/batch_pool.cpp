// The jobs of `tolvane track`, up to --jobs at once: started, heard, finished into the
// summary, and stopped together by a signal.
#include "batch/batch_pool.h"

#include "batch/batch_child.h"
#include "batch/batch_command.h"
#include "batch/batch_group.h"
#include "batch/batch_progress.h"
#include "batch/batch_report.h"
#include "batch/batch_sync.h"
#include "batch/job_protocol.h"
#include "platform/filecheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace BatchCommand {

namespace {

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
// The output a job is writing and how much of it: "scene.csv (45 %)".
// What the reader told of the video for its summary row and its record: a checksum that
// failed, a file that ends before its header's frames.
QString toldInSummary(const Running& r)
{
    QStringList told;
    for (const QString& note : {r.checksum, r.ends})
        if (!note.isEmpty())
            told << note;
    return told.join(QStringLiteral("; "));
}

QString writingNow(const Running& r)
{
    return QStringLiteral("%1 (%2 %)").arg(QFileInfo(r.writingFile).fileName(), QString::number(r.writingPercent));
}

// Where the video's tracking is, however far the job has gone since.
QString trackingLine(const QString& video, const Running& r)
{
    const int64_t done = std::max(0, r.frame - r.first + 1);
    const int64_t total = int64_t(r.last) - r.first + 1;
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

QString underWayLine(const QString& video, const Running& r)
{
    if (r.writing)
        // In one pass: a name with "%2" in it stays as it is.
        return QStringLiteral("at    %1: frames %2-%3 tracked, writing the outputs%4")
            .arg(video, QString::number(r.first), QString::number(r.last),
                 r.writingFile.isEmpty() ? QString() : QStringLiteral(": ") + writingNow(r));
    return trackingLine(video, r);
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
        row->status = Status::Failed;
        message << QStringLiteral("frames were missing or damaged (--fail-on-damage)");
    } else {
        row->status = Status::Skipped;
    }
    message << vouched;
    if (!was.message.isEmpty())
        message << was.message;
    row->message = message.join(QStringLiteral("; "));
    return hurt && failOnDamage;
}

std::vector<BatchResults::Options> resultsOf(const Batch& b)
{
    std::vector<BatchResults::Options> r;
    for (const Planned& p : b.planned)
        r.push_back(p.results);
    return r;
}

// The batch's jobs as they run: which video comes next, those under way, the counts the
// progress and the exit status are made from.
class Pool {
public:
    Pool(const Options& o, Batch& b)
        : m_o(o), m_b(b), m_videos(int(b.planned.size())), m_tty(isatty(STDERR_FILENO)), m_progress(m_videos, m_tty),
          m_soFar(b.summaryPath, b.rows), m_groups(resultsOf(b))
    {
        const int cores = coresAvailable();
        m_jobs = jobsAtOnce(o, cores);
        m_threads = jobThreads(o, cores, m_videos);
    }

    int run();

private:
    void firstRows();
    void groupsTrackedAgain();
    bool keptAsItWas(int i);
    int working() const;
    void answerGroups();
    void startUpTo();
    // What a wait for the jobs' lines came to.
    enum class Heard { Lines, Nothing, Stop };
    Heard waitForLines();
    void readLines(const std::vector<pollfd>& fds);
    void showProgress();
    void fail(int i, const QString& why);
    void finish(Running& r);
    void judgeDone(const Running& r, bool hurt, SummaryRow& row);
    void record(const Running& r, bool hurt);
    int stop();

    const Options& m_o;
    Batch& m_b;
    const int m_videos;
    const bool m_tty;
    Progress m_progress;
    SummarySoFar m_soFar;
    int m_jobs = 1;
    int m_threads = 1;
    std::vector<Running> m_running;
    int m_next = 0, m_finished = 0, m_failed = 0;
    int64_t m_framesDone = 0, m_framesKnown = 0;
    int m_videosKnown = 0;
    int m_stopSignal = 0;
    // Per video: kept as its record vouches, or the record written for it now.
    std::vector<BatchReport::RowRecord> m_records;
    // The clips of recording groups: who told their flashes, and the answers due to the
    // jobs that wait for their groups, in the order their groups completed.
    BatchGroup::Waits m_groups;
    std::vector<std::pair<int, QByteArray>> m_answers;
    // With --skip-existing: a clip kept whole is tracked again all the same when another
    // clip of its group is, since the group's drift comes from all of them.
    std::vector<bool> m_groupAgain;
};

// Every row names its video before the first summary is written.
void Pool::firstRows()
{
    m_records.assign(size_t(m_videos), {});
    for (int i = 0; i < m_videos; ++i) {
        SummaryRow& row = m_b.rows[size_t(i)];
        row.video = m_b.planned[size_t(i)].entry.video;
        row.setup = m_b.planned[size_t(i)].entry.setup;
        row.status = Status::NotStarted;
        if (const BatchResults::Options& sync = m_b.planned[size_t(i)].results; sync.events) {
            row.syncEvents = sync.syncEvents;
            row.syncEventsSha256 = sync.events->sha256;
            row.recordingGroup = sync.recordingGroup;
        }
        const BatchResults::Options& res = m_b.planned[size_t(i)].results;
        row.cameraSource = res.strobe ? res.strobeEvents : res.camera ? res.cameraRecord : QString();
    }
}

void Pool::fail(int i, const QString& why)
{
    m_groups.ended(i);
    m_soFar.changed();
    ++m_failed;
    ++m_finished;
    m_b.rows[size_t(i)].status = Status::Failed;
    m_b.rows[size_t(i)].message = why;
    m_progress.line(QStringLiteral("error %1: %2").arg(m_b.planned[size_t(i)].entry.video, why));
}

// With --skip-existing: true when the video's outputs are kept and it is not tracked; a
// video tracked again gets a line that says why.
bool Pool::keptAsItWas(int i)
{
    const Planned& p = m_b.planned[size_t(i)];
    BatchResume::Record kept;
    std::optional<QString> again = whyNotKept(p, &kept);
    if (!again && m_groupAgain[size_t(i)])
        again = QStringLiteral("another clip of its recording group \"%1\" is tracked again").arg(p.results.recordingGroup);
    if (!again) {
        // Kept whole with its group (groupsTrackedAgain): no clip of it waits for this one.
        m_groups.ended(i);
        ++m_finished;
        m_records[size_t(i)].kept = true;
        m_soFar.changed();
        if (keepRow(kept, m_o.failOnDamage, p, &m_b.rows[size_t(i)])) {
            ++m_failed;
            m_progress.line(QStringLiteral("error %1: %2").arg(p.entry.video, m_b.rows[size_t(i)].message));
        } else {
            m_progress.line(QStringLiteral("skip  %1: its outputs are those recorded").arg(p.entry.video));
        }
        m_soFar.write();
        return true;
    }
    if (!again->isEmpty()) {
        m_b.rows[size_t(i)].message = QStringLiteral("tracked again: ") + *again;
        m_progress.line(QStringLiteral("again %1: %2").arg(p.entry.video, *again));
    }
    return false;
}

// With --skip-existing: the groups of which a clip is tracked again are tracked again whole.
void Pool::groupsTrackedAgain()
{
    m_groupAgain.assign(size_t(m_videos), false);
    if (!m_o.skipExisting || !m_groups.any())
        return;
    for (int i = 0; i < m_videos; ++i) {
        const std::vector<int> group = m_groups.groupOf(i);
        if (group.empty() || m_groupAgain[size_t(i)])
            continue;
        BatchResume::Record kept;
        if (whyNotKept(m_b.planned[size_t(i)], &kept))
            for (int v : group)
                m_groupAgain[size_t(v)] = true;
    }
}

// The jobs that take a slot of --jobs: all but those waiting for their groups.
int Pool::working() const
{
    return int(std::count_if(m_running.begin(), m_running.end(), [](const Running& r) { return !r.waiting; }));
}

// Hands the waiting clips of complete groups their groups' onsets, while slots are free:
// each then fits its group and writes its tables.
void Pool::answerGroups()
{
    for (const auto& a : m_groups.ready())
        m_answers.push_back(a);
    while (!m_answers.empty() && working() < m_jobs) {
        const auto [video, answer] = m_answers.front();
        m_answers.erase(m_answers.begin());
        const auto r = std::find_if(m_running.begin(), m_running.end(),
                                    [video = video](const Running& x) { return x.index == video; });
        if (r == m_running.end())
            continue;
        r->waiting = false;
        // A job that died meanwhile takes no answer; its end is heard on its lines.
        for (qsizetype at = 0; at < answer.size();) {
            const ssize_t n = send(r->answers, answer.constData() + at, size_t(answer.size() - at), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            at += n;
        }
    }
}

// Starts the next videos' jobs while fewer than --jobs run.
void Pool::startUpTo()
{
    answerGroups();
    while (!m_stopSignal && working() < m_jobs && m_next < m_videos) {
        const int i = m_next++;
        const Planned& p = m_b.planned[size_t(i)];
        if (m_o.skipExisting && keptAsItWas(i))
            continue;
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
        if (!startJob(p, m_threads, &r)) {
            fail(i, QStringLiteral("its job could not be started: %1").arg(systemReason(errno)));
            continue;
        }
        m_b.rows[size_t(i)].status = Status::UnderWay;
        m_soFar.changed();
        m_running.push_back(std::move(r));
    }
}

// Waits for the jobs' lines, or a stop, and reads the lines.
Pool::Heard Pool::waitForLines()
{
    std::vector<pollfd> fds;
    fds.push_back({g_signalPipe[0], POLLIN, 0});
    for (const Running& r : m_running)
        fds.push_back({r.out, POLLIN, 0});
    // A signal interrupts the wait; its byte is in the pipe by the next one.
    if (poll(fds.data(), nfds_t(fds.size()), 200) < 0)
        return Heard::Nothing;
    if (fds[0].revents & POLLIN) {
        unsigned char c = 0;
        if (read(g_signalPipe[0], &c, 1) == 1)
            m_stopSignal = c;
        return Heard::Stop;
    }
    readLines(fds);
    return Heard::Lines;
}

// The lines of the jobs that wrote some; a job at its end is finished.
void Pool::readLines(const std::vector<pollfd>& fds)
{
    for (size_t k = m_running.size(); k-- > 0;) {
        if (!(fds[k + 1].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        Running& r = m_running[k];
        const bool knownBefore = r.last > 0;
        const bool writingBefore = r.writing;
        const bool waitingBefore = r.waiting;
        const bool more = readJob(r);
        if (r.waiting && !waitingBefore) {
            m_groups.told(r.index, r.flashes);
            m_progress.line(QStringLiteral("wait  %1: tracked; its flashes wait for the other clips of its recording "
                                           "group \"%2\"")
                                .arg(m_b.planned[size_t(r.index)].entry.video,
                                     m_b.planned[size_t(r.index)].results.recordingGroup));
        }
        if (!knownBefore && r.last >= r.first && r.last > 0) {
            m_framesKnown += r.last - r.first + 1;
            ++m_videosKnown;
        }
        // A log is not redrawn: a video under way gets a line once its range is known,
        // then every few seconds, so that a scheduler's log shows life between videos.
        // A short video on a busy machine may be heard from once its frames are all tracked,
        // or only at its end: its log still tells the frame it got to, before its writing.
        const bool firstHeard = !r.told.isValid();
        if (!m_tty && r.last > 0 && (more || firstHeard)
            && (firstHeard || r.told.elapsed() >= kLogEveryMs || r.writing != writingBefore)) {
            const QString& video = m_b.planned[size_t(r.index)].entry.video;
            r.told.start();
            if (firstHeard && r.writing)
                m_progress.line(trackingLine(video, r));
            m_progress.line(underWayLine(video, r));
        }
        if (!more) {
            finish(r);
            m_running.erase(m_running.begin() + ptrdiff_t(k));
        }
    }
}

void Pool::showProgress()
{
    int64_t underWay = 0;
    int writing = 0;
    QString writingWhat;
    for (const Running& r : m_running) {
        underWay += std::max(0, r.frame - r.first + 1);
        if (r.writing) {
            ++writing;
            writingWhat = r.writingFile.isEmpty() ? QString() : writingNow(r);
        }
    }
    // One job writing names its file; several are counted.
    if (writing != 1)
        writingWhat.clear();
    int64_t finishedFrames = m_framesDone;
    m_progress.update(m_finished, finishedFrames + underWay, m_framesKnown + finishedFrames, m_videosKnown + m_finished,
                      m_videos - m_finished - m_videosKnown, writing, writingWhat);
    m_progress.logBatch(m_finished, m_failed, finishedFrames + underWay, m_framesKnown + finishedFrames,
                        m_videosKnown + m_finished, m_videos - m_finished - m_videosKnown);
}

// A job that ended: its row, from its last line and how its process ended.
void Pool::finish(Running& r)
{
    close(r.out);
    if (r.answers >= 0)
        close(r.answers);
    r.answers = -1;
    m_groups.ended(r.index);
    int status = 0;
    while (waitpid(r.pid, &status, 0) < 0 && errno == EINTR) {
    }
    const Planned& p = m_b.planned[size_t(r.index)];
    SummaryRow& row = m_b.rows[size_t(r.index)];
    m_soFar.changed();
    // A note the job told of each kind (the fit, shared by them) is told once.
    r.notes.removeDuplicates();
    for (const QString& note : r.notes)
        m_progress.line(QStringLiteral("note  %1: %2").arg(p.entry.video, note));
    // "done" is told once the output is whole: a stop that ends the job after it takes
    // nothing from the video.
    const bool ok = JobProtocol::wordOf(r.result) == JobProtocol::kDone;
    if (r.last >= r.first && r.last > 0) {
        m_framesKnown -= r.last - r.first + 1;
        --m_videosKnown;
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
    row.missingCount = f.value(3).toLongLong();
    row.damagedCount = f.value(4).toLongLong();
    row.lostItems = r.lost;
    row.notFound = r.notFound;
    row.notFoundOf = r.notFoundOf;
    row.outputs = p.outputs;
    row.sync = r.sync;
    m_framesDone += row.frames;
    ++m_finished;
    // Frames lost past the file's end are lost frames too, counted or not.
    const bool hurt = f.value(3).toInt() > 0 || f.value(4).toInt() > 0 || !r.ends.isEmpty();
    m_progress.line(doneLine(p.entry.video, row.frames, row.seconds, f.value(3), f.value(4), p.outputs));
    judgeDone(r, hurt, row);
    if (const QString told = toldInSummary(r); !told.isEmpty())
        row.message = row.message.isEmpty() ? told : row.message + QStringLiteral("; ") + told;
    // A video whose searches found nothing gets no record: a resume tracks it again,
    // and it fails again, never kept as if it had been measured.
    if (!r.nothingFound)
        record(r, hurt);
}

// The status of a job that saved its outputs.
void Pool::judgeDone(const Running& r, bool hurt, SummaryRow& row)
{
    const Planned& p = m_b.planned[size_t(r.index)];
    if (r.nothingFound) {
        // Its files hold the not-found code on every point: kept, for the user to see
        // what was searched, but no measurement.
        ++m_failed;
        row.status = Status::NothingFound;
        row.message = QStringLiteral("the searches found nothing in any frame: the items do not lie on what "
                                     "they were placed on");
        m_progress.line(QStringLiteral("error %1: %2").arg(p.entry.video, row.message));
    } else if (hurt && m_o.failOnDamage) {
        ++m_failed;
        row.status = Status::Failed;
        row.message = QStringLiteral("frames were missing or damaged (--fail-on-damage)");
        m_progress.line(QStringLiteral("error %1: %2").arg(p.entry.video, row.message));
    } else if (m_o.failOnDamage && row.camera.value(6) == QLatin1String("fail")) {
        ++m_failed;
        row.status = Status::Failed;
        row.message = QStringLiteral("the camera lost too many frames (--fail-on-damage)");
        m_progress.line(QStringLiteral("error %1: %2").arg(p.entry.video, row.message));
    } else {
        row.status = hurt ? Status::Damaged : Status::Ok;
    }
}

// The record of what was made, and how it came out: a failure stays one on resume.
void Pool::record(const Running& r, bool hurt)
{
    const Planned& p = m_b.planned[size_t(r.index)];
    const SummaryRow& row = m_b.rows[size_t(r.index)];
    BatchResume::Record rec;
    rec.stamp = p.stamp;
    rec.outcome = {hurt ? (m_o.failOnDamage ? BatchResume::Outcome::Kind::Failed : BatchResume::Outcome::Kind::Damaged)
                        : BatchResume::Outcome::Kind::Ok,
                   row.frames, row.missing, row.damaged, row.lostItems, row.sync, toldInSummary(r), row.notFound};
    QString unrecorded = QStringLiteral("the job did not tell which video it read");
    if (r.video) {
        rec.video = *r.video;
        rec.video.file = p.entry.video;
        QStringList outputs = p.written;
        outputs.removeAll(p.record);
        if (BatchResume::writeRecord(p.record, rec, outputs, &unrecorded, r.written)) {
            unrecorded.clear();
            m_records[size_t(r.index)].record = p.record;
        }
    }
    if (!unrecorded.isEmpty())
        m_progress.line(QStringLiteral("note  %1: %2; --skip-existing will track it again").arg(p.entry.video, unrecorded));
}

// Every job stops now; a job that is writing its file finishes that file first, so no
// output is ever left half written.
int Pool::stop()
{
    for (const Running& r : m_running)
        kill(r.pid, SIGTERM);
    for (Running& r : m_running) {
        // A job that finished its file as the stop came says so before it ends: its
        // video counts as tracked.
        while (readJob(r)) {
        }
        if (JobProtocol::wordOf(r.result) == JobProtocol::kDone) {
            finish(r);
            continue;
        }
        close(r.out);
        if (r.answers >= 0)
            close(r.answers);
        while (waitpid(r.pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        m_b.rows[size_t(r.index)].status = Status::Stopped;
        m_b.rows[size_t(r.index)].message = QStringLiteral("stopped by signal %1").arg(m_stopSignal);
    }
    m_progress.clear();
    writeSummary(m_b.summaryPath, m_b.rows);
    say(QStringLiteral("tolvane track: stopped; ") + closingCounts(m_b.rows));
    // Ended by the signal, as the shell or the scheduler that sent it expects: the
    // shell then reports 128 + the signal, 130 for SIGINT and 143 for SIGTERM.
    signal(m_stopSignal, SIG_DFL);
    raise(m_stopSignal);
    return 128 + m_stopSignal;
}

int Pool::run()
{
    catchStops();
    firstRows();
    groupsTrackedAgain();
    // The summary so far replaces the last batch's at once: what it says is this batch's.
    m_soFar.changed();
    m_soFar.write();
    while (!m_stopSignal && (m_next < m_videos || !m_running.empty())) {
        startUpTo();
        m_soFar.write();
        if (m_running.empty())
            break;
        const Heard heard = waitForLines();
        if (heard == Heard::Stop)
            break;
        // Also when nothing was heard: a job writing a large table tells its share only
        // now and then, and the line's clock goes on.
        showProgress();
    }
    if (m_stopSignal)
        return stop();
    m_progress.clear();
    QStringList unwritten, notes;
    m_failed += BatchReport::finish(m_o.report, m_o.out, m_o.results.waves, m_b.rows, m_records, &unwritten, &notes);
    for (const QString& line : unwritten)
        say(QStringLiteral("tolvane track: ") + line);
    for (const QString& line : notes)
        say(QStringLiteral("note  ") + line);
    const bool summaryWritten = writeSummary(m_b.summaryPath, m_b.rows) && unwritten.isEmpty();
    say(QStringLiteral("tolvane track: ") + closingCounts(m_b.rows));
    return m_failed || !summaryWritten ? kSomeFailed : kAllTracked;
}

} // namespace

std::optional<QString> whyNotKept(const Planned& p, BatchResume::Record* kept)
{
    QStringList outputs = p.written;
    outputs.removeAll(p.record);
    if (!p.reportPage.isEmpty())
        outputs << p.reportPage;
    int present = 0;
    for (const QString& w : outputs)
        present += FileCheck::whyNotAFile(w).isEmpty() ? 1 : 0;
    if (present == 0)
        return QString();
    if (present < outputs.size())
        return QStringLiteral("only %1 of its %2 outputs exist").arg(present).arg(outputs.size());
    const QString why = BatchResume::whyTrackAgain(p.record, p.stamp, outputs, p.entry.video, kept);
    if (why.isEmpty())
        return std::nullopt;
    return why;
}

int runJobs(const Options& o, Batch& b)
{
    Pool pool(o, b);
    return pool.run();
}

} // namespace BatchCommand
