// The dot search on canvas images: thresholds, strict comparisons, black painting,
// centroid, tracking from the frame before; and the dot mode's store adapter: storage
// divided by the zoom, a run's frames, drawing and deletion.
#include "analysis/dots.h"
#include "platform/numbers.h"
#include "state/init.h"
#include "run/dots_store.h"

#include <QImage>
#include <gtest/gtest.h>

#include <tuple>
#include <utility>
#include <vector>

namespace {

// The lowest 8-bit value whose grey level (max * 100 / 255) is g.
QRgb grey(int g)
{
    const int v = (g * 255 + 99) / 100;
    return qRgb(v, v, v);
}

QImage filled(int w, int h, int g)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(grey(g));
    return img;
}

void block(QImage& img, int x0, int y0, int w, int h, int g)
{
    for (int x = x0; x < x0 + w; ++x)
        for (int y = y0; y < y0 + h; ++y)
            img.setPixel(x, y, grey(g));
}

void disc(QImage& img, int cx, int cy, int radius, int g)
{
    for (int y = cy - radius; y <= cy + radius; ++y)
        for (int x = cx - radius; x <= cx + radius; ++x)
            if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius && img.valid(x, y))
                img.setPixel(x, y, grey(g));
}

class DotsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Init::InitTolvane();
        Init::BufDotX.clearAll();
        Init::BufDotY.clearAll();
        Init::NumberOfDots = 0;
        Init::Zoom = 1.0;
        Init::SearchSizeDot = 15;  // r = 7
        Init::SaveAsJpeg = false;
        Init::SaveJPEG = QImage();
    }
    TrackingState st;
};

} // namespace

// Click search: threshold = Int(min + (max - min) / 4) over the (2r+1)^2 square, min
// over the non-black pixels, max over all of them; dot pixels are non-black and
// strictly below the threshold.
struct ClickCase {
    const char* name;
    int background;
    int dark;           // grey of a 3x3 block at (20..22, 20..22); -1: none
    int extraGrey;      // one more pixel at (24, 21); -1: none
    int32_t threshold;  // expected
    int64_t pixels;     // expected dot pixels
};

