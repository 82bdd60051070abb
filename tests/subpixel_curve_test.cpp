// A curved border's points finer than a pixel: a blurred ring's two edges, met by scan lines
// at every slant, are found where they lie along each line, where the whole-pixel points
// are off by up to a pixel and a half; a point is refined only where its whole point was
// found from the frame's own pixels, and the table shows it beside that point alone.
#include "analysis/bezier.h"
#include "analysis/border_traces.h"
#include "analysis/tracking_state.h"
#include "borders_test_shapes.h"
#include "datafiles/results_table.h"
#include "datafiles/waves_table.h"
#include "platform/graphics.h"
#include "run/bezier_store.h"
#include "state/init.h"
#include "state/refined.h"

#include <QImage>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

double phi(double z)
{
    return 0.5 * std::erfc(-z / std::sqrt(2.0));
}

// A ring dark (grey 20.5) between radii inner and outer about c on light (79.5), blurred by
// a Gaussian of sd sigma and averaged over each pixel's area, pixel (x, y)'s centre at
// (x, y); with white noise of SD `noise` grey levels.
QImage blurredRing(int w, int h, QPointF c, double inner, double outer, double sigma, std::mt19937& rng, double noise)
{
    QImage img(w, h, QImage::Format_RGB32);
    constexpr int kSub = 4;
    std::normal_distribution<double> n(0, noise > 0 ? noise : 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double cover = 0;
            for (int i = 0; i < kSub; ++i)
                for (int j = 0; j < kSub; ++j) {
                    const double r = std::hypot(x - 0.5 + (i + 0.5) / kSub - c.x(), y - 0.5 + (j + 0.5) / kSub - c.y());
                    cover += phi((r - inner) / sigma) - phi((r - outer) / sigma);
                }
            double g = 79.5 - 59.0 * cover / (kSub * kSub);
            if (noise > 0)
                g += n(rng);
            const int v = std::clamp(int(std::lround(g * 2.55)), 0, 255);
            img.setPixel(x, y, qRgb(v, v, v));
        }
    return img;
}

class CurvedRefined : public ::testing::Test {
protected:
    void SetUp() override
    {
        Init::InitTolvane();
        Init::BorderBuf.clearAll();
        Refined::ForgetBorders();
        st.Pi = 3.141592653589793;
        st.LengthHandleCurvedBorder = 25;
        st.ThresholdScan = 50;
        st.UpOrDown = 1;
        st.LightToDark = false;   // from the dark ring's middle outwards to the light
        st.CurrFrameNr = 1;
        surface = QImage(400, 300, QImage::Format_RGB32);
        g.setTarget(&surface);
    }
    void TearDown() override { Refined::ForgetBorders(); }

    // The scan's whole points (each side's pixel, not its mark's corner) and refined
    // points of every line, by line and side.
    struct Side {
        QPoint whole;
        bool found = false;
        std::optional<Bezier::RefinedSide> refined;
    };
    std::map<std::pair<int32_t, int32_t>, Side> scan(const QImage& frame, double zoom = 1.0)
    {
        Bezier::CurveScan s;
        s.scene = Bezier::Scene{&frame, FrameView::View{zoom, 0, 0}, 30, RGB(255, 0, 0)};
        s.hooks.store = true;
        Bezier::ScanBezier(st, g, s);
        std::map<std::pair<int32_t, int32_t>, Side> out;
        for (const Bezier::StoredValue& v : s.results.stored) {
            Side& side = out[{v.n, v.component / 2}];
            if (v.component % 2 == 0) {
                side.whole.setX(v.value + 2);
            } else {
                side.found = v.value != Bezier::kNotFoundY;
                side.whole.setY(v.value + 2);
            }
        }
        for (const Bezier::RefinedSide& r : s.results.refined) {
            const std::pair<int32_t, int32_t> key{r.n, r.side};
            EXPECT_FALSE(out[key].refined) << "line " << r.n << " side " << r.side << " twice";
            out[key].refined = r;
        }
        return out;
    }

