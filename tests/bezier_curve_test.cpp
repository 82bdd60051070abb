// The curved border's node table and curve: insertion, deletion, locking and the handle
// rules, the samples of a segment, the measured arc length and where the scan lines fall.
#include "analysis/bezier.h"
#include "analysis/tracking_state.h"
#include "borders_test_shapes.h"
#include "state/init.h"
#include "run/bezier_store.h"

#include <QImage>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

struct Node {
    int x, y, fx, fy, sx, sy, lock;
};

void SetNode(TrackingState& st, int n, const Node& v)
{
    const int cols[] = {v.x, v.y, v.fx, v.fy, v.sx, v.sy, v.lock};
    for (int c = 1; c <= 7; ++c)
        st.Coord.set(n, c, cols[c - 1]);
}

Node GetNode(const TrackingState& st, int n)
{
    return {st.Coord(n, 1), st.Coord(n, 2), st.Coord(n, 3), st.Coord(n, 4),
            st.Coord(n, 5), st.Coord(n, 6), st.Coord(n, 7)};
}

bool operator==(const Node& a, const Node& b)
{
    return a.x == b.x && a.y == b.y && a.fx == b.fx && a.fy == b.fy && a.sx == b.sx && a.sy == b.sy
        && a.lock == b.lock;
}

std::ostream& operator<<(std::ostream& os, const Node& n)
{
    return os << "(" << n.x << "," << n.y << " first " << n.fx << "," << n.fy << " second " << n.sx << ","
              << n.sy << " lock " << n.lock << ")";
}

using BorderShapes::StraightChain;

TEST(BezierSamples, EverySegmentVisits999ParameterValuesShortOfOne)
{
    const auto& ts = Bezier::SampleParameters();
    ASSERT_EQ(ts.size(), 999u);
    EXPECT_DOUBLE_EQ(ts.front(), 0.001);
    EXPECT_LT(ts.back(), 1.0);
    EXPECT_GT(ts.back(), 0.9989);
}

TEST(BezierSamples, TheCubicPassesItsNodesAndBulgesTowardsItsHandles)
{
    // The arch of two new nodes at (200, 100) and (300, 100): handles 50 px above.
    EXPECT_EQ(Bezier::CurveCoord(200, 200, 300, 300, 0.0), 200);
    EXPECT_EQ(Bezier::CurveCoord(200, 200, 300, 300, 1.0), 300);
    EXPECT_EQ(Bezier::CurveCoord(200, 200, 300, 300, 0.5), 250);
    EXPECT_EQ(Bezier::CurveCoord(100, 50, 50, 100, 0.5), 62);  // 62.5, truncated
    // Negative coordinates truncate towards zero.
    EXPECT_EQ(Bezier::CurveCoord(-100, -50, -50, -100, 0.5), -62);
}

class BezierChain : public ::testing::Test {
protected:
    void SetUp() override
    {
        Init::InitTolvane();
        st.Pi = 3.141592653589793;
        st.BezierColor = RGB(0, 0, 255);
        st.HandlesVisible = true;
        st.LengthHandleCurvedBorder = 50;
    }
    TrackingState st;
};

TEST_F(BezierChain, NewNodesGetLockedHandlesAlternatelyAboveAndBelow)
{
    st.Cx = 200;
    ASSERT_TRUE(Bezier::InsertNewNode(st, 200, 100));
    ASSERT_TRUE(Bezier::InsertNewNode(st, 300, 100));
    EXPECT_EQ(st.NrCoord, 2);
    EXPECT_EQ(GetNode(st, 1), (Node{200, 100, 200, 50, 200, 150, 1}));
    EXPECT_EQ(GetNode(st, 2), (Node{300, 100, 300, 150, 300, 50, 1}));
    // The segment between them bulges upwards.
    EXPECT_LT(Bezier::SegmentPoint(st, 1, 0.5).y(), 100);
}

TEST_F(BezierChain, TheTableHoldsTwentyNodes)
{
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(Bezier::InsertNewNode(st, 10 * i, 100));
    EXPECT_FALSE(Bezier::InsertNewNode(st, 999, 999));
    EXPECT_EQ(st.NrCoord, 20);
    EXPECT_EQ(st.Coord(20, 1), 190);
}