class ClickSearch : public DotsTest, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(ClickSearch, ThresholdAndStrictComparison)
{
    const ClickCase c = GetParam();
    QImage img = filled(60, 40, c.background);
    if (c.dark >= 0)
        block(img, 20, 20, 3, 3, c.dark);
    if (c.extraGrey >= 0)
        img.setPixel(24, 21, grey(c.extraGrey));
    // The search on the picture itself finds the same and leaves the picture as it was.
    const QImage before = img.copy();
    const Dots::Search p = Dots::SearchAtClick(std::as_const(img), 21, 21, 7);
    EXPECT_EQ(img, before);
    Graphics g(&img);
    const Dots::Search s = Dots::SearchAtClick(g, 21, 21, 7);
    EXPECT_EQ(std::tie(p.found, p.x, p.y, p.pixels, p.threshold), std::tie(s.found, s.x, s.y, s.pixels, s.threshold));
    EXPECT_EQ(s.threshold, c.threshold);
    EXPECT_EQ(s.pixels, c.pixels);
    EXPECT_EQ(s.found, c.pixels > 0);
    if (c.pixels == 9) {
        EXPECT_EQ(s.x, 21);
        EXPECT_EQ(s.y, 21);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Dots, ClickSearch,
    ::testing::Values(
        // Every pixel the same grey: the threshold is that grey, and the test is strict.
        ClickCase{"uniform", 60, -1, -1, 60, 0},
        // 20 + (80 - 20) / 4 = 35.
        ClickCase{"block", 80, 20, -1, 35, 9},
        // A pixel exactly at the threshold is not a dot pixel; one below it is.
        ClickCase{"atThreshold", 80, 20, 35, 35, 9},
        ClickCase{"belowThreshold", 80, 20, 34, 35, 10},
        // Black never counts as the darkest pixel nor as a dot pixel, but it is the
        // lightest of an otherwise black square only when nothing else is there.
        ClickCase{"blackBlock", 80, 0, 50, Int(50 + (80 - 50) / 4.0), 1},
        ClickCase{"allBlack", 0, -1, -1, Int(99999 + (0 - 99999) / 4.0), 0}),
    [](const ::testing::TestParamInfo<ClickCase>& i) { return std::string(i.param.name); });

TEST_F(DotsTest, ClickPaintsDotPixelsBlackAndStoresTheCentroid)
{
    QImage img = filled(80, 60, 90);
    disc(img, 30, 25, 3, 10);
    Graphics g(&img);
    g.ForeColor = RGB(0, 0, 255);
    st.CurrFrameNr = 12;
    st.Cx = 28;  // off centre: the square still holds the whole disc
    st.Cy = 27;
    EXPECT_EQ(DotsStore::FindDot(st, g), DotsStore::ClickResult::Added);
    EXPECT_EQ(Init::NumberOfDots, 1);
    EXPECT_EQ(Init::BufDotX(1, 12), 30);
    EXPECT_EQ(Init::BufDotY(1, 12), 25);
    EXPECT_EQ(Init::BufDotX(1, 11), 0);
    // The disc's pixels off the cross are black now; the cross is drawn in the canvas's
    // own pen.
    EXPECT_EQ(img.pixel(28, 23), qRgb(0, 0, 0));
    EXPECT_EQ(img.pixel(23, 25), qRgb(0, 0, 255));
    EXPECT_EQ(img.pixel(37, 25), qRgb(0, 0, 255));
    EXPECT_EQ(img.pixel(30, 32), qRgb(0, 0, 255));

    // Nothing to find: no cross, no dot, no label change for the caller.
    QImage plain = filled(80, 60, 90);
    Graphics pg(&plain);
    const QImage before = plain;
    EXPECT_EQ(DotsStore::FindDot(st, pg), DotsStore::ClickResult::NotFound);
    EXPECT_EQ(Init::NumberOfDots, 1);
    EXPECT_EQ(plain, before);
}

TEST_F(DotsTest, FullTableRefusesTheDotButDrawsItsCross)
{
    QImage img = filled(60, 40, 90);
    disc(img, 20, 20, 2, 10);
    Graphics g(&img);
    Init::NumberOfDots = Init::MaxNrDots;
    st.CurrFrameNr = 3;
    st.Cx = 20;
    st.Cy = 20;
    EXPECT_EQ(DotsStore::FindDot(st, g), DotsStore::ClickResult::Full);
    EXPECT_EQ(Init::NumberOfDots, 250);
    EXPECT_EQ(Init::BufDotX(250, 3), 0);
    EXPECT_EQ(Init::BufDotX(251, 3), 0);
    EXPECT_EQ(img.pixel(13, 20), RGB(0, 0, 0).rgb());  // the default pen is black

    // The 250th dot itself is still taken: the buffers hold dots up to 250.
    Init::NumberOfDots = 249;
    QImage again = filled(60, 40, 90);
    disc(again, 20, 20, 2, 10);
    Graphics g2(&again);
    EXPECT_EQ(DotsStore::FindDot(st, g2), DotsStore::ClickResult::Added);
    EXPECT_EQ(Init::BufDotX(250, 3), 20);
}

TEST_F(DotsTest, ZoomTwoStoresHalfTheCanvasPositionAndSearchesAroundTheDrawnOne)
{
    Init::Zoom = 2.0;
    QImage canvas = filled(240, 120, 85);
    disc(canvas, 100, 50, 3, 15);
    Graphics g(&canvas);
    st.CurrFrameNr = 7;
    st.Cx = 102;
    st.Cy = 48;
    ASSERT_EQ(DotsStore::FindDot(st, g), DotsStore::ClickResult::Added);
    EXPECT_EQ(Init::BufDotX(1, 7), 50);
    EXPECT_EQ(Init::BufDotY(1, 7), 25);

    // Drawn at the canvas position: the cross arms reach r = 7 pixels out.
    QImage fresh = filled(240, 120, 85);
    Graphics fg(&fresh);
    DotsStore::PlotDots(st, fg);
    EXPECT_EQ(fresh.pixel(93, 50), qRgb(255, 0, 0));
    EXPECT_EQ(fresh.pixel(107, 50), qRgb(255, 0, 0));
    EXPECT_EQ(fresh.pixel(100, 43), qRgb(255, 0, 0));
    EXPECT_EQ(fresh.pixel(92, 50), grey(85));

    // The next frame is searched in the square centred on canvas (100, 50): a dot that
    // moved to (105, 53) is inside it, one at (109, 50) would not be.
    QImage next = filled(240, 120, 85);
    disc(next, 105, 53, 2, 15);
    Graphics ng(&next);
    st.CurrFrameNr = 8;
    DotsStore::AutoSearchAllDots(st, ng);
    EXPECT_EQ(Init::BufDotX(1, 8), Int(105 / 2.0));
    EXPECT_EQ(Init::BufDotY(1, 8), Int(53 / 2.0));

    QImage away = filled(240, 120, 85);
    disc(away, 112, 50, 1, 15);
    Graphics ag(&away);
    st.CurrFrameNr = 9;
    Init::BufDotX.set(1, 8, 50);
    Init::BufDotY.set(1, 8, 25);
    DotsStore::AutoSearchAllDots(st, ag);
    EXPECT_EQ(Init::BufDotX(1, 9), 0);
}

TEST_F(DotsTest, TrackingThresholdIsHalfwayFromDarkestToTheMeanOfTheWholeSquare)
{
    // 15 x 15 square: 9 pixels of grey 30, 30 black pixels, the rest (186) grey 80.
    QImage img = filled(60, 60, 80);
    block(img, 20, 20, 3, 3, 30);
    block(img, 14, 14, 15, 2, 0);  // rows 14..15 of the square, black
    Graphics g(&img);
    const Dots::Search s = Dots::SearchTracked(g, 21, 21, 7);
    const int mean = Int((186 * 80 + 9 * 30) / 225.0);  // the black pixels count as 0
    EXPECT_EQ(s.threshold, Int(30 + (mean - 30) / 2.0));
    EXPECT_EQ(s.pixels, 9);
    EXPECT_EQ(s.x, 21);
    EXPECT_EQ(s.y, 21);
}

TEST_F(DotsTest, SecondDotSeesTheFirstDotsBlackPixels)
{
    // Two dots whose squares overlap; only dot 1 has something dark in its square that
    // dot 2's square also holds. Dot 1 paints it black first, so dot 2 does not take it.
    QImage img = filled(100, 60, 80);
    disc(img, 52, 30, 2, 20);
    Graphics g(&img);
    Init::NumberOfDots = 2;
    Init::BufDotX.set(1, 4, 50);
    Init::BufDotY.set(1, 4, 30);
    Init::BufDotX.set(2, 4, 58);
    Init::BufDotY.set(2, 4, 30);
    Init::BufDotX.set(2, 5, 77);  // an earlier run's value: not found replaces it
    st.CurrFrameNr = 5;
    DotsStore::AutoSearchAllDots(st, g);
    EXPECT_EQ(Init::BufDotX(1, 5), 52);
    EXPECT_EQ(Init::BufDotY(1, 5), 30);
    EXPECT_EQ(Init::BufDotX(2, 5), 0);
    EXPECT_EQ(Init::BufDotY(2, 5), 0);

    // The same square searched on its own, before dot 1 painted, does take the disc.
    QImage fresh = filled(100, 60, 80);
    disc(fresh, 52, 30, 2, 20);
    Graphics fg(&fresh);
    EXPECT_TRUE(Dots::SearchTracked(fg, 58, 30, 7).found);
}

TEST_F(DotsTest, AStepOnTheFrameItselfFindsWhatTheStepOnACanvasFindsAndLeavesTheFrameAlone)
{
    // Overlapping squares in a chain (each dot's pixels taken black before the next square
    // reads them), a square cut by the edge, and a lost dot: the step that keeps the taken
    // pixels beside the frame must store exactly what the step that paints them does.
    QImage frame = filled(120, 80, 85);
    disc(frame, 30, 30, 3, 20);
    disc(frame, 36, 31, 2, 40);
    disc(frame, 41, 33, 2, 30);
    disc(frame, 2, 77, 2, 25);
    block(frame, 60, 10, 20, 20, 50);
    disc(frame, 70, 20, 3, 10);
    const QPoint before[] = {{29, 30}, {36, 31}, {40, 33}, {3, 76}, {70, 19}, {110, 70}};
    Init::NumberOfDots = 6;
    for (int n = 1; n <= 6; ++n) {
        Init::BufDotX.set(n, 2, before[n - 1].x());
        Init::BufDotY.set(n, 2, before[n - 1].y());
    }
    st.CurrFrameNr = 3;
    st.RunFirstFrame = 2;
    QImage painted = frame;
    Graphics g(&painted);
    DotsStore::AutoSearchAllDots(st, g);
    std::vector<QPoint> onCanvas;
    for (int n = 1; n <= 6; ++n)
        onCanvas.emplace_back(Init::BufDotX(n, 3), Init::BufDotY(n, 3));
    ASSERT_NE(painted, frame);  // the step on the canvas painted what it took

    for (int n = 1; n <= 6; ++n) {
        Init::BufDotX.set(n, 3, -7);
        Init::BufDotY.set(n, 3, -7);
    }
    st.DotRun.lost.clear();
    const QImage untouched = frame;
    DotsStore::AutoSearchAllDots(st, frame);
    for (int n = 1; n <= 6; ++n) {
        SCOPED_TRACE(testing::Message() << "dot " << n);
        EXPECT_EQ(QPoint(Init::BufDotX(n, 3), Init::BufDotY(n, 3)), onCanvas[size_t(n - 1)]);
    }
    EXPECT_EQ(onCanvas[5], QPoint(0, 0));  // lost: nothing dark in its square
    EXPECT_EQ(frame, untouched);
    EXPECT_EQ(frame.constBits(), untouched.constBits());
}

TEST_F(DotsTest, ARunStoresNotFoundAfterItsFirstFrameAndKeepsWhatClicksPlaced)
{
    // Three dots on an empty frame, so none is found: 1 has a position in the frame
    // before, 2 has none but a clicked one in the frame itself, 3 is lost by the run.
    QImage img = filled(100, 60, 80);
    Graphics g(&img);
    Init::NumberOfDots = 3;
    struct Case {
        int frame;
        int runFirst;
        bool thirdLost;
        int first, second, third;  // x stored in the frame (stale 77 before)
    };
    const Case cases[] = {
        {5, 5, false, 77, 40, 77},  // the first frame keeps what it holds
        {6, 5, false, 0, 40, 77},   // later: a searched dot not found is 0
        {6, 5, true, 0, 40, 0},     // and a lost dot stays 0, as in a fresh buffer
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "frame " << c.frame << (c.thirdLost ? ", 3 lost" : ""));
        Init::BufDotX.set(1, c.frame - 1, 30);
        Init::BufDotY.set(1, c.frame - 1, 30);
        Init::BufDotX.set(2, c.frame - 1, 0);
        Init::BufDotX.set(3, c.frame - 1, 0);
        Init::BufDotX.set(1, c.frame, 77);
        Init::BufDotX.set(2, c.frame, 40);
        Init::BufDotX.set(3, c.frame, 77);
        st.RunFirstFrame = c.runFirst;
        st.DotRun.lost.assign(4, false);
        st.DotRun.lost[3] = c.thirdLost;
        st.CurrFrameNr = c.frame;
        DotsStore::AutoSearchAllDots(st, g);
        EXPECT_EQ(Init::BufDotX(1, c.frame), c.first);
        EXPECT_EQ(Init::BufDotX(2, c.frame), c.second);
        EXPECT_EQ(Init::BufDotX(3, c.frame), c.third);
    }
    // The dot not found after the first frame joined the lost ones.
    EXPECT_TRUE(st.DotRun.lost[1]);
    EXPECT_FALSE(st.DotRun.lost[2]);
}

