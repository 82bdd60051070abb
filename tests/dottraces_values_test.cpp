// The dot traces' numbers without a window: samples of every trace kind from a small
// synthetic dot buffer, the plot geometry, the time axis, the calibration bars, the LED
// row, the bracket search and the stepping of the selected row.
#include "analysis/dot_traces.h"
#include "platform/numbers.h"
#include "support/round_ticks.h"

#include <QImage>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace DotTraces;

namespace {

// Dots 0..10 over frames 0..300: enough for every case here.
struct Dots {
    Table2<int32_t> x{10, 300};
    Table2<int32_t> y{10, 300};
    Positions p() const { return {x, y}; }
    // Dot d stands still at (px, py) over frames 1..last.
    void still(int d, int px, int py, int last = 300)
    {
        for (int f = 1; f <= last; ++f) {
            x.set(d, f, px);
            y.set(d, f, py);
        }
    }
};

// The canvas's plot at its opening settings: 790 x 650, margins 20/40, 40 right and below.
Geometry canvasGeometry(int32_t begin, int32_t window, int32_t total, int32_t range)
{
    const Scales s = CalcDotScales(begin, window, total, 790, 650, 20, 40, 40, 40, range);
    Geometry g;
    g.canvasSizeX = s.canvasSizeX;
    g.traceScaleX = s.traceScaleX;
    g.traceScaleY = s.traceScaleY;
    g.beginFrame = begin;
    return g;
}

} // namespace

TEST(DotTraceValues, EverySampleIsAChangeSinceTheBeginFrame)
{
    Dots d;
    d.still(1, 100, 50);
    d.still(2, 200, 80);
    d.still(5, 150, 60);
    // Frame 40: dot 1 moved 3 right and 4 down; dot 2 moved 6 right, dot 5 2 right.
    d.x.set(1, 40, 103);
    d.y.set(1, 40, 54);
    d.x.set(2, 40, 206);
    d.x.set(5, 40, 152);
    // Frame 60: dot 1 lost (no position).
    d.x.set(1, 60, 0);
    d.y.set(1, 60, 0);

    Table2<int32_t> buf(kLastRow, 9002, TableRows::OnFirstWrite);
    struct Case { int32_t kind, a, b, at40, at60; } cases[] = {
        {Horizontal, 1, 0, 3, -100},    {Vertical, 1, 0, 4, -50},    {Absolute, 1, 0, 5, 111},
        {HorizontalDist, 2, 5, 4, 0},   {VerticalDist, 2, 5, 0, 0},  {AbsoluteDist, 2, 5, 4, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FillDotTrace(buf, 3, c.kind, c.a, c.b, d.p(), 1, 100), 100) << c.kind;
        EXPECT_EQ(buf(3, 1), 0) << c.kind;
        EXPECT_EQ(buf(3, 40), c.at40) << c.kind;
        EXPECT_EQ(buf(3, 60), c.at60) << c.kind;
        EXPECT_EQ(buf(3, 100), 0) << c.kind;
    }
    // Sample s is frame begin + s - 1.
    FillDotTrace(buf, 4, Horizontal, 1, 0, d.p(), 31, 100);
    EXPECT_EQ(buf(4, 10), 3);
    EXPECT_EQ(buf(4, 70), 0);
}

TEST(DotTraceValues, FillsOutsideTheDataGiveNoSamplesAndNoFaults)
{
    Dots d;
    d.still(1, 10, 10);
    Table2<int32_t> buf(kLastRow, 9002, TableRows::OnFirstWrite);
    buf.set(2, 1, 77);
    // A begin frame after the last tracked frame, or no run yet.
    EXPECT_EQ(FillDotTrace(buf, 2, Horizontal, 1, 0, d.p(), 101, 100), 0);
    EXPECT_EQ(FillDotTrace(buf, 2, Horizontal, 1, 0, d.p(), 1, 0), 0);
    EXPECT_EQ(buf(2, 1), 77);
    // Rows and dots beyond the tables, frames beyond the buffers: read as no position.
    EXPECT_EQ(FillDotTrace(buf, kLastRow + 1, Horizontal, 1, 0, d.p(), 1, 100), 100);
    EXPECT_EQ(FillDotTrace(buf, 2, Horizontal, 999, 0, d.p(), 1, 9002), 9002);
    EXPECT_EQ(buf(2, 9002), 0);
    // A fill of more frames than the buffer holds counts them all; the buffer keeps its own.
    EXPECT_EQ(SampleCount(0, 20000), 20001);
    EXPECT_EQ(FillDotTrace(buf, 2, Horizontal, 1, 0, d.p(), 1, 20000), 20000);
    EXPECT_EQ(buf(2, 9003), 0);  // past the buffer
    // Positions at the ends of the Int32 range saturate instead of overflowing.
    d.x.set(1, 1, std::numeric_limits<int32_t>::max());
    d.x.set(1, 2, std::numeric_limits<int32_t>::min());
    FillDotTrace(buf, 2, Horizontal, 1, 0, d.p(), 1, 2);
    EXPECT_EQ(buf(2, 2), std::numeric_limits<int32_t>::min());
    FillDotTrace(buf, 2, Absolute, 1, 0, d.p(), 1, 2);
    EXPECT_EQ(buf(2, 2), std::numeric_limits<int32_t>::max());
}

