// Block matching of areas on pictures, without a window: the subsampled sum, the order of
// the trials and the tie rule, and areas followed through frames whose motion is known.
#include "analysis/areas.h"
#include "platform/graphics.h"
#include "platform/numbers.h"
#include "state/init.h"
#include "run/areas_store.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

// The smallest channel value whose grey level is g.
int channelForGrey(int g)
{
    return (g * 255 + 99) / 100;
}

QImage filled(int w, int h, QRgb c)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(c);
    return img;
}

// A texture of random grey blocks, the same for the same seed: block matching on it has
// one clear best position.
QImage texture(int w, int h, unsigned seed, int block = 1, int lo = 0, int hi = 255)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> dist(lo, hi);
    const int bw = (w + block - 1) / block, bh = (h + block - 1) / block;
    std::vector<int> cells(size_t(bw) * bh);
    for (int& c : cells)
        c = dist(rng);
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int v = cells[size_t(y / block) * bw + x / block];
            img.setPixel(x, y, qRgb(v, v / 2, v / 3));
        }
    return img;
}

// The picture `base` moved by (dx, dy): pixel (x, y) shows base(x - dx, y - dy).
QImage shifted(const QImage& base, int dx, int dy, QRgb outside = qRgb(0, 0, 0))
{
    QImage img = filled(base.width(), base.height(), outside);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const int sx = x - dx, sy = y - dy;
            if (sx >= 0 && sy >= 0 && sx < base.width() && sy < base.height())
                img.setPixel(x, y, base.pixel(sx, sy));
        }
    return img;
}

class AreaMatching : public ::testing::Test {
protected:
    void SetUp() override
    {
        Init::InitTolvane();
        Init::BufDotX.clearAll();
        Init::BufDotY.clearAll();
        Init::RefCorrPict.clearAll();
        Init::CorrW.clearAll();
        Init::CorrH.clearAll();
        Init::TestCorrPict = QImage();
        Init::TotalNrCorrAreas = 0;
        Init::StartTrackNr = 1;
        Init::FrameOrgX = 0;
        Init::FrameOrgY = 0;
        s.FirstClick = std::make_shared<PointClass>();
        s.LastClick = std::make_shared<PointClass>();
    }

    // What the mouse-up of a drag does with the rectangle: number, corner in the frame
    // shown, size and reference picture.
    void registerArea(const QImage& frame, int x1, int y1, int x2, int y2, const Areas::View& v = {})
    {
        *s.FirstClick = {x1, y1, false};
        *s.LastClick = {x2, y2, false};
        s.CurrArea = ++Init::TotalNrCorrAreas;
        AreasStore::SaveCoordinates(s);
        const Area r = *Init::RefCorrArea(s.CurrArea);
        Init::BufDotX.set(s.CurrArea, s.CurrFrameNr, r.x1);
        Init::BufDotY.set(s.CurrArea, s.CurrFrameNr, r.y1);
        Init::CorrW.set(s.CurrArea, r.x2 - r.x1);
        Init::CorrH.set(s.CurrArea, r.y2 - r.y1);
        Init::RefCorrPict.set(s.CurrArea, Areas::AreaPicture(frame, r.x1, r.y1, r.x2 - r.x1, r.y2 - r.y1, v));
    }

    // Every trial's sum CorrTwoAreas left for the corner (px, py) equals that of the area
    // picture really drawn at the trial's corner, compared pixel by pixel.
    void expectDrawnSums(const QImage& frame, int px, int py, int w, int h, const Areas::View& v,
                         const std::string& what)
    {
        for (int sx = 1; sx <= 9; ++sx)
            for (int sy = 1; sy <= 9; ++sy) {
                Init::TestCorrPict = Areas::AreaPicture(frame, px + sx - 5, py + sy - 5, w, h, v);
                AreasStore::CalcAbsDiff(s, 0, 0);
                ASSERT_EQ(s.AbsSumDiff(sx, sy), s.AbsSumDiff(0, 0)) << what << " trial " << sx << "," << sy;
            }
    }

