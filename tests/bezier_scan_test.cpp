// The curved border scan: rasterising a half line in every octant, sampling the frame's
// darkness along it, the crossing rules, and whole drawings of a chain over a dark band
// and a dark ring whose edges are known.
#include "analysis/bezier.h"
#include "analysis/histogram.h"
#include "analysis/tracking_state.h"
#include "borders_test_shapes.h"
#include "state/init.h"
#include "run/bezier_store.h"
#include "run/histogram_store.h"

#include <QImage>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace {

using BorderShapes::ArcChain;
using BorderShapes::BandFrame;
using BorderShapes::RingFrame;
using BorderShapes::StraightChain;

std::vector<QPoint> LinePoints(const TrackingState& st)
{
    std::vector<QPoint> pts;
    for (int k = 0; k <= st.XLineBuf(0, 0); ++k)
        pts.emplace_back(st.XLineBuf(k, 1), st.XLineBuf(k, 2));
    return pts;
}

TEST(CalcBufLine, RasterisesEveryOctantFromStartToEnd)
{
    struct Case {
        QPoint from, to;
        std::vector<QPoint> points;  // including the start
    };
    const std::vector<Case> cases = {
        {{0, 0}, {4, 1}, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 1}}},
        {{0, 0}, {1, 4}, {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 4}}},
        {{0, 0}, {-1, 4}, {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {-1, 4}}},
        {{0, 0}, {-4, 1}, {{0, 0}, {-1, 0}, {-2, 0}, {-3, 0}, {-4, 1}}},
        {{0, 0}, {-4, -1}, {{0, 0}, {-1, 0}, {-2, 0}, {-3, 0}, {-4, -1}}},
        {{0, 0}, {-1, -4}, {{0, 0}, {0, -1}, {0, -2}, {0, -3}, {-1, -4}}},
        {{0, 0}, {1, -4}, {{0, 0}, {0, -1}, {0, -2}, {0, -3}, {1, -4}}},
        {{0, 0}, {4, -1}, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, -1}}},
        // Offsets truncated before the sign: the two directions are mirror images.
        {{0, 0}, {3, 2}, {{0, 0}, {1, 0}, {2, 1}, {3, 2}}},
        {{0, 0}, {-3, -2}, {{0, 0}, {-1, 0}, {-2, -1}, {-3, -2}}},
        // 45 degrees counts as x-major.
        {{0, 0}, {3, -3}, {{0, 0}, {1, -1}, {2, -2}, {3, -3}}},
        {{100, 50}, {104, 50}, {{100, 50}, {101, 50}, {102, 50}, {103, 50}, {104, 50}}},
        {{100, 50}, {96, 50}, {{100, 50}, {99, 50}, {98, 50}, {97, 50}, {96, 50}}},
        {{7, 7}, {7, 10}, {{7, 7}, {7, 8}, {7, 9}, {7, 10}}},
        {{7, 7}, {7, 4}, {{7, 7}, {7, 6}, {7, 5}, {7, 4}}},
        {{5, 5}, {5, 5}, {{5, 5}}},
    };
    TrackingState st;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from.x() << "," << c.from.y() << " -> " << c.to.x() << "," << c.to.y());
        Bezier::CalcBufLine(st, c.from.x(), c.to.x(), c.from.y(), c.to.y());
        EXPECT_EQ(LinePoints(st), c.points);
    }
}

TEST(CalcBufLine, ClearsTheRowsOfALongerEarlierLineAndStopsAtTheBuffer)
{
    TrackingState st;
    Bezier::CalcBufLine(st, 0, 5000, 0, 7);
    EXPECT_EQ(st.XLineBuf(0, 0), 1000);
    EXPECT_EQ(st.XLineBuf(1000, 1), 1000);
    Bezier::CalcBufLine(st, 0, 3, 0, 0);
    EXPECT_EQ(st.XLineBuf(0, 0), 3);
    EXPECT_EQ(st.XLineBuf(4, 1), 0);
    EXPECT_EQ(st.XLineBuf(1000, 1), 0);
}