    TrackingState st;
    QImage surface;
    Graphics g;
};

} // namespace

// Scan lines normal to an arc across a ring 20 pixels wide: one side meets the outer edge,
// the other the inner, each line at its own slant. Without noise each refined point lies on its
// edge within a tenth of a pixel, a few hundredths on average; with noise of 3 grey levels, within the error the
// profile's noise leaves (about that of one straight column, the line's pixels lying up to
// 1.4 pixels apart); the whole-pixel points lie half a pixel and more off.
TEST_F(CurvedRefined, RefinedPointsLieOnTheRingsEdgesAtEverySlant)
{
    const QPointF centre(200, 150);
    constexpr double kInner = 50, kOuter = 70;
    std::mt19937 rng(5);
    struct Case {
        double noise, sigma, rms, bias;
    };
    for (const Case& c : {Case{0, 1.0, 0.04, 0.02}, Case{0, 1.6, 0.04, 0.02}, Case{3, 1.0, 0.16, 0.05},
                          Case{3, 1.6, 0.2, 0.06}}) {
        SCOPED_TRACE(testing::Message() << "noise " << c.noise << " sigma " << c.sigma);
        // Nodes every 45 degrees around most of the ring: lines at every slant.
        BorderShapes::ArcChain(st, centre, 60, {-160, -115, -70, -25, 20, 65, 110});
        double sum[2] = {}, sumSq[2] = {}, wholeSq = 0;
        int n[2] = {};
        for (double shift : {0.0, 0.25, 0.5, 0.75}) {
            const QPointF o = centre + QPointF(shift, 0.5 * shift);
            const QImage frame = blurredRing(400, 300, o, kInner, kOuter, c.sigma, rng, c.noise);
            for (const auto& [key, side] : scan(frame)) {
                ASSERT_TRUE(side.found) << "line " << key.first << " side " << key.second;
                ASSERT_TRUE(side.refined) << "line " << key.first << " side " << key.second;
                const double r = std::hypot(side.whole.x() - o.x(), side.whole.y() - o.y());
                const int outer = std::abs(r - kOuter) < std::abs(r - kInner) ? 1 : 0;
                const double edge = outer ? kOuter : kInner;
                const QPointF p(side.whole.x() + side.refined->dx, side.whole.y() + side.refined->dy);
                const double e = std::hypot(p.x() - o.x(), p.y() - o.y()) - edge;
                const double w = r - edge;
                // A slanting line's pixels lie up to 1.4 pixels apart: a straight line
                // drawn between two of them across a blurred edge misses it by up to a
                // tenth of a pixel.
                if (c.noise == 0) {
                    EXPECT_LT(std::abs(e), 0.12) << "line " << key.first << " side " << key.second;
                }
                EXPECT_GT(side.refined->contrast, c.noise == 0 ? 10 : 0);
                sum[outer] += e;
                sumSq[outer] += e * e;
                wholeSq += w * w;
                ++n[outer];
            }
        }
        for (int s : {0, 1}) {
            ASSERT_GE(n[s], 100) << (s ? "outer" : "inner");
            EXPECT_LT(std::abs(sum[s] / n[s]), c.bias) << (s ? "outer" : "inner");
            EXPECT_LT(std::sqrt(sumSq[s] / n[s]), c.rms) << (s ? "outer" : "inner");
        }
        EXPECT_GT(std::sqrt(wholeSq / (n[0] + n[1])), 0.5);
    }
}