    TrackingState s;
};

} // namespace

// Which pixels take part: every second column and row from 0, up to w - 1 and h - 1. A
// single differing pixel shows whether its place is measured.
TEST(AreaSum, SamplesEverySecondPixelInsideTheRectangle)
{
    struct Case { int w, h, x, y; bool measured; };
    const Case cases[] = {
        {1, 1, 0, 0, true},   {2, 2, 1, 0, false},  {2, 2, 0, 1, false}, {3, 3, 2, 2, true},
        {3, 3, 1, 2, false},  {4, 4, 2, 2, true},   {4, 4, 3, 2, false}, {5, 4, 4, 2, true},
        {4, 5, 2, 4, true},   {10, 6, 8, 4, true},  {10, 6, 9, 4, false},
        // Beyond the rectangle, though inside the picture: not measured.
        {4, 4, 4, 0, false},  {4, 4, 0, 4, false},  {3, 3, 4, 4, false},
        // A rectangle of no width or height measures nothing.
        {0, 5, 0, 0, false},  {5, 0, 0, 0, false},  {-3, 4, 0, 0, false},
    };
    for (const Case& c : cases) {
        const QImage ref = filled(12, 12, qRgb(0, 0, 0));
        QImage test = ref;
        test.setPixel(c.x, c.y, qRgb(255, 0, 0));  // grey 100 by its brightest channel
        EXPECT_EQ(Areas::SumAbsDiff(ref, test, c.w, c.h), c.measured ? 100 : 0)
            << c.w << "x" << c.h << " pixel " << c.x << "," << c.y;
        // The difference counts the same whichever picture is the brighter.
        EXPECT_EQ(Areas::SumAbsDiff(test, ref, c.w, c.h), c.measured ? 100 : 0);
    }
}

TEST(AreaSum, AddsGreyDifferencesOfEverySample)
{
    // 5 x 3 samples (w = 9 or 10, h = 5 or 6) of |60 - 25| each.
    const QImage ref = filled(10, 6, qRgb(channelForGrey(25), 0, 0));
    const QImage test = filled(12, 6, qRgb(0, 0, channelForGrey(60)));
    EXPECT_EQ(Areas::SumAbsDiff(ref, test, 9, 5), 15 * 35);
    EXPECT_EQ(Areas::SumAbsDiff(ref, test, 10, 6), 15 * 35);
    EXPECT_EQ(Areas::SumAbsDiff(ref, test, 11, 6), 15 * 35 + 3 * 60)
        << "column 10 lies off the reference picture and reads as black";
    EXPECT_EQ(Areas::SumAbsDiff(ref, QImage(), 10, 6), 15 * 25) << "no test picture reads black";
}

