/*
 * Derives the paths of the files that sit beside a video's data file (table, JSON, NWB, waves
 * tables) and writes them. write() times the tracked frames from the movie. Where the options ask,
 * it then places them on a camera record's or strobe's clock and fits the light marker's flashes
 * to a recording's events. Only after that does it save the table, the waves of a border data set
 * and the NWB file, in that order, stopping at the first failure. A Shared handed in carries the
 * camera match, the flash fit and the video facts between calls for one video, so they are reused
 * while they still apply.
 */
#include "batch/batch_results.h"

#include "run/movie_facts.h"
#include "datafiles/waves_table.h"
#include "platform/movie.h"

#include <QDir>
#include <QFileInfo>

namespace BatchResults {

namespace {

// With byKind the data file's whole name is kept and the extension appended ("a.dot" gives
// "a.dot.csv"), so several data sets of one video never share a name. Otherwise completeBaseName
// drops only the last suffix ("clip.v2.dot" gives "clip.v2.csv").
QString beside(const QString& output, bool byKind, const char* extension)
{
    const QFileInfo info(output);
    return info.dir().filePath((byKind ? info.fileName() : info.completeBaseName()) + QLatin1String(extension));
}

} // namespace

QString tablePath(const QString& output, bool byKind)
{
    return beside(output, byKind, ".csv");
}

QString jsonPath(const QString& output, bool byKind)
{
    return beside(output, byKind, ".json");
}

QString nwbPath(const QString& output, bool byKind)
{
    return beside(output, byKind, ".nwb");
}

QStringList wavesPaths(const QString& output, bool byKind)
{
    // Any data file other than a border one gets an empty list; readers that take paths.value(0)
    // then get an empty path and read nothing.
    if (!output.endsWith(DataFiles::extension(DataFiles::Kind::Border)))
        return {};
    const QString base = WavesTable::baseFor(tablePath(output, byKind));
    // Callers rely on the order: waves at 0, events at 1, rhythm at 2.
    return {WavesTable::wavesPath(base), WavesTable::eventsPath(base), WavesTable::rhythmPath(base)};
}

std::optional<CameraRecord::Match> matchCamera(const Options& o, int32_t frames, double rate)
{
    // A rate of zero or less gives an interval of 0 instead of a division by zero.
    const double interval = rate > 0 ? 1.0 / rate : 0;
    // A strobe takes precedence; a camera record given too is passed along to the pulse match.
    // With neither, there is no match.
    if (o.strobe)
        return CameraRecord::MatchPulses(*o.strobe, frames, interval, o.cameraThresholds, o.camera.get());
    if (o.camera)
        return CameraRecord::MatchRecord(*o.camera, frames, interval, o.cameraThresholds);
    return std::nullopt;
}

namespace {

// The camera's record (or strobe) matched to the video's frames, told in `notes` where it
// lost any, and the table's frames retimed on the camera's clock; false with *message
// where the record cannot place the frames.
bool placeFrames(const Options& o, const DataFiles::TrackedData& data, Shared& reuse, ResultsTable::Input& in,
                 QString* message, QStringList* notes, std::optional<CameraRecord::Match>* cameraOut)
{
    // Matched once per Shared, so a later data set of the same video reuses the match and does not
    // tell its notes twice.
    if (!reuse.camera) {
        reuse.camera = matchCamera(o, data.totalNrFrames, data.fps);
        // A camera that lost nothing is told nowhere but in the JSON.
        const CameraRecord::Match& m = *reuse.camera;
        if (m.framesLost > 0 || !m.problem.isEmpty() || !m.notes.isEmpty())
            *notes << QStringLiteral("%1: %2").arg(m.source, CameraRecord::Describe(m));
    }
    if (cameraOut)
        *cameraOut = reuse.camera;
    // A match that cannot place the frames is still handed out through cameraOut above, so the
    // caller can tell what it found.
    if (!reuse.camera->mapped()) {
        *message = QStringLiteral("the %1 cannot place the video's frames: %2")
                       .arg(reuse.camera->source, reuse.camera->problem);
        return false;
    }
    // Replaces in.times over the tracked range with the camera's times. in.camera points into
    // reuse, which must outlive in.
    CameraRecord::RetimeFrames(*reuse.camera, data.startTrackNr, data.stopTrackNr, in.times);
    in.camera = &*reuse.camera;
    return true;
}

// The marker's flashes fitted to the recording's events, told in `notes`; false with
// *message where the set-up has no marker, the events were not read or the fit is refused.
bool fitFlashes(const Options& o, const DataFiles::TrackedData& data, Shared& reuse, ResultsTable::Input& in,
                QString* message, QStringList* notes, RecordingFit* fitOut)
{
    // A sync data set is itself the marker's counts; every other kind needs syncData.
    if (!data.syncData && data.kind != DataFiles::Kind::Sync) {
        *message = QStringLiteral("the set-up has no light marker to sync to the recording by");
        return false;
    }
    if (!o.events) {
        *message = QStringLiteral("the events of %1 were not read").arg(QFileInfo(o.syncEvents).fileName());
        return false;
    }
    RecordingSync::MarkerSignal signal;
    signal.firstFrame = data.startTrackNr;
    signal.counts = data.syncCounts;
    signal.times = in.times;
    for (ResultsTable::FrameStatus s : in.status)
        signal.missing.push_back(s == ResultsTable::FrameStatus::Missing);
    // Refits only when the marker's first frame or counts differ from the cached fit's; data sets
    // of one video with the same counts reuse it.
    if (!reuse.fit || reuse.fitFirst != signal.firstFrame || reuse.fitCounts != signal.counts) {
        RecordingSync::SyncOptions options;
        options.videoStartsAt = o.syncStart;
        options.flashTime = o.syncFlashTime;
        reuse.fit = RecordingSync::FitToEvents(RecordingSync::FlashOnsets(signal, o.syncFlashTime), *o.events,
                                               1.0 / data.fps, options);
        reuse.fitFirst = signal.firstFrame;
        reuse.fitCounts = signal.counts;
    }
    const RecordingSync::SyncResult& fit = *reuse.fit;
    // The fit's notes are told on every call, a reused fit included.
    for (const QString& n : fit.notes)
        *notes << QStringLiteral("%1: %2").arg(QFileInfo(o.syncEvents).fileName(), n);
    if (!fit.accepted()) {
        *message = QStringLiteral("the sync to %1 is refused: %2")
                       .arg(QFileInfo(o.syncEvents).fileName(), fit.refusal);
        return false;
    }
    // Handed to the table so its rows carry the recording's times.
    in.fit = fit.fit;
    if (fitOut)
        *fitOut = fit.fit;
    *notes << QStringLiteral("synced to %1: %2")
                  .arg(fit.fit.eventsFile,
                       RecordingSync::DescribeFit(fit.fit).replace(QLatin1Char('\n'), QStringLiteral("; ")));
    return true;
}

// The NWB file of the table's rows and the waves, with the video's every frame timed.
bool writeNwb(const QString& video, const QString& output, const DataFiles::TrackedData& data, MovieReader* movie,
              const Options& o, const ResultsTable::Input& in, const WavesTable::Source& src,
              const ResultsTable::VideoFacts& facts, const ResultsTable::Extras& extras, QString* message)
{
    NwbExport::Input nwb;
    nwb.table = in;
    nwb.video = &facts;
    nwb.meta = o.nwbMeta;
    nwb.programVersion = extras.programVersion;
    nwb.createdUtc = extras.exportTime;
    // The video's every frame, for its ImageSeries, timed as the table's frames are.
    nwb.videoPath = video;
    std::vector<ResultsTable::FrameStatus> states;
    // Times every frame of the video, 1 to totalNrFrames, not just the tracked range, for the
    // NWB's image series.
    MovieFacts::FrameTimes(movie, 1, data.totalNrFrames, data.fps, data.totalNrFrames, nwb.videoTimes, states);
    if (in.camera)
        CameraRecord::RetimeFrames(*in.camera, 1, data.totalNrFrames, nwb.videoTimes);
    // Default wave parameters, the same ones WavesTable::save gets in write.
    NwbExport::addWaves(nwb, src, Waves::Params{});
    return NwbExport::save(nwbPath(output, o.byKind), nwb, message);
}

} // namespace

bool write(const QString& video, const QString& output, const DataFiles::TrackedData& data, MovieReader* movie,
           const Options& o, QString* message, QStringList* notes, RecordingFit* fitOut, Shared* shared,
           std::optional<CameraRecord::Match>* cameraOut, const Writing& writing)
{
    // Reports each file with a share of 0 as it starts; with no callback nothing is told.
    const auto starting = [&](const QString& file) {
        if (writing)
            writing(file, 0);
    };
    Shared own;
    // Without a caller's Shared, a local one means the camera, fit and facts are worked out afresh
    // for this call.
    Shared& reuse = shared ? *shared : own;
    ResultsTable::Input in;
    in.data = &data;
    MovieFacts::FrameTimes(movie, data.startTrackNr, data.stopTrackNr, data.fps, data.totalNrFrames, in.times,
                                in.status);
    // The camera's frames first: the sync then fits the flashes on the camera's clock too.
    if ((o.camera || o.strobe) && !placeFrames(o, data, reuse, in, message, notes, cameraOut))
        return false;

    if (!o.syncEvents.isEmpty() && !fitFlashes(o, data, reuse, in, message, notes, fitOut))
        return false;

    ResultsTable::Extras extras;
    extras.programVersion = ResultsTable::programVersion();
    extras.exportTime = QDateTime::currentDateTimeUtc();
    // The threshold the run counted with, as the window's export tells it.
    if (data.kind == DataFiles::Kind::Sync)
        extras.ledThreshold = data.ledThreshold;
    // Worked out once per Shared and shared by every data set of the video.
    if (!reuse.facts)
        reuse.facts = MovieFacts::VideoFactsOf(movie, video, data.fps, data.totalNrFrames);
    const ResultsTable::VideoFacts& facts = *reuse.facts;
    const QString table = tablePath(output, o.byKind);
    starting(table);
    // Always returns true, so the table's save is never cancelled from here.
    const ResultsTable::Progress told = [&](double share) {
        if (writing)
            writing(table, share);
        return true;
    };
    // A failed table ends the write with *message; the waves and NWB files are not attempted.
    if (!ResultsTable::save(table, in, facts, extras, message, told))
        return false;
    WavesTable::Source src;
    src.data = &data;
    src.times = in.times;
    // The data set was just written there.
    src.file = QFileInfo(output).fileName();
    if (o.waves && data.kind == DataFiles::Kind::Border)
        starting(WavesTable::wavesPath(WavesTable::baseFor(table)));
    if (o.waves && data.kind == DataFiles::Kind::Border
        && !WavesTable::save(WavesTable::baseFor(tablePath(output, o.byKind)), src, Waves::Params{}, facts, extras,
                             message))
        return false;
    // The NWB comes last, after the table and waves; without --nwb the write is done.
    if (!o.nwb)
        return true;
    starting(nwbPath(output, o.byKind));
    return writeNwb(video, output, data, movie, o, in, src, facts, extras, message);
}

} // namespace BatchResults