class CurvedScan : public ::testing::Test {
protected:
    void SetUp() override
    {
        Init::InitTolvane();
        Init::Zoom = 1.0;
        Init::FrameOrgX = 0;
        Init::FrameOrgY = 0;
        Init::BorderMarkerColor = RGB(255, 0, 0);
        st.Pi = 3.141592653589793;
        st.BezierColor = RGB(0, 0, 255);
        st.HandlesVisible = true;
        st.LengthHandleCurvedBorder = 50;
        st.ThresholdScan = 50;
        st.CurrFrameNr = 7;
        for (int n = 0; n <= 60; ++n)
            for (int c = 0; c <= 3; ++c)
                Init::BorderBuf.set(n, 7, c, 0);
        canvas = QImage(400, 300, QImage::Format_RGB32);
        canvas.fill(qRgb(255, 255, 255));
        g.setTarget(&canvas);
    }
    void TearDown() override { Init::TrackingPicture = QImage(); }

    // Darkness values along side A, one point per pixel to the right of (0, 10).
    void SideA(const std::vector<int>& darkness)
    {
        st.XHistoBufA.set(0, 0, int(darkness.size()));
        for (size_t v = 1; v <= darkness.size(); ++v) {
            st.XHistoBufA.set(v, 1, int(v) * 10);
            st.XHistoBufA.set(v, 2, 100);
            st.XHistoBufA.set(v, 3, darkness[v - 1]);
        }
        sel = QImage(4, 4, QImage::Format_RGB32);
        st.SelectedPicture = sel;
        st.S.setTarget(&st.SelectedPicture);
    }

    TrackingState st;
    QImage canvas, sel;
    Graphics g;
};

TEST_F(CurvedScan, SamplingReadsTheFramePixelUnderEachPoint)
{
    // White left of x 150, black from it.
    QImage frame(300, 100, QImage::Format_RGB32);
    frame.fill(qRgb(255, 255, 255));
    for (int y = 0; y < 100; ++y)
        for (int x = 150; x < 300; ++x)
            frame.setPixel(x, y, qRgb(0, 0, 0));
    Init::TrackingPicture = frame;
    std::vector<QRect> boxes;
    Borders::ScanHooks hooks;
    hooks.selectArea = [&](int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
        boxes.push_back(QRect(QPoint(x1, y1), QPoint(x2, y2)));
        HistogramStore::SelectArea(st, Init::TrackingPicture, x1, y1, x2, y2);
    };
    BezierStore::FindHistoPixels(st, Init::TrackingPicture, 1, 100, 50, 200, 50, hooks);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], QRect(QPoint(98, 48), QPoint(202, 52)));
    EXPECT_EQ(Init::LeftX, 100);
    EXPECT_EQ(Init::RightX, 200);
    EXPECT_EQ(Init::TopY, 50);
    EXPECT_EQ(Init::BotY, 50);
    ASSERT_EQ(st.XHistoBufA(0, 0), 100);
    for (int v = 1; v <= 100; ++v) {
        EXPECT_EQ(st.XHistoBufA(v, 1), 100 + v);
        EXPECT_EQ(st.XHistoBufA(v, 2), 50);
        EXPECT_EQ(st.XHistoBufA(v, 3), 100 + v >= 150 ? 100 : 0) << "point " << v;
    }
    // Side B goes to its own buffer and leaves A alone.
    BezierStore::FindHistoPixels(st, Init::TrackingPicture, 2, 100, 50, 100, 10, {});
    EXPECT_EQ(st.XHistoBufB(0, 0), 40);
    EXPECT_EQ(st.XHistoBufA(0, 0), 100);
}

