#pragma once
// The store's side of a tracking run that the window's Go! and a `tolvane track` job
// share: what a frame without a picture keeps, and which name a saved data file goes
// under.
#include "datafiles/trackedfile.h"

#include <QString>
#include <cstdint>

namespace RunStore {

// Frame f of a run has no picture: the values of the frame before go over it in the
// store's mode, so the searches of the next frame start where the last ones found their
// items.
void CarryOver(int32_t f);

// The store's file name of a data file of this kind: the dot file for dots and areas,
// the border file, the marker file.
QString& FileNameOf(DataFiles::Kind kind);

} // namespace RunStore
