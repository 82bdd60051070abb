#pragma once
// The selection picture (a copy of a canvas rectangle of the current frame, at canvas
// scale) and the grey-level histogram of it, with the border-scan threshold drawn on
// the histogram. The histogram, its scale and the rectangles live in the store, which
// the tracking window's adapter (tracking/histogram_store.h) reads and writes.
#include "analysis/frame_view.h"
#include "analysis/tracking_state.h"
#include "platform/graphics.h"

#include <array>
#include <cstdint>

namespace Histogram {

// Makes st.SelectedPicture (st.SelW x st.SelH, Int(|x2 - x1| + 1) by Int(|y2 - y1| + 1))
// from `frame`, drawn on the canvas as `view` says: the canvas rectangle starting at
// (x1, y1), brought back through the frame origin and the zoom. Parts outside the frame
// stay white. Returns false, leaving the picture empty, when no picture of that size can
// be had.
bool SelectArea(TrackingState& st, const QImage& frame, const FrameView::View& view, int32_t x1, int32_t y1,
                int32_t x2, int32_t y2);

// Where that copy takes its pixels: copy pixel (i, j) shows frame pixel (column(i), row(j))
// of the frame, or stays white where that lies off the picture (or when the source
// rectangle is empty).
struct Selection {
    int32_t w = 0, h = 0;                    // the copy's size (SelW, SelH)
    int32_t sx = 0, sy = 0, sw = 0, sh = 0;  // the source rectangle, frame pixels
    // Nearest neighbour, exactly as the drawing surface scales.
    int64_t column(int64_t i) const { return sx + ((2 * i + 1) * int64_t(sw)) / (2 * int64_t(w)); }
    int64_t row(int64_t j) const { return sy + ((2 * j + 1) * int64_t(sh)) / (2 * int64_t(h)); }
    bool empty() const { return w <= 0 || h <= 0 || sw <= 0 || sh <= 0; }
};
Selection SelectionOf(const FrameView::View& view, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// The frame pixels that copy takes, with a pixel to spare on each side; empty when it
// takes none.
QRect SelectionRegion(const Selection& sel);

// Pixel counts by grey level 0..100.
using Bins = std::array<int64_t, 101>;

// Counts the grey levels of `selection`, columns 1..x2 - x1 and rows 1..y2 - y1 (column
// and row 0 are not counted). Black pixels, and those the rectangle takes beyond the
// picture (which read black), go to bin 0.
Bins CountGreys(const QImage& selection, int32_t x1, int32_t y1, int32_t x2, int32_t y2);

// The histogram scale fitted to a canvas of the given height: a scale that is not positive
// and finite becomes 1.0, then it doubles until the largest bar, maxBin / scale, fits.
double FitScale(double scale, int32_t maxBin, int canvasHeight);

// Draws the bars (bins 1..100, each divided by the scale), the threshold line with its
// value and the two end labels into h. A scale that is not positive counts as 1.
void DrawHistogram(Graphics& h, const std::array<int32_t, 101>& bins, double scale, int32_t threshold);

// The threshold a click at x on the histogram sets: Int(x / 2.0).
int32_t ThresholdAt(int x);

} // namespace Histogram
