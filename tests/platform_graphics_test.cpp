#include "platform/canvas.h"
#include "platform/graphics.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace {
QImage white(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::white);
    return img;
}
bool isBlack(const QImage& img, int x, int y)
{
    return img.pixel(x, y) == qRgb(0, 0, 0);
}
int countColour(const QImage& img, QRgb c)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += img.pixel(x, y) == c;
    return n;
}
} // namespace

TEST(Graphics, RectangleOutlineCoversExactlyItsExtent)
{
    QImage img = white(20, 20);
    Graphics g(&img);
    g.DrawRect(2, 3, 5, 4);  // x 2..6, y 3..6
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            const bool inside = x >= 2 && x <= 6 && y >= 3 && y <= 6;
            const bool edge = inside && (x == 2 || x == 6 || y == 3 || y == 6);
            EXPECT_EQ(isBlack(img, x, y), edge) << x << "," << y;
        }
}

TEST(Graphics, WidePenGrowsInwardsAndPersists)
{
    QImage img = white(30, 30);
    Graphics g(&img);
    g.ForeColor = RGB(255, 0, 0);
    g.PenWidth = 2;
    g.PenHeight = 2;
    g.DrawRect(5, 5, 10, 10);
    EXPECT_EQ(img.pixel(5, 5), qRgb(255, 0, 0));
    EXPECT_EQ(img.pixel(6, 6), qRgb(255, 0, 0));
    EXPECT_EQ(img.pixel(7, 7), qRgb(255, 255, 255));
    EXPECT_EQ(img.pixel(14, 14), qRgb(255, 0, 0));
    EXPECT_EQ(img.pixel(15, 15), qRgb(255, 255, 255));
    // The pen is still red and 2 wide for the next call.
    g.DrawLine(20, 20, 25, 20);
    EXPECT_EQ(img.pixel(20, 21), qRgb(255, 0, 0));
    EXPECT_EQ(img.pixel(25, 21), qRgb(255, 0, 0));
    // The pen hangs to the right of and below each point of the line.
    EXPECT_EQ(img.pixel(26, 21), qRgb(255, 0, 0));
    EXPECT_EQ(img.pixel(27, 20), qRgb(255, 255, 255));
    EXPECT_EQ(countColour(img, qRgb(255, 0, 0)), (100 - 36) + 7 * 2);
}

TEST(Graphics, LinesHaveNoAntialiasing)
{
    QImage img = white(40, 40);
    Graphics g(&img);
    g.DrawLine(1, 1, 30, 17);
    g.DrawOval(5, 20, 15, 11);
    g.FillOval(22, 22, 9, 9);
    g.DrawString("Ag", 2, 38);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            const QRgb c = img.pixel(x, y);
            EXPECT_TRUE(c == qRgb(0, 0, 0) || c == qRgb(255, 255, 255)) << x << "," << y;
        }
    EXPECT_TRUE(isBlack(img, 1, 1));
    EXPECT_TRUE(isBlack(img, 30, 17));
}

TEST(Graphics, OvalStaysInsideItsRectangle)
{
    QImage img = white(40, 40);
    Graphics g(&img);
    g.DrawOval(10, 12, 10, 8);
    int minX = 99, maxX = -1, minY = 99, maxY = -1;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            if (isBlack(img, x, y)) {
                minX = std::min(minX, x); maxX = std::max(maxX, x);
                minY = std::min(minY, y); maxY = std::max(maxY, y);
            }
    EXPECT_EQ(minX, 10);
    EXPECT_EQ(maxX, 19);
    EXPECT_EQ(minY, 12);
    EXPECT_EQ(maxY, 19);
}

TEST(Graphics, OutsideReadsBlackAndWritesAreIgnored)
{
    QImage img = white(10, 10);
    Graphics g(&img);
    EXPECT_EQ(g.Pixel(-1, 0), Color());
    EXPECT_EQ(g.Pixel(10, 5), Color());
    EXPECT_EQ(g.Pixel(3, 3), RGB(255, 255, 255));
    g.SetPixel(-1, 0, RGB(1, 2, 3));
    g.SetPixel(10, 10, RGB(1, 2, 3));
    g.DrawLine(-1000000, 5, 1000000, 5);  // clipped, and quick
    g.DrawRect(-5, -5, 3, 3);
    EXPECT_EQ(countColour(img, qRgb(0, 0, 0)), 10);
    EXPECT_EQ(countColour(img, qRgb(1, 2, 3)), 0);
    Graphics none;
    EXPECT_EQ(none.Pixel(0, 0), Color());
    none.DrawRect(0, 0, 5, 5);  // no target: nothing happens
}

TEST(Graphics, ScaledPictureIsNearestNeighbour)
{
    QImage src(2, 2, QImage::Format_RGB32);
    src.setPixel(0, 0, qRgb(10, 0, 0));
    src.setPixel(1, 0, qRgb(20, 0, 0));
    src.setPixel(0, 1, qRgb(30, 0, 0));
    src.setPixel(1, 1, qRgb(40, 0, 0));
    QImage img = white(10, 10);
    Graphics g(&img);
    g.DrawPicture(src, 1, 1, 4, 4, 0, 0, 2, 2);
    EXPECT_EQ(img.pixel(1, 1), qRgb(10, 0, 0));
    EXPECT_EQ(img.pixel(2, 2), qRgb(10, 0, 0));
    EXPECT_EQ(img.pixel(3, 1), qRgb(20, 0, 0));
    EXPECT_EQ(img.pixel(4, 4), qRgb(40, 0, 0));
    EXPECT_EQ(img.pixel(1, 4), qRgb(30, 0, 0));
    EXPECT_EQ(img.pixel(5, 5), qRgb(255, 255, 255));
    EXPECT_EQ(img.pixel(0, 0), qRgb(255, 255, 255));
    // 1.5x: destination pixel d samples floor((d + 0.5) / 1.5)
    QImage wide(3, 1, QImage::Format_RGB32);
    Graphics gw(&wide);
    QImage row(2, 1, QImage::Format_RGB32);
    row.setPixel(0, 0, qRgb(1, 1, 1));
    row.setPixel(1, 0, qRgb(2, 2, 2));
    gw.DrawPicture(row, 0, 0, 3, 1, 0, 0, 2, 1);
    EXPECT_EQ(wide.pixel(0, 0), qRgb(1, 1, 1));
    EXPECT_EQ(wide.pixel(1, 0), qRgb(2, 2, 2));
    EXPECT_EQ(wide.pixel(2, 0), qRgb(2, 2, 2));
}