TEST_F(CurvedScan, TheFirstPairOverTheThresholdGivesThePointBeforeTheCrossing)
{
    struct Case {
        std::vector<int> darkness;
        bool lightToDark;
        int direction;
        int found;  // point number, 0 for none
    };
    const std::vector<Case> cases = {
        {{10, 20, 60, 70}, true, 1, 2},
        {{10, 20, 60, 70}, true, 2, 0},  // inwards the darkness only falls
        {{10, 20, 60, 70}, false, 2, 3},
        {{70, 60, 20, 10}, false, 1, 2},
        {{50, 51}, true, 1, 1},   // 50 counts as light
        {{49, 50}, true, 1, 0},
        {{50, 49}, false, 1, 1},  // 50 counts as dark
        {{51, 50}, false, 1, 0},
        {{10, 90, 10, 90}, true, 1, 1},  // the first of two crossings
        {{10, 90, 10, 90}, true, 2, 3},
        {{10}, true, 1, 0},  // a single point has no pair
        {{60, 10, 60}, true, 3, 0},  // no such direction
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases.data()));
        Init::BorderBuf.set(5, 7, 0, -9);
        Init::BorderBuf.set(5, 7, 1, -9);
        canvas.fill(qRgb(255, 255, 255));
        st.LightToDark = c.lightToDark;
        SideA(c.darkness);
        EXPECT_EQ(BezierStore::ScanSingleCurvedBorderV2(st, Init::TrackingPicture, g, 1, 5, c.direction, true), c.found != 0);
        if (c.found) {
            EXPECT_EQ(Init::BorderBuf(5, 7, 0), c.found * 10 - 2);
            EXPECT_EQ(Init::BorderBuf(5, 7, 1), 98);
            EXPECT_EQ(canvas.pixel(c.found * 10, 100), qRgb(255, 0, 0));
        } else if (c.direction == 1 || c.direction == 2) {
            // Stored as not found: the outer end, y -1; blue at the outer end.
            const int end = int(c.darkness.size()) * 10;
            EXPECT_EQ(Init::BorderBuf(5, 7, 0), end - 2);
            EXPECT_EQ(Init::BorderBuf(5, 7, 1), Bezier::kNotFoundY);
            EXPECT_EQ(canvas.pixel(end, 100), qRgb(0, 0, 255));
        } else {
            EXPECT_EQ(Init::BorderBuf(5, 7, 0), -9);  // no scan at all
            EXPECT_EQ(Init::BorderBuf(5, 7, 1), -9);
        }
        // Without store nothing is written, found or not.
        Init::BorderBuf.set(5, 7, 0, -9);
        Init::BorderBuf.set(5, 7, 1, -9);
        BezierStore::ScanSingleCurvedBorderV2(st, Init::TrackingPicture, g, 1, 5, c.direction, false);
        EXPECT_EQ(Init::BorderBuf(5, 7, 0), -9);
        EXPECT_EQ(Init::BorderBuf(5, 7, 1), -9);
    }
}

TEST_F(CurvedScan, SideBStoresItsOwnComponentsAndIsGreenInwardsOut)
{
    for (int direction : {1, 2}) {
        canvas.fill(qRgb(255, 255, 255));
        st.LightToDark = true;
        SideA({});
        st.XHistoBufB.set(0, 0, 2);
        st.XHistoBufB.set(1, 1, 30);
        st.XHistoBufB.set(1, 2, 40);
        st.XHistoBufB.set(1, 3, direction == 1 ? 10 : 90);
        st.XHistoBufB.set(2, 1, 31);
        st.XHistoBufB.set(2, 2, 41);
        st.XHistoBufB.set(2, 3, direction == 1 ? 90 : 10);
        ASSERT_TRUE(BezierStore::ScanSingleCurvedBorderV2(st, Init::TrackingPicture, g, 2, 4, direction, true));
        const QPoint p = direction == 1 ? QPoint(30, 40) : QPoint(31, 41);
        EXPECT_EQ(Init::BorderBuf(4, 7, 2), p.x() - 2);
        EXPECT_EQ(Init::BorderBuf(4, 7, 3), p.y() - 2);
        EXPECT_EQ(canvas.pixel(p), direction == 1 ? qRgb(0, 255, 0) : qRgb(255, 0, 0));
    }
}

TEST_F(CurvedScan, WithoutASelectionCopyNothingIsScanned)
{
    SideA({10, 90});
    st.S.setTarget(nullptr);
    EXPECT_FALSE(BezierStore::ScanSingleCurvedBorderV2(st, Init::TrackingPicture, g, 1, 5, 1, true));
    EXPECT_EQ(Init::BorderBuf(5, 7, 0), 0);
}

struct BandCase {
    int direction;
    bool lightToDark;
    int below, above;  // rows of the stored points + 2 on sides A and B
};

