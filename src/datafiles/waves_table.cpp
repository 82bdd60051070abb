/*
 * Turns tracked border or dot data into one series of values per line (a border scan line or a
 * chosen pair of dots), runs the waves analysis on them and writes the results as three CSV tables
 * and a JSON record. check() has to pass before lines() is called, since lines() dereferences
 * src.data and indexes rows by the pairs and the step count it checked. lines() gives values per
 * frame in millimetres when the data are calibrated, else in pixels, with each line's position;
 * analyse() hands them to Waves::Analyse, running dot pairs one at a time. save() picks a JSON it
 * may rewrite, analyses, and writes the four files through AtomicSave, the JSON last.
 */
#include "datafiles/waves_table.h"

#include "analysis/border_traces.h"
#include "analysis/borders.h"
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
#include <QTextStream>

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

namespace WavesTable {

using DataFiles::Kind;
using DataFiles::TrackedData;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// 0 for a missing, zero, negative or non-finite calibration, which lines() takes as "stay in
// pixels". For example 50 pixels over 2 mm give 25 px/mm, so a distance of 100 pixels becomes 4
// mm.
double pixelsPerMm(const TrackedData& d)
{
    if (d.calibPixels <= 0 || !(d.calibMillimeters > 0) || !std::isfinite(d.calibMillimeters))
        return 0.0;
    return d.calibPixels / d.calibMillimeters;
}

// Gaps in a list of positions filled along the straight line between the known ones on
// either side (index steps beyond the ends), so a line never found still has its place.
void fillPositions(std::vector<double>& s, double step)
{
    // Worked through with step 2: {NaN, 5, NaN, NaN, 11, NaN} becomes {3, 5, 7, 9, 11, 13}; the
    // leading gap steps back from 5, the inner gap is spread evenly between 5 and 11, and the
    // trailing gap steps on from 11.
    int64_t prev = -1;
    for (size_t i = 0; i < s.size(); ++i) {
        if (!std::isfinite(s[i]))
            continue;
        if (prev < 0) {
            for (size_t j = 0; j < i; ++j)
                s[j] = s[i] - double(i - j) * step;
        } else {
            for (size_t j = size_t(prev) + 1; j < i; ++j)
                s[j] = s[size_t(prev)] + (s[i] - s[size_t(prev)]) * double(j - size_t(prev)) / double(i - size_t(prev));
        }
        prev = int64_t(i);
    }
    // No known value at all: the positions become 0, step, 2 step and so on.
    if (prev < 0) {
        for (size_t j = 0; j < s.size(); ++j)
            s[j] = double(j) * step;
        return;
    }
    for (size_t j = size_t(prev) + 1; j < s.size(); ++j)
        s[j] = s[size_t(prev)] + double(j - size_t(prev)) * step;
}

class Row {
public:
    explicit Row(QByteArray& out) : out(out) {}
    void integer(int64_t v)
    {
        sep();
        // 24 bytes hold any int64 in decimal, sign included.
        char buf[24];
        const auto r = std::to_chars(buf, buf + sizeof buf, v);
        out.append(buf, r.ptr - buf);
    }
    // The shortest plain decimal that reads back as the same double; empty when not a
    // number.
    void real(double v)
    {
        sep();
        if (!std::isfinite(v))
            return;
        if (v == 0)
            v = 0;   // no "-0"
        // Room for fixed notation across the whole range of a double, so to_chars does not run
        // short.
        char buf[400];
        const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
        out.append(buf, r.ptr - buf);
    }
    // Times to the microsecond, as the results table gives them.
    void time(double v)
    {
        sep();
        if (!std::isfinite(v))
            return;
        // Rounded before formatting; for example 0.0333333 s becomes 0.033333, and a value that
        // rounds to -0 is written 0.000000.
        double rounded = std::round(v * 1e6) / 1e6;
        if (rounded == 0)
            rounded = 0;
        char buf[400];
        const auto r = std::to_chars(buf, buf + sizeof buf, rounded, std::chars_format::fixed, 6);
        out.append(buf, r.ptr - buf);
    }
    // Plain words only (no comma, quote or line break), so no quoting is needed.
    void text(const QByteArray& t)
    {
        sep();
        out.append(t);
    }
    void end()
    {
        // CRLF line ends; resetting first makes the next row start without a comma.
        out.append("\r\n", 2);
        first = true;
    }

private:
    void sep()
    {
        // An empty field still gets its comma, so the columns stay in place when a value is left
        // out (a non-finite real, an empty text).
        if (!first)
            out.append(',');
        first = false;
    }
    QByteArray& out;
    bool first = true;
};

// Each "{u}" in a column name becomes the unit; "velocity_{u}_per_s" with "mm" gives
// "velocity_mm_per_s".
QByteArray header(const QStringList& names, const QString& unit)
{
    QStringList c;
    for (const QString& n : names)
        c << QString(n).replace(QStringLiteral("{u}"), unit);
    return c.join(QLatin1Char(',')).toUtf8() + "\r\n";
}

} // namespace