TEST_F(BezierChain, DeletionMovesLaterNodesUpAndKeepsTheRowNumber)
{
    for (int i = 1; i <= 4; ++i)
        Bezier::InsertNewNode(st, 100 * i, 100);
    st.CurrNode = 2;
    Bezier::DeleteNode(st);
    EXPECT_EQ(st.NrCoord, 3);
    EXPECT_EQ(st.Coord(2, 1), 300);
    EXPECT_EQ(st.Coord(3, 1), 400);
    EXPECT_EQ(st.CurrNode, 2);

    // D twice over the last node deletes the last two.
    st.CurrNode = 3;
    Bezier::DeleteNode(st);
    Bezier::DeleteNode(st);
    EXPECT_EQ(st.NrCoord, 1);
    Bezier::DeleteNode(st);
    Bezier::DeleteNode(st);
    EXPECT_EQ(st.NrCoord, 0);

    // No node under the pointer: nothing removed.
    Bezier::InsertNewNode(st, 5, 5);
    st.CurrNode = 0;
    Bezier::DeleteNode(st);
    EXPECT_EQ(st.NrCoord, 1);
}

TEST_F(BezierChain, LockingTogglesOnlyANodeOfTheTable)
{
    Bezier::InsertNewNode(st, 100, 100);
    Bezier::InsertNewNode(st, 200, 100);
    for (int node : {0, 3, -1}) {
        st.CurrNode = node;
        EXPECT_FALSE(Bezier::LockUnlockNode(st)) << node;
    }
    st.CurrNode = 2;
    EXPECT_TRUE(Bezier::LockUnlockNode(st));
    EXPECT_EQ(st.Coord(2, 7), 0);
    EXPECT_TRUE(Bezier::LockUnlockNode(st));
    EXPECT_EQ(st.Coord(2, 7), 1);
    EXPECT_EQ(st.Coord(1, 7), 1);
}

TEST_F(BezierChain, HandleRulesKeepTheHandlesOppositeEachOther)
{
    SetNode(st, 1, {100, 100, 100, 50, 100, 150, 0});
    st.NrCoord = 1;
    // The node dragged by (+30, -20) carries both handles.
    st.Coord.set(1, 1, 130);
    st.Coord.set(1, 2, 80);
    Bezier::CalcTheOtherHandle(st, 1, 1, 100, 100);
    EXPECT_EQ(GetNode(st, 1), (Node{130, 80, 130, 30, 130, 130, 0}));
    // The first handle dragged: the second mirrors it through the node, locked or not.
    st.Coord.set(1, 3, 160);
    st.Coord.set(1, 4, 60);
    Bezier::CalcTheOtherHandle(st, 1, 2, 0, 0);
    EXPECT_EQ(GetNode(st, 1), (Node{130, 80, 160, 60, 100, 100, 0}));
    // And the other way round.
    st.Coord.set(1, 5, 130);
    st.Coord.set(1, 6, 120);
    Bezier::CalcTheOtherHandle(st, 1, 3, 0, 0);
    EXPECT_EQ(GetNode(st, 1), (Node{130, 80, 130, 40, 130, 120, 0}));
    // Any other part changes nothing.
    Bezier::CalcTheOtherHandle(st, 1, 4, 0, 0);
    EXPECT_EQ(GetNode(st, 1), (Node{130, 80, 130, 40, 130, 120, 0}));
}

TEST_F(BezierChain, ArcLengthCountsADiagonalNeighbourAsOne)
{
    struct Case {
        QPoint to;
        int length;
    };
    // The last sample, near t = 0.999, lies at 299.7 of 300: truncated to 299.
    const std::vector<Case> cases = {{{300, 0}, 299}, {{0, 300}, 299}, {{300, 300}, 299}, {{-300, 0}, 299}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.to.x() << "," << c.to.y());
        StraightChain(st, {{0, 0}, c.to});
        EXPECT_EQ(Bezier::CurveLength(st), c.length);
    }
    // Each segment is measured from its own node, its last sample is not joined to the
    // next node.
    StraightChain(st, {{0, 0}, {300, 0}, {600, 0}});
    EXPECT_EQ(Bezier::CurveLength(st), 598);
    // No segment, no length.
    st.NrCoord = 1;
    EXPECT_EQ(Bezier::CurveLength(st), 0);
}