// A side whose crossing was not found has no refined point; nor has one whose crossing the
// scan met where its line leaves the frame (read as white there: no edge of the scene).
TEST_F(CurvedRefined, NoRefinedPointWithoutTheWholeOneOrOutsideTheFrame)
{
    std::mt19937 rng(1);
    // A ring whose outer edge lies beyond the lines' reach: the arc over its top half.
    const QPointF centre(200, 230);
    const QImage frame = blurredRing(400, 300, centre, 40, 120, 1.0, rng, 0);
    BorderShapes::ArcChain(st, centre, 60, {-180, -135, -90, -45, 0});
    st.LengthHandleCurvedBorder = 50;
    int notFound = 0, refined = 0;
    for (const auto& [key, side] : scan(frame)) {
        if (!side.found) {
            ++notFound;
            EXPECT_FALSE(side.refined) << "line " << key.first << " side " << key.second;
        } else if (side.refined) {
            ++refined;
        }
    }
    EXPECT_GT(notFound, 10);   // outwards: the outer edge lies 60 pixels out, the lines reach 50
    EXPECT_GT(refined, 10);    // inwards: the inner edge

    // Lines from a dark field out past the frame's top: the white read there is a crossing
    // for the scan, but no evidence of where an edge lies.
    const QImage dark = blurredRing(400, 300, QPointF(200, 40), 0, 200, 1.0, rng, 0);
    BorderShapes::ArcChain(st, QPointF(200, 40), 25, {-180, -135, -90, -45, 0});
    st.LengthHandleCurvedBorder = 40;
    int offFrame = 0;
    for (const auto& [key, side] : scan(dark)) {
        if (side.found && side.whole.y() <= 0) {
            ++offFrame;
            EXPECT_FALSE(side.refined) << "line " << key.first;
        }
    }
    EXPECT_GT(offFrame, 0);
}

