// Values finer than a pixel: a blurred dot, a blurred edge and a shifted texture placed at
// known fractions of a pixel are found there by the refined values, where the whole-pixel
// ones are off by up to half a pixel; a refined value is published only beside the whole
// value it was found with, and the table names which is which.
#include "analysis/areas.h"
#include "analysis/borders.h"
#include "analysis/dots.h"
#include "datafiles/results_table.h"
#include "platform/graphics.h"
#include "state/init.h"
#include "state/refined.h"

#include <QImage>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

namespace {

// Grey level g (0..100, as a fraction) as the 8-bit value that reads as it, rounded.
QRgb level(double g, std::mt19937* rng = nullptr, double noise = 0)
{
    if (rng && noise > 0)
        g += std::normal_distribution<double>(0, noise)(*rng);
    const int v = std::clamp(int(std::lround(g * 2.55)), 0, 255);
    return qRgb(v, v, v);
}

double phi(double z)
{
    return 0.5 * std::erfc(-z / std::sqrt(2.0));
}

// A dark disc of radius R blurred by a Gaussian of sd sigma, centred at (cx, cy) (pixel
// (x, y)'s centre at (x, y)), averaged over each pixel's area.
QImage blurredDisc(int w, int h, double cx, double cy, double R, double sigma, double light, double dark,
                   std::mt19937* rng = nullptr, double noise = 0)
{
    QImage img(w, h, QImage::Format_RGB32);
    constexpr int kSub = 4;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double cover = 0;
            for (int i = 0; i < kSub; ++i)
                for (int j = 0; j < kSub; ++j) {
                    const double px = x - 0.5 + (i + 0.5) / kSub, py = y - 0.5 + (j + 0.5) / kSub;
                    cover += phi((R - std::hypot(px - cx, py - cy)) / sigma);
                }
            cover /= kSub * kSub;
            img.setPixel(x, y, level(light - (light - dark) * cover, rng, noise));
        }
    return img;
}

// Light above row y0, dark below, blurred by sigma, averaged over each pixel's rows.
QImage blurredEdge(int w, int h, double y0, double sigma, double light, double dark, std::mt19937* rng = nullptr,
                   double noise = 0)
{
    QImage img(w, h, QImage::Format_RGB32);
    constexpr int kSub = 8;
    for (int y = 0; y < h; ++y) {
        double cover = 0;
        for (int j = 0; j < kSub; ++j)
            cover += phi((y - 0.5 + (j + 0.5) / kSub - y0) / sigma);
        cover /= kSub;
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, level(light - (light - dark) * cover, rng, noise));
    }
    return img;
}

// A smooth texture (a few sinusoids) moved by (dx, dy).
QImage texture(int w, int h, double dx, double dy)
{
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double u = x - dx, v = y - dy;
            const double g = 50 + 18 * std::sin(u * 0.45 + 0.3) * std::cos(v * 0.38 - 0.7) + 12 * std::sin(u * 0.21 + v * 0.33)
                             + 10 * std::cos(u * 0.63 - v * 0.17 + 1.1);
            img.setPixel(x, y, level(g));
        }
    return img;
}

} // namespace