TEST_F(BezierChain, ScanLinesFallEveryArcStepWithTheirCentreFurtherOn)
{
    // Along y 0: a constant coordinate other than 0 comes out one less at some samples.
    StraightChain(st, {{0, 0}, {300, 0}});
    const int step = Bezier::ArcStep(299, 30);
    ASSERT_EQ(step, 9);
    const auto lines = Bezier::PlaceScanLines(st, step, 720);
    ASSERT_EQ(lines.size(), 33u);  // 299 / 9
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(lines[i].x1, 9 * int(i + 1));
        EXPECT_EQ(lines[i].y1, 0);
        // 0.05 further on in t: 15 px along this segment.
        EXPECT_NEAR(lines[i].x2, lines[i].x1 + 15, 1);
        EXPECT_EQ(lines[i].y2, 0);
    }
}

TEST_F(BezierChain, TheArcAccumulatorRunsOnAcrossNodes)
{
    StraightChain(st, {{0, 0}, {300, 0}, {600, 0}});
    const auto lines = Bezier::PlaceScanLines(st, 9, 720);
    ASSERT_GE(lines.size(), 34u);
    EXPECT_EQ(lines[32].x1, 297);
    // 2 px were left over at the end of the first segment: the next line comes 7 px into
    // the second, not 9.
    EXPECT_EQ(lines[33].x1, 307);
}

TEST_F(BezierChain, AZeroStepPutsALineOnEverySampleUpToTheTable)
{
    StraightChain(st, {{0, 0}, {300, 0}});
    EXPECT_EQ(Bezier::ArcStep(299, 1000), 0);
    EXPECT_EQ(Bezier::PlaceScanLines(st, 0, 10000).size(), 999u);
    EXPECT_EQ(Bezier::PlaceScanLines(st, 0, 720).size(), 720u);
    // 0 steps count as 1: one line after the whole length.
    EXPECT_EQ(Bezier::ArcStep(299, 0), 299);
}

TEST_F(BezierChain, HalfLinesStandAcrossTheCurveWithSideABelowALeftToRightCurve)
{
    struct Case {
        QPoint sample, centre;
        QPoint endA, endB;
    };
    const std::vector<Case> cases = {
        {{100, 100}, {115, 100}, {115, 150}, {115, 50}},  // travelling right: A below
        {{115, 100}, {100, 100}, {100, 50}, {100, 150}},  // travelling left: A above
        {{100, 100}, {100, 120}, {50, 120}, {150, 120}},  // travelling down: A on the left of the screen
    };
    for (const Case& c : cases) {
        Bezier::CalcAngle(st, c.sample.x(), c.sample.y(), c.centre.x(), c.centre.y());
        QPoint a, b;
        Bezier::HalfLineEnds(st, c.centre.x(), c.centre.y(), &a, &b);
        EXPECT_NEAR(a.x(), c.endA.x(), 1);
        EXPECT_NEAR(a.y(), c.endA.y(), 1);
        EXPECT_NEAR(b.x(), c.endB.x(), 1);
        EXPECT_NEAR(b.y(), c.endB.y(), 1);
    }
}

TEST_F(BezierChain, TheDrawnHalfLengthStaysWithinTheLineBuffer)
{
    for (auto [set, used] : std::vector<std::pair<int, int>>{{50, 50}, {0, 5}, {-40, 5}, {998, 998}, {5000, 998}}) {
        st.LengthHandleCurvedBorder = set;
        EXPECT_EQ(Bezier::HalfLength(st), used) << set;
    }
}