// A canvas at zoom 2 with its frame at (10, 6), mapped onto a picture of the frame's size:
// canvas (x, y) lands on ((x - 10) / 2, (y - 6) / 2), sizes and pens halve with it.
TEST(Graphics, MappedDrawingLandsWhereTheCanvasShowsIt)
{
    QImage pic(40, 30, QImage::Format_RGB32);
    pic.fill(Qt::white);
    Graphics g(&pic);
    g.setMapping({2.0, 10, 6});
    EXPECT_EQ(g.Width(), 90);  // canvas coordinates reach as far as the picture does
    EXPECT_EQ(g.Height(), 66);

    g.ForeColor = RGB(0, 0, 255);
    g.FillRect(30, 26, 10, 4);  // picture 10..14 x 10..11
    EXPECT_EQ(pic.pixel(10, 10), qRgb(0, 0, 255));
    EXPECT_EQ(pic.pixel(14, 11), qRgb(0, 0, 255));
    EXPECT_EQ(pic.pixel(15, 10), qRgb(255, 255, 255));
    EXPECT_EQ(pic.pixel(10, 12), qRgb(255, 255, 255));

    // A 2-pixel pen is one picture pixel wide; the pen the caller set stays as it was.
    g.ForeColor = RGB(255, 0, 0);
    g.PenWidth = g.PenHeight = 2;
    g.DrawLine(10, 46, 50, 46);  // picture row 20, columns 0..20
    EXPECT_EQ(pic.pixel(0, 20), qRgb(255, 0, 0));
    EXPECT_EQ(pic.pixel(20, 20), qRgb(255, 0, 0));
    EXPECT_EQ(pic.pixel(10, 21), qRgb(255, 255, 255));
    EXPECT_EQ(g.PenWidth, 2);

    // A canvas pixel covers a picture pixel; reads go through the same mapping.
    g.SetPixel(70, 6, RGB(0, 255, 0));
    EXPECT_EQ(pic.pixel(30, 0), qRgb(0, 255, 0));
    EXPECT_EQ(g.Pixel(70, 6), RGB(0, 255, 0));
    EXPECT_EQ(g.Pixel(30, 26), RGB(0, 0, 255));

    // A frame drawn zoomed at the frame origin comes out at (0, 0) in its own size.
    QImage frame(40, 30, QImage::Format_RGB32);
    frame.fill(qRgb(9, 9, 9));
    pic.fill(Qt::white);
    g.DrawPicture(frame, 10, 6, 80, 60, 0, 0, 40, 30);
    EXPECT_EQ(pic.pixel(0, 0), qRgb(9, 9, 9));
    EXPECT_EQ(pic.pixel(39, 29), qRgb(9, 9, 9));

    // A scale that is not a positive number is refused.
    g.setMapping({0.0, 0, 0});
    EXPECT_EQ(g.mapping().scale, 2.0);
}

TEST(Canvas, RefreshPaintsIntoTheImageAtOnce)
{
    Canvas c;
    c.setCanvasSize(50, 40);
    int calls = 0;
    c.onPaint = [&](Graphics& g) {
        ++calls;
        g.ForeColor = RGB(0, 0, 255);
        g.FillRect(10, 10, 5, 5);
    };
    c.Refresh();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(c.image().size(), QSize(50, 40));
    EXPECT_EQ(c.image().pixel(12, 12), qRgb(0, 0, 255));
    EXPECT_EQ(c.image().pixel(20, 20), qRgb(255, 255, 255));
    // The pen set in the paint routine is still there afterwards.
    EXPECT_EQ(c.graphics().ForeColor, RGB(0, 0, 255));
}

TEST(Graphics, FilledOvalsArePixelForPixelWhatAPainterDraws)
{
    // Small ovals are stamped from a cached shape, larger ones painted: either way each
    // pixel must be the painter's, at every size and wherever the oval is cut by the edge.
    auto painted = [](QImage img, int x, int y, int w, int h, QColor c) {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(QPen(c, 0));
        p.setBrush(c);
        p.drawEllipse(QRectF(x, y, w - 1, h - 1));
        p.end();
        return img;
    };
    const QImage base = white(24, 20);
    const QColor colour(10, 200, 30);
    for (int w = 1; w <= 18; ++w) {
        for (int h : {1, 2, 5, 6, 7, w, 17}) {
            for (QPoint at : {QPoint(3, 4), QPoint(-3, -2), QPoint(20, 15), QPoint(-1, 12), QPoint(-40, 3)}) {
                SCOPED_TRACE(testing::Message() << w << "x" << h << " at " << at.x() << "," << at.y());
                QImage img = base;
                Graphics g(&img);
                g.ForeColor = RGB(10, 200, 30);
                g.FillOval(at.x(), at.y(), w, h);
                ASSERT_EQ(img, painted(base, at.x(), at.y(), w, h, colour));
            }
        }
    }
}