TEST(CurvedRefinedCrossing, EvenPixelsGiveTheStraightCrossingAndSlantedOnesTheirProjection)
{
    // Eight pixels along a horizontal line from (10, 5), falling from grey 90 to 10; the
    // threshold (darkness 55, grey 45) between the fourth (50) and the fifth (40). The
    // profile smoothed over three pixels crosses it between its values at the fourth and
    // the fifth pixel.
    Table2<int32_t> X{1000, 3};
    const int greys[] = {90, 80, 70, 50, 40, 30, 20, 10};
    for (int v = 1; v <= 8; ++v) {
        X.set(v, 1, 10 + v);
        X.set(v, 2, 5);
        X.set(v, 3, 100 - greys[v - 1]);
    }
    const Bezier::HalfLine flat{{10, 5}, {40, 5}, nullptr};
    const auto r = Bezier::RefineCrossing(X, 8, 4, 1, flat, 55);
    ASSERT_TRUE(r);
    const double smoothed4 = (70 + 50 + 40) / 3.0 + 0.5, smoothed5 = (50 + 40 + 30) / 3.0 + 0.5;
    EXPECT_NEAR(r->dx, (smoothed4 - 45) / (smoothed4 - smoothed5), 1e-9);
    EXPECT_NEAR(r->dy, 0, 1e-12);
    EXPECT_NEAR(r->contrast, smoothed4 - smoothed5, 1e-9);

    // Scanned inwards, the same pixels give the same crossing.
    for (int v = 1; v <= 8; ++v)
        X.set(v, 3, 100 - greys[8 - v]);
    const auto in = Bezier::RefineCrossing(X, 8, 5, -1, flat, 55);
    ASSERT_TRUE(in);
    EXPECT_NEAR(in->dx, -(smoothed4 - 45) / (smoothed4 - smoothed5), 1e-9);
    EXPECT_NEAR(in->contrast, r->contrast, 1e-9);
    for (int v = 1; v <= 8; ++v)
        X.set(v, 3, 100 - greys[v - 1]);

    // The same pixels on a line of slope 1/2: each pixel lies at its projection on the line,
    // and the refined point on the line, at that distance from the centre.
    const Bezier::HalfLine slanted{{10, 5}, {50, 25}, nullptr};
    for (int v = 1; v <= 8; ++v) {
        X.set(v, 1, 10 + v);
        X.set(v, 2, 5 + v / 2);
    }
    const auto s = Bezier::RefineCrossing(X, 8, 4, 1, slanted, 55);
    ASSERT_TRUE(s);
    const double ux = 2 / std::sqrt(5.0), uy = 1 / std::sqrt(5.0);
    const QPointF p(14 + s->dx, 7 + s->dy);
    // On the line through the centre along (2, 1).
    EXPECT_NEAR((p.x() - 10) * uy - (p.y() - 5) * ux, 0, 1e-9);
    const auto at = [&](int v) { return (10 + v - 10) * ux + (5 + v / 2 - 5) * uy; };
    const double m4 = (at(3) + at(4) + at(5)) / 3, m5 = (at(4) + at(5) + at(6)) / 3;
    EXPECT_NEAR((p.x() - 10) * ux + (p.y() - 5) * uy, m4 + (smoothed4 - 45) / (smoothed4 - smoothed5) * (m5 - m4), 1e-9);
    EXPECT_NEAR(s->contrast, (smoothed4 - smoothed5) / (m5 - m4), 1e-9);

    // Where the pixels around the crossing are not the frame's, nothing; where only the
    // smoothing's outer pixels are not, the two pixels around the crossing alone.
    std::vector<int64_t> source(8, 0);
    const Bezier::HalfLine sourced{{10, 5}, {40, 5}, &source};
    for (int v = 1; v <= 8; ++v) {
        X.set(v, 1, 10 + v);
        X.set(v, 2, 5);
    }
    source[4] = -1;   // point 5
    EXPECT_FALSE(Bezier::RefineCrossing(X, 8, 4, 1, sourced, 55));
    source[4] = 0;
    source[1] = -2;   // point 2
    const auto two = Bezier::RefineCrossing(X, 8, 4, 1, sourced, 55);
    ASSERT_TRUE(two);
    EXPECT_NEAR(two->dx, (50.5 - 45) / 10.0, 1e-9);
    EXPECT_NEAR(two->contrast, 10, 1e-9);
    // Nor beyond the buffer, nor on a line without length.
    EXPECT_FALSE(Bezier::RefineCrossing(X, 4, 4, 1, flat, 55));
    EXPECT_FALSE(Bezier::RefineCrossing(X, 8, 4, 1, Bezier::HalfLine{{10, 5}, {10, 5}, nullptr}, 55));
}

