// The light-marker count on drawn pictures: the inset rectangle, the strict threshold,
// rectangles dragged backwards or reaching off the canvas, and the outline.
#include "analysis/frame_view.h"
#include "analysis/marker.h"
#include "platform/graphics.h"
#include "platform/numbers.h"
#include "state/init.h"
#include "run/marker_store.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <random>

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

// Counted on the frame's pixels, the count is the one of the canvas the frame is drawn
// on, at every zoom, origin and canvas size, for rectangles inside, across the edges of
// and beyond both the frame and the canvas, at every kind of threshold; frames with an
// alpha channel too (they are drawn and counted).
TEST(MarkerCount, OnTheFrameCountsWhatTheDrawnCanvasHolds)
{
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> grey(0, 255);
    QImage frame(61, 47, QImage::Format_RGB32);
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x) {
            const int v = grey(rng);
            frame.setPixel(x, y, qRgb(v, grey(rng) * v / 255, v / 2));
        }
    QImage alpha = frame.convertToFormat(QImage::Format_ARGB32);
    alpha.setPixel(5, 5, qRgba(0, 0, 0, 0));
    struct View {
        double zoom;
        int orgX, orgY;
        int canvasW, canvasH;  // 0: the frame's size at the zoom, as the batch draws it
    };
    const View views[] = {
        {1, 0, 0, 0, 0},      {1, 0, 0, 640, 480},  {1, 7, -5, 0, 0},    {2, 0, 0, 0, 0},   {2, -13, 9, 300, 200},
        {3, 0, 0, 0, 0},      {4, 5, 5, 0, 0},      {8, 0, 0, 0, 0},     {8, -40, -33, 640, 480},
        {7.75, 3, 0, 0, 0},   {0.5, 0, 0, 0, 0},    {0.75, 10, 4, 200, 100}, {1.25, 0, 0, 0, 0}, {2.5, -1, -1, 0, 0},
    };
    const Area boxes[] = {
        {.x1 = 10, .x2 = 40, .y1 = 8, .y2 = 30},    {.x1 = -20, .x2 = 700, .y1 = -20, .y2 = 500},
        {.x1 = 0, .x2 = 60, .y1 = 0, .y2 = 46},     {.x1 = 50, .x2 = 600, .y1 = 40, .y2 = 390},
        {.x1 = 480, .x2 = 520, .y1 = 370, .y2 = 400}, {.x1 = 2000, .x2 = 2100, .y1 = 5, .y2 = 50},
        {.x1 = 30, .x2 = 36, .y1 = 30, .y2 = 36},   {.x1 = 40, .x2 = 20, .y1 = 10, .y2 = 30},
    };
    for (const View& v : views) {
        const int cw = v.canvasW ? v.canvasW : Int(frame.width() * v.zoom);
        const int ch = v.canvasH ? v.canvasH : Int(frame.height() * v.zoom);
        for (const QImage* picture : {&frame, &alpha}) {
            QImage drawn;
            FrameView::FrameOnCanvasInto(drawn, *picture, cw, ch, frame.width(), frame.height(), v.zoom, v.orgX, v.orgY);
            const Marker::Drawing d{cw, ch, frame.width(), frame.height(), v.zoom, v.orgX, v.orgY};
            for (const Area& box : boxes)
                for (const int threshold : {-1, 0, 37, 50, 99, 100}) {
                    ASSERT_EQ(Marker::CountLitPixelsOnFrame(*picture, d, box, threshold),
                              Marker::CountLitPixels(drawn, box, threshold))
                        << "zoom " << v.zoom << " origin " << v.orgX << "," << v.orgY << " canvas " << cw << "x" << ch
                        << " box " << box.x1 << "," << box.y1 << " to " << box.x2 << "," << box.y2 << " threshold "
                        << threshold << (picture == &alpha ? " with alpha" : "");
                }
        }
    }
}
