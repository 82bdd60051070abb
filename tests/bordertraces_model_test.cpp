// The numbers of the border traces window without a window: trace values, scales and
// coordinates, the time axis, the calibration bar, the marker row, the map's grey levels
// and layout, the maximum and minimum search, trace stepping and the mark table.
#include "analysis/border_traces.h"

#include "platform/numbers.h"
#include "state/records.h"
#include "support/round_ticks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

using namespace BorderTraces;

namespace {

// What a straight scan stores for a column it missed, with the selection at the canvas's
// top: no value of the tables below.
constexpr int32_t kMissedY = -5;

// A small border table: 10 steps, frames 0..300, planes 0..3.
struct SmallBuffer {
    Table3<int32_t> buf{10, 300, 3};
    void set(int n, int f, int k1, int k2, int k3 = 0)
    {
        buf.set(n, f, 1, k1);
        buf.set(n, f, 2, k2);
        buf.set(n, f, 3, k3);
    }
};

// The plot of the window's layout: a 790 x 650 canvas, margins 30, 40, 40, 40.
Geometry layoutGeometry(int32_t begin, int32_t window, int32_t total, int32_t traces)
{
    const Scales s = CalcScales(begin, window, total, 790, 650, Margins{}, traces);
    Geometry g;
    g.canvasSizeX = s.canvasSizeX;
    g.traceScaleX = s.traceScaleX;
    g.traceScaleY = s.traceScaleY;
    g.begin = begin;
    return g;
}

} // namespace