// The measured trials must give exactly the sums of area pictures really drawn at each
// trial corner and compared pixel by pixel, whatever the zoom, the frame origin and
// however far the trials reach off the frame.
TEST_F(AreaMatching, TrialSumsEqualThoseOfDrawnTestPictures)
{
    const QImage frame = texture(90, 70, 7);
    const QImage other = texture(90, 70, 8);
    struct Case { double zoom; int orgX, orgY; int x1, y1, w, h; };
    const Case cases[] = {
        {1.0, 0, 0, 20, 15, 16, 12},  {1.0, 0, 0, 2, 3, 9, 7},      {1.0, 0, 0, 80, 60, 15, 13},
        {1.0, 13, -7, 30, 20, 11, 10}, {2.0, 0, 0, 40, 30, 20, 14},  {2.0, 5, 3, 1, 1, 7, 9},
        {1.5, -4, 9, 25, 25, 17, 15},  {0.5, 0, 0, 10, 8, 12, 10},   {0.75, 3, 2, 20, 12, 13, 11},
        {1.0, 0, 0, -10, -6, 12, 8},   {3.0, 0, 0, 250, 190, 30, 30}, {1.0, 0, 0, 30, 30, 1, 1},
        {2.0, 0, 0, 30, 30, 1, 5},
        // Zoomed: a frame pixel fills a block of canvas pixels, and trials share corners.
        {4.0, 0, 0, 40, 32, 64, 48},   {8.0, 0, 0, 80, 64, 128, 96}, {8.0, -21, 13, 8, 5, 61, 35},
        {3.0, 2, -1, 33, 27, 50, 41},  {7.75, 0, 0, 100, 90, 93, 77}, {2.5, 4, 4, 20, 20, 45, 31},
        {8.0, 0, 0, 700, 540, 40, 40}, {4.0, 0, 0, -30, -20, 50, 50},
        // Unzoomed areas of 16 samples a row and more, whole or with a few over: their rows
        // are compared many bytes at a time. Off the frame's top, its right, its left.
        {1.0, 0, 0, 12, 4, 64, 60},    {1.0, 3, -2, 5, 5, 47, 33},   {1.0, 0, 0, 40, 30, 64, 48},
        {1.0, -9, 4, -3, 20, 33, 20},
    };
    for (const Case& c : cases) {
        const Areas::View v{c.zoom, c.orgX, c.orgY};
        SetUp();
        registerArea(other, c.x1, c.y1, c.x1 + c.w, c.y1 + c.h, v);
        s.ShiftSize = 9;
        s.HalfShiftSize = 5;
        const int px = c.x1 + 2, py = c.y1 - 1;
        AreasStore::CorrTwoAreas(s, frame, px, py, v);
        for (int sx = 1; sx <= 9; ++sx)
            for (int sy = 1; sy <= 9; ++sy) {
                Init::TestCorrPict = Areas::AreaPicture(frame, px + sx - 5, py + sy - 5, c.w, c.h, v);
                AreasStore::CalcAbsDiff(s, 0, 0);
                ASSERT_EQ(s.AbsSumDiff(sx, sy), s.AbsSumDiff(0, 0))
                    << "zoom " << c.zoom << " origin " << c.orgX << "," << c.orgY << " area " << c.x1 << ","
                    << c.y1 << " " << c.w << "x" << c.h << " trial " << sx << "," << sy;
            }
    }
}

// A reference that does not hold one grey over each block of the zoomed frame (taken at
// another zoom, or made by hand) is measured sample by sample, and the sums are still
// those of the drawn pictures.
TEST_F(AreaMatching, AReferenceOfAnotherZoomIsMeasuredSampleBySample)
{
    const QImage frame = texture(90, 70, 7);
    for (const double zoom : {2.0, 4.0, 8.0}) {
        const Areas::View v{zoom, 0, 0};
        SetUp();
        registerArea(texture(200, 160, 9), 40, 30, 104, 78, Areas::View{1.0, 0, 0});
        s.ShiftSize = 9;
        s.HalfShiftSize = 5;
        const int px = 42, py = 29;
        AreasStore::CorrTwoAreas(s, frame, px, py, v);
        for (int sx = 1; sx <= 9; ++sx)
            for (int sy = 1; sy <= 9; ++sy) {
                Init::TestCorrPict = Areas::AreaPicture(frame, px + sx - 5, py + sy - 5, 64, 48, v);
                AreasStore::CalcAbsDiff(s, 0, 0);
                ASSERT_EQ(s.AbsSumDiff(sx, sy), s.AbsSumDiff(0, 0)) << "zoom " << zoom << " trial " << sx << "," << sy;
            }
    }
}

