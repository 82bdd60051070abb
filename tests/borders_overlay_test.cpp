// The straight border overlay drawn into a picture: start marks while a selection is set
// up, stored points otherwise, the selection frame and its arrows.
#include "analysis/borders.h"
#include "analysis/tracking_state.h"
#include "state/init.h"
#include "run/borders_store.h"

#include <QImage>
#include <gtest/gtest.h>

#include <vector>

namespace {

// Colours the overlay is expected to leave; kRed matches the BorderMarkerColor set in SetUp.
const QRgb kRed = qRgb(255, 0, 0);
const QRgb kBlue = qRgb(0, 0, 255);
const QRgb kWhite = qRgb(255, 255, 255);
const QRgb kBlack = qRgb(0, 0, 0);
// The grey that the frame tests expect just outside the black selection frame.
const QRgb kGrey = qRgb(180, 180, 180);

// The selection runs from (100, 50) to (400, 250), so it is 300 wide and 200 high, and frame 3 is
// the one whose stored points the overlay reads.
class BorderOverlay : public ::testing::Test {
protected:
    void SetUp() override
    {
        Init::InitTolvane();
        Init::SelLeftX = 100;
        Init::SelTopY = 50;
        Init::SelRightX = 400;
        Init::SelBotY = 250;
        // 30 steps over the 300-pixel width space the start marks 10 pixels apart, at x = 100 +
        // 10n.
        Init::NrBorderSteps = 30;
        Init::NrScanPixels = 1;
        // The thickness sets the mark size: 5 pixels, so a mark covers top+2 and leaves x+7 in the
        // gap.
        Init::TrackingBorderThickness = 5;
        Init::BorderMarkerColor = RGB(255, 0, 0);
        img = QImage(500, 300, QImage::Format_RGB32);
        img.fill(kWhite);
        g.setTarget(&img);
        st.CurrFrameNr = 3;
        // Points 0 to 31 of frame 3 are zeroed, one past the 30 steps, so that stale points cannot
        // show up as extra marks.
        for (int n = 0; n <= 31; ++n)
            for (int c = 0; c <= 3; ++c)
                Init::BorderBuf.set(n, 3, c, 0);
    }

    QRgb At(int x, int y) const { return img.pixel(x, y); }
    // Scans every pixel, so it is true only when the overlay drew nothing at all.
    bool Blank() const
    {
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (img.pixel(x, y) != kWhite)
                    return false;
        return true;
    }

    QImage img;
    Graphics g;
    TrackingState st;
};

TEST_F(BorderOverlay, StartMarksSitAtTheColumnsOnTheSideTheScanStarts)
{
    struct Case {
        int type, upOrDown;
        std::vector<int> tops;  // y of the marks' top-left corners
    };
    // Example: type 1 with UpOrDown 1 puts the marks at 245, which is SelBotY 250 minus the
    // thickness of 5. Type 2 with UpOrDown 1 puts them on both sides of the middle row 150, at 155
    // and 145. With UpOrDown 2 they go at the outer edges 50 and 245. UpOrDown 0 behaves like 2.
    const std::vector<Case> cases = {
        {1, 1, {245}}, {1, 2, {50}}, {1, 0, {50}}, {2, 1, {155, 145}}, {2, 2, {50, 245}},
    };
    st.Selecting = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " UpOrDown " << c.upOrDown);
        img.fill(kWhite);
        Init::ScanBorderType = c.type;
        st.UpOrDown = c.upOrDown;
        // This is an odd value that the overlay would not produce, so the check below can tell
        // whether PlotScanBorder overwrote it.
        st.BorderStepSize = 3.5;
        BordersStore::PlotScanBorder(st, g);
        // The marks are spaced by the overlay's own step; the scans' step stays theirs.
        EXPECT_DOUBLE_EQ(st.BorderStepSize, 3.5);
        for (int n = 0; n < 30; ++n) {
            const int x = 100 + 10 * n;
            for (int top : c.tops) {
                EXPECT_EQ(At(x + 2, top + 2), kRed) << "mark " << n + 1;
                EXPECT_EQ(At(x + 7, top + 2), kWhite) << "gap after mark " << n + 1;
            }
        }
        // No 31st mark, and the pen ends thin and black.
        for (int top : c.tops)
            EXPECT_EQ(At(402, top + 2), kWhite);
        EXPECT_EQ(g.PenWidth, 1);
        EXPECT_EQ(g.ForeColor, RGB(0, 0, 0));
    }
}

TEST_F(BorderOverlay, CurvedTypeDrawsNoStartMarks)
{
    st.Selecting = true;
    Init::ScanBorderType = 3;
    BordersStore::PlotScanBorder(st, g);
    EXPECT_TRUE(Blank());
}