namespace {

// The most a JSON of this program's exports takes: its video facts, set-up, frame ranges
// and waves parameters are a few kilobytes, a list of damaged frames of hours of video a
// few megabytes.
constexpr qint64 kMaxOwnJsonBytes = qint64(64) << 20;

// The JSON at `path` when it may be written: empty when there is none, its object when it
// is this program's export; nullopt when it is anything else (another program's file, one
// too large to be an export of this program's, one that cannot be read).
std::optional<QJsonObject> ownJson(const QString& path)
{
    const QFileInfo info(path);
    // A missing file may be written: the empty object tells save() to build the JSON afresh.
    if (!info.exists())
        return QJsonObject();
    // The size is checked before any byte is read, so a file too large for an export is refused
    // unread.
    if (!info.isFile() || info.size() > kMaxOwnJsonBytes)
        return std::nullopt;
    QFile file;
    QString why;
    if (!FileCheck::openForReading(path, file, &why))
        return std::nullopt;
    // At most one byte past the limit is read, so a file that grew after the size check is read no
    // further.
    const QJsonDocument doc = QJsonDocument::fromJson(file.read(kMaxOwnJsonBytes + 1));
    // Only an object whose "program" names the program that wavesJson writes counts as an export
    // of this program's; any other JSON, valid or not, is refused.
    if (!doc.isObject()
        || doc.object().value(QLatin1String("program")).toObject().value(QLatin1String("name")).toString()
               != QLatin1String("Tolvane"))
        return std::nullopt;
    return doc.object();
}

// The value trace `kind` of line i has in frame f from the points finer than a pixel that
// the store keeps beside the whole ones of the row (g: the line's whole values, as the
// data file holds them); nothing where a point it needs has none. The same quantity as
// the whole value (BorderTraces::TraceValue), in the same canvas pixels.
std::optional<double> refinedValue(const TrackedData& d, int32_t i, int32_t f, int32_t kind, const int32_t* g)
{
    // The sides the trace needs: UpperBorder the upper only, LowerBorder the lower only, every
    // other kind both.
    const bool upper = kind != BorderTraces::LowerBorder, lower = kind != BorderTraces::UpperBorder;
    double a = 0, b = 0;
    if (d.scanBorderType == BorderTraces::Curved) {
        // A curve's trace reads its points' y.
        if (upper) {
            // A side stored as not found gets an invalid point, so no refined value is given.
            // Otherwise the refined offset adds to the whole y: 120 and dy 0.4 give 120.4.
            const Refined::Point p = g[1] != BorderTraces::kCurveNotFoundY ? Refined::CurvedBorder(i, f, 0) : Refined::Point{};
            if (!p.valid)
                return std::nullopt;
            a = g[1] + p.dy;
        }
        if (lower) {
            const Refined::Point p = g[3] != BorderTraces::kCurveNotFoundY ? Refined::CurvedBorder(i, f, 1) : Refined::Point{};
            if (!p.valid)
                return std::nullopt;
            b = g[3] + p.dy;
        }
    } else {
        // Each side's refined row stands only beside the whole row the store holds (g[1],
        // g[2] of the row read from it).
        const Refined::Value va = upper ? Refined::Border(i, f, 0) : Refined::Value{};
        const Refined::Value vb = lower ? Refined::Border(i, f, 1) : Refined::Value{};
        if ((upper && !va.valid) || (lower && !vb.valid))
            return std::nullopt;
        a = va.value;
        b = vb.value;
    }
    // For example an upper side at 40.25 and a lower at 88.5 give a diameter of 48.25.
    return kind == BorderTraces::Diameter ? std::abs(a - b) : upper ? a : b;
}

} // namespace

