#pragma once
// The light-marker count: how many pixels inside the marker rectangle are brighter than
// the threshold, frame after frame. The counts are the synchronisation signal of a
// recording, so they are read from the canvas exactly as the frame was drawn there
// (zoom, origin and flips included). The tracking window's adapter
// (tracking/marker_store.h) stores the counts.
#include "platform/graphics.h"
#include "state/records.h"

#include <QImage>
#include <QRect>
#include <cstdint>

namespace Marker {

// Inset of the counted region from each edge of the dragged rectangle, canvas pixels: the
// rectangle's own outline is drawn on its edge and must never count as light.
inline constexpr int32_t kInset = 3;

// The threshold is a grey level (max(r, g, b) * 100 / 255): 0 (black) to 100 (white),
// one scale in the window, set-up files, data files and tables.
inline constexpr int32_t kThresholdLow = 0;
inline constexpr int32_t kThresholdHigh = 100;
inline constexpr const char* kThresholdScale = "a grey level from 0 (black) to 100 (white)";

// Why `value` cannot be a marker threshold; empty when it can.
QString ThresholdProblem(double value);

// Pixels (x, y) with x1 + 3 <= x <= x2 - 3 and y1 + 3 <= y <= y2 - 3 whose grey level is
// strictly above `threshold`. The corners are taken as dragged: a rectangle dragged up or
// to the left counts nothing. Points off the image read as black (grey 0).
int32_t CountLitPixels(const QImage& canvas, const Area& r, int32_t threshold);

// How a frame is drawn on the canvas the count reads (FrameView::FrameOnCanvasInto): the
// canvas's size, the frame's size as the store gives it, the zoom and the frame's origin.
struct Drawing {
    int canvasW = 0, canvasH = 0;
    int32_t frameW = 0, frameH = 0;
    double zoom = 1.0;
    int32_t orgX = 0, orgY = 0;
};

// What CountLitPixels counts on the canvas `frame` is drawn on as `d` says, counted on
// the frame's own pixels: each frame pixel stands for the block of canvas pixels it
// fills inside the rectangle, and the canvas the frame leaves white counts as white. The
// same number at a zoom's square less work, and no canvas made.
int32_t CountLitPixelsOnFrame(const QImage& frame, const Drawing& d, const Area& r, int32_t threshold);

// The frame pixels CountLitPixelsOnFrame reads for r, on a canvas of any size (the
// canvas's own size in `d` is not looked at); empty when it reads none.
QRect FrameRegion(const Drawing& d, const Area& r);

// The canvas rectangle CountLitPixels reads for r (the rectangle as dragged, edges
// included); empty when it counts nothing.
QRect CountRegion(const Area& r);

// The rectangle as dragged, black, with a grey frame one pixel outside it. Leaves the pen
// grey, as later drawing in the same paint expects.
void PlotLedArea(Graphics& g, const Area& r);

} // namespace Marker
