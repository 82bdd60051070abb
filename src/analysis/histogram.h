#pragma once
// The selection picture (a copy of a canvas rectangle of the current frame, at canvas
// scale) and the grey-level histogram of it, with the border-scan threshold drawn on
// the histogram.
#include "analysis/tracking_state.h"
#include "platform/graphics.h"

#include <cstdint>

namespace Histogram {

// Makes st.SelectedPicture (st.SelW x st.SelH, Int(|x2 - x1| + 1) by Int(|y2 - y1| + 1))
// from Init::TrackingPicture: the canvas rectangle starting at (x1, y1), brought back
// through the frame origin and the zoom. Parts outside the frame stay white. Returns
// false, leaving the picture empty, when no picture of that size can be had.
bool SelectArea(TrackingState& st, int32_t x1, int32_t y1, int32_t x2, int32_t y2);

// Where that copy takes its pixels: copy pixel (i, j) shows frame pixel (column(i), row(j))
// of Init::TrackingPicture, or stays white where that lies off the picture (or when the
// source rectangle is empty).
struct Selection {
    int32_t w = 0, h = 0;                    // the copy's size (SelW, SelH)
    int32_t sx = 0, sy = 0, sw = 0, sh = 0;  // the source rectangle, frame pixels
    // Nearest neighbour, exactly as the drawing surface scales.
    int64_t column(int64_t i) const { return sx + ((2 * i + 1) * int64_t(sw)) / (2 * int64_t(w)); }
    int64_t row(int64_t j) const { return sy + ((2 * j + 1) * int64_t(sh)) / (2 * int64_t(h)); }
    bool empty() const { return w <= 0 || h <= 0 || sw <= 0 || sh <= 0; }
};
Selection SelectionOf(int32_t x1, int32_t y1, int32_t x2, int32_t y2);

// Put the histogram box (Init::LeftX..BotY) or the border selection (Init::SelLeftX..
// SelBotY) in order: left <= right, top <= bottom.
void SwitchCoordinates();
void SwitchSelCoordinates();

// The rectangle of the current mode that the histogram is made of (after ordering it),
// or false when the mode has none.
bool ChooseRegion(TrackingState& st, int32_t* x1, int32_t* y1, int32_t* x2, int32_t* y2);

// Counts the grey levels of the selection picture, columns 1..x2 - x1 and rows
// 1..y2 - y1, into Init::HistoBuf (bins 1..100 cleared first; black goes to bin 0),
// then fits the scale to a canvas of the given height.
void CalcHistoGram(TrackingState& st, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                   int canvasHeight);
// Finds the largest bin and doubles Init::Histoscale until that bar fits the canvas.
void CalcMaxHistoVal(TrackingState& st, int canvasHeight);

// Draws the bars, the threshold line with its value and the two end labels into h.
// A threshold of 0 becomes 50 here. Nothing is drawn without a selection picture.
void DrawHistogram(TrackingState& st, Graphics& h);

// The threshold a click at x on the histogram sets: Int(x / 2.0).
int32_t ThresholdAt(int x);

} // namespace Histogram
