#pragma once
// The edges of a sampled channel are known only to its samples: each lies somewhere
// within the sampling interval after the pulse. Pulses at random phase to the samples
// show this in the residuals and it averages out; pulses that keep one phase to them
// (flashes locked to the frames, the frames a whole number of samples apart) are all off
// alike, and no residual shows it. As the two clocks drift the phase slides, and the
// shared error becomes a ramp that tilts the drift.
#include "analysis/recording_sync.h"

namespace RecordingSync {

// Adds to the fit's standard errors the quantisation its residuals do not show: of the
// onsets to the frames (with the midpoint convention) and of the events to the samples
// (`sampleInterval`, 0 for events that are times). The offset's error takes the whole of
// it; the drift's a ramp of it across the matched flashes' span.
void AddSampleQuantisation(SyncResult& result, double sampleInterval, FlashTime how);

// The variance of the quantisation not shown by residuals of mean square `shown`.
double HiddenQuantisation(double frameInterval, double sampleInterval, FlashTime how, double shown);

} // namespace RecordingSync