TEST(DotTraceValues, ChainRowsAddOneLinkAtATimeAndIgnoreAShiftOfTheWhole)
{
    Dots d;
    // Chain 4-7-9-10; each member wanders on its own path.
    const int members[] = {4, 7, 9, 10};
    for (int f = 1; f <= 120; ++f)
        for (int i = 0; i < 4; ++i) {
            d.x.set(members[i], f, 50 * i + (f * (i + 1)) % 7);
            d.y.set(members[i], f, 40 + (f * (3 - i)) % 5);
        }
    Table1<int32_t> chain(50);
    chain.set(0, 3);
    for (int i = 0; i < 4; ++i)
        chain.set(i + 1, members[i]);

    Table2<int32_t> buf(kLastRow, 9002, TableRows::OnFirstWrite);
    for (int row = 1; row <= 3; ++row)
        EXPECT_EQ(FillRelativeChain(buf, row, chain, d.p(), 1, 120), 120);
    for (int s = 1; s <= 120; ++s) {
        const int f = s;
        const double ldx = (d.x(9, f) - d.x(10, f)) - (d.x(9, 1) - d.x(10, 1));
        const double ldy = (d.y(9, f) - d.y(10, f)) - (d.y(9, 1) - d.y(10, 1));
        ASSERT_EQ(buf(3, s), int32_t(buf(2, s) + std::sqrt(ldx * ldx + ldy * ldy))) << s;
    }
    EXPECT_EQ(buf(1, 1), 0);

    // Filled again, and from a later begin frame: each row is summed from link 1 anew.
    Table2<int32_t> again(kLastRow, 9002, TableRows::OnFirstWrite);
    for (int pass = 0; pass < 2; ++pass)
        for (int row = 1; row <= 3; ++row)
            FillRelativeChain(again, row, chain, d.p(), 1, 120);
    for (int s = 1; s <= 120; ++s)
        ASSERT_EQ(again(3, s), buf(3, s));
    FillRelativeChain(again, 3, chain, d.p(), 21, 120);
    FillRelativeChain(again, 3, chain, d.p(), 21, 120);
    EXPECT_EQ(again(3, 1), 0);

    // The whole chain moved by the same amount: every row stays 0.
    Dots shifted;
    for (int f = 1; f <= 50; ++f)
        for (int i = 0; i < 4; ++i) {
            shifted.x.set(members[i], f, 30 * i + f);
            shifted.y.set(members[i], f, 20 - f / 3);
        }
    FillRelativeChain(buf, 3, chain, shifted.p(), 1, 50);
    for (int s = 1; s <= 50; ++s)
        ASSERT_EQ(buf(3, s), 0);
}

TEST(DotTraceValues, RowsFollowTheKindAndStayWithinTheBuffer)
{
    struct Case { int32_t kind, dots, pairs, links; Rows rows; } cases[] = {
        {Horizontal, 5, 3, 2, {1, 5, 5}},        {Absolute, 0, 3, 2, {1, 0, 0}},
        {HorizontalDist, 5, 3, 2, {1, 3, 3}},    {AbsoluteDist, 5, 0, 2, {1, 0, 0}},
        {Chain, 5, 3, 2, {1, 2, 2}},             {Chain, 5, 3, 0, {1, 0, 0}},
        {Vertical, 251, 0, 0, {1, 250, 250}},    {Vertical, -4, 0, 0, {1, 0, 0}},
        {VerticalDist, 5, 999, 0, {1, 250, 250}},
    };
    for (const Case& c : cases) {
        const Rows r = RowsFor(c.kind, 1, c.dots, c.pairs, c.links);
        EXPECT_EQ(r.start, c.rows.start) << c.kind << " " << c.dots;
        EXPECT_EQ(r.stop, c.rows.stop) << c.kind << " " << c.dots;
        EXPECT_EQ(r.range, c.rows.range) << c.kind << " " << c.dots;
    }
}

