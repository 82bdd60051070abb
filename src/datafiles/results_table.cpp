/*
 * Builds the results table's column lists, checks an input before export, estimates the size of
 * the outputs, and writes the CSV with its JSON beside it. save() runs check(), derives the JSON's
 * path with jsonPathFor(), writes the table through AtomicSave and writeCsv() with a wrapped
 * progress callback, and writes json() only once the table is in place. columnsOf() and
 * expectedBytes() both build on columns(), which ends each kind's fixed columns with
 * refinedColumns(). fileFacts() hashes the video file a block at a time for the JSON's video
 * facts.
 */
#include "datafiles/results_table.h"

#include "datafiles/results_table_parts.h"
#include "analysis/border_traces.h"
#include "platform/atomicsave.h"
#include "platform/filecheck.h"
#include "platform/sha256.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <vector>

#ifndef TOLVANE_VERSION
// Used when the build defines no version; programVersion() returns whichever text ends up here.
#define TOLVANE_VERSION "unknown"
#endif

namespace ResultsTable {

using DataFiles::Kind;
using DataFiles::TrackedData;

// Ok leaves the switch and reaches the final return, as does any value outside the enum, so both
// give "ok".
QString statusText(FrameStatus s)
{
    switch (s) {
    case FrameStatus::Damaged: return QStringLiteral("damaged");
    case FrameStatus::Missing: return QStringLiteral("missing");
    case FrameStatus::Ok: break;
    }
    return QStringLiteral("ok");
}

// Sync leaves the switch, so the marker's name comes from the final return.
QString modeName(Kind kind)
{
    switch (kind) {
    case Kind::Dot: return QStringLiteral("dots");
    case Kind::Area: return QStringLiteral("areas");
    case Kind::Border: return QStringLiteral("borders");
    case Kind::Sync: break;
    }
    return QStringLiteral("marker");
}

// Order is frame, time_s, the optional time_rec_s, status, the kind's own columns, then the
// refined ones; for example, synced dots give 4 + 5 + 6 = 15 names.
QStringList columns(Kind kind, bool synced, int32_t scanBorderType)
{
    QStringList c{QStringLiteral("frame"), QStringLiteral("time_s")};
    if (synced)
        c << QStringLiteral("time_rec_s");
    c << QStringLiteral("status");
    switch (kind) {
    case Kind::Dot:
        c << QStringLiteral("dot") << QStringLiteral("x_px") << QStringLiteral("y_px") << QStringLiteral("x_mm")
          << QStringLiteral("y_mm");
        break;
    case Kind::Area:
        c << QStringLiteral("area") << QStringLiteral("left_px") << QStringLiteral("top_px")
          << QStringLiteral("right_px") << QStringLiteral("bottom_px") << QStringLiteral("dx_mm")
          << QStringLiteral("dy_mm");
        break;
    case Kind::Border:
        c << QStringLiteral("line");
        // A curve's scan lines run every way: each side's point takes both coordinates.
        if (scanBorderType == BorderTraces::Curved)
            c << QStringLiteral("a_x_px") << QStringLiteral("a_y_px") << QStringLiteral("b_x_px")
              << QStringLiteral("b_y_px");
        else
            c << QStringLiteral("a_px") << QStringLiteral("b_px");
        c << QStringLiteral("distance_px") << QStringLiteral("distance_mm");
        break;
    case Kind::Sync:
        c << QStringLiteral("count") << QStringLiteral("lit");
        break;
    }
    return c << refinedColumns(kind, scanBorderType);
}

// A curved border gets eight refined columns (x and y for each side), a straight one six; Sync
// gets none.
QStringList refinedColumns(Kind kind, int32_t scanBorderType)
{
    switch (kind) {
    case Kind::Dot:
        return {QStringLiteral("x_sub_px"), QStringLiteral("y_sub_px"), QStringLiteral("x_sub_mm"),
                QStringLiteral("y_sub_mm"), QStringLiteral("dot_pixels"), QStringLiteral("dot_contrast_grey")};
    case Kind::Area:
        return {QStringLiteral("left_sub_px"), QStringLiteral("top_sub_px"), QStringLiteral("dx_sub_mm"),
                QStringLiteral("dy_sub_mm"), QStringLiteral("match_sharpness_x"), QStringLiteral("match_sharpness_y")};
    case Kind::Border:
        if (scanBorderType == BorderTraces::Curved)
            return {QStringLiteral("a_x_sub_px"), QStringLiteral("a_y_sub_px"), QStringLiteral("b_x_sub_px"),
                    QStringLiteral("b_y_sub_px"), QStringLiteral("distance_sub_px"), QStringLiteral("distance_sub_mm"),
                    QStringLiteral("a_contrast_grey_per_px"), QStringLiteral("b_contrast_grey_per_px")};
        return {QStringLiteral("a_sub_px"), QStringLiteral("b_sub_px"), QStringLiteral("distance_sub_px"),
                QStringLiteral("distance_sub_mm"), QStringLiteral("a_contrast_grey_per_px"),
                QStringLiteral("b_contrast_grey_per_px")};
    case Kind::Sync:
        break;
    }
    return {};
}

// With no data set the columns fall back to dots and scan type 1; camera_frame goes in at index 1,
// right after frame, moving time_s to index 2.
QStringList columnsOf(const Input& in)
{
    QStringList c = columns(in.data ? in.data->kind : Kind::Dot, recordingTimes(in),
                            in.data ? in.data->scanBorderType : 1);
    if (cameraMapped(in))
        c.insert(1, QStringLiteral("camera_frame"));
    return c;
}

// Example: dots, not synced, 100 frames of 2 items, no camera: 14 cells, 200 rows, so 224 + 200 ×
// 352 + 65536 + 2400 = 138560 bytes.
qint64 expectedBytes(Kind kind, bool synced, int32_t frames, int32_t items, bool camera, int64_t lostFrames)
{
    // A cell is at most a double in its shortest form ("-1.2345678901234567e-100", 24
    // characters) and its comma; the row ends with CRLF. The JSON holds the frame ranges
    // told missing or damaged (at worst one range a frame), and the runs of frames lost,
    // beside its fixed part.
    constexpr qint64 kCell = 25, kJsonFixed = 64 * 1024, kJsonPerFrame = 24, kJsonPerRun = 160;
    // Lost frames count only with a camera record, and a negative count is taken as 0.
    const qint64 lost = camera ? std::max<int64_t>(lostFrames, 0) : 0;
    const qint64 allFrames = qint64(std::max(frames, 0)) + lost;
    // The marker has one row per frame whatever `items` says; negative item or frame counts are
    // taken as 0.
    const qint64 rows = allFrames * (kind == Kind::Sync ? 1 : std::max(items, 0));
    // A curve's rows have the most cells of a border's (both coordinates of each side,
    // refined ones too): the figure holds for whichever border the data set has.
    const qint64 cells = qint64(std::max(columns(kind, synced).size(),
                                         kind == Kind::Border ? columns(kind, synced, BorderTraces::Curved).size() : 0))
                         + (camera ? 1 : 0);
    return cells * 16 + rows * (cells * kCell + 2) + kJsonFixed + qint64(std::max(frames, 0)) * kJsonPerFrame
        + lost * kJsonPerRun;
}

// Checks run in order and the first failure is returned; an empty string means the input can be
// written.
QString check(const Input& in)
{
    if (!in.data)
        return QStringLiteral("there are no results to export");
    const TrackedData& d = *in.data;
    const size_t frames = size_t(d.frameCount());
    if (!d.holdsEveryRow())
        return QStringLiteral("the results do not hold every frame of the range");
    if (in.times.size() != frames)
        return QStringLiteral("the frames' times do not cover the range");
    if (!in.status.empty() && in.status.size() != frames)
        return QStringLiteral("the frames' states do not cover the range");
    if (d.kind == Kind::Area && d.areaSizes.size() < size_t(std::max(0, d.itemCount)))
        return QStringLiteral("the sizes of the areas are missing");
    for (double t : in.times)
        if (!std::isfinite(t))
            return QStringLiteral("a frame has no time");
    // The record is indexed by track number, so stopTrackNr may be at most cameraFrame's size and
    // startTrackNr at least 1.
    if (cameraMapped(in) && (d.startTrackNr < 1 || size_t(d.stopTrackNr) > in.camera->cameraFrame.size()))
        return QStringLiteral("the camera record does not cover the range");
    return {};
}

// Returns 0 for an uncalibrated data set; the negated comparison also rejects NaN millimetres.
// Example: 50 pixels over 2 mm gives 25 pixels per mm.
double pixelsPerMm(const TrackedData& d)
{
    // Calibrated means both values above 0; the marker's files carry no scale.
    if (d.kind == Kind::Sync || d.calibPixels <= 0 || !(d.calibMillimeters > 0) || !std::isfinite(d.calibMillimeters))
        return 0.0;
    return d.calibPixels / d.calibMillimeters;
}

// Builds the text through the same writeCsv() that save() uses, so the bytes match a saved table.
QByteArray csv(const Input& in)
{
    QByteArray text;
    QBuffer buffer(&text);
    buffer.open(QIODevice::WriteOnly);
    writeCsv(buffer, in);
    return text;
}

// An empty or unreadable path gives only the name, with size -1 and no hash; a read error partway
// through returns the same, since size and hash are filled only after the last block.
VideoFacts fileFacts(const QString& path)
{
    VideoFacts v;
    v.fileName = QFileInfo(path).fileName();
    QFile file;
    QString why;
    if (path.isEmpty() || !FileCheck::openForReading(path, file, &why))
        return v;
    Sha256 hash;
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = file.read(buffer.data(), buffer.size());
        if (n < 0)
            return v;
        if (n == 0)
            break;
        hash.add(QByteArrayView(buffer.constData(), n));
    }
    v.sizeBytes = file.size();
    v.sha256 = hash.hex();
    return v;
}

