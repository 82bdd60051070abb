// Traces over a whole long recording: where a pixel column covers hundreds of frames, it
// is drawn from the first, smallest, largest and last value of those frames, so a swing of
// one frame among 160,000 is still on the plot; where it covers one frame the trace is the
// polyline through the samples, as before. The pointer still names the exact frame, and a
// window narrowed to a few frames puts one frame on many pixels.
#include "analysis/border_traces.h"
#include "analysis/dot_traces.h"
#include "analysis/marker_band.h"
#include "analysis/trace_columns.h"
#include "platform/graphics.h"
#include "state/tables.h"

#include <QImage>
#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr int32_t kLong = 160000;  // an hour and a half at 30 frames per second

using TraceColumns::Column;

std::vector<Column> reduce(const std::vector<int32_t>& xs, const std::vector<int32_t>& vs, int32_t left,
                           int32_t right, int32_t gap = TraceColumns::kNoGap)
{
    return TraceColumns::Reduce(
        0, int64_t(xs.size()) - 1, left, right, [&](int64_t i) { return xs[size_t(i)]; },
        [&](int64_t i) { return vs[size_t(i)]; }, gap);
}

DotTraces::Geometry dotGeometry(int32_t begin, int32_t window, int32_t total)
{
    const DotTraces::Scales s = DotTraces::CalcDotScales(begin, window, total, 790, 650, 20, 40, 40, 40, 1);
    DotTraces::Geometry g;
    g.canvasSizeX = s.canvasSizeX;
    g.traceScaleX = s.traceScaleX;
    g.traceScaleY = s.traceScaleY;
    g.beginFrame = begin;
    return g;
}

BorderTraces::Geometry borderGeometry(int32_t begin, int32_t window, int32_t total)
{
    const BorderTraces::Scales s = BorderTraces::CalcScales(begin, window, total, 790, 650, BorderTraces::Margins{}, 1);
    BorderTraces::Geometry g;
    g.canvasSizeX = s.canvasSizeX;
    g.traceScaleX = s.traceScaleX;
    g.traceScaleY = s.traceScaleY;
    g.begin = begin;
    return g;
}

// The lowest and highest y painted in column x of the picture, or -1, -1.
std::pair<int, int> inkSpan(const QImage& picture, int x)
{
    int lo = -1, hi = -1;
    for (int y = 0; y < picture.height(); ++y)
        if (picture.pixel(x, y) != qRgb(255, 255, 255)) {
            if (lo < 0)
                lo = y;
            hi = y;
        }
    return {lo, hi};
}

} // namespace

