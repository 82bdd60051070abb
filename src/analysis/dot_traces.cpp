/*
 * Builds and draws the trace and pattern pages for tracked dots. FillDotTrace and
 * FillRelativeChain turn the position tables into rows of integer samples in a trace buffer, and
 * CalcDotScales sets how many frames and rows fit the canvas. Geometry then maps samples, frames
 * and rows to pixels and back, for drawing (DrawTraceRow, the time axis, the LED row) and for
 * pointer lookups (frameAt, rowAt, amplitudeAt). Graphics pen, colour and text size are state
 * shared across calls: several draw functions set them and leave fixed values behind. A
 * LabelSpace, when given, keeps mark and axis texts from overlapping.
 */
#include "analysis/dot_traces.h"

#include "analysis/label_space.h"
#include "analysis/marker_band.h"
#include "analysis/time_ticks.h"
#include "analysis/trace_columns.h"
#include "analysis/trace_rows.h"
#include "platform/frametime.h"
#include "platform/numbers.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace DotTraces {

namespace {

int32_t saturate(int64_t v)
{
    // Clamps instead of wrapping: 3,000,000,000 becomes 2,147,483,647. Pixel and frame sums in
    // this file are done in int64 and narrowed here.
    return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// The frames of one dot, read within the table's bounds (frames outside read 0) without
// a bounds check per element.
class DotRow {
public:
    // Points at the dot's element 0, so frame f is m_data[f]; when the table gives no pointer for
    // the dot, m_last is -1 and every frame reads 0.
    DotRow(const Table2<int32_t>& t, int32_t dot) : m_data(t.at(dot, 0)), m_last(m_data ? t.upper(2) : -1) {}
    int64_t operator()(int64_t frame) const { return frame >= 0 && frame <= m_last ? m_data[frame] : 0; }

private:
    const int32_t* m_data;
    int64_t m_last;
};

// Samples 1..count of a row of the trace buffer, or nothing when the row is not in it.
int32_t* sampleRow(Table2<int32_t>& buf, int32_t row, int32_t* count)
{
    *count = std::min(*count, std::max(buf.upper(2), 0));
    // Sample s of the row is element s; the fill functions write from element 1 on. count is cut
    // to the buffer's width, or to 0 when that upper bound is negative.
    return buf.at(row, 0);
}

} // namespace

// --- Rows and samples ------------------------------------------------------------------------

Rows RowsFor(int32_t kind, int32_t startTrace, int32_t numberOfDots, int32_t nrPairs, int32_t chainLinks)
{
    // Row counts are kept within 0..kLastRow.
    auto count = [](int32_t n) { return std::clamp(n, 0, kLastRow); };
    Rows r;
    if (isPairKind(kind)) {
        r.start = 1;
        r.range = r.stop = count(nrPairs);
    } else if (kind == Chain) {
        r.start = 1;
        r.range = r.stop = count(chainLinks);
    } else {
        r.start = startTrace;
        r.range = count(numberOfDots);
        // stop is capped at range: startTrace 3 with 10 dots gives 3 + 10 - 1 = 12, cut to 10.
        r.stop = saturate(int64_t(startTrace) + r.range - 1);
        if (r.stop > r.range)
            r.stop = r.range;
    }
    return r;
}

int32_t SampleCount(int32_t begin, int32_t end)
{
    // begin 5, end 9 gives 5 samples; end before begin gives 0.
    return saturate(std::clamp<int64_t>(int64_t(end) - begin + 1, 0, kLastSample));
}

int32_t FillDotTrace(Table2<int32_t>& buf, int32_t row, int32_t kind, int32_t a, int32_t b, const Positions& p,
                     int32_t begin, int32_t end)
{
    // n, the full requested count, is returned even when the buffer holds fewer samples or no such
    // row; only `writable` samples are filled.
    const int32_t n = SampleCount(begin, end);
    int32_t writable = n;
    int32_t* out = sampleRow(buf, row, &writable);
    if (!out)
        return n;
    const DotRow xa(p.x, a), ya(p.y, a), xb(p.x, b), yb(p.y, b);
    // Pair kinds follow the vector from dot b to dot a; the other kinds follow dot a alone.
    const bool pair = isPairKind(kind);
    // Reference positions in the begin frame, also when no frame follows.
    const int64_t x0 = pair ? xa(begin) - xb(begin) : xa(begin);
    const int64_t y0 = pair ? ya(begin) - yb(begin) : ya(begin);
    for (int32_t s = 1; s <= writable; ++s) {
        // Sample s is frame begin + s - 1, so sample 1 is the reference frame and always 0.
        const int64_t f = int64_t(begin) + s - 1;
        const int64_t dx = (pair ? xa(f) - xb(f) : xa(f)) - x0;
        const int64_t dy = (pair ? ya(f) - yb(f) : ya(f)) - y0;
        int32_t v = 0;
        // Vertical kinds take dy, absolute kinds the length of (dx, dy), and every other kind dx.
        switch (kind) {
        case Vertical:
        case VerticalDist: v = saturate(dy); break;
        case Absolute:
        // dx 3, dy 4 gives Int(5.0).
        case AbsoluteDist: v = Int(std::sqrt(double(dx) * double(dx) + double(dy) * double(dy))); break;
        default: v = saturate(dx); break;
        }
        out[s] = v;
    }
    return n;
}

int32_t FillRelativeChain(Table2<int32_t>& buf, int32_t row, const Table1<int32_t>& chain, const Positions& p,
                          int32_t begin, int32_t end)
{
    const int32_t n = SampleCount(begin, end);
    int32_t writable = n;
    int32_t* out = sampleRow(buf, row, &writable);
    if (!out)
        return n;
    // Zeroed first because each link's change is added onto the samples below.
    std::fill(out + 1, out + 1 + writable, 0);
    // Link k joins members k and k + 1, so the last link the chain table can hold is one
    // short of its last member.
    const int32_t links = std::min(row, chain.upper(1) - 1);
    for (int32_t k = 1; k <= links; ++k) {
        const DotRow xc(p.x, chain(k)), yc(p.y, chain(k)), xd(p.x, chain(k + 1)), yd(p.y, chain(k + 1));
        // The link's vector in the begin frame, from member k + 1 to member k.
        const int64_t vx0 = xc(begin) - xd(begin), vy0 = yc(begin) - yd(begin);
        for (int32_t s = 1; s <= writable; ++s) {
            const int64_t f = int64_t(begin) + s - 1;
            const double dx = double(xc(f) - xd(f) - vx0), dy = double(yc(f) - yd(f) - vy0);
            // Row r thus sums, over links 1..r, how far each link's vector has moved from its
            // begin-frame vector; the sum passes through Int after every link.
            out[s] = Int(out[s] + std::sqrt(dx * dx + dy * dy));
        }
    }
    return n;
}

// --- Geometry ----------------------------------------------------------------------------------

Scales CalcDotScales(int32_t begin, int32_t window, int32_t totalFrames, int32_t canvasW, int32_t canvasH,
                     int32_t orgX, int32_t orgY, int32_t endX, int32_t endY, int32_t range)
{
    Scales s;
    const int64_t end = int64_t(begin) + window;
    // begin 900, window 200, 1000 frames: the window is cut to endFrame 1000 and 100 frames.
    if (totalFrames < end) {
        s.endFrame = totalFrames;
        s.windowFrames = saturate(int64_t(totalFrames) - begin);
    } else {
        s.endFrame = saturate(end);
        s.windowFrames = window;
    }
    s.canvasSizeX = saturate(int64_t(canvasW) - orgX - endX);
    // Frames per pixel: 1000 frames over 500 pixels gives 2.0.
    s.traceScaleX = double(s.windowFrames) / s.canvasSizeX;
    s.canvasSizeY = saturate(int64_t(canvasH) - orgY - endY);
    // Without rows there are no bands: the LED row's base line is then the top margin.
    s.traceScaleY = range > 0 ? Int(double(s.canvasSizeY) / range) : 0;
    return s;
}

int32_t Geometry::baseY(int32_t row) const
{
    // The middle of the row's band: orgY 20, traceScaleY 40 puts row 1 at 40 and row 2 at 80,
    // before zoom and offset.
    const double band = Int(double(orgY) + double(row) * traceScaleY - traceScaleY / 2.0);
    return Int(band * zoomY - offsetY);
}

int32_t Geometry::sampleX(int32_t s) const
{
    // traceScaleX 2, sample 10, zoom 1, offset 0, orgX 50 gives x 55.
    return Int(std::round(s / traceScaleX * zoomX - offsetX + orgX));
}

int32_t Geometry::sampleY(int32_t base, int32_t sample, double amplf) const
{
    return Int(base + sample * amplf);
}

int32_t Geometry::frameAt(int32_t x) const
{
    // Inverse of markX: with beginFrame 100, traceScaleX 1, zoom 1, offset 0 and orgX 50, x 51
    // gives frame 1 + 100 - 1 = 100.
    const double q = double(int64_t(x) - orgX + offsetX) / zoomX * traceScaleX;
    return Int(std::round(q) + beginFrame - 1.0);
}

int32_t Geometry::markX(int32_t frame) const
{
    // Places frame beginFrame + s - 1 at sample s's x, as sampleX does; frame 100 with the numbers
    // above gives 51.
    return Int(std::round((double(frame) - beginFrame + 1.0) / traceScaleX * zoomX) - offsetX + orgX);
}

int32_t Geometry::axisX(int32_t frame) const
{
    // Unlike markX there is no +1 and the frame offset goes through Int before zoom, so the begin
    // frame sits at orgX - offsetX.
    return Int(double(Int((double(frame) - beginFrame) / traceScaleX)) * zoomX - offsetX + orgX);
}

int32_t Geometry::ledX(int32_t frame, int32_t skip) const
{
    // Each frame takes skip + 1 frame widths: with skip 1, the frame two after begin is placed
    // where frame four after would be.
    const double spaced = double((int64_t(frame) - beginFrame) * (int64_t(skip) + 1));
    return Int(double(Int(spaced / traceScaleX)) * zoomX - offsetX + orgX);
}

int32_t Geometry::referenceX(double seconds, double fps) const
{
    // The time is turned into a frame number at fps before being placed like an axis frame.
    const int32_t r = Int(FrameNumberAtTime(seconds, fps) - beginFrame);
    const int32_t q = Int(r / traceScaleX);
    return Int(q * zoomX - offsetX + orgX);
}

int32_t Geometry::rowAt(int32_t y) const
{
    const double band = double(traceScaleY) * zoomY;
    // Equals (y - orgY + offsetY) / (zoomY * traceScaleY) + 1, so the first band below orgY gives
    // quotients from 1 to 2, the second from 2 to 3, before Int.
    return Int(((double(y) - orgY + offsetY) + band) / zoomY / traceScaleY);
}

double Geometry::amplitudeAt(int32_t row, int32_t y, double amplf) const
{
    // Pixels from the row's base down to y, per unit of amplification and zoom; positive when y is
    // less than the base. A non-finite quotient, as with amplf or zoomY 0, gives 0.
    const double a = (double(baseY(row)) - y) / (amplf * zoomY);
    return std::isfinite(a) ? a : 0.0;
}

int32_t Geometry::bracketWidth(int32_t frames) const
{
    // The pixel width of a span of frames at the current scale and zoom.
    return Int(std::round(frames / traceScaleX * zoomX));
}

int32_t AutoTraceRow(const Geometry& g, int32_t y, bool syncData)
{
    const int32_t row = g.rowAt(y);
    // A y above the first band picks the LED row (0) when sync data is shown, else the first trace
    // row.
    if (row < 1)
        return syncData ? 0 : 1;
    return row;
}

// --- Row stepping ----------------------------------------------------------------------------

int32_t NextVisibleRow(int32_t current, int32_t step, int32_t low, int32_t high, const Table1<bool>& hidden)
{
    // The range is clamped to 0..the hidden table's last row before TraceRows::NextShown steps
    // through it.
    return TraceRows::NextShown(current, step, std::max(low, 0), std::min(high, hidden.upper(1)),
                                [&](int32_t r) { return hidden(r); });
}

// --- Texts -----------------------------------------------------------------------------------

QString HeaderText(int32_t kind, const QString& dotListName, const QString& chainName)
{
    switch (kind) {
    case Horizontal: return QStringLiteral("Horizontal Displacements");
    case Vertical: return QStringLiteral("Vertical Displacements");
    case Absolute: return QStringLiteral("Absolute Displacements");
    case HorizontalDist: return QStringLiteral("Horizontal Distances  (") + dotListName + QLatin1Char(')');
    case VerticalDist: return QStringLiteral("Vertical Distances  (") + dotListName + QLatin1Char(')');
    case AbsoluteDist: return QStringLiteral("Absolute Distances  (") + dotListName + QLatin1Char(')');
    case Chain: return QStringLiteral("Relative Chain  (") + chainName + QLatin1Char(')');
    default: return QString();
    }
}

RowLabel RowLabelFor(int32_t kind, int32_t row, const Table2<int32_t>& dotList, const Table1<int32_t>& chain)
{
    // A pair's label is its dot list row: row (3, 7) reads "3-7".
    if (isPairKind(kind))
        return {Str(dotList(row, 1)) + QLatin1Char('-') + Str(dotList(row, 2)), -45};
    // Row r of a chain spans links 1..r, so its label runs from the first member to member r + 1.
    if (kind == Chain)
        return {Str(chain(1)) + QLatin1Char('-') + Str(chain(int64_t(row) + 1)), -45};
    return {Str(row), -15};
}

double PixelsPerMillimetre(bool calibrated, int32_t calibPixels, double calibMillimeters)
{
    // !(calibMillimeters > 0) also refuses NaN; 0 here means uncalibrated to every caller in this
    // file.
    if (!calibrated || calibPixels <= 0 || !(calibMillimeters > 0))
        return 0.0;
    return calibPixels / calibMillimeters;
}

QString AmplitudeText(double amplitude, double pixelsPerMm)
{
    // 25 px at 10 px/mm reads "2.5 mm"; uncalibrated the raw pixel value is shown.
    if (pixelsPerMm > 0)
        return Format(amplitude / pixelsPerMm, QStringLiteral("-#.##")) + QStringLiteral(" mm");
    return Str(amplitude) + QStringLiteral(" px");
}

// --- Bracket search -----------------------------------------------------------------------------

namespace {

template <typename Better>
Extreme findExtreme(const Table2<int32_t>& buf, int32_t row, int32_t currFrame, int32_t findWin, int32_t begin,
                    int32_t end, Better better)
{
    // currFrame 100 with findWin 10 searches 95..105, then cut to begin..end and to the last
    // buffered frame, begin + upper(2) - 1.
    int64_t lo = Int(currFrame - findWin / 2.0);
    int64_t hi = Int(currFrame + findWin / 2.0);
    lo = std::max<int64_t>(lo, begin);
    hi = std::min<int64_t>(hi, end);
    // No sample lies beyond the buffer.
    hi = std::min<int64_t>(hi, int64_t(begin) + buf.upper(2) - 1);
    Extreme e;
    for (int64_t f = lo; f <= hi; ++f) {
        // Frame f is sample f - begin + 1, as the fill functions laid it out.
        const int32_t v = buf(row, f - begin + 1);
        // The first sample in the window is taken and then replaced only when strictly better, so
        // ties keep the earliest frame; an empty window returns the default Extreme.
        if (e.frame == -1 || better(v, e.value)) {
            e.value = v;
            e.frame = int32_t(f);
        }
    }
    return e;
}

} // namespace

Extreme FindMax(const Table2<int32_t>& buf, int32_t row, int32_t currFrame, int32_t findWin, int32_t begin,
                int32_t end)
{
    // better is v < best, so this keeps the smallest sample in the window; FindMin below keeps the
    // largest.
    return findExtreme(buf, row, currFrame, findWin, begin, end, [](int32_t v, int32_t best) { return v < best; });
}

Extreme FindMin(const Table2<int32_t>& buf, int32_t row, int32_t currFrame, int32_t findWin, int32_t begin,
                int32_t end)
{
    return findExtreme(buf, row, currFrame, findWin, begin, end, [](int32_t v, int32_t best) { return v > best; });
}

// --- Marks -----------------------------------------------------------------------------------

int32_t MarkY(int32_t baseY, double amplitude, int32_t stickMark, int32_t trace, int32_t ledBaseY)
{
    // stickMark 2 pins the mark to the base line, the LED row's for trace 0; otherwise it sits
    // amplitude pixels above the base.
    if (stickMark == 2)
        return trace == 0 ? ledBaseY : baseY;
    return Int(baseY - amplitude);
}

void DrawMark(Graphics& g, int32_t x, int32_t y, int32_t frame, double amplitude, int32_t kind, Color c,
              const MarkStyle& style)
{
    // Coordinates off by 10 from a saturated x or y must not overflow.
    const int32_t yu = saturate(int64_t(y) - 10), yd = saturate(int64_t(y) + 10);
    g.TextSize = 10;
    // kind -1 draws a white pen 3 wide, kind 1 or more the given colour 1 wide; kind 0 and other
    // negatives keep the current pen.
    if (kind == -1) {
        g.PenWidth = g.PenHeight = 3;
        g.ForeColor = RGB(255, 255, 255);
    } else if (kind >= 1) {
        g.PenWidth = g.PenHeight = 1;
        g.ForeColor = c;
    }
    // A tick 20 pixels tall through y; kind 2 adds a filled oval from its top, kind 3 one from its
    // bottom, both centred on x.
    if (style.plotMarks) {
        g.DrawLine(x, yu, x, yd);
        const int32_t ox = saturate(int64_t(x) - style.ovalSize);
        const int32_t ow = saturate(2 * int64_t(style.ovalSize));
        if (kind == 2)
            g.FillOval(ox, yu, ow, style.ovalSize);
        else if (kind == 3)
            g.FillOval(ox, yd, ow, style.ovalSize);
    }
    MarkTexts texts;
    if (style.plotTimes)
        texts.time = Str(FrameNumberTime(frame, style.fps));
    if (style.plotFrameNrs)
        texts.frame = Str(frame);
    if (style.plotAmplitude) {
        // Shown in millimetres when calibrated, always with a sign.
        const double shown = style.pixelsPerMm > 0 ? amplitude / style.pixelsPerMm : amplitude;
        texts.amplitude = Format(shown, QStringLiteral("+#.##"));
    }
    DrawMarkTexts(g, x, y, texts, style.labels);
    // Leaves pen 1 wide, blue and text size 12 whatever they were before.
    g.PenWidth = g.PenHeight = 1;
    g.ForeColor = RGB(0, 0, 255);
    g.TextSize = 12;
}

void DrawMarkTexts(Graphics& g, int32_t x, int32_t y, const MarkTexts& texts, LabelSpace* labels)
{
    struct Line {
        const QString* text;
        int32_t dy;
    };
    std::vector<Line> lines;
    // Time above the mark, frame number level with it, amplitude below; empty texts take no line.
    for (const Line& l : {Line{&texts.time, -10}, Line{&texts.frame, 0}, Line{&texts.amplitude, 10}})
        if (!l.text->isEmpty())
            lines.push_back(l);
    if (lines.empty())
        return;
    double widest = 0;
    for (const Line& l : lines)
        widest = std::max(widest, g.StringWidth(*l.text));
    // Coordinates off by 10 from a saturated x or y must not overflow.
    const int32_t right = saturate(int64_t(x) + 10);
    // The left placement ends 10 pixels before x, measured by the widest line.
    const int32_t left = saturate(int64_t(x) - 10 - int64_t(std::ceil(widest)));
    const auto boxes = [&](int32_t bx, int32_t down) {
        std::vector<QRect> r;
        for (const Line& l : lines)
            r.push_back(LabelSpace::box(g, *l.text, bx, saturate(int64_t(y) + l.dy + down)));
        return r;
    };
    int32_t atX = right, down = 0;
    if (labels) {
        bool found = false;
        const int32_t step = std::max(g.TextHeight(), 1);
        // Tries four drops of 0..3 text heights, right side then left at each; the first place
        // where every line's box fits reserves them all. When none fits, nothing is drawn.
        for (int32_t k = 0; k <= 3 && !found; ++k)
            for (int32_t bx : {right, left}) {
                const std::vector<QRect> r = boxes(bx, k * step);
                if (std::all_of(r.begin(), r.end(), [&](const QRect& b) { return labels->fits(b); })) {
                    for (const QRect& b : r)
                        labels->reserve(b);
                    atX = bx;
                    down = k * step;
                    found = true;
                    break;
                }
            }
        if (!found)
            return;
    }
    // Without a LabelSpace the texts go right of the mark with no overlap check.
    for (const Line& l : lines)
        g.DrawString(*l.text, atX, saturate(int64_t(y) + l.dy + down));
}

// --- Drawing the traces page ----------------------------------------------------------------------

void DrawTraceRow(Graphics& g, const Geometry& geo, const Table2<int32_t>& buf, int32_t row, int32_t count,
                  double amplf, int32_t ovalSize)
{
    const int32_t base = geo.baseY(row);
    // count is cut to the buffer's width; a row without samples reads all zeros.
    count = std::min(count, buf.upper(2));
    const int32_t* samples = buf.at(row, 0);
    const int64_t right = int64_t(geo.orgX) + geo.canvasSizeX;
    // TraceColumns::Reduce gets samples 1..count, the drawable x span and how to get each sample's
    // x and value; its columns become the polyline.
    const std::vector<TraceColumns::Column> columns = TraceColumns::Reduce(
        1, count, geo.orgX, saturate(right), [&](int64_t s) { return geo.sampleX(int32_t(s)); },
        [&](int64_t s) { return samples ? samples[s] : 0; });
    // The line starts at the left edge on the base, the 0 level.
    std::vector<QPoint> line{QPoint(geo.orgX, base)};
    line.reserve(4 * columns.size() + 1);
    for (const TraceColumns::Column& c : columns)
        TraceColumns::AppendColumn(line, c, [&](int32_t v) { return geo.sampleY(base, v, amplf); });
    for (size_t i = 1; i < line.size(); ++i)
        g.DrawLine(line[i - 1].x(), line[i - 1].y(), line[i].x(), line[i].y());
    // With ovalSize above 0, each column's first value gets a filled circle centred on it.
    if (ovalSize > 0)
        for (const TraceColumns::Column& c : columns) {
            const int32_t y = geo.sampleY(base, c.first, amplf);
            g.FillOval(Int(c.x - ovalSize / 2.0), Int(y - ovalSize / 2.0), ovalSize, ovalSize);
        }
}

TimeAxis CalcTimeAxis(const Geometry& geo, int32_t begin, int32_t end, int32_t windowFrames, int32_t canvasH,
                      double fps)
{
    TimeAxis a;
    // The axis line lies 30 pixels above the canvas bottom.
    a.y0 = canvasH - 30;
    // The line's end uses no zoom or offset, unlike the ticks.
    a.lineTo = Int(geo.orgX + windowFrames / geo.traceScaleX);
    a.beginMarkX = saturate(int64_t(geo.orgX) - geo.offsetX - 1);
    a.endX = geo.axisX(end);
    // Round times, as many as the zoom leaves room for; only frames a video can have.
    const int64_t first = std::max<int64_t>(begin, -kLastSample);
    const int64_t last = std::min<int64_t>(end, kLastSample);
    // How far apart frames are drawn, which TimeTicks uses to choose how many ticks fit; 0 when
    // traceScaleX is 0.
    const double pixelsPerFrame = geo.traceScaleX > 0 ? geo.zoomX / geo.traceScaleX : 0.0;
    for (const TimeTicks::Tick& tt : TimeTicks::Ticks(first, last, fps, pixelsPerFrame)) {
        // Placed as axisX does, but from the tick's fractional position.
        const int32_t x = Int(double(Int((tt.position - geo.beginFrame) / geo.traceScaleX)) * geo.zoomX - geo.offsetX
                              + geo.orgX);
        a.ticks.push_back({tt.frame, x, tt.frameLabel, tt.seconds});
    }
    // The seconds between ticks, 0 with fewer than two.
    a.stepSeconds = a.ticks.size() > 1 ? a.ticks[1].seconds - a.ticks[0].seconds : 0.0;
    return a;
}

void DrawAxisLabels(Graphics& g, const std::vector<AxisLabel>& ends, const std::vector<AxisLabel>& labels,
                    const std::function<void()>& lines, Color ground)
{
    // The end words first, then the labels left to right, each where it overlaps nothing
    // placed before; what a trace drew under them is cleared, so each reads clearly.
    LabelSpace space;
    // The end words are reserved and shown even where they overlap each other.
    std::vector<const AxisLabel*> shown;
    for (const AxisLabel& l : ends) {
        space.reserve(LabelSpace::box(g, l.text, l.x, l.y));
        shown.push_back(&l);
    }
    for (const AxisLabel& l : labels)
        if (space.take(LabelSpace::box(g, l.text, l.x, l.y)))
            shown.push_back(&l);
    const Color pen = g.ForeColor;
    // Boxes are cleared before lines() runs and texts drawn last, so axis lines lie on the cleared
    // ground and the texts over everything.
    g.ForeColor = ground;
    for (const AxisLabel* l : shown) {
        const QRect r = LabelSpace::box(g, l->text, l->x, l->y);
        g.FillRect(r.x(), r.y(), r.width(), r.height());
    }
    g.ForeColor = pen;
    lines();
    g.ForeColor = pen;
    for (const AxisLabel* l : shown)
        g.DrawString(l->text, l->x, l->y);
}

void DrawTimeAxis(Graphics& g, const Geometry& geo, const TimeAxis& axis, int32_t width)
{
    const int32_t y0 = axis.y0;
    g.PenWidth = g.PenHeight = 1;
    g.ForeColor = RGB(0, 0, 0);
    // "sec" and "fr" at both edges, the seconds row 5 above the line and the frames row 15 below.
    const std::vector<AxisLabel> ends{{QStringLiteral("sec"), 1, y0 - 5},
                                      {QStringLiteral("fr"), 1, y0 + 15},
                                      {QStringLiteral("sec"), width - 30, y0 - 5},
                                      {QStringLiteral("fr"), width - 30, y0 + 15}};
    std::vector<AxisLabel> labels;
    // Only ticks flagged frameLabel get a frame number; these are offered to DrawAxisLabels before
    // any seconds label, so they claim their space first.
    for (const AxisTick& t : axis.ticks)
        if (t.frameLabel)
            labels.push_back({Str(t.frame), saturate(int64_t(t.x) - 8), y0 + 15});
    for (const AxisTick& t : axis.ticks)
        labels.push_back({Str(t.seconds), saturate(int64_t(t.x) - 8), y0 - 5});
    DrawAxisLabels(g, ends, labels, [&] {
        g.DrawLine(geo.orgX, y0, axis.lineTo, y0);
        g.DrawLine(axis.beginMarkX, y0 - 3, axis.beginMarkX, y0 + 3);
        for (const AxisTick& t : axis.ticks)
            g.DrawLine(t.x, y0 - 3, t.x, y0 + 3);
        g.DrawLine(axis.endX, y0 - 3, axis.endX, y0 + 3);
    });
}

namespace {

// Divisions i = from..n at start + step x i. Only sets whose drawn ticks lie at least a
// pixel apart are made, and only up to the far edge of the target, so a huge millimetre
// count or amplification cannot make a loop longer than what can be seen.
void addDivisions(CalibBar& bar, double start, double step, int64_t from, int64_t n, double drawnStep, int32_t extent,
                  bool shortToo)
{
    // A drawn step under one pixel, NaN included, or a non-finite step makes no divisions.
    if (!(std::fabs(drawnStep) >= 1.0) || !std::isfinite(step))
        return;
    for (int64_t i = from; i <= n; ++i) {
        const double pos = start + step * double(i);
        // Positions more than a pixel outside 0..extent are skipped; once past the far edge in the
        // stepping direction, no later one can return, so the loop stops.
        if (pos > extent + 1.0 || pos < -1.0) {
            if ((step > 0 && pos > extent + 1.0) || (step < 0 && pos < -1.0))
                break;
            continue;
        }
        // Every tenth index from 0 is long: 0, 10, 20...
        const bool isLong = i % 10 == 0;
        if (isLong || shortToo)
            bar.divisions.push_back({Int(pos), isLong});
    }
}

QString barLabel(bool cal, double calibMillimeters)
{
    return cal ? Str(calibMillimeters) + QStringLiteral(" mm") : QStringLiteral("50px");
}

} // namespace

CalibBar TraceCalibBar(int32_t targetWidth, int32_t targetHeight, int32_t endX, int32_t orgY, double amplf,
                       int32_t calibPixels, double calibMillimeters, bool calibrated)
{
    // L is the calibration length in pixels, or 50 pixels when uncalibrated; len is that length as
    // amplified on the trace.
    const bool cal = PixelsPerMillimetre(calibrated, calibPixels, calibMillimeters) > 0;
    const double L = cal ? calibPixels : 50.0;
    const double len = L * amplf;
    CalibBar bar;
    // A vertical bar 20 pixels right of the right margin's start, running len pixels down from
    // orgY.
    bar.x0 = bar.x1 = saturate(int64_t(targetWidth) - endX + 20);
    bar.y0 = orgY;
    bar.y1 = Int(orgY + len);
    bar.label = barLabel(cal, calibMillimeters);
    bar.labelX = saturate(int64_t(bar.x0) - 5);
    bar.labelY = Int(orgY + len / 2.0);
    bar.rotated = true;
    bar.farWordY = Int(orgY + len + 15.0);
    if (cal) {
        const double step = len / calibMillimeters;
        // 100 px per 10 mm at amplf 2: len 200, step 20, divisions at orgY + 0, 20, ..., 200, long
        // at 0 and 10.
        addDivisions(bar, orgY, step, 0, Int(calibMillimeters), step, targetHeight, true);
    } else {
        // Only every tenth division is drawn: one per ten pixels of value.
        addDivisions(bar, orgY, amplf, 0, 50, 10.0 * amplf, targetHeight, false);
    }
    return bar;
}

CalibBar PatternCalibBar(const Graphics& g, int32_t orgX, int32_t orgY, double zoom, int32_t orgXCalib,
                         int32_t orgYCalib, bool horizontal, int32_t calibPixels, double calibMillimeters,
                         bool calibrated)
{
    const bool cal = PixelsPerMillimetre(calibrated, calibPixels, calibMillimeters) > 0;
    const double L = cal ? calibPixels : 50.0;
    CalibBar bar;
    // The calibration origin is zoomed and then moved to the page origin.
    const double X = double(Int(orgXCalib * zoom)) + orgX;
    const double Y = double(Int(orgYCalib * zoom)) + orgY;
    bar.x0 = Int(X);
    bar.y0 = Int(Y);
    bar.label = barLabel(cal, calibMillimeters);
    // The divisions follow the millimetres whether the bar is calibrated or not.
    const double step = L / calibMillimeters;
    // Whole millimetres only, capped at int32's maximum; under 1 mm gives none. Divisions start at
    // 1, so none sits on the bar's start.
    const int64_t n = calibMillimeters >= 1.0 ? int64_t(std::min(calibMillimeters, 2147483647.0)) : 0;
    if (horizontal) {
        bar.x1 = Int(X + L);
        bar.y1 = bar.y0;
        bar.rotated = false;
        const double w = g.StringWidth(bar.label);
        bar.labelX = Int(X + L / 2.0 - w / 2.0);
        bar.labelY = Int(Y - 4);
        // Horizontal: the label is centred along the bar, 4 pixels above it.
        addDivisions(bar, X, step, 1, n, step, g.Width(), true);
    } else {
        bar.x1 = bar.x0;
        bar.y1 = Int(Y + L);
        bar.rotated = true;
        bar.labelX = Int(X + 6);
        bar.labelY = Int(Y + L / 2.0);
        addDivisions(bar, Y, step, 1, n, step, g.Height(), true);
    }
    return bar;
}

void DrawCalibBar(Graphics& g, const CalibBar& bar, bool vertical, int32_t kind)
{
    g.ForeColor = RGB(255, 0, 0);
    auto off = [](int32_t v, int d) { return saturate(int64_t(v) + d); };
    g.DrawLine(bar.x0, bar.y0, bar.x1, bar.y1);
    if (vertical) {
        // Vertical bar: end ticks run from 5 left to 10 right, divisions right, 10 long or 5
        // short.
        g.DrawLine(off(bar.x0, -5), bar.y0, off(bar.x0, 10), bar.y0);
        g.DrawLine(off(bar.x1, -5), bar.y1, off(bar.x1, 10), bar.y1);
        for (const Division& d : bar.divisions)
            g.DrawLine(bar.x0, d.pos, off(bar.x0, d.isLong ? 10 : 5), d.pos);
    } else {
        g.DrawLine(bar.x0, off(bar.y0, 10), bar.x0, off(bar.y0, -5));
        g.DrawLine(bar.x1, off(bar.y1, 10), bar.x1, off(bar.y1, -5));
        for (const Division& d : bar.divisions)
            g.DrawLine(d.pos, off(bar.y0, d.isLong ? 10 : 5), d.pos, bar.y0);
    }
    int32_t labelY = bar.labelY, farWordY = bar.farWordY;
    // Only the horizontal and vertical displacement kinds name the bar's ends: "right"/"left" or
    // "bot"/"top".
    if (kind == Horizontal || kind == Vertical) {
        const bool h = kind == Horizontal;
        const QString nearWord = h ? QStringLiteral("right") : QStringLiteral("bot");
        const QString farWord = h ? QStringLiteral("left") : QStringLiteral("top");
        const int32_t nearX = off(bar.x0, h ? -15 : -14), farX = off(bar.x0, h ? -11 : -14);
        const int32_t nearY = off(bar.y0, -10);
        // A rotated label is first moved clear of the near word, and the far word clear of the
        // label.
        if (bar.rotated)
            SpreadBarTexts(g, bar.label, bar.labelX, &labelY, nearWord, nearX, nearY, farWord, farX, &farWordY);
        g.DrawString(nearWord, nearX, nearY);
        g.DrawString(farWord, farX, farWordY);
    }
    if (bar.rotated)
        DrawRotatedString(g, bar.label, bar.labelX, labelY);
    else
        g.DrawString(bar.label, bar.labelX, labelY);
    // Leaves the pen black.
    g.ForeColor = RGB(0, 0, 0);
}

void SpreadBarTexts(const Graphics& g, const QString& label, int32_t labelX, int32_t* labelY, const QString& nearWord,
                    int32_t nearX, int32_t nearY, const QString& farWord, int32_t farX, int32_t* farY)
{
    const QRect nearBox = LabelSpace::box(g, nearWord, nearX, nearY);
    QRect labelBox = LabelSpace::upwardsBox(g, label, labelX, *labelY);
    // The near box grown 2 pixels down counts as overlapping: near bottom 50 and label top 45 give
    // down 8, moving the label's top to 53.
    if (labelBox.intersects(nearBox.adjusted(0, 0, 0, 2))) {
        const int64_t down = int64_t(nearBox.bottom()) + 3 - labelBox.top();
        *labelY = saturate(*labelY + down);
        labelBox.translate(0, int(std::clamp<int64_t>(down, -(1 << 30), 1 << 30)));
    }
    const QRect farBox = LabelSpace::box(g, farWord, farX, *farY);
    // The far word is pushed 3 pixels below the label's possibly moved box.
    if (farBox.intersects(labelBox.adjusted(0, 0, 0, 2)))
        *farY = saturate(int64_t(*farY) + labelBox.bottom() + 3 - farBox.top());
}

void DrawRotatedString(Graphics& g, const QString& text, int32_t x, int32_t y)
{
    // Centred on the anchor along the reading direction.
    g.DrawStringUpwards(text, x, y, true);
}

void DrawLedRow(Graphics& g, const Geometry& geo, const Table1<int32_t>& sync, int32_t begin, int32_t end,
                int32_t skip, double ledAmplf, double borderAmplF, int32_t bandTop, int32_t bandBottom,
                int32_t letterY)
{
    g.PenWidth = g.PenHeight = 1;
    // INT32_MIN means no letter position was given; the letter then sits 5 below orgY.
    g.DrawString(QStringLiteral("S"), geo.orgX - 18, letterY == INT32_MIN ? geo.orgY + 5 : letterY);
    // Only frames the marker table holds carry a count.
    const int64_t first = std::max<int64_t>(begin, 0);
    const int64_t last = std::min<int64_t>(end, sync.upper(1));
    std::vector<int32_t> counts;
    for (int64_t f = first; f <= last; ++f)
        counts.push_back(sync(int32_t(f)));
    // MarkerBand::StepYs turns the counts into heights within the band; Staircase places step i at
    // frame first + i through ledX, keeping x values insideX accepts.
    const std::vector<int32_t> ys = MarkerBand::StepYs(counts, ledAmplf, borderAmplF, {bandTop, bandBottom});
    for (const QLine& l : MarkerBand::Staircase(
             ys, geo.orgX, [&](size_t i) { return geo.ledX(int32_t(first + int64_t(i)), skip); },
             [&](int32_t x) { return geo.insideX(x); }))
        g.DrawLine(l.x1(), l.y1(), l.x2(), l.y2());
    g.PenWidth = g.PenHeight = 1;
}

// --- Pattern page -----------------------------------------------------------------------------

void DrawDotPattern(Graphics& g, int32_t n, const Positions& p, int32_t orgX, int32_t orgY, int32_t first,
                    int32_t start, int32_t stop)
{
    const DotRow xs(p.x, n), ys(p.y, n);
    // Positions are offsets from the page origin, and frames outside the table read 0.
    auto at = [&](int64_t f) { return QPoint(saturate(orgX + xs(f)), saturate(orgY + ys(f))); };
    QPoint from = at(first);
    // The dot's number sits 20 pixels left of and above its position in the first frame.
    g.DrawString(Str(n), saturate(int64_t(from.x()) - 20), saturate(int64_t(from.y()) - 20));
    const int64_t a = std::max<int64_t>(start, 0);
    // Frames are cut to 0..the table's last frame.
    const int64_t b = std::min<int64_t>(stop, p.x.upper(2));
    for (int64_t f = a; f <= b; ++f) {
        const QPoint to = at(f);
        // A frame without a position (stored y 0) gets no segment; the next one starts
        // from where it would have been.
        if (to.y() != orgY)
            g.DrawLine(from.x(), from.y(), to.x(), to.y());
        // from moves on even when no segment was drawn.
        from = to;
    }
    g.PenWidth = g.PenHeight = 1;
    g.ForeColor = RGB(0, 0, 0);
}

QPoint PatternLabelPos(int32_t i, const Positions& p, int32_t frame, int32_t orgX, int32_t orgY)
{
    // The label offset DotUnderPointer undoes; positions are read straight from the tables here.
    return QPoint(saturate(int64_t(p.x(i, frame)) + orgX - 20), saturate(int64_t(p.y(i, frame)) + orgY - 20));
}

int32_t DotUnderPointer(int32_t x, int32_t y, int32_t orgX, int32_t orgY, int32_t numberOfDots, const Positions& p,
                        int32_t frame)
{
    // The +20 undoes PatternLabelPos's offset, so the test below is around the dot's number label
    // rather than the dot.
    const int64_t dx = int64_t(x) - orgX + 20, dy = int64_t(y) - orgY + 20;
    int32_t hit = 0;
    const int32_t last = std::min(numberOfDots, p.x.upper(1));
    for (int32_t i = 1; i <= last; ++i) {
        const int64_t X = p.x(i, frame), Y = p.y(i, frame);
        // Each match overwrites the last, so the highest-numbered dot under the pointer wins; 0
        // when none.
        if (dx - 15 < X && X < dx + 8 && dy - 8 < Y && Y < dy + 15)
            hit = i;
    }
    return hit;
}

} // namespace DotTraces
