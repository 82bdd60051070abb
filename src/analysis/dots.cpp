#include "analysis/dots.h"

#include "platform/numbers.h"
#include "state/init.h"

#include <algorithm>

namespace Dots {

namespace {

// The part of the square cx - r .. cx + r, cy - r .. cy + r that lies on the image.
// Everything outside reads as black (grey 0), which the searches treat like any
// black pixel: it never becomes a dot pixel, never the darkest pixel, and only counts
// towards the number of pixels of the square. So the loops visit the clipped part and
// account for the rest arithmetically; a huge search size then costs at most one pass
// over the image instead of billions of reads.
struct Square {
    bool empty = true;        // the square has no pixels at all (negative r)
    double pixelCount = 0;    // (2r + 1)^2, outside pixels included
    bool hasOutside = false;  // some pixels lie off the image
    int x0 = 0, x1 = -1, y0 = 0, y1 = -1;  // clipped, inclusive
};

Square clip(const Graphics& g, int32_t cx, int32_t cy, int32_t r)
{
    Square s;
    if (r < 0)
        return s;
    s.empty = false;
    const double side = 2.0 * r + 1.0;
    s.pixelCount = side * side;
    const int64_t left = int64_t(cx) - r, right = int64_t(cx) + r;
    const int64_t top = int64_t(cy) - r, bottom = int64_t(cy) + r;
    const int64_t w = g.Width(), h = g.Height();
    const int64_t x0 = std::max<int64_t>(left, 0), x1 = std::min<int64_t>(right, w - 1);
    const int64_t y0 = std::max<int64_t>(top, 0), y1 = std::min<int64_t>(bottom, h - 1);
    if (x0 <= x1 && y0 <= y1) {
        s.x0 = int(x0);
        s.x1 = int(x1);
        s.y0 = int(y0);
        s.y1 = int(y1);
    }
    s.hasOutside = x0 != left || x1 != right || y0 != top || y1 != bottom || s.x1 < s.x0;
    return s;
}

inline int greyAt(const QImage& img, int x, int y)
{
    return GreyLevel(img.pixel(x, y));
}

// The second pass, shared by both searches: pixels that are not black and strictly
// below the threshold are dot pixels; each is painted black at once and summed.
Search collect(Graphics& g, const Square& sq, int32_t threshold)
{
    Search s;
    s.threshold = threshold;
    if (sq.x1 < sq.x0)
        return s;
    QImage& img = *g.image();
    const QRgb black = qRgb(0, 0, 0);
    int64_t sumX = 0, sumY = 0;
    for (int x = sq.x0; x <= sq.x1; ++x) {
        for (int y = sq.y0; y <= sq.y1; ++y) {
            const int grey = greyAt(img, x, y);
            if (grey != 0 && grey < threshold) {
                img.setPixel(x, y, black);
                sumX += x;
                sumY += y;
                ++s.pixels;
            }
        }
    }
    if (s.pixels > 0) {
        s.found = true;
        s.x = Int(double(sumX) / double(s.pixels));
        s.y = Int(double(sumY) / double(s.pixels));
    }
    return s;
}

} // namespace

int32_t HalfSize(int32_t searchSize)
{
    return Int(searchSize / 2.0);
}

Search SearchAtClick(Graphics& g, int32_t cx, int32_t cy, int32_t r)
{
    const Square sq = clip(g, cx, cy, r);
    if (sq.empty || !g.isValid())
        return {};
    int largest = -99999, smallest = 99999;
    // Off-image pixels read black: they take part in the largest grey only.
    if (sq.hasOutside)
        largest = 0;
    const QImage& img = *g.image();
    for (int x = sq.x0; x <= sq.x1; ++x) {
        for (int y = sq.y0; y <= sq.y1; ++y) {
            const int grey = greyAt(img, x, y);
            if (grey > largest)
                largest = grey;
            if (grey != 0 && grey < smallest)
                smallest = grey;
        }
    }
    const int32_t threshold = Int(smallest + (largest - smallest) / 4.0);
    return collect(g, sq, threshold);
}

Search SearchTracked(Graphics& g, int32_t cx, int32_t cy, int32_t r)
{
    const Square sq = clip(g, cx, cy, r);
    if (sq.empty || !g.isValid())
        return {};
    int smallest = 99999;
    int64_t sum = 0;
    const QImage& img = *g.image();
    for (int x = sq.x0; x <= sq.x1; ++x) {
        for (int y = sq.y0; y <= sq.y1; ++y) {
            const int grey = greyAt(img, x, y);
            sum += grey;
            if (grey != 0 && grey < smallest)
                smallest = grey;
        }
    }
    // The mean runs over the whole square: off-image pixels count as black.
    const int32_t mean = Int(double(sum) / sq.pixelCount);
    const int32_t threshold = Int(smallest + (mean - smallest) / 2.0);
    return collect(g, sq, threshold);
}

ClickResult FindDot(TrackingState& st, Graphics& canvas)
{
    const int32_t r = HalfSize(Init::SearchSizeDot);
    const Search s = SearchAtClick(canvas, st.Cx, st.Cy, r);
    // Without a dot pixel the centroid is 0 / 0: no cross, nothing stored.
    if (!s.found)
        return ClickResult::NotFound;
    canvas.DrawLine(s.x - r, s.y, s.x + r, s.y);
    canvas.DrawLine(s.x, s.y - r, s.x, s.y + r);
    if (Init::NumberOfDots >= Init::MaxNrDots || Init::NumberOfDots >= Init::kLastDot)
        return ClickResult::Full;
    const int32_t n = Init::NumberOfDots + 1;
    const int32_t f = st.CurrFrameNr;
    // A frame outside the buffers cannot hold the dot; counting it anyway would leave a
    // dot without any position.
    if (!Init::BufDotX.inRange(n, f))
        return ClickResult::NotFound;
    Init::NumberOfDots = n;
    Init::BufDotX.set(n, f, Int(s.x / Init::Zoom));
    Init::BufDotY.set(n, f, Int(s.y / Init::Zoom));
    if (Init::PlotDotNumber)
        canvas.DrawString(Str(n), s.x + r, s.y - r);
    return ClickResult::Added;
}

void AutoSearchAllDots(TrackingState& st, Graphics& canvas)
{
    const int32_t f = st.CurrFrameNr;
    const int32_t p = f - 1;
    const int32_t r = HalfSize(Init::SearchSizeDot);
    const int32_t last = std::min(Init::NumberOfDots, Init::kLastDot);
    const bool afterFirst = f > st.RunFirstFrame;
    if (st.RunLostDots.size() < size_t(last) + 1)
        st.RunLostDots.resize(size_t(last) + 1, false);
    auto notFound = [&](int32_t n) {
        st.RunLostDots[size_t(n)] = true;
        Init::BufDotX.set(n, f, 0);
        Init::BufDotY.set(n, f, 0);
    };
    for (int32_t n = 1; n <= last; ++n) {
        const int32_t px = Init::BufDotX(n, p);
        if (px <= 0) {
            if (afterFirst && st.RunLostDots[size_t(n)])
                notFound(n);
            continue;
        }
        const int32_t cx = Int(px * Init::Zoom);
        const int32_t cy = Int(Init::BufDotY(n, p) * Init::Zoom);
        const Search s = SearchTracked(canvas, cx, cy, r);
        if (!s.found) {
            if (afterFirst)
                notFound(n);
            continue;
        }
        Init::BufDotX.set(n, f, Int(s.x / Init::Zoom));
        Init::BufDotY.set(n, f, Int(s.y / Init::Zoom));
    }
}

void PlotDots(const TrackingState& st, Graphics& g)
{
    g.ForeColor = Init::DotMarkerColor;
    g.PenWidth = Init::TrackingDotThickness;
    g.PenHeight = Init::TrackingDotThickness;
    const int32_t f = st.CurrFrameNr;
    const int32_t r = HalfSize(Init::SearchSizeDot);
    const int32_t last = std::min(Init::NumberOfDots, Init::kLastDot);
    for (int32_t n = 1; n <= last; ++n) {
        const int32_t bx = Init::BufDotX(n, f);
        if (bx == 0)
            continue;
        const int32_t x = Int(bx * Init::Zoom);
        const int32_t y = Int(Init::BufDotY(n, f) * Init::Zoom);
        g.DrawLine(x - r, y, x + r, y);
        g.DrawLine(x, y - r, x, y + r);
        if (Init::PlotDotNumber)
            g.DrawString(Str(n), Int(x + r / 2.0), Int(y - r / 2.0));
    }
}

Deletion DeleteDot(TrackingState& st)
{
    Deletion d;
    const int32_t f = st.CurrFrameNr;
    const int32_t r = HalfSize(Init::SearchSizeDot);
    const int64_t x1 = int64_t(st.Cx) - r, x2 = int64_t(st.Cx) + r;
    const int64_t y1 = int64_t(st.Cy) - r, y2 = int64_t(st.Cy) + r;
    const int32_t last = std::min(Init::NumberOfDots, Init::kLastDot);
    for (int32_t n = 1; n <= last; ++n) {
        const int32_t X = Int(Init::BufDotX(n, f) * Init::Zoom);
        const int32_t Y = Int(Init::BufDotY(n, f) * Init::Zoom);
        if (x1 < X && X < x2 && y1 < Y && Y < y2) {
            d.deleted = n;
            ++d.hits;
        }
    }
    if (d.deleted == 0)
        return d;
    for (int32_t k = d.deleted + 1; k <= last; ++k) {
        Init::BufDotX.set(k - 1, f, Init::BufDotX(k, f));
        Init::BufDotY.set(k - 1, f, Init::BufDotY(k, f));
    }
    Init::NumberOfDots -= 1;
    return d;
}

} // namespace Dots