TEST(DotTraceGeometry, ScalesCutTheWindowAtTheLastFrameAndKeepItCut)
{
    // A video of 731 frames, opened at 731: the window ends at the last frame.
    Scales s = CalcDotScales(1, 731, 731, 790, 650, 20, 40, 40, 40, 5);
    EXPECT_EQ(s.endFrame, 731);
    EXPECT_EQ(s.windowFrames, 730);
    EXPECT_EQ(s.canvasSizeX, 730);
    EXPECT_DOUBLE_EQ(s.traceScaleX, 1.0);
    EXPECT_EQ(s.canvasSizeY, 570);
    EXPECT_EQ(s.traceScaleY, 114);

    // Begin 100: 631 frames, and still 631 once the begin frame is back at 1.
    s = CalcDotScales(100, 731, 731, 790, 650, 20, 40, 40, 40, 5);
    EXPECT_EQ(s.windowFrames, 631);
    s = CalcDotScales(1, s.windowFrames, 731, 790, 650, 20, 40, 40, 40, 5);
    EXPECT_EQ(s.windowFrames, 631);
    EXPECT_EQ(s.endFrame, 632);

    // A begin frame after the last one makes the window negative; no rows, no bands.
    s = CalcDotScales(800, 731, 731, 790, 650, 20, 40, 40, 40, 0);
    EXPECT_EQ(s.windowFrames, -69);
    EXPECT_LT(s.traceScaleX, 0);
    EXPECT_EQ(s.traceScaleY, 0);
    // Sums beyond the Int32 range are cut, not wrapped.
    s = CalcDotScales(std::numeric_limits<int32_t>::max(), 9000, 9000, 790, 650, 20, 40, 40, 40, 1);
    EXPECT_EQ(s.endFrame, 9000);
    EXPECT_LT(s.windowFrames, 0);
}

TEST(DotTraceGeometry, SamplesFramesAndBaseLinesLieWhereTheScalesPutThem)
{
    Geometry g = canvasGeometry(1, 731, 731, 5);
    for (int s : {1, 100, 729})
        EXPECT_EQ(g.sampleX(s), 20 + s);
    EXPECT_TRUE(g.insideX(g.sampleX(729)));
    EXPECT_FALSE(g.insideX(g.sampleX(730)));
    EXPECT_FALSE(g.insideX(g.sampleX(731)));
    EXPECT_FALSE(g.insideX(20));
    EXPECT_EQ(g.frameAt(120), 100);
    EXPECT_EQ(g.markX(100), 120);
    EXPECT_EQ(g.axisX(100), 119);
    const int bases[] = {97, 211, 325, 439, 553};
    for (int n = 1; n <= 5; ++n)
        EXPECT_EQ(g.baseY(n), bases[n - 1]);
    EXPECT_EQ(g.sampleY(211, -10, 2.0), 191);
    // Vertical zoom doubles the distances between base lines but not the samples.
    g.zoomY = 2.0;
    EXPECT_EQ(g.baseY(2) - g.baseY(1), 2 * 114);
    EXPECT_EQ(g.sampleY(g.baseY(2), 10, 1.0) - g.baseY(2), 10);
    // Horizontal zoom and scroll move samples and frames together.
    g.zoomY = 1.0;
    g.zoomX = 2.0;
    g.offsetX = 100;
    EXPECT_EQ(g.sampleX(100), 120);
    EXPECT_EQ(g.frameAt(120), 100);
    EXPECT_EQ(g.markX(100), 120);

    // Reference line: 2 s at 25 fps is frame 51 (frame 1 is at 0 s), one sample right of
    // where 2 s was when frame n stood at n / rate.
    g = canvasGeometry(1, 731, 731, 5);
    EXPECT_EQ(g.referenceX(2.0, 25.0), 70);
    EXPECT_EQ(g.referenceX(0.0, 25.0), 20);
    EXPECT_LT(g.referenceX(-1.0, 25.0), 20);

    // The pointer over a row: amplitudes count upwards, divided by the amplification.
    EXPECT_DOUBLE_EQ(g.amplitudeAt(1, 97 - 20, 2.0), 10.0);
    EXPECT_DOUBLE_EQ(g.amplitudeAt(1, 97 + 7, 1.0), -7.0);
    EXPECT_EQ(AutoTraceRow(g, 100, false), 1);
    EXPECT_EQ(AutoTraceRow(g, 270, false), 3);
    EXPECT_EQ(AutoTraceRow(g, 20, true), 0);
    EXPECT_EQ(AutoTraceRow(g, 20, false), 1);
    // 30 frames at half a frame per pixel.
    g.traceScaleX = 0.5;
    EXPECT_EQ(g.bracketWidth(30), 60);
}

