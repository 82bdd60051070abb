// The frame view's picture work on plain images: the left-right mirror by band, the
// top-bottom mirror, the orientation code and the scale bar geometry.
#include "analysis/frame_view.h"
#include "platform/graphics.h"

#include <QImage>
#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

// Every pixel names its own column and row, so a mirrored picture tells where each of
// its pixels came from.
QImage coordinates(int w, int h)
{
    QImage p(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p.setPixel(x, y, qRgb(x, y & 0xff, y >> 8));
    return p;
}

int srcColumn(QRgb c) { return qRed(c); }
int srcRow(QRgb c) { return qGreen(c) | (qBlue(c) << 8); }

struct FlipCase {
    int type, percent;
    int firstMirrored, lastMirrored;  // rows mirrored; first > last: none
};

void PrintTo(const FlipCase& c, std::ostream* os)
{
    *os << "type " << c.type << " at " << c.percent << "%";
}

class HorizontalFlip : public ::testing::TestWithParam<FlipCase> {};

TEST_P(HorizontalFlip, MirrorsExactlyTheBandRows)
{
    const FlipCase c = GetParam();
    const int W = 20, H = 576;
    const QImage out = FrameView::FlipHorizontal(coordinates(W, H), W, H, c.type, c.percent);
    ASSERT_EQ(out.size(), QSize(W, H));
    for (int y = 0; y < H; ++y) {
        const bool mirrored = y >= c.firstMirrored && y <= c.lastMirrored;
        for (int x = 0; x < W; ++x) {
            const QRgb p = out.pixel(x, y);
            ASSERT_EQ(srcRow(p), y) << "row " << y;
            ASSERT_EQ(srcColumn(p), mirrored ? W - 1 - x : x) << "column " << x << " row " << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Bands, HorizontalFlip,
                         ::testing::Values(FlipCase{1, 50, 0, 575},     // full frame, whatever the height
                                           FlipCase{2, 50, 0, 287},     // top half: h = 288
                                           FlipCase{3, 25, 144, 575},   // bottom band below h = 144
                                           FlipCase{2, 100, 0, 575},    // the whole frame as type 1
                                           FlipCase{3, 100, 1, 0},      // nothing
                                           FlipCase{2, 0, 1, 0},        // h = 0: nothing
                                           FlipCase{3, 0, 0, 575},      // h = 0: every row
                                           FlipCase{2, 150, 0, 575},    // beyond the frame: clipped
                                           FlipCase{2, -10, 1, 0},      // below 0: clipped
                                           FlipCase{3, 33, 190, 575}),  // Int(576 / (100 / 33)) = 190
                         [](const ::testing::TestParamInfo<FlipCase>& info) {
                             const int p = info.param.percent;
                             return "type" + std::to_string(info.param.type) + "_" + (p < 0 ? "minus" : "") +
                                    std::to_string(p < 0 ? -p : p) + "percent";
                         });

TEST(FrameFlips, BandHeightTruncatesTheRealQuotient)
{
    EXPECT_EQ(FrameView::FlipBandHeight(576, 50), 288);
    EXPECT_EQ(FrameView::FlipBandHeight(576, 25), 144);
    EXPECT_EQ(FrameView::FlipBandHeight(575, 50), 287);
    EXPECT_EQ(FrameView::FlipBandHeight(576, 0), 0);
    EXPECT_EQ(FrameView::FlipBandHeight(576, 1000), 576);
}

TEST(FrameFlips, VerticalMirrorSwapsRows)
{
    const int W = 7, H = 300;
    const QImage out = FrameView::FlipVertical(coordinates(W, H), W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            ASSERT_EQ(srcColumn(out.pixel(x, y)), x);
            ASSERT_EQ(srcRow(out.pixel(x, y)), H - 1 - y);
        }
}

TEST(FrameFlips, BothMirrorsTurnTheFrameHalfRound)
{
    const int W = 9, H = 5;
    const QImage out = FrameView::FlipVertical(FrameView::FlipHorizontal(coordinates(W, H), W, H, 1, 50), W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            EXPECT_EQ(srcColumn(out.pixel(x, y)), W - 1 - x);
            EXPECT_EQ(srcRow(out.pixel(x, y)), H - 1 - y);
        }
}

TEST(FrameFlips, AMissingOrSmallerPictureLeavesBlackAndAnInputThatStaysUnchanged)
{
    const QImage none = FrameView::FlipHorizontal(QImage(), 8, 4, 1, 50);
    ASSERT_EQ(none.size(), QSize(8, 4));
    EXPECT_EQ(none.pixel(3, 2), qRgb(0, 0, 0));

    const QImage small = coordinates(4, 4);
    const QImage copy = small.copy();
    const QImage out = FrameView::FlipHorizontal(small, 8, 6, 1, 50);
    EXPECT_EQ(small, copy);
    EXPECT_EQ(srcColumn(out.pixel(7, 0)), 0);
    EXPECT_EQ(out.pixel(0, 0), qRgb(0, 0, 0)) << "columns the picture does not have";
    EXPECT_EQ(out.pixel(7, 5), qRgb(0, 0, 0)) << "rows the picture does not have";

    EXPECT_TRUE(FrameView::FlipVertical(small, 0, 4).isNull());
}

TEST(FrameFlips, OrientationCode)
{
    EXPECT_EQ(FrameView::OrientationDir(false, false), 0);
    EXPECT_EQ(FrameView::OrientationDir(true, false), 1);
    EXPECT_EQ(FrameView::OrientationDir(false, true), 2);
    EXPECT_EQ(FrameView::OrientationDir(true, true), 3);
}

// ---------------------------------------------------------------------------------------

class ScaleBarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        image = QImage(400, 300, QImage::Format_RGB32);
        image.fill(qRgb(255, 255, 255));
        g.setTarget(&image);
    }
    bool red(int x, int y) const { return image.pixel(x, y) == qRgb(255, 0, 0); }
    // Red pixels in the rectangle, for the label.
    int redIn(int x0, int y0, int x1, int y1) const
    {
        int n = 0;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                n += red(x, y);
        return n;
    }
    QImage image;
    Graphics g;
};

TEST_F(ScaleBarTest, UncalibratedBarIsFiftyPixelsInFiveDivisions)
{
    const auto bar = FrameView::CalibScaleBar(false, 0, 0.0, 20, 20, 1.0, 0, 0);
    EXPECT_EQ(bar.x0, 20);
    EXPECT_EQ(bar.y0, 20);
    EXPECT_EQ(bar.length, 50);
    EXPECT_EQ(bar.divisions, 5);
    EXPECT_EQ(bar.label, QStringLiteral("50 px"));
    FrameView::DrawScaleBar(g, bar, true);

    for (int x = 20; x <= 70; ++x)
        EXPECT_TRUE(red(x, 20)) << x;
    EXPECT_FALSE(red(19, 20));
    EXPECT_FALSE(red(71, 20));
    for (int x : {20, 70})
        for (int y = 15; y <= 30; ++y)
            EXPECT_TRUE(red(x, y)) << x << "," << y;
    for (int x : {30, 40, 50, 60}) {
        for (int y = 20; y <= 25; ++y)
            EXPECT_TRUE(red(x, y)) << x << "," << y;
        EXPECT_FALSE(red(x, 26)) << x;
        EXPECT_FALSE(red(x, 19)) << x;
    }
    EXPECT_FALSE(red(35, 23)) << "nothing between the ticks";
    // The label sits centred above the bar, its baseline at 16.
    EXPECT_GT(redIn(20, 0, 70, 16), 0);
    EXPECT_EQ(redIn(0, 0, 19, 16) + redIn(71, 0, 399, 16), 0);
    EXPECT_EQ(g.ForeColor, RGB(255, 0, 0));
}

TEST_F(ScaleBarTest, CalibratedBarHasOneDivisionPerMillimetreAndLongTensTicks)
{
    // 20 mm over 400 pixels at zoom 0.5: 200 canvas pixels, a tick every 10.
    const auto bar = FrameView::CalibScaleBar(true, 400, 20.0, 20, 20, 0.5, 0, 0);
    EXPECT_EQ(bar.x0, 10);
    EXPECT_EQ(bar.y0, 10);
    EXPECT_EQ(bar.length, 200);
    EXPECT_EQ(bar.divisions, 20);
    EXPECT_EQ(bar.label, QStringLiteral("20 mm"));
    FrameView::DrawScaleBar(g, bar, true);
    for (int i = 1; i < 20; ++i) {
        const int x = 10 + 10 * i;
        EXPECT_TRUE(red(x, 15)) << i;
        EXPECT_EQ(red(x, 20), i == 10) << i;
    }
}

TEST_F(ScaleBarTest, VerticalBarHangsDownWithTicksToTheRight)
{
    const auto bar = FrameView::CalibScaleBar(false, 0, 0.0, 20, 20, 2.0, 0, 0);
    FrameView::DrawScaleBar(g, bar, false);
    for (int y = 40; y <= 140; ++y)
        EXPECT_TRUE(red(40, y)) << y;
    for (int y : {40, 140}) {
        EXPECT_TRUE(red(35, y));
        EXPECT_TRUE(red(50, y));
    }
    for (int y : {60, 80, 100, 120}) {
        EXPECT_TRUE(red(45, y)) << y;
        EXPECT_FALSE(red(46, y)) << y;
        EXPECT_FALSE(red(39, y)) << y;
    }
    // The label starts at x 46 with its baseline at y 90.
    EXPECT_GT(redIn(46, 75, 120, 90), 0);
}

TEST_F(ScaleBarTest, FrameOriginMovesTheBarWithTheFrame)
{
    // Frame pixel (20, 20) of a frame zoomed twice and drawn from canvas x 30.
    const auto bar = FrameView::CalibScaleBar(false, 0, 0.0, 20, 20, 2.0, 30, 0);
    EXPECT_EQ(bar.x0, 70);
    EXPECT_EQ(bar.y0, 40);
}

TEST_F(ScaleBarTest, DegenerateCalibrationsDrawSafely)
{
    // Less than a millimetre: no division, the label "0 mm".
    auto bar = FrameView::CalibScaleBar(true, 100, 0.5, 20, 20, 1.0, 0, 0);
    EXPECT_EQ(bar.divisions, 0);
    EXPECT_EQ(bar.label, QStringLiteral("0 mm"));
    FrameView::DrawScaleBar(g, bar, true);
    EXPECT_TRUE(red(20, 20));
    EXPECT_TRUE(red(120, 20));
    EXPECT_FALSE(red(70, 23));

    // More divisions than pixels: the ticks would merge, so none is drawn.
    image.fill(qRgb(255, 255, 255));
    bar = FrameView::CalibScaleBar(true, 100, 1e9, 20, 20, 1.0, 0, 0);
    FrameView::DrawScaleBar(g, bar, true);
    EXPECT_TRUE(red(60, 20));
    EXPECT_FALSE(red(60, 23));

    // Calibrated flag without values: the 50-pixel bar.
    bar = FrameView::CalibScaleBar(true, 0, 0.0, 20, 20, 1.0, 0, 0);
    EXPECT_EQ(bar.label, QStringLiteral("50 px"));

    // A bar far off the picture draws nothing and ends.
    image.fill(qRgb(255, 255, 255));
    bar = FrameView::CalibScaleBar(true, 2000000000, 1.5e9, -2000000000, 20, 8.0, 0, 0);
    FrameView::DrawScaleBar(g, bar, true);
    SUCCEED();
}

} // namespace

