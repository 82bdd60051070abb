#include "analysis/frame_view.h"

#include "platform/numbers.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace FrameView {

namespace {

QImage newFrame(int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0)
        return QImage();
    QImage out(width, height, QImage::Format_RGB32);
    if (!out.isNull())
        out.fill(qRgb(0, 0, 0));
    return out;
}

QImage asRgb32(const QImage& p)
{
    if (p.isNull() || p.format() == QImage::Format_RGB32 || p.format() == QImage::Format_ARGB32)
        return p;
    return p.convertToFormat(QImage::Format_RGB32);
}

} // namespace

int32_t FlipBandHeight(int32_t height, int32_t percent)
{
    // The split is computed as the frame height over (100 / percent), in real numbers;
    // 0 percent gives an infinite divisor and so a band of 0 rows.
    const int32_t h = Int(static_cast<double>(height) / (100.0 / static_cast<double>(percent)));
    return std::clamp(h, 0, std::max(height, 0));
}

QImage FlipHorizontal(const QImage& p, int32_t width, int32_t height, int32_t type, int32_t percent)
{
    QImage out = newFrame(width, height);
    if (out.isNull())
        return out;
    const QImage src = asRgb32(p);
    if (src.isNull())
        return out;

    int32_t bandFrom = 0, bandTo = height;  // rows that are mirrored: bandFrom .. bandTo - 1
    if (type == TopBand) {
        bandTo = FlipBandHeight(height, percent);
    } else if (type == BottomBand) {
        bandFrom = FlipBandHeight(height, percent);
    }

    const int cols = std::min(src.width(), width);
    const int rows = std::min(src.height(), height);
    for (int r = 0; r < rows; ++r) {
        const QRgb* s = reinterpret_cast<const QRgb*>(src.constScanLine(r));
        QRgb* d = reinterpret_cast<QRgb*>(out.scanLine(r));
        if (r >= bandFrom && r < bandTo) {
            for (int c = 0; c < cols; ++c)
                d[width - 1 - c] = s[c] | 0xff000000u;
        } else {
            for (int c = 0; c < cols; ++c)
                d[c] = s[c] | 0xff000000u;
        }
    }
    return out;
}

QImage FlipVertical(const QImage& p, int32_t width, int32_t height)
{
    QImage out = newFrame(width, height);
    if (out.isNull())
        return out;
    const QImage src = asRgb32(p);
    if (src.isNull())
        return out;
    const int cols = std::min(src.width(), width);
    const int rows = std::min(src.height(), height);
    for (int r = 0; r < rows; ++r) {
        const QRgb* s = reinterpret_cast<const QRgb*>(src.constScanLine(r));
        QRgb* d = reinterpret_cast<QRgb*>(out.scanLine(height - 1 - r));
        for (int c = 0; c < cols; ++c)
            d[c] = s[c] | 0xff000000u;
    }
    return out;
}

int32_t OrientationDir(bool horizontal, bool vertical)
{
    int32_t dir = 0;
    if (horizontal)
        dir = 1;
    if (vertical)
        dir = 2;
    if (horizontal && vertical)
        dir = 3;
    return dir;
}

QImage FrameOnCanvas(const QImage& frame, int canvasW, int canvasH, int32_t frameW, int32_t frameH, double zoom,
                     int32_t orgX, int32_t orgY)
{
    if (canvasW <= 0 || canvasH <= 0)
        return QImage();
    QImage out(canvasW, canvasH, QImage::Format_RGB32);
    if (out.isNull())
        return out;
    out.fill(qRgb(255, 255, 255));
    if (!frame.isNull()) {
        Graphics g(&out);
        g.DrawPicture(frame, orgX, orgY, Int(frameW * zoom), Int(frameH * zoom), 0, 0, frameW, frameH);
    }
    return out;
}

void FrameOnCanvasInto(QImage& into, const QImage& frame, int canvasW, int canvasH, int32_t frameW, int32_t frameH,
                       double zoom, int32_t orgX, int32_t orgY)
{
    if (canvasW <= 0 || canvasH <= 0) {
        into = QImage();
        return;
    }
    const int w = Int(frameW * zoom), h = Int(frameH * zoom);
    const bool opaque = frame.format() == QImage::Format_RGB32;
    // Drawn at its own size, destination pixel d shows source pixel d: the picture is the frame.
    if (opaque && orgX == 0 && orgY == 0 && w == frameW && h == frameH && canvasW == frameW && canvasH == frameH
        && frame.width() == frameW && frame.height() == frameH) {
        into = frame;
        return;
    }
    if (into.width() != canvasW || into.height() != canvasH || into.format() != QImage::Format_RGB32
        || !into.isDetached())
        into = QImage(canvasW, canvasH, QImage::Format_RGB32);
    if (into.isNull())
        return;
    // White shows wherever the frame does not reach; a frame covering the whole canvas with
    // opaque pixels leaves nothing of it.
    const bool covers = opaque && orgX == 0 && orgY == 0 && w == canvasW && h == canvasH && frame.width() >= frameW
        && frame.height() >= frameH;
    if (!covers)
        into.fill(qRgb(255, 255, 255));
    if (!frame.isNull()) {
        Graphics g(&into);
        g.DrawPicture(frame, orgX, orgY, w, h, 0, 0, frameW, frameH);
    }
}

