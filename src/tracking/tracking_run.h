#pragma once
// The tracking window's long loops share the program's one busy state (platform/busy.h).
#include "platform/busy.h"
#include "platform/numbers.h"

#include <algorithm>
#include <cstdint>

namespace TrackingRun {

inline bool busy()
{
    return Busy::busy();
}
using BusyGuard = Busy::Guard;

// The progress of frame f in first..last, 0 to 100; a range of one frame shows 100.
inline int Progress(int32_t f, int32_t first, int32_t last)
{
    if (last <= first)
        return 100;
    return std::clamp(Int((double(f) - first) / (double(last) - first) * 100.0), 0, 100);
}

} // namespace TrackingRun