int32_t wavesTraceKind(const TrackedData& d)
{
    // A single straight border has only its upper side to follow; every other border type is
    // followed as a diameter.
    return d.scanBorderType == BorderTraces::OneStraight ? BorderTraces::UpperBorder : BorderTraces::Diameter;
}

QString check(const Source& src)
{
    // lines() reads src.data, one row per frame and, for dots, the pairs' indices without checking
    // them again, so each check here guards one of those reads.
    if (!src.data)
        return QStringLiteral("there are no results to read waves from");
    const TrackedData& d = *src.data;
    const size_t frames = size_t(d.frameCount());
    if (!d.holdsEveryRow())
        return QStringLiteral("the results do not hold every frame of the range");
    if (src.times.size() != frames)
        return QStringLiteral("the frames' times do not cover the range");
    for (double t : src.times)
        if (!std::isfinite(t))
            return QStringLiteral("a frame has no time");
    // Times must rise strictly: equal neighbours are refused as well as falling ones.
    for (size_t k = 1; k < src.times.size(); ++k)
        if (!(src.times[k] > src.times[k - 1]))
            return QStringLiteral("the frames' times do not increase");
    switch (d.kind) {
    case Kind::Border:
        if (d.stepCount < 1)
            return QStringLiteral("the border data have no scan lines");
        break;
    case Kind::Dot:
        if (src.dotPairs.empty())
            return QStringLiteral("no pair of dots was chosen");
        // Pairs hold item numbers from 1; a number past itemCount, or a dot paired with itself, is
        // refused.
        for (const auto& [a, b] : src.dotPairs)
            if (a < 1 || b < 1 || a > d.itemCount || b > d.itemCount || a == b)
                return QStringLiteral("the pair of dots %1 and %2 is not in the data").arg(a).arg(b);
        break;
    case Kind::Area:
    case Kind::Sync:
        // Area and marker data stop here, so lines() only sees border or dot data.
        return QStringLiteral("only border and dot data have waves");
    }
    return {};
}

