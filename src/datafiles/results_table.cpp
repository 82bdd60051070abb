#include "datafiles/results_table.h"

#include "analysis/marker.h"

#include "analysis/border_traces.h"
#include "analysis/borders.h"
#include "analysis/recording_sync.h"
#include "datafiles/not_found.h"
#include "platform/atomicsave.h"
#include "platform/filecheck.h"
#include "state/refined.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <tuple>
#include <vector>

#ifndef TOLVANE_VERSION
#define TOLVANE_VERSION "unknown"
#endif

namespace ResultsTable {

using DataFiles::Kind;
using DataFiles::TrackedData;

QString statusText(FrameStatus s)
{
    switch (s) {
    case FrameStatus::Damaged: return QStringLiteral("damaged");
    case FrameStatus::Missing: return QStringLiteral("missing");
    case FrameStatus::Ok: break;
    }
    return QStringLiteral("ok");
}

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

namespace {

bool cameraMapped(const Input& in)
{
    return in.camera && in.camera->mapped();
}

// time_rec_s from the fit, else from exposure pulses on the recording's clock.
bool recordingTimes(const Input& in)
{
    return in.fit.valid || (cameraMapped(in) && in.camera->recordingClock);
}

} // namespace

QStringList columnsOf(const Input& in)
{
    QStringList c = columns(in.data ? in.data->kind : Kind::Dot, recordingTimes(in),
                            in.data ? in.data->scanBorderType : 1);
    if (cameraMapped(in))
        c.insert(1, QStringLiteral("camera_frame"));
    return c;
}

qint64 expectedBytes(Kind kind, bool synced, int32_t frames, int32_t items, bool camera, int64_t lostFrames)
{
    // A cell is at most a double in its shortest form ("-1.2345678901234567e-100", 24
    // characters) and its comma; the row ends with CRLF. The JSON holds the frame ranges
    // told missing or damaged (at worst one range a frame), and the runs of frames lost,
    // beside its fixed part.
    constexpr qint64 kCell = 25, kJsonFixed = 64 * 1024, kJsonPerFrame = 24, kJsonPerRun = 160;
    const qint64 lost = camera ? std::max<int64_t>(lostFrames, 0) : 0;
    const qint64 allFrames = qint64(std::max(frames, 0)) + lost;
    const qint64 rows = allFrames * (kind == Kind::Sync ? 1 : std::max(items, 0));
    // A curve's rows have the most cells of a border's (both coordinates of each side,
    // refined ones too): the figure holds for whichever border the data set has.
    const qint64 cells = qint64(std::max(columns(kind, synced).size(),
                                         kind == Kind::Border ? columns(kind, synced, BorderTraces::Curved).size() : 0))
                         + (camera ? 1 : 0);
    return cells * 16 + rows * (cells * kCell + 2) + kJsonFixed + qint64(std::max(frames, 0)) * kJsonPerFrame
        + lost * kJsonPerRun;
}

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
    if (cameraMapped(in) && (d.startTrackNr < 1 || size_t(d.stopTrackNr) > in.camera->cameraFrame.size()))
        return QStringLiteral("the camera record does not cover the range");
    return {};
}

namespace {

// Rows are built in one buffer with the standard conversions, written straight into its
// bytes: the table of a long run holds millions of cells, and a stream, a QString or even
// a container's append per cell would cost more than the conversions themselves.
class Row {
public:
    explicit Row(size_t capacity = 0) : buf(std::max<size_t>(capacity, kRoom)) {}