TEST(BorderTraceValues, KindsReadTheirPlanes)
{
    struct Case { int scan, kind, k1, k2, k3, v; } cases[] = {
        {1, 1, 100, 160, 999, 100},  {2, 1, 100, 160, 999, 100}, {3, 1, 100, 160, 999, 100},
        {1, 2, 100, 160, 999, 160},  {2, 2, 100, 160, 999, 160}, {3, 2, 100, 160, 999, 999},
        {2, 3, 100, 160, 999, 60},   {2, 3, 160, 100, 999, 60},  {3, 3, 100, 160, 40, 60},
        {3, 3, 100, 160, 999, 899},  {2, 7, 100, 160, 999, 100},
        // a missed column is a gap on its own side and in the distance; a curved border
        // misses with -1 only
        {1, 1, kMissedY, 160, 999, kGap}, {2, 1, kMissedY, 160, 999, kGap}, {2, 2, kMissedY, 160, 999, 160},
        {2, 2, 100, kMissedY, 999, kGap}, {2, 3, 100, kMissedY, 999, kGap}, {2, 1, -1, 160, 999, -1},
        {3, 1, kMissedY, 160, 999, kMissedY},
        // a distance beyond the Int32 range saturates instead of overflowing
        {2, 3, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min(), 0,
         std::numeric_limits<int32_t>::max()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TraceValue(c.k1, c.k2, c.k3, c.scan, c.kind, kMissedY), c.v) << c.scan << " " << c.kind;
}

TEST(BorderTraceValues, RowsReadInsideAndOutsideTheTable)
{
    SmallBuffer b;
    for (int f = 0; f <= 300; ++f)
        b.set(4, f, 100 + f, 200 + 2 * f, 50);
    std::vector<int32_t> row;
    Values(b.buf, 2, Diameter, 4, 10, 14, kMissedY, row);
    EXPECT_EQ(row, (std::vector<int32_t>{110, 111, 112, 113, 114}));
    EXPECT_EQ(Value(b.buf, 3, LowerBorder, 4, 7, kMissedY), 50);
    // Frames past the table read as 0, like any read there; an empty range gives nothing.
    Values(b.buf, 1, UpperBorder, 4, 299, 302, kMissedY, row);
    EXPECT_EQ(row, (std::vector<int32_t>{399, 400, 0, 0}));
    Values(b.buf, 1, UpperBorder, 11, 1, 2, kMissedY, row);
    EXPECT_EQ(row, (std::vector<int32_t>{0, 0}));
    Values(b.buf, 1, UpperBorder, 4, 5, 4, kMissedY, row);
    EXPECT_TRUE(row.empty());
}

TEST(BorderTraceScales, RangeAndScalesOfTheCanvas)
{
    // Begin 1 and a window of 100 frames on a 300-frame video: 720 x 570 plot area.
    Scales s = CalcScales(1, 100, 300, 790, 650, Margins{}, 30);
    EXPECT_EQ(s.endFrame, 101);
    EXPECT_EQ(s.windowFrame, 100);
    EXPECT_EQ(s.canvasSizeX, 720);
    EXPECT_EQ(s.canvasSizeY, 570);
    EXPECT_DOUBLE_EQ(s.traceScaleX, 100.0 / 720.0);
    EXPECT_DOUBLE_EQ(s.traceScaleY, 19.0);

    // A window past the video is cut, and the window shortened with it.
    s = CalcScales(100, 900, 300, 790, 650, Margins{}, 30);
    EXPECT_EQ(s.endFrame, 300);
    EXPECT_EQ(s.windowFrame, 200);

    // No traces and a plot area of no width act as 1: finite scales.
    s = CalcScales(1, 100, 300, 60, 650, Margins{}, 0);
    EXPECT_EQ(s.canvasSizeX, -10);
    EXPECT_DOUBLE_EQ(s.traceScaleX, 100.0);
    EXPECT_DOUBLE_EQ(s.traceScaleY, 570.0);
    // A begin and window that add beyond the Int32 range do not overflow.
    s = CalcScales(std::numeric_limits<int32_t>::max(), 10, 300, 790, 650, Margins{}, 1);
    EXPECT_EQ(s.endFrame, 300);
}

TEST(BorderTraceScales, FramesRowsAndPointer)
{
    // 721 frames over 720 pixels: one frame per pixel.
    Geometry g = layoutGeometry(1, 720, 9000, 30);
    EXPECT_DOUBLE_EQ(g.traceScaleX, 1.0);
    EXPECT_EQ(g.XOfFrame(1), 30);  // the begin frame lies at orgX
    EXPECT_EQ(g.XOfFrame(101), 130);
    EXPECT_EQ(g.FrameAt(130), 101);
    EXPECT_EQ(g.FrameAt(30), 1);
    // Rows of 19 pixels: the middle of row n.
    EXPECT_EQ(g.BaseY(1), 49);
    EXPECT_EQ(g.BaseY(2), 68);
    EXPECT_EQ(g.BaseY(30), 600);

    // Zoomed 200 % and scrolled 100: x doubles, then moves left; the frame follows.
    g.zoomX = 2.0;
    g.offsetX = 100;
    EXPECT_EQ(g.XOfFrame(1), -70);
    EXPECT_EQ(g.XOfFrame(101), 130);
    EXPECT_EQ(g.FrameAt(130), 101);
    g.zoomY = 2.0;
    g.offsetY = 50;
    EXPECT_EQ(g.BaseY(1), 48);  // Int(49 x 2 - 50)

    // Plot area and auto-trace rows.
    struct Area { int x, y; bool in; } areas[] = {
        {30, 100, false}, {31, 100, true}, {759, 100, true}, {760, 100, false},
        {100, 10, false}, {100, 11, true}, {100, 639, true}, {100, 640, false},
    };
    for (const Area& a : areas)
        EXPECT_EQ(InPlotArea(a.x, a.y, 30, 790, 650), a.in) << a.x << "," << a.y;

    Geometry rows = layoutGeometry(1, 720, 9000, 30);
    EXPECT_EQ(TraceAtY(rows, 45, true), 1);
    EXPECT_EQ(TraceAtY(rows, 59, true), 2);
    EXPECT_EQ(TraceAtY(rows, 20, true), 0);   // above the first row: the marker row
    EXPECT_EQ(TraceAtY(rows, 20, false), 1);
    EXPECT_EQ(TraceAtY(rows, 639, false), 32);  // below the last row; the window cuts it
    rows.zoomY = 0.0;  // a zoom of 0 typed into the dialog must not trap
    TraceAtY(rows, 100, false);

    EXPECT_DOUBLE_EQ(TraceAmplitude(49, 37, 1.0, 1.0), 12.0);
    EXPECT_DOUBLE_EQ(TraceAmplitude(49, 61, 2.0, 2.0), -3.0);
    EXPECT_DOUBLE_EQ(TraceAmplitude(49, 37, 0.0, 1.0), 0.0);
    EXPECT_EQ(BracketWidth(30, 0.5, 1.0), 60);
    EXPECT_EQ(BracketWidth(30, 0.5, 2.0), 120);
}

TEST(BorderTracePlot, SamplesJoinedRightOfTheLastDrawn)
{
    // One frame per pixel from begin 1; values rise by one per frame.
    Geometry g = layoutGeometry(1, 720, 9000, 30);
    std::vector<int32_t> values(800);
    for (size_t k = 0; k < values.size(); ++k)
        values[k] = int32_t(100 + k);
    std::vector<QPoint> p = TracePoints(g, values, 49, 1.0, 0).front();
    // The start, then frames 2..720 (x 31..749); begin (x 30) and x 750 on are left out.
    ASSERT_EQ(p.size(), 720u);
    EXPECT_EQ(p[0], QPoint(30, 49));
    EXPECT_EQ(p[1], QPoint(31, 50));  // a larger value lies lower
    EXPECT_EQ(p.back(), QPoint(749, 768));

    // Amplification 2 doubles the swing; a skip of 4 keeps drawn samples 5 apart.
    p = TracePoints(g, values, 49, 2.0, 4).front();
    EXPECT_EQ(p[1], QPoint(35, 49 + 10));
    for (size_t i = 2; i < p.size(); ++i)
        EXPECT_GE(p[i].x() - p[i - 1].x(), 5);

    // More frames than pixels: at most one sample per pixel column.
    Geometry dense = layoutGeometry(1, 9000, 9000, 30);
    std::vector<int32_t> many(9000, 5);
    p = TracePoints(dense, many, 49, 1.0, 0).front();
    std::set<int> columns;
    for (size_t i = 1; i < p.size(); ++i)
        EXPECT_TRUE(columns.insert(p[i].x()).second);
    EXPECT_EQ(p.size(), 720u);

    // Scrolled: the first drawn segment still comes from (orgX, baseY).
    g.zoomX = 2.0;
    g.offsetX = 100;
    p = TracePoints(g, values, 49, 1.0, 0).front();
    EXPECT_EQ(p[0], QPoint(30, 49));
    EXPECT_EQ(p[1].x(), 32);
    // A zoom of 0 leaves no sample drawable; a window of 0 frames neither traps.
    g.zoomX = 0.0;
    EXPECT_EQ(TracePoints(g, values, 49, 1.0, 0).front().size(), 1u);
    Geometry empty = layoutGeometry(5, 0, 5, 30);
    EXPECT_EQ(TracePoints(empty, {1}, 49, 1.0, 0).front().size(), 1u);
}

TEST(BorderTraceAxis, TicksAndLabels)
{
    // Begin 1, end 200 at 25 fps over 720 pixels: ticks on round times (0.5 s apart, the
    // finest that leaves a label room), frame numbers on every second one from 0 s.
    Geometry g = layoutGeometry(1, 199, 9000, 30);
    TimeAxis a = CalcTimeAxis(g, 200, 199, 25.0, 650);
    EXPECT_EQ(a.y, 620);
    std::vector<double> seconds;
    std::vector<int> labelled;
    for (const AxisTick& t : a.ticks) {
        seconds.push_back(t.seconds);
        if (t.frameLabel)
            labelled.push_back(t.frame);
    }
    EXPECT_EQ(a.stepSeconds, 0.5);
    ASSERT_EQ(seconds.size(), 16u);
    for (size_t i = 0; i < seconds.size(); ++i)
        EXPECT_EQ(seconds[i], 0.5 * double(i));
    EXPECT_EQ(labelled, (std::vector<int>{1, 26, 51, 76, 101, 126, 151, 176}));
    // 600 fps: the same round times, a millisecond grid at most.
    for (const AxisTick& t : CalcTimeAxis(g, 200, 199, 600.0, 650).ticks)
        EXPECT_EQ(Str(t.seconds).size() <= 5, true) << Str(t.seconds).toStdString();
    // At any rate and zoom the labels are round times with at most 3 decimals (frame
    // multiples read 0.96, 1.96 s at 25 fps and 0.8, 1.633333 s at 30 fps), each tick on
    // the frame shown at its time.
    for (double fps : {25.0, 30.0, 29.97, 59.94, 7.5})
        for (double zoom : {0.5, 1.0, 4.0}) {
            Geometry z = layoutGeometry(1, 199, 9000, 30);
            z.zoomX = zoom;
            const TimeAxis axis = CalcTimeAxis(z, 200, 199, fps, 650);
            ASSERT_GE(axis.ticks.size(), 2u) << fps << " " << zoom;
            ExpectRoundTicks(axis, fps);
        }

    // Positions at one frame per pixel, zoomed and scrolled: the ticks follow the zoom with
    // the margin inside it, the axis line neither.
    Geometry one = layoutGeometry(1, 720, 9000, 30);
    one.zoomX = 2.0;
    one.offsetX = 40;
    a = CalcTimeAxis(one, 721, 720, 25.0, 650);
    EXPECT_EQ(a.lineX0, 30);
    EXPECT_EQ(a.lineX1, 750);
    EXPECT_EQ(a.startTickX, -9);          // Int(1 x 2 - 40 + 30 - 1): the begin frame itself
    EXPECT_EQ(a.stepSeconds, 1.0);        // 50 pixels a second
    EXPECT_EQ(a.ticks[1].x, 55 * 2 - 40);  // 1 s is frame 26: Int(30 + 25) x 2 - 40
    EXPECT_EQ(a.endMarkX, 1430);          // 720 x 2 - 40 + 30

    // A begin after the end: no ticks; a rate of 0 does not trap.
    EXPECT_TRUE(CalcTimeAxis(g, -5, 199, 25.0, 650).ticks.empty());
    EXPECT_TRUE(CalcTimeAxis(g, 200, 199, 0.0, 650).ticks.empty());
}

TEST(BorderTraceCalibration, TracesBar)
{
    // Uncalibrated: 50 pixels, a tick every 5.
    CalibBar b = TracesCalibBar(false, 0, 0.0, 1.0, 790, 650, 40, 40);
    EXPECT_EQ(b.x0, 770);
    EXPECT_EQ(b.y0, 40);
    EXPECT_EQ(b.y1, 90);
    EXPECT_EQ(b.label, "50px");
    EXPECT_EQ(b.ticks, (std::vector<int32_t>{40, 45, 50, 55, 60, 65, 70, 75, 80, 85, 90}));
    EXPECT_EQ(b.labelAt, QPoint(765, 65));
    b = TracesCalibBar(false, 0, 0.0, 2.0, 790, 650, 40, 40);
    EXPECT_EQ(b.y1, 140);
    EXPECT_EQ(b.ticks.size(), 11u);
    EXPECT_EQ(b.ticks[1], 50);

    // 10 mm over 200 pixels: 10 divisions of 20 pixels; 50 mm: a tick every 5 mm.
    b = TracesCalibBar(true, 200, 10.0, 1.0, 790, 650, 40, 40);
    EXPECT_EQ(b.label, "10 mm");
    EXPECT_EQ(b.ticks.size(), 11u);
    EXPECT_EQ(b.ticks[1], 60);
    b = TracesCalibBar(true, 200, 50.0, 1.0, 790, 650, 40, 40);
    EXPECT_EQ(b.ticks.size(), 11u);
    EXPECT_EQ(b.ticks[1], 60);
    // A step of 0 (4 mm rounds to 0): only the tick of division 0.
    b = TracesCalibBar(true, 200, 4.0, 1.0, 790, 650, 40, 40);
    EXPECT_EQ(b.ticks, (std::vector<int32_t>{40}));
    // Ticks closer than a pixel are not drawn; a huge millimetre count cannot run long.
    b = TracesCalibBar(true, 5, 10.0, 1.0, 790, 650, 40, 40);
    EXPECT_EQ(b.ticks, (std::vector<int32_t>{40}));
    b = TracesCalibBar(true, 20, 1e9, 1.0, 790, 650, 40, 40);
    EXPECT_LE(b.ticks.size(), 21u);
    b = TracesCalibBar(false, 0, 0.0, 1e9, 790, 650, 40, 40);
    EXPECT_LE(b.ticks.size(), 650u);
}

TEST(BorderTraceCalibration, FrameViewBar)
{
    CalibBar b = FrameViewCalibBar(true, 100, 10.0, 20, 20, 2.0, 30, 40);
    EXPECT_FALSE(b.traces);
    EXPECT_EQ(QPoint(b.x0, b.y0), QPoint(70, 80));
    EXPECT_EQ(QPoint(b.x1, b.y1), QPoint(170, 80));
    EXPECT_EQ(b.ticks.size(), 10u);
    EXPECT_EQ(b.ticks.front(), 80);
    EXPECT_EQ(b.ticks.back(), 170);
    b = FrameViewCalibBar(false, 100, 10.0, 20, 20, 1.0, 30, 40);
    EXPECT_EQ(QPoint(b.x1, b.y1), QPoint(50, 160));
    EXPECT_EQ(b.ticks.front(), 70);
    // Uncalibrated or ticks under a pixel apart: the bar without ticks.
    EXPECT_TRUE(FrameViewCalibBar(true, 0, 0.0, 20, 20, 1.0, 30, 40).ticks.empty());
    EXPECT_TRUE(FrameViewCalibBar(true, 100, 1e9, 20, 20, 1.0, 30, 40).ticks.empty());
}

TEST(BorderTraceLedRow, TheStaircaseKeepsToItsBandAtAnyCountAndAmplification)
{
    Geometry g = layoutGeometry(1, 720, 9000, 30);
    const int32_t top = 20, bottom = 37;
    struct Case {
        const char* what;
        int32_t before, after;  // the count of frames 1..49, and from frame 50
        double ledAmplf, amplF;
        int32_t rise;           // pixels from frame 49's step to frame 50's, upwards
    } cases[] = {
        {"a count rising by 100", 200, 300, 0.02, 1.0, 2},
        {"amplification 2 doubles the rise", 200, 300, 0.02, 2.0, 4},
        // Below the begin frame's count the step goes down, and stays in the band.
        {"a count falling by 100", 300, 200, 0.02, 1.0, -2},
        {"a lit marker of 900 pixels going dark", 900, 0, 0.02, 1.0, -17},
        // A rise taller than the band is shrunk to the band.
        {"a rise of 200 pixels", 0, 10000, 0.02, 1.0, 17},
        {"a negative amplification", 0, 10000, -0.02, 1.0, -17},
        {"no amplification", 0, 10000, 0.0, 1.0, 0},
        {"an amplification of infinity", 0, 10000, std::numeric_limits<double>::infinity(), 1.0, 17},
        {"an amplification that is no number", 0, 10000, std::numeric_limits<double>::quiet_NaN(), 1.0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Table1<int32_t> sync(300);
        for (int f = 0; f <= 300; ++f)
            sync.set(f, f < 50 ? c.before : c.after);
        const std::vector<QLine> lines = LedStaircase(g, sync, 100, c.ledAmplf, c.amplF, top, bottom);
        // Frames 2..100 are inside (x 31..129), two segments each; begin is at orgX, not drawn.
        ASSERT_EQ(lines.size(), 2u * 99);
        EXPECT_EQ(lines[0].x1(), 30);
        for (const QLine& l : lines) {
            EXPECT_GE(std::min(l.y1(), l.y2()), top);
            EXPECT_LE(std::max(l.y1(), l.y2()), bottom);
        }
        // The lowest step stands on the band's bottom.
        EXPECT_EQ(std::max(lines[2 * 47 + 1].y1(), lines[2 * 48 + 1].y1()), bottom);
        EXPECT_EQ(lines[2 * 47 + 1].y1() - lines[2 * 48 + 1].y1(), c.rise);
        EXPECT_EQ(lines[2 * 48 + 1], QLine(78, lines[2 * 48 + 1].y1(), 79, lines[2 * 48 + 1].y1()));
    }
    // A band with no room draws a flat line on its bottom.
    Table1<int32_t> sync(300);
    for (int f = 0; f <= 300; ++f)
        sync.set(f, f % 2 ? 900 : 0);
    for (const QLine& l : LedStaircase(g, sync, 100, 0.02, 1.0, 40, 38))
        EXPECT_TRUE(l.y1() == 38 && l.y2() == 38);
}

TEST(BorderMap, RangeGreyAndExtremes)
{
    SmallBuffer b;
    for (int f = 1; f <= 20; ++f)
        for (int n = 1; n <= 3; ++n)
            b.set(n, f, 100 + f + n, 300 - f, 150);
    Extremes e = CalcMaxMin(b.buf, 2, UpperBorder, 3, 1, 20, kMissedY);
    EXPECT_EQ(e.max, 123);
    EXPECT_EQ(e.min, 102);
    e = CalcMaxMin(b.buf, 2, Diameter, 3, 5, 5, kMissedY);
    EXPECT_EQ(e.max, 189);
    EXPECT_EQ(e.min, 187);
    // No trace or an empty range: the starting values.
    e = CalcMaxMin(b.buf, 2, UpperBorder, 0, 1, 20, kMissedY);
    EXPECT_EQ(e.max, -9999);
    EXPECT_EQ(e.min, 9999);
    e = CalcMaxMin(b.buf, 2, UpperBorder, 3, 20, 1, kMissedY);
    EXPECT_EQ(e.max, -9999);

    struct Range { int scan, kind, max, min; } ranges[] = {
        {1, 1, 300, 100}, {1, 3, 300, 100}, {2, 1, 200, 100}, {2, 2, 300, 200}, {2, 3, 200, 0}, {3, 2, 77, -5},
    };
    for (const Range& r : ranges) {
        GreyRange g;
        ASSERT_TRUE(AutomaticRange(r.scan, r.kind, 100, 300, Extremes{77, -5}, &g));
        EXPECT_EQ(g.max, r.max) << r.scan << " " << r.kind;
        EXPECT_EQ(g.min, r.min) << r.scan << " " << r.kind;
    }
    GreyRange kept{1, 2};
    EXPECT_FALSE(AutomaticRange(0, 1, 100, 300, Extremes{}, &kept));
    EXPECT_EQ(kept.max, 1);

    struct Grey { int v, max, min; bool invert; int g; } greys[] = {
        {100, 300, 100, false, 0},   {300, 300, 100, false, 255}, {180, 300, 100, false, 102},
        {100, 300, 100, true, 255},  {300, 300, 100, true, 0},    {180, 300, 100, true, 153},
        {50, 300, 100, false, 0},    {400, 300, 100, false, 255}, {400, 300, 100, true, 0},
        // equal ends: a threshold
        {150, 150, 150, false, 0},   {151, 150, 150, false, 255}, {149, 150, 150, true, 255},
        // crossed ends: the scale runs the other way
        {100, 100, 300, false, 255}, {300, 100, 300, false, 0},
        {std::numeric_limits<int32_t>::max(), 1, std::numeric_limits<int32_t>::min(), false, 255},
    };
    for (const Grey& c : greys)
        EXPECT_EQ(GreyOf(c.v, GreyRange{c.max, c.min}, c.invert), c.g) << c.v << " in " << c.min << ".." << c.max;
}

TEST(BorderMap, LayoutOfTheCells)
{
    // 53 traces, frames 1..101 on the layout's canvas: cells 7.2 wide, rows 10 high.
    MapLayout l = CalcMapLayout(790, 650, Margins{}, 1, 101, 53);
    EXPECT_EQ(l.cells, 101);
    EXPECT_EQ(l.rows, 53);
    EXPECT_DOUBLE_EQ(l.cw, 7.2);
    EXPECT_DOUBLE_EQ(l.rh, 10.0);
    EXPECT_EQ(l.LabelY(1), 60);
    EXPECT_EQ(l.RowTop(1), 50);
    EXPECT_EQ(l.RowTop(2), 60);
    EXPECT_EQ(l.RowTop(54), 580);
    // Frame f's cell starts where the traces put frame f, so the axis ticks fall on it.
    Geometry g = layoutGeometry(1, 100, 9000, 53);
    for (int f : {1, 2, 26, 51, 100})
        EXPECT_EQ(l.CellLeft(f - 1), g.XOfFrame(f)) << f;
    EXPECT_EQ(l.CellLeft(100), 750);
    EXPECT_EQ(l.left, 30);
    EXPECT_EQ(l.top, 50);
    EXPECT_EQ(l.height, 530);
    EXPECT_EQ(l.width, 727);

    // A few tall rows stay above the time axis (y 620): the first starts 40 below orgY.
    l = CalcMapLayout(790, 650, Margins{}, 1, 101, 3);
    EXPECT_EQ(l.top, 80);
    EXPECT_EQ(l.top + l.height, 610);
    // 720 traces still fill the plot, rows under a pixel each.
    l = CalcMapLayout(790, 650, Margins{}, 1, 9000, 720);
    EXPECT_GT(l.height, 520);
    EXPECT_LT(l.rh, 1.0);
    // Begin equal to end: one cell as wide as the plot; none for a reversed range or no traces.
    l = CalcMapLayout(790, 650, Margins{}, 5, 5, 10);
    EXPECT_EQ(l.cells, 1);
    EXPECT_DOUBLE_EQ(l.cw, 720.0);
    EXPECT_EQ(CalcMapLayout(790, 650, Margins{}, 9, 5, 10).cells, 0);
    EXPECT_EQ(CalcMapLayout(790, 650, Margins{}, 1, 5, 0).height, 0);
}

TEST(BorderMap, RenderedOneCellPerPixel)
{
    SmallBuffer b;
    for (int f = 1; f <= 20; ++f)
        for (int n = 1; n <= 3; ++n)
            b.set(n, f, 100 + 10 * f, 0);
    const GreyRange range{300, 100};
    QImage map = RenderMap(b.buf, 1, UpperBorder, 3, 1, 20, range, false, kMissedY);
    ASSERT_EQ(map.size(), QSize(20, 3));
    for (int n = 1; n <= 3; ++n)
        for (int f = 1; f <= 20; ++f) {
            const int g = GreyOf(100 + 10 * f, range, false);
            EXPECT_EQ(map.pixel(f - 1, n - 1), qRgb(g, g, g)) << n << " " << f;
        }
    EXPECT_EQ(qRed(map.pixel(7, 0)), 102);  // frame 8: 180
    map = RenderMap(b.buf, 1, UpperBorder, 3, 1, 20, range, true, kMissedY);
    EXPECT_EQ(qRed(map.pixel(7, 0)), 153);
    // A range far wider than any table, equal ends, begin = end, and nothing to render.
    map = RenderMap(b.buf, 1, UpperBorder, 3, 1, 20, GreyRange{2000000000, -2000000000}, false, kMissedY);
    EXPECT_EQ(qRed(map.pixel(0, 0)), 127);
    map = RenderMap(b.buf, 1, UpperBorder, 3, 1, 20, GreyRange{180, 180}, false, kMissedY);
    EXPECT_EQ(qRed(map.pixel(7, 0)), 0);
    EXPECT_EQ(qRed(map.pixel(8, 0)), 255);
    EXPECT_EQ(RenderMap(b.buf, 1, UpperBorder, 3, 4, 4, range, false, kMissedY).size(), QSize(1, 3));
    EXPECT_TRUE(RenderMap(b.buf, 1, UpperBorder, 0, 1, 20, range, false, kMissedY).isNull());
    EXPECT_TRUE(RenderMap(b.buf, 1, UpperBorder, 3, 20, 1, range, false, kMissedY).isNull());
}

TEST(BorderMarks, FindMaxAndMinInTheBracket)
{
    // Trace 4 around frame 111: 210 at the bracket's start (96), 180 at 105 and 107, 240 at 120.
    std::vector<int32_t> v(400, 200);
    v[96] = 210;
    v[105] = v[107] = 180;
    v[120] = 240;
    auto value = [&v](int32_t f) { return f >= 0 && f < int32_t(v.size()) ? v[f] : 0; };
    Extreme e = FindMax(value, 111, 30, 300);
    EXPECT_EQ(e.frame, 105);
    EXPECT_EQ(e.amplitude, 30);
    e = FindMin(value, 111, 30, 300);
    EXPECT_EQ(e.frame, 120);
    EXPECT_EQ(e.amplitude, -30);
    // The bracket is cut to frame 1 and to the end frame.
    v[1] = 50;
    EXPECT_EQ(FindMax(value, 5, 30, 300).frame, 1);
    v[119] = 10;
    EXPECT_EQ(FindMax(value, 111, 30, 118).frame, 105);
    // No frame in the bracket: none found.
    EXPECT_EQ(FindMax(value, 111, 30, 50).frame, -1);
    EXPECT_EQ(FindMin(value, -100, 10, 300).frame, -1);
}

TEST(BorderMarks, SteppingSkipsHiddenTracesAndGoesRoundOnce)
{
    std::set<int> hidden{3, 4};
    auto isHidden = [&hidden](int32_t n) { return hidden.count(n) > 0; };
    struct Step { int from, step, to; } steps[] = {
        {2, 1, 5}, {10, 1, 1}, {1, -1, 10}, {5, -1, 2}, {0, 1, 1}, {0, -1, 10},
    };
    for (const Step& s : steps)
        EXPECT_EQ(StepTrace(s.from, s.step, 1, 10, isHidden), s.to) << s.from << " " << s.step;
    hidden = {10, 1};
    EXPECT_EQ(StepTrace(9, 1, 1, 10, isHidden), 2);
    // Every trace hidden: the selection stays.
    hidden = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(StepTrace(6, 1, 1, 10, isHidden), 6);
    EXPECT_EQ(StepTrace(6, -1, 1, 10, isHidden), 6);
    // No traces at all.
    EXPECT_EQ(StepTrace(1, 1, 1, 0, isHidden), 1);
}

TEST(BorderMarks, TableAppendDeleteAndShow)
{
    Table2<double> marks(2500, 10);
    int32_t count = 0;
    ASSERT_TRUE(AppendMark(marks, count, 2, 4, 105, 30, 1));
    EXPECT_EQ(count, 1);
    EXPECT_EQ(marks(1, MarkRow::State), 1.0);
    EXPECT_EQ(marks(1, MarkRow::Kind), 2.0);
    EXPECT_EQ(marks(1, MarkRow::Trace), 4.0);
    EXPECT_EQ(marks(1, MarkRow::Frame), 105.0);
    EXPECT_EQ(marks(1, MarkRow::Amplitude), 30.0);
    EXPECT_EQ(marks(1, MarkRow::BorderKind), 1.0);

    // Trace 4 at frames 96, 100, 104, 105, 109 (type 3 for one); trace 5 at 100.
    AppendMark(marks, count, 1, 4, 96, 0, 1);
    AppendMark(marks, count, 1, 4, 100, 0, 3);
    AppendMark(marks, count, 1, 4, 104, 0, 1);
    AppendMark(marks, count, 1, 4, 109, 0, 1);
    AppendMark(marks, count, 1, 5, 100, 0, 1);
    EXPECT_EQ(VisibleMarks(marks, count, 4, 1), (std::vector<int32_t>{1, 2, 4, 5}));
    EXPECT_EQ(VisibleMarks(marks, count, 4, 3), (std::vector<int32_t>{3}));

    // Within 4 frames of 100, whatever the type; 96 and 104 are in, 105 out.
    EXPECT_EQ(DeleteMarksNear(marks, count, 4, 100), 3);
    EXPECT_EQ(VisibleMarks(marks, count, 4, 1), (std::vector<int32_t>{1, 5}));
    EXPECT_EQ(marks(6, MarkRow::State), 1.0);
    // Again at the same place: the deleted rows count again, and stay deleted.
    EXPECT_EQ(DeleteMarksNear(marks, count, 4, 100), 3);
    EXPECT_EQ(DeleteMarksNear(marks, count, 4, 50), 0);
    EXPECT_EQ(DeleteTraceMarks(marks, count, 4), 5);
    EXPECT_TRUE(VisibleMarks(marks, count, 4, 1).empty());
    EXPECT_EQ(VisibleMarks(marks, count, 5, 1), (std::vector<int32_t>{6}));
    EXPECT_EQ(count, 6);
    // A frame near the Int32 limit does not overflow the window of 5.
    EXPECT_EQ(DeleteMarksNear(marks, count, 5, std::numeric_limits<int32_t>::max()), 0);

    // A full table refuses and writes nothing past it.
    count = 2499;
    EXPECT_TRUE(AppendMark(marks, count, 1, 7, 8, 9, 1));
    EXPECT_EQ(count, 2500);
    EXPECT_FALSE(AppendMark(marks, count, 1, 7, 8, 9, 1));
    EXPECT_EQ(count, 2500);
    count = 99999;  // a count beyond the table from elsewhere
    EXPECT_FALSE(AppendMark(marks, count, 1, 7, 8, 9, 1));
    EXPECT_EQ(DeleteTraceMarks(marks, count, 7), 1);
}