// What the search takes from a reference picture is kept from frame to frame of a run. The
// sums must still follow the picture as it is now and the zoom in force, on one state:
// frame after frame, the same picture at another zoom, the picture changed where it lies,
// another picture drawn for the same rectangle.
TEST_F(AreaMatching, SumsFollowTheReferenceAsItStandsAtEveryCall)
{
    const QImage frames[] = {texture(90, 70, 7), texture(90, 70, 8), texture(90, 70, 12, 4)};
    const Areas::View unzoomed{1.0, 0, 0}, zoom2{2.0, 0, 0}, zoom4{4.0, 0, 0};
    const int w = 48, h = 40, px = 22, py = 9;
    s.ShiftSize = 9;
    s.HalfShiftSize = 5;
    const auto measure = [&](const QImage& frame, const Areas::View& v, const std::string& what) {
        AreasStore::CorrTwoAreas(s, frame, px, py, v);
        expectDrawnSums(frame, px, py, w, h, v, what);
    };
    registerArea(frames[1], 20, 10, 20 + w, 10 + h, unzoomed);
    Init::CorrW.set(1, w);
    Init::CorrH.set(1, h);
    measure(frames[0], unzoomed, "first frame");
    measure(frames[2], unzoomed, "next frame");
    measure(frames[0], zoom2, "same picture at zoom 2");
    measure(frames[0], unzoomed, "back at zoom 1");
    {
        // Changed in place: the only holder writes into its own pixels.
        QImage picture = Init::RefCorrPict(1);
        Init::RefCorrPict.set(1, QImage());
        for (int y = 0; y < h; y += 3)
            picture.setPixel(2 * (y % (w / 2)), y, qRgb(255, 255, 255));
        Init::RefCorrPict.set(1, picture);
    }
    measure(frames[0], unzoomed, "picture changed in place");
    Init::RefCorrPict.set(1, Areas::AreaPicture(frames[2], 20, 10, w, h, unzoomed));
    measure(frames[0], unzoomed, "another picture");
    // A reference of the zoomed frame, whose blocks are measured once each, then a frame
    // of other pixels under the same blocks.
    Init::RefCorrPict.set(1, Areas::AreaPicture(frames[2], px, py, w, h, zoom4));
    measure(frames[2], zoom4, "zoom 4");
    measure(frames[0], zoom4, "zoom 4, next frame");
}

TEST_F(AreaMatching, SmallestSumWinsInTrialOrderWhateverItsSize)
{
    s.ShiftSize = 9;
    struct Case { std::vector<std::tuple<int, int, int>> sums; int fill; int minX, minY; };
    const Case cases[] = {
        {{}, 500, 1, 1},                                   // all equal: the first trial
        {{{3, 7, 10}, {4, 1, 10}}, 500, 3, 7},             // equal minima: smaller sx first
        {{{3, 7, 10}, {3, 2, 10}}, 500, 3, 2},             // then smaller sy
        {{{9, 9, 0}}, 500, 9, 9},
        {{{6, 2, 150000}}, 200000, 6, 2},                  // no ceiling on the sum
        {{{5, 5, 99999}, {2, 8, 99998}}, 1 << 30, 2, 8},
    };
    for (const Case& c : cases) {
        for (int sx = 1; sx <= 9; ++sx)
            for (int sy = 1; sy <= 9; ++sy)
                s.AbsSumDiff.set(sx, sy, c.fill);
        for (auto [sx, sy, v] : c.sums)
            s.AbsSumDiff.set(sx, sy, v);
        s.CorrMinX = s.CorrMinY = 77;
        Areas::FindMinimum(s);
        EXPECT_EQ(s.CorrMinX, c.minX);
        EXPECT_EQ(s.CorrMinY, c.minY);
    }
}

TEST_F(AreaMatching, RectangleIsStoredInOrderWhicheverWayItWasDragged)
{
    struct Case { int fx, fy, lx, ly; };
    const Case cases[] = {{10, 30, 20, 40}, {20, 40, 10, 30}, {10, 40, 20, 30}, {20, 30, 10, 40}};
    s.CurrArea = 2;
    for (const Case& c : cases) {
        *s.FirstClick = {c.fx, c.fy, false};
        *s.LastClick = {c.lx, c.ly, false};
        AreasStore::SaveCoordinates(s);
        const Area r = *Init::RefCorrArea(2);
        EXPECT_EQ(r.x1, 10);
        EXPECT_EQ(r.x2, 20);
        EXPECT_EQ(r.y1, 30);
        EXPECT_EQ(r.y2, 40);
    }
    s.CurrArea = 6;  // beyond the tables: refused without harm
    AreasStore::SaveCoordinates(s);
    EXPECT_EQ(Init::RefCorrArea(6), nullptr);
}