// The weighted centroid holds to a tenth of a pixel wherever the dot lies on the grid,
// blurred or not, and with noise; the whole-pixel centroid drifts to half a pixel. The
// levels sit in the middle of their whole grey levels, as a real scene's do on average.
TEST(SubPixel, DotCentroidHoldsBetweenPixels)
{
    std::mt19937 rng(7);
    for (const double noise : {0.0, 3.0}) {
        for (const double sigma : {1.0, 1.6}) {
            double sumSq = 0, wholeSq = 0, bias = 0;
            int n = 0;
            for (double fx = 0; fx < 1; fx += 0.2)
                for (double fy = 0.1; fy < 1; fy += 0.3) {
                    const double cx = 20 + fx, cy = 18 + fy;
                    QImage img = blurredDisc(40, 36, cx, cy, 4, sigma, 79.5, 20.5, &rng, noise);
                    Graphics g(&img);
                    const Dots::Search s = Dots::SearchTracked(g, 20, 18, 7);
                    ASSERT_TRUE(s.found && s.sub.found);
                    for (const double e : {s.sub.x - cx, s.sub.y - cy}) {
                        EXPECT_LT(std::abs(e), noise > 0 ? 0.3 : 0.05) << cx << ", " << cy << " sigma " << sigma;
                        sumSq += e * e;
                        bias += e;
                        ++n;
                    }
                    wholeSq += (s.x - cx) * (s.x - cx) + (s.y - cy) * (s.y - cy);
                    EXPECT_GT(s.sub.pixels, 20);
                    EXPECT_NEAR(s.sub.contrast, 45, 15);
                }
            SCOPED_TRACE(testing::Message() << "sigma " << sigma << " noise " << noise);
            EXPECT_LT(std::sqrt(sumSq / n), noise > 0 ? 0.1 : 0.03);
            EXPECT_LT(std::abs(bias / n), noise > 0 ? 0.05 : 0.02);
            EXPECT_GT(std::sqrt(wholeSq / n), 0.3);
        }
    }
}

// A run's step hands the refined positions over in stored units: at zoom 2 a canvas pixel
// c covers frame pixels (c / 2 - 0.25 .. c / 2 + 0.25), its centre at (c + 0.5) / 2 - 0.5.
TEST(SubPixel, RunStepGivesRefinedPositionsInFramePixels)
{
    const QImage frame = blurredDisc(60, 50, 20.3, 15.6, 3, 1.0, 80, 20);
    const QImage canvas = frame.scaled(120, 100);   // nearest neighbour: each pixel twice
    struct Case {
        const QImage* picture;
        double zoom;
    };
    for (const Case& c : {Case{&frame, 1.0}, Case{&canvas, 2.0}}) {
        Dots::DotStep step;
        step.before = {{0, 0}, {20, 15}};
        step.zoom = c.zoom;
        step.searchSize = 13;
        Dots::RunDots run;
        const std::vector<Dots::DotUpdate> updates = Dots::TrackDots(*c.picture, step, run);
        ASSERT_EQ(updates.size(), 1u);
        ASSERT_EQ(run.refined.size(), 1u);
        EXPECT_EQ(run.refined[0].n, 1);
        EXPECT_NEAR(run.refined[0].x, 20.3, 0.06) << "zoom " << c.zoom;
        EXPECT_NEAR(run.refined[0].y, 15.6, 0.06) << "zoom " << c.zoom;
    }
}

// The edge where the profile crosses the threshold: at the middle of the two sides it is
// the edge itself, scanning down or up; the row past the threshold is half a pixel off on
// average. Noise moves a crossing read from one pixel's profile by its SD over the slope
// (3 grey levels over 15-24 per pixel), which the profile's smoothing over three rows
// brings down by a quarter; averaging columns (the scan's pixel count) brings it within
// a tenth of a pixel.
TEST(SubPixel, EdgeCrossingHoldsBetweenRows)
{
    struct Case {
        double noise;
        int32_t scanPixels;
        double rms, bias;
    };
    std::mt19937 rng(11);
    for (const Case& c : {Case{0, 1, 0.02, 0.01}, Case{3, 1, 0.15, 0.05}, Case{3, 4, 0.08, 0.05}})
        for (const double sigma : {1.0, 1.6})
            for (const int direction : {2, 1}) {
                double sum = 0, sumSq = 0, wholeSq = 0;
                int n = 0;
                for (double y0 = 14.0; y0 < 15; y0 += 0.125) {
                    TrackingState st;
                    st.SelectedPicture = blurredEdge(60, 30, y0, sigma, 79.5, 20.5, &rng, c.noise);
                    st.S.setTarget(&st.SelectedPicture);
                    st.SelW = 60;
                    st.BorderStepSize = c.scanPixels;
                    st.ThresholdScan = 50;
                    // Down from the light side; up from the dark side.
                    st.LightToDark = direction == 2;
                    const Borders::ColumnPoints found =
                        Borders::ScanColumns(st, Borders::Placement{100, 200, c.scanPixels}, 2, 29, direction);
                    ASSERT_EQ(found.points.size(), found.refined.size());
                    ASSERT_FALSE(found.points.empty());
                    for (size_t i = 0; i < found.points.size(); ++i) {
                        const double e = found.refined[i].y - (200 + y0);
                        // Half a grey level of quantisation over the slope.
                        if (c.noise == 0) {
                            EXPECT_LT(std::abs(e), 0.05) << "y0 " << y0;
                        }
                        sum += e;
                        sumSq += e * e;
                        wholeSq += (found.points[i].y - (200 + y0)) * (found.points[i].y - (200 + y0));
                        ++n;
                        EXPECT_GT(found.refined[i].contrast, c.noise == 0 ? 5 : 0);
                    }
                }
                SCOPED_TRACE(testing::Message() << "sigma " << sigma << " noise " << c.noise << " pixels "
                                                << c.scanPixels << " direction " << direction);
                EXPECT_LT(std::abs(sum / n), c.bias);
                EXPECT_LT(std::sqrt(sumSq / n), c.rms);
                EXPECT_GT(std::sqrt(wholeSq / n), 0.4);
            }
}

