#include "analysis/marker.h"

#include <cmath>

#include "analysis/frame_view.h"
#include "platform/numbers.h"

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

namespace Marker {

QString ThresholdProblem(double value)
{
    if (std::isfinite(value) && value == std::floor(value) && value >= kThresholdLow && value <= kThresholdHigh)
        return {};
    return QStringLiteral("The marker threshold is %1: %2 is outside it.")
        .arg(QLatin1String(kThresholdScale), std::isfinite(value) ? QString::number(value) : QStringLiteral("no number"));
}

namespace {

// The canvas rectangle a count reads: the marker box less its edges, in 64 bits so that a
// rectangle from a wild drag cannot overflow when inset. empty() when nothing is left.
struct Counted {
    int64_t x0, x1, y0, y1;
    bool empty() const { return x0 > x1 || y0 > y1; }
    // Its pixels, saturated rather than overflowed.
    int64_t pixels() const
    {
        const int64_t cols = x1 - x0 + 1, rows = y1 - y0 + 1;
        return cols > std::numeric_limits<int64_t>::max() / rows ? std::numeric_limits<int64_t>::max() : cols * rows;
    }
};

Counted countedOf(const Area& r)
{
    return {int64_t(r.x1) + kInset, int64_t(r.x2) - kInset, int64_t(r.y1) + kInset, int64_t(r.y2) - kInset};
}

} // namespace

int32_t CountLitPixels(const QImage& canvas, const Area& r, int32_t threshold)
{
    const Counted c = countedOf(r);
    if (c.empty())
        return 0;
    const int64_t x0 = c.x0, x1 = c.x1, y0 = c.y0, y1 = c.y1;
    const int64_t total = c.pixels();

    QImage converted;
    const QImage* img = &canvas;
    if (!canvas.isNull() && canvas.format() != QImage::Format_RGB32 && canvas.format() != QImage::Format_ARGB32) {
        converted = canvas.convertToFormat(QImage::Format_RGB32);
        img = &converted;
    }

    int64_t lit = 0, inside = 0;
    if (!img->isNull()) {
        const int64_t cx0 = std::max<int64_t>(x0, 0), cx1 = std::min<int64_t>(x1, img->width() - 1);
        const int64_t cy0 = std::max<int64_t>(y0, 0), cy1 = std::min<int64_t>(y1, img->height() - 1);
        if (cx0 <= cx1 && cy0 <= cy1) {
            inside = (cx1 - cx0 + 1) * (cy1 - cy0 + 1);
            // Lit or not depends only on the brightest channel, so one table decides it.
            std::array<uint8_t, 256> isLit{};
            for (int m = 0; m < 256; ++m)
                isLit[m] = GreyLevel(qRgb(m, m, m)) > threshold;
            for (int64_t y = cy0; y <= cy1; ++y) {
                const QRgb* row = reinterpret_cast<const QRgb*>(img->constScanLine(int(y)));
                for (int64_t x = cx0; x <= cx1; ++x) {
                    const QRgb c = row[x];
                    lit += isLit[std::max({qRed(c), qGreen(c), qBlue(c)})];
                }
            }
        }
    }
    // What lies off the image reads as black; it is lit only under a negative threshold.
    if (0 > threshold)
        lit += total - inside;
    return lit > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max() : int32_t(lit);
}

namespace {

// The frame pixel canvas pixel c shows where the frame's `source` pixels are drawn `size`
// canvas pixels wide from `origin`, as the drawing surface samples it.
int64_t shownPixel(int64_t c, int64_t origin, int64_t size, int64_t source)
{
    return ((2 * (c - origin) + 1) * source) / (2 * size);
}

} // namespace

QRect FrameRegion(const Drawing& d, const Area& r)
{
    const Counted c = countedOf(r);
    const int64_t x0 = c.x0, x1 = c.x1, y0 = c.y0, y1 = c.y1;
    const int64_t w = Int(d.frameW * d.zoom), h = Int(d.frameH * d.zoom);
    if (c.empty() || w <= 0 || h <= 0 || d.frameW <= 0 || d.frameH <= 0)
        return QRect();
    // Canvas pixels left of the origin show no frame pixel; the mapping grows with c.
    const int64_t cx0 = std::max({x0, int64_t(d.orgX), int64_t(0)}), cx1 = std::min(x1, int64_t(d.orgX) + w - 1);
    const int64_t cy0 = std::max({y0, int64_t(d.orgY), int64_t(0)}), cy1 = std::min(y1, int64_t(d.orgY) + h - 1);
    if (cx0 > cx1 || cy0 > cy1)
        return QRect();
    const int64_t left = std::max<int64_t>(shownPixel(cx0, d.orgX, w, d.frameW), 0);
    const int64_t right = std::min<int64_t>(shownPixel(cx1, d.orgX, w, d.frameW), d.frameW - 1);
    const int64_t top = std::max<int64_t>(shownPixel(cy0, d.orgY, h, d.frameH), 0);
    const int64_t bottom = std::min<int64_t>(shownPixel(cy1, d.orgY, h, d.frameH), d.frameH - 1);
    return FrameView::RectBetween(left, top, right, bottom);
}

int32_t CountLitPixelsOnFrame(const QImage& frame, const Drawing& d, const Area& r, int32_t threshold)
{
    // Frames of another pixel layout (with an alpha channel that may leave canvas pixels
    // as they were) are drawn, and the drawing counted.
    if (d.canvasW <= 0 || d.canvasH <= 0 || frame.isNull() || frame.format() != QImage::Format_RGB32) {
        QImage canvas;
        FrameView::FrameOnCanvasInto(canvas, frame, d.canvasW, d.canvasH, d.frameW, d.frameH, d.zoom, d.orgX, d.orgY);
        return CountLitPixels(canvas, r, threshold);
    }
    const Counted c = countedOf(r);
    if (c.empty())
        return 0;
    const int64_t x0 = c.x0, x1 = c.x1, y0 = c.y0, y1 = c.y1;
    const int64_t total = c.pixels();
    std::array<uint8_t, 256> isLit{};
    for (int m = 0; m < 256; ++m)
        isLit[m] = GreyLevel(qRgb(m, m, m)) > threshold;

    // The rectangle on the canvas, and where the drawing puts the frame on it: the frame's
    // w x h canvas pixels from its origin, canvas pixel c showing frame pixel
    // ((2 (c - origin) + 1) x frame size) / (2 x its size on the canvas), as the drawing
    // surface samples it. The rest of the canvas is white.
    const int64_t cx0 = std::max<int64_t>(x0, 0), cx1 = std::min<int64_t>(x1, d.canvasW - 1);
    const int64_t cy0 = std::max<int64_t>(y0, 0), cy1 = std::min<int64_t>(y1, d.canvasH - 1);
    int64_t lit = 0, inside = 0;
    if (cx0 <= cx1 && cy0 <= cy1) {
        inside = (cx1 - cx0 + 1) * (cy1 - cy0 + 1);
        const int64_t w = Int(d.frameW * d.zoom), h = Int(d.frameH * d.zoom);
        const bool drawn = w > 0 && h > 0 && d.frameW > 0 && d.frameH > 0;
        // How many canvas pixels of the rectangle each frame column and row fills.
        const auto fills = [drawn](int64_t c0, int64_t c1, int64_t origin, int64_t size, int64_t canvas, int64_t source,
                                   int64_t pixels, std::vector<int64_t>& count, int64_t& first) {
            count.clear();
            first = 0;
            if (!drawn)
                return;
            const int64_t from = std::max({c0, origin, int64_t(0)});
            const int64_t to = std::min({c1, origin + size - 1, canvas - 1});
            for (int64_t c = from; c <= to; ++c) {
                const int64_t p = shownPixel(c, origin, size, source);
                if (p < 0 || p >= pixels)
                    continue;
                if (count.empty())
                    first = p;
                count.resize(size_t(p - first + 1), 0);
                ++count[size_t(p - first)];
            }
        };
        std::vector<int64_t> across, down;
        int64_t firstColumn = 0, firstRow = 0;
        fills(cx0, cx1, d.orgX, w, d.canvasW, d.frameW, frame.width(), across, firstColumn);
        fills(cy0, cy1, d.orgY, h, d.canvasH, d.frameH, frame.height(), down, firstRow);
        int64_t framePixels = 0, acrossSum = 0, downSum = 0;
        for (int64_t n : across)
            acrossSum += n;
        for (int64_t n : down)
            downSum += n;
        framePixels = acrossSum * downSum;
        for (size_t t = 0; t < down.size() && acrossSum > 0; ++t) {
            if (down[t] == 0)
                continue;
            const QRgb* row = reinterpret_cast<const QRgb*>(frame.constScanLine(int(firstRow + int64_t(t))));
            int64_t litInRow = 0;
            for (size_t c = 0; c < across.size(); ++c) {
                const QRgb p = row[firstColumn + int64_t(c)];
                litInRow += across[c] * isLit[std::max({qRed(p), qGreen(p), qBlue(p)})];
            }
            lit += litInRow * down[t];
        }
        lit += (inside - framePixels) * isLit[255];
    }
    // What lies off the canvas reads as black; it is lit only under a negative threshold.
    if (0 > threshold)
        lit += total - inside;
    return lit > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max() : int32_t(lit);
}

QRect CountRegion(const Area& r)
{
    if (countedOf(r).empty())
        return QRect();
    return FrameView::RectBetween(r.x1, r.y1, r.x2, r.y2);
}

void PlotLedArea(Graphics& g, const Area& r)
{
    const int64_t w = int64_t(r.x2) - r.x1, h = int64_t(r.y2) - r.y1;
    auto clampInt = [](int64_t v) {
        return int(std::clamp<int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    };
    g.ForeColor = RGB(0, 0, 0);
    g.DrawRect(r.x1, r.y1, clampInt(w), clampInt(h));
    g.ForeColor = RGB(180, 180, 180);
    g.DrawRect(clampInt(int64_t(r.x1) - 1), clampInt(int64_t(r.y1) - 1), clampInt(w + 2), clampInt(h + 2));
}

} // namespace Marker