TEST_F(CurvedScan, AStraightChainOverABandFindsBothEdgesOnEveryLine)
{
    // Black rows 80..119: edges at 80 (upper) and 120 (lower); the chain runs along row
    // 100 from left to right, so side A looks down and side B up. (A constant coordinate
    // of the cubic comes out one less at about a quarter of the samples, which adds a
    // little arc and tilts some lines by a few degrees.)
    Init::TrackingPicture = BandFrame(400, 300, 80, 120);
    StraightChain(st, {{50, 100}, {350, 100}});
    Init::NrBorderSteps = 20;
    const std::vector<BandCase> cases = {
        {1, false, 119, 80},  // from the centre outwards, dark to light: the last dark rows
        {2, true, 120, 79},   // from the ends inwards, light to dark: the last light rows
    };
    for (const BandCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "direction " << c.direction);
        st.UpOrDown = c.direction;
        st.LightToDark = c.lightToDark;
        Init::HistoBuf.set(0, 0);
        int histogramDraws = 0;
        Borders::ScanHooks hooks;
        hooks.store = true;
        hooks.histogramCounted = [&] { ++histogramDraws; };
        BezierStore::PlotBezierMain(st, Init::TrackingPicture, g, hooks);
        ASSERT_GE(st.HandleNr, 18);
        ASSERT_LE(st.HandleNr, 22);
        EXPECT_EQ(histogramDraws, 1);  // once the counts of the whole drawing are in
        EXPECT_EQ(Init::HistoMode, 1);
        int previousX = 50;
        for (int n = 1; n <= st.HandleNr; ++n) {
            SCOPED_TRACE(testing::Message() << "line " << n);
            const int x = Init::BorderBuf(n, 7, 0) + 2;
            EXPECT_GT(x, previousX);
            EXPECT_LT(x, 366);
            previousX = x;
            EXPECT_EQ(Init::BorderBuf(n, 7, 1) + 2, c.below);
            EXPECT_NEAR(Init::BorderBuf(n, 7, 2) + 2, x, 2);
            EXPECT_EQ(Init::BorderBuf(n, 7, 3) + 2, c.above);
        }
        EXPECT_EQ(Init::BorderBuf(st.HandleNr + 1, 7, 0), 0);
        // Both halves of every line are counted: 50 points each (49 on a tilted line), of
        // which 20 below and 19 above the curve are dark.
        int total = 0;
        for (int b = 0; b <= 100; ++b)
            total += Init::HistoBuf(b);
        EXPECT_LE(total, st.HandleNr * 100);
        EXPECT_GE(total, st.HandleNr * 98);
        EXPECT_EQ(total, Init::HistoBuf(0) + Init::HistoBuf(100));
        EXPECT_NEAR(Init::HistoBuf(100), st.HandleNr * 39, st.HandleNr);
    }
}

TEST_F(CurvedScan, AnUnsetThresholdGetsItsDefaultFromTheFirstHistogramDrawing)
{
    Init::TrackingPicture = BandFrame(400, 300, 80, 120);
    StraightChain(st, {{50, 100}, {350, 100}});
    Init::NrBorderSteps = 10;
    st.UpOrDown = 1;
    st.LightToDark = false;
    st.ThresholdScan = 0;
    int draws = 0;
    Borders::ScanHooks hooks;
    hooks.store = true;
    hooks.histogramCounted = [&] {
        // What drawing the histogram does with a threshold of 0.
        ++draws;
        if (st.ThresholdScan == 0)
            st.ThresholdScan = 50;
    };
    BezierStore::PlotBezierMain(st, Init::TrackingPicture, g, hooks);
    EXPECT_EQ(draws, 2);  // after the first line, and after the last
    ASSERT_GE(st.HandleNr, 9);
    // Every line, the first included, was scanned with the threshold of 50.
    for (int n = 1; n <= st.HandleNr; ++n) {
        EXPECT_EQ(Init::BorderBuf(n, 7, 1) + 2, 119) << n;
        EXPECT_EQ(Init::BorderBuf(n, 7, 3) + 2, 80) << n;
    }
}