TEST(SubPixel, CrossingInterpolatesBetweenTheTwoRows)
{
    struct Case {
        double before, past;
        int32_t t;
        double at;
    };
    // Each mean stands for half a grey level more: 79.5 -> 80, 19.5 -> 20.
    const Case cases[] = {{79.5, 19.5, 50, 0.5}, {79.5, 19.5, 65, 0.25}, {19.5, 79.5, 35, 0.25},
                          {60, 60, 50, 0.5},     {90, 10, 200, 0.0},     {90, 10, -5, 1.0}};
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(Borders::CrossingAt(c.before, c.past, c.t), c.at) << c.before << " " << c.past << " " << c.t;
}

// The smoothed profile's crossing: where the profile is straight, the straight crossing
// itself; the smoothed crossing nearest it where there are several; the two rows' own
// where the smoothed profile does not cross in the same sense.
TEST(SubPixel, SmoothedCrossingKeepsAStraightProfilesCrossingAndFallsBackToTheTwoRows)
{
    struct Case {
        std::array<double, 6> p;
        int32_t t;
        double at, slope;
    };
    const Case cases[] = {
        {{80, 70, 60, 50, 40, 30}, 55, 0.55, 10},                  // falling, straight
        {{30, 40, 50, 60, 70, 80}, 55, 0.45, 10},                  // rising, straight
        {{80, 80, 56, 54, 30, 30}, 55, 8.833333333 / 16.666666667, 16.666666667},
        {{40, 40, 60, 40, 40, 40}, 50, 0.525, 20},                 // a lone bright row: the two rows
        {{60, 40, 60, 40, 60, 40}, 50, -1 + 3.833333333 / 6.666666667, 6.666666667},   // nearest of two
    };
    for (const Case& c : cases) {
        const Borders::Crossing x = Borders::SmoothedCrossing(c.p, c.t);
        EXPECT_NEAR(x.at, c.at, 1e-6) << c.p[2] << " " << c.p[3];
        EXPECT_NEAR(x.slope, c.slope, 1e-6) << c.p[2] << " " << c.p[3];
    }
}

