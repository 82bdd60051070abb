#pragma once
// The marker signal's staircase keeps to a band of its own in the top margin of the trace
// plots and the map, between the texts at the top and the first row: drawn along the row
// boundary it fell into the first trace when the count dropped below the begin frame's,
// and rose into the header when it grew. The lowest count of the frames plotted stands on
// the band's bottom; each count rises Int((count - begin count) x ledAmplf) x amplF above
// the begin frame's, as the amplification asks, and a staircase that would rise past the
// band's top is shrunk to fit it.
#include "platform/numbers.h"

#include <QLine>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace MarkerBand {

struct Band {
    int32_t top = 0;
    int32_t bottom = 0;
};

// The y in `band` of each of `counts` (counts[0] is the begin frame's).
inline std::vector<int32_t> StepYs(const std::vector<int32_t>& counts, double ledAmplf, double amplF, Band band)
{
    std::vector<int32_t> ys(counts.size(), band.bottom);
    if (counts.empty())
        return ys;
    std::vector<double> rise(counts.size());
    double low = 0, high = 0;
    for (size_t i = 0; i < counts.size(); ++i) {
        const double r = double(Int((int64_t(counts[i]) - counts[0]) * ledAmplf)) * amplF;
        rise[i] = std::isfinite(r) ? r : 0.0;
        low = i == 0 ? rise[i] : std::min(low, rise[i]);
        high = i == 0 ? rise[i] : std::max(high, rise[i]);
    }
    const double height = std::max(0, band.bottom - band.top);
    const double span = high - low;
    const double shrink = span > height ? height / span : 1.0;
    for (size_t i = 0; i < counts.size(); ++i)
        ys[i] = band.bottom - std::clamp(Int((rise[i] - low) * shrink), 0, int32_t(height));
    return ys;
}

// The staircase through ys (ys[0] the begin frame's) starting at (startX, ys[0]): step i
// rises or falls at the x of the step before and runs level to xOf(i), drawn where
// inside(xOf(i)). The steps of frames that share a column stack on it as one vertical
// line over their smallest to largest y, so a staircase over more frames than columns
// costs a few lines per column and loses no step.
template <class XOf, class Inside>
std::vector<QLine> Staircase(const std::vector<int32_t>& ys, int32_t startX, XOf&& xOf, Inside&& inside)
{
    std::vector<QLine> lines;
    if (ys.empty())
        return lines;
    int32_t px = startX, py = ys.front();
    size_t i = 0;
    int32_t x = xOf(size_t(0));
    while (i < ys.size()) {
        const int32_t first = ys[i];
        int32_t lo = first, hi = first;
        size_t j = i + 1;
        int32_t next = x;
        for (; j < ys.size() && (next = xOf(j)) == x; ++j) {
            lo = std::min(lo, ys[j]);
            hi = std::max(hi, ys[j]);
        }
        if (inside(x)) {
            lines.emplace_back(px, py, px, first);
            lines.emplace_back(px, first, x, first);
            if (lo != hi)
                lines.emplace_back(x, lo, x, hi);
        }
        px = x;
        py = ys[j - 1];
        i = j;
        x = next;
    }
    return lines;
}

} // namespace MarkerBand