// Read between pixels along the half line itself, a straight blurred edge across the line
// is placed where it lies at every slant and every fraction of a pixel, to a few
// hundredths; where that reading would need a pixel the copy does not hold, the crossing
// is the one read on the line's own pixels.
TEST(CurvedRefinedCrossing, ReadBetweenPixelsTheEdgeLiesWhereItIsAtEverySlant)
{
    constexpr double kSigma = 1.3;
    const QPoint centre(30, 30);
    double worst = 0;
    // A run's room, kept from line to line as a scan keeps it: each crossing as with room of its own.
    Bezier::RefineScratch kept;
    for (const double degrees : {0.0, 12.0, 26.6, 45.0, 63.4, 90.0, 135.0, 200.0, 301.0}) {
        const double a = degrees * 3.141592653589793 / 180;
        const double ux = std::cos(a), uy = std::sin(a);
        const QPoint end(int(std::lround(centre.x() + 25 * ux)), int(std::lround(centre.y() + 25 * uy)));
        const double lx = end.x() - centre.x(), ly = end.y() - centre.y(), len = std::hypot(lx, ly);
        for (int k = 0; k < 10; ++k) {
            // The edge stands across the line (light inside, dark outside) at distance d.
            const double d = 11.0 + 0.1 * k + 0.03;
            const auto greyAt = [&](int32_t x, int32_t y) {
                const double along = ((x - centre.x()) * lx + (y - centre.y()) * ly) / len;
                return int(std::floor(79.5 - 59.0 * phi((along - d) / kSigma)));
            };
            // The line's own pixels, as the scan's buffer holds them: darkness in column 3.
            Table2<int32_t> X{1000, 3};
            const int steps = int(std::max(std::abs(lx), std::abs(ly)));
            int32_t hit = 0;
            for (int v = 1; v <= steps; ++v) {
                const int32_t x = int32_t(std::lround(centre.x() + lx * v / steps));
                const int32_t y = int32_t(std::lround(centre.y() + ly * v / steps));
                X.set(v, 1, x);
                X.set(v, 2, y);
                X.set(v, 3, 100 - greyAt(x, y));
                if (!hit && v > 1 && X(v - 1, 3) <= 50 && X(v, 3) > 50)
                    hit = v - 1;
            }
            ASSERT_GT(hit, 0) << degrees;
            Bezier::HalfLine line{centre, end, nullptr, greyAt};
            const auto r = Bezier::RefineCrossing(X, steps, hit, 1, line, 50);
            ASSERT_TRUE(r) << degrees;
            const QPointF p(X(hit, 1) + r->dx, X(hit, 2) + r->dy);
            // On the line, at the edge.
            EXPECT_NEAR(((p.x() - centre.x()) * ly - (p.y() - centre.y()) * lx) / len, 0, 1e-9) << degrees;
            const double at = ((p.x() - centre.x()) * lx + (p.y() - centre.y()) * ly) / len;
            worst = std::max(worst, std::abs(at - d));
            EXPECT_NEAR(at, d, 0.03) << degrees << " degrees, edge at " << d;
            EXPECT_NEAR(r->contrast, 59.0 / (std::sqrt(2 * 3.141592653589793) * kSigma), 6) << degrees;
            for (int cut : {0, 1}) {
                // Uncut, and with the copy ending two pixels past the edge (read as on the
                // line's own pixels, as the samples reach beyond it).
                Bezier::HalfLine partial = line;
                if (cut)
                    partial.grey = [&](int32_t x, int32_t y) {
                        const double along = ((x - centre.x()) * lx + (y - centre.y()) * ly) / len;
                        return along > d + 2 ? -1 : greyAt(x, y);
                    };
                const auto fresh = Bezier::RefineCrossing(X, steps, hit, 1, partial, 50);
                const auto reused = Bezier::RefineCrossing(X, steps, hit, 1, partial, 50, kept);
                ASSERT_TRUE(fresh && reused) << degrees;
                EXPECT_EQ(reused->dx, fresh->dx) << degrees << " cut " << cut;
                EXPECT_EQ(reused->dy, fresh->dy) << degrees << " cut " << cut;
                EXPECT_EQ(reused->contrast, fresh->contrast) << degrees << " cut " << cut;
                if (cut) {
                    const auto own = Bezier::RefineCrossing(X, steps, hit, 1, Bezier::HalfLine{centre, end, nullptr}, 50);
                    ASSERT_TRUE(own);
                    EXPECT_EQ(reused->dx, own->dx) << degrees;
                    EXPECT_EQ(reused->dy, own->dy) << degrees;
                }
            }

            // No pixel of the copy between the line's pixels: the crossing on those alone.
            line.grey = [](int32_t, int32_t) { return -1; };
            const auto own = Bezier::RefineCrossing(X, steps, hit, 1, line, 50);
            const auto plain = Bezier::RefineCrossing(X, steps, hit, 1, Bezier::HalfLine{centre, end, nullptr}, 50);
            ASSERT_TRUE(own && plain);
            EXPECT_EQ(own->dx, plain->dx);
            EXPECT_EQ(own->dy, plain->dy);
        }
    }
    RecordProperty("worst_px", std::to_string(worst));
}

namespace {

class CurvedRefinedTable : public ::testing::Test {
protected:
    void SetUp() override
    {
        Init::InitTolvane();
        Init::BorderBuf.clearAll();
        Refined::ForgetBorders();
    }
    void TearDown() override { Refined::ForgetBorders(); }