TEST_F(CurvedScan, AChainAlongAnArcFindsTheInnerAndOuterEdgesOfARing)
{
    const QPointF centre(200, 260);
    Init::TrackingPicture = RingFrame(400, 300, centre, 150, 190);
    ArcChain(st, centre, 170, {200, 235, 270, 305, 340});
    Init::NrBorderSteps = 40;
    st.UpOrDown = 1;
    st.LightToDark = false;
    Borders::ScanHooks storing;
    storing.store = true;
    BezierStore::PlotBezierMain(st, Init::TrackingPicture, g, storing);
    // About NrBorderSteps lines: at most L / Int(L / 40).
    ASSERT_GE(st.HandleNr, 36);
    ASSERT_LE(st.HandleNr, 50);
    for (int n = 1; n <= st.HandleNr; ++n) {
        SCOPED_TRACE(testing::Message() << "line " << n);
        // Side A (right of travel over the top, left to right) looks at the centre. The
        // points are pixels: measured from their centres, as the ring was drawn.
        const QPointF a(Init::BorderBuf(n, 7, 0) + 2.5, Init::BorderBuf(n, 7, 1) + 2.5);
        const QPointF b(Init::BorderBuf(n, 7, 2) + 2.5, Init::BorderBuf(n, 7, 3) + 2.5);
        EXPECT_NEAR(std::hypot(a.x() - centre.x(), a.y() - centre.y()), 150, 2.0);
        EXPECT_NEAR(std::hypot(b.x() - centre.x(), b.y() - centre.y()), 190, 2.0);
    }
}

TEST_F(CurvedScan, LinesStopAtTheLastEntryOfTheBorderTable)
{
    Init::TrackingPicture = BandFrame(400, 300, 80, 120);
    StraightChain(st, {{0, 100}, {300, 100}, {0, 100}});
    Init::NrBorderSteps = 100000;  // step 0: a line on every sample
    st.UpOrDown = 1;
    st.LightToDark = false;
    BezierStore::PlotBezierMain(st, Init::TrackingPicture, g, {});
    EXPECT_EQ(st.HandleNr, 720);
}

} // namespace

namespace {

// Everything a drawing of the curve leaves: the points of frame f, the line and side
// buffers, the histogram box, the selection copy and the histogram.
struct ScanOutcome {
    std::vector<int32_t> points, buffers, histogram;
    QRect box;
    QImage copy;
    int32_t lines = 0;
    bool operator==(const ScanOutcome&) const = default;
};

ScanOutcome Outcome(const TrackingState& st, int f)
{
    ScanOutcome o;
    for (int n = 0; n <= 720; ++n)
        for (int c = 0; c <= 3; ++c)
            o.points.push_back(Init::BorderBuf(n, f, c));
    for (int r = 0; r <= 1000; ++r)
        for (int c = 0; c <= 3; ++c) {
            o.buffers.push_back(st.XLineBuf(r, c));
            o.buffers.push_back(st.XHistoBufA(r, c));
            o.buffers.push_back(st.XHistoBufB(r, c));
        }
    for (int b = 1; b <= 100; ++b)
        o.histogram.push_back(Init::HistoBuf(b));
    o.box = QRect(QPoint(Init::LeftX, Init::TopY), QPoint(Init::RightX, Init::BotY));
    o.copy = st.SelectedPicture;
    o.lines = st.HandleNr;
    return o;
}

void ClearFrame(int f)
{
    for (int n = 0; n <= 720; ++n)
        for (int c = 0; c <= 3; ++c)
            Init::BorderBuf.set(n, f, c, 0);
}

// The curve scanned the plain way, line by line: each half sampled from a selection copy
// of its own box and scanned at once.
ScanOutcome LineByLine(TrackingState& st, int f)
{
    ClearFrame(f);
    st.CurrFrameNr = f;
    st.HandleNr = 0;
    for (int b = 1; b <= 100; ++b)
        Init::HistoBuf.set(b, 0);
    const int32_t step = Bezier::ArcStep(Bezier::CurveLength(st), Init::NrBorderSteps);
    for (const Bezier::ScanLinePlace& p : Bezier::PlaceScanLines(st, step, 720)) {
        st.NewAngle = p.angle;
        QPoint a, b;
        Bezier::HalfLineEnds(st, p.x2, p.y2, &a, &b);
        BezierStore::FindHistoPixels(st, Init::TrackingPicture, 1, p.x2, p.y2, a.x(), a.y(), {});
        BezierStore::FindHistoPixels(st, Init::TrackingPicture, 2, p.x2, p.y2, b.x(), b.y(), {});
        for (const Table2<int32_t>* buf : {&st.XHistoBufA, &st.XHistoBufB})
            for (int v = 1; v <= (*buf)(0, 0); ++v)
                Init::HistoBuf.set((*buf)(v, 3), Init::HistoBuf((*buf)(v, 3)) + 1);
        ++st.HandleNr;
        Graphics none;
        BezierStore::ScanSingleCurvedBorderV2(st, Init::TrackingPicture, none, 1, st.HandleNr, st.UpOrDown, true);
        BezierStore::ScanSingleCurvedBorderV2(st, Init::TrackingPicture, none, 2, st.HandleNr, st.UpOrDown, true);
    }
    return Outcome(st, f);
}

} // namespace