// The block match's best trial, refined by matching the whole reference between pixels,
// finds a texture moved by fractions of a pixel to a few hundredths, with no pull to the
// grid across a sweep of the pixel (the parabola through the sums of absolute differences
// drew quarter pixels some tenths of a pixel toward the whole ones); at zoom 2 it is not
// refined.
TEST(SubPixel, AreaMatchRefinedBetweenPixels)
{
    const QImage first = texture(120, 100, 0, 0);
    Area rect{.x1 = 40, .x2 = 80, .y1 = 30, .y2 = 70};
    const Areas::View unzoomed;
    const QImage ref = Areas::AreaPicture(first, 40, 30, 40, 40, unzoomed);
    std::vector<std::pair<double, double>> moves{{0.25, -0.4}, {0.5, 0.1}, {-1.3, 2.75}, {0.0, 0.0}};
    for (int k = 1; k < 10; ++k)
        moves.push_back({0.1 * k, 1 - 0.1 * k});
    for (const auto& [dx, dy] : moves) {
        const QImage moved = texture(120, 100, dx, dy);
        TrackingState s;
        const Areas::AreaMatch m = Areas::MatchArea(s, ref, rect, 40, 30, moved, unzoomed);
        ASSERT_TRUE(m.measured);
        ASSERT_TRUE(m.refined) << dx << ", " << dy << ": best " << m.x << ", " << m.y << " trial " << s.CorrMinX << ", " << s.CorrMinY;
        EXPECT_NEAR(m.subX, 40 + dx, 0.03) << dx;
        EXPECT_NEAR(m.subY, 30 + dy, 0.03) << dy;
        EXPECT_GT(m.sharpnessX, 0.2);
        EXPECT_LE(m.sharpnessX, 1.0);
    }
    // With noise of 3 grey levels on both pictures, still within a tenth.
    std::mt19937 rng(11);
    const auto noisy = [&rng](QImage img) {
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                img.setPixel(x, y, level(qRed(img.pixel(x, y)) / 2.55, &rng, 3));
        return img;
    };
    const QImage noisyRef = Areas::AreaPicture(noisy(first), 40, 30, 40, 40, unzoomed);
    for (const double d : {0.2, 0.45, 0.7}) {
        TrackingState s;
        const Areas::AreaMatch m = Areas::MatchArea(s, noisyRef, rect, 40, 30, noisy(texture(120, 100, d, -d)), unzoomed);
        ASSERT_TRUE(m.refined);
        EXPECT_NEAR(m.subX, 40 + d, 0.1) << d;
        EXPECT_NEAR(m.subY, 30 - d, 0.1) << d;
    }
    Areas::View zoomed;
    zoomed.zoom = 2;
    TrackingState s;
    EXPECT_FALSE(Areas::MatchArea(s, ref, rect, 40, 30, first, zoomed).refined);
}

// A run keeps what it computes from each area's reference picture from frame to frame; a
// reference taken anew (another area, a rectangle dragged again, a picture whose pixels
// changed) is matched by its own pixels, never by what was kept of another: every match of
// a run that went through all of them equals a match in a run of its own.
TEST(SubPixel, AreaMatchesOfOneRunEachEqualAFreshRunsMatch)
{
    Area rect{.x1 = 40, .x2 = 80, .y1 = 30, .y2 = 70};
    const Areas::View unzoomed;
    const QImage a = Areas::AreaPicture(texture(120, 100, 0, 0), 40, 30, 40, 40, unzoomed);
    const QImage b = Areas::AreaPicture(texture(120, 100, 0.6, -0.3), 40, 30, 40, 40, unzoomed);
    QImage changed = a.copy();
    TrackingState run;
    const auto same = [&](const QImage& ref, double dx, double dy) {
        const QImage frame = texture(120, 100, dx, dy);
        const Areas::AreaMatch kept = Areas::MatchArea(run, ref, rect, 40, 30, frame, unzoomed);
        TrackingState own;
        const Areas::AreaMatch fresh = Areas::MatchArea(own, ref, rect, 40, 30, frame, unzoomed);
        ASSERT_TRUE(kept.refined && fresh.refined) << dx << ", " << dy;
        EXPECT_EQ(kept.subX, fresh.subX) << dx << ", " << dy;
        EXPECT_EQ(kept.subY, fresh.subY) << dx << ", " << dy;
    };
    same(a, 0.3, 0.2);
    same(b, 0.3, 0.2);
    same(a, -0.45, 0.7);
    same(changed, 0.3, 0.2);
    // The same picture's pixels changed where the match reads them: the texture moved in it.
    const QImage moved = Areas::AreaPicture(texture(120, 100, 0.5, 0.5), 40, 30, 40, 40, unzoomed);
    for (int y = 0; y < changed.height(); ++y)
        for (int x = 0; x < changed.width(); ++x)
            changed.setPixel(x, y, moved.pixel(x, y));
    same(changed, 0.3, 0.2);
    // More references than a run keeps, and back to the first.
    for (int k = 0; k < 10; ++k)
        same(Areas::AreaPicture(texture(120, 100, 0.1 * k, 0), 40, 30, 40, 40, unzoomed), 0.25, 0.1);
    same(a, 0.3, 0.2);

    double offset = 0, sharpness = 0;
    EXPECT_TRUE(Areas::ParabolaMinimum(10, 2, 6, &offset, &sharpness));
    EXPECT_DOUBLE_EQ(offset, 0.5 * 4 / 12);
    EXPECT_DOUBLE_EQ(sharpness, 6.0 / 8);
    EXPECT_FALSE(Areas::ParabolaMinimum(5, 5, 5, &offset, &sharpness));   // flat
    EXPECT_FALSE(Areas::ParabolaMinimum(1, 5, 9, &offset, &sharpness));   // not a minimum
}