    static QList<QByteArray> row(const QByteArray& csv, int k)
    {
        return csv.split('\n').at(k).trimmed().split(',');
    }
};

} // namespace

// The table shows each side's refined point beside its whole point (the corner of its mark,
// as the whole columns give it), the distance between the two refined points and each
// side's contrast; a side not found, a refined point that does not fit, a straight
// border's refined row left in the store and data read from a file leave the cells empty.
TEST_F(CurvedRefinedTable, SidesGiveRefinedPointsAndTheirDistance)
{
    const auto setLine = [](int32_t n, int32_t f, int32_t ax, int32_t ay, int32_t bx, int32_t by) {
        Init::BorderBuf.set(n, f, 0, ax);
        Init::BorderBuf.set(n, f, 1, ay);
        Init::BorderBuf.set(n, f, 2, bx);
        Init::BorderBuf.set(n, f, 3, by);
    };
    setLine(1, 1, 100, 50, 100, 80);
    Refined::SetCurvedBorder(1, 1, 0, 0.25, -0.5, 12.5);
    Refined::SetCurvedBorder(1, 1, 1, -0.125, 0.75, 8);
    // Side B not found.
    setLine(2, 1, 120, 52, 118, -1);
    Refined::SetCurvedBorder(2, 1, 0, 1.5, 0, 6);
    Refined::SetCurvedBorder(2, 1, 1, 0.5, 0.5, 6);
    // A straight border's refined rows in the store: no curve's point.
    setLine(3, 1, 140, 54, 140, 84);
    Refined::SetBorder(3, 1, 0, 54.5, 10, 54);
    Refined::SetBorder(3, 1, 1, 84.5, 10, 84);
    // Farther than 16 bits hold in ten-thousandths, or no contrast: not kept.
    setLine(4, 1, 160, 56, 160, 86);
    Refined::SetCurvedBorder(4, 1, 0, 3.3, 0, 6);
    Refined::SetCurvedBorder(4, 1, 1, 0, 0.5, 0);

    DataFiles::TrackedData d;
    d.kind = DataFiles::Kind::Border;
    d.scanBorderType = BorderTraces::Curved;
    d.stepCount = 4;
    d.startTrackNr = 1;
    d.stopTrackNr = 1;
    d.calibPixels = 10;
    d.calibMillimeters = 1;
    d.valuesInStore = true;
    d.syncCounts = {0};
    ResultsTable::Input in;
    in.data = &d;
    in.times = {0};
    ASSERT_EQ(ResultsTable::check(in), QString());
    const QByteArray csv = ResultsTable::csv(in);
    EXPECT_EQ(row(csv, 0).mid(3).join(','),
              QByteArray("line,a_x_px,a_y_px,b_x_px,b_y_px,distance_px,distance_mm,a_x_sub_px,a_y_sub_px,b_x_sub_px,"
                         "b_y_sub_px,distance_sub_px,distance_sub_mm,a_contrast_grey_per_px,b_contrast_grey_per_px"));
    const double dist = std::hypot(99.875 - 100.25, 80.75 - 49.5);
    char expected[200];
    std::snprintf(expected, sizeof expected, "1,100,50,100,80,30,3,100.2500,49.5000,99.8750,80.7500,%.4f,%.6f,12.50,8.00",
                  dist, dist / 10);
    EXPECT_EQ(row(csv, 1).mid(3).join(','), QByteArray(expected));
    EXPECT_EQ(row(csv, 2).mid(3).join(','), QByteArray("2,120,52,,,,,121.5000,52.0000,,,,,6.00,"));
    EXPECT_EQ(row(csv, 3).mid(3).join(','), QByteArray("3,140,54,140,84,30,3,,,,,,,,"));
    EXPECT_EQ(row(csv, 4).mid(3).join(','), QByteArray("4,160,56,160,86,30,3,,,,,,,,"));

    // A straight border's table does not read a curve's points as its rows.
    EXPECT_FALSE(Refined::Border(1, 1, 0).valid);
    EXPECT_FALSE(Refined::Border(1, 1, 1).valid);
    // The same data read from a file carry no refined value.
    d.valuesInStore = false;
    d.values = {100, 50, 100, 80, 120, 52, 118, -1, 140, 54, 140, 84, 160, 56, 160, 86};
    ASSERT_EQ(ResultsTable::check(in), QString());
    EXPECT_EQ(row(ResultsTable::csv(in), 1).mid(3).join(','), QByteArray("1,100,50,100,80,30,3,,,,,,,,"));
}