TEST_F(CurvedScan, ARunsScanOfAFrameEqualsTheLineByLineScanInEveryView)
{
    // A ring with a gradient inside, so every point's darkness matters; the views move the
    // frame under the canvas and let some lines reach off it (white in the copies) or off
    // the copies themselves.
    const QPointF centre(200, 260);
    QImage frame = RingFrame(400, 300, centre, 150, 190);
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 120; ++x)
            frame.setPixel(x, y, qRgb(2 * x, 255 - x, (x * y) & 0xff));
    Init::TrackingPicture = frame;
    ArcChain(st, centre, 170, {190, 235, 270, 305, 350});
    st.LengthHandleCurvedBorder = 70;
    Init::NrBorderSteps = 40;
    struct View {
        double zoom;
        int orgX, orgY;
        int direction;
        bool lightToDark;
    };
    const View views[] = {
        {1.0, 0, 0, 1, false}, {1.0, 0, 0, 2, true}, {1.5, 0, 0, 1, false},
        {0.8, 30, -20, 2, false}, {2.0, -150, 40, 1, true},
    };
    for (const View& v : views) {
        SCOPED_TRACE(testing::Message() << "zoom " << v.zoom << " origin " << v.orgX << "," << v.orgY
                                        << " direction " << v.direction);
        Init::Zoom = v.zoom;
        Init::FrameOrgX = v.orgX;
        Init::FrameOrgY = v.orgY;
        st.UpOrDown = v.direction;
        st.LightToDark = v.lightToDark;
        const ScanOutcome plain = LineByLine(st, 8);

        ClearFrame(7);
        st.CurrFrameNr = 7;
        canvas.fill(qRgb(255, 255, 255));
        const QImage blank = canvas;
        int histogramCounts = 0;
        Borders::ScanHooks storing;
        storing.store = true;
        storing.histogramCounted = [&] { ++histogramCounts; };
        BezierStore::ScanBezier(st, Init::TrackingPicture, g, storing);
        ASSERT_GE(st.HandleNr, 30);
        EXPECT_EQ(Outcome(st, 7), plain);
        EXPECT_EQ(histogramCounts, 1);
        EXPECT_EQ(canvas, blank);  // a scan for a frame nobody sees draws nothing

        // The drawing scans the same, and draws.
        ClearFrame(7);
        BezierStore::PlotBezierMain(st, Init::TrackingPicture, g, storing);
        EXPECT_EQ(Outcome(st, 7), plain);
        EXPECT_NE(canvas, blank);
    }
}

TEST_F(CurvedScan, ARunsScanReadsEveryColourAsTheCopiesDo)
{
    // Each pixel a colour of its own, whichever of its three bytes is the brightest, and
    // halves of every length modulo four: a run's scan reads each point's darkness from
    // the frame as the copies of the line-by-line scan give it, and counts it once.
    QImage frame(400, 300, QImage::Format_RGB32);
    uint32_t seed = 12345;
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x) {
            seed = seed * 1664525u + 1013904223u;
            frame.setPixel(x, y, qRgb(int(seed >> 24), int(seed >> 16) & 0xff, int(seed >> 8) & 0xff));
        }
    Init::TrackingPicture = frame;
    ArcChain(st, QPointF(200, 160), 90, {200, 250, 300, 350});
    Init::NrBorderSteps = 50;
    st.UpOrDown = 1;
    st.LightToDark = true;
    Borders::ScanHooks storing;
    storing.store = true;
    for (int half : {21, 22, 23, 24, 120}) {
        SCOPED_TRACE(testing::Message() << "half length " << half);
        st.LengthHandleCurvedBorder = half;
        const ScanOutcome plain = LineByLine(st, 8);
        ClearFrame(7);
        st.CurrFrameNr = 7;
        BezierStore::ScanBezier(st, Init::TrackingPicture, g, storing);
        EXPECT_EQ(Outcome(st, 7), plain);
    }
}

