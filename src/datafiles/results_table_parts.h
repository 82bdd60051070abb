#pragma once
// What the results table's writers (the CSV's and the JSON's) share: which times and
// scale a data set's table has.
#include "datafiles/results_table.h"

namespace ResultsTable {

inline bool cameraMapped(const Input& in)
{
    return in.camera && in.camera->mapped();
}

// time_rec_s from the fit, else from exposure pulses on the recording's clock.
inline bool recordingTimes(const Input& in)
{
    return in.fit.valid || (cameraMapped(in) && in.camera->recordingClock);
}

// Pixels per millimetre; 0 when the data set is not calibrated.
double pixelsPerMm(const DataFiles::TrackedData& d);

} // namespace ResultsTable