TEST_F(DotsTest, DotsWithoutAPositionOrLeftOfTheCanvasInTheFrameBeforeAreNotSearched)
{
    QImage img = filled(100, 60, 80);
    disc(img, 30, 30, 2, 10);
    disc(img, 70, 30, 2, 10);
    Graphics g(&img);
    Init::NumberOfDots = 3;
    Init::BufDotX.set(1, 9, 0);  // no position
    Init::BufDotX.set(2, 9, -30);
    Init::BufDotY.set(2, 9, 30);
    Init::BufDotX.set(3, 9, 70);
    Init::BufDotY.set(3, 9, 30);
    Init::BufDotX.set(1, 10, 11);
    Init::BufDotX.set(2, 10, 12);
    st.CurrFrameNr = 10;
    DotsStore::AutoSearchAllDots(st, g);
    EXPECT_EQ(Init::BufDotX(1, 10), 11);
    // A position left of the canvas (a view shifted after it was tracked) is not searched
    // either, but it is a dot, lost there: the frame holds "not found", not a value of before.
    EXPECT_EQ(QPoint(Init::BufDotX(2, 10), Init::BufDotY(2, 10)), QPoint(0, 0));
    EXPECT_TRUE(st.DotRun.lost[2]);
    EXPECT_EQ(Init::BufDotX(3, 10), 70);
    // The skipped dots' squares were not read: their discs keep their grey.
    EXPECT_EQ(img.pixel(30, 30), grey(10));
    EXPECT_EQ(img.pixel(70, 30), qRgb(0, 0, 0));

    // Frame 0 has no frame before it inside the buffers: nothing is searched.
    st.CurrFrameNr = 0;
    DotsStore::AutoSearchAllDots(st, g);
    EXPECT_EQ(Init::BufDotX(3, 0), 0);
}