    void integer(int64_t v)
    {
        char* p = room(24);
        used = size_t(std::to_chars(p, p + 24, v).ptr - buf.data());
    }
    // The shortest plain decimal that reads back as the same double: no exponent, which
    // some readers take for text.
    void real(double v)
    {
        if (!std::isfinite(v))
            return;
        char* p = room(kRoom);
        used = size_t(std::to_chars(p, p + kRoom, v, std::chars_format::fixed).ptr - buf.data());
    }
    // Times to the microsecond, as ffprobe gives a frame's time: more digits would only
    // show the binary rounding of the time base.
    void time(double v)
    {
        if (!std::isfinite(v))
            return;
        double rounded = std::round(v * 1e6) / 1e6;
        if (rounded == 0)
            rounded = 0;   // no "-0.000000"
        char* p = room(kRoom);
        used = size_t(std::to_chars(p, p + kRoom, rounded, std::chars_format::fixed, 6).ptr - buf.data());
    }
    // A refined value to a fixed number of decimals: finer digits would only show how it
    // is kept (a dot's or an area's in single precision, a border's row to that step).
    void fixed(double v, int decimals)
    {
        if (!std::isfinite(v))
            return;
        double rounded = v;
        if (std::abs(rounded) < 0.5 * std::pow(10.0, -decimals))
            rounded = 0;   // no "-0.0000"
        char* p = room(kRoom);
        used = size_t(std::to_chars(p, p + kRoom, rounded, std::chars_format::fixed, decimals).ptr - buf.data());
    }
    void text(const char* t, size_t n)
    {
        std::memcpy(room(n), t, n);
        used += n;
    }
    void text(const QByteArray& t) { text(t.constData(), size_t(t.size())); }
    void text(const Row& r) { text(r.buf.data(), r.used); }
    template <size_t N>
    void text(const char (&t)[N]) { text(t, N - 1); }
    void comma() { *room(1) = ','; ++used; }
    void end() { text("\r\n", 2); }

    size_t size() const { return used; }
    void clear() { used = 0; }
    // Writes what the buffer holds to `device` and empties it; false when not all was written.
    bool pass(QIODevice& device)
    {
        const bool written = device.write(buf.data(), qint64(used)) == qint64(used);
        used = 0;
        return written;
    }

private:
    // The most a number takes: a double in plain decimals runs to 309 digits and a sign.
    static constexpr size_t kRoom = 400;
    // Where `n` more bytes go: the buffer grows should a row outrun it (it never shrinks).
    char* room(size_t n)
    {
        if (buf.size() - used < n)
            buf.resize(std::max(buf.size() * 2, used + n));
        return buf.data() + used;
    }
    std::vector<char> buf;
    size_t used = 0;
};

// The cells of refinedColumns() for item i of frame f, after the whole-pixel ones: values
// the store holds for data captured from it, found with the whole values the row shows;
// empty cells otherwise (data read from a file have none).
// `refined`: whether the table has those columns (the caller asks once, not per row).
void refinedCells(Row& row, bool refined, const TrackedData& d, int32_t f, int32_t i, double scale,
                  const std::pair<int32_t, int32_t>* areaOrigin, const int32_t* curvePoints)
{
    if (!refined)
        return;
    constexpr int kPx = 4, kQuality = 2;
    const auto cell = [&](bool valid, double v, int decimals) {
        row.comma();
        if (valid)
            row.fixed(v, decimals);
    };
    switch (d.kind) {
    case Kind::Dot:
    case Kind::Area: {
        const Refined::Value x = d.valuesInStore ? Refined::Dot(i, f, 0) : Refined::Value{};
        const Refined::Value y = d.valuesInStore ? Refined::Dot(i, f, 1) : Refined::Value{};
        const bool both = x.valid && y.valid;
        cell(both, x.value, kPx);
        cell(both, y.value, kPx);
        double mmX = x.value, mmY = y.value;
        if (d.kind == Kind::Area && areaOrigin) {
            mmX -= areaOrigin->first;
            mmY -= areaOrigin->second;
        }
        cell(both && scale > 0 && (d.kind == Kind::Dot || areaOrigin), mmX / scale, kPx + 2);
        cell(both && scale > 0 && (d.kind == Kind::Dot || areaOrigin), mmY / scale, kPx + 2);
        if (d.kind == Kind::Dot) {
            row.comma();
            if (both)
                row.integer(int64_t(x.quality));
            cell(both, y.quality, kQuality);
        } else {
            cell(both, x.quality, kQuality + 2);
            cell(both, y.quality, kQuality + 2);
        }
        break;
    }
    case Kind::Border: {
        if (d.scanBorderType == BorderTraces::Curved) {
            // Each side's refined point is its whole point moved by what the store keeps;
            // the whole point is the row's (g: x, y of side A, then of side B).
            const int32_t* g = curvePoints;
            const auto side = [&](int32_t k) {
                return d.valuesInStore && g && g[2 * k + 1] != BorderTraces::kCurveNotFoundY
                           ? Refined::CurvedBorder(i, f, k)
                           : Refined::Point{};
            };
            const Refined::Point a = side(0), b = side(1);
            const double ax = a.valid ? g[0] + a.dx : 0, ay = a.valid ? g[1] + a.dy : 0;
            const double bx = b.valid ? g[2] + b.dx : 0, by = b.valid ? g[3] + b.dy : 0;
            cell(a.valid, ax, kPx);
            cell(a.valid, ay, kPx);
            cell(b.valid, bx, kPx);
            cell(b.valid, by, kPx);
            const double dist = std::hypot(bx - ax, by - ay);
            cell(a.valid && b.valid, dist, kPx);
            cell(a.valid && b.valid && scale > 0, dist / scale, kPx + 2);
            cell(a.valid, a.quality, kQuality);
            cell(b.valid, b.quality, kQuality);
            break;
        }
        const bool two = d.scanBorderType == BorderTraces::TwoStraight;
        const Refined::Value a = d.valuesInStore ? Refined::Border(i, f, 0) : Refined::Value{};
        const Refined::Value b = d.valuesInStore && two ? Refined::Border(i, f, 1) : Refined::Value{};
        cell(a.valid, a.value, kPx);
        cell(b.valid, b.value, kPx);
        const double dist = std::abs(a.value - b.value);
        cell(a.valid && b.valid, dist, kPx);
        cell(a.valid && b.valid && scale > 0, dist / scale, kPx + 2);
        cell(a.valid, a.quality, kQuality);
        cell(b.valid, b.quality, kQuality);
        break;
    }
    case Kind::Sync:
        break;
    }
}

double pixelsPerMm(const TrackedData& d)
{
    // Calibrated means both values above 0; the marker's files carry no scale.
    if (d.kind == Kind::Sync || d.calibPixels <= 0 || !(d.calibMillimeters > 0) || !std::isfinite(d.calibMillimeters))
        return 0.0;
    return d.calibPixels / d.calibMillimeters;
}

} // namespace