Lines lines(const Source& src)
{
    const TrackedData& d = *src.data;
    Lines l;
    const double scale = pixelsPerMm(d);
    // Millimetres per pixel when calibrated, else 1 so the values stay in pixels.
    const double per = scale > 0 ? 1.0 / scale : 1.0;
    l.unit = scale > 0 ? QStringLiteral("mm") : QStringLiteral("px");
    Waves::Series& s = l.series;
    s.firstFrame = d.startTrackNr;
    s.times = src.times;
    const int32_t frames = d.frameCount();
    std::vector<int32_t> scratch;
    if (d.kind == Kind::Dot) {
        l.quantity = QStringLiteral("dot distance");
        l.alongObject = false;
        for (size_t i = 0; i < src.dotPairs.size(); ++i) {
            const auto [a, b] = src.dotPairs[i];
            std::vector<double> v(size_t(frames), kNaN);
            for (int32_t r = 0; r < frames; ++r) {
                const int32_t* row = d.rowValues(r, scratch);
                // A row holds x then y of each dot in turn: dot 3's are at 4 and 5.
                const int32_t ax = row[2 * (a - 1)], ay = row[2 * (a - 1) + 1];
                const int32_t bx = row[2 * (b - 1)], by = row[2 * (b - 1) + 1];
                // A dot stored at 0, 0 was not found.
                if ((ax == 0 && ay == 0) || (bx == 0 && by == 0))
                    continue;
                // For example dots at (10, 20) and (13, 24) lie 5 pixels apart.
                v[size_t(r)] = std::hypot(double(ax) - bx, double(ay) - by) * per;
            }
            // Dot pairs lie along no object: each pair's position is only its order, 0, 1, 2 and
            // so on.
            s.positions.push_back(double(i));
            s.values.push_back(std::move(v));
        }
        return l;
    }
    const int32_t kind = wavesTraceKind(d);
    l.quantity = kind == BorderTraces::Diameter      ? QStringLiteral("diameter")
                 : kind == BorderTraces::LowerBorder ? QStringLiteral("lower border")
                                                     : QStringLiteral("upper border");
    // The values each scan line takes in a row; a curve's line holds its two points as x, y, x, y
    // in g[0] to g[3].
    const int32_t width = DataFiles::borderStepWidth(d.scanBorderType);
    const int32_t notFoundY = Borders::NotFoundY(d.selTopY);
    const bool curved = d.scanBorderType == BorderTraces::Curved;
    std::vector<double> midX(size_t(d.stepCount), kNaN), midY(size_t(d.stepCount), kNaN);
    // Every line's values start as NaN, so a frame with a gap or an unstored point stays blank for
    // the analysis.
    s.values.assign(size_t(d.stepCount), std::vector<double>(size_t(frames), kNaN));
    // Row by row, every line at once: the rows may be read from the store, a frame at a time.
    for (int32_t r = 0; r < frames; ++r) {
        const int32_t* row = d.rowValues(r, scratch);
        for (int32_t i = 1; i <= d.stepCount; ++i) {
            std::vector<double>& v = s.values[size_t(i - 1)];
            const int32_t* g = row + size_t(i - 1) * size_t(width);
            const int32_t k1 = g[1], k2 = width > 2 ? g[2] : 0, k3 = width > 3 ? g[3] : 0;
            const int32_t value = BorderTraces::TraceValue(k1, k2, k3, d.scanBorderType, kind, notFoundY);
            // A straight point the scan never stored is no row 0.
            const bool unstored = !curved
                                  && (DataFiles::StraightPointUnstored(g[0], k1)
                                      || (kind != BorderTraces::UpperBorder && DataFiles::StraightPointUnstored(g[0], k2)));
            if (value != BorderTraces::kGap && !unstored) {
                // Finer than a pixel where the run kept the points for it; a data file read
                // back holds the whole values alone.
                const std::optional<double> fine =
                    d.valuesInStore ? refinedValue(d, i, d.startTrackNr + r, kind, g) : std::nullopt;
                v[size_t(r)] = (fine ? *fine : value) * per;
                // These counts go into the JSON's "values_read".
                ++(fine ? l.subPixelValues : l.wholePixelValues);
            }
            // A curved line's place: the middle of its two points where first both were found.
            if (curved && !std::isfinite(midX[size_t(i - 1)]) && k1 != BorderTraces::kCurveNotFoundY
                && k3 != BorderTraces::kCurveNotFoundY) {
                midX[size_t(i - 1)] = (double(g[0]) + g[2]) / 2;
                midY[size_t(i - 1)] = (double(k1) + k3) / 2;
            }
        }
    }
    if (curved) {
        // Distance along the curve: the path through the lines' middles.
        std::vector<double> known;
        std::vector<double> pos(size_t(d.stepCount), kNaN);
        double along = 0;
        int64_t prev = -1;
        double step = 0;
        int steps = 0;
        for (size_t i = 0; i < pos.size(); ++i) {
            if (!std::isfinite(midX[i]))
                continue;
            if (prev >= 0) {
                const double dist = std::hypot(midX[i] - midX[size_t(prev)], midY[i] - midY[size_t(prev)]) * per;
                along += dist;
                step += dist / double(i - size_t(prev));
                ++steps;
            }
            pos[i] = along;
            prev = int64_t(i);
        }
        // With fewer than two known middles the step is one pixel in the current unit.
        fillPositions(pos, steps > 0 ? step / steps : per);
        // The first line is moved to 0, even when its place was only filled in.
        const double origin = pos.empty() ? 0 : pos.front();
        for (double& p : pos)
            p -= origin;
        s.positions = std::move(pos);
    } else {
        // The columns' own x in the first frame: the scan steps by whole pixels, so they
        // lie a little off multiples of the step it was given. Without them (a table never
        // scanned), the step.
        const int32_t* g = frames > 0 ? d.rowValues(0, scratch) : nullptr;
        // A single line counts as scanned; with more, only when some line's x differs from the
        // first's. Columns at x 100, 112 and 124 with 0.1 mm per pixel give 0, 1.2 and 2.4.
        bool scanned = g && d.stepCount == 1;
        for (int32_t i = 1; g && i < d.stepCount; ++i)
            scanned = scanned || g[size_t(i) * size_t(width)] != g[0];
        for (int32_t i = 0; i < d.stepCount; ++i)
            s.positions.push_back(scanned ? std::abs(double(g[size_t(i) * size_t(width)]) - g[0]) * per
                                          : double(i) * std::max(d.borderStepSize, 1.0) * per);
    }
    return l;
}

