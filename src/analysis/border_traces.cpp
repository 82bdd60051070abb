/*
 * Turns the border values that the scans store per trace n, frame f and plane 1..3 into what the
 * trace window draws and measures. Lost points become kGap. Frames are grouped into columns and
 * polylines, and the file also builds the time axis, the calibration bars, the marker staircase, a
 * grey displacement map, the maximum and minimum search and the marks. Values and the
 * table-reading TracePoints read runs inside the table through a raw pointer stepped one frame at
 * a time, and fall back to checked reads elsewhere. Geometry maps frames to x and trace rows to
 * baseline y; DrawnSamples picks the frames per x column, which tracePoints reduces for
 * TraceColumns::AppendColumn. Marks are appended to a Table2<double> and flagged deleted, never
 * removed.
 */
#include "analysis/border_traces.h"
#include "analysis/trace_columns.h"

#include "analysis/bezier.h"
#include "analysis/marker_band.h"
#include "analysis/time_ticks.h"
#include "analysis/trace_rows.h"
#include "platform/frametime.h"
#include "platform/numbers.h"
#include "state/records.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace BorderTraces {

// If these differed, points lost by a curved scan would be plotted as real values of -1 rather
// than gaps.
static_assert(kCurveNotFoundY == Bezier::kNotFoundY, "the traces read what the curved scan stores");