TEST_F(BorderOverlay, PointsComeFromTheComponentsOfTheType)
{
    st.Selecting = false;
    Init::NrBorderSteps = 3;
    for (int n = 1; n <= 3; ++n) {
        Init::BorderBuf.set(n, 3, 0, 100 * n);
        Init::BorderBuf.set(n, 3, 1, 40);
        Init::BorderBuf.set(n, 3, 2, 200);
        Init::BorderBuf.set(n, 3, 3, 120);
    }
    // Point 2 of component 1 is the only negative entry, so only point 2's first-side mark should
    // vanish.
    Init::BorderBuf.set(2, 3, 1, -1);  // a curved scan's miss: no row of the frame

    struct Case {
        int type;
        std::vector<std::pair<int, int>> marks;  // top-left corners that must be drawn
        std::vector<std::pair<int, int>> absent;
    };
    // Type 1 draws each point as (component 0, component 1). Type 2 reuses component 0 as the x
    // for a second y taken from component 2. Type 3 adds a second point, (component 2, component
    // 3).
    const std::vector<Case> cases = {
        {1, {{100, 40}, {300, 40}}, {{100, 200}, {200, 120}}},
        {2, {{100, 40}, {100, 200}, {300, 200}}, {{200, 120}}},
        {3, {{100, 40}, {300, 40}, {200, 120}}, {{100, 200}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type);
        img.fill(kWhite);
        Init::ScanBorderType = c.type;
        BordersStore::PlotScanBorder(st, g);
        for (auto [x, y] : c.marks)
            EXPECT_EQ(At(x + 2, y + 2), kRed) << x << "," << y;
        for (auto [x, y] : c.absent)
            EXPECT_EQ(At(x + 2, y + 2), kWhite) << x << "," << y;
        // Point 2's y of -1 is drawn nowhere, not as a point at the frame's top.
        EXPECT_EQ(At(202, 1), kWhite);
    }
}

TEST_F(BorderOverlay, EachPointIsNOvalsOnePixelApart)
{
    st.Selecting = false;
    Init::ScanBorderType = 1;
    Init::NrBorderSteps = 1;
    // Three ovals per point, each shifted one pixel from the last. A 5-pixel oval at x 100 ends at
    // 104, so the third one, shifted by 2, ends at 106 and x 107 stays white.
    Init::NrScanPixels = 3;
    Init::BorderBuf.set(1, 3, 0, 100);
    Init::BorderBuf.set(1, 3, 1, 100);
    BordersStore::PlotScanBorder(st, g);
    EXPECT_EQ(At(106, 102), kRed);  // the third oval reaches x 102..106
    EXPECT_EQ(At(107, 102), kWhite);
}

TEST_F(BorderOverlay, NoStepsDrawNothing)
{
    // Both zero and negative step counts must leave the picture untouched, whether or not a
    // selection is being set up.
    for (int steps : {0, -4}) {
        Init::NrBorderSteps = steps;
        for (bool selecting : {true, false}) {
            st.Selecting = selecting;
            BordersStore::PlotScanBorder(st, g);
        }
    }
    EXPECT_TRUE(Blank());
}

TEST_F(BorderOverlay, SelectionFrameWithAMiddleLineForTwoBorders)
{
    for (bool arrows : {false, true}) {
        SCOPED_TRACE(testing::Message() << "arrows " << arrows);
        img.fill(kWhite);
        g.PenWidth = 1;
        Init::PlotBorderArrows = arrows;
        Init::ScanBorderType = 2;
        st.UpOrDown = 1;
        BordersStore::PlotSelectedArea(st, g);
        // The black frame lies on the selection's inner pixels: columns 100 and 399, and rows 50
        // and 249. The grey band starts just outside them.
        EXPECT_EQ(At(100, 120), kBlack);
        EXPECT_EQ(At(399, 120), kBlack);
        EXPECT_EQ(At(250, 50), kBlack);
        EXPECT_EQ(At(250, 249), kBlack);
        EXPECT_EQ(At(99, 120), kGrey);
        EXPECT_EQ(At(400, 120), kGrey);
        EXPECT_EQ(At(250, 250), kGrey);
        // At x 250, the middle of the selection, the arrow on the type-2 middle line turns row 150
        // grey and row 152 black. Without arrows, both rows stay white.
        EXPECT_EQ(At(250, 150), arrows ? kGrey : kWhite);
        EXPECT_EQ(At(250, 152), arrows ? kBlack : kWhite);
        EXPECT_EQ(g.PenWidth, 2);
    }
}

TEST_F(BorderOverlay, ArrowheadsPointTheWayOfTheScan)
{
    struct Case {
        int type, upOrDown;
        int y;     // height of the arrowheads
        bool up;   // tip above y
    };
    const std::vector<Case> cases = {
        {1, 1, 150, true}, {1, 2, 150, false},
        {2, 1, 100, true}, {2, 1, 200, false},  // away from the middle line
        {2, 2, 100, false}, {2, 2, 200, true},  // towards it
    };
    Init::PlotBorderArrows = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " UpOrDown " << c.upOrDown << " y " << c.y);
        img.fill(kWhite);
        g.PenWidth = 1;
        Init::ScanBorderType = c.type;
        st.UpOrDown = c.upOrDown;
        BordersStore::PlotSelectedArea(st, g);
        // The tip and tail are 4 pixels either side of the arrow's row, sampled one column inside
        // each vertical edge.
        const int tip = c.up ? c.y - 4 : c.y + 4, tail = c.up ? c.y + 4 : c.y - 4;
        for (int edge : {100, 400}) {
            EXPECT_EQ(At(edge + 1, tip), kBlack) << "edge " << edge;
            EXPECT_EQ(At(edge + 1, tail), kWhite) << "edge " << edge;
        }
    }
}

} // namespace