Waves::Result analyse(const Lines& l, const Waves::Params& p, const Waves::Progress& progress)
{
    if (!l.alongObject) {
        // Pairs are not neighbours along an object: analyse each alone so no event joins
        // another pair's.
        Waves::Result all;
        for (size_t i = 0; i < l.series.values.size(); ++i) {
            Waves::Series one;
            one.firstFrame = l.series.firstFrame;
            one.times = l.series.times;
            one.positions = {l.series.positions[i]};
            one.values = {l.series.values[i]};
            Waves::Params single = p;
            // Each run holds a single series, so the least number of lines a wave needs is set to
            // that one line.
            single.minLines = 1;
            const double pairs = double(l.series.values.size());
            bool stopped = false;
            Waves::Result r = Waves::Analyse(one, single, [&](double done) {
                // Progress is scaled into the pair's share of the whole: with four pairs, pair i =
                // 2 half done reports (2 + 0.5) / 4 = 0.625.
                stopped = progress && !progress((double(i) + done) / pairs);
                return !stopped;
            });
            // A stop drops every result so far and gives an empty Result.
            if (stopped)
                return {};
            for (Waves::Event& e : r.events) {
                // Events are numbered by their pair, from 1, and lose their wave, which eventsCsv
                // then leaves as an empty cell.
                e.line = int32_t(i + 1);
                e.wave = 0;
                all.events.push_back(e);
            }
            for (Waves::Rhythm& row : r.rhythm) {
                if (row.line == 0)
                    continue;
                row.line = int32_t(i + 1);
                all.rhythm.push_back(row);
            }
        }
        // Rows as Analyse orders them: by window, each pair within.
        std::stable_sort(all.rhythm.begin(), all.rhythm.end(), [](const Waves::Rhythm& a, const Waves::Rhythm& b) {
            if (a.whole != b.whole)
                return a.whole;
            return a.windowStartS < b.windowStartS;
        });
        return all;
    }
    return Waves::Analyse(l.series, p, progress);
}

QByteArray wavesCsv(const Lines& l, const Waves::Result& r)
{
    // The columns here and the row calls below go one for one, eighteen of each, in the same
    // order.
    QByteArray out = header({QStringLiteral("wave"), QStringLiteral("kind"), QStringLiteral("start_s"),
                             QStringLiteral("end_s"), QStringLiteral("origin_line"), QStringLiteral("origin_{u}"),
                             QStringLiteral("lines"), QStringLiteral("first_line"), QStringLiteral("last_line"),
                             QStringLiteral("extent_{u}"), QStringLiteral("velocity_{u}_per_s"), QStringLiteral("r2"),
                             QStringLiteral("direction"), QStringLiteral("mean_amplitude_{u}"),
                             QStringLiteral("mean_amplitude_pct_of_baseline"), QStringLiteral("mean_fs_pct"),
                             QStringLiteral("events"), QStringLiteral("lines_reached")},
                            l.unit);
    Row row(out);
    for (const Waves::Wave& w : r.waves) {
        row.integer(w.number);
        row.text(w.stationary ? "stationary" : "wave");
        row.time(w.startS);
        row.time(w.endS);
        row.integer(w.originLine);
        row.real(w.originPosition);
        row.integer(int64_t(w.lines.size()));
        // A wave without lines writes 0 as its first and last line.
        row.integer(w.lines.empty() ? 0 : w.lines.front());
        row.integer(w.lines.empty() ? 0 : w.lines.back());
        row.real(w.extent);
        row.real(w.velocity);
        row.real(w.r2);
        // A positive direction runs toward the last line, a negative one toward the first; a
        // stationary wave is always "none".
        row.text(w.stationary ? "none" : w.direction > 0 ? "toward_last" : w.direction < 0 ? "toward_first" : "none");
        row.real(w.meanAmplitude);
        row.real(w.meanAmplitudeOfBaselinePercent);
        row.real(w.meanFs);
        row.integer(int64_t(w.events.size()));
        QByteArray list;
        // Line numbers joined by spaces, so the list fits one CSV field without quoting.
        for (int32_t line : w.lines) {
            if (!list.isEmpty())
                list.append(' ');
            list.append(QByteArray::number(line));
        }
        row.text(list);
        row.end();
    }
    return out;
}