TEST(DotTraceGeometry, DegenerateScalesGiveDefinedNumbers)
{
    // No rows: the LED row's base line is the top margin.
    Geometry g = canvasGeometry(1, 100, 100, 0);
    EXPECT_EQ(g.baseY(0), 40);
    EXPECT_GE(AutoTraceRow(g, 300, true), 0);
    // A window of no frames, a zero zoom, a zero amplification: nothing undefined.
    g = canvasGeometry(100, 0, 100, 3);
    EXPECT_DOUBLE_EQ(g.traceScaleX, 0.0);
    EXPECT_FALSE(g.insideX(g.sampleX(1)));
    g.zoomX = 0.0;
    g.zoomY = 0.0;
    g.frameAt(400);
    g.rowAt(400);
    g.markX(5);
    g.bracketWidth(30);
    EXPECT_DOUBLE_EQ(g.amplitudeAt(1, 300, 1.0), 0.0);
    g.zoomY = 1.0;
    EXPECT_DOUBLE_EQ(g.amplitudeAt(1, 300, 0.0), 0.0);
    g.traceScaleX = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(g.sampleX(3), 0);
}

TEST(DotTraceGeometry, TimeAxisStepsAndLabels)
{
    Geometry g = canvasGeometry(1, 1000, 1000, 3);
    TimeAxis a = CalcTimeAxis(g, 1, 1000, 999, 650, 25.0);
    EXPECT_EQ(a.y0, 620);
    EXPECT_EQ(a.beginMarkX, 19);
    EXPECT_EQ(a.lineTo, 750);
    // Round times from 0 s, as far apart as labels need (1000 frames over 730 pixels: 5 s);
    // each tick stands where the frame at its time does, every second one from 0 s with
    // that frame's number.
    EXPECT_EQ(a.stepSeconds, 5.0);
    ASSERT_EQ(a.ticks.size(), 8u);
    EXPECT_EQ(a.ticks[0].seconds, 0.0);
    EXPECT_EQ(a.ticks[0].frame, 1);
    EXPECT_EQ(a.ticks[0].x, g.axisX(1));
    EXPECT_TRUE(a.ticks[0].frameLabel);
    EXPECT_EQ(a.ticks[1].seconds, 5.0);
    EXPECT_EQ(a.ticks[1].frame, 126);
    EXPECT_EQ(a.ticks[1].x, g.axisX(126));
    EXPECT_FALSE(a.ticks[1].frameLabel);
    EXPECT_EQ(a.ticks.back().seconds, 35.0);

    // Zoomed in, finer round steps; zoomed out, coarser; never a step that is not round.
    struct Case { double zoom; double step; } cases[] = {{1.0, 5.0}, {2.0, 2.0}, {8.0, 0.5}, {0.25, 10.0}};
    for (const Case& c : cases) {
        g.zoomX = c.zoom;
        EXPECT_EQ(CalcTimeAxis(g, 1, 1000, 999, 650, 25.0).stepSeconds, c.step) << c.zoom;
    }

    // Begin 25: the ticks start at the first round time after frame 25's 0.96 s.
    g = canvasGeometry(25, 1000, 1000, 3);
    a = CalcTimeAxis(g, 25, 1000, 975, 650, 25.0);
    EXPECT_EQ(a.ticks[0].seconds, 5.0);

    // Scrolled: the begin mark and ticks move with the traces; the line stays put.
    g = canvasGeometry(1, 1000, 1000, 3);
    g.zoomX = 2.0;
    g.offsetX = 100;
    a = CalcTimeAxis(g, 1, 1000, 999, 650, 25.0);
    EXPECT_EQ(a.beginMarkX, 20 - 101);
    EXPECT_EQ(a.lineTo, 750);
    EXPECT_EQ(a.ticks[1].x, g.axisX(51));

    // No frames to mark, and a rate of 0: no ticks, no fault.
    EXPECT_TRUE(CalcTimeAxis(g, 10, 5, -5, 650, 25.0).ticks.empty());
    EXPECT_TRUE(CalcTimeAxis(g, 1, 100, 99, 650, 0.0).ticks.empty());
}