TEST_F(DotsTest, SquaresReachingOffTheCanvasAndOddSizesNeverFail)
{
    QImage img = filled(40, 30, 80);
    disc(img, 2, 2, 2, 10);
    Graphics g(&img);
    // Off the edge: outside pixels read black and take no part in the dot.
    const Dots::Search p = Dots::SearchAtClick(std::as_const(img), 0, 0, 7);
    Dots::Search s = Dots::SearchAtClick(g, 0, 0, 7);
    EXPECT_TRUE(s.found);
    EXPECT_EQ(s.x, 2);
    EXPECT_EQ(s.y, 2);
    EXPECT_EQ(std::tie(p.found, p.x, p.y, p.pixels, p.threshold), std::tie(s.found, s.x, s.y, s.pixels, s.threshold));

    // A negative size makes an empty square: nothing found, stored or deleted.
    Init::SearchSizeDot = -15;
    st.Cx = 20;
    st.Cy = 15;
    QImage other = filled(40, 30, 80);
    disc(other, 20, 15, 2, 10);
    Graphics og(&other);
    EXPECT_EQ(DotsStore::FindDot(st, og), DotsStore::ClickResult::NotFound);
    Init::NumberOfDots = 1;
    Init::BufDotX.set(1, 0, 20);
    Init::BufDotY.set(1, 0, 15);
    st.CurrFrameNr = 1;
    DotsStore::AutoSearchAllDots(st, og);
    EXPECT_EQ(Init::BufDotX(1, 1), 0);
    st.CurrFrameNr = 0;
    EXPECT_EQ(DotsStore::DeleteDot(st).hits, 0);

    // A huge size covers the whole canvas without visiting billions of pixels. The
    // click search still finds the one dark spot; the tracking mean over the whole
    // (mostly off-canvas, black) square is near 0, so nothing is below the threshold.
    Init::SearchSizeDot = 2000000000;
    st.CurrFrameNr = 1;
    QImage big = filled(40, 30, 80);
    disc(big, 30, 10, 1, 10);
    Graphics bg(&big);
    EXPECT_EQ(DotsStore::FindDot(st, bg), DotsStore::ClickResult::Added);
    EXPECT_EQ(Init::BufDotX(2, 1), 30);
    EXPECT_EQ(Init::BufDotY(2, 1), 10);
    st.CurrFrameNr = 2;
    Init::BufDotX.set(1, 1, 30);
    DotsStore::AutoSearchAllDots(st, bg);
    EXPECT_EQ(Init::BufDotX(1, 2), 0);

    // A null canvas finds nothing.
    QImage none;
    Graphics ng(&none);
    Init::SearchSizeDot = 15;
    EXPECT_FALSE(Dots::SearchAtClick(ng, 5, 5, 7).found);
    EXPECT_FALSE(Dots::SearchAtClick(std::as_const(none), 5, 5, 7).found);
    EXPECT_FALSE(Dots::SearchTracked(ng, 5, 5, 7).found);
}