namespace {

class RefinedTable : public ::testing::Test {
protected:
    void SetUp() override
    {
        Init::InitTolvane();
        Init::BufDotX.clearAll();
        Init::BufDotY.clearAll();
        Init::BorderBuf.clearAll();
        Refined::ForgetDots();
        Refined::ForgetBorders();
    }
    void TearDown() override
    {
        Refined::ForgetDots();
        Refined::ForgetBorders();
    }

    static std::vector<QList<QByteArray>> rows(const QByteArray& csv)
    {
        std::vector<QList<QByteArray>> out;
        for (const QByteArray& line : csv.split('\n'))
            if (!line.trimmed().isEmpty())
                out.push_back(line.trimmed().split(','));
        return out;
    }
};

} // namespace

// A refined value stands beside the whole value it was found with and no other: a dot
// moved after the run (a drag, a file, a carried-over frame) shows its whole value alone.
TEST_F(RefinedTable, DotsCarryRefinedValuesOnlyBesideTheirOwnWholeValues)
{
    for (int f = 1; f <= 3; ++f) {
        Init::BufDotX.set(1, f, 30);
        Init::BufDotY.set(1, f, 20);
        Refined::SetDot(1, f, 30.25 + f, 20.5, 41, 37.5, 30, 20);
    }
    Init::BufDotX.set(1, 2, 31);   // moved since
    Init::BufDotX.set(1, 3, 0);    // and lost here
    Init::BufDotY.set(1, 3, 0);

    DataFiles::TrackedData d;
    d.kind = DataFiles::Kind::Dot;
    d.itemCount = 1;
    d.startTrackNr = 1;
    d.stopTrackNr = 3;
    d.calibPixels = 10;
    d.calibMillimeters = 1;
    d.valuesInStore = true;
    d.syncCounts = {0, 0, 0};
    ResultsTable::Input in;
    in.data = &d;
    in.times = {0, 0.04, 0.08};
    ASSERT_EQ(ResultsTable::check(in), QString());
    const auto r = rows(ResultsTable::csv(in));
    ASSERT_EQ(r.size(), 4u);
    const QList<QByteArray> header = r[0];
    EXPECT_EQ(header.mid(header.size() - 6).join(','),
              QByteArray("x_sub_px,y_sub_px,x_sub_mm,y_sub_mm,dot_pixels,dot_contrast_grey"));
    EXPECT_EQ(r[1].mid(3).join(','), QByteArray("1,30,20,3,2,31.2500,20.5000,3.125000,2.050000,41,37.50"));
    EXPECT_EQ(r[2].mid(3).join(','), QByteArray("1,31,20,3.1,2,,,,,,"));
    EXPECT_EQ(r[3].mid(3).join(','), QByteArray("1,,,,,,,,,,"));

    // The same data read from a file carry no refined value.
    d.valuesInStore = false;
    d.values = {30, 20, 31, 20, 0, 0};
    const auto fromFile = rows(ResultsTable::csv(in));
    EXPECT_EQ(fromFile[1].mid(3).join(','), QByteArray("1,30,20,3,2,,,,,,"));

    // A deletion that renumbers the dots takes their refined values along.
    Init::BufDotX.set(2, 1, 50);
    Init::BufDotY.set(2, 1, 40);
    Refined::SetDot(2, 1, 50.5, 39.75, 12, 20, 50, 40);
    Refined::MoveDot(2, 1, 1);
    Init::BufDotX.set(1, 1, 50);
    Init::BufDotY.set(1, 1, 40);
    EXPECT_DOUBLE_EQ(Refined::Dot(1, 1, 1).value, 39.75);
}

