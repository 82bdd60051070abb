#include "analysis/borders.h"

#include "analysis/bezier.h"
#include "analysis/histogram.h"
#include "platform/numbers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace Borders {

int GreyAt(const QImage& img, int x, int y)
{
    if (x < 0 || y < 0 || x >= img.width() || y >= img.height())
        return 0;
    if (img.format() == QImage::Format_RGB32 || img.format() == QImage::Format_ARGB32)
        return GreyLevel(reinterpret_cast<const QRgb*>(img.constScanLine(y))[x]);
    return GreyLevel(img.pixel(x, y));
}

double ColumnStep(int32_t width, int32_t steps)
{
    const double q = double(width) / double(steps == 0 ? 1 : steps);
    return q >= 1.0 ? q : 1.0;
}

int32_t ScanPixels(int32_t nrScanPixels)
{
    return std::max<int32_t>(nrScanPixels, 1);
}

int32_t NotFoundY(int32_t selTop)
{
    return Int(double(selTop) - 5);
}

bool PointNotFound(int32_t y, int32_t selTop)
{
    return y == Bezier::kNotFoundY || y == NotFoundY(selTop);
}

std::vector<PointColumns> PointColumnsOf(int32_t scanBorderType)
{
    switch (scanBorderType) {
    case 1: return {{0, 1}};
    case 2: return {{0, 1}, {0, 2}};
    case 3: return {{0, 1}, {2, 3}};
    default: return {};
    }
}

double CrossingAt(double before, double past, int32_t t)
{
    const double a = before + 0.5, b = past + 0.5;
    if (!(a != b))
        return 0.5;
    return std::clamp((a - t) / (a - b), 0.0, 1.0);
}

Crossing SmoothedCrossing(const std::array<double, 6>& p, int32_t t)
{
    return SmoothedCrossingAt({-2, -1, 0, 1, 2, 3}, p, t);
}

Crossing SmoothedCrossingAt(const std::array<double, 6>& s, const std::array<double, 6>& p, int32_t t)
{
    const double gap = s[3] - s[2];
    const double straight = s[2] + CrossingAt(p[2], p[3], t) * gap;
    Crossing out{straight, std::abs(p[2] - p[3]) / gap};
    const bool falling = p[2] > p[3];
    double nearest = std::numeric_limits<double>::infinity();
    // g[k] is the smoothed profile at sm[k], half a level up.
    double g[4], sm[4];
    for (size_t k = 0; k < 4; ++k) {
        g[k] = (p[k] + p[k + 1] + p[k + 2]) / 3.0 + 0.5;
        sm[k] = (s[k] + s[k + 1] + s[k + 2]) / 3.0;
    }
    for (size_t k = 0; k < 3; ++k) {
        const double a = g[k], b = g[k + 1];
        if (falling ? !(a >= t && b < t) : !(a <= t && b > t))
            continue;
        const double at = sm[k] + (a - t) / (a - b) * (sm[k + 1] - sm[k]);
        if (std::abs(at - straight) < nearest) {
            nearest = std::abs(at - straight);
            out = {at, std::abs(a - b) / (sm[k + 1] - sm[k])};
        }
    }
    return out;
}

