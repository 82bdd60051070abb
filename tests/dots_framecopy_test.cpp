// The frame copy that every dot search reads: a picture drawn unscaled onto the canvas
// (the zoom-1 case, which takes a straight row copy) must give exactly the pixels of the
// nearest-neighbour rule, wherever the source and destination rectangles lie.
#include "platform/graphics.h"

#include <QImage>
#include <gtest/gtest.h>

namespace {

QImage numbered(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb(x * 10, y * 10, 77));
    return img;
}

// Destination pixel (dx, dy) of the rectangle (x, y, w, h) shows source pixel
// (sx + floor((dx - x + 0.5) * sw / w), sy + ...), when that pixel exists.
QImage expected(const QImage& src, QImage dst, int x, int y, int w, int h, int sx, int sy, int sw, int sh)
{
    for (int dy = std::max(y, 0); dy < std::min(y + h, dst.height()); ++dy)
        for (int dx = std::max(x, 0); dx < std::min(x + w, dst.width()); ++dx) {
            const long long px = sx + ((2LL * (dx - x) + 1) * sw) / (2LL * w);
            const long long py = sy + ((2LL * (dy - y) + 1) * sh) / (2LL * h);
            if (px >= 0 && px < src.width() && py >= 0 && py < src.height())
                dst.setPixel(dx, dy, src.pixel(int(px), int(py)));
        }
    return dst;
}

} // namespace

TEST(FrameCopy, UnscaledDrawingFollowsTheNearestNeighbourRule)
{
    const QImage src = numbered(20, 15);
    struct Case { int x, y, w, h, sx, sy, sw, sh; };
    const Case cases[] = {
        {0, 0, 20, 15, 0, 0, 20, 15},     // the whole frame at the origin
        {3, 2, 20, 15, 0, 0, 20, 15},     // shifted right and down
        {-4, -3, 20, 15, 0, 0, 20, 15},   // shifted off the top left
        {10, 5, 20, 15, 0, 0, 20, 15},    // running off the bottom right
        {0, 0, 8, 6, 5, 4, 8, 6},         // a part of the source
        {2, 2, 10, 10, 15, 12, 10, 10},   // a source rectangle reaching past the picture
        {2, 2, 10, 10, -5, -3, 10, 10},   // and before it
        {0, 0, 25, 18, 0, 0, 25, 9},      // rows scaled, columns not
        {0, 0, 40, 30, 0, 0, 20, 15},     // scaled: the general path, for comparison
    };
    for (const Case& c : cases) {
        QImage dst(25, 18, QImage::Format_RGB32);
        dst.fill(qRgb(1, 2, 3));
        const QImage want = expected(src, dst, c.x, c.y, c.w, c.h, c.sx, c.sy, c.sw, c.sh);
        Graphics g(&dst);
        g.DrawPicture(src, c.x, c.y, c.w, c.h, c.sx, c.sy, c.sw, c.sh);
        EXPECT_EQ(dst, want) << c.x << "," << c.y << " " << c.w << "x" << c.h << " from " << c.sx << "," << c.sy;
    }
}
