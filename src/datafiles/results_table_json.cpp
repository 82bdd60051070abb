// The JSON beside a results table: what a methods section needs of the run.
#include "datafiles/results_table.h"

#include "datafiles/results_table_parts.h"
#include "analysis/border_traces.h"
#include "analysis/marker.h"
#include "analysis/recording_sync.h"
#include "datafiles/not_found.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace ResultsTable {

using DataFiles::Kind;
using DataFiles::TrackedData;

namespace {

QJsonArray rangesJson(const std::vector<int32_t>& frames)
{
    QJsonArray a;
    for (const auto& [from, to] : ranges(frames))
        a.append(QJsonArray{from, to});
    return a;
}

// Non-finite values become JSON null, because JSON has no token for NaN or infinity; for example
// number(0.0 / 0.0) gives null, while number(2.5) gives 2.5.
QJsonValue number(double v)
{
    return std::isfinite(v) ? QJsonValue(v) : QJsonValue();
}

// What the refined columns are, for a methods section.
QJsonValue refinedJson(const TrackedData& d)
{
    // The list comes from refinedColumns() with the same kind and border type the CSV writer
    // passes it, so these names match the table's refined header. An empty list means the table
    // has no refined columns, and the key is then null.
    const QStringList names = refinedColumns(d.kind, d.scanBorderType);
    if (names.isEmpty())
        return QJsonValue();
    QJsonObject r;
    r[QStringLiteral("columns")] = QJsonArray::fromStringList(names);
    r[QStringLiteral("coordinates")] =
        QStringLiteral("the whole-pixel columns' coordinates, pixel n's centre at n; *_px columns are whole pixels, "
                       "*_sub_px columns finer than a pixel");
    // Dot and Area have their own method texts. The default branch serves every other kind: a
    // curved border returns its own text, and anything else gets the straight border's text.
    switch (d.kind) {
    case Kind::Dot:
        r[QStringLiteral("method")] = QStringLiteral(
            "centroid of the dot's pixels (grey below the search's threshold), each weighted by its depth below the "
            "threshold; quality: the dot's pixel count and the square's mean grey less the dot's mean grey");
        break;
    case Kind::Area:
        r[QStringLiteral("method")] = QStringLiteral(
            "shift within a pixel of the best trial at which the whole reference best matches the frame read "
            "between its pixels (bilinear; least sum of squared grey differences), else the vertex of the parabola "
            "through the best trial's sum of absolute differences and its neighbours', in x and y (zoom 1 only); "
            "quality: the neighbours' mean sum above the best, as a share of it");
        break;
    default:
        if (d.scanBorderType == BorderTraces::Curved) {
            r[QStringLiteral("method")] = QStringLiteral(
                "point of the scan line where its profile crosses the threshold next to the whole-pixel point, "
                "interpolated between the two samples around the crossing (each grey level taken at its middle): "
                "the profile sampled every quarter pixel along the line, each sample the mean of three bilinear "
                "readings (on the line and half a pixel to either side), smoothed over 1.5 pixels each way; near "
                "the line's ends the grey levels of its pixels, each at its projection on the line, each the mean "
                "of the three around it; in the whole-pixel columns' coordinates (the corner of the point's mark, "
                "two pixels up and left of its pixel); quality: that profile's slope there in grey levels per pixel");
            // This break leaves the switch, so a curved border never falls through to the straight
            // border's text below.
            break;
        }
        r[QStringLiteral("method")] = QStringLiteral(
            "row where the column's profile, each row the mean of the three rows around it, crosses the threshold "
            "next to the whole-pixel point, interpolated between the two rows around the crossing (each grey level "
            "taken at its middle); quality: that profile's slope there in grey levels per pixel");
        break;
    }
    // The grey rule is written for every kind that has refined columns; it says how the searches
    // read a pixel's level, from 0 to 100.
    r[QStringLiteral("grey")] = QStringLiteral("max(r, g, b) * 100 / 255, whole levels 0..100, as the searches read them");
    return r;
}

// The settings common to every kind are written first, then those of the run's kind. The marker
// keys come last and can join any kind.
QJsonObject setupJson(const TrackedData& d, const Extras& extras)
{
    QJsonObject s;
    s[QStringLiteral("mode")] = modeName(d.kind);
    s[QStringLiteral("first_frame")] = d.startTrackNr;
    s[QStringLiteral("last_frame")] = d.stopTrackNr;
    s[QStringLiteral("zoom")] = number(d.zoom);
    s[QStringLiteral("frame_origin_px")] = QJsonArray{d.frameOrgX, d.frameOrgY};
    s[QStringLiteral("orientation")] = d.orientationDir;
    switch (d.kind) {
    case Kind::Dot:
        s[QStringLiteral("dots")] = d.itemCount;
        s[QStringLiteral("search_size_px")] = d.searchSizeDot;
        break;
    case Kind::Area: {
        s[QStringLiteral("areas")] = d.itemCount;
        s[QStringLiteral("search_shift_px")] = d.corrShiftSize;
        QJsonArray sizes;
        for (const auto& wh : d.areaSizes)
            sizes.append(QJsonArray{wh[0], wh[1]});
        s[QStringLiteral("area_sizes_px")] = sizes;
        break;
    }
    case Kind::Border:
        // The kind is read from the literal values: 3 names a curved border, 2 two straight
        // borders, and any other value one straight border.
        s[QStringLiteral("border_kind")] = d.scanBorderType == 3   ? QStringLiteral("curved")
                                           : d.scanBorderType == 2 ? QStringLiteral("two straight")
                                                                   : QStringLiteral("one straight");
        s[QStringLiteral("lines")] = d.stepCount;
        s[QStringLiteral("selection_px")] = QJsonArray{d.selLeftX, d.selTopY, d.selRightX, d.selBotY};
        s[QStringLiteral("threshold")] = d.thresholdScan;
        s[QStringLiteral("step_px")] = number(d.borderStepSize);
        s[QStringLiteral("direction")] = d.upOrDown;
        s[QStringLiteral("scan_pixels")] = d.nrScanPixels;
        s[QStringLiteral("light_to_dark")] = d.lightToDark;
        // A curve's scan lines stand on its nodes: without them the lines' places are
        // not told by the table.
        if (d.scanBorderType == BorderTraces::Curved && !d.curveNodes.empty()) {
            // Each node is written as its six stored numbers, in their stored order, so a reader
            // can rebuild where the scan lines stand.
            QJsonArray nodes;
            for (const auto& n : d.curveNodes)
                nodes.append(QJsonArray{n[0], n[1], n[2], n[3], n[4], n[5]});
            s[QStringLiteral("curve_nodes_px")] = nodes;
            s[QStringLiteral("scan_line_half_length_px")] = d.curveHalfLength;
        }
        break;
    case Kind::Sync:
        break;
    }
    // The marker box is written whenever the data carry sync data, and always for a sync run
    // itself.
    if (d.syncData || d.kind == Kind::Sync)
        s[QStringLiteral("marker_box_px")] = QJsonArray{d.led.x1, d.led.y1, d.led.x2, d.led.y2};
    // A negative threshold means none was given, so both keys are left out. The threshold is
    // written with the name of its scale so the number can be read in its units.
    if (extras.ledThreshold >= 0) {
        s[QStringLiteral("marker_threshold")] = extras.ledThreshold;
        s[QStringLiteral("marker_threshold_scale")] = QLatin1String(::Marker::kThresholdScale);
    }
    return s;
}

// An invalid fit gives null for "sync". Otherwise the times are kept in seconds, and residuals are
// turned into milliseconds by multiplying by 1000; for example an rmsSeconds of 0.0021 is written
// as 2.1.
QJsonValue syncJson(const RecordingFit& f)
{
    if (!f.valid)
        return QJsonValue();
    QJsonObject s;
    s[QStringLiteral("model")] = QStringLiteral("time_rec_s = offset_s + slope * time_s");
    s[QStringLiteral("offset_s")] = number(f.offset);
    s[QStringLiteral("slope")] = number(f.slope);
    s[QStringLiteral("drift_ppm")] = number(f.driftPpm());
    s[QStringLiteral("matched")] = f.matched;
    s[QStringLiteral("unmatched_flashes")] = f.unmatchedFlashes;
    s[QStringLiteral("unmatched_events")] = f.unmatchedEvents;
    s[QStringLiteral("residual_rms_ms")] = number(f.rmsSeconds * 1000.0);
    s[QStringLiteral("residual_largest_ms")] = number(f.largestSeconds * 1000.0);
    // The residuals in frames are written only for a positive frame interval, which avoids
    // dividing by zero. For example, 0.004 s of rms at 250 frames per second (interval 0.004 s) is
    // written as 1 frame.
    if (f.frameInterval > 0) {
        s[QStringLiteral("residual_rms_frames")] = number(f.rmsSeconds / f.frameInterval);
        s[QStringLiteral("residual_largest_frames")] = number(f.largestSeconds / f.frameInterval);
    }
    s[QStringLiteral("offset_se_s")] = number(f.offsetSe);
    s[QStringLiteral("slope_se")] = number(f.slopeSe);
    s[QStringLiteral("drift_se_ppm")] = number(f.driftSePpm());
    s[QStringLiteral("left_out")] = f.leftOut;
    // An empty flashTime leaves out both this key and the quantisation share.
    if (!f.flashTime.isEmpty()) {
        // Which time of its frames a flash is taken to start at, and the share of the
        // offset's error that is the frames' quantisation of the onsets.
        s[QStringLiteral("flash_time")] = f.flashTime;
        s[QStringLiteral("offset_se_quantisation_s")] = number(f.quantisationSe);
    }
    if (!f.recordingGroup.isEmpty()) {
        // The drift is the group's, fitted to the flashes of this many clips at once.
        s[QStringLiteral("recording_group")] = f.recordingGroup;
        s[QStringLiteral("recording_group_clips")] = f.groupClips;
    }
    // A bound of zero or less is not written.
    if (f.residualBound > 0)
        s[QStringLiteral("residual_bound_ms")] = number(f.residualBound * 1000.0);
    // With one piece, the top-level offset and slope already give the line. With more than one,
    // each piece is listed and the model text is replaced. Each piece's drift is (slope - 1) *
    // 1e6; for example a slope of 1.00002 gives 20 ppm.
    if (f.pieces.size() > 1) {
        // Where the drift changes: time_rec_s follows these lines, each from its video time on.
        QJsonArray pieces;
        for (const RecordingFit::Piece& p : f.pieces)
            pieces.append(QJsonObject{{QStringLiteral("from_s"), number(p.from)},
                                      {QStringLiteral("offset_s"), number(p.offset)},
                                      {QStringLiteral("slope"), number(p.slope)},
                                      {QStringLiteral("drift_ppm"), number((p.slope - 1.0) * 1e6)}});
        s[QStringLiteral("pieces")] = pieces;
        s[QStringLiteral("model")] = QStringLiteral("time_rec_s = offset_s + slope * time_s of the piece time_s is in");
    }
    if (!f.residuals.empty()) {
        // Each matched flash: its onset on the video's clock and its residual, the numbers
        // a report's residual figure plots.
        QJsonArray flashes;
        // Each residual goes from seconds to milliseconds, as above. Its left_out flag shows
        // whether that flash took part in the fit.
        for (const RecordingFit::Residual& r : f.residuals)
            flashes.append(QJsonObject{{QStringLiteral("time_s"), number(r.videoTime)},
                                       {QStringLiteral("residual_ms"), number(r.residual * 1000.0)},
                                       {QStringLiteral("left_out"), r.leftOut}});
        s[QStringLiteral("residuals")] = flashes;
    }
    s[QStringLiteral("events_file")] = f.eventsFile;
    s[QStringLiteral("events_column")] = f.eventsColumn;
    // A negative size means it is not known, and the key is left out; an empty hash is likewise
    // left out.
    if (f.eventsSize >= 0)
        s[QStringLiteral("events_size_bytes")] = double(f.eventsSize);
    if (!f.eventsSha256.isEmpty())
        s[QStringLiteral("events_sha256")] = f.eventsSha256;
    return s;
}

} // namespace