ColumnPoints ScanColumns(const TrackingState& st, const Placement& place, int32_t firstRow, int32_t lastRow,
                         int32_t direction)
{
    ColumnPoints out;
    const int T0 = st.ThresholdScan;
    if (!st.S.isValid())
        return out;
    out.scanned = true;
    const QImage& img = *st.S.image();
    const bool rows32 = img.format() == QImage::Format_RGB32 || img.format() == QImage::Format_ARGB32;
    const uchar* bits = img.constBits();
    const int64_t W = img.width(), H = img.height(), stride = img.bytesPerLine();
    // GreyAt, with the picture's rows taken once.
    auto greyAt = [&](int64_t x, int64_t y) {
        if (x < 0 || y < 0 || x >= W || y >= H)
            return 0;
        return rows32 ? GreyLevel(reinterpret_cast<const QRgb*>(bits + y * stride)[x])
                      : GreyLevel(img.pixel(int(x), int(y)));
    };
    const int offset = direction == 1 ? 1 : direction == 2 ? -1 : 0;
    const int64_t N = ScanPixels(place.scanPixels);
    // A step below one column (or not a number, from a file) would never leave the column.
    const double step = st.BorderStepSize >= 1.0 ? st.BorderStepSize : 1.0;

    for (int64_t x = 1; x <= int64_t(st.SelW) - 2 * N; x = Int(double(x) + step)) {
        if (int32_t(out.points.size()) >= kMaxPoint)
            break;  // the table holds no further point
        const int32_t px = Int(double(x) + place.left);
        bool found = false;
        for (int64_t y = firstRow; y <= int64_t(lastRow) - N && !found; ++y) {
            const int64_t r = direction == 2 ? y : direction == 1 ? int64_t(lastRow) - (y - firstRow) - 2 : 0;
            int64_t cur = 0, prev = 0;
            // The grey levels are summed as integers: each brightness x 100 is truncated
            // as it is added, which equals the integer grey level of the pixel.
            for (int64_t i = 0; i < N; ++i) {
                cur += greyAt(x + i, r);
                prev += greyAt(x + i, r + offset);
            }
            const int64_t curSum = cur, prevSum = prev;
            cur /= N;
            prev /= N;
            const bool crossing = st.LightToDark ? (cur < T0 && prev >= T0) : (cur > T0 && prev <= T0);
            if (!crossing)
                continue;
            found = true;
            out.points.push_back({px, Int(double(r) + place.top)});
            // The row before the crossing lies `offset` rows from the point's, back along
            // the scan; the profile is read two rows further each way for its smoothing.
            // Where those rows leave the picture, the two rows the test read serve alone.
            const double before = double(prevSum) / double(N), past = double(curSum) / double(N);
            const int64_t firstRead = r + 3 * offset, lastRead = r - 2 * offset;
            Crossing c{CrossingAt(before, past, T0), std::abs(before - past)};
            if (offset != 0 && std::min(firstRead, lastRead) >= 0 && std::max(firstRead, lastRead) < H) {
                std::array<double, 6> profile{};
                for (int64_t k = 0; k < 6; ++k) {
                    const int64_t row = r + offset - (k - 2) * offset;
                    int64_t sum = k == 2 ? prevSum : k == 3 ? curSum : 0;
                    for (int64_t i = 0; i < N && k != 2 && k != 3; ++i)
                        sum += greyAt(x + i, row);
                    profile[size_t(k)] = double(sum) / double(N);
                }
                c = SmoothedCrossing(profile, T0);
            }
            out.refined.push_back({double(r) + place.top + offset * (1.0 - c.at), c.slope});
        }
        // A column without a crossing keeps its number in every frame, the start frame
        // too, so point n is the same column throughout a run.
        if (!found) {
            out.points.push_back({px, NotFoundY(place.top)});
            out.refined.push_back({std::numeric_limits<double>::quiet_NaN(), 0});
        }
    }
    return out;
}

bool ScanStraightFrame(TrackingState& st, int32_t scanBorderType, int32_t nrBorderSteps,
                       const std::function<void(int32_t, int32_t, int32_t, int32_t)>& columnScan)
{
    st.S.setTarget(&st.SelectedPicture);
    st.BorderStepSize = ColumnStep(st.SelW, nrBorderSteps);
    if (!st.S.isValid())
        return false;
    switch (scanBorderType) {
    case 1:
        columnScan(2, st.SelH, 1, st.UpOrDown);
        return true;
    case 2: {
        const int32_t h = Int(st.SelH / 2.0);
        // Both halves scan away from the middle (1) or towards it (2).
        const int32_t a = st.UpOrDown == 1 ? 1 : st.UpOrDown == 2 ? 2 : 0;
        const int32_t b = st.UpOrDown == 1 ? 2 : st.UpOrDown == 2 ? 1 : 0;
        columnScan(2, h, 1, a);
        columnScan(h, st.SelH, 2, b);
        return true;
    }
    default:
        return false;
    }
}

QRect ScanRegion(const FrameView::View& view, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    return Histogram::SelectionRegion(Histogram::SelectionOf(view, left, top, right, bottom));
}

std::optional<int32_t> PrefillValue(int32_t scanBorderType, bool lightToDark, int32_t height)
{
    switch (scanBorderType) {
    case 1:
        return lightToDark ? height : 0;
    case 2:
        return lightToDark ? 0 : height;
    case 3:
        // Components 1 and 2 of a curved border are the points themselves (y of side A,
        // x of side B): a prefill would wreck the tracked curve.
        return std::nullopt;
    default:
        return 0;
    }
}

QString LightToDarkCaption(bool lightToDark)
{
    return lightToDark ? QStringLiteral("scan light -> dark") : QStringLiteral("scan dark -> light");
}

QString UpOrDownCaption(int32_t scanBorderType, int32_t upOrDown)
{
    switch (scanBorderType) {
    case 1:
        return upOrDown == 1 ? QStringLiteral("scan down -> up") : QStringLiteral("scan up -> down");
    case 2:
    case 3:
        return upOrDown == 1 ? QStringLiteral("scan in -> out") : QStringLiteral("scan out -> in");
    default:
        return QString();
    }
}

} // namespace Borders