bool writeCsv(QIODevice& device, const Input& in, const Progress& progress)
{
    const TrackedData& d = *in.data;
    const bool synced = recordingTimes(in);
    const QStringList header = columnsOf(in);
    const int32_t frames = d.frameCount();
    const int32_t items = d.kind == Kind::Border ? d.stepCount : d.kind == Kind::Sync ? 1 : d.itemCount;
    // The rows go to the device a block at a time: the table of hours of a hundred scan
    // lines runs to gigabytes, which are never held whole.
    constexpr size_t kBlock = size_t(1) << 20;
    Row row(kBlock + 65536);
    row.text(header.join(QLatin1Char(',')).toUtf8());
    row.end();
    const auto pass = [&] { return row.pass(device); };
    const double scale = pixelsPerMm(d);
    const QByteArray states[] = {"ok", "damaged", "missing"};
    const int32_t threshold = RecordingSync::LitThreshold(d.syncCounts);
    const int32_t notFoundY = Borders::NotFoundY(d.selTopY);
    const int32_t width = DataFiles::borderStepWidth(d.scanBorderType);
    // Where each area was first found, for its displacement.
    std::vector<std::pair<int32_t, int32_t>> origin(size_t(std::max(0, d.itemCount)), {0, 0});
    std::vector<bool> hasOrigin(origin.size(), false);

    Row framePart;
    const bool refined = !refinedColumns(d.kind, d.scanBorderType).isEmpty();
    std::vector<int32_t> scratch;
    const CameraRecord::Match* camera = cameraMapped(in) ? in.camera : nullptr;
    const auto recTime = [&](double t) {
        return in.fit.valid ? in.fit.recordingTime(t) : camera->clockStart + t;
    };
    // A lost frame's row: its camera frame and time, `lost`, the item, and the values'
    // cells empty.
    const qsizetype valueCells = header.size() - header.indexOf(QStringLiteral("status")) - 1;
    const auto lostRows = [&](int32_t f, double t0, double t1) {
        const CameraRecord::LostRun* run = camera->runAfter(f);
        if (!run)
            return true;
        for (int64_t k = 1; k <= run->count; ++k) {
            const double t = t0 + (t1 - t0) * double(k) / double(run->count + 1);
            for (int32_t i = 1; i <= items; ++i) {
                row.comma();
                row.integer(run->firstCameraFrame + k - 1);
                row.comma();
                row.time(t);
                row.comma();
                if (synced) {
                    row.time(recTime(t));
                    row.comma();
                }
                row.text("lost");
                qsizetype cells = valueCells;
                if (d.kind != Kind::Sync) {
                    row.comma();
                    row.integer(i);
                    --cells;
                }
                for (qsizetype c = 0; c < cells; ++c)
                    row.comma();
                row.end();
                if (row.size() >= kBlock && !pass())
                    return false;
            }
        }
        return true;
    };
    for (int32_t r = 0; r < frames; ++r) {
        const int32_t f = d.startTrackNr + r;
        const double t = in.times[size_t(r)];
        if (camera && r > 0 && !lostRows(f - 1, in.times[size_t(r - 1)], t))
            return false;
        const QByteArray& state = states[in.status.empty() ? 0 : int(in.status[size_t(r)])];
        const int32_t* v = d.rowValues(r, scratch);
        // The frame's cells are the same in each of its items' rows: made once a frame.
        framePart.clear();
        framePart.integer(f);
        framePart.comma();
        if (camera) {
            framePart.integer(camera->cameraFrame[size_t(f - 1)]);
            framePart.comma();
        }
        framePart.time(t);
        framePart.comma();
        if (synced) {
            framePart.time(recTime(t));
            framePart.comma();
        }
        framePart.text(state);
        framePart.comma();
        for (int32_t i = 1; i <= items; ++i) {
            row.text(framePart);
            if (d.kind != Kind::Sync) {
                row.integer(i);
                row.comma();
            }
            switch (d.kind) {
            case Kind::Dot: {
                const int32_t x = v[2 * (i - 1)], y = v[2 * (i - 1) + 1];
                if (x != 0 || y != 0) {
                    row.integer(x);
                    row.comma();
                    row.integer(y);
                    row.comma();
                    if (scale > 0) {
                        row.real(x / scale);
                        row.comma();
                        row.real(y / scale);
                    } else {
                        row.comma();
                    }
                } else {
                    row.text(",,,");
                }
                break;
            }
            case Kind::Area: {
                const int32_t x = v[2 * (i - 1)], y = v[2 * (i - 1) + 1];
                const auto& size = d.areaSizes[size_t(i - 1)];
                if (x != 0 || y != 0) {
                    if (!hasOrigin[size_t(i - 1)]) {
                        origin[size_t(i - 1)] = {x, y};
                        hasOrigin[size_t(i - 1)] = true;
                    }
                    row.integer(x);
                    row.comma();
                    row.integer(y);
                    row.comma();
                    // The area's last column and row, edges included.
                    row.integer(int64_t(x) + size[0] - 1);
                    row.comma();
                    row.integer(int64_t(y) + size[1] - 1);
                    row.comma();
                    if (scale > 0) {
                        row.real((int64_t(x) - origin[size_t(i - 1)].first) / scale);
                        row.comma();
                        row.real((int64_t(y) - origin[size_t(i - 1)].second) / scale);
                    } else {
                        row.comma();
                    }
                } else {
                    row.text(",,,,,");
                }
                break;
            }
            case Kind::Border: {
                const int32_t* g = v + size_t(i - 1) * size_t(width);
                if (d.scanBorderType == BorderTraces::Curved) {
                    // Side A (x, y) in g[0], g[1], side B in g[2], g[3]; a side not found
                    // has y kCurveNotFoundY and leaves both its cells empty.
                    const bool foundA = g[1] != BorderTraces::kCurveNotFoundY;
                    const bool foundB = g[3] != BorderTraces::kCurveNotFoundY;
                    for (const auto& [found, x, y] : {std::tuple{foundA, g[0], g[1]}, std::tuple{foundB, g[2], g[3]}}) {
                        if (found) {
                            row.integer(x);
                            row.comma();
                            row.integer(y);
                            row.comma();
                        } else {
                            row.text(",,");
                        }
                    }
                    if (foundA && foundB) {
                        // Along the scan line, from one side's point to the other's.
                        const double dist = std::hypot(double(g[2]) - g[0], double(g[3]) - g[1]);
                        row.real(dist);
                        row.comma();
                        if (scale > 0)
                            row.real(dist / scale);
                    } else {
                        row.comma();
                    }
                    break;
                }
                const int32_t k1 = g[1], k2 = width > 2 ? g[2] : 0, k3 = width > 3 ? g[3] : 0;
                const int32_t kind = d.scanBorderType;
                const bool two = kind == BorderTraces::TwoStraight || kind == BorderTraces::Curved;
                // A point the scan never stored is no row 0.
                const bool upperStored = !DataFiles::StraightPointUnstored(g[0], k1);
                const bool lowerStored = two && !DataFiles::StraightPointUnstored(g[0], k2);
                const int32_t a = upperStored
                                      ? BorderTraces::TraceValue(k1, k2, k3, kind, BorderTraces::UpperBorder, notFoundY)
                                      : BorderTraces::kGap;
                const int32_t b = lowerStored
                                      ? BorderTraces::TraceValue(k1, k2, k3, kind, BorderTraces::LowerBorder, notFoundY)
                                      : BorderTraces::kGap;
                const int32_t dist =
                    upperStored && lowerStored
                        ? BorderTraces::TraceValue(k1, k2, k3, kind, BorderTraces::Diameter, notFoundY)
                        : BorderTraces::kGap;
                if (a != BorderTraces::kGap)
                    row.integer(a);
                row.comma();
                if (b != BorderTraces::kGap)
                    row.integer(b);
                row.comma();
                if (dist != BorderTraces::kGap) {
                    row.integer(dist);
                    row.comma();
                    if (scale > 0)
                        row.real(dist / scale);
                } else {
                    row.comma();
                }
                break;
            }
            case Kind::Sync: {
                const int32_t count = d.syncCounts[size_t(r)];
                row.integer(count);
                row.comma();
                row.integer(count > threshold ? 1 : 0);
                break;
            }
            }
            refinedCells(row, refined, d, f, i, scale,
                         d.kind == Kind::Area && size_t(i - 1) < hasOrigin.size() && hasOrigin[size_t(i - 1)]
                             ? &origin[size_t(i - 1)]
                             : nullptr,
                         d.kind == Kind::Border ? v + size_t(i - 1) * size_t(width) : nullptr);
            row.end();
            if (row.size() >= kBlock && (!pass() || (progress && !progress(double(r) / frames))))
                return false;
        }
    }
    return pass();
}