QRect RectBetween(int64_t left, int64_t top, int64_t right, int64_t bottom)
{
    if (right < left || bottom < top)
        return QRect();
    static constexpr int64_t kFar = int64_t(1) << 29;
    auto bound = [](int64_t v) { return int(std::clamp<int64_t>(v, -kFar, kFar)); };
    return QRect(QPoint(bound(left), bound(top)), QPoint(bound(right), bound(bottom)));
}

double CanvasToFrame(int32_t c, int32_t origin, double zoom)
{
    // The zoom is kept within [step, 8] by its commands; a file could still bring 0.
    return zoom > 0 ? (double(c) - origin) / zoom : double(c) - origin;
}

ScaleBar CalibScaleBar(bool calibrated, int32_t calibPixels, double calibMillimeters, int32_t orgX,
                       int32_t orgY, double zoom, int32_t frameOrgX, int32_t frameOrgY)
{
    ScaleBar bar;
    if (calibrated && calibPixels > 0 && calibMillimeters > 0.0) {
        bar.divisions = Int(calibMillimeters);
        bar.length = Int(static_cast<double>(calibPixels) * zoom);
        bar.label = Str(bar.divisions) + QStringLiteral(" mm");
    } else {
        bar.divisions = 5;
        bar.length = Int(50.0 * zoom);
        bar.label = QStringLiteral("50 px");
    }
    // The origin is a frame pixel: zoomed as the frame is, then moved with the frame, as
    // frame pixel p lies at frameOrg + p x zoom on the canvas. In real numbers, so that
    // values from a file saturate rather than overflow.
    bar.x0 = Int(static_cast<double>(frameOrgX) + Int(static_cast<double>(orgX) * zoom));
    bar.y0 = Int(static_cast<double>(frameOrgY) + Int(static_cast<double>(orgY) * zoom));
    return bar;
}

void DrawScaleBar(Graphics& g, const ScaleBar& bar, bool horizontal)
{
    g.ForeColor = RGB(255, 0, 0);
    // In real numbers, so sums of absurd values from a file saturate in Int() instead of
    // overflowing; the drawing surface clips whatever lands off the picture.
    const double x0 = bar.x0, y0 = bar.y0, L = bar.length;
    const int n = bar.divisions;

    // Division i lies at Int(start + L / n x i). Only ticks at least a pixel apart are
    // drawn, and only those up to the far edge of the surface: nothing beyond it shows.
    auto divisions = [&](double start, int extent, auto&& tick) {
        if (n <= 0)
            return;
        const double step = L / n;
        if (!(step >= 1.0))
            return;
        int first = 1;
        if (start < 0)
            first = std::max(1, static_cast<int>(std::min<double>(n, std::floor(-start / step))));
        for (int i = first; i <= n; ++i) {
            const double pos = start + step * i;
            if (pos > extent + 1.0)
                break;
            tick(i, Int(pos));
        }
    };

    if (horizontal) {
        const int32_t xa = Int(x0), xb = Int(x0 + L), y = Int(y0);
        g.DrawLine(xa, y, xb, y);
        g.DrawLine(xa, Int(y0 + 10), xa, Int(y0 - 5));
        g.DrawLine(xb, Int(y0 + 10), xb, Int(y0 - 5));
        divisions(x0, g.Width(), [&](int i, int32_t xi) {
            g.DrawLine(xi, Int(y0 + (i % 10 == 0 ? 10 : 5)), xi, y);
        });
        const double w = g.StringWidth(bar.label);
        g.DrawString(bar.label, Int(x0 + L / 2 - w / 2), Int(y0 - 4));
    } else {
        const int32_t x = Int(x0), ya = Int(y0), yb = Int(y0 + L);
        g.DrawLine(x, ya, x, yb);
        g.DrawLine(Int(x0 - 5), ya, Int(x0 + 10), ya);
        g.DrawLine(Int(x0 - 5), yb, Int(x0 + 10), yb);
        divisions(y0, g.Height(), [&](int i, int32_t yi) {
            g.DrawLine(x, yi, Int(x0 + (i % 10 == 0 ? 10 : 5)), yi);
        });
        g.DrawString(bar.label, Int(x0 + 6), Int(y0 + L / 2));
    }
}

ScaleBar KeptClearOf(const Graphics& g, ScaleBar bar, bool horizontal, const QRect& avoid)
{
    if (avoid.isEmpty())
        return bar;
    // What DrawScaleBar covers, its label's full height included.
    const int64_t textW = int64_t(g.StringWidth(bar.label) + 0.999), textH = std::max(g.TextHeight(), g.TextAscent());
    const int64_t x0 = bar.x0, y0 = bar.y0, L = bar.length;
    const QRect box = horizontal ? RectBetween(std::min(x0, x0 + L / 2 - textW / 2), y0 - 4 - textH,
                                               std::max(x0 + L, x0 + L / 2 + textW / 2), y0 + 10)
                                 : RectBetween(x0 - 5, std::min(y0, y0 + L / 2 - textH), x0 + 10 + textW,
                                               std::max(y0 + L, y0 + L / 2 + 4));
    if (!box.intersects(avoid))
        return bar;
    bar.y0 = Int(double(bar.y0) + (double(avoid.bottom()) + 3 - box.top()));
    return bar;
}

std::optional<int32_t> NextReplayFrame(int32_t f, int32_t to, int64_t step)
{
    if (f == to)
        return std::nullopt;
    // The magnitude in 64 bits: the most negative int has none in 32.
    const int64_t by = step < 0 ? -step : step;
    if (to > f)
        return int32_t(std::min<int64_t>(int64_t(f) + by, to));
    return int32_t(std::max<int64_t>(int64_t(f) - by, to));
}

} // namespace FrameView