// Extends the last range only when a frame follows its end by exactly one, so {1,2,3,4,9} gives
// [1,4],[9,9]; a repeated or lower number starts a new range, and the 64-bit sum keeps INT32_MAX
// from overflowing.
std::vector<std::pair<int32_t, int32_t>> ranges(const std::vector<int32_t>& frames)
{
    std::vector<std::pair<int32_t, int32_t>> out;
    for (int32_t f : frames) {
        if (!out.empty() && int64_t(f) == int64_t(out.back().second) + 1)
            out.back().second = f;
        else
            out.emplace_back(f, f);
    }
    return out;
}

// "out.csv" and "out" both give "out.json"; "a.b.csv" keeps "a.b"; "t.json" gives itself, which
// save() refuses.
QString jsonPathFor(const QString& tablePath)
{
    const QFileInfo info(tablePath);
    const QString base = info.suffix().isEmpty() ? info.fileName() : info.completeBaseName();
    return info.dir().filePath(base + QStringLiteral(".json"));
}

QString programVersion()
{
    return QStringLiteral(TOLVANE_VERSION);
}

bool save(const QString& tablePath, const Input& in, const VideoFacts& video, Extras extras, QString* message,
          const Progress& progress)
{
    if (const QString why = check(in); !why.isEmpty()) {
        if (message)
            *message = QStringLiteral("The table could not be exported: %1.").arg(why);
        return false;
    }
    const QString jsonPath = jsonPathFor(tablePath);
    // Compared as absolute paths so that a relative and an absolute name for the same file still
    // match.
    if (QFileInfo(jsonPath).absoluteFilePath() == QFileInfo(tablePath).absoluteFilePath()) {
        if (message)
            *message = QStringLiteral("The table could not be exported: its name must not end in \".json\", the "
                                      "name of the file beside it.");
        return false;
    }
    // Extras comes by value, so filling in the table's name leaves the caller's copy as it was.
    if (extras.tableFileName.isEmpty())
        extras.tableFileName = QFileInfo(tablePath).fileName();
    bool stopped = false;
    // Records whether the callback asked to stop, so a failed save can tell a stop from a write
    // error; with no callback the writing always goes on.
    const Progress told = [&](double done) {
        stopped = progress && !progress(done);
        return !stopped;
    };
    // The table is written first; if it fails the JSON is not attempted, and if the JSON then
    // fails the table already written stays.
    if (!AtomicSave::save(tablePath, [&](QIODevice& device) { return writeCsv(device, in, told); }, message)) {
        if (stopped && message)
            *message = QStringLiteral("Exporting \"%1\" was stopped. Nothing was written.")
                           .arg(QFileInfo(tablePath).fileName());
        return false;
    }
    return AtomicSave::saveBytes(jsonPath, json(in, video, extras), message);
}

} // namespace ResultsTable