namespace {

// Without a camera record the result is null. Counts and sizes are written as JSON numbers
// (doubles).
QJsonValue cameraJson(const Input& in)
{
    if (!in.camera)
        return QJsonValue();
    const CameraRecord::Match& m = *in.camera;
    QJsonObject c;
    c[QStringLiteral("source")] = m.source;
    c[QStringLiteral("file")] = m.sourceFile;
    if (m.sourceSize >= 0)
        c[QStringLiteral("size_bytes")] = double(m.sourceSize);
    if (!m.sourceSha256.isEmpty())
        c[QStringLiteral("sha256")] = m.sourceSha256;
    c[QStringLiteral("frames_expected")] = double(m.framesExpected);
    c[QStringLiteral("frames_in_file")] = m.framesInFile;
    c[QStringLiteral("frames_lost")] = double(m.framesLost);
    QJsonArray runs;
    // camera_frames is the inclusive range of the run; for example a first camera frame of 120
    // with a count of 3 gives [120, 122]. between_s holds the run's from and to times, or null for
    // either that is not finite.
    for (const CameraRecord::LostRun& r : m.lost)
        runs.append(QJsonObject{{QStringLiteral("after_frame"), r.afterFrame},
                                {QStringLiteral("camera_frames"),
                                 QJsonArray{double(r.firstCameraFrame), double(r.firstCameraFrame + r.count - 1)}},
                                {QStringLiteral("count"), double(r.count)},
                                {QStringLiteral("between_s"), QJsonArray{number(r.from), number(r.to)}}});
    c[QStringLiteral("lost_runs")] = runs;
    c[QStringLiteral("lost_share_percent")] = number(m.shareLost * 100);
    c[QStringLiteral("largest_run_frames")] = double(m.largestRun);
    // The largest gap is given only when the frames were placed on a clock; otherwise it is null.
    c[QStringLiteral("largest_gap_s")] = m.mapped() ? number(m.largestGap) : QJsonValue();
    c[QStringLiteral("verdict")] = CameraRecord::verdictText(m.verdict);
    c[QStringLiteral("warn_above_percent")] = number(m.thresholds.warn * 100);
    c[QStringLiteral("fail_at_percent")] = number(m.thresholds.fail * 100);
    c[QStringLiteral("frames_placed")] = m.mapped();
    // An unmapped record has no clock. A recording clock takes precedence over the camera's own
    // timestamps, and only when neither applies is the camera counter at the video's rate named.
    c[QStringLiteral("clock")] = !m.mapped()       ? QStringLiteral("none")
                                 : m.recordingClock ? QStringLiteral("recording")
                                 : m.timed          ? QStringLiteral("camera")
                                                    : QStringLiteral("camera counter at the video's rate");
    if (m.mapped())
        c[QStringLiteral("clock_at_first_frame_s")] = number(m.clockStart);
    // An empty problem text is written as null rather than as an empty string.
    c[QStringLiteral("problem")] = m.problem.isEmpty() ? QJsonValue() : QJsonValue(m.problem);
    c[QStringLiteral("notes")] = QJsonArray::fromStringList(m.notes);
    return c;
}

} // namespace

