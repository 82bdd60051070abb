#pragma once
// What a video opened in place of another does to the store and the tracking state: the
// old video's items, buffers, marks and file names go, so that nothing of one video is
// drawn over another's frames, tracked on from its places or saved in its files.
#include "analysis/tracking_state.h"

namespace VideoStore {

// Clears every item placed on the video before (dots, areas with their reference
// pictures, the border selection and the curve, the marker box and the distance marks),
// the buffers its runs and files filled (dots, borders, marker counts), the marks set on
// its traces and the hidden-trace flags, and the names of its data files. What belongs to
// the set-up rather than to a video stays: the modes, the search sizes and thresholds,
// the scale, the zoom and flips, and the pair and chain lists (they name dot numbers).
void ForgetVideo(TrackingState& st);

} // namespace VideoStore