TEST_F(BezierChain, EndNodesShowTheirOuterHandleOnlyWhileLocked)
{
    QImage img(400, 300, QImage::Format_RGB32);
    Graphics g(&img);
    const QRgb blue = qRgb(0, 0, 255), white = qRgb(255, 255, 255);
    // One node at (100, 100): handles at (100, 50) and (100, 150), lines half way.
    Bezier::InsertNewNode(st, 100, 100);
    for (int lock : {1, 0}) {
        img.fill(white);
        st.Coord.set(1, 7, lock);
        BezierStore::PlotBezierMain(st, Init::TrackingPicture, g, {});
        EXPECT_EQ(img.pixel(100, 75) == blue, lock == 1) << "lock " << lock;
        EXPECT_EQ(img.pixel(100, 125) == blue, lock == 1) << "lock " << lock;
        EXPECT_EQ(img.pixel(97, 100), blue);  // the node's square, outlined or filled
        EXPECT_EQ(st.HandleNr, 0);            // no segment, no scan line
    }
    // Two nodes: the inner handles always show, the outer ones only while locked.
    Bezier::InsertNewNode(st, 300, 100);
    st.Coord.set(1, 7, 0);
    st.Coord.set(2, 7, 0);
    img.fill(white);
    Bezier::DrawNodes(st, g);
    EXPECT_EQ(img.pixel(100, 75), blue);   // node 1, first handle (towards node 2)
    EXPECT_EQ(img.pixel(100, 125), white); // node 1, second handle
    EXPECT_EQ(img.pixel(300, 75), blue);   // node 2, second handle (from node 1)
    EXPECT_EQ(img.pixel(300, 125), white); // node 2, first handle
}

TEST_F(BezierChain, WithoutADrawingTargetNothingIsMeasuredOrScanned)
{
    StraightChain(st, {{0, 100}, {300, 100}});
    Init::HistoBuf.set(10, 5);
    st.HandleNr = 30;
    Graphics none;
    BezierStore::PlotBezierMain(st, Init::TrackingPicture, none, {});
    EXPECT_EQ(st.HandleNr, 0);
    EXPECT_EQ(Init::HistoBuf(10), 5);
}

} // namespace

// Every scan line stands normal to the curve at its centre, at its full length: along a
// slanted straight chain its two ends lie level across the chain (the chord between two
// whole-pixel samples a few pixels apart tilted lines by up to 10 degrees, their ends
// 11-13 px apart along a tube), and on an arc it points at the arc's centre.
TEST_F(BezierChain, ScanLinesStandNormalToTheCurveAtTheirFullLength)
{
    struct Shape {
        const char* name;
        void (*make)(TrackingState&);
        // The direction the line must take at its centre (unit vector).
        QPointF (*normal)(QPoint centre);
    };
    static const QPointF arcCentre(200, 400);
    const Shape shapes[] = {
        {"slanted straight", [](TrackingState& s) { StraightChain(s, {{20, 30}, {161, 80}, {302, 130}}); },
         [](QPoint) { return QPointF(-50, 141) / std::hypot(50.0, 141.0); }},
        {"steep straight", [](TrackingState& s) { StraightChain(s, {{40, 20}, {70, 170}, {100, 320}}); },
         [](QPoint) { return QPointF(150, -30) / std::hypot(150.0, 30.0); }},
        {"arc", [](TrackingState& s) { BorderShapes::ArcChain(s, arcCentre, 250, {235, 255, 275, 295}); },
         [](QPoint c) {
             const QPointF d = QPointF(c) - arcCentre;
             return d / std::hypot(d.x(), d.y());
         }},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        shape.make(st);
        const int32_t step = Bezier::ArcStep(Bezier::CurveLength(st), 40);
        const auto lines = Bezier::PlaceScanLines(st, step, 720);
        ASSERT_GE(lines.size(), 39u);
        double worst = 0;
        for (const Bezier::ScanLinePlace& p : lines) {
            st.NewAngle = p.angle;
            QPoint a, b;
            Bezier::HalfLineEnds(st, p.x2, p.y2, &a, &b);
            const QPointF ab = QPointF(b - a);
            const double length = std::hypot(ab.x(), ab.y());
            EXPECT_NEAR(length, 2.0 * st.LengthHandleCurvedBorder, 2.0);
            // The sine of the angle between the line and the normal: its ends' offset along
            // the curve over its length. The ends are whole pixels: a pixel over 100.
            const QPointF n = shape.normal(QPoint(p.x2, p.y2));
            const double across = std::abs(ab.x() * n.y() - ab.y() * n.x()) / length;
            worst = std::max(worst, across);
        }
        EXPECT_LT(worst, 0.025) << "ends " << worst * 2 * st.LengthHandleCurvedBorder << " px apart along the curve";
    }
}
