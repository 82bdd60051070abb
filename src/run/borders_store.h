#pragma once
// The straight-border mode's side of the shared store: the selection rectangle, the scan
// settings and the border table, read for the column scans of analysis/borders and written
// with what they find; the overlay of selection, start marks and points drawn from them.
// Needs no shown window.
#include "analysis/borders.h"
#include "analysis/tracking_state.h"
#include "platform/graphics.h"
#include "run/run_steps.h"

#include <QString>
#include <cstdint>
#include <functional>

namespace BordersStore {

// Pixels averaged per row, from the store; below 1 counts as 1.
int32_t ScanPixels();

// One column pass (Borders::ScanColumns) over the selection copy at the store's selection.
// With store, the points of st.CurrFrameNr go into the border table (x in component 0, y
// in `component`) and their number is returned; without, nothing is stored and 0 is
// returned. Needs st.S on the selection copy; without it stores nothing and returns -1.
// The selection's corner and the pixels a row are those a run took, or the store's now.
int32_t ScanColumns(TrackingState& st, int32_t firstRow, int32_t lastRow, int32_t component, int32_t direction,
                    bool store, const RunSteps::Border& taken);
int32_t ScanColumns(TrackingState& st, int32_t firstRow, int32_t lastRow, int32_t component, int32_t direction,
                    bool store);

// Borders::ScanStraightFrame with the type and step count a run took, or the store's now.
// With setAvailable, the border data are marked available as a run marks them.
void ScanStraightFrame(TrackingState& st, bool setAvailable,
                       const std::function<void(int32_t, int32_t, int32_t, int32_t)>& columnScan,
                       const RunSteps::Border& taken);
void ScanStraightFrame(TrackingState& st, bool setAvailable,
                       const std::function<void(int32_t, int32_t, int32_t, int32_t)>& columnScan);

// The frame pixels the column scans of a frame read: those of the selection copy of the
// run's selection (Borders::ScanRegion).
QRect ScanRegion(const RunSteps::Steps& taken);

// Prefill of components 1 and 2 of frames 0..NrTrackedFrames, points 0..NrBorderSteps,
// by polarity and type (Borders::PrefillValue). Curved borders keep their data.
void CleanBuffers(const TrackingState& st);

// Overlays, drawn into g (the canvas or the export picture).
void PlotScanBorder(const TrackingState& st, Graphics& g);
// The border points of `frame` as every frame view draws them (tracking, replay, movie):
// for the current border kind, a run of `marks` ovals from each point to the right, each on
// the frame pixel its point names in the view now. A straight scan's not-found point is
// blue where its scan put it (above the selection); a curved scan's miss (y -1) is no row
// of the frame and is not drawn. Leaves the pen black, one pixel wide.
void PlotPointsOf(Graphics& g, int32_t frame, int32_t marks);
void PlotSelectedArea(const TrackingState& st, Graphics& g);
void PlotArrowWings(Graphics& g, const QString& direction, int32_t y);

} // namespace BordersStore
