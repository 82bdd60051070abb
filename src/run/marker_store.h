#pragma once
// The light-marker mode's side of the shared store. Needs no shown window.
#include "analysis/tracking_state.h"
#include "run/run_steps.h"

#include <QImage>
#include <QRect>
#include <QSize>

namespace MarkerStore {

// The step of a run in light-marker mode: counts on the drawn canvas with the store's
// marker rectangle and threshold (Marker::CountLitPixels) and stores the count under
// st.CurrFrameNr. A frame number outside the buffer stores nothing.
void ScanLed(const TrackingState& st, const QImage& canvas);
// The same count and store from the frame itself, as it would be drawn on a canvas of
// `canvas` size at the run's zoom and frame origin (Marker::CountLitPixelsOnFrame), with
// the box and threshold the run took: what a run does, without drawing the canvas.
void ScanLedOnFrame(const TrackingState& st, const QImage& frame, QSize canvas, const RunSteps::Steps& taken);
// The same with the store's values as they are now.
void ScanLedOnFrame(const TrackingState& st, const QImage& frame, QSize canvas);

// The canvas rectangle ScanLed counts in (Marker::CountRegion of the store's rectangle, or
// of the one a run took).
QRect CountRegion();
QRect CountRegion(const RunSteps::Marker& taken);
// The frame pixels ScanLedOnFrame counts from, on a canvas of any size
// (Marker::FrameRegion at the run's zoom and frame origin).
QRect CountRegionOnFrame(const RunSteps::Steps& taken);

} // namespace MarkerStore