QByteArray eventsCsv(const Lines& l, const Waves::Result& r)
{
    QByteArray out = header(
        {QStringLiteral("event"), QStringLiteral("line"), QStringLiteral("position_{u}"), QStringLiteral("wave"),
         QStringLiteral("onset_frame"), QStringLiteral("onset_s"), QStringLiteral("peak_frame"),
         QStringLiteral("peak_s"), QStringLiteral("end_frame"), QStringLiteral("end_s"), QStringLiteral("edd_{u}"),
         QStringLiteral("esd_{u}"), QStringLiteral("baseline_{u}"), QStringLiteral("amplitude_{u}"),
         QStringLiteral("amplitude_pct_of_baseline"), QStringLiteral("fs_pct"), QStringLiteral("contraction_s"),
         QStringLiteral("relaxation_s"), QStringLiteral("duration_s"), QStringLiteral("contraction_speed_{u}_per_s"),
         QStringLiteral("relaxation_speed_{u}_per_s")},
        l.unit);
    Row row(out);
    int64_t n = 0;
    for (const Waves::Event& e : r.events) {
        row.integer(++n);
        row.integer(e.line);
        // Line numbers count from 1 into the positions of lines().
        row.real(l.series.positions[size_t(e.line - 1)]);
        if (e.wave > 0)
            row.integer(e.wave);
        else
            row.text({});
        row.integer(e.onsetFrame);
        row.time(e.onsetS);
        row.integer(e.peakFrame);
        row.time(e.peakS);
        row.integer(e.endFrame);
        row.time(e.endS);
        row.real(e.edd);
        row.real(e.esd);
        row.real(e.baseline);
        row.real(e.amplitude);
        row.real(e.amplitudeOfBaselinePercent);
        row.real(e.fs);
        row.time(e.contractionS);
        row.time(e.relaxationS);
        row.time(e.durationS);
        row.real(e.contractionSpeed);
        row.real(e.relaxationSpeed);
        row.end();
    }
    return out;
}

QByteArray rhythmCsv(const Lines& l, const Waves::Result& r)
{
    QByteArray out = header({QStringLiteral("scope"), QStringLiteral("line"), QStringLiteral("position_{u}"),
                             QStringLiteral("window"), QStringLiteral("window_start_s"),
                             QStringLiteral("window_end_s"), QStringLiteral("contractions"),
                             QStringLiteral("intervals"), QStringLiteral("frequency_per_min"),
                             QStringLiteral("interval_sd_s"), QStringLiteral("dominant_hz"),
                             QStringLiteral("dominant_per_min"), QStringLiteral("power_share_pct")},
                            l.unit);
    Row row(out);
    // Windows are numbered from 1 as their start times change from row to row; rows with the same
    // start share a number, and rows for the whole record do not move it. Rows whole, 0 s, 0 s, 60
    // s get whole, 1, 1, 2.
    int32_t window = 0;
    double windowStart = kNaN;
    for (const Waves::Rhythm& h : r.rhythm) {
        if (!h.whole && h.windowStartS != windowStart) {
            ++window;
            windowStart = h.windowStartS;
        }
        row.text(h.line == 0 ? "all" : "line");
        if (h.line > 0) {
            row.integer(h.line);
            row.real(l.series.positions[size_t(h.line - 1)]);
        } else {
            row.text({});
            row.text({});
        }
        if (h.whole)
            row.text("whole");
        else
            row.integer(window);
        row.time(h.windowStartS);
        row.time(h.windowEndS);
        row.integer(h.contractions);
        row.integer(h.intervals);
        row.real(h.frequencyPerMin);
        row.real(h.intervalSdS);
        row.real(h.dominantHz);
        // The dominant frequency also per minute (0.05 Hz gives 3), and the power share as a
        // percentage.
        row.real(h.dominantHz * 60);
        row.real(h.powerShare * 100);
        row.end();
    }
    return out;
}

// paramsFromJson reads back these same keys, edgeFraction under "onset_share"; the two have to
// change together.
QJsonObject paramsJson(const Waves::Params& p)
{
    QJsonObject o;
    o[QStringLiteral("smoothing_s")] = p.smoothingS;
    o[QStringLiteral("baseline_s")] = p.baselineS;
    o[QStringLiteral("baseline_whole_record")] = p.baselineWholeRecord;
    o[QStringLiteral("prominence_pct")] = p.prominencePercent;
    o[QStringLiteral("prominence_value")] = p.prominenceValue;
    o[QStringLiteral("min_duration_s")] = p.minDurationS;
    o[QStringLiteral("onset_share")] = p.edgeFraction;
    o[QStringLiteral("lag_s")] = p.lagS;
    o[QStringLiteral("min_lines")] = p.minLines;
    o[QStringLiteral("rhythm_window_min")] = p.rhythmWindowMin;
    o[QStringLiteral("band_hz")] = p.bandHz;
    return o;
}

