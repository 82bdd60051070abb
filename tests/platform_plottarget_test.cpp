/*
 * Checks where drawing through a PlotTarget lands: on the canvas it is given, or on the redirect's
 * picture while a Redirect lives. It also covers nested redirects, a pen shared between targets,
 * and a target with nowhere to draw. A canvas must keep its plot apart from its overlay, and
 * Busy::Guard must let in only one holder at a time.
 */
#include "platform/busy.h"
#include "platform/canvas.h"
#include "platform/plottarget.h"

#include <gtest/gtest.h>

namespace {
// The routine a window would run: draws a cross through whatever target it takes.
void drawCross(Canvas* canvas, int x, int y)
{
    // The target is fixed at construction: an active Redirect wins over the canvas passed in, and
    // without one the drawing goes to that canvas.
    PlotTarget t(canvas);
    t->ForeColor = RGB(255, 0, 0);
    t->DrawLine(x - 3, y, x + 3, y);
    t->DrawLine(x, y - 3, x, y + 3);
}
// QImage::pixel reports alpha as well, so opaque red reads as 0xffff0000.
constexpr QRgb kRed = 0xffff0000;
} // namespace

TEST(PlotTarget, DrawsOnTheCanvasUnlessRedirected)
{
    Canvas canvas;
    canvas.setCanvasSize(40, 30);
    canvas.image().fill(Qt::white);
    drawCross(&canvas, 10, 12);
    EXPECT_EQ(canvas.image().pixel(10, 12), kRed);

    QImage picture = PlotTarget::whitePicture(40, 30);
    {
        PlotTarget::Redirect r(picture, PlotTarget::Kind::Picture);
        PlotTarget probe(&canvas);
        EXPECT_FALSE(probe.isCanvas());
        EXPECT_EQ(probe.kind(), PlotTarget::Kind::Picture);
        drawCross(&canvas, 20, 15);
    }
    // Same canvas coordinates on the picture; the canvas untouched.
    EXPECT_EQ(picture.pixel(20, 15), kRed);
    EXPECT_EQ(picture.pixel(10, 12), qRgb(255, 255, 255));
    EXPECT_EQ(canvas.image().pixel(20, 15), qRgb(255, 255, 255));
    // The redirect ended with its scope.
    EXPECT_TRUE(PlotTarget(&canvas).isCanvas());
}

TEST(PlotTarget, RedirectsNestAndShareOnePen)
{
    QImage outer = PlotTarget::whitePicture(10, 10);
    QImage inner = PlotTarget::whitePicture(10, 10);
    // The innermost redirect is the one each new target takes; once it ends, the outer one is
    // current again.
    PlotTarget::Redirect a(outer, PlotTarget::Kind::Page);
    {
        PlotTarget::Redirect b(inner, PlotTarget::Kind::MovieFrame);
        {
            PlotTarget first(nullptr);
            // The colour set through this target is still there for the next target, so both
            // targets draw with one pen.
            first->ForeColor = RGB(0, 0, 255);
        }
        PlotTarget second(nullptr);
        EXPECT_EQ(second.kind(), PlotTarget::Kind::MovieFrame);
        second->SetPixel(1, 1, second->ForeColor);
    }
    EXPECT_EQ(inner.pixel(1, 1), qRgb(0, 0, 255));
    PlotTarget back(nullptr);
    EXPECT_EQ(back.kind(), PlotTarget::Kind::Page);
    EXPECT_EQ(back.width(), 10);
}

TEST(PlotTarget, NoCanvasAndNoRedirectIsInvalidButHarmless)
{
    PlotTarget t(nullptr);
    EXPECT_FALSE(t.isValid());
    t->DrawLine(0, 0, 5, 5);  // ignored
    EXPECT_EQ(t->Pixel(0, 0).rgb(), qRgb(0, 0, 0));
}

TEST(CanvasOverlay, PointerRedrawRestoresThePlotAndRunsOnlyTheOverlay)
{
    Canvas canvas;
    canvas.setCanvasSize(50, 20);
    int plots = 0;
    int cursorX = 5;
    canvas.onPaint = [&](Graphics& g) {
        ++plots;
        g.ForeColor = RGB(0, 0, 0);
        g.DrawLine(0, 10, 49, 10);
    };
    canvas.onOverlay = [&](Graphics& g) {
        g.ForeColor = RGB(255, 0, 0);
        g.DrawLine(cursorX, 0, cursorX, 19);
    };
    canvas.Refresh();
    EXPECT_EQ(plots, 1);
    EXPECT_EQ(canvas.image().pixel(5, 3), kRed);
    // Refresh draws the plot into plotImage and then the overlay on top in image, so the cursor
    // shows only in image.
    EXPECT_EQ(canvas.plotImage().pixel(5, 3), qRgb(255, 255, 255));

    cursorX = 30;
    // RefreshOverlay brings the plot back under the old cursor and draws the overlay again without
    // calling onPaint, which is why plots stays at 1.
    canvas.RefreshOverlay();
    EXPECT_EQ(plots, 1);
    EXPECT_EQ(canvas.image().pixel(5, 3), qRgb(255, 255, 255));  // old cursor gone
    EXPECT_EQ(canvas.image().pixel(5, 10), qRgb(0, 0, 0));       // plot back under it
    EXPECT_EQ(canvas.image().pixel(30, 3), kRed);
}

TEST(Busy, OneHolderAtATime)
{
    ASSERT_FALSE(Busy::busy());
    {
        // The second guard is taken while the first is held, so it is not acquired; the
        // destruction of first at the brace frees Busy.
        Busy::Guard first;
        EXPECT_TRUE(first.acquired());
        Busy::Guard second;
        EXPECT_FALSE(second.acquired());
        EXPECT_TRUE(Busy::busy());
    }
    EXPECT_FALSE(Busy::busy());
}
