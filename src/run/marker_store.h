#pragma once
// The light-marker mode's side of the shared store. Needs no shown window.
#include "analysis/tracking_state.h"

#include <QImage>
#include <QRect>
#include <QSize>

namespace MarkerStore {

// The step of a run in light-marker mode: counts on the drawn canvas with the store's
// marker rectangle and threshold (Marker::CountLitPixels) and stores the count under
// st.CurrFrameNr. A frame number outside the buffer stores nothing.
void ScanLed(const TrackingState& st, const QImage& canvas);
// The same count and store from the frame itself, as it would be drawn on a canvas of
// `canvas` size at the store's zoom and frame origin (Marker::CountLitPixelsOnFrame): what
// a run does, without drawing the canvas.
void ScanLedOnFrame(const TrackingState& st, const QImage& frame, QSize canvas);

// The canvas rectangle ScanLed counts in (Marker::CountRegion of the store's rectangle).
QRect CountRegion();
// The frame pixels ScanLedOnFrame counts from, on a canvas of any size
// (Marker::FrameRegion at the store's zoom and frame origin).
QRect CountRegionOnFrame();

} // namespace MarkerStore