QByteArray csv(const Input& in)
{
    QByteArray text;
    QBuffer buffer(&text);
    buffer.open(QIODevice::WriteOnly);
    writeCsv(buffer, in);
    return text;
}

// --- JSON -----------------------------------------------------------------------------

VideoFacts fileFacts(const QString& path)
{
    VideoFacts v;
    v.fileName = QFileInfo(path).fileName();
    QFile file;
    QString why;
    if (path.isEmpty() || !FileCheck::openForReading(path, file, &why))
        return v;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return v;
    v.sizeBytes = file.size();
    v.sha256 = QString::fromLatin1(hash.result().toHex());
    return v;
}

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

namespace {

QJsonArray rangesJson(const std::vector<int32_t>& frames)
{
    QJsonArray a;
    for (const auto& [from, to] : ranges(frames))
        a.append(QJsonArray{from, to});
    return a;
}

QJsonValue number(double v)
{
    return std::isfinite(v) ? QJsonValue(v) : QJsonValue();
}

// What the refined columns are, for a methods section.
QJsonValue refinedJson(const TrackedData& d)
{
    const QStringList names = refinedColumns(d.kind, d.scanBorderType);
    if (names.isEmpty())
        return QJsonValue();
    QJsonObject r;
    r[QStringLiteral("columns")] = QJsonArray::fromStringList(names);
    r[QStringLiteral("coordinates")] =
        QStringLiteral("the whole-pixel columns' coordinates, pixel n's centre at n; *_px columns are whole pixels, "
                       "*_sub_px columns finer than a pixel");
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
            break;
        }
        r[QStringLiteral("method")] = QStringLiteral(
            "row where the column's profile, each row the mean of the three rows around it, crosses the threshold "
            "next to the whole-pixel point, interpolated between the two rows around the crossing (each grey level "
            "taken at its middle); quality: that profile's slope there in grey levels per pixel");
        break;
    }
    r[QStringLiteral("grey")] = QStringLiteral("max(r, g, b) * 100 / 255, whole levels 0..100, as the searches read them");
    return r;
}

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
    if (d.syncData || d.kind == Kind::Sync)
        s[QStringLiteral("marker_box_px")] = QJsonArray{d.led.x1, d.led.y1, d.led.x2, d.led.y2};
    if (extras.ledThreshold >= 0) {
        s[QStringLiteral("marker_threshold")] = extras.ledThreshold;
        s[QStringLiteral("marker_threshold_scale")] = QLatin1String(::Marker::kThresholdScale);
    }
    return s;
}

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
    if (f.frameInterval > 0) {
        s[QStringLiteral("residual_rms_frames")] = number(f.rmsSeconds / f.frameInterval);
        s[QStringLiteral("residual_largest_frames")] = number(f.largestSeconds / f.frameInterval);
    }
    s[QStringLiteral("offset_se_s")] = number(f.offsetSe);
    s[QStringLiteral("slope_se")] = number(f.slopeSe);
    s[QStringLiteral("drift_se_ppm")] = number(f.driftSePpm());
    s[QStringLiteral("left_out")] = f.leftOut;
    if (!f.flashTime.isEmpty()) {
        // Which time of its frames a flash is taken to start at, and the share of the
        // offset's error that is the frames' quantisation of the onsets.
        s[QStringLiteral("flash_time")] = f.flashTime;
        s[QStringLiteral("offset_se_quantisation_s")] = number(f.quantisationSe);
    }
    if (f.residualBound > 0)
        s[QStringLiteral("residual_bound_ms")] = number(f.residualBound * 1000.0);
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
        for (const RecordingFit::Residual& r : f.residuals)
            flashes.append(QJsonObject{{QStringLiteral("time_s"), number(r.videoTime)},
                                       {QStringLiteral("residual_ms"), number(r.residual * 1000.0)},
                                       {QStringLiteral("left_out"), r.leftOut}});
        s[QStringLiteral("residuals")] = flashes;
    }
    s[QStringLiteral("events_file")] = f.eventsFile;
    s[QStringLiteral("events_column")] = f.eventsColumn;
    if (f.eventsSize >= 0)
        s[QStringLiteral("events_size_bytes")] = double(f.eventsSize);
    if (!f.eventsSha256.isEmpty())
        s[QStringLiteral("events_sha256")] = f.eventsSha256;
    return s;
}

} // namespace