TEST_F(RefinedTable, StraightBordersGiveRefinedEdgesAndDistance)
{
    // Two straight borders, scan line 1: sides at rows 10 and 30.
    Init::BorderBuf.set(1, 1, 0, 5);
    Init::BorderBuf.set(1, 1, 1, 10);
    Init::BorderBuf.set(1, 1, 2, 30);
    Refined::SetBorder(1, 1, 0, 10.375, 22.5, 10);
    Refined::SetBorder(1, 1, 1, 29.625, 18, 30);
    DataFiles::TrackedData d;
    d.kind = DataFiles::Kind::Border;
    d.scanBorderType = 2;
    d.stepCount = 1;
    d.startTrackNr = 1;
    d.stopTrackNr = 1;
    d.valuesInStore = true;
    d.syncCounts = {0};
    ResultsTable::Input in;
    in.data = &d;
    in.times = {0};
    const auto r = rows(ResultsTable::csv(in));
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].mid(3).join(','), QByteArray("line,a_px,b_px,distance_px,distance_mm,a_sub_px,b_sub_px,"
                                                "distance_sub_px,distance_sub_mm,a_contrast_grey_per_px,"
                                                "b_contrast_grey_per_px"));
    EXPECT_EQ(r[1].mid(3).join(','), QByteArray("1,10,30,20,,10.3750,29.6250,19.2500,,22.50,18.00"));
}

// A side's refined row is kept in three 16-bit numbers: what they hold comes back to the
// step the table prints, and what they cannot hold is left out rather than clipped.
TEST_F(RefinedTable, BorderPointsKeepTheirRefinedRowToATenThousandthOfAPixelOrNotAtAll)
{
    struct Case {
        double y, contrast;
        int32_t whole;
        bool kept;
        double value, quality;
    } cases[] = {
        {10.375, 22.5, 10, true, 10.375, 22.5},
        {9.0, 0.004, 10, true, 9.0, 0.0},              // a whole row back, the faintest slope
        {11.0, 100.0, 10, true, 11.0, 100.0},          // a whole row on, the steepest
        {123.456789, 7.891, 123, true, 123.4568, 7.89}, // to the printed step
        {-4.25, 3, -4, true, -4.25, 3},
        {32767.5, 3, 32767, true, 32767.5, 3},
        {40000.5, 3, 40000, false, 0, 0},              // a row past what 16 bits hold
        {15.5, 3, 10, false, 0, 0},                    // farther from its row than a crossing lies
        {10.5, 400, 10, false, 0, 0},                  // a contrast no grey level gives
        {std::nan(""), 3, 10, false, 0, 0},            // no crossing
        {10.5, 0, 10, false, 0, 0},
    };
    int32_t n = 0;
    for (const Case& c : cases) {
        ++n;
        Init::BorderBuf.set(n, 1, 1, c.whole);
        Refined::SetBorder(n, 1, 0, c.y, c.contrast, c.whole);
        const Refined::Value v = Refined::Border(n, 1, 0);
        EXPECT_EQ(v.valid, c.kept) << n;
        if (v.valid && c.kept) {
            EXPECT_NEAR(v.value, c.value, 1e-9) << n;
            EXPECT_NEAR(v.quality, c.quality, 1e-9) << n;
        }
        EXPECT_FALSE(Refined::Border(n, 1, 1).valid) << n;
    }

    // A whole row changed since, by a little or by 2^16 rows, leaves the refined one out.
    Init::BorderBuf.set(1, 1, 1, 11);
    EXPECT_FALSE(Refined::Border(1, 1, 0).valid);
    Init::BorderBuf.set(1, 1, 1, 10 + 65536);
    EXPECT_FALSE(Refined::Border(1, 1, 0).valid);
    Init::BorderBuf.set(1, 1, 1, 10);
    EXPECT_TRUE(Refined::Border(1, 1, 0).valid);
    // A side written again without a refined value has none.
    Refined::SetBorder(1, 1, 0, std::nan(""), 0, 10);
    EXPECT_FALSE(Refined::Border(1, 1, 0).valid);
}