std::optional<Waves::Params> paramsFromJson(const QJsonObject& o, QString* problem)
{
    Waves::Params p;
    // Fails on a missing key or any value that is not a JSON number, naming that key in problem.
    const auto number = [&](const char* key, double& to) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (!v.isDouble()) {
            if (problem)
                *problem = QStringLiteral("the parameter \"%1\" is missing or not a number").arg(QLatin1String(key));
            return false;
        }
        to = v.toDouble();
        return true;
    };
    double minLines = 0;
    if (!number("smoothing_s", p.smoothingS) || !number("baseline_s", p.baselineS)
        || !number("prominence_pct", p.prominencePercent) || !number("prominence_value", p.prominenceValue)
        || !number("min_duration_s", p.minDurationS) || !number("onset_share", p.edgeFraction)
        || !number("lag_s", p.lagS) || !number("min_lines", minLines) || !number("rhythm_window_min", p.rhythmWindowMin)
        || !number("band_hz", p.bandHz))
        return std::nullopt;
    const QJsonValue whole = o.value(QStringLiteral("baseline_whole_record"));
    if (!whole.isBool()) {
        if (problem)
            *problem = QStringLiteral("the parameter \"baseline_whole_record\" is missing or not true or false");
        return std::nullopt;
    }
    p.baselineWholeRecord = whole.toBool();
    // min_lines has to be whole and within 1 to 1e6 before it is narrowed to int32; 2.5 and 0 are
    // refused.
    if (minLines != std::floor(minLines) || minLines < 1 || minLines > 1e6) {
        if (problem)
            *problem = QStringLiteral("the parameter \"min_lines\" is not a whole number of lines");
        return std::nullopt;
    }
    p.minLines = int32_t(minLines);
    // The same check of the parameters that save() runs before it analyses.
    if (const std::string why = Waves::Check(p); !why.empty()) {
        if (problem)
            *problem = QString::fromStdString(why);
        return std::nullopt;
    }
    return p;
}

namespace {

QString sourceHash(const TrackedData& d)
{
    // The data are written to memory by the data file writer and that text is hashed; the inner
    // block ends the stream and the buffer before the hash is taken.
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QTextStream out(&buffer);
        DataFiles::write(out, d);
        out.flush();
    }
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

} // namespace

QJsonObject wavesJson(const Source& src, const Lines& l, const Waves::Params& p, const QString& programVersion,
                      const QString& baseName)
{
    QJsonObject w;
    w[QStringLiteral("parameters")] = paramsJson(p);
    w[QStringLiteral("program")] = QJsonObject{{QStringLiteral("name"), QStringLiteral("Tolvane")},
                                               {QStringLiteral("version"), programVersion}};
    w[QStringLiteral("unit")] = l.unit;
    w[QStringLiteral("quantity")] = l.quantity;
    // Which values were read: those finer than a pixel that the run kept, or where it kept
    // none (data read from a file, a frame carried over) the whole-pixel ones.
    if (src.data->kind == Kind::Border)
        w[QStringLiteral("values_read")] =
            QJsonObject{{QStringLiteral("sub_pixel"), double(l.subPixelValues)},
                        {QStringLiteral("whole_pixel"), double(l.wholePixelValues)}};
    const TrackedData& d = *src.data;
    // The file is the one the caller names, else the one the data were read from, else null.
    w[QStringLiteral("source")] = QJsonObject{
        {QStringLiteral("kind"), d.kind == Kind::Dot ? QStringLiteral("dots") : QStringLiteral("borders")},
        {QStringLiteral("file"), !src.file.isEmpty() ? QJsonValue(src.file)
                                 : d.readFrom.isEmpty() ? QJsonValue() : QJsonValue(d.readFrom)},
        {QStringLiteral("sha256"), sourceHash(d)},
        {QStringLiteral("sha256_of"), QStringLiteral("the data set as written in its data file")},
        {QStringLiteral("first_frame"), d.startTrackNr},
        {QStringLiteral("last_frame"), d.stopTrackNr},
        {QStringLiteral("lines"), int(l.series.values.size())}};
    if (!src.dotPairs.empty()) {
        QJsonArray pairs;
        for (const auto& [a, b] : src.dotPairs)
            pairs.append(QJsonArray{a, b});
        w[QStringLiteral("dot_pairs")] = pairs;
    }
    // Names only, with no folder: the tables lie beside the JSON.
    w[QStringLiteral("tables")] = QJsonObject{{QStringLiteral("waves"), QFileInfo(wavesPath(baseName)).fileName()},
                                              {QStringLiteral("events"), QFileInfo(eventsPath(baseName)).fileName()},
                                              {QStringLiteral("rhythm"), QFileInfo(rhythmPath(baseName)).fileName()}};
    w[QStringLiteral("time_s")] = QStringLiteral("each frame's own presentation time, less the first frame's");
    return w;
}