// The store keeps what a run's scan found: the whole points and, after them, the refined
// ones; a scan that finds a side no more leaves none behind; and with refined values not
// asked for, none is kept and the whole points are the same.
TEST_F(CurvedRefinedTable, TheStoreKeepsRefinedPointsOnlyBesideTheScansOwnPoints)
{
    TrackingState st;
    st.Pi = 3.141592653589793;
    st.LengthHandleCurvedBorder = 25;
    st.ThresholdScan = 50;
    st.UpOrDown = 1;
    st.LightToDark = false;
    st.CurrFrameNr = 2;
    Init::Zoom = 1.0;
    Init::FrameOrgX = 0;
    Init::FrameOrgY = 0;
    Init::NrBorderSteps = 10;
    QImage surface(400, 300, QImage::Format_RGB32);
    Graphics g;
    g.setTarget(&surface);
    std::mt19937 rng(3);
    const QImage ring = blurredRing(400, 300, QPointF(200, 150), 50, 70, 1.2, rng, 0);
    BorderShapes::ArcChain(st, QPointF(200, 150), 60, {-160, -115, -70, -25});
    Borders::ScanHooks storing;
    storing.store = true;
    BezierStore::ScanBezier(st, ring, g, storing);
    const int32_t lines = st.HandleNr;
    ASSERT_GE(lines, 8);
    const auto wholePoints = [&] {
        std::vector<int32_t> v;
        for (int32_t n = 0; n <= lines + 1; ++n)
            for (int32_t c = 0; c <= 3; ++c)
                v.push_back(Init::BorderBuf(n, 2, c));
        return v;
    };
    const std::vector<int32_t> kept = wholePoints();
    for (int32_t n = 1; n <= lines; ++n)
        for (int32_t side : {0, 1}) {
            const Refined::Point p = Refined::CurvedBorder(n, 2, side);
            ASSERT_TRUE(p.valid) << n << " " << side;
            const double x = Init::BorderBuf(n, 2, 2 * side) + 2 + p.dx, y = Init::BorderBuf(n, 2, 2 * side + 1) + 2 + p.dy;
            const double r = std::hypot(x - 200, y - 150);
            EXPECT_NEAR(r, r > 60 ? 70 : 50, 0.12) << n << " " << side;
        }

    // The ring gone: every side is stored not found, with no refined point left.
    QImage blank(400, 300, QImage::Format_RGB32);
    blank.fill(qRgb(255, 255, 255));
    BezierStore::ScanBezier(st, blank, g, storing);
    for (int32_t n = 1; n <= lines; ++n)
        for (int32_t side : {0, 1}) {
            EXPECT_EQ(Init::BorderBuf(n, 2, 2 * side + 1), Bezier::kNotFoundY);
            EXPECT_FALSE(Refined::CurvedBorder(n, 2, side).valid);
        }

    // Not asked for: the whole points alone, the same points the data file is written from.
    Init::KeepRefined = false;
    BezierStore::ScanBezier(st, ring, g, storing);
    EXPECT_EQ(wholePoints(), kept);
    for (int32_t n = 1; n <= lines; ++n)
        EXPECT_FALSE(Refined::CurvedBorder(n, 2, 0).valid);
    Init::KeepRefined = true;
}