// The video facts are preferred wherever they are known: a non-empty name, a non-negative size, a
// positive dimension, rate or count. Otherwise the values stored with the tracked data are used
// instead. A size or hash that is not known becomes null.
QByteArray json(const Input& in, const VideoFacts& video, const Extras& extras)
{
    const TrackedData& d = *in.data;
    QJsonObject root;
    QJsonObject v;
    v[QStringLiteral("file")] = video.fileName.isEmpty() ? d.movieFileName : video.fileName;
    v[QStringLiteral("size_bytes")] = video.sizeBytes >= 0 ? QJsonValue(double(video.sizeBytes)) : QJsonValue();
    v[QStringLiteral("sha256")] = video.sha256.isEmpty() ? QJsonValue() : QJsonValue(video.sha256);
    v[QStringLiteral("width_px")] = video.width > 0 ? video.width : d.frameSizeX;
    v[QStringLiteral("height_px")] = video.height > 0 ? video.height : d.frameSizeY;
    v[QStringLiteral("frame_rate")] = number(video.frameRate > 0 ? video.frameRate : d.fps);
    v[QStringLiteral("frame_count")] = video.frameCount > 0 ? video.frameCount : d.totalNrFrames;
    // A file that ends before the frames its header gives, where those lost have no places
    // to be listed missing at: the table covers only the frames read, and says so.
    if (video.headerFrames > video.frameCount && video.frameCount > 0)
        v[QStringLiteral("header_frame_count")] = video.headerFrames;
    v[QStringLiteral("variable_rate")] = video.variableRate;
    root[QStringLiteral("video")] = v;

    QJsonObject scale;
    const double perMm = pixelsPerMm(d);
    // A scale of zero or less counts as uncalibrated, and px_per_mm is then null. Sync runs have
    // no calibration keys at all.
    scale[QStringLiteral("calibrated")] = perMm > 0;
    scale[QStringLiteral("px_per_mm")] = perMm > 0 ? QJsonValue(perMm) : QJsonValue();
    if (d.kind != Kind::Sync) {
        scale[QStringLiteral("calibration_px")] = d.calibPixels;
        scale[QStringLiteral("calibration_mm")] = number(d.calibMillimeters);
    }
    root[QStringLiteral("scale")] = scale;
    root[QStringLiteral("setup")] = setupJson(d, extras);
    // Each frame list is written as [from, to] pairs through rangesJson, so a long run of missing
    // frames takes one pair instead of one entry per frame.
    root[QStringLiteral("missing_frames")] = rangesJson(video.missingFrames);
    root[QStringLiteral("damaged_frames")] = rangesJson(video.damagedFrames);
    root[QStringLiteral("checksum_only_frames")] = rangesJson(video.checksumOnlyFrames);
    root[QStringLiteral("checksum_note")] = video.checksumNote.isEmpty() ? QJsonValue() : QJsonValue(video.checksumNote);
    // The cells left empty because the search found nothing there, counted.
    if (d.kind != Kind::Sync)
        root[QStringLiteral("not_found")] = DataFiles::notFoundJson(DataFiles::countNotFound(d));
    // This is null when the fit is not valid (see syncJson).
    root[QStringLiteral("sync")] = syncJson(in.fit);
    root[QStringLiteral("table")] = extras.tableFileName;
    // The CSV writer builds its header from the same columnsOf(in), so this list names the table's
    // columns in their order.
    root[QStringLiteral("columns")] = QJsonArray::fromStringList(columnsOf(in));
    root[QStringLiteral("time_s")] = QStringLiteral("each frame's own presentation time, less the first frame's");
    // The default text for time_s is replaced when camera frames were placed on a clock. The
    // replacement wording follows the same precedence as the "clock" key: recording, then camera
    // timestamps, then counter.
    if (in.camera) {
        root[QStringLiteral("camera")] = cameraJson(in);
        if (in.camera->mapped())
            root[QStringLiteral("time_s")] =
                in.camera->recordingClock
                    ? QStringLiteral("each frame's exposure pulse on the recording's clock, less the file's first frame's")
                : in.camera->timed
                    ? QStringLiteral("each frame's timestamp on the camera's clock, less the file's first frame's")
                    : QStringLiteral("each frame's place in the camera's counter at the video's frame rate");
    }
    root[QStringLiteral("refined")] = refinedJson(d);
    root[QStringLiteral("program")] = QJsonObject{{QStringLiteral("name"), QStringLiteral("Tolvane")},
                                                  {QStringLiteral("version"), extras.programVersion}};
    // The export time is converted to UTC before formatting, so the text does not depend on the
    // machine's time zone.
    root[QStringLiteral("exported")] = extras.exportTime.toUTC().toString(Qt::ISODate);
    // The document is written indented.
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

} // namespace ResultsTable