// All outputs share the base: base "run" gives run.waves.csv, run.events.csv, run.rhythm.csv and
// run.json.
QString wavesPath(const QString& base)
{
    return base + QStringLiteral(".waves.csv");
}
QString eventsPath(const QString& base)
{
    return base + QStringLiteral(".events.csv");
}
QString rhythmPath(const QString& base)
{
    return base + QStringLiteral(".rhythm.csv");
}
QString jsonPath(const QString& base)
{
    return base + QStringLiteral(".json");
}

// The waves' own JSON ends in ".waves.json", so it never takes the name the results table's JSON
// has.
QString ownJsonPath(const QString& base)
{
    return base + QStringLiteral(".waves.json");
}

// Only the last suffix is dropped: "run.2.csv" gives "run.2", and a name without a suffix stays as
// given.
QString baseFor(const QString& path)
{
    const QFileInfo info(path);
    if (info.suffix().isEmpty())
        return path;
    return info.dir().filePath(info.completeBaseName());
}

bool save(const QString& base, const Source& src, const Waves::Params& p, const ResultsTable::VideoFacts& video,
          const ResultsTable::Extras& extras, QString* message, const Waves::Progress& progress)
{
    const auto refuse = [&](const QString& why) {
        if (message)
            *message = QStringLiteral("The waves could not be exported: %1. Nothing was written.").arg(why);
        return false;
    };
    if (const QString why = check(src); !why.isEmpty())
        return refuse(why);
    if (const std::string why = Waves::Check(p); !why.empty())
        return refuse(QString::fromStdString(why));
    // The JSON there already (the results table's) is kept and gains "waves". A file of
    // that name that is not this program's export (no "program" named Tolvane), or larger
    // than any of its exports, is another program's: it is neither read whole nor
    // rewritten, and the waves go into a JSON of their own beside it, NAME.waves.json.
    QString json = jsonPath(base);
    std::optional<QJsonObject> own = ownJson(json);
    if (!own) {
        // If the second name also holds a file that is not this program's export, nothing is
        // written.
        json = ownJsonPath(base);
        own = ownJson(json);
        if (!own)
            return refuse(QStringLiteral("the files \"%1\" and \"%2\" beside them are not this program's exports")
                              .arg(QDir::toNativeSeparators(jsonPath(base)), QDir::toNativeSeparators(json)));
    }
    QJsonObject root = *own;
    // An empty object means no JSON existed yet: one is built from the results table's JSON,
    // without its table and columns.
    if (root.isEmpty()) {
        ResultsTable::Input in;
        in.data = src.data;
        in.times = src.times;
        root = QJsonDocument::fromJson(ResultsTable::json(in, video, extras)).object();
        root.remove(QStringLiteral("table"));
        root.remove(QStringLiteral("columns"));
    }
    const Lines l = lines(src);
    bool stopped = false;
    const Waves::Result r = analyse(l, p, [&](double done) {
        stopped = progress && !progress(done);
        return !stopped;
    });
    // A stopped analysis gives no waves, which are not written as if there were none.
    if (stopped) {
        if (message)
            *message = QStringLiteral("Exporting the waves was stopped. Nothing was written.");
        return false;
    }
    root[QStringLiteral("waves")] = wavesJson(src, l, p, extras.programVersion, base);
    // The three CSVs are written first, each as a separate atomic save, and writing stops at the
    // first one that fails, with message set by that save; the JSON follows only once all three
    // are written.
    if (!AtomicSave::saveBytes(wavesPath(base), wavesCsv(l, r), message)
        || !AtomicSave::saveBytes(eventsPath(base), eventsCsv(l, r), message)
        || !AtomicSave::saveBytes(rhythmPath(base), rhythmCsv(l, r), message))
        return false;
    // The JSON is written indented, so it reads line by line.
    return AtomicSave::saveBytes(json, QJsonDocument(root).toJson(QJsonDocument::Indented), message);
}

} // namespace WavesTable