TEST_F(DotsTest, DeletionRenumbersOnlyTheFrameShown)
{
    const int xs[] = {0, 40, 60, 80, 100};
    Init::NumberOfDots = 4;
    for (int n = 1; n <= 4; ++n) {
        for (int f = 5; f <= 6; ++f) {
            Init::BufDotX.set(n, f, xs[n] + f);
            Init::BufDotY.set(n, f, 30);
        }
    }
    st.CurrFrameNr = 5;
    st.Cx = 66;  // dot 2 at (65, 30)
    st.Cy = 31;
    const Dots::Deletion d = DotsStore::DeleteDot(st);
    EXPECT_EQ(d.hits, 1);
    EXPECT_EQ(d.deleted, 2);
    EXPECT_EQ(Init::NumberOfDots, 3);
    EXPECT_EQ(Init::BufDotX(1, 5), 45);
    EXPECT_EQ(Init::BufDotX(2, 5), 85);
    EXPECT_EQ(Init::BufDotX(3, 5), 105);
    EXPECT_EQ(Init::BufDotX(4, 5), 105);  // the old last slot keeps its value
    for (int n = 1; n <= 4; ++n)
        EXPECT_EQ(Init::BufDotX(n, 6), xs[n] + 6) << n;

    // Two crosses in the square: two hits, the higher-numbered dot goes.
    Init::BufDotX.set(1, 5, 84);
    st.Cx = 85;
    const Dots::Deletion both = DotsStore::DeleteDot(st);
    EXPECT_EQ(both.hits, 2);
    EXPECT_EQ(both.deleted, 2);
    EXPECT_EQ(Init::NumberOfDots, 2);
    EXPECT_EQ(Init::BufDotX(1, 5), 84);
    EXPECT_EQ(Init::BufDotX(2, 5), 105);
}

