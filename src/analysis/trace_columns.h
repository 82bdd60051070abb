#pragma once
// Traces over more frames than a plot has pixel columns: the samples that fall on one
// column are reduced to the first and last value (which join the columns before and
// after) and the smallest and largest (a vertical stroke between them), so a short swing
// among thousands of frames stays on the plot, and a redraw costs one pass over the
// samples and a few lines per column. Where a column holds one sample the trace is the
// plain polyline through the samples.
#include <QPoint>
#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

namespace TraceColumns {

// A value the reduction leaves out and breaks the trace at (a point that was not found).
inline constexpr int32_t kNoGap = std::numeric_limits<int32_t>::max();

struct Column {
    int32_t x = 0;
    int64_t firstSample = 0;  // index of the column's first kept sample
    int32_t first = 0, last = 0;  // values of its first and last kept sample
    int32_t lo = 0, hi = 0;       // smallest and largest
    bool joined = true;           // no gap since the previous column's last sample
};

// The columns of samples i = first..last, in order, where xOf(i) is the sample's column
// and valueOf(i) its value. Only samples with left < x < right are kept; a sample whose
// column lies left of the one before (a scale that runs backwards) is left out, as is a
// value equal to `gap`, which also breaks the trace before the next kept sample. With a
// rising scale the pass stops at the first sample right of the plot.
template <class XOf, class ValueOf>
std::vector<Column> Reduce(int64_t first, int64_t last, int32_t left, int32_t right, XOf&& xOf, ValueOf&& valueOf,
                           int32_t gap = kNoGap)
{
    std::vector<Column> columns;
    bool broken = false;
    int64_t px = left;  // the column of the last kept sample
    for (int64_t i = first; i <= last; ++i) {
        const int32_t x = xOf(i);
        if (x >= right) {
            if (x >= px)
                break;
            continue;
        }
        if (x <= left || x < px)
            continue;
        const int32_t v = valueOf(i);
        if (v == gap) {
            broken = true;
            continue;
        }
        if (columns.empty() || columns.back().x != x) {
            columns.push_back({x, i, v, v, v, v, !broken});
        } else {
            Column& c = columns.back();
            c.last = v;
            c.lo = std::min(c.lo, v);
            c.hi = std::max(c.hi, v);
        }
        broken = false;
        px = x;
    }
    return columns;
}

// The points a column adds to a polyline, from its first value through the extremes to
// its last (a point equal to the one before is not repeated), with y = yOf(value).
template <class YOf>
void AppendColumn(std::vector<QPoint>& line, const Column& c, YOf&& yOf)
{
    const auto add = [&](int32_t v) {
        const QPoint p(c.x, yOf(v));
        if (line.empty() || line.back() != p)
            line.push_back(p);
    };
    add(c.first);
    if (c.lo != c.hi) {
        // Towards the nearer extreme first, so the stroke runs over the span once.
        const bool down = c.first - c.lo <= c.hi - c.first;
        add(down ? c.lo : c.hi);
        add(down ? c.hi : c.lo);
    }
    add(c.last);
}

} // namespace TraceColumns
