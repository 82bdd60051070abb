// One video of `tolvane track` in a process of its own, run on the analyses and the store
// without any window (batch/batch_run.h), so that its rows are those the same run in the
// window saves.
#include "batch/batch_job.h"

#include "batch/batch_group.h"
#include "batch/batch_resume.h"
#include "batch/batch_run.h"
#include "batch/batch_setup.h"
#include "batch/batch_summary.h"
#include "batch/batch_sync.h"
#include "batch/job_protocol.h"
#include "datafiles/not_found.h"
#include "platform/atomicsave.h"
#include "platform/movie.h"
#include "state/init.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <optional>

namespace BatchJob {

namespace {

// The job's lines to the process that started it. Written whole, at once: that process
// reads them as they come.
void tell(QLatin1String word, const QString& rest)
{
    const QByteArray bytes = JobProtocol::line(word, rest).simplified().toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

// How often the run tells where it is.
constexpr qint64 kProgressEveryNs = 250'000'000;

// Tells which output is being written and how much of it, as the writing goes: a file's
// start at once, its share at most as often as the run tells its frames.
class WritingTold {
public:
    void operator()(const QString& file, double share)
    {
        const bool starts = file != m_file;
        if (!starts && m_clock.isValid() && m_clock.nsecsElapsed() < kProgressEveryNs)
            return;
        m_file = file;
        m_clock.start();
        tell(JobProtocol::kWriting, QStringLiteral("%1 %2").arg(QString::number(int(std::clamp(share, 0.0, 1.0) * 100)), file));
    }

private:
    QString m_file;
    QElapsedTimer m_clock;
};

// A stop (SIGINT, SIGTERM) is held by every thread of the job from its start, since one
// that reached a decoder thread would end the job between writing its file and saying so.
// It is taken here, between frames and once the outputs are written: the job then ends by
// it, as a stopped process does.
void takeStop()
{
    sigset_t pending;
    sigemptyset(&pending);
    if (sigpending(&pending) != 0 || !(sigismember(&pending, SIGINT) || sigismember(&pending, SIGTERM)))
        return;
    std::fflush(stdout);
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigprocmask(SIG_UNBLOCK, &stops, nullptr);
}

// Blocks stops while the outputs are written: each is then whole or absent.
class StopsHeld {
public:
    StopsHeld()
    {
        sigset_t stopping;
        sigemptyset(&stopping);
        sigaddset(&stopping, SIGINT);
        sigaddset(&stopping, SIGTERM);
        sigprocmask(SIG_BLOCK, &stopping, &m_before);
    }
    ~StopsHeld() { sigprocmask(SIG_SETMASK, &m_before, nullptr); }

private:
    sigset_t m_before;
};

// The table of a saved output, from the data the run saved and the reader it decoded
// with: neither the file nor the video is read again. Empty, or why the table is missing.
QString writeTable(const Job& job, const BatchRun::Session& session, const QString& output,
                   const DataFiles::TrackedData& data, BatchResults::Shared* shared, WritingTold& writing)
{
    if (!job.results.table)
        return QString();
    QString why;
    QStringList notes;
    RecordingFit fit;
    std::optional<CameraRecord::Match> camera;
    const bool ok = BatchResults::write(job.video, output, data, session.movie(), job.results, &why, &notes, &fit,
                                        shared, &camera, std::ref(writing));
    for (const QString& note : notes)
        tell(JobProtocol::kNote, note);
    if (ok && fit.valid)
        tell(JobProtocol::kSync, BatchSync::fitCells(fit));
    if (camera)
        tell(JobProtocol::kCamera, BatchSync::cameraCells(*camera));
    return ok ? QString() : QStringLiteral("the table could not be written: ") + why;
}

// The video's size and SHA-256 for the record that vouches for the outputs: a table's JSON
// takes them as it is written (BatchResults::Shared); without a table the video is read
// once more for them here, before the outputs are written, so that a stop is taken while it
// reads. A video that cannot be read again leaves its outputs without a record: a resume
// tracks it again.
std::optional<BatchResume::FileMark> videoMark(const Job& job)
{
    if (job.results.table)
        return std::nullopt;
    QString why;
    return BatchResume::markOf(job.video, &why, takeStop);
}

// The lines of a run that went through: the frames it went over, the dots it lost, the
// video's size and SHA-256, then "done".
// `clock` runs from the start of the run: the seconds told include writing the outputs.
void tellDone(const BatchRun::Session& session, bool dots, int32_t frames, const QElapsedTimer& clock,
              const BatchResults::Shared& shared, const std::optional<BatchResume::FileMark>& video)
{
    if (shared.facts && shared.facts->sizeBytes >= 0 && !shared.facts->sha256.isEmpty())
        tell(JobProtocol::kVideo, QStringLiteral("%1 %2").arg(shared.facts->sizeBytes).arg(shared.facts->sha256));
    else if (video)
        tell(JobProtocol::kVideo, QStringLiteral("%1 %2").arg(video->size).arg(video->sha256));
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    const TrackingRun::RunResult& run = session.lastRun();
    if (!run.missing.empty())
        tell(JobProtocol::kMissing, BatchCommand::frameRanges(run.missing));
    if (!run.damaged.empty())
        tell(JobProtocol::kDamaged, BatchCommand::frameRanges(run.damaged));
    if (dots)
        tell(JobProtocol::kLost, QString::number(session.dotsLost()));
    tell(JobProtocol::kDone, QStringLiteral("%1 %2 %3 %4")
             .arg(frames)
             .arg(seconds, 0, 'f', 3)
             .arg(session.runMissing())
             .arg(session.runDamaged()));
}

// The run reached its last frame; what follows is the writing of its outputs, which the
// command's progress tells as such rather than as frames still to come.
void tellWriting(int32_t last)
{
    tell(JobProtocol::kProgress, QString::number(last));
    tell(JobProtocol::kWriting, QString());
}

// What a run that went through has to tell besides its counts: the dots it lost and the
// frames it went over missing or damaged, as the window's closing message says them.
// Saved all the same, as the window saves them, but not without a word.
void tellRunNotes(const BatchRun::Session& session)
{
    const TrackingRun::RunResult& run = session.lastRun();
    if (run.noMemory)
        tell(JobProtocol::kNote, QStringLiteral("not enough memory to flip a frame: its values may be wrong"));
    if (const QString lost = TrackingRun::LostNote(run.lost); !lost.isEmpty())
        tell(JobProtocol::kNote, lost);
    if (const QString damage = FrameDamageList(run.missing, run.damaged); !damage.isEmpty())
        tell(JobProtocol::kNote, damage + QStringLiteral(": their values may be wrong"));
    // A container checksum that failed where decoding found no damage marks no frame, but
    // is told as the window's Check Video tells it, and in the summary.
    // Nor does a file that ends before the frames its header gives pass for whole where the
    // frames lost have no places to be missing at: the run stops at the file's end.
    if (const MovieReader* movie = session.movie()) {
        if (const QString checksum = movie->checksumNote(); !checksum.isEmpty())
            tell(JobProtocol::kChecksum, checksum);
        if (const QString end = movie->endNote(); !end.isEmpty())
            tell(JobProtocol::kEnds, end);
    }
}

// The points of a data set its searches found nothing for: counted for the summary, and
// told as the window tells them.
void tellNotFound(const DataFiles::TrackedData& d)
{
    if (d.kind == DataFiles::Kind::Sync)
        return;
    const DataFiles::NotFound n = DataFiles::countNotFound(d);
    tell(JobProtocol::kNotFound, QStringLiteral("%1 %2 %3").arg(n.points).arg(n.of).arg(n.nothing() ? 1 : 0));
    if (const QString note = DataFiles::notFoundNote(n, d.kind); !note.isEmpty())
        tell(JobProtocol::kNote, note);
}

// Says why the job saved nothing; the job's exit status.
int fail(const QString& why)
{
    tell(JobProtocol::kError, why);
    return 1;
}

// The set-up placed on the start frame of the video as the window's File > Open Set-up
// places it; empty, or why it could not be placed whole.
QString place(const BatchSetup::Setup& setup, BatchRun::Session& session, int32_t start, int32_t stop,
              TrackingRun::Kinds* kinds)
{
    const SetupFile::Setup& s = setup.placed;
    const TrackingRun::SetupPlaced placed = session.placeSetup(s, start, stop);
    // A click beside any dot finds nothing: the file would then have fewer columns than
    // the set-up, each dot under another number.
    if (!s.dots.empty() && placed.dots != int32_t(s.dots.size()))
        return QStringLiteral("%1 of the set-up's %2 dots were found on frame %3")
            .arg(placed.dots)
            .arg(s.dots.size())
            .arg(start);
    if (!s.areas.empty() && placed.areas != int32_t(s.areas.size()))
        return QStringLiteral("%1 of the set-up's %2 areas could be placed").arg(placed.areas).arg(s.areas.size());
    if (!session.readyGo())
        return QStringLiteral("the set-up's items could not be placed on frame %1").arg(start);
    *kinds = placed.kinds;
    return QString();
}

// The data of each output, in the order of the set-up's extensions: dots, areas, border,
// marker. A set-up of another kind that carries the marker's counts counts them in the
// same pass, and writes them in its own file only.
std::optional<std::vector<DataFiles::TrackedData>> captureAll(const Job& job, const BatchSetup::Setup& setup,
                                                              BatchRun::Session& session, QString* why)
{
    std::vector<DataFiles::TrackedData> data;
    for (DataFiles::Kind kind : BatchSetup::outputKinds(setup)) {
        std::optional<DataFiles::TrackedData> d = session.capture(kind, why);
        if (!d)
            return std::nullopt;
        tellNotFound(*d);
        data.push_back(std::move(*d));
    }
    if (job.outputs.size() != qsizetype(data.size())) {
        *why = QStringLiteral("the set-up has %1 kinds of items and %2 outputs").arg(data.size()).arg(job.outputs.size());
        return std::nullopt;
    }
    return data;
}

// A clip of a recording group: its flash onsets told, the onsets of the group's clips
// awaited (a stop is taken meanwhile), and the group's fit made into `shared`, where the
// writing of its tables takes it up. Empty, or why the job cannot go on.
QString fitGroup(const Job& job, const BatchRun::Session& session, const std::vector<DataFiles::TrackedData>& data,
                 BatchResults::Shared* shared)
{
    if (job.results.recordingGroup.isEmpty() || !job.results.table || !job.results.events)
        return QString();
    const auto marker = std::find_if(data.begin(), data.end(), [](const DataFiles::TrackedData& d) {
        return d.syncData || d.kind == DataFiles::Kind::Sync;
    });
    if (marker == data.end())
        return QStringLiteral("the set-up has no light marker to sync to the recording by");
    QString why;
    QStringList notes;
    const std::optional<std::vector<RecordingSync::FlashOnset>> onsets =
        BatchResults::flashOnsets(*marker, session.movie(), job.results, shared, &why, &notes);
    for (const QString& note : notes)
        tell(JobProtocol::kNote, note);
    if (!onsets)
        return why;
    const QString told = BatchGroup::onsetsText(*onsets, 1.0 / marker->fps, job.results.syncStart);
    tell(JobProtocol::kFlashes, told);
    QString note;
    std::optional<RecordingSync::SyncResult> fit =
        BatchGroup::fitInGroup(job.groupAnswers, told, job.results, takeStop, &why, &note);
    if (!fit)
        return why;
    tell(JobProtocol::kNote, note);
    shared->fit = std::move(*fit);
    shared->fitFirst = marker->startTrackNr;
    shared->fitCounts = marker->syncCounts;
    return QString();
}

// Saves the outputs and their tables, and says "done"; empty, or why not. A stop asked
// for while they are written waits for them to be whole: each output is then either the
// complete file or none.
QString save(const Job& job, const BatchRun::Session& session, const std::vector<DataFiles::TrackedData>& data,
             bool dots, int32_t frames, const QElapsedTimer& clock, BatchResults::Shared shared)
{
    const std::optional<BatchResume::FileMark> video = videoMark(job);
    StopsHeld held;
    // Each output is hashed on its way to the disk: the record that vouches for them needs
    // no second reading of hundreds of megabytes.
    AtomicSave::WrittenFiles written;
    WritingTold writing;
    for (size_t i = 0; i < data.size(); ++i) {
        QString message;
        const QString output = job.outputs[qsizetype(i)];
        writing(output, 0);
        if (!DataFiles::save(output, data[i], &message) || !QFileInfo(output).isFile())
            return message.isEmpty() ? QStringLiteral("nothing was saved") : message;
    }
    // The kinds' tables share the video's facts and the fit: the video is hashed and the
    // marker fitted once (a clip of a recording group comes with its group's fit).
    for (size_t i = 0; i < data.size(); ++i)
        if (const QString why = writeTable(job, session, job.outputs[qsizetype(i)], data[i], &shared, writing);
            !why.isEmpty())
            return why;
    for (const AtomicSave::Written& w : written.files())
        tell(JobProtocol::kOutput, QStringLiteral("%1 %2 %3").arg(QString::number(w.size), w.sha256, w.path));
    tellDone(session, dots, frames, clock, shared, video);
    return QString();
}

int track(const Job& job)
{
    QString message;
    // The job is a copy of the command, which read and checked the set-up already.
    const std::optional<BatchSetup::Setup> setup =
        job.setupRead ? std::optional<BatchSetup::Setup>(*job.setupRead) : BatchSetup::read(job.setup, &message);
    if (!setup)
        return fail(message);
    const SetupFile::Setup& s = setup->placed;

    BatchRun::Session session;
    QStringList notes;
    if (!session.openVideo(job.video, &message, &notes))
        return fail(message);
    for (const QString& note : notes)
        tell(JobProtocol::kNote, note);
    if (s.frameWidth > 0 && (s.frameWidth != Init::FrameSizeX || s.frameHeight != Init::FrameSizeY))
        return fail(QStringLiteral("its frames are %1 x %2 pixels, the set-up's %3 x %4")
                        .arg(Init::FrameSizeX)
                        .arg(Init::FrameSizeY)
                        .arg(s.frameWidth)
                        .arg(s.frameHeight));
    // The range given on the line, else a set-up file's own (the window's after the same
    // set-up), else the whole video.
    const int32_t start = job.start > 0 ? job.start : setup->ownRange ? s.start : 1;
    const int32_t lastWanted = job.stop > 0 ? job.stop : setup->ownRange ? s.stop : 0;
    const int32_t stop = lastWanted > 0 ? std::min(lastWanted, Init::TotalNrFrames) : Init::TotalNrFrames;
    if (start > Init::TotalNrFrames)
        return fail(QStringLiteral("the start frame %1 lies past its last frame, %2").arg(start).arg(Init::TotalNrFrames));
    if (stop < start)
        return fail(QStringLiteral("the stop frame %1 lies before the start frame %2").arg(stop).arg(start));
    // The refined values live only in the table: without one, a run keeps the memory of
    // its whole values alone.
    Init::KeepRefined = job.results.table;
    tell(JobProtocol::kFrames, QStringLiteral("%1 %2").arg(start).arg(stop));

    QElapsedTimer clock;
    clock.start();
    TrackingRun::Kinds kinds;
    if (const QString why = place(*setup, session, start, stop, &kinds); !why.isEmpty())
        return fail(why);
    qint64 toldAt = 0;
    session.go(kinds, [&](int32_t frame) {
        takeStop();
        if (const qint64 now = clock.nsecsElapsed(); now - toldAt >= kProgressEveryNs) {
            toldAt = now;
            tell(JobProtocol::kProgress, QString::number(frame));
        }
    });
    if (Init::NrTrackedFrames != stop)
        return fail(QStringLiteral("the run stopped at frame %1").arg(Init::NrTrackedFrames));
    tellRunNotes(session);
    tellWriting(stop);

    const std::optional<std::vector<DataFiles::TrackedData>> data = captureAll(job, *setup, session, &message);
    if (!data)
        return fail(message);
    BatchResults::Shared shared;
    if (const QString why = fitGroup(job, session, *data, &shared); !why.isEmpty())
        return fail(why);
    if (const QString why = save(job, session, *data, !s.dots.empty(), stop - start + 1, clock, std::move(shared));
        !why.isEmpty())
        return fail(why);
    takeStop();
    return 0;
}

} // namespace

int run(const Job& job)
{
    // What Qt warns about the session (no runtime folder, say) concerns no output, and
    // would bury the command's own lines, one copy per video.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            std::fprintf(stderr, "%s\n", qPrintable(text));
    });
    // The job's share of the threads was set by the command that made its process, before
    // anything there started one.
    return track(job);
}

} // namespace BatchJob