// At any rate the seconds of a tick are a round time with at most 3 decimals: at 25 fps
// frame multiples read 0.96, 1.96 s and at 30 fps 0.8, 1.633333 s.
TEST(DotTraceGeometry, TimeTicksAreRoundAtAnyRate)
{
    for (double fps : {25.0, 30.0, 29.97, 59.94, 600.0, 7.5}) {
        for (double zoom : {0.5, 1.0, 3.0, 8.0}) {
            Geometry g = canvasGeometry(1, 1000, 1000, 3);
            g.zoomX = zoom;
            const TimeAxis a = CalcTimeAxis(g, 1, 1000, 999, 650, fps);
            ASSERT_FALSE(a.ticks.empty()) << fps << " " << zoom;
            ExpectRoundTicks(a, fps);
            for (size_t i = 1; i < a.ticks.size(); ++i)
                EXPECT_GE(a.ticks[i].x - a.ticks[i - 1].x, 39) << fps << " " << zoom;
        }
    }
}

TEST(DotTraceGeometry, TraceCalibrationBar)
{
    // Uncalibrated on the 790-pixel canvas: 50 pixels of value at 770.
    CalibBar bar = TraceCalibBar(790, 650, 40, 40, 1.0, 0, 0.0, false);
    EXPECT_EQ(bar.x0, 770);
    EXPECT_EQ(bar.y0, 40);
    EXPECT_EQ(bar.y1, 90);
    ASSERT_EQ(bar.divisions.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(bar.divisions[i].pos, 40 + 10 * int(i));
        EXPECT_TRUE(bar.divisions[i].isLong);
    }
    EXPECT_EQ(bar.label, "50px");
    EXPECT_EQ(bar.labelX, 765);
    EXPECT_EQ(bar.labelY, 65);

    // 100 pixels = 10 mm at amplification 2: 200 pixels, a division per millimetre.
    bar = TraceCalibBar(790, 650, 40, 40, 2.0, 100, 10.0, true);
    EXPECT_EQ(bar.y1, 240);
    ASSERT_EQ(bar.divisions.size(), 11u);
    for (size_t i = 0; i < 11; ++i) {
        EXPECT_EQ(bar.divisions[i].pos, 40 + 20 * int(i));
        EXPECT_EQ(bar.divisions[i].isLong, i == 0 || i == 10);
    }
    EXPECT_EQ(bar.label, "10 mm");

    // Zero calibration while the flag is set: the uncalibrated bar.
    EXPECT_EQ(TraceCalibBar(790, 650, 40, 40, 1.0, 100, 0.0, true).label, "50px");
    EXPECT_EQ(TraceCalibBar(790, 650, 40, 40, 1.0, 0, 10.0, true).label, "50px");
    // Divisions closer than a pixel are left out; a huge bar stops at the picture's edge.
    EXPECT_TRUE(TraceCalibBar(790, 650, 40, 40, 1.0, 10, 1e9, true).divisions.empty());
    EXPECT_TRUE(TraceCalibBar(790, 650, 40, 40, 0.05, 0, 0.0, false).divisions.empty());
    EXPECT_LE(TraceCalibBar(790, 650, 40, 40, 1e6, 100, 1e6, true).divisions.size(), 700u);
}

