// The light-marker count on drawn pictures: the inset rectangle, the strict threshold,
// rectangles dragged backwards or reaching off the canvas, and the outline.
#include "analysis/marker.h"
#include "platform/graphics.h"
#include "state/init.h"
#include "tracking/marker_store.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>

namespace {

// The smallest channel value whose grey level is g.
int channelForGrey(int g)
{
    return (g * 255 + 99) / 100;
}

QImage canvas(int w, int h, QRgb c = qRgb(0, 0, 0))
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(c);
    return img;
}

} // namespace

TEST(MarkerCount, CountsOnlyInsideTheInsetRectangle)
{
    // Everything lit: the count is the size of the inset region.
    const QImage lit = canvas(200, 150, qRgb(255, 255, 255));
    struct Case { Area r; int expected; };
    const Case cases[] = {
        {{100, 110, 100, 110}, 25},   // x, y 103..107
        {{100, 106, 100, 110}, 5},    // one column: 103
        {{100, 105, 100, 110}, 0},    // 5 wide: nothing examined
        {{110, 100, 100, 110}, 0},    // dragged to the left
        {{100, 110, 110, 100}, 0},    // dragged upwards
        {{110, 100, 110, 100}, 0},
        {{0, 0, 0, 0}, 0},            // no drag yet
        {{10, 40, 20, 26}, 25 * 1},   // y 23 only
        {{190, 260, 140, 200}, 7 * 7}, // reaches off the canvas: x 193..199, y 143..149
        {{-50, 5, -50, 5}, 3 * 3},    // x, y 0..2
    };
    for (const Case& c : cases)
        EXPECT_EQ(Marker::CountLitPixels(lit, c.r, 90), c.expected)
            << c.r.x1 << "," << c.r.y1 << " - " << c.r.x2 << "," << c.r.y2;
}

TEST(MarkerCount, ThresholdIsStrictOnTheGreyLevel)
{
    struct Case { int grey; int threshold; bool lit; };
    const Case cases[] = {
        {90, 90, false}, {91, 90, true}, {100, 100, false}, {100, 99, true},
        {0, 0, false},   {1, 0, true},   {0, -1, true},     {50, 49, true},
    };
    for (const Case& c : cases) {
        // The grey level comes from the brightest channel, whichever it is.
        for (QRgb colour : {qRgb(channelForGrey(c.grey), 0, 0), qRgb(0, 0, channelForGrey(c.grey))}) {
            const QImage img = canvas(20, 20, colour);
            EXPECT_EQ(Marker::CountLitPixels(img, Area{0, 10, 0, 10}, c.threshold), c.lit ? 25 : 0)
                << "grey " << c.grey << " threshold " << c.threshold;
        }
    }
}

TEST(MarkerCount, CountsExactlyTheBrightPixels)
{
    QImage img = canvas(60, 40);
    // A lit square of 6 x 4 inside the region, and lit pixels on and outside its edges.
    for (int y = 12; y < 16; ++y)
        for (int x = 20; x < 26; ++x)
            img.setPixel(x, y, qRgb(250, 250, 250));
    img.setPixel(12, 12, qRgb(255, 255, 255));  // x 12 < x1 + 3
    img.setPixel(13, 12, qRgb(255, 255, 255));  // first counted column
    img.setPixel(37, 27, qRgb(255, 255, 255));  // last counted column and row
    img.setPixel(38, 27, qRgb(255, 255, 255));  // beyond
    EXPECT_EQ(Marker::CountLitPixels(img, Area{10, 40, 9, 30}, 90), 24 + 2);
}

TEST(MarkerCount, OffCanvasReadsBlackAndHugeRectanglesDoNotOverflow)
{
    const QImage img = canvas(10, 10, qRgb(255, 255, 255));
    EXPECT_EQ(Marker::CountLitPixels(img, Area{INT_MIN, INT_MAX, INT_MIN, INT_MAX}, 90), 100);
    // Under a negative threshold black counts too, off the canvas included; the count saturates.
    EXPECT_EQ(Marker::CountLitPixels(img, Area{INT_MIN, INT_MAX, INT_MIN, INT_MAX}, -1), INT_MAX);
    EXPECT_EQ(Marker::CountLitPixels(img, Area{-3, 22, 0, 9}, -1), (22 - 3 - 0 + 1) * 4);
    EXPECT_EQ(Marker::CountLitPixels(QImage(), Area{0, 10, 0, 10}, 90), 0);
}

TEST(MarkerCount, ScanStoresTheCountOfTheCurrentFrame)
{
    Init::InitTolvane();
    Init::SyncBuffer.clearAll();
    Init::SyncData = false;
    *Init::LedArea = Area{10, 20, 10, 20};
    Init::LedThreshold = 90;
    TrackingState s;
    const QImage lit = canvas(40, 40, qRgb(255, 255, 255));

    s.CurrFrameNr = Init::LastFrame() + 1;  // a typed frame beyond the buffer
    MarkerStore::ScanLed(s, lit);
    EXPECT_FALSE(Init::SyncData);

    s.CurrFrameNr = 7;
    MarkerStore::ScanLed(s, lit);
    EXPECT_TRUE(Init::SyncData);
    EXPECT_EQ(Init::SyncBuffer(7), 25);

    // Reversed or narrow: 0 is stored all the same, and the signal exists.
    Init::SyncData = false;
    *Init::LedArea = Area{20, 10, 10, 20};
    MarkerStore::ScanLed(s, lit);
    EXPECT_TRUE(Init::SyncData);
    EXPECT_EQ(Init::SyncBuffer(7), 0);
}

TEST(MarkerOutline, BlackRectangleWithGreyFrameOutside)
{
    QImage img = canvas(30, 30, qRgb(255, 255, 255));
    Graphics g(&img);
    Marker::PlotLedArea(g, Area{5, 15, 6, 12});
    const QRgb black = qRgb(0, 0, 0), grey = qRgb(180, 180, 180), white = qRgb(255, 255, 255);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x) {
            QRgb expected = white;
            const bool inBlack = x >= 5 && x <= 14 && y >= 6 && y <= 11;
            const bool onBlack = inBlack && (x == 5 || x == 14 || y == 6 || y == 11);
            const bool inGrey = x >= 4 && x <= 15 && y >= 5 && y <= 12;
            const bool onGrey = inGrey && (x == 4 || x == 15 || y == 5 || y == 12);
            if (onBlack)
                expected = black;
            else if (onGrey)
                expected = grey;
            ASSERT_EQ(img.pixel(x, y), expected) << x << "," << y;
        }
    EXPECT_EQ(g.ForeColor, RGB(180, 180, 180));

    // Before any drag: nothing black, and a 2 x 2 grey square at (-1, -1), of which (0, 0) shows.
    QImage fresh = canvas(5, 5, white);
    Graphics f(&fresh);
    Marker::PlotLedArea(f, Area{});
    EXPECT_EQ(fresh.pixel(0, 0), grey);
    EXPECT_EQ(fresh.pixel(1, 0), white);
    EXPECT_EQ(fresh.pixel(0, 1), white);
}
