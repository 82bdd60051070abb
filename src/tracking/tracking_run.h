#pragma once
// The tracking window's long loops share the program's one busy state (platform/busy.h).
#include "platform/busy.h"

namespace TrackingRun {

inline bool busy()
{
    return Busy::busy();
}
using BusyGuard = Busy::Guard;

} // namespace TrackingRun
