#pragma once
// What opening a set-up file does to the store and the tracking state beyond the user's
// gestures, the same in the tracking window and in a job of `tolvane track`.
#include "analysis/tracking_state.h"
#include "datafiles/setupfile.h"

namespace SetupStore {

// The view (zoom, frame origin, flips), the scale and the searches' sizes of the set-up.
void ApplySettings(const SetupFile::Setup& s);

// The curve's nodes and handles where the user left them, its scan-line count, and Go!
// ready when it has two nodes.
void PlaceCurve(TrackingState& st, const SetupFile::Setup& s, const SetupFile::Border& b);

} // namespace SetupStore
