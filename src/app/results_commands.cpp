// The File menu's exports of the tracking window's results: the table, the NWB file, the
// waves and the report page.
#include "app/results_commands.h"

#include "app/export_names.h"
#include "run/camera_store.h"
#include "run/items_view.h"
#include "run/movie_facts.h"
#include "bordertraces/borderwindow.h"
#include "bordertraces/borderwindow_waves.h"
#include "datafiles/longwork.h"
#include "datafiles/not_found.h"
#include "datafiles/unsaved.h"
#include "datafiles/waves_table.h"
#include "nwb/nwb_export.h"
#include "mainwindow/mainwindow.h"
#include "platform/atomicsave.h"
#include "platform/framesource.h"
#include "platform/movie_header.h"
#include "platform/services.h"
#include "report/report.h"
#include "state/filetypes.h"
#include "state/init.h"
#include "tracking/trackingwindow.h"

#include <QFileInfo>

#include <algorithm>
#include <memory>

namespace ResultsCommands {

namespace {

// Caution icon: a refused export.
constexpr int kCaution = 48;

// What a table of the kind holds, in the name proposed for it.
QString tableKind(DataFiles::Kind kind)
{
    switch (kind) {
    case DataFiles::Kind::Dot: return QStringLiteral("dots");
    case DataFiles::Kind::Area: return QStringLiteral("areas");
    case DataFiles::Kind::Border: return QStringLiteral("border");
    case DataFiles::Kind::Sync: break;
    }
    return QStringLiteral("marker");
}

// The data of `kind` as the tracking window holds them, or nullopt once the user was told
// why "the `what`" could not be exported.
// The frames an export covers: every frame tracked (the last run's first frame to the last
// it tracked, or the range of the data file read), as `tolvane track` exports them,
// unless the user narrows it to the Start and Stop fields (set for a replay, say) when
// they show another range. nullopt when the user cancels.
std::optional<std::pair<int32_t, int32_t>> exportRange(const QString& what)
{
    const std::pair<int32_t, int32_t> fields{Init::StartTrackNr, Init::StopTrackNr};
    const int32_t first = TrackingWindow::instance().state().RunFirstFrame, last = Init::NrTrackedFrames;
    if (first < 1 || last < first)
        return fields;
    const std::pair<int32_t, int32_t> tracked{first, last};
    if (tracked == fields)
        return tracked;
    int chosen = 0;
    if (!services().ChooseItem(QStringLiteral("Frames of the %1").arg(what),
                               {QStringLiteral("all frames tracked, %1 to %2").arg(first).arg(last),
                                QStringLiteral("frames %1 to %2, as Start and Stop show").arg(fields.first).arg(fields.second)},
                               &chosen)
        || chosen < 0)
        return std::nullopt;
    return chosen == 1 ? fields : tracked;
}

std::optional<DataFiles::TrackedData> capturedOrTold(DataFiles::Kind kind, const QString& what)
{
    const std::optional<std::pair<int32_t, int32_t>> range = exportRange(what);
    if (!range)
        return std::nullopt;
    QString problem;
    std::optional<DataFiles::TrackedData> data;
    {
        // The header and selection of the view the positions were made in.
        const ItemsView::InDataView asMade(kind == DataFiles::Kind::Border ? ItemsView::Data::Borders
                                                                            : ItemsView::Data::Dots);
        data = DataFiles::capture(kind, TrackingWindow::instance().state(), &problem, range);
    }
    if (!data)
        services().MsgBox(
            QStringLiteral("The %1 could not be exported: %2. Nothing was written.").arg(what, problem), kCaution);
    return data;
}

// The rows a table of the tracking window's data holds, checked before the user is asked
// where to save: the data, each frame's time and state, the camera's record and the fit,
// as the batch's table has them. Null, told, where there is nothing to export.
struct TableRows {
    DataFiles::Kind kind = DataFiles::Kind::Dot;
    DataFiles::TrackedData data;
    std::optional<CameraRecord::Match> camera;
    ResultsTable::Input in;  // points into data and camera, so the rows never move
};

std::unique_ptr<TableRows> tableRowsOrTold(const QString& what)
{
    const std::optional<DataFiles::Kind> kind = DataFiles::kindForMode(Init::TrackMode, Init::DotType);
    if (!kind) {
        services().MsgBox(QStringLiteral("The %1 could not be exported: the tracking window's mode has no "
                                         "results to export.")
                              .arg(what),
                          kCaution);
        return nullptr;
    }
    std::optional<DataFiles::TrackedData> data = capturedOrTold(*kind, what);
    if (!data)
        return nullptr;
    auto rows = std::make_unique<TableRows>();
    rows->kind = *kind;
    rows->data = std::move(*data);
    ResultsTable::Input& in = rows->in;
    in.data = &rows->data;
    MovieFacts::FrameTimes(FrameSource::movie(), rows->data.startTrackNr, rows->data.stopTrackNr, Init::newFPS,
                           Init::TotalNrFrames, in.times, in.status);
    // The camera's record places the frames and times them, as the batch's table does.
    rows->camera = CameraStore::MatchOpenVideo();
    CameraStore::Retime(rows->camera, rows->data.startTrackNr, rows->data.stopTrackNr, in.times);
    if (rows->camera)
        in.camera = &*rows->camera;
    in.fit = Init::SyncFit;
    if (const QString why = ResultsTable::check(in); !why.isEmpty()) {
        services().MsgBox(QStringLiteral("The %1 could not be exported: %2. Nothing was written.").arg(what, why),
                          kCaution);
        return nullptr;
    }
    return rows;
}

// A name typed without the ending gets it, as the dialog proposed it; the dialog asked
// about the name typed, so a file of the name with the ending is asked about here. False
// where the user keeps that file.
bool endsWith(QString& path, const QString& ending)
{
    if (QFileInfo(path).suffix().compare(ending, Qt::CaseInsensitive) == 0)
        return true;
    path += QLatin1Char('.') + ending;
    int chosen = 0;
    return !QFileInfo::exists(path)
        || (services().ChooseItem(QStringLiteral("\"%1\" exists").arg(QFileInfo(path).fileName()),
                                  {QStringLiteral("Replace it"), QStringLiteral("Cancel")}, &chosen)
            && chosen == 0);
}

} // namespace

void ExportTable()
{
    if (MainWindow::RefusedWhileBusy())
        return;
    const std::unique_ptr<TableRows> rows = tableRowsOrTold(QStringLiteral("table"));
    if (!rows)
        return;
    const ResultsTable::Input& in = rows->in;
    MovieReader* movie = FrameSource::movie();
    QString path = services().GetSaveFile(
        FileTypes::ResultsTable, ExportNames::Propose(tableKind(rows->kind), QStringLiteral(".csv")) + QStringLiteral(".csv"));
    if (path.isEmpty() || !endsWith(path, QStringLiteral("csv")))
        return;
    ResultsTable::Extras extras;
    extras.programVersion = ResultsTable::programVersion();
    extras.exportTime = QDateTime::currentDateTimeUtc();
    if (rows->kind == DataFiles::Kind::Sync)
        extras.ledThreshold = Init::LedThreshold;
    ResultsTable::VideoFacts video = MovieFacts::ReaderFactsOf(movie, Init::newFPS, Init::TotalNrFrames);
    const QString videoPath = movie ? movie->filePath() : QString();
    QString message;
    bool saved = false;
    // An hour's table runs to hundreds of megabytes and its video to gigabytes to hash: both
    // beside the window, the hash a tenth of the bar (once per video), the rows the rest.
    DataFiles::runLong(QStringLiteral("Exporting \"%1\"").arg(QFileInfo(path).fileName()),
                       [&](DataFiles::WorkState& work) {
                           MovieFacts::AddFileFacts(video, videoPath);
                           work.done = 0.1;
                           saved = ResultsTable::save(path, in, video, extras, &message, [&](double done) {
                               work.done = 0.1 + 0.9 * done;
                               return !work.stop;
                           });
                       });
    if (!saved) {
        services().MsgBox(message, kCaution);
        return;
    }
    ExportNames::Used(path);
    // The JSON beside the table is an export of its own name too.
    ExportNames::Used(ResultsTable::jsonPathFor(path));
}

namespace {

// The kinds tracked, captured as the batch's job saves them; none, with the reason told,
// where one cannot be captured or nothing was tracked.
std::optional<std::vector<DataFiles::TrackedData>> reportData(const TrackingState& state)
{
    // The frames tracked, as the batch's job saves them.
    const int32_t first = state.RunFirstFrame, last = Init::NrTrackedFrames;
    const std::optional<std::pair<int32_t, int32_t>> range =
        first >= 1 && last >= first ? std::optional<std::pair<int32_t, int32_t>>({first, last}) : std::nullopt;
    // The kinds in the batch's order of outputs: dots or areas, border, marker.
    std::vector<DataFiles::Kind> kinds;
    if (Init::DotDataAvailable)
        kinds.push_back(Init::DotType == 2 ? DataFiles::Kind::Area : DataFiles::Kind::Dot);
    if (Init::BorderDataAvailable)
        kinds.push_back(DataFiles::Kind::Border);
    if (Init::SyncData)
        kinds.push_back(DataFiles::Kind::Sync);
    std::vector<DataFiles::TrackedData> data;
    for (DataFiles::Kind kind : kinds) {
        QString problem;
        std::optional<DataFiles::TrackedData> d;
        {
            const ItemsView::InDataView asMade(kind == DataFiles::Kind::Border ? ItemsView::Data::Borders
                                                                                : ItemsView::Data::Dots);
            d = DataFiles::capture(kind, state, &problem, range);
        }
        if (!d) {
            services().MsgBox(QStringLiteral("The report could not be saved: %1. Nothing was written.").arg(problem),
                              kCaution);
            return std::nullopt;
        }
        // Dots of an earlier run all taken away (a set-up of other items read since) are
        // no data set: the batch would have none for this set-up.
        if ((kind == DataFiles::Kind::Dot || kind == DataFiles::Kind::Area) && d->itemCount <= 0)
            continue;
        data.push_back(std::move(*d));
    }
    if (data.empty()) {
        services().MsgBox(QStringLiteral("The report could not be saved: there are no tracked data. Nothing was written."),
                          kCaution);
        return std::nullopt;
    }
    return data;
}

// The page's facts of the video: each frame's state, what its searches did not find, the
// fit to a recording and the camera's record, which is returned; `times` gets the frames'
// own times.
std::optional<CameraRecord::Match> reportFacts(const std::vector<DataFiles::TrackedData>& data,
                                               const TrackingState& state, Report::Input& in, std::vector<double>& times)
{
    const DataFiles::TrackedData& lead = data.front();
    in.video = Init::MovieFileName;
    in.firstFrame = lead.startTrackNr;
    in.lastFrame = lead.stopTrackNr;
    in.fps = lead.fps;
    ReportChecks::Facts& f = in.facts;
    f.frames = lead.frameCount();
    // Each frame's state as the reader tells it, as the table and the batch's summary have it.
    std::vector<ResultsTable::FrameStatus> status;
    MovieFacts::FrameTimes(FrameSource::movie(), lead.startTrackNr, lead.stopTrackNr, Init::newFPS, Init::TotalNrFrames,
                           times, status);
    std::vector<int> missing, damaged;
    for (size_t k = 0; k < status.size(); ++k) {
        if (status[k] == ResultsTable::FrameStatus::Missing)
            missing.push_back(lead.startTrackNr - 1 + int(k));
        else if (status[k] == ResultsTable::FrameStatus::Damaged)
            damaged.push_back(lead.startTrackNr - 1 + int(k));
    }
    in.missingRanges = Report::rangesText(missing);
    in.damagedRanges = Report::rangesText(damaged);
    f.missing = int64_t(missing.size());
    f.damaged = int64_t(damaged.size());
    bool nothing = false;
    for (const DataFiles::TrackedData& d : data) {
        in.data.push_back(&d);
        if (d.kind == DataFiles::Kind::Sync)
            continue;
        const DataFiles::NotFound n = DataFiles::countNotFound(d);
        f.notFound = std::max<int64_t>(f.notFound, 0) + n.points;
        f.notFoundOf = std::max<int64_t>(f.notFoundOf, 0) + n.of;
        nothing = nothing || n.nothing();
        if (d.kind == DataFiles::Kind::Dot)
            f.lostItems = int(std::count(state.DotRun.lost.begin(), state.DotRun.lost.end(), true));
    }
    f.status = nothing ? QStringLiteral("nothing found")
        : missing.empty() && damaged.empty() ? QStringLiteral("ok")
                                             : QStringLiteral("damaged");
    if (Init::SyncFit.valid) {
        f.synced = true;
        f.syncLargestMs = Init::SyncFit.largestSeconds * 1000.0;
        f.syncRmsMs = Init::SyncFit.rmsSeconds * 1000.0;
        in.syncColumns = RecordingSync::SummaryColumns();
        in.syncCells = RecordingSync::SummaryCells(Init::SyncFit);
        in.sync = ReportFigures::residualsOf(Init::SyncFit);
    }
    const std::optional<CameraRecord::Match> camera = CameraStore::MatchOpenVideo();
    if (camera) {
        in.cameraColumns = CameraRecord::SummaryColumns();
        in.cameraCells = CameraRecord::SummaryCells(&*camera);
        ReportChecks::addCameraFacts(in.cameraColumns, in.cameraCells, &f);
        if (camera->mapped())
            for (const CameraRecord::LostRun& run : camera->lost)
                in.lost.push_back({run.afterFrame, run.count});
    }
    return camera;
}

// The border whose waves the page shows, read into `src`; null where none was tracked
// or its lines cannot be analysed.
const DataFiles::TrackedData* wavesBorder(const std::vector<DataFiles::TrackedData>& data,
                                          const std::vector<double>& times,
                                          const std::optional<CameraRecord::Match>& camera, WavesTable::Source& src)
{
    const DataFiles::TrackedData* border = nullptr;
    for (const DataFiles::TrackedData& d : data) {
        if (d.kind != DataFiles::Kind::Border)
            continue;
        src.data = &d;
        src.times = times;
        CameraStore::Retime(camera, d.startTrackNr, d.stopTrackNr, src.times);
        if (WavesTable::check(src).isEmpty())
            border = &d;
        break;
    }
    return border;
}

} // namespace

void SaveReport()
{
    if (MainWindow::RefusedWhileBusy())
        return;
    const TrackingState& state = TrackingWindow::instance().state();
    const std::optional<std::vector<DataFiles::TrackedData>> data = reportData(state);
    if (!data)
        return;
    Report::Input in;
    std::vector<double> times;
    const std::optional<CameraRecord::Match> camera = reportFacts(*data, state, in, times);
    ReportChecks::Facts& f = in.facts;
    // The border's waves as the batch's --waves finds them, on the frames' own (or the
    // camera's) times, with the waves view's parameters.
    WavesTable::Source src;
    const DataFiles::TrackedData* border = wavesBorder(*data, times, camera, src);
    const Waves::Params params = BorderWavesView::exists() ? BorderWavesView::instance().params() : Waves::Params{};
    const QString proposed = QFileInfo(Report::pagePath(QString(), Init::MovieFileName)).fileName();
    QString path = services().GetSaveFile(FileTypes::Report, proposed);
    if (path.isEmpty())
        return;
    if (QFileInfo(path).suffix().compare(QLatin1String("html"), Qt::CaseInsensitive) != 0)
        path += QStringLiteral(".html");
    QString message;
    bool saved = false, stopped = false;
    // An hour's waves take minutes to find and its figures seconds to draw: beside the
    // window, the waves the first half of the bar. Nothing is saved until every figure and
    // the page are made, so a stop leaves no part of a page and an older one as it was.
    DataFiles::runLong(QStringLiteral("Saving the report \"%1\"").arg(QFileInfo(path).fileName()),
                       [&](DataFiles::WorkState& work) {
                           const double wavesShare = border ? 0.5 : 0.0;
                           if (border) {
                               const WavesTable::Lines l = WavesTable::lines(src);
                               const Waves::Result r = WavesTable::analyse(
                                   l, params, [&](double done) { return work.goOn(wavesShare * done); });
                               if (!work.goOn(wavesShare)) {
                                   stopped = true;
                                   return;
                               }
                               f.wavesAsked = true;
                               Report::addWavesFacts(WavesTable::wavesCsv(l, r), &f);
                               in.fronts = Report::frontsFromEvents(WavesTable::eventsCsv(l, r));
                           }
                           const std::optional<Report::Made> made =
                               Report::makeVideo(path, in, ReportChecks::Thresholds(), [&](double done) {
                                   return work.goOn(wavesShare + (0.95 - wavesShare) * done);
                               });
                           if (!made || !work.goOn(0.95)) {
                               stopped = true;
                               return;
                           }
                           saved = Report::saveMade(*made, &message);
                       });
    if (!saved && !stopped)
        services().MsgBox(message, kCaution);
}

void ExportNwb()
{
    if (MainWindow::RefusedWhileBusy())
        return;
    // The rows of the table Export Table... writes: the same times, camera and fit.
    const std::unique_ptr<TableRows> rows = tableRowsOrTold(QStringLiteral("NWB file"));
    if (!rows)
        return;
    MovieReader* movie = FrameSource::movie();
    NwbExport::Input nwb;
    nwb.table = rows->in;
    ResultsTable::Input& in = nwb.table;
    // The session and subject, checked before the user is asked where to save.
    const QString metadataPath = services().GetOpenFile(FileTypes::NwbMetadata);
    if (metadataPath.isEmpty())
        return;
    QString message;
    // A session start the metadata leave out is the video's creation time, as in the batch.
    NwbExport::Metadata fromVideo;
    QString noStart;
    if (const std::optional<NwbExport::Metadata> read = NwbExport::readMetadata(metadataPath, &message);
        read && read->sessionStartTime.isEmpty()) {
        QString why;
        const std::optional<MovieHeader> header = movie ? readMovieHeader(movie->filePath(), &why) : std::nullopt;
        fromVideo.sessionStartTime =
            NwbExport::sessionStartOf(header ? header->creationTime : QString(), Init::MovieFileName, &noStart);
    }
    message.clear();
    if (!NwbExport::checkedMetadata(metadataPath, fromVideo, &nwb.meta, &message)) {
        if (!noStart.isEmpty())
            message += QStringLiteral("; ") + noStart;
        if (!message.endsWith(QLatin1Char('.')))
            message += QLatin1Char('.');
        services().MsgBox(QStringLiteral("The NWB file could not be exported: %1 Nothing was written.").arg(message),
                          kCaution);
        return;
    }
    QString path = services().GetSaveFile(
        FileTypes::NwbFile, ExportNames::Propose(tableKind(rows->kind), QStringLiteral(".nwb")) + QStringLiteral(".nwb"));
    if (path.isEmpty() || !endsWith(path, QStringLiteral("nwb")))
        return;
    ResultsTable::VideoFacts video = MovieFacts::ReaderFactsOf(movie, Init::newFPS, Init::TotalNrFrames);
    nwb.video = &video;
    nwb.videoPath = movie ? movie->filePath() : QString();
    std::vector<ResultsTable::FrameStatus> states;
    MovieFacts::FrameTimes(movie, 1, Init::TotalNrFrames, Init::newFPS, Init::TotalNrFrames, nwb.videoTimes, states);
    if (rows->camera)
        CameraRecord::RetimeFrames(*rows->camera, 1, Init::TotalNrFrames, nwb.videoTimes);
    nwb.programVersion = ResultsTable::programVersion();
    nwb.createdUtc = QDateTime::currentDateTimeUtc();
    WavesTable::Source src;
    src.data = &rows->data;
    src.times = in.times;
    const Waves::Params params = BorderWavesView::exists() ? BorderWavesView::instance().params() : Waves::Params{};
    bool saved = false, stopped = false;
    // Cancel leaves no file and whatever was there as it was: the file is written into a
    // temporary beside it, which takes its name only once whole.
    DataFiles::runLong(QStringLiteral("Exporting \"%1\"").arg(QFileInfo(path).fileName()),
                       [&](DataFiles::WorkState& work) {
                           MovieFacts::AddFileFacts(video, nwb.videoPath);
                           if (!work.goOn(0.3)) {
                               stopped = true;
                               return;
                           }
                           NwbExport::addWaves(nwb, src, params);
                           nwb.progress = [&](double done) { return work.goOn(0.5 + 0.45 * done); };
                           saved = NwbExport::save(path, nwb, &message);
                           stopped = work.stop;
                       });
    if (stopped && !saved)
        return;
    if (!saved) {
        services().MsgBox(message, kCaution);
        return;
    }
    ExportNames::Used(path);
}

void ExportWaves()
{
    if (MainWindow::RefusedWhileBusy())
        return;
    const std::optional<DataFiles::Kind> kind = DataFiles::kindForMode(Init::TrackMode, Init::DotType);
    if (!kind || (*kind != DataFiles::Kind::Border && *kind != DataFiles::Kind::Dot)) {
        services().MsgBox(QStringLiteral("The waves could not be exported: they are read from border data, or from "
                                         "the distances of a dot list's pairs. Nothing was written."),
                          kCaution);
        return;
    }
    const std::optional<DataFiles::TrackedData> data = capturedOrTold(*kind, QStringLiteral("waves"));
    if (!data)
        return;
    MovieReader* movie = FrameSource::movie();
    WavesTable::Source src;
    src.data = &*data;
    src.file = Unsaved::fileHolding(*kind == DataFiles::Kind::Border ? Unsaved::Part::Borders : Unsaved::Part::Dots);
    std::vector<ResultsTable::FrameStatus> status;
    MovieFacts::FrameTimes(movie, data->startTrackNr, data->stopTrackNr, Init::newFPS, Init::TotalNrFrames, src.times, status);
    // Border data are read as WavesTable decides, whatever trace the border window shows.
    if (*kind == DataFiles::Kind::Dot) {
        // The dot list's pairs, then the chain's links.
        if (Init::DotListAvailable)
            for (int32_t p = 1; p <= std::min(Init::NrDotpairs, Init::DotList.upper(1)); ++p)
                src.dotPairs.emplace_back(Init::DotList(p, 1), Init::DotList(p, 2));
        if (Init::ChainListAvailable)
            for (int32_t j = 1; j < std::min(Init::ChainBuf(0), Init::ChainBuf.upper(1)); ++j)
                src.dotPairs.emplace_back(Init::ChainBuf(j), Init::ChainBuf(j + 1));
    }
    if (const QString why = WavesTable::check(src); !why.isEmpty()) {
        services().MsgBox(QStringLiteral("The waves could not be exported: %1. Nothing was written.").arg(why),
                          kCaution);
        return;
    }
    const Waves::Params params = BorderWavesView::exists() ? BorderWavesView::instance().params() : Waves::Params{};
    const QString proposed = QFileInfo(DataFiles::proposedName(Init::MovieFileName, *kind)).completeBaseName();
    const QString path = services().GetSaveFile(FileTypes::ResultsTable, proposed + QStringLiteral(".csv"));
    if (path.isEmpty())
        return;
    ResultsTable::Extras extras;
    extras.programVersion = ResultsTable::programVersion();
    extras.exportTime = QDateTime::currentDateTimeUtc();
    ResultsTable::VideoFacts video = MovieFacts::ReaderFactsOf(movie, Init::newFPS, Init::TotalNrFrames);
    const QString videoPath = movie ? movie->filePath() : QString();
    // NAME.csv chosen: the tables are NAME.waves.csv and the others, beside NAME.json.
    QString message;
    bool saved = false;
    // Finding an hour's waves takes minutes: beside the window, as the waves view does it.
    DataFiles::runLong(QStringLiteral("Exporting the waves"), [&](DataFiles::WorkState& work) {
        MovieFacts::AddFileFacts(video, videoPath);
        work.done = 0.05;
        saved = WavesTable::save(WavesTable::baseFor(path), src, params, video, extras, &message, [&](double done) {
            work.done = 0.05 + 0.95 * done;
            return !work.stop;
        });
    });
    if (!saved)
        services().MsgBox(message, kCaution);
}

} // namespace ResultsCommands