// The waves read each border value finer than a pixel where the store keeps the points it
// needs (the same quantity as the whole value: a straight border's rows' difference, a
// curve's points' y difference), the whole value where it keeps none, and whole values
// alone from a file.
TEST_F(CurvedRefinedTable, WavesReadRefinedValuesWhereTheStoreKeepsThem)
{
    const auto diameters = [](const DataFiles::TrackedData& d, int64_t* sub, int64_t* whole) {
        WavesTable::Source src;
        src.data = &d;
        src.times = {0, 0.04, 0.08};
        EXPECT_EQ(WavesTable::check(src), QString());
        const WavesTable::Lines l = WavesTable::lines(src);
        *sub = l.subPixelValues;
        *whole = l.wholePixelValues;
        EXPECT_EQ(l.quantity, QStringLiteral("diameter"));
        return l.series.values.at(0);
    };
    DataFiles::TrackedData d;
    d.kind = DataFiles::Kind::Border;
    d.scanBorderType = BorderTraces::TwoStraight;
    d.stepCount = 1;
    d.startTrackNr = 1;
    d.stopTrackNr = 3;
    d.valuesInStore = true;
    d.syncCounts = {0, 0, 0};
    for (int32_t f = 1; f <= 3; ++f) {
        Init::BorderBuf.set(1, f, 0, 5);
        Init::BorderBuf.set(1, f, 1, 10);
        Init::BorderBuf.set(1, f, 2, 30);
    }
    Refined::SetBorder(1, 1, 0, 10.25, 9, 10);
    Refined::SetBorder(1, 1, 1, 29.5, 9, 30);
    Refined::SetBorder(1, 2, 0, 10.25, 9, 10);   // frame 2: one side alone
    Refined::SetBorder(1, 3, 0, 9.5, 9, 10);
    Refined::SetBorder(1, 3, 1, 30.25, 9, 30);
    int64_t sub = 0, whole = 0;
    EXPECT_EQ(diameters(d, &sub, &whole), (std::vector<double>{19.25, 20, 20.75}));
    EXPECT_EQ(sub, 2);
    EXPECT_EQ(whole, 1);

    // A curve: its points' y, each moved by its refined point's dy.
    Refined::ForgetBorders();
    d.scanBorderType = BorderTraces::Curved;
    for (int32_t f = 1; f <= 3; ++f) {
        Init::BorderBuf.set(1, f, 0, 100);
        Init::BorderBuf.set(1, f, 1, 50);
        Init::BorderBuf.set(1, f, 2, 104);
        Init::BorderBuf.set(1, f, 3, 80);
        Refined::SetCurvedBorder(1, f, 0, 0.5, -0.5, 9);
        Refined::SetCurvedBorder(1, f, 1, -0.25, 0.75 * f, 9);
    }
    Init::BorderBuf.set(1, 3, 3, Bezier::kNotFoundY);   // side B lost in frame 3
    const std::vector<double> curved = diameters(d, &sub, &whole);
    ASSERT_EQ(curved.size(), 3u);
    EXPECT_EQ(curved[0], 31.25);
    EXPECT_EQ(curved[1], 32);
    EXPECT_TRUE(std::isnan(curved[2]));
    EXPECT_EQ(sub, 2);
    EXPECT_EQ(whole, 0);

    // Read from a file: whole values only, whatever the store holds.
    d.valuesInStore = false;
    d.values = {100, 50, 104, 80, 100, 50, 104, 80, 100, 50, 104, -1};
    const std::vector<double> fromFile = diameters(d, &sub, &whole);
    EXPECT_EQ(fromFile[0], 30);
    EXPECT_EQ(fromFile[1], 30);
    EXPECT_EQ(sub, 0);
    EXPECT_EQ(whole, 2);
}
