#pragma once
// The store's side of a tracking run that the window's Go! and a `tolvane track` job
// share: what a frame without a picture keeps, and which name a saved data file goes
// under.
#include "datafiles/trackedfile.h"

#include <QString>
#include <cstdint>
#include <vector>

namespace RunStore {

// The kinds of items a run tracks in the tracking mode the store names (the tracking
// window's tab and pop-up): one, or none in a mode without a data file.
std::vector<DataFiles::Kind> KindsOfMode();

// Frame f of a run has no picture: the values of the frame before go over it for items
// of this kind, so the searches of the next frame start where the last ones found them.
void CarryOver(DataFiles::Kind kind, int32_t f);

// The store's file name of a data file of this kind: the dot file for dots and areas,
// the border file, the marker file.
QString& FileNameOf(DataFiles::Kind kind);

} // namespace RunStore