TEST(DotTraceGeometry, PatternCalibrationBar)
{
    QImage picture(790, 650, QImage::Format_RGB32);
    Graphics g(&picture);
    // Uncalibrated with no millimetres: 50 pixels, end marks only.
    CalibBar bar = PatternCalibBar(g, 20, 40, 1.0, 20, 20, true, 0, 0.0, false);
    EXPECT_EQ(bar.x0, 40);
    EXPECT_EQ(bar.y0, 60);
    EXPECT_EQ(bar.x1, 90);
    EXPECT_TRUE(bar.divisions.empty());
    EXPECT_EQ(bar.label, "50px");
    EXPECT_FALSE(bar.rotated);
    // Frame zoom 2 doubles the origin's distance from the frame corner, not the length.
    bar = PatternCalibBar(g, 20, 40, 2.0, 20, 20, false, 100, 10.0, true);
    EXPECT_EQ(bar.x0, 60);
    EXPECT_EQ(bar.y0, 80);
    EXPECT_EQ(bar.y1, 180);
    ASSERT_EQ(bar.divisions.size(), 10u);
    EXPECT_EQ(bar.divisions.front().pos, 90);
    EXPECT_TRUE(bar.divisions.back().isLong);
    EXPECT_TRUE(bar.rotated);
    // The divisions follow the millimetres even uncalibrated.
    EXPECT_EQ(PatternCalibBar(g, 20, 40, 1.0, 20, 20, true, 0, 5.0, false).divisions.size(), 5u);
}

TEST(DotTraceGeometry, LedRowRisesWithTheMarkerCountInItsBand)
{
    QImage picture(790, 650, QImage::Format_RGB32);
    Graphics g(&picture);
    const Geometry geo = canvasGeometry(1, 200, 300, 3);
    const auto inkRows = [&picture](int x) {
        std::vector<int> rows;
        for (int y = 0; y < picture.height(); ++y)
            if (picture.pixel(x, y) == qRgb(0, 0, 0))
                rows.push_back(y);
        return rows;
    };
    // A constant count draws a flat line along the band's bottom.
    Table1<int32_t> sync(300);
    for (int f = 0; f <= 300; ++f)
        sync.set(f, 500);
    picture.fill(Qt::white);
    DrawLedRow(g, geo, sync, 1, 200, 0, 0.02, 1.0, 20, 37);
    EXPECT_EQ(inkRows(100), std::vector<int>{37});
    // Counts below and above the begin frame's, far more than the band holds: the
    // staircase stays in the band, lowest on its bottom, highest on its top.
    for (int f = 0; f <= 300; ++f)
        sync.set(f, f < 100 ? 500 : f < 150 ? 0 : 5000);
    picture.fill(Qt::white);
    DrawLedRow(g, geo, sync, 1, 200, 0, 0.02, 1.0, 20, 37);
    EXPECT_EQ(inkRows(geo.ledX(120, 0) - 1), std::vector<int>{37});
    EXPECT_EQ(inkRows(geo.ledX(170, 0) - 1), std::vector<int>{20});
    for (int x = geo.orgX + 1; x < geo.orgX + geo.canvasSizeX; ++x)
        for (int y : inkRows(x))
            ASSERT_TRUE(y >= 20 && y <= 37) << x << ", " << y;
    // Frames beyond the table end the staircase quietly.
    DrawLedRow(g, geo, sync, 1, 100000, 0, 0.02, 1.0, 20, 37);
}

TEST(DotTraceSearch, BracketFindsTheFirstExtremeWithinTheFilledFrames)
{
    Table2<int32_t> buf(kLastRow, 9002, TableRows::OnFirstWrite);
    // Begin frame 101: sample s is frame 100 + s. Samples 3, -7, 5, -7 at frames 148..151.
    const int values[] = {3, -7, 5, -7};
    for (int i = 0; i < 4; ++i)
        buf.set(2, 48 + i, values[i]);
    Extreme e = FindMax(buf, 2, 150, 30, 101, 300);
    EXPECT_EQ(e.frame, 149);
    EXPECT_EQ(e.value, -7);
    e = FindMin(buf, 2, 150, 30, 101, 300);
    EXPECT_EQ(e.frame, 150);
    EXPECT_EQ(e.value, 5);
    // The bracket covers frames 135..165 only.
    buf.set(2, 34, -50);
    buf.set(2, 66, -50);
    EXPECT_EQ(FindMax(buf, 2, 150, 30, 101, 300).frame, 149);
    buf.set(2, 35, -50);
    EXPECT_EQ(FindMax(buf, 2, 150, 30, 101, 300).frame, 135);
    // Cut at the last filled frame; a bracket wholly after it finds nothing.
    EXPECT_EQ(FindMin(buf, 2, 150, 30, 101, 149).frame, 148);
    EXPECT_EQ(FindMax(buf, 2, 400, 30, 101, 300).frame, -1);
    EXPECT_EQ(FindMax(buf, 2, std::numeric_limits<int32_t>::max(), 30, 101, 300).frame, -1);
    // Samples of any size are found.
    buf.set(2, 140, 1000000);
    EXPECT_EQ(FindMin(buf, 2, 240, 10, 101, 300).value, 1000000);
}