TEST_F(AreaMatching, AreaStaysPutInItsRegistrationFrame)
{
    const QImage frame = texture(120, 90, 3);
    s.CurrFrameNr = 1;
    registerArea(frame, 40, 30, 72, 54);
    Init::CorrShiftSize = 15;  // as typed in the dialog: the search stays 9 x 9
    ASSERT_TRUE(AreasStore::TrackArea(s, 1, frame, Areas::View{}));
    EXPECT_EQ(s.AbsSumDiff(5, 5), 0);
    EXPECT_EQ(s.CorrMinX, 5);
    EXPECT_EQ(s.CorrMinY, 5);
    EXPECT_EQ(Init::BufDotX(1, 1), 40);
    EXPECT_EQ(Init::BufDotY(1, 1), 30);
    EXPECT_EQ(Init::CorrW(1), 32);
    EXPECT_EQ(Init::CorrH(1), 24);
    EXPECT_EQ(Init::CorrShiftSize, 9);
    // The shared test picture ends as the last trial, shift (+4, +4).
    EXPECT_EQ(Init::TestCorrPict, Areas::AreaPicture(frame, 44, 34, 32, 24, {}));
}

TEST_F(AreaMatching, FeaturelessAreaMovesByMinusFourEachFrame)
{
    const QImage grey = filled(100, 80, qRgb(120, 120, 120));
    s.CurrFrameNr = 1;
    registerArea(grey, 30, 30, 50, 46);
    for (int f = 1; f <= 3; ++f) {
        s.CurrFrameNr = f;
        ASSERT_TRUE(AreasStore::TrackArea(s, 1, grey, Areas::View{}));
        EXPECT_EQ(Init::BufDotX(1, f), 30 - 4 * f);
        EXPECT_EQ(Init::BufDotY(1, f), 30 - 4 * f);
    }
}

// An area much larger than the others, on a frame that matches it only poorly: every
// trial sums above 99999, and the best trial is still taken.
TEST_F(AreaMatching, LargeAreaWithPoorMatchTakesItsMinimum)
{
    const QImage base = texture(300, 260, 11, 1, 0, 150);
    s.CurrFrameNr = 1;
    registerArea(base, 40, 30, 240, 230);
    // The next frame moves by (+2, -3) and is much brighter everywhere.
    QImage next = shifted(base, 2, -3);
    for (int y = 0; y < next.height(); ++y)
        for (int x = 0; x < next.width(); ++x) {
            const QRgb c = next.pixel(x, y);
            next.setPixel(x, y, qRgb(qRed(c) + 80, qGreen(c), qBlue(c)));
        }
    Init::StartTrackNr = 1;
    s.CurrFrameNr = 2;
    Init::BufDotX.set(1, 1, 40);
    Init::BufDotY.set(1, 1, 30);
    // A previous search that ended elsewhere must not decide this one.
    s.CorrMinX = 9;
    s.CorrMinY = 1;
    ASSERT_TRUE(AreasStore::TrackArea(s, 1, next, Areas::View{}));
    for (int sx = 1; sx <= 9; ++sx)
        for (int sy = 1; sy <= 9; ++sy)
            ASSERT_GE(s.AbsSumDiff(sx, sy), 99999);
    EXPECT_EQ(Init::BufDotX(1, 2), 42);
    EXPECT_EQ(Init::BufDotY(1, 2), 27);
}