TEST_F(DotsTest, DeletionSquareIsOpenAtItsEdges)
{
    // r = 7: a cross exactly 7 pixels away along either axis is outside.
    struct Case { int dx, dy; bool hit; };
    const Case cases[] = {{0, 0, true},  {6, 6, true},   {-6, -6, true}, {7, 0, false},
                          {-7, 0, false}, {0, 7, false}, {0, -7, false}, {6, -7, false}};
    for (const Case& c : cases) {
        Init::NumberOfDots = 1;
        Init::BufDotX.set(1, 2, 50);
        Init::BufDotY.set(1, 2, 40);
        st.CurrFrameNr = 2;
        st.Cx = 50 - c.dx;
        st.Cy = 40 - c.dy;
        const Dots::Deletion d = DotsStore::DeleteDot(st);
        EXPECT_EQ(d.deleted == 1, c.hit) << c.dx << "," << c.dy;
        EXPECT_EQ(Init::NumberOfDots, c.hit ? 0 : 1);
    }

    // At zoom 2 the square is compared with the drawn position.
    Init::Zoom = 2.0;
    Init::NumberOfDots = 1;
    st.Cx = 100;
    st.Cy = 80;
    EXPECT_EQ(DotsStore::DeleteDot(st).deleted, 1);
}

TEST_F(DotsTest, PlotDrawsNegativePositionsSkipsZeroAndDrawsWhereItIsPointed)
{
    Init::NumberOfDots = 3;
    Init::BufDotX.set(1, 1, 20);
    Init::BufDotY.set(1, 1, 20);
    Init::BufDotX.set(2, 1, 0);  // no position
    Init::BufDotY.set(2, 1, 40);
    Init::BufDotX.set(3, 1, -3);  // drawn, mostly off the canvas
    Init::BufDotY.set(3, 1, 40);
    Init::PlotDotNumber = false;
    st.CurrFrameNr = 1;
    QImage canvas = filled(60, 60, 100);
    Graphics g(&canvas);
    DotsStore::PlotDots(st, g);
    EXPECT_EQ(canvas.pixel(20, 20), qRgb(255, 0, 0));
    EXPECT_EQ(canvas.pixel(0, 40), qRgb(255, 0, 0));
    EXPECT_EQ(canvas.pixel(0, 33), grey(100));  // dot 2 would have drawn its arm here

    // The export flags of the store choose nothing: the dots go where the caller points
    // them (the window's PlotTarget), even while an export picture exists.
    Init::SaveAsJpeg = true;
    Init::SaveJPEG = QImage(60, 60, QImage::Format_RGB32);
    Init::SaveJPEG.fill(Qt::white);
    QImage second = filled(60, 60, 100);
    Graphics g2(&second);
    DotsStore::PlotDots(st, g2);
    EXPECT_EQ(second.pixel(20, 20), qRgb(255, 0, 0));
    EXPECT_EQ(Init::SaveJPEG.pixel(20, 20), qRgb(255, 255, 255));
    Init::SaveAsJpeg = false;
    Init::SaveJPEG = QImage();
}