TEST(WorkingPicture, IsTheFrameAsTheCanvasShowsItAndTheFrameItselfWhenThatIsACopy)
{
    struct Case {
        const char* name;
        int canvasW, canvasH;
        double zoom;
        int orgX, orgY;
        bool sharesTheFrame;
    };
    const Case cases[] = {
        {"zoom 1", 40, 30, 1.0, 0, 0, true},
        {"zoom 1.5", 60, 45, 1.5, 0, 0, false},
        {"zoom 0.75", 30, 22, 0.75, 0, 0, false},
        {"origin", 40, 30, 1.0, 7, -5, false},
        {"zoom 2 and origin", 80, 60, 2.0, -11, 3, false},
        {"canvas larger than the frame", 44, 33, 1.0, 0, 0, false},
    };
    const QImage frame = coordinates(40, 30);
    QImage into;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameView::FrameOnCanvasInto(into, frame, c.canvasW, c.canvasH, 40, 30, c.zoom, c.orgX, c.orgY);
        EXPECT_EQ(into, FrameView::FrameOnCanvas(frame, c.canvasW, c.canvasH, 40, 30, c.zoom, c.orgX, c.orgY));
        EXPECT_EQ(into.constBits() == frame.constBits(), c.sharesTheFrame);
    }
    // A picture of the canvas size that nothing else holds is drawn over, not made anew,
    // and white again wherever the frame no longer reaches.
    FrameView::FrameOnCanvasInto(into, frame, 50, 40, 40, 30, 1.0, 0, 0);
    const uchar* pixels = into.constBits();
    FrameView::FrameOnCanvasInto(into, frame, 50, 40, 40, 30, 1.0, 5, 5);
    EXPECT_EQ(into.constBits(), pixels);
    EXPECT_EQ(into, FrameView::FrameOnCanvas(frame, 50, 40, 40, 30, 1.0, 5, 5));
    // One that is still held elsewhere is left as it is.
    const QImage held = into;
    FrameView::FrameOnCanvasInto(into, coordinates(40, 30).mirrored(), 50, 40, 40, 30, 1.0, 0, 0);
    EXPECT_EQ(held, FrameView::FrameOnCanvas(frame, 50, 40, 40, 30, 1.0, 5, 5));
    // A picture that is not opaque RGB32 is drawn, never shared.
    const QImage argb = frame.convertToFormat(QImage::Format_ARGB32);
    FrameView::FrameOnCanvasInto(into, argb, 40, 30, 40, 30, 1.0, 0, 0);
    EXPECT_NE(into.constBits(), argb.constBits());
    EXPECT_EQ(into, FrameView::FrameOnCanvas(argb, 40, 30, 40, 30, 1.0, 0, 0));
}