// Frames moving by known steps of up to 4 pixels: each frame starts from the corner found
// for the frame before and is compared with the registration frame.
TEST_F(AreaMatching, FollowsKnownMotionFrameAfterFrame)
{
    const QImage base = texture(200, 160, 21, 2);
    const int steps[][2] = {{0, 0}, {4, 0}, {0, 4}, {-4, -4}, {3, -2}, {-1, 4}, {4, 4}, {-3, 1}, {2, -4}, {0, 0}};
    struct Case { int orgX, orgY; };
    for (const Case& c : {Case{0, 0}, Case{7, -5}}) {
        SetUp();
        const Areas::View v{1.0, c.orgX, c.orgY};
        Init::StartTrackNr = 1;
        s.CurrFrameNr = 1;
        registerArea(base, 70 + c.orgX, 50 + c.orgY, 110 + c.orgX, 80 + c.orgY, v);
        registerArea(base, 30 + c.orgX, 90 + c.orgY, 54 + c.orgX, 126 + c.orgY, v);
        int dx = 0, dy = 0;
        for (int f = 1; f <= 10; ++f) {
            dx += steps[f - 1][0];
            dy += steps[f - 1][1];
            s.CurrFrameNr = f;
            AreasStore::TrackAllAreas(s, shifted(base, dx, dy), v);
            EXPECT_EQ(Init::BufDotX(1, f), 70 + c.orgX + dx) << "frame " << f;
            EXPECT_EQ(Init::BufDotY(1, f), 50 + c.orgY + dy) << "frame " << f;
            EXPECT_EQ(Init::BufDotX(2, f), 30 + c.orgX + dx) << "frame " << f;
            EXPECT_EQ(Init::BufDotY(2, f), 90 + c.orgY + dy) << "frame " << f;
        }
        // The next area drawn is numbered after the last one.
        EXPECT_EQ(s.CurrArea, 2);
    }
}

TEST_F(AreaMatching, StartFrameBeginsAtTheRegisteredRectangle)
{
    const QImage base = texture(160, 120, 5);
    s.CurrFrameNr = 1;
    registerArea(base, 50, 40, 80, 64);
    // Old positions of frame 19 must not be where frame 20 starts when the run starts there.
    Init::BufDotX.set(1, 19, 10);
    Init::BufDotY.set(1, 19, 10);
    Init::StartTrackNr = 20;
    s.CurrFrameNr = 20;
    ASSERT_TRUE(AreasStore::TrackArea(s, 1, shifted(base, -3, 2), Areas::View{}));
    EXPECT_EQ(Init::BufDotX(1, 20), 47);
    EXPECT_EQ(Init::BufDotY(1, 20), 42);
}

TEST_F(AreaMatching, AreaWithoutMatchingReferencePictureIsSkipped)
{
    const QImage base = texture(160, 120, 9);
    s.CurrFrameNr = 1;
    registerArea(base, 20, 20, 40, 40);
    registerArea(base, 60, 50, 90, 80);
    registerArea(base, 100, 20, 130, 44);
    Init::RefCorrPict.set(1, QImage());                     // as read from a file
    Init::CorrW.set(1, 33);                                 // the file's size of it
    *Init::RefCorrArea(3) = Area{100, 140, 20, 44};         // rectangle changed since the picture
    Init::BufDotX.set(1, 2, 5);
    Init::BufDotX.set(3, 2, 6);
    s.CurrFrameNr = 2;
    AreasStore::TrackAllAreas(s, shifted(base, 1, 1), {});
    EXPECT_EQ(Init::BufDotX(1, 2), 5);
    EXPECT_EQ(Init::CorrW(1), 33);
    EXPECT_EQ(Init::BufDotX(3, 2), 6);
    EXPECT_EQ(Init::CorrW(3), 30);
    EXPECT_EQ(Init::BufDotX(2, 2), 61);
    EXPECT_EQ(Init::BufDotY(2, 2), 51);
}

TEST_F(AreaMatching, FramesAndCountsBeyondTheTablesChangeNothing)
{
    const QImage base = texture(100, 100, 2);
    s.CurrFrameNr = 1;
    registerArea(base, 20, 20, 40, 40);
    Init::TotalNrCorrAreas = 9;  // only a file could set this; the tables end at 5
    for (int f : {Init::LastFrame() + 1, -1, 0}) {
        s.CurrFrameNr = f;
        AreasStore::TrackAllAreas(s, base, {});
    }
    EXPECT_EQ(s.CurrArea, Init::kLastCorrArea);
    EXPECT_EQ(Init::BufDotX(1, 1), 20);
    EXPECT_EQ(Init::BufDotY(1, 1), 20);
}