// What the refined values cost: nothing where no table asks for them, so a long recording
// takes the memory of its whole values alone; a scan line's 12 bytes a frame where one does.
TEST_F(RefinedTable, RefinedValuesTakeMemoryOnlyWhereTheyAreKept)
{
    Init::SizeFrameTables(1000);
    const int64_t frames = int64_t(Init::LastFrame()) + 1;
    EXPECT_EQ(Init::kScanLineBytesPerFrame, 16);
    EXPECT_EQ(Init::kDotBytesPerFrame, 8);
    EXPECT_EQ(Refined::kBytesPerScanLineFrame, 12);
    EXPECT_EQ(Init::RefinedBorder.rowBytes(), frames * Refined::kBytesPerScanLineFrame);
    EXPECT_EQ(Init::RefinedDot.rowBytes(), frames * Refined::kBytesPerDotFrame);

    // Kept: the window's runs, and `tolvane track` with a table.
    ASSERT_TRUE(Init::KeepRefined);
    for (int32_t f = 1; f <= 1000; ++f) {
        Init::BorderBuf.set(3, f, 1, 20);
        Refined::SetBorder(3, f, 0, 19.75, 12, 20);
        Init::BufDotX.set(2, f, 30);
        Init::BufDotY.set(2, f, 40);
        Refined::SetDot(2, f, 30.5, 39.5, 12, 30, 30, 40);
    }
    EXPECT_EQ(Init::RefinedBorder.bytesHeld(), frames * 12);
    EXPECT_EQ(Init::RefinedDot.bytesHeld(), frames * 24);
    EXPECT_TRUE(Refined::Border(3, 1000, 0).valid);

    // Not kept: nothing is taken for another scan line or dot, and what a line held is
    // cleared as its frames are written again.
    Init::KeepRefined = false;
    for (int32_t f = 1; f <= 1000; ++f) {
        for (int32_t n : {3, 4}) {
            Init::BorderBuf.set(n, f, 1, 20);
            Refined::SetBorder(n, f, 0, 19.75, 12, 20);
        }
        Init::BufDotX.set(5, f, 30);
        Init::BufDotY.set(5, f, 40);
        Refined::SetDot(5, f, 30.5, 39.5, 12, 30, 30, 40);
        Refined::SetDot(2, f, 30.5, 39.5, 12, 30, 30, 40);
    }
    EXPECT_EQ(Init::RefinedBorder.bytesHeld(), frames * 12);   // line 3's row, now all zero
    EXPECT_EQ(Init::RefinedDot.bytesHeld(), frames * 24);
    for (int32_t f : {1, 500, 1000}) {
        EXPECT_FALSE(Refined::Border(3, f, 0).valid);
        EXPECT_FALSE(Refined::Border(4, f, 0).valid);
        EXPECT_FALSE(Refined::Dot(2, f, 0).valid);
        EXPECT_FALSE(Refined::Dot(5, f, 0).valid);
    }
    Refined::ForgetBorders();
    Refined::ForgetDots();
    EXPECT_EQ(Init::RefinedBorder.bytesHeld() + Init::RefinedDot.bytesHeld(), 0);
    Init::KeepRefined = true;
}
