#include "analysis/histogram.h"

#include "platform/numbers.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace Histogram {

namespace {
// A selection can be at most the zoomed canvas; anything larger comes from a corrupt
// number and would only ask the system for gigabytes. 32767 is QImage's own side limit.
constexpr double kMaxSide = 32767.0;
constexpr double kMaxPixels = 64.0 * 1024 * 1024;
} // namespace

Selection SelectionOf(const FrameView::View& view, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    Selection s;
    s.w = Int(std::abs(double(x2) - double(x1)) + 1.0);
    s.h = Int(std::abs(double(y2) - double(y1)) + 1.0);
    const double zoom = view.zoom;
    s.sx = Int((x1 - view.orgX) / zoom);
    s.sy = Int((y1 - view.orgY) / zoom);
    s.sw = Int(s.w / zoom);
    s.sh = Int(s.h / zoom);
    return s;
}

QRect SelectionRegion(const Selection& sel)
{
    if (sel.empty())
        return QRect();
    return FrameView::RectBetween(int64_t(sel.sx) - 1, int64_t(sel.sy) - 1, int64_t(sel.sx) + sel.sw,
                                  int64_t(sel.sy) + sel.sh);
}

bool SelectArea(TrackingState& st, const QImage& frame, const FrameView::View& view, int32_t x1, int32_t y1,
                int32_t x2, int32_t y2)
{
    const double w = std::abs(double(x2) - double(x1)) + 1.0;
    const double h = std::abs(double(y2) - double(y1)) + 1.0;
    const Selection sel = SelectionOf(view, x1, y1, x2, y2);
    st.SelW = sel.w;
    st.SelH = sel.h;
    if (w > kMaxSide || h > kMaxSide || w * h > kMaxPixels) {
        st.SelectedPicture = QImage();
        return false;
    }
    // The copy is renewed with every frame of a run: its pixels are reused while nothing
    // else holds them, rather than a new picture allocated each time.
    QImage& pic = st.SelectedPicture;
    if (pic.width() != st.SelW || pic.height() != st.SelH || pic.format() != QImage::Format_RGB32 || !pic.isDetached())
        pic = QImage(st.SelW, st.SelH, QImage::Format_RGB32);
    if (pic.isNull()) {
        st.SelectedPicture = QImage();
        return false;
    }
    // White where the frame does not reach. An unzoomed selection that lies on an opaque
    // frame (a run's, every frame) is written over pixel by pixel by the copy below.
    const bool covered = frame.format() == QImage::Format_RGB32 && sel.sw == st.SelW && sel.sh == st.SelH
        && sel.sx >= 0 && sel.sy >= 0 && int64_t(sel.sx) + sel.sw <= frame.width()
        && int64_t(sel.sy) + sel.sh <= frame.height();
    if (!covered)
        pic.fill(qRgb(255, 255, 255));
    Graphics g(&pic);
    g.DrawPicture(frame, 0, 0, st.SelW, st.SelH, sel.sx, sel.sy, sel.sw, sel.sh);
    return true;
}

Bins CountGreys(const QImage& pic, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    Bins bins{};
    const int64_t xs = int64_t(x2) - x1, ys = int64_t(y2) - y1;
    if (xs <= 0 || ys <= 0)
        return bins;
    // Beyond the picture (only for a rectangle bigger than the one copied) the pixels read
    // black, like every other read; they are counted, not visited.
    const int64_t xIn = std::min<int64_t>(xs, pic.width() - 1);
    const int64_t yIn = std::min<int64_t>(ys, pic.height() - 1);
    // In doubles: a wild rectangle's area does not fit 64 bits.
    const double outside =
        double(xs) * double(ys) - double(std::max<int64_t>(xIn, 0)) * double(std::max<int64_t>(yIn, 0));
    bins[0] = outside >= 9.2e18 ? std::numeric_limits<int64_t>::max() : int64_t(outside);
    // Counting does not depend on the order: the rows are read as stored.
    const bool rows32 = pic.format() == QImage::Format_RGB32 || pic.format() == QImage::Format_ARGB32;
    for (int y = 1; y <= yIn; ++y) {
        const QRgb* row = rows32 ? reinterpret_cast<const QRgb*>(pic.constScanLine(y)) : nullptr;
        for (int x = 1; x <= xIn; ++x)
            ++bins[size_t(GreyLevel(row ? row[x] : pic.pixel(x, y)))];
    }
    return bins;
}

double FitScale(double scale, int32_t maxBin, int canvasHeight)
{
    // The fitting divides by the scale and doubles it: it needs a positive, finite one.
    if (!(scale > 0.0) || !std::isfinite(scale))
        scale = 1.0;
    if (canvasHeight < 1)
        return scale;
    while (canvasHeight < maxBin / scale)
        scale *= 2.0;
    return scale;
}

void DrawHistogram(Graphics& h, const std::array<int32_t, 101>& bins, double scale, int32_t t)
{
    if (!h.isValid())
        return;
    const int W = h.Width(), H = h.Height();
    h.ForeColor = RGB(255, 0, 0);
    h.FillRect(0, 0, W, H);
    h.ForeColor = RGB(0, 0, 0);
    h.PenWidth = 2;
    h.PenHeight = 2;
    if (!(scale > 0.0))
        scale = 1.0;
    for (int b = 1; b <= 100; ++b)
        h.DrawLine(2 * b, H - 5, 2 * b, Int(H - (5.0 + bins[size_t(b)] / scale)));
    h.ForeColor = RGB(255, 255, 255);
    h.DrawLine(Int(2.0 * t), H - 5, Int(2.0 * t), 25);
    h.DrawString(Str(t / 100.0), Int(2.0 * t - 3), 23);
    h.DrawString(QStringLiteral("dark (0.0)"), 5, 10);
    h.DrawString(QStringLiteral("light (1.0)"), W - 60, 10);
}

int32_t ThresholdAt(int x)
{
    return Int(x / 2.0);
}

} // namespace Histogram
