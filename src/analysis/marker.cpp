#include "analysis/marker.h"

#include <cmath>

#include "analysis/frame_view.h"
#include "platform/numbers.h"

#include <algorithm>
#include <array>
#include <limits>

namespace Marker {

QString ThresholdProblem(double value)
{
    if (std::isfinite(value) && value == std::floor(value) && value >= kThresholdLow && value <= kThresholdHigh)
        return {};
    return QStringLiteral("The marker threshold is %1: %2 is outside it.")
        .arg(QLatin1String(kThresholdScale), std::isfinite(value) ? QString::number(value) : QStringLiteral("no number"));
}

int32_t CountLitPixels(const QImage& canvas, const Area& r, int32_t threshold)
{
    // 64-bit edges: a rectangle from a wild drag must not overflow when inset.
    const int64_t x0 = int64_t(r.x1) + kInset, x1 = int64_t(r.x2) - kInset;
    const int64_t y0 = int64_t(r.y1) + kInset, y1 = int64_t(r.y2) - kInset;
    if (x0 > x1 || y0 > y1)
        return 0;
    const int64_t cols = x1 - x0 + 1, rows = y1 - y0 + 1;
    const int64_t total = cols > std::numeric_limits<int64_t>::max() / rows ? std::numeric_limits<int64_t>::max()
                                                                              : cols * rows;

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

QRect CountRegion(const Area& r)
{
    if (int64_t(r.x1) + kInset > int64_t(r.x2) - kInset || int64_t(r.y1) + kInset > int64_t(r.y2) - kInset)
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