TEST(DotTraceRows, SteppingSkipsHiddenRowsAndGoesRoundOnce)
{
    Table1<bool> hidden(kLastRow);
    struct Case { std::vector<int> hiddenRows; int current, step, low, high, expected; } cases[] = {
        {{}, 3, +1, 1, 3, 1},          {{}, 1, -1, 1, 3, 3},
        {{}, 3, +1, 0, 3, 0},          {{}, 0, -1, 0, 3, 3},
        {{2, 3}, 1, +1, 1, 5, 4},      {{2, 3}, 4, -1, 1, 5, 1},
        {{5, 1}, 4, +1, 1, 5, 2},      {{0}, 3, +1, 0, 3, 1},
        {{1, 2, 3}, 2, +1, 1, 3, 2},   {{}, 1, +1, 1, 0, 1},
        {{}, 249, +1, 1, 400, 250},    {{}, 250, +1, 1, 400, 1},
        {{1}, 7, +1, 1, 5, 2},
    };
    for (const Case& c : cases) {
        hidden.clearAll();
        for (int r : c.hiddenRows)
            hidden.set(r, true);
        EXPECT_EQ(NextVisibleRow(c.current, c.step, c.low, c.high, hidden), c.expected)
            << c.current << " step " << c.step << " in " << c.low << ".." << c.high;
    }
}

TEST(DotTraceTexts, HeadersLabelsAndReadOuts)
{
    EXPECT_EQ(HeaderText(Horizontal, "p.txt", "c.txt"), "Horizontal Displacements");
    EXPECT_EQ(HeaderText(Vertical, "p.txt", "c.txt"), "Vertical Displacements");
    EXPECT_EQ(HeaderText(Absolute, "p.txt", "c.txt"), "Absolute Displacements");
    EXPECT_EQ(HeaderText(HorizontalDist, "p.txt", "c.txt"), "Horizontal Distances  (p.txt)");
    EXPECT_EQ(HeaderText(VerticalDist, "p.txt", "c.txt"), "Vertical Distances  (p.txt)");
    EXPECT_EQ(HeaderText(AbsoluteDist, "p.txt", "c.txt"), "Absolute Distances  (p.txt)");
    EXPECT_EQ(HeaderText(Chain, "p.txt", "c.txt"), "Relative Chain  (c.txt)");

    Table2<int32_t> list(50, 2);
    list.set(2, 1, 2);
    list.set(2, 2, 3);
    Table1<int32_t> chain(50);
    const int members[] = {3, 4, 7, 9, 12};
    for (int i = 0; i < 5; ++i)
        chain.set(i, members[i]);
    EXPECT_EQ(RowLabelFor(Vertical, 7, list, chain).text, "7");
    EXPECT_EQ(RowLabelFor(Vertical, 7, list, chain).dx, -15);
    EXPECT_EQ(RowLabelFor(AbsoluteDist, 2, list, chain).text, "2-3");
    EXPECT_EQ(RowLabelFor(AbsoluteDist, 2, list, chain).dx, -45);
    EXPECT_EQ(RowLabelFor(Chain, 1, list, chain).text, "4-7");
    EXPECT_EQ(RowLabelFor(Chain, 3, list, chain).text, "4-12");

    const double ppm = PixelsPerMillimetre(true, 50, 10.0);
    EXPECT_DOUBLE_EQ(ppm, 5.0);
    EXPECT_EQ(AmplitudeText(12.5, ppm), "2.5 mm");
    EXPECT_EQ(AmplitudeText(-12.5, ppm), "-2.5 mm");
    EXPECT_EQ(AmplitudeText(12.5, 0.0), "12.5 px");
    EXPECT_DOUBLE_EQ(PixelsPerMillimetre(false, 50, 10.0), 0.0);
    EXPECT_DOUBLE_EQ(PixelsPerMillimetre(true, 50, 0.0), 0.0);

    EXPECT_EQ(MarkY(200, 12.0, 1, 3, 40), 188);
    EXPECT_EQ(MarkY(200, 12.0, 2, 3, 40), 200);
    EXPECT_EQ(MarkY(200, 12.0, 2, 0, 37), 37);
}