namespace {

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
    for (const CameraRecord::LostRun& r : m.lost)
        runs.append(QJsonObject{{QStringLiteral("after_frame"), r.afterFrame},
                                {QStringLiteral("camera_frames"),
                                 QJsonArray{double(r.firstCameraFrame), double(r.firstCameraFrame + r.count - 1)}},
                                {QStringLiteral("count"), double(r.count)},
                                {QStringLiteral("between_s"), QJsonArray{number(r.from), number(r.to)}}});
    c[QStringLiteral("lost_runs")] = runs;
    c[QStringLiteral("lost_share_percent")] = number(m.shareLost * 100);
    c[QStringLiteral("largest_run_frames")] = double(m.largestRun);
    c[QStringLiteral("largest_gap_s")] = m.mapped() ? number(m.largestGap) : QJsonValue();
    c[QStringLiteral("verdict")] = CameraRecord::verdictText(m.verdict);
    c[QStringLiteral("warn_above_percent")] = number(m.thresholds.warn * 100);
    c[QStringLiteral("fail_at_percent")] = number(m.thresholds.fail * 100);
    c[QStringLiteral("frames_placed")] = m.mapped();
    c[QStringLiteral("clock")] = !m.mapped()       ? QStringLiteral("none")
                                 : m.recordingClock ? QStringLiteral("recording")
                                 : m.timed          ? QStringLiteral("camera")
                                                    : QStringLiteral("camera counter at the video's rate");
    if (m.mapped())
        c[QStringLiteral("clock_at_first_frame_s")] = number(m.clockStart);
    c[QStringLiteral("problem")] = m.problem.isEmpty() ? QJsonValue() : QJsonValue(m.problem);
    c[QStringLiteral("notes")] = QJsonArray::fromStringList(m.notes);
    return c;
}

} // namespace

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
    v[QStringLiteral("variable_rate")] = video.variableRate;
    root[QStringLiteral("video")] = v;

    QJsonObject scale;
    const double perMm = pixelsPerMm(d);
    scale[QStringLiteral("calibrated")] = perMm > 0;
    scale[QStringLiteral("px_per_mm")] = perMm > 0 ? QJsonValue(perMm) : QJsonValue();
    if (d.kind != Kind::Sync) {
        scale[QStringLiteral("calibration_px")] = d.calibPixels;
        scale[QStringLiteral("calibration_mm")] = number(d.calibMillimeters);
    }
    root[QStringLiteral("scale")] = scale;
    root[QStringLiteral("setup")] = setupJson(d, extras);
    root[QStringLiteral("missing_frames")] = rangesJson(video.missingFrames);
    root[QStringLiteral("damaged_frames")] = rangesJson(video.damagedFrames);
    root[QStringLiteral("checksum_only_frames")] = rangesJson(video.checksumOnlyFrames);
    root[QStringLiteral("checksum_note")] = video.checksumNote.isEmpty() ? QJsonValue() : QJsonValue(video.checksumNote);
    // The cells left empty because the search found nothing there, counted.
    if (d.kind != Kind::Sync)
        root[QStringLiteral("not_found")] = DataFiles::notFoundJson(DataFiles::countNotFound(d));
    root[QStringLiteral("sync")] = syncJson(in.fit);
    root[QStringLiteral("table")] = extras.tableFileName;
    root[QStringLiteral("columns")] = QJsonArray::fromStringList(columnsOf(in));
    root[QStringLiteral("time_s")] = QStringLiteral("each frame's own presentation time, less the first frame's");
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
    root[QStringLiteral("exported")] = extras.exportTime.toUTC().toString(Qt::ISODate);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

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
    if (QFileInfo(jsonPath).absoluteFilePath() == QFileInfo(tablePath).absoluteFilePath()) {
        if (message)
            *message = QStringLiteral("The table could not be exported: its name must not end in \".json\", the "
                                      "name of the file beside it.");
        return false;
    }
    if (extras.tableFileName.isEmpty())
        extras.tableFileName = QFileInfo(tablePath).fileName();
    bool stopped = false;
    const Progress told = [&](double done) {
        stopped = progress && !progress(done);
        return !stopped;
    };
    if (!AtomicSave::save(tablePath, [&](QIODevice& device) { return writeCsv(device, in, told); }, message)) {
        if (stopped && message)
            *message = QStringLiteral("Exporting \"%1\" was stopped. Nothing was written.")
                           .arg(QFileInfo(tablePath).fileName());
        return false;
    }
    return AtomicSave::saveBytes(jsonPath, json(in, video, extras), message);
}

} // namespace ResultsTable