TEST(DotsStep, TakesPositionsAndReturnsUpdatesWithoutTheStore)
{
    // Dot 1 stands on a disc, dot 2 has no position, dot 3 is on empty ground, dot 4 has
    // no position but was lost earlier in the run. Zoom 2: the square is centred on the
    // drawn position and the update is brought back to stored units.
    QImage frame = filled(200, 120, 80);
    disc(frame, 61, 41, 2, 10);
    Dots::DotStep step;
    step.before = {{0, 0}, {30, 20}, {0, 0}, {80, 50}, {0, 0}};
    step.zoom = 2.0;
    step.searchSize = 15;
    struct Case {
        bool afterFirst;
        std::vector<Dots::DotUpdate> expected;
    };
    const Case cases[] = {
        {false, {{1, 30, 20}}},
        {true, {{1, 30, 20}, {3, 0, 0}, {4, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.afterFirst ? "after the first frame" : "first frame");
        step.afterFirst = c.afterFirst;
        for (bool onCanvas : {false, true}) {
            Dots::RunDots run;
            run.lost = {false, false, false, false, true};
            QImage picture = frame;
            Graphics g(&picture);
            const std::vector<Dots::DotUpdate> got =
                onCanvas ? Dots::TrackDots(g, step, run) : Dots::TrackDots(frame, step, run);
            EXPECT_EQ(got, c.expected) << (onCanvas ? "canvas" : "picture");
            EXPECT_EQ(run.lost[3], c.afterFirst);
            EXPECT_FALSE(run.lost[1]);
        }
    }
}

namespace {

// Both searches as plainly as they are defined, pixel by pixel over the whole square,
// off-picture pixels black: what the searches' vector loops must give on any picture.
Dots::Search plainSearch(const QImage& img, int cx, int cy, int r, bool click)
{
    int64_t sum = 0;
    int smallest = 99999, largest = -99999;
    for (int y = cy - r; y <= cy + r; ++y)
        for (int x = cx - r; x <= cx + r; ++x) {
            const int g = img.valid(x, y) ? GreyLevel(img.pixel(x, y)) : 0;
            sum += g;
            largest = std::max(largest, g);
            if (g != 0)
                smallest = std::min(smallest, g);
        }
    const double side = 2.0 * r + 1;
    const int32_t threshold = click ? Int(smallest + (largest - smallest) / 4.0)
                                    : Int(smallest + (Int(double(sum) / (side * side)) - smallest) / 2.0);
    Dots::Search s;
    s.threshold = threshold;
    int64_t sumX = 0, sumY = 0;
    for (int y = cy - r; y <= cy + r; ++y)
        for (int x = cx - r; x <= cx + r; ++x) {
            const int g = img.valid(x, y) ? GreyLevel(img.pixel(x, y)) : 0;
            if (g != 0 && g < threshold) {
                ++s.pixels;
                sumX += x;
                sumY += y;
            }
        }
    if (s.pixels > 0) {
        s.found = true;
        s.x = Int(double(sumX) / double(s.pixels));
        s.y = Int(double(sumY) / double(s.pixels));
    }
    if (click || !s.found)
        return s;
    // The tracking search's refined position: each pixel of grey 1 <= g < t weighs t - g,
    // columns and rows counted from the square's first on the picture.
    const int t = std::min(threshold, 256);
    const int x0 = std::max(cx - r, 0), y0 = std::max(cy - r, 0);
    int64_t weight = 0, wx = 0, wy = 0, greys = 0, count = 0;
    for (int y = cy - r; y <= cy + r; ++y)
        for (int x = cx - r; x <= cx + r; ++x) {
            const int g = img.valid(x, y) ? GreyLevel(img.pixel(x, y)) : 0;
            if (g >= 1 && g < t) {
                weight += t - g;
                wx += int64_t(t - g) * (x - x0);
                wy += int64_t(t - g) * (y - y0);
                greys += g;
                ++count;
            }
        }
    s.sub.found = weight > 0;
    if (s.sub.found) {
        s.sub.x = x0 + double(wx) / double(weight);
        s.sub.y = y0 + double(wy) / double(weight);
        s.sub.pixels = count;
        s.sub.contrast = double(sum) / (side * side) - double(greys) / double(count);
    }
    return s;
}

} // namespace

TEST(DotsSearchPasses, EqualThePlainDefinitionOnRandomPictures)
{
    // Pictures of random greys with black specks, of few greys (thresholds at their
    // edges), all black, and of grey 100 with one darker pixel; squares of odd and even
    // sizes, across the edges and wider than the picture.
    uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return int(seed >> 16 & 0x7fff);
    };
    for (int picture = 0; picture < 40; ++picture) {
        const int w = 20 + next() % 90, h = 10 + next() % 50;
        QImage img(w, h, QImage::Format_RGB32);
        const int kind = picture % 4;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                int g = 0;
                if (kind == 0)
                    g = next() % 7 == 0 ? 0 : next() % 101;
                else if (kind == 1)
                    g = 1 + next() % 3;
                else if (kind == 3)
                    g = x == w / 2 && y == h / 2 ? 99 : 100;
                img.setPixel(x, y, grey(g));
            }
        for (int square = 0; square < 12; ++square) {
            const int cx = next() % (w + 20) - 10, cy = next() % (h + 20) - 10;
            const int r = square == 0 ? w + h : next() % 40;
            for (const bool click : {false, true}) {
                SCOPED_TRACE(testing::Message() << "picture " << picture << " square " << square << " at " << cx
                                                << "," << cy << " r " << r << (click ? " click" : " tracked"));
                const Dots::Search want = plainSearch(img, cx, cy, r, click);
                QImage canvas = img.copy();
                Graphics g(&canvas);
                const Dots::Search got = click ? Dots::SearchAtClick(g, cx, cy, r) : Dots::SearchTracked(g, cx, cy, r);
                EXPECT_EQ(std::tie(got.found, got.x, got.y, got.pixels, got.threshold),
                          std::tie(want.found, want.x, want.y, want.pixels, want.threshold));
                // The position finer than a pixel, to the last bit: summed sixteen pixels at a
                // time in squares up to 65,536 pixels, one by one in larger ones.
                EXPECT_EQ(std::tie(got.sub.found, got.sub.x, got.sub.y, got.sub.pixels, got.sub.contrast),
                          std::tie(want.sub.found, want.sub.x, want.sub.y, want.sub.pixels, want.sub.contrast));
                // A run's step on the picture itself sums its squares otherwise (all the
                // pixels in one pass): it finds the same.
                if (!click && cx > 0) {
                    Dots::DotStep step;
                    step.before = {QPoint(), QPoint(cx, cy)};
                    step.searchSize = 2 * r;
                    step.afterFirst = true;
                    Dots::RunDots run;
                    const std::vector<Dots::DotUpdate> updates = Dots::TrackDots(img, step, run);
                    ASSERT_EQ(updates.size(), 1u);
                    EXPECT_EQ(QPoint(updates[0].x, updates[0].y), want.found ? QPoint(want.x, want.y) : QPoint());
                    ASSERT_EQ(run.refined.size(), want.sub.found ? 1u : 0u);
                    if (want.sub.found) {
                        EXPECT_EQ(std::tie(run.refined[0].x, run.refined[0].y, run.refined[0].pixels),
                                  std::make_tuple((want.sub.x + 0.5) / 1.0 - 0.5, (want.sub.y + 0.5) / 1.0 - 0.5,
                                                  want.sub.pixels));
                    }
                }
            }
        }
    }
}