TEST_F(CurvedScan, TheScanLinesFollowTheCurveTheStepsAndTheHalfLength)
{
    // The lines a run keeps from frame to frame are made again whenever what they depend
    // on changes between two scans.
    Init::TrackingPicture = BandFrame(400, 300, 80, 120);
    StraightChain(st, {{50, 100}, {350, 100}});
    Init::NrBorderSteps = 20;
    st.UpOrDown = 1;
    st.LightToDark = false;
    Borders::ScanHooks storing;
    storing.store = true;
    const std::vector<std::function<void()>> changes = {
        [] {},
        [&] { st.Coord.set(2, 2, 110); },                // a node moved
        [&] { st.Coord.set(1, 3, 120); },                // a handle moved
        [] { Init::NrBorderSteps = 31; },
        [&] { st.LengthHandleCurvedBorder = 30; },
        [] { Init::FrameOrgY = 9; },
        [] { Init::TrackingPicture = BandFrame(400, 280, 70, 130); },
    };
    for (size_t i = 0; i < changes.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "change " << i);
        changes[i]();
        ClearFrame(7);
        st.CurrFrameNr = 7;
        BezierStore::ScanBezier(st, Init::TrackingPicture, g, storing);
        const ScanOutcome kept = Outcome(st, 7);
        EXPECT_EQ(kept, LineByLine(st, 8));
    }
}

TEST_F(CurvedScan, TheScanTakesItsInputsAndReturnsWhatTheAdapterStores)
{
    // The scan proper reads the frame it is given, not the store's, and returns the points
    // and counts; the adapter writes exactly those into the store.
    const QImage frame = BandFrame(400, 300, 80, 120);
    StraightChain(st, {{50, 100}, {350, 100}});
    st.UpOrDown = 1;
    Bezier::CurveScan scan;
    scan.scene = Bezier::Scene{&frame, FrameView::View{1.0, 0, 0}, 20, RGB(255, 0, 0)};
    scan.hooks.store = true;
    Init::TrackingPicture = QImage();
    Bezier::ScanBezier(st, g, scan);
    const int32_t lines = st.HandleNr;
    ASSERT_GE(lines, 18);
    ASSERT_EQ(scan.results.stored.size(), size_t(lines) * 4);
    EXPECT_TRUE(scan.results.newHistogram);
    EXPECT_TRUE(scan.results.counted);
    int64_t counted = 0;
    for (int64_t c : scan.results.darkness)
        counted += c;
    EXPECT_GE(counted, int64_t(lines) * 98);
    for (int n = 0; n <= 60; ++n)
        EXPECT_EQ(Init::BorderBuf(n, 7, 1), 0) << "the scan proper stores nothing";

    Init::TrackingPicture = frame;
    Init::NrBorderSteps = 20;
    Init::HistoBuf.set(0, 5);
    Borders::ScanHooks storing;
    storing.store = true;
    BezierStore::ScanBezier(st, Init::TrackingPicture, g, storing);
    ASSERT_EQ(st.HandleNr, lines);
    for (const Bezier::StoredValue& v : scan.results.stored)
        EXPECT_EQ(Init::BorderBuf(v.n, 7, v.component), v.value) << "line " << v.n << ", component " << v.component;
    for (int b = 1; b <= 100; ++b)
        EXPECT_EQ(Init::HistoBuf(b), scan.results.darkness[size_t(b)]) << "bin " << b;
    EXPECT_EQ(Init::HistoBuf(0), 5 + scan.results.darkness[0]);  // black only grows
    EXPECT_EQ(Init::HistoMode, 1);
}