namespace {

// A plotted range is at most the video; this only keeps a loop over a range typed by
// hand within the frame numbers there are.
constexpr int64_t kMostFrames = std::numeric_limits<int32_t>::max();
// The values of a range are read up to the table's frames, or this many for a short table.
constexpr int64_t kShortestCap = 100000;

int32_t saturate(int64_t v)
{
    // Results worked out in 64 bits are clamped into int32 here, so frame sums near the int limits
    // stop at the limit instead of wrapping.
    return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

int32_t roundInt(double x)
{
    return Int(std::round(x));
}

// TraceValue's body, where the loops over every frame of a long recording can inline it.
inline int32_t traceValue(int32_t k1, int32_t k2, int32_t k3, int32_t scanKind, int32_t traceKind, int32_t notFoundY)
{
    // Plane 1 is always the upper value. The lower one comes from plane 3 for a curved scan and
    // from plane 2 for a straight one.
    const int32_t lower = scanKind == Curved ? k3 : k2;
    const int32_t lost = scanKind == Curved ? kCurveNotFoundY : notFoundY;
    const bool upperLost = k1 == lost, lowerLost = lower == lost;
    // A lower trace gaps when the lower value is lost, a diameter when either value is lost, and
    // any other trace kind when the upper value is lost.
    if (traceKind == LowerBorder ? lowerLost : traceKind == Diameter ? (upperLost || lowerLost) : upperLost)
        return kGap;
    switch (traceKind) {
    case LowerBorder:
        return lower;
    case Diameter:
        // The difference is taken in 64 bits. Values 2000000000 and -2000000000 differ by 4e9,
        // which saturates to INT32_MAX.
        return saturate(std::llabs(static_cast<int64_t>(k1) - lower));
    default:
        return k1;
    }
}

} // namespace

int32_t TraceValue(int32_t k1, int32_t k2, int32_t k3, int32_t scanKind, int32_t traceKind, int32_t notFoundY)
{
    return traceValue(k1, k2, k3, scanKind, traceKind, notFoundY);
}

int32_t Value(const Table3<int32_t>& buf, int32_t scanKind, int32_t traceKind, int32_t n, int32_t f,
              int32_t notFoundY)
{
    return TraceValue(buf(n, f, 1), buf(n, f, 2), buf(n, f, 3), scanKind, traceKind, notFoundY);
}

void Values(const Table3<int32_t>& buf, int32_t scanKind, int32_t traceKind, int32_t n, int32_t first,
            int32_t last, int32_t notFoundY, std::vector<int32_t>& out)
{
    out.clear();
    if (last < first)
        return;
    // Counted in 64 bits, so the range INT32_MIN..INT32_MAX gives 2^32 rather than overflowing.
    const int64_t count = static_cast<int64_t>(last) - first + 1;
    // A range typed by hand may run past the table, never past a table's worth of frames.
    out.resize(static_cast<size_t>(std::min(count, std::max<int64_t>(int64_t(buf.upper(2)) + 1, kShortestCap))));
    // The planes of one point lie side by side and the frames of one step one after the
    // other, so a range inside the table is read with a stride instead of checked reads.
    if (buf.inRange(n, first, 0) && buf.inRange(n, last, 3) && count == int64_t(out.size())) {
        // One step of the pointer is one frame: the number of planes per frame.
        const int stride = buf.upper(3) + 1;
        if (const int32_t* p = buf.at(n, first, 0)) {
            for (size_t i = 0; i < out.size(); ++i, p += stride)
                out[i] = traceValue(p[1], p[2], p[3], scanKind, traceKind, notFoundY);
        } else {
            // A scan line never written holds zeros.
            std::fill(out.begin(), out.end(), TraceValue(0, 0, 0, scanKind, traceKind, notFoundY));
        }
        return;
    }
    // Frames past the table or the int range go through Value's checked read, one by one.
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = Value(buf, scanKind, traceKind, n, saturate(first + static_cast<int64_t>(i)), notFoundY);
}

// --- Scales ----------------------------------------------------------------------------

Scales CalcScales(int32_t begin, int32_t window, int32_t totalFrames, int32_t canvasW, int32_t canvasH,
                  const Margins& m, int32_t nrTraces)
{
    Scales s;
    const int64_t end = static_cast<int64_t>(begin) + window;
    s.windowFrame = window;
    s.endFrame = saturate(end);
    // A window running past the video is cut at its end. Begin 900, window 200 and 1000 frames
    // give endFrame 1000 and windowFrame 100.
    if (totalFrames < end) {
        s.endFrame = totalFrames;
        s.windowFrame = saturate(static_cast<int64_t>(totalFrames) - begin);
    }
    s.canvasSizeX = saturate(static_cast<int64_t>(canvasW) - m.orgX - m.endX);
    s.canvasSizeY = saturate(static_cast<int64_t>(canvasH) - m.orgY - m.endY);
    // This is frames per pixel. 100 frames over 500 pixels give 0.2; a canvas width of 0 or less
    // divides by 1.
    s.traceScaleX = static_cast<double>(s.windowFrame) / std::max(s.canvasSizeX, 1);
    // This is pixels per trace row; with no traces it divides by 1.
    s.traceScaleY = static_cast<double>(s.canvasSizeY) / std::max(nrTraces, 1);
    return s;
}

int32_t Geometry::XOfFrame(int32_t f) const
{
    // The rounded pixel offset from begin is zoomed, panned and moved past the margin. With begin
    // 0 and scale 0.2, frame 10 lies 50 pixels in; at zoom 2, offset 0 and orgX 40 that is x 140.
    const double pixels = Int((static_cast<double>(f) - begin) / traceScaleX);
    return Int(pixels * zoomX - offsetX + orgX);
}

int32_t Geometry::BaseY(int32_t n) const
{
    // Row n's baseline is the middle of its band, orgY + (n - 0.5) rows, before the zoom and pan.
    const double unzoomed = Int(orgY + n * traceScaleY - traceScaleY / 2.0);
    return Int(unzoomed * zoomY - offsetY);
}

int32_t Geometry::FrameAt(int32_t x) const
{
    // This undoes XOfFrame and rounds to the nearest frame; it does not repeat XOfFrame's inner
    // rounding.
    const double frames = std::round((static_cast<double>(x) - orgX + offsetX) / zoomX * traceScaleX);
    return Int(frames + begin);
}

bool Geometry::InsideX(int32_t x) const
{
    // Both tests are strict, so the margin edges themselves count as outside.
    return orgX < x && x < static_cast<int64_t>(orgX) + canvasSizeX;
}

std::vector<Sample> DrawnSamples(const Geometry& g, int32_t end, int32_t skipDist)
{
    std::vector<Sample> samples;
    const int64_t right = static_cast<int64_t>(g.orgX) + g.canvasSizeX;
    // x only grows with the frame at a positive scale and zoom: past the right edge no
    // later sample can be drawn.
    const bool rising = g.traceScaleX > 0 && g.zoomX > 0;
    // Capped so that every frame visited still fits the int32 cast below.
    const int64_t last = std::min<int64_t>(end, static_cast<int64_t>(g.begin) + kMostFrames);
    int64_t px = g.orgX;
    for (int64_t f = g.begin; f <= last; ++f) {
        const int32_t x = g.XOfFrame(static_cast<int32_t>(f));
        if (x >= right && rising)
            break;
        // Consecutive frames landing on one x share a sample. At 5 frames per pixel, frames 10..14
        // at x 100 become one sample {10, 100, 14}.
        if (!samples.empty() && x == samples.back().x && samples.back().last == f - 1) {
            samples.back().last = static_cast<int32_t>(f);
            continue;
        }
        // A frame starts a new sample only strictly inside the plot and more than skipDist pixels
        // past the last sample's x. Any other frame belongs to no sample and is not plotted.
        if (g.orgX < x && x < right && x > px + skipDist) {
            samples.push_back({static_cast<int32_t>(f), x, static_cast<int32_t>(f)});
            px = x;
        }
    }
    return samples;
}

namespace {

// TracePoints with the value read inlined: a plot over a long recording reads every frame.
template <class ValueOf>
std::vector<Polyline> tracePoints(const Geometry& g, const std::vector<Sample>& samples, int32_t end, int32_t baseY,
                                  double amplF, ValueOf&& value)
{
    std::vector<Polyline> lines;
    // Amplitudes are measured from this value, which sits on the baseline.
    int32_t reference = value(g.begin);
    const bool beginFound = reference != kGap;
    if (!beginFound) {
        // The amplitudes count from the first frame that has a point.
        for (int64_t f = int64_t(g.begin) + 1; f <= end && reference == kGap; ++f)
            reference = value(int32_t(f));
        // Nothing is drawn when no frame from begin to end has a point.
        if (reference == kGap)
            return lines;
    }
    // A larger value is drawn lower. A value 10 above the reference at amplF 2 lies 20 pixels
    // below baseY.
    const auto yOf = [&](int32_t v) { return Int(baseY - (static_cast<double>(reference) - v) * amplF); };
    Polyline line;
    // The trace is anchored at the left margin only when the first frame itself has a point.
    if (beginFound)
        line.emplace_back(g.orgX, baseY);
    const auto breakLine = [&] {
        if (!line.empty())
            lines.push_back(std::move(line));
        line.clear();
    };
    for (const Sample& s : samples) {
        // The column's frames: found ones give its first, smallest, largest and last value;
        // one lost before the first found breaks the trace there, one after the last after.
        TraceColumns::Column c;
        c.x = s.x;
        bool found = false, lostBefore = false, lostAfter = false;
        // Samples built for a longer range stop at end here.
        for (int64_t f = s.frame; f <= std::min(s.last, end); ++f) {
            const int32_t v = value(static_cast<int32_t>(f));
            if (v == kGap) {
                (found ? lostAfter : lostBefore) = true;
                continue;
            }
            // A value found later clears a gap seen earlier, so only a gap after the column's last
            // found value breaks after it. Values 5, gap, 7 draw unbroken.
            lostAfter = false;
            if (!found) {
                c.first = c.last = c.lo = c.hi = v;
                found = true;
                continue;
            }
            c.last = v;
            c.lo = std::min(c.lo, v);
            c.hi = std::max(c.hi, v);
        }
        // A column with no value, or with a gap before its first value, ends the polyline drawn so
        // far.
        if (!found || lostBefore)
            breakLine();
        if (!found)
            continue;
        TraceColumns::AppendColumn(line, c, yOf);
        // The column's points stay on the old polyline, and the next column starts a new one.
        if (lostAfter)
            breakLine();
    }
    if (!line.empty())
        lines.push_back(std::move(line));
    return lines;
}

} // namespace

std::vector<Polyline> TracePoints(const Geometry& g, const std::vector<Sample>& samples, int32_t end, int32_t baseY,
                                  double amplF, const std::function<int32_t(int32_t frame)>& value)
{
    return tracePoints(g, samples, end, baseY, amplF, value);
}

std::vector<Polyline> TracePoints(const Geometry& g, const std::vector<Sample>& samples, int32_t end, int32_t baseY,
                                  double amplF, const std::vector<int32_t>& values, int32_t outside)
{
    // The vector holds frames from g.begin on. Any frame before it or past its size reads
    // `outside`.
    return tracePoints(g, samples, end, baseY, amplF, [&](int32_t f) {
        const int64_t k = int64_t(f) - g.begin;
        return k >= 0 && k < int64_t(values.size()) ? values[size_t(k)] : outside;
    });
}

std::vector<Polyline> TracePoints(const Geometry& g, const std::vector<Sample>& samples, int32_t end, int32_t baseY,
                                  double amplF, const Table3<int32_t>& buf, int32_t scanKind, int32_t traceKind,
                                  int32_t n, int32_t notFoundY)
{
    // The planes of one point lie side by side and the frames of one scan line one after
    // the other: inside the table a frame is read with a stride, not a checked read.
    const int32_t first = std::max(g.begin, 0), last = std::min(end, buf.upper(2));
    // Without a base pointer, every frame goes through Value's checked read.
    const int32_t* base = first <= last && buf.inRange(n, first, 0) ? buf.at(n, first, 0) : nullptr;
    const int stride = buf.upper(3) + 1;
    return tracePoints(g, samples, end, baseY, amplF, [&](int32_t f) {
        if (base && f >= first && f <= last) {
            const int32_t* p = base + (int64_t(f) - first) * stride;
            return traceValue(p[1], p[2], p[3], scanKind, traceKind, notFoundY);
        }
        return Value(buf, scanKind, traceKind, n, f, notFoundY);
    });
}

std::vector<Polyline> TracePoints(const Geometry& g, const std::vector<int32_t>& values, int32_t baseY, double amplF,
                                  int32_t skipDist)
{
    // With no values, the trace is a single point at the left margin on the baseline.
    if (values.empty())
        return {Polyline{QPoint(g.orgX, baseY)}};
    // The values run from begin to begin + size - 1, saturated at the int limit.
    const int32_t end = saturate(g.begin + static_cast<int64_t>(values.size()) - 1);
    return TracePoints(g, DrawnSamples(g, end, skipDist), end, baseY, amplF, values, kGap);
}

// --- Pointer ---------------------------------------------------------------------------

bool InPlotArea(int32_t x, int32_t y, int32_t orgX, int32_t canvasW, int32_t canvasH)
{
    // This excludes 10-pixel bands at the top and bottom, and takes the right edge at orgX pixels
    // in from the canvas width.
    return orgX < x && 10 < y && x < static_cast<int64_t>(canvasW) - orgX && y < static_cast<int64_t>(canvasH) - 10;
}

int32_t TraceAtY(const Geometry& g, int32_t y, bool syncData)
{
    // This is the zoomed row count below orgY, plus one, so rows count from 1 as BaseY's n does.
    const double rows =
        ((static_cast<double>(y) - g.orgY + g.offsetY) + g.traceScaleY * g.zoomY) / g.zoomY / g.traceScaleY;
    const int32_t r = Int(rows);
    // A position above the first row gives 0 with syncData, otherwise row 1.
    if (r < 1)
        return syncData ? 0 : 1;
    return r;
}

double TraceAmplitude(int32_t baseY, int32_t y, double amplF, double zoomY)
{
    const double scale = amplF * zoomY;
    // A zero or non-finite scale gives 0 rather than a division by it.
    if (scale == 0 || !std::isfinite(scale))
        return 0.0;
    return (static_cast<double>(baseY) - y) / scale;
}

int32_t BracketWidth(int32_t findWin, double traceScaleX, double zoomX)
{
    // Turns the search window from frames into zoomed pixels. 20 frames at 0.2 frames per pixel
    // and zoom 1 give 100 pixels.
    return roundInt(findWin / traceScaleX * zoomX);
}

// --- Time axis -------------------------------------------------------------------------

TimeAxis CalcTimeAxis(const Geometry& g, int32_t end, int32_t windowFrame, double fps, int32_t canvasH)
{
    TimeAxis a;
    const double tsx = g.traceScaleX;
    // The axis runs 30 pixels above the bottom edge of the canvas.
    a.y = canvasH - 30;
    a.lineX0 = g.orgX;
    a.lineX1 = Int(g.orgX + windowFrame / tsx);
    a.startTickX = Int(Int(g.begin / tsx) * g.zoomX - g.offsetX + g.orgX - 1.0);
    a.endMarkX = Int(Int((static_cast<double>(end) - g.begin) / tsx) * g.zoomX - g.offsetX + g.orgX);
    // Round times, as many as the zoom leaves room for.
    const int64_t last = std::min<int64_t>(end, static_cast<int64_t>(g.begin) + kMostFrames);
    // A scale of 0 or less passes 0 pixels per frame to TimeTicks.
    const double pixelsPerFrame = tsx > 0 ? g.zoomX / tsx : 0.0;
    for (const TimeTicks::Tick& tt : TimeTicks::Ticks(g.begin, last, fps, pixelsPerFrame)) {
        AxisTick t;
        t.frame = tt.frame;
        // The tick's pixel position is rounded before the zoom and pan, as in the plotted traces.
        t.x = Int(Int(g.orgX + (tt.position - g.begin) / tsx) * g.zoomX - g.offsetX);
        t.frameLabel = tt.frameLabel;
        t.seconds = tt.seconds;
        a.ticks.push_back(t);
    }
    // The step between ticks in seconds, taken from the first two ticks; 0 when there are fewer
    // than two.
    a.stepSeconds = a.ticks.size() > 1 ? a.ticks[1].seconds - a.ticks[0].seconds : 0.0;
    return a;
}

// --- Calibration bar -------------------------------------------------------------------

CalibBar TracesCalibBar(bool calibrated, int32_t calibPixels, double calibMillimeters, double amplF, int32_t targetW,
                        int32_t targetH, int32_t endX, int32_t orgY)
{
    CalibBar b;
    b.traces = true;
    // Without calibration the bar is 50 pixels long and labelled in pixels.
    const int32_t length = calibrated ? calibPixels : 50;
    const double barPixels = length * amplF;
    // The bar stands 20 pixels into the right margin.
    b.x0 = b.x1 = saturate(static_cast<int64_t>(targetW) - endX + 20);
    b.y0 = orgY;
    b.y1 = Int(orgY + barPixels);
    b.label = calibrated ? Str(calibMillimeters) + QStringLiteral(" mm") : Str(length) + QStringLiteral("px");
    b.labelAt = QPoint(b.x0 - 5, Int(orgY + barPixels / 2.0));

    const int32_t divisions = calibrated ? Int(calibMillimeters) : length;
    const int32_t step = calibrated ? roundInt(calibMillimeters / 10.0) : roundInt(length / 10.0);
    // Calibrated, divisions are millimetres with a tick every tenth of them. Uncalibrated, each
    // data pixel is one division spaced amplF, with a tick every 5 of them. Example: 100 pixels =
    // 20 mm at amplF 1 gives a 100-pixel bar, step 2, 5 pixels per mm, and ticks 10 pixels apart
    // down to orgY + 100.
    const double perDivision = calibrated ? barPixels / calibMillimeters : amplF;
    b.ticks.push_back(orgY);
    // A tick only where ticks lie at least a pixel apart, and never more of them than the
    // bar has pixels, so no typed calibration can make this loop long.
    if (step < 1 || !(std::fabs(step * perDivision) >= 1.0))
        return b;
    // At most one tick per bar pixel, plus the first, and never more than a million.
    const int64_t most = static_cast<int64_t>(std::min(std::fabs(barPixels), 1e6)) + 1;
    for (int64_t i = step; i <= divisions && static_cast<int64_t>(b.ticks.size()) < most; i += step) {
        const int32_t y = Int(orgY + perDivision * static_cast<double>(i));
        // Ticks stop once they leave the target, allowing one pixel of slack.
        if (y < -1 || y > static_cast<int64_t>(targetH) + 1)
            break;
        b.ticks.push_back(y);
    }
    return b;
}

CalibBar FrameViewCalibBar(bool horizontal, int32_t calibPixels, double calibMillimeters, int32_t orgXCalib,
                           int32_t orgYCalib, double frameZoom, int32_t orgX, int32_t orgY)
{
    CalibBar b;
    b.traces = false;
    b.horizontal = horizontal;
    // The bar's start follows the frame's zoom. Its length of calibPixels below does not.
    b.x0 = saturate(static_cast<int64_t>(Int(orgXCalib * frameZoom)) + orgX);
    b.y0 = saturate(static_cast<int64_t>(Int(orgYCalib * frameZoom)) + orgY);
    const int32_t p = calibPixels;
    b.x1 = horizontal ? saturate(static_cast<int64_t>(b.x0) + p) : b.x0;
    b.y1 = horizontal ? b.y0 : saturate(static_cast<int64_t>(b.y0) + p);
    // This is pixels per millimetre; zero or negative millimetres draw no ticks. 100 pixels for 20
    // mm give 20 ticks, 5 pixels apart.
    const double spacing = calibMillimeters > 0 ? p / calibMillimeters : 0.0;
    if (!(std::fabs(spacing) >= 1.0))
        return b;
    // At most one tick per bar pixel, and never more than a million.
    const int64_t most = std::min<int64_t>(std::abs(static_cast<int64_t>(p)), 1000000);
    const double from = horizontal ? b.x0 : b.y0;
    for (int64_t i = 1; i <= calibMillimeters && i <= most; ++i)
        b.ticks.push_back(Int(from + spacing * static_cast<double>(i)));
    return b;
}

// --- Marker-signal row -----------------------------------------------------------------

std::vector<QLine> LedStaircase(const Geometry& g, const Table1<int32_t>& sync, int32_t end, double ledAmplf,
                                double amplF, int32_t bandTop, int32_t bandBottom)
{
    const int64_t last = std::min<int64_t>(end, static_cast<int64_t>(g.begin) + kMostFrames);
    std::vector<int32_t> counts;
    // One marker count per frame from begin to the capped end, turned into band heights and then
    // into steps drawn at each frame's x, clipped to the plot.
    for (int64_t f = g.begin; f <= last; ++f)
        counts.push_back(sync(static_cast<int32_t>(f)));
    const std::vector<int32_t> ys = MarkerBand::StepYs(counts, ledAmplf, amplF, {bandTop, bandBottom});
    return MarkerBand::Staircase(
        ys, g.orgX, [&](size_t i) { return g.XOfFrame(static_cast<int32_t>(g.begin + static_cast<int64_t>(i))); },
        [&](int32_t x) { return g.InsideX(x); });
}

// --- Displacement map ------------------------------------------------------------------

Extremes CalcMaxMin(const Table3<int32_t>& buf, int32_t scanKind, int32_t traceKind, int32_t nrTraces, int32_t first,
                    int32_t last, int32_t notFoundY)
{
    Extremes e;
    // The range is clamped to the table's frames. Gaps take no part, so a trace with no points
    // leaves e as it starts.
    const int32_t from = std::max(first, 0), to = std::min(last, buf.upper(2));
    std::vector<int32_t> row;
    for (int32_t n = 1; n <= std::min(nrTraces, kLastTrace); ++n) {
        Values(buf, scanKind, traceKind, n, from, to, notFoundY, row);
        for (int32_t v : row) {
            if (v == kGap)
                continue;
            if (v > e.max)
                e.max = v;
            if (v < e.min)
                e.min = v;
        }
    }
    return e;
}

bool AutomaticRange(int32_t scanKind, int32_t traceKind, int32_t selTopY, int32_t selBotY, const Extremes& data,
                    GreyRange* range)
{
    switch (scanKind) {
    case OneStraight:
        *range = {selBotY, selTopY};
        return true;
    case TwoStraight: {
        // Each of two straight borders gets half of the selection. Top 100 and bottom 200 give h
        // 50: the upper range is {150, 100}, the lower {200, 150}, and any other kind {100, 0}.
        const int32_t h = Int((static_cast<double>(selBotY) - selTopY) / 2.0);
        if (traceKind == UpperBorder)
            *range = {saturate(static_cast<int64_t>(selBotY) - h), selTopY};
        else if (traceKind == LowerBorder)
            *range = {selBotY, saturate(static_cast<int64_t>(selTopY) + h)};
        else
            *range = {saturate(static_cast<int64_t>(selBotY) - selTopY), 0};
        return true;
    }
    case Curved:
        *range = {data.max, data.min};
        return true;
    default:
        // Other scan kinds leave *range untouched.
        return false;
    }
}

int GreyOf(int32_t v, const GreyRange& r, bool invert)
{
    const int64_t span = static_cast<int64_t>(r.max) - r.min;
    int64_t g;
    // A range of width 0 is a step: values above it are white, all others black.
    if (span == 0)
        g = v > r.min ? 255 : 0;
    else
        g = std::clamp<int64_t>((static_cast<int64_t>(v) - r.min) * 255 / span, 0, 255);
    return static_cast<int>(invert ? 255 - g : g);
}

int32_t MapLayout::LabelY(int32_t i) const
{
    // The middle of row i, moved 5 pixels down.
    return Int(orgY + lead + (i - 1) * rh + rh / 2.0 + 5.0);
}

int32_t MapLayout::LabelStep(int32_t textHeight) const
{
    if (!(rh > 0))
        return 1;
    // One pixel more than the text, for the rounding of each row's place.
    const double k = std::ceil((std::max(textHeight, 0) + 1.0) / rh);
    return std::clamp(Int(k), 1, std::max(rows, 1));
}

int32_t MapLayout::RowTop(int32_t i) const
{
    return Int(orgY + lead + (i - 1) * rh);
}

int32_t MapLayout::CellLeft(int32_t k) const
{
    return Int(orgX + k * cw);
}

bool MapLayout::CellAt(int32_t x, int32_t y, int32_t* k, int32_t* row) const
{
    if (cells <= 0 || rows <= 0 || width <= 0 || height <= 0)
        return false;
    const int64_t dx = static_cast<int64_t>(x) - left, dy = static_cast<int64_t>(y) - top;
    // Only pixels inside the map's drawn rectangle have a cell.
    if (dx < 0 || dy < 0 || dx >= width || dy >= height)
        return false;
    // The source pixel the picture drawing samples for this destination pixel.
    *k = static_cast<int32_t>(((2 * dx + 1) * cells) / (2LL * width));
    *row = static_cast<int32_t>(((2 * dy + 1) * rows) / (2LL * height)) + 1;
    return true;
}

MapLegend CalcMapLegend(int32_t canvasW, const GreyRange& range, bool invert)
{
    MapLegend l;
    l.width = kLegendWidth;
    l.height = 10;
    l.x = saturate(static_cast<int64_t>(canvasW) - kLegendGap - kLegendWidth);
    l.y = 6;
    l.low = range.min;
    l.high = range.max;
    // One grey per pixel inside the legend's 1-pixel frame, stepping evenly from the range's min
    // to its max.
    const int inner = l.width - 2;
    l.greys.resize(static_cast<size_t>(inner));
    for (int c = 0; c < inner; ++c) {
        const double v = range.min + (static_cast<double>(range.max) - range.min) * c / (inner - 1);
        l.greys[static_cast<size_t>(c)] = GreyOf(saturate(static_cast<int64_t>(std::llround(v))), range, invert);
    }
    return l;
}

MapLayout CalcMapLayout(int32_t canvasW, int32_t canvasH, const Margins& m, int32_t begin, int32_t end,
                        int32_t nrTraces)
{
    MapLayout l;
    l.orgX = m.orgX;
    l.orgY = m.orgY;
    const int64_t span = static_cast<int64_t>(end) - begin;
    // The cells are the frames of the range, end included, so begin 0 and end 99 give 100 cells.
    l.cells = static_cast<int32_t>(std::clamp<int64_t>(span + 1, 0, kMostFrames));
    l.rows = std::clamp(nrTraces, 0, kLastTrace);
    // A range of a single frame would divide by 0: it gets the whole width.
    l.cw = (static_cast<double>(canvasW) - m.orgX - m.endX) / static_cast<double>(std::max<int64_t>(span, 1));
    // Rows keep their real height, so 720 traces still fill the plot rather than each
    // being cut to 0 pixels.
    l.rh = l.rows > 0 ? (static_cast<double>(canvasH) - m.orgY - 2.0 * m.endY) / l.rows : 0.0;
    // The first row leaves one row's height free for the marker row, but never more than
    // the bottom margin, so a few tall rows do not run off the canvas over the time axis.
    l.lead = std::min(l.rh, static_cast<double>(m.endY));
    l.left = l.CellLeft(0);
    // The drawn rectangle runs from the first cell's edge to the edge after the last cell, and
    // from row 1's top to the top after the last row; each extent is held at 0 or more.
    l.width = std::max(l.CellLeft(l.cells) - l.left, 0);
    l.top = l.RowTop(1);
    l.height = std::max(l.RowTop(l.rows + 1) - l.top, 0);
    return l;
}

int64_t MapColumnStart(int64_t c, int64_t cells, int64_t columns)
{
    // Column 0 always starts at frame 0, and any column at or past the last starts at the end.
    if (c <= 0)
        return 0;
    if (c >= columns)
        return cells;
    // The frame the picture's scaling (and so the pointer's read-out) takes for column c.
    return ((2 * c + 1) * cells) / (2 * columns);
}

QImage RenderMap(const Table3<int32_t>& buf, int32_t scanKind, int32_t traceKind, int32_t nrTraces, int32_t first,
                 int32_t last, const GreyRange& range, bool invert, int32_t notFoundY, int32_t columns)
{
    const int64_t cells = static_cast<int64_t>(last) - first + 1;
    const int32_t rows = std::clamp(nrTraces, 0, kLastTrace);
    // No image for an empty range, no rows, or more frames than an int32 frame number can count.
    if (cells <= 0 || rows <= 0 || cells > kMostFrames)
        return QImage();
    // Reduced when there are more frames than columns. Each column then shows one value out of its
    // frames.
    const bool reduced = columns > 0 && columns < cells;
    const int64_t width = reduced ? columns : cells;
    QImage map(static_cast<int>(width), rows, QImage::Format_ARGB32);
    // A failed allocation gives a null image, which is returned as is.
    if (map.isNull())
        return map;
    // One grey per value: a table over the range when it is small, which spares the
    // division per cell.
    const int64_t lo = std::min<int64_t>(range.min, range.max) - 1, hi = std::max<int64_t>(range.min, range.max) + 1;
    std::vector<QRgb> lut;
    // The table covers the range and one value beyond each end, and is only built when that is
    // under 2^20 entries.
    if (hi - lo < 1 << 20) {
        lut.resize(static_cast<size_t>(hi - lo + 1));
        for (int64_t v = lo; v <= hi; ++v) {
            const int g = GreyOf(static_cast<int32_t>(v), range, invert);
            lut[static_cast<size_t>(v - lo)] = qRgb(g, g, g);
        }
    }
    const auto colour = [&](int32_t v) {
        if (v == kGap)
            return kMapGapColour;
        if (!lut.empty()) {
            // Beyond the range the grey stays that of its nearer end.
            const int64_t at = std::clamp<int64_t>(v, lo, hi) - lo;
            return lut[static_cast<size_t>(at)];
        }
        const int g = GreyOf(v, range, invert);
        return qRgb(g, g, g);
    };
    // Twice the middle of the range, so the distances stay whole.
    const int64_t middle2 = static_cast<int64_t>(range.min) + range.max;
    std::vector<int32_t> row;
    for (int32_t n = 1; n <= rows; ++n) {
        Values(buf, scanKind, traceKind, n, first, last, notFoundY, row);
        // Map rows are zero-based, traces one-based.
        QRgb* out = reinterpret_cast<QRgb*>(map.scanLine(n - 1));
        if (!reduced) {
            for (size_t k = 0; k < row.size(); ++k)
                out[k] = colour(row[k]);
            continue;
        }
        const int64_t have = static_cast<int64_t>(row.size());
        for (int64_t c = 0; c < width; ++c) {
            // Both ends are held to the values actually read, which the cap in Values may shorten.
            const int64_t from = std::min(MapColumnStart(c, cells, width), have);
            const int64_t to = std::min(MapColumnStart(c + 1, cells, width), have);
            int32_t small = kGap, large = kGap;
            for (int64_t k = from; k < to; ++k) {
                const int32_t v = row[static_cast<size_t>(k)];
                if (v == kGap)
                    continue;
                if (small == kGap || v < small)
                    small = v;
                if (large == kGap || v > large)
                    large = v;
            }
            // The extreme farther from the middle; on a tie the larger.
            const bool useSmall = small != kGap && middle2 - 2LL * small > 2LL * large - middle2;
            out[c] = colour(useSmall ? small : large);
        }
    }
    return map;
}

// --- Maximum and minimum search --------------------------------------------------------

namespace {

Extreme findExtreme(const std::function<int32_t(int32_t)>& value, int32_t frame, int32_t findWin, int32_t end,
                    bool highest)
{
    // The window is centred on frame and held to frames 1..end.
    int32_t lo = Int(frame - findWin / 2.0);
    int32_t hi = Int(frame + findWin / 2.0);
    lo = std::max(lo, 1);
    hi = std::min(hi, end);
    Extreme e;
    // FindMax keeps the smallest value and FindMin the largest. A value at or beyond the sentinel
    // (9999, or -9999) is never taken.
    int32_t best = highest ? 9999 : -9999;
    int32_t first = kGap;
    for (int32_t f = lo; f <= hi; ++f) {
        const int32_t v = value(f);
        if (v == kGap)
            continue;
        if (first == kGap)
            first = v;
        if (highest ? v < best : v > best) {
            best = v;
            e.frame = f;
        }
    }
    if (e.frame != -1)
        e.amplitude = saturate(static_cast<int64_t>(first) - best);
    return e;
}

} // namespace

Extreme FindMax(const std::function<int32_t(int32_t)>& value, int32_t frame, int32_t findWin, int32_t end)
{
    return findExtreme(value, frame, findWin, end, true);
}

Extreme FindMin(const std::function<int32_t(int32_t)>& value, int32_t frame, int32_t findWin, int32_t end)
{
    return findExtreme(value, frame, findWin, end, false);
}

// --- Trace selection -------------------------------------------------------------------

int32_t StepTrace(int32_t current, int32_t step, int32_t start, int32_t stop,
                  const std::function<bool(int32_t)>& hidden)
{
    // Moves from current by step between start and stop, skipping the traces hidden reports.
    return TraceRows::NextShown(current, step, start, stop, hidden);
}

// --- Marks -----------------------------------------------------------------------------

bool AppendMark(Table2<double>& marks, int32_t& count, int32_t kind, int32_t trace, int32_t frame,
                int32_t amplitude, int32_t traceKind)
{
    const int32_t row = std::max(count, 0) + 1;
    // The table is full at kLastMarkRow or its last row. Count changes only when a mark is
    // written.
    if (row > std::min(kLastMarkRow, marks.upper(1)))
        return false;
    marks.set(row, MarkRow::State, double(MarkRow::InUse));
    marks.set(row, MarkRow::Kind, double(kind));
    marks.set(row, MarkRow::Trace, double(trace));
    marks.set(row, MarkRow::Frame, double(frame));
    marks.set(row, MarkRow::Amplitude, double(amplitude));
    marks.set(row, MarkRow::BorderKind, double(traceKind));
    count = row;
    return true;
}

int DeleteMarksNear(Table2<double>& marks, int32_t count, int32_t trace, int32_t frame)
{
    int deleted = 0;
    const int32_t last = std::min(count, kLastMarkRow);
    for (int32_t m = 1; m <= last; ++m) {
        const int64_t f = Int(marks(m, MarkRow::Frame));
        // Marks of the trace within 4 frames either side are flagged deleted: frame 100 covers
        // 96..104. A mark already deleted is counted again.
        if (Int(marks(m, MarkRow::Trace)) == trace && frame - 5LL < f && f < frame + 5LL) {
            marks.set(m, MarkRow::State, double(MarkRow::Deleted));
            ++deleted;
        }
    }
    return deleted;
}

int DeleteTraceMarks(Table2<double>& marks, int32_t count, int32_t trace)
{
    int deleted = 0;
    const int32_t last = std::min(count, kLastMarkRow);
    for (int32_t m = 1; m <= last; ++m) {
        if (Int(marks(m, MarkRow::Trace)) == trace) {
            marks.set(m, MarkRow::State, double(MarkRow::Deleted));
            ++deleted;
        }
    }
    return deleted;
}

std::vector<int32_t> VisibleMarks(const Table2<double>& marks, int32_t count, int32_t trace, int32_t traceKind)
{
    std::vector<int32_t> rows;
    const int32_t last = std::min(count, kLastMarkRow);
    for (int32_t m = 1; m <= last; ++m) {
        // A deleted mark is skipped, and so is a mark of another trace or border kind.
        if (marks(m, MarkRow::State) == MarkRow::Deleted || Int(marks(m, MarkRow::Trace)) != trace
            || Int(marks(m, MarkRow::BorderKind)) != traceKind)
            continue;
        rows.push_back(m);
    }
    return rows;
}

} // namespace BorderTraces
