// The results table's CSV rows, written a block at a time.
#include "datafiles/results_table.h"

#include "datafiles/results_table_parts.h"
#include "analysis/border_traces.h"
#include "analysis/borders.h"
#include "analysis/marker.h"
#include "analysis/recording_sync.h"
#include "datafiles/decimals.h"
#include "datafiles/not_found.h"
#include "state/refined.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <tuple>
#include <vector>

namespace ResultsTable {

using DataFiles::Kind;
using DataFiles::TrackedData;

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
        used = size_t(Decimals::Fixed(p, rounded, 6) - buf.data());
    }
    // A refined value to a fixed number of decimals: finer digits would only show how it
    // is kept (a dot's or an area's in single precision, a border's row to that step).
    void fixed(double v, int decimals)
    {
        if (!std::isfinite(v))
            return;
        double rounded = v;
        if (std::abs(rounded) < halfUnit(decimals))
            rounded = 0;   // no "-0.0000"
        char* p = room(kRoom);
        used = size_t(Decimals::Fixed(p, rounded, decimals) - buf.data());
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
    // Half the last decimal's unit, 0.5 * 10^-decimals, from a table made once by the same
    // computation: a table of millions of refined cells would otherwise raise 10 to a power
    // for each.
    static double halfUnit(int decimals)
    {
        static const std::array<double, 10> table = [] {
            std::array<double, 10> t{};
            for (int d = 0; d < int(t.size()); ++d)
                t[size_t(d)] = 0.5 * std::pow(10.0, -d);
            return t;
        }();
        return decimals >= 0 && decimals < int(table.size()) ? table[size_t(decimals)] : 0.5 * std::pow(10.0, -decimals);
    }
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

// One table's rows, a stage each: the header, the cells a frame's rows share, each
// kind's own cells, the rows of frames the camera lost.
class CsvWriter {
public:
    CsvWriter(QIODevice& device, const Input& in, const Progress& progress)
        : m_device(device), m_in(in), m_d(*in.data), m_progress(progress), m_synced(recordingTimes(in)),
          m_header(columnsOf(in)), m_items(m_d.kind == Kind::Border ? m_d.stepCount
                                           : m_d.kind == Kind::Sync ? 1
                                                                    : m_d.itemCount),
          m_row(kBlock + 65536), m_scale(pixelsPerMm(m_d)), m_threshold(RecordingSync::LitThreshold(m_d.syncCounts)),
          m_notFoundY(Borders::NotFoundY(m_d.selTopY)), m_width(DataFiles::borderStepWidth(m_d.scanBorderType)),
          m_origin(size_t(std::max(0, m_d.itemCount)), {0, 0}), m_hasOrigin(m_origin.size(), false),
          m_refined(!refinedColumns(m_d.kind, m_d.scanBorderType).isEmpty()),
          m_camera(cameraMapped(in) ? in.camera : nullptr),
          // A lost frame's values' cells: those after `status`.
          m_valueCells(m_header.size() - m_header.indexOf(QStringLiteral("status")) - 1)
    {
    }

    bool write();

private:
    // The rows go to the device a block at a time: the table of hours of a hundred scan
    // lines runs to gigabytes, which are never held whole.
    static constexpr size_t kBlock = size_t(1) << 20;

    bool pass() { return m_row.pass(m_device); }
    double recTime(double t) const
    {
        return m_in.fit.valid ? m_in.fit.recordingTime(t) : m_camera->clockStart + t;
    }
    bool lostRows(int32_t f, double t0, double t1);
    void frameCells(int32_t r, int32_t f, double t);
    void dotCells(const int32_t* v, int32_t i);
    void areaCells(const int32_t* v, int32_t i);
    void borderCells(const int32_t* v, int32_t i);
    void curveCells(const int32_t* g);

    QIODevice& m_device;
    const Input& m_in;
    const TrackedData& m_d;
    const Progress& m_progress;
    const bool m_synced;
    const QStringList m_header;
    const int32_t m_items;
    Row m_row;
    // The frame's cells are the same in each of its items' rows: made once a frame.
    Row m_framePart;
    const double m_scale;
    const QByteArray m_states[3] = {"ok", "damaged", "missing"};
    const int32_t m_threshold;
    const int32_t m_notFoundY;
    const int32_t m_width;
    // Where each area was first found, for its displacement.
    std::vector<std::pair<int32_t, int32_t>> m_origin;
    std::vector<bool> m_hasOrigin;
    const bool m_refined;
    const CameraRecord::Match* m_camera;
    const qsizetype m_valueCells;
};

// A lost frame's row: its camera frame and time, `lost`, the item, and the values' cells
// empty.
bool CsvWriter::lostRows(int32_t f, double t0, double t1)
{
    const CameraRecord::LostRun* run = m_camera->runAfter(f);
    if (!run)
        return true;
    Row& row = m_row;
    for (int64_t k = 1; k <= run->count; ++k) {
        const double t = t0 + (t1 - t0) * double(k) / double(run->count + 1);
        for (int32_t i = 1; i <= m_items; ++i) {
            row.comma();
            row.integer(run->firstCameraFrame + k - 1);
            row.comma();
            row.time(t);
            row.comma();
            if (m_synced) {
                row.time(recTime(t));
                row.comma();
            }
            row.text("lost");
            qsizetype cells = m_valueCells;
            if (m_d.kind != Kind::Sync) {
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
}

void CsvWriter::frameCells(int32_t r, int32_t f, double t)
{
    Row& part = m_framePart;
    part.clear();
    part.integer(f);
    part.comma();
    if (m_camera) {
        part.integer(m_camera->cameraFrame[size_t(f - 1)]);
        part.comma();
    }
    part.time(t);
    part.comma();
    if (m_synced) {
        part.time(recTime(t));
        part.comma();
    }
    part.text(m_states[m_in.status.empty() ? 0 : int(m_in.status[size_t(r)])]);
    part.comma();
}

void CsvWriter::dotCells(const int32_t* v, int32_t i)
{
    Row& row = m_row;
    const int32_t x = v[2 * (i - 1)], y = v[2 * (i - 1) + 1];
    if (x == 0 && y == 0) {
        row.text(",,,");
        return;
    }
    row.integer(x);
    row.comma();
    row.integer(y);
    row.comma();
    if (m_scale > 0) {
        row.real(x / m_scale);
        row.comma();
        row.real(y / m_scale);
    } else {
        row.comma();
    }
}

void CsvWriter::areaCells(const int32_t* v, int32_t i)
{
    Row& row = m_row;
    const int32_t x = v[2 * (i - 1)], y = v[2 * (i - 1) + 1];
    const auto& size = m_d.areaSizes[size_t(i - 1)];
    if (x == 0 && y == 0) {
        row.text(",,,,,");
        return;
    }
    if (!m_hasOrigin[size_t(i - 1)]) {
        m_origin[size_t(i - 1)] = {x, y};
        m_hasOrigin[size_t(i - 1)] = true;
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
    if (m_scale > 0) {
        row.real((int64_t(x) - m_origin[size_t(i - 1)].first) / m_scale);
        row.comma();
        row.real((int64_t(y) - m_origin[size_t(i - 1)].second) / m_scale);
    } else {
        row.comma();
    }
}

// Side A (x, y) in g[0], g[1], side B in g[2], g[3]; a side not found has y
// kCurveNotFoundY and leaves both its cells empty.
void CsvWriter::curveCells(const int32_t* g)
{
    Row& row = m_row;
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
        if (m_scale > 0)
            row.real(dist / m_scale);
    } else {
        row.comma();
    }
}

void CsvWriter::borderCells(const int32_t* v, int32_t i)
{
    const int32_t* g = v + size_t(i - 1) * size_t(m_width);
    if (m_d.scanBorderType == BorderTraces::Curved) {
        curveCells(g);
        return;
    }
    Row& row = m_row;
    const int32_t k1 = g[1], k2 = m_width > 2 ? g[2] : 0, k3 = m_width > 3 ? g[3] : 0;
    const int32_t kind = m_d.scanBorderType;
    const bool two = kind == BorderTraces::TwoStraight || kind == BorderTraces::Curved;
    // A point the scan never stored is no row 0.
    const bool upperStored = !DataFiles::StraightPointUnstored(g[0], k1);
    const bool lowerStored = two && !DataFiles::StraightPointUnstored(g[0], k2);
    const int32_t a = upperStored ? BorderTraces::TraceValue(k1, k2, k3, kind, BorderTraces::UpperBorder, m_notFoundY)
                                  : BorderTraces::kGap;
    const int32_t b = lowerStored ? BorderTraces::TraceValue(k1, k2, k3, kind, BorderTraces::LowerBorder, m_notFoundY)
                                  : BorderTraces::kGap;
    const int32_t dist = upperStored && lowerStored
                             ? BorderTraces::TraceValue(k1, k2, k3, kind, BorderTraces::Diameter, m_notFoundY)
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
        if (m_scale > 0)
            row.real(dist / m_scale);
    } else {
        row.comma();
    }
}

bool CsvWriter::write()
{
    const int32_t frames = m_d.frameCount();
    Row& row = m_row;
    row.text(m_header.join(QLatin1Char(',')).toUtf8());
    row.end();
    std::vector<int32_t> scratch;
    for (int32_t r = 0; r < frames; ++r) {
        const int32_t f = m_d.startTrackNr + r;
        const double t = m_in.times[size_t(r)];
        if (m_camera && r > 0 && !lostRows(f - 1, m_in.times[size_t(r - 1)], t))
            return false;
        const int32_t* v = m_d.rowValues(r, scratch);
        frameCells(r, f, t);
        for (int32_t i = 1; i <= m_items; ++i) {
            row.text(m_framePart);
            if (m_d.kind != Kind::Sync) {
                row.integer(i);
                row.comma();
            }
            switch (m_d.kind) {
            case Kind::Dot: dotCells(v, i); break;
            case Kind::Area: areaCells(v, i); break;
            case Kind::Border: borderCells(v, i); break;
            case Kind::Sync: {
                const int32_t count = m_d.syncCounts[size_t(r)];
                row.integer(count);
                row.comma();
                row.integer(count > m_threshold ? 1 : 0);
                break;
            }
            }
            refinedCells(row, m_refined, m_d, f, i, m_scale,
                         m_d.kind == Kind::Area && size_t(i - 1) < m_hasOrigin.size() && m_hasOrigin[size_t(i - 1)]
                             ? &m_origin[size_t(i - 1)]
                             : nullptr,
                         m_d.kind == Kind::Border ? v + size_t(i - 1) * size_t(m_width) : nullptr);
            row.end();
            if (row.size() >= kBlock && (!pass() || (m_progress && !m_progress(double(r) / frames))))
                return false;
        }
    }
    return pass();
}

} // namespace

bool writeCsv(QIODevice& device, const Input& in, const Progress& progress)
{
    return CsvWriter(device, in, progress).write();
}

} // namespace ResultsTable