TEST(DotTracePattern, PointerFindsTheNumberLabel)
{
    Dots d;
    d.x.set(3, 1, 100);
    d.y.set(3, 1, 80);
    EXPECT_EQ(PatternLabelPos(3, d.p(), 1, 20, 40), QPoint(100, 100));
    for (int x : {93, 100, 114})
        EXPECT_EQ(DotUnderPointer(x, 95, 20, 40, 5, d.p(), 1), 3) << x;
    for (int y : {86, 107})
        EXPECT_EQ(DotUnderPointer(100, y, 20, 40, 5, d.p(), 1), 3) << y;
    for (auto [x, y] : {std::pair{92, 95}, {115, 95}, {100, 85}, {100, 108}})
        EXPECT_EQ(DotUnderPointer(x, y, 20, 40, 5, d.p(), 1), 0) << x << "," << y;
    // Of two dots under the pointer the higher number wins; dots beyond the count are not tried.
    d.x.set(4, 1, 102);
    d.y.set(4, 1, 82);
    EXPECT_EQ(DotUnderPointer(100, 95, 20, 40, 5, d.p(), 1), 4);
    EXPECT_EQ(DotUnderPointer(100, 95, 20, 40, 3, d.p(), 1), 3);
    EXPECT_EQ(DotUnderPointer(100, 95, 20, 40, 100000, d.p(), 1), 4);
}

TEST(DotTraceDrawing, TracesMarksAndPathsLandOnTheirPixels)
{
    QImage picture(790, 650, QImage::Format_RGB32);
    picture.fill(Qt::white);
    Graphics g(&picture);
    Table2<int32_t> buf(kLastRow, 9002, TableRows::OnFirstWrite);
    for (int s = 1; s <= 731; ++s)
        buf.set(1, s, (s % 40) - 20);
    const Geometry geo = canvasGeometry(1, 731, 731, 5);
    g.ForeColor = RGB(255, 0, 0);
    DrawTraceRow(g, geo, buf, 1, 731, 1.0, 0);
    for (int s : {10, 100, 729})
        EXPECT_EQ(picture.pixel(20 + s, 97 + (s % 40) - 20), qRgb(255, 0, 0)) << s;
    // Nothing at or right of the plot area's edge.
    for (int y = 0; y < 650; ++y)
        ASSERT_EQ(picture.pixel(750, y), qRgb(255, 255, 255)) << y;

    // A maximum mark: tick, oval hanging from its top, labels to the right.
    MarkStyle style;
    DrawMark(g, 400, 300, 100, 7.0, 2, RGB(0, 0, 255), style);
    EXPECT_EQ(picture.pixel(400, 290), qRgb(0, 0, 255));
    EXPECT_EQ(picture.pixel(400, 310), qRgb(0, 0, 255));
    EXPECT_EQ(picture.pixel(398, 291), qRgb(0, 0, 255));
    EXPECT_EQ(g.ForeColor, RGB(0, 0, 255));
    EXPECT_EQ(g.TextSize, 12);
    // Saturated coordinates draw nothing and do not overflow.
    DrawMark(g, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min(), 0, 0, 3, RGB(0, 0, 0), style);

    // A path that begins before the dot has a position starts at the frame corner.
    Dots d;
    for (int f = 100; f <= 120; ++f) {
        d.x.set(1, f, 200 + f);
        d.y.set(1, f, 150);
    }
    picture.fill(Qt::white);
    g.ForeColor = RGB(255, 0, 0);
    DrawDotPattern(g, 1, d.p(), 20, 40, 1, 1, 120);
    EXPECT_EQ(picture.pixel(20 + 310, 40 + 150), qRgb(255, 0, 0));
    EXPECT_EQ(picture.pixel(20 + 305, 40 + 150), qRgb(255, 0, 0));
    // A start above the stop: only the number.
    picture.fill(Qt::white);
    DrawDotPattern(g, 1, d.p(), 20, 40, 110, 50, 10);
    EXPECT_EQ(picture.pixel(20 + 315, 40 + 150), qRgb(255, 255, 255));
    // Frames beyond the buffers are not read.
    DrawDotPattern(g, 1, d.p(), 20, 40, -5, -100000, 100000);
}
