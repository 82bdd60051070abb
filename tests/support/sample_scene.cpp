#include "support/sample_scene.h"

#include <QRect>
#include <QSize>

#include <algorithm>
#include <cmath>

namespace SampleScene {

namespace {

constexpr double kTwoPi = 6.283185307179586;

// Light background with a fixed texture (grey levels about 70 to 90): the dots' squares
// never see an even grey, as in a real recording.
int backgroundValue(int x, int y)
{
    const double t = 14.0 * std::sin(x * 0.37) * std::cos(y * 0.29) + 8.0 * std::sin((x + 2 * y) * 0.11);
    return std::clamp(205 + static_cast<int>(t), 0, 255);
}

// Dark grey, not black: the dot search never takes a pixel of grey 0.
constexpr int kDotValue = 55;
constexpr int kBandValue = 60;
constexpr int kMarkerLit = 250;
constexpr int kMarkerDark = 90;

// Dots are spread on a grid over the upper three quarters of the picture, clear of the
// band and the marker, each wandering on its own ellipse.
QPoint gridCentre(const Layout& l, int d)
{
    const int n = std::clamp(l.dots, 1, kMaxDots);
    const int cols = n <= 3 ? n : static_cast<int>(std::ceil(std::sqrt(n * 16.0 / 9.0)));
    const int rows = (n + cols - 1) / cols;
    const int usableH = static_cast<int>(l.height * 0.62);
    const int usableW = static_cast<int>(l.width * 0.78);
    const int col = d % cols, row = d / cols;
    const int x = static_cast<int>(l.width * 0.08 + (col + 0.5) * usableW / cols);
    const int y = static_cast<int>(l.height * 0.10 + (row + 0.5) * usableH / rows);
    return QPoint(x, y);
}

} // namespace

QPoint dotCentre(const Layout& l, int d, int f)
{
    const QPoint c = gridCentre(l, d);
    // An amplitude A over a period P moves at most A x 2 pi / P pixels per frame.
    const double ax = std::min(18.0, l.width * 0.05), ay = std::min(12.0, l.height * 0.04);
    const double px = 90.0 + 7 * d, py = 70.0 + 5 * d;
    const int x = c.x() + static_cast<int>(std::lround(ax * std::sin(kTwoPi * f / px + d)));
    const int y = c.y() + static_cast<int>(std::lround(ay * std::cos(kTwoPi * f / py + 2 * d)));
    return QPoint(x, y);
}

int bandTop(const Layout& l, int f)
{
    return static_cast<int>(std::lround(l.height * 0.84 + l.height * 0.04 * std::sin(kTwoPi * f / 50.0)));
}

QRect markerRect(const Layout& l)
{
    const int s = std::max(8, l.width / 32);
    return QRect(l.width - 2 * s, s / 2, s, s);
}

bool markerLit(int f)
{
    return (f / 10) % 2 == 0;
}

QImage frame(const Layout& l, int f)
{
    // The background is the same in every frame: drawn once for a size, a long clip's
    // frames cost their dots only.
    thread_local QImage background;
    if (background.size() != QSize(l.width, l.height)) {
        background = QImage(l.width, l.height, QImage::Format_RGB32);
        for (int y = 0; y < l.height; ++y) {
            QRgb* row = reinterpret_cast<QRgb*>(background.scanLine(y));
            for (int x = 0; x < l.width; ++x) {
                const int v = backgroundValue(x, y);
                row[x] = qRgb(v, v, v);
            }
        }
    }
    QImage img = background.copy();
    if (l.band) {
        for (int y = std::max(bandTop(l, f), 0); y < l.height; ++y) {
            QRgb* row = reinterpret_cast<QRgb*>(img.scanLine(y));
            std::fill(row, row + l.width, qRgb(kBandValue, kBandValue, kBandValue));
        }
    }
    if (l.marker) {
        const int v = markerLit(f) ? kMarkerLit : kMarkerDark;
        const QRect r = markerRect(l) & img.rect();
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                img.setPixel(x, y, qRgb(v, v, v));
    }
    const int n = std::clamp(l.dots, 0, kMaxDots);
    const int rr = kDotRadius * kDotRadius;
    for (int d = 0; d < n; ++d) {
        const QPoint c = dotCentre(l, d, f);
        for (int y = c.y() - kDotRadius; y <= c.y() + kDotRadius; ++y)
            for (int x = c.x() - kDotRadius; x <= c.x() + kDotRadius; ++x)
                if ((x - c.x()) * (x - c.x()) + (y - c.y()) * (y - c.y()) <= rr && img.valid(x, y))
                    img.setPixel(x, y, qRgb(kDotValue, kDotValue, kDotValue));
    }
    return img;
}

} // namespace SampleScene
