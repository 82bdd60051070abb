#pragma once
// Stepping the selection through the rows of a trace plot, as the dot and border trace
// windows both do.
#include <cstdint>

namespace TraceRows {

// The next row after `current` in steps of `step` through first..last, going round, that
// `hidden(row)` does not name. Goes round at most once and asks only about rows
// first..last; with every row hidden (or no rows, or a step of 0) it stays at `current`.
template <class Hidden>
int32_t NextShown(int32_t current, int32_t step, int32_t first, int32_t last, const Hidden& hidden)
{
    if (last < first || step == 0)
        return current;
    const int64_t rows = int64_t(last) - first + 1;
    int64_t r = current;
    for (int64_t i = 0; i < rows; ++i) {
        r += step;
        if (r > last)
            r = first;
        if (r < first)
            r = last;
        if (!hidden(int32_t(r)))
            return int32_t(r);
    }
    return current;
}

} // namespace TraceRows