TEST(TraceColumns, SamplesOfOneColumnBecomeTheirFirstExtremesAndLast)
{
    struct Case {
        const char* what;
        std::vector<int32_t> xs, vs;
        int32_t gap;
        std::vector<Column> expected;  // x, first sample, first, last, lo, hi, joined
    };
    const int32_t G = -7;
    const std::vector<Case> cases = {
        {"one sample per column", {11, 12, 13}, {5, 9, 2}, TraceColumns::kNoGap,
         {{11, 0, 5, 5, 5, 5, true}, {12, 1, 9, 9, 9, 9, true}, {13, 2, 2, 2, 2, 2, true}}},
        {"a spike among the frames of a column", {11, 11, 11, 11, 12}, {5, 6, 40, 4, 7}, TraceColumns::kNoGap,
         {{11, 0, 5, 4, 4, 40, true}, {12, 4, 7, 7, 7, 7, true}}},
        {"samples outside the plot are left out", {10, 11, 49, 50, 51}, {1, 2, 3, 4, 5}, TraceColumns::kNoGap,
         {{11, 1, 2, 2, 2, 2, true}, {49, 2, 3, 3, 3, 3, true}}},
        {"a scale that runs backwards keeps the rising samples", {20, 15, 21}, {1, 2, 3}, TraceColumns::kNoGap,
         {{20, 0, 1, 1, 1, 1, true}, {21, 2, 3, 3, 3, 3, true}}},
        {"a gap breaks the trace before the next found sample", {11, 12, 12, 13}, {1, G, 3, 4}, G,
         {{11, 0, 1, 1, 1, 1, true}, {12, 2, 3, 3, 3, 3, false}, {13, 3, 4, 4, 4, 4, true}}},
        {"a gap inside a column keeps its stroke whole", {11, 11, 11, 12}, {1, G, 9, 4}, G,
         {{11, 0, 1, 9, 1, 9, true}, {12, 3, 4, 4, 4, 4, true}}},
        {"a column of gaps is no column", {11, 12, 12, 13}, {1, G, G, 4}, G,
         {{11, 0, 1, 1, 1, 1, true}, {13, 3, 4, 4, 4, 4, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<Column> got = reduce(c.xs, c.vs, 10, 50, c.gap);
        ASSERT_EQ(got.size(), c.expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            const Column &a = got[i], &e = c.expected[i];
            EXPECT_EQ(std::tie(a.x, a.firstSample, a.first, a.last, a.lo, a.hi, a.joined),
                      std::tie(e.x, e.firstSample, e.first, e.last, e.lo, e.hi, e.joined))
                << "column " << i;
        }
    }
    // A column's points run from its first value over the span once to its last.
    std::vector<QPoint> line;
    TraceColumns::AppendColumn(line, Column{30, 0, 5, 4, 0, 40, true}, [](int32_t v) { return v; });
    EXPECT_EQ(line, (std::vector<QPoint>{{30, 5}, {30, 0}, {30, 40}, {30, 4}}));
    line.clear();
    TraceColumns::AppendColumn(line, Column{30, 0, 5, 5, 5, 5, true}, [](int32_t v) { return v; });
    EXPECT_EQ(line, (std::vector<QPoint>{{30, 5}}));
}

// A dot trace of 160,000 frames on a 710-pixel plot: a swing of one frame that is not the
// first of its column is drawn, and every column between the ends carries ink.
TEST(LongTraces, ADotTraceShowsASwingOfOneFrameAmongThousands)
{
    const DotTraces::Geometry geo = dotGeometry(1, kLong, kLong);
    Table2<int32_t> buf(DotTraces::kLastRow, kLong, TableRows::OnFirstWrite);
    for (int32_t s = 1; s <= kLong; ++s)
        buf.set(1, s, (s / 1000) % 2);  // a slow square wave of one pixel
    int32_t spike = 100001;
    while (geo.sampleX(spike - 1) != geo.sampleX(spike))
        ++spike;
    buf.set(1, spike, 60);
    buf.set(1, spike + 5000, -45);

    QImage picture(790, 650, QImage::Format_RGB32);
    picture.fill(Qt::white);
    Graphics g(&picture);
    g.ForeColor = RGB(255, 0, 0);
    DotTraces::DrawTraceRow(g, geo, buf, 1, kLong, 1.0, 0);
    const int32_t base = geo.baseY(1);
    EXPECT_EQ(inkSpan(picture, geo.sampleX(spike)).second, base + 60);
    EXPECT_EQ(inkSpan(picture, geo.sampleX(spike + 5000)).first, base - 45);
    for (int x = geo.orgX + 1; x < geo.sampleX(kLong); ++x)
        ASSERT_NE(inkSpan(picture, x).first, -1) << x;
    // Nothing right of the plot area.
    EXPECT_EQ(inkSpan(picture, geo.orgX + geo.canvasSizeX).first, -1);
}

// The same for a border trace: the spike is in the polyline, a point not found inside a
// column does not break it, and a column whose frames were all lost does.
TEST(LongTraces, ABorderTraceShowsItsExtremesAndBreaksOnlyAtWholeGaps)
{
    const BorderTraces::Geometry g = borderGeometry(1, kLong, kLong);
    std::vector<int32_t> values(kLong, 100);
    const auto frameOf = [&](int32_t k) { return g.begin + k; };
    values[70001] = 130;
    values[70002] = BorderTraces::kGap;
    // Every frame of the column of frame 120,000 lost.
    const int32_t lostX = g.XOfFrame(frameOf(120000));
    for (int32_t k = 0; k < kLong; ++k)
        if (g.XOfFrame(frameOf(k)) == lostX)
            values[size_t(k)] = BorderTraces::kGap;
    const std::vector<BorderTraces::Polyline> lines = BorderTraces::TracePoints(g, values, 300, 1.0, 0);
    ASSERT_EQ(lines.size(), 2u);
    const int32_t spikeX = g.XOfFrame(frameOf(70001));
    bool spikeDrawn = false;
    for (const QPoint& p : lines[0])
        spikeDrawn |= p.x() == spikeX && p.y() == 300 + 30;
    EXPECT_TRUE(spikeDrawn);
    EXPECT_LT(lines[0].back().x(), lostX);
    EXPECT_GT(lines[1].front().x(), lostX);
    // One column a point: a plot over the whole recording stays a few points a column.
    EXPECT_LT(lines[0].size() + lines[1].size(), size_t(4 * g.canvasSizeX));

    // Frames one by one: a sample per frame strictly between the plot's edges (the begin
    // frame on the left edge is the trace's start), each its own frame.
    const BorderTraces::Geometry narrow = borderGeometry(150000, 12, kLong);
    const std::vector<BorderTraces::Sample> samples = BorderTraces::DrawnSamples(narrow, 150012, 0);
    ASSERT_EQ(samples.size(), 11u);
    for (const BorderTraces::Sample& s : samples)
        EXPECT_EQ(s.frame, s.last);
}

// The marker staircase: steps of frames that share a column stack into one vertical line
// over their span; one frame per column draws the same lines as a step per frame.
TEST(LongTraces, TheMarkerStaircaseKeepsEveryStepOfAColumn)
{
    std::vector<int32_t> ys(1000, 50);
    ys[503] = 20;  // one lit frame in the middle of a column
    const auto inside = [](int32_t x) { return 0 < x && x < 1000; };
    // Ten frames a column.
    std::vector<QLine> lines = MarkerBand::Staircase(ys, 0, [](size_t i) { return int32_t(i / 10); }, inside);
    bool blip = false;
    for (const QLine& l : lines)
        blip |= l.x1() == 50 && l.x2() == 50 && std::min(l.y1(), l.y2()) == 20 && std::max(l.y1(), l.y2()) == 50;
    EXPECT_TRUE(blip);
    EXPECT_LE(lines.size(), 3u * 100);

    // One frame a column: the vertical step at the column before, then level to its own.
    lines = MarkerBand::Staircase(ys, 0, [](size_t i) { return int32_t(i); }, inside);
    std::vector<QLine> stepwise;
    int32_t px = 0, py = ys.front();
    for (size_t i = 0; i < ys.size(); ++i) {
        if (inside(int32_t(i))) {
            stepwise.emplace_back(px, py, px, ys[i]);
            stepwise.emplace_back(px, ys[i], int32_t(i), ys[i]);
        }
        px = int32_t(i);
        py = ys[i];
    }
    EXPECT_EQ(lines, stepwise);
}

// The time axis narrowed to a dozen frames anywhere in the recording: each frame has its
// own stretch of pixels, and the pointer names the frame drawn under it.
TEST(LongTraces, ANarrowWindowShowsSingleFramesAndThePointerNamesThem)
{
    for (int32_t begin : {1, 9001, 150000, kLong - 12}) {
        SCOPED_TRACE(begin);
        const DotTraces::Geometry dot = dotGeometry(begin, 12, kLong);
        const BorderTraces::Geometry border = borderGeometry(begin, 12, kLong);
        for (int32_t k = 1; k < 12; ++k) {
            const int32_t f = begin + k;
            EXPECT_GT(dot.markX(f) - dot.markX(f - 1), 50);
            EXPECT_EQ(dot.frameAt(dot.markX(f)), f);
            EXPECT_GT(border.XOfFrame(f) - border.XOfFrame(f - 1), 50);
            EXPECT_EQ(border.FrameAt(border.XOfFrame(f)), f);
        }
    }
    // Over the whole recording the pointer's frame is one of the frames of its column.
    const DotTraces::Geometry whole = dotGeometry(1, kLong, kLong);
    for (int32_t x = whole.orgX + 1; x < whole.orgX + whole.canvasSizeX; x += 37) {
        const int32_t f = whole.frameAt(x);
        EXPECT_LE(std::abs(whole.markX(f) - x), 1) << x;
    }
}

// The map of a long recording on a narrow plot: a column shows the extreme of its frames
// farther from the middle of the range, a swing of one frame either way included, and the
// gap colour only where every frame of the column was lost.
TEST(LongTraces, TheMapShowsTheExtremeOfEachColumnsFrames)
{
    constexpr int32_t kFrames = 20000, kColumns = 100;
    Table3<int32_t> buf(2, kFrames + 2, 3);
    for (int32_t f = 1; f <= kFrames; ++f) {
        buf.set(1, f, 1, 50);
        buf.set(2, f, 1, 50);
    }
    const auto frameIn = [&](int32_t c, int32_t step) {
        return 1 + int32_t(BorderTraces::MapColumnStart(c, kFrames, kColumns)) + step;
    };
    buf.set(1, frameIn(10, 7), 1, 90);   // one bright frame
    buf.set(1, frameIn(20, 3), 1, 0);    // one dark frame
    buf.set(1, frameIn(30, 1), 1, 20);   // a dark and a brighter one: the dark is farther
    buf.set(1, frameIn(30, 2), 1, 70);
    for (int32_t f = frameIn(40, 0); f < frameIn(41, 0); ++f)
        buf.set(2, f, 1, BorderTraces::kCurveNotFoundY);
    buf.set(2, frameIn(50, 4), 1, BorderTraces::kCurveNotFoundY);
    const BorderTraces::GreyRange range{100, 0};
    const QImage map = BorderTraces::RenderMap(buf, BorderTraces::Curved, BorderTraces::UpperBorder, 2, 1, kFrames,
                                               range, false, 0, kColumns);
    ASSERT_EQ(map.width(), kColumns);
    const auto grey = [&](int32_t v) {
        const int g = BorderTraces::GreyOf(v, range, false);
        return qRgb(g, g, g);
    };
    EXPECT_EQ(map.pixel(10, 0), grey(90));
    EXPECT_EQ(map.pixel(20, 0), grey(0));
    EXPECT_EQ(map.pixel(30, 0), grey(20));
    EXPECT_EQ(map.pixel(31, 0), grey(50));
    EXPECT_EQ(map.pixel(40, 1), BorderTraces::kMapGapColour);
    EXPECT_EQ(map.pixel(50, 1), grey(50));
    // As many columns as frames or more: one cell a frame, as before.
    EXPECT_EQ(BorderTraces::RenderMap(buf, BorderTraces::Curved, BorderTraces::UpperBorder, 2, 1, 500, range, false,
                                      0, 700)
                  .width(),
              500);
}
