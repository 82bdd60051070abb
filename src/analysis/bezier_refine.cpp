#include "analysis/bezier.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <vector>

// Where a curved border's scan line crosses the threshold, finer than a pixel.
namespace Bezier {

namespace {

// The grey level at canvas point (x, y) read between the four pixels around it (bilinear),
// each pixel's centre at its whole coordinates and its value the middle of its whole grey
// level; false where a pixel that takes part is not one of the frame's.
template <typename Grey>
bool Bilinear(const Grey& grey, double x, double y, double* out)
{
    const double fx = std::floor(x), fy = std::floor(y);
    const double ax = x - fx, ay = y - fy;
    const int32_t x0 = int32_t(fx), y0 = int32_t(fy);
    double sum = 0;
    for (int k = 0; k < 4; ++k) {
        const int32_t i = k & 1, j = k >> 1;
        const double weight = (i ? ax : 1 - ax) * (j ? ay : 1 - ay);
        // A pixel of no weight is not read: a point on a pixel's centre needs that pixel alone.
        if (weight == 0)
            continue;
        const int g = grey(x0 + i, y0 + j);
        if (g < 0)
            return false;
        sum += weight * (g + 0.5);
    }
    *out = sum;
    return true;
}

std::optional<RefinedSide> RefineOnPixels(const Table2<int32_t>& X, int32_t count, int32_t hit, int32_t step,
                                          const HalfLine& line, int32_t threshold)
{
    const double ex = double(line.end.x()) - line.centre.x(), ey = double(line.end.y()) - line.centre.y();
    const double length = std::hypot(ex, ey);
    if (!(length > 0) || (step != 1 && step != -1))
        return std::nullopt;
    const double ux = ex / length, uy = ey / length;
    const auto isPixel = [&](int64_t v) {
        if (v < 1 || v > count)
            return false;
        return !line.source || (size_t(v - 1) < line.source->size() && (*line.source)[size_t(v - 1)] >= 0);
    };
    // Positions rise as the scan runs: along the half line outwards, against it inwards.
    const auto place = [&](int64_t v) {
        return step * ((double(X(int32_t(v), 1)) - line.centre.x()) * ux + (double(X(int32_t(v), 2)) - line.centre.y()) * uy);
    };
    const auto grey = [&](int64_t v) { return 100.0 - X(int32_t(v), 3); };
    const int64_t next = int64_t(hit) + step;
    if (!isPixel(hit) || !isPixel(next))
        return std::nullopt;
    // The scans compare darkness with the threshold; the crossing is read on grey levels,
    // as a straight border's, at the grey level the threshold's darkness stands for.
    const int32_t t = 100 - threshold;
    bool all = true;
    std::array<double, 6> s{}, p{};
    for (int64_t k = 0; k < 6 && all; ++k) {
        const int64_t v = int64_t(hit) + (k - 2) * step;
        all = isPixel(v);
        if (all) {
            s[size_t(k)] = place(v);
            p[size_t(k)] = grey(v);
        }
    }
    Borders::Crossing c;
    if (all) {
        c = Borders::SmoothedCrossingAt(s, p, t);
    } else {
        const double a = place(hit), b = place(next);
        c = {a + Borders::CrossingAt(grey(hit), grey(next), t) * (b - a), std::abs(grey(hit) - grey(next)) / (b - a)};
    }
    const double along = step * c.at;
    RefinedSide r;
    r.dx = line.centre.x() + along * ux - X(hit, 1);
    r.dy = line.centre.y() + along * uy - X(hit, 2);
    r.contrast = c.slope;
    if (!std::isfinite(r.dx) || !std::isfinite(r.dy) || !(r.contrast > 0))
        return std::nullopt;
    return r;
}

// Samples kStep apart along the half line, reaching kReach beyond the two pixels around the
// whole-pixel crossing each way, each the mean of three points: on the line and kSide to
// either side of it; the profile smoothed over kSmooth samples either side of each.
constexpr double kStep = 0.25;
constexpr double kReach = 4.0;
constexpr double kSide = 0.5;
constexpr int kSmooth = 6;

// The crossing on the profile read along the half line itself. The scan's own pixels lie
// 1 to 1.4 pixels apart and up to half a pixel off a slanting line, so a profile of them is
// sampled unevenly and more sparsely the more the line slants (0.11-0.14 px RMS at noise 3,
// blur 1-1.6). Read between pixels at even steps, every slant gives the same profile; the
// three parallel readings a pixel's width apart in all, and the smoothing over three
// pixels' length (as the straight scan's three rows, the blur of the edges it meets is of
// that order), bring it to 0.07-0.09 px. A ring of radius r bends away from the side
// readings by 0.125 / r px (0.003 px at r = 45): negligible where a curve is tracked by
// scan lines some pixels apart. Positions are distances from the centre outwards.
std::optional<RefinedSide> RefineAlongLine(const Table2<int32_t>& X, int32_t hit, int32_t next, const HalfLine& line,
                                           double ux, double uy, int32_t threshold, RefineScratch& scratch)
{
    const auto along = [&](int32_t v) {
        return (double(X(v, 1)) - line.centre.x()) * ux + (double(X(v, 2)) - line.centre.y()) * uy;
    };
    const double sHit = along(hit), sNext = along(next);
    const double low = std::min(sHit, sNext) - kReach, high = std::max(sHit, sNext) + kReach;
    const int64_t first = int64_t(std::floor(low / kStep)), last = int64_t(std::ceil(high / kStep));
    // The points the samples are read at, each as its reading computes it.
    const auto pointAt = [&](int64_t m, int o, double* x, double* y) {
        const double s = double(m) * kStep;
        const double side = o * kSide;
        *x = line.centre.x() + s * ux - side * uy;
        *y = line.centre.y() + s * uy + side * ux;
    };
    // The pixels around all of them, read from the copy once: a sample's four pixels are
    // mostly its neighbours' too.
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
    for (int64_t m = first; m <= last; ++m)
        for (int o = -1; o <= 1; ++o) {
            double x = 0, y = 0;
            pointAt(m, o, &x, &y);
            const bool start = m == first && o == -1;
            minX = start ? x : std::min(minX, x);
            maxX = start ? x : std::max(maxX, x);
            minY = start ? y : std::min(minY, y);
            maxY = start ? y : std::max(maxY, y);
        }
    if (!(std::isfinite(minX) && std::isfinite(maxX) && std::isfinite(minY) && std::isfinite(maxY)))
        return std::nullopt;
    const int64_t x0 = int64_t(std::floor(minX)), y0 = int64_t(std::floor(minY));
    const int64_t bw = int64_t(std::floor(maxX)) + 2 - x0, bh = int64_t(std::floor(maxY)) + 2 - y0;
    // A half line is at most a thousand pixels; a box beyond that is no profile of one.
    if (bw > 4096 || bh > 4096 || x0 < INT32_MIN || y0 < INT32_MIN || x0 + bw > INT32_MAX || y0 + bh > INT32_MAX)
        return std::nullopt;
    std::vector<int>& pixels = scratch.pixels;
    pixels.resize(size_t(bw * bh));
    for (int64_t j = 0; j < bh; ++j)
        for (int64_t i = 0; i < bw; ++i)
            pixels[size_t(j * bw + i)] = line.grey(int32_t(x0 + i), int32_t(y0 + j));
    const auto boxGrey = [&](int32_t x, int32_t y) { return pixels[size_t((y - y0) * bw + (x - x0))]; };
    std::vector<double>& q = scratch.raw;
    q.clear();
    for (int64_t m = first; m <= last; ++m) {
        double sum = 0;
        for (int o = -1; o <= 1; ++o) {
            double g = 0, x = 0, y = 0;
            pointAt(m, o, &x, &y);
            if (!Bilinear(boxGrey, x, y, &g))
                return std::nullopt;
            sum += g;
        }
        q.push_back(sum / 3);
    }
    const int32_t t = 100 - threshold;
    // Outwards, the profile falls where the grey level at the inner of the two pixels is
    // the higher.
    const double greyHit = 100.0 - X(hit, 3), greyNext = 100.0 - X(next, 3);
    const bool falling = sHit < sNext ? greyHit > greyNext : greyNext > greyHit;
    const double inner = sHit < sNext ? greyHit : greyNext, outer = sHit < sNext ? greyNext : greyHit;
    const double straight = std::min(sHit, sNext) + Borders::CrossingAt(inner, outer, t) * std::abs(sNext - sHit);
    // The smoothed profile, at the samples with kSmooth on either side.
    const int64_t n = int64_t(q.size());
    std::vector<double>& g = scratch.smooth;
    g.assign(q.size(), 0.0);
    for (int64_t k = kSmooth; k + kSmooth < n; ++k) {
        double sum = 0;
        for (int64_t i = -kSmooth; i <= kSmooth; ++i)
            sum += q[size_t(k + i)];
        g[size_t(k)] = sum / (2 * kSmooth + 1);
    }
    bool found = false;
    double best = 0, slope = 0, nearest = 0;
    for (int64_t k = kSmooth; k + 1 + kSmooth < n; ++k) {
        const double a = g[size_t(k)], b = g[size_t(k + 1)];
        if (falling ? !(a >= t && b < t) : !(a <= t && b > t))
            continue;
        const double at = double(first + k) * kStep + (a - t) / (a - b) * kStep;
        if (!found || std::abs(at - straight) < nearest) {
            found = true;
            nearest = std::abs(at - straight);
            best = at;
            slope = std::abs(a - b) / kStep;
        }
    }
    if (!found) {
        best = straight;
        slope = std::abs(inner - outer) / std::max(std::abs(sNext - sHit), 1e-9);
    }
    RefinedSide r;
    r.dx = line.centre.x() + best * ux - X(hit, 1);
    r.dy = line.centre.y() + best * uy - X(hit, 2);
    r.contrast = slope;
    if (!std::isfinite(r.dx) || !std::isfinite(r.dy) || !(r.contrast > 0))
        return std::nullopt;
    return r;
}

} // namespace

std::optional<RefinedSide> RefineCrossing(const Table2<int32_t>& X, int32_t count, int32_t hit, int32_t step,
                                          const HalfLine& line, int32_t threshold, RefineScratch& scratch)
{
    if (line.grey && (step == 1 || step == -1) && hit >= 1 && hit <= count && hit + step >= 1 && hit + step <= count) {
        const double ex = double(line.end.x()) - line.centre.x(), ey = double(line.end.y()) - line.centre.y();
        const double length = std::hypot(ex, ey);
        const auto isPixel = [&](int64_t v) {
            return !line.source || (size_t(v - 1) < line.source->size() && (*line.source)[size_t(v - 1)] >= 0);
        };
        if (length > 0 && isPixel(hit) && isPixel(hit + step))
            if (auto r = RefineAlongLine(X, hit, hit + step, line, ex / length, ey / length, threshold, scratch))
                return r;
    }
    return RefineOnPixels(X, count, hit, step, line, threshold);
}

std::optional<RefinedSide> RefineCrossing(const Table2<int32_t>& X, int32_t count, int32_t hit, int32_t step,
                                          const HalfLine& line, int32_t threshold)
{
    RefineScratch scratch;
    return RefineCrossing(X, count, hit, step, line, threshold, scratch);
}

} // namespace Bezier
