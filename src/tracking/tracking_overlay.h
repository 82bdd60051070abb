#pragma once
// The overlay of the tracking mode in force over a frame, drawn the same way wherever a
// frame is shown with it: the canvas's paint and the drawings a run on its worker hands the
// window. It reads the store's items and the window's working state and touches no widget.
#include "analysis/tracking_state.h"
#include "platform/graphics.h"

#include <functional>

namespace TrackingOverlay {

// Draws a curved border's curve on g, scanning the frame as it draws: the canvas and a run
// on its worker scan with hooks of their own (what the scan shows beside the frame), so
// the caller says how.
using CurveDrawing = std::function<void(Graphics& g)>;

// The mode's overlay on g, over the frame already drawn there: the dots with the search
// box at the pointer, the areas, a straight border's selection and scan, a curved border
// (its curve through `curve`, its last scan while it is not ready to go), the marker's
// box, the measuring marks; then the scale bar.
void Draw(Graphics& g, const TrackingState& st, const CurveDrawing& curve);

// The marker's cursor and marks at (x, y) in the measuring mode `mode`.
void DrawMarkCursor(Graphics& g, const TrackingState& st, int32_t x, int32_t y, int32_t mode);
// The scale bar, kept clear of the marker's region.
void DrawCalibScale(Graphics& g);

} // namespace TrackingOverlay