// Hundreds of dots a frame, their squares overlapping many times over: the step on the
// frame itself, which keeps each square's taken pixels beside it and looks up only those
// over the same part of the picture, finds what the step painting them on a canvas finds,
// whole and finer than a pixel, at sizes that make squares of a few pixels up to squares
// over the whole picture.
TEST(DotsStep, ManyOverlappingDotsOnTheFrameFindWhatThePaintedCanvasFinds)
{
    uint32_t seed = 777;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return int(seed >> 16 & 0x7fff);
    };
    QImage frame = filled(230, 150, 85);
    for (int d = 0; d < 160; ++d)
        disc(frame, next() % 230, next() % 150, 1 + next() % 4, 5 + next() % 60);
    Dots::DotStep step;
    step.before.push_back(QPoint());
    for (int d = 0; d < 240; ++d)
        step.before.emplace_back(1 + next() % 232, next() % 154 - 2);   // a few off the bottom and top
    step.afterFirst = true;
    for (const int size : {5, 21, 41, 90, 500}) {
        SCOPED_TRACE(testing::Message() << "search size " << size);
        step.searchSize = size;
        QImage painted = frame;
        Graphics g(&painted);
        Dots::RunDots onCanvas, onFrame;
        const std::vector<Dots::DotUpdate> want = Dots::TrackDots(g, step, onCanvas);
        const std::vector<Dots::DotUpdate> got = Dots::TrackDots(frame, step, onFrame);
        EXPECT_EQ(got, want);
        ASSERT_EQ(onFrame.refined.size(), onCanvas.refined.size());
        for (size_t i = 0; i < want.size() && i < onFrame.refined.size(); ++i) {
            const Dots::RefinedUpdate& a = onFrame.refined[i];
            const Dots::RefinedUpdate& b = onCanvas.refined[i];
            EXPECT_EQ(std::tie(a.n, a.x, a.y, a.pixels, a.contrast), std::tie(b.n, b.x, b.y, b.pixels, b.contrast));
        }
        // The second frame of the run, with the scratch of the first: nothing of it stays.
        const std::vector<Dots::DotUpdate> again = Dots::TrackDots(frame, step, onFrame);
        EXPECT_EQ(again, want);
    }
}
