#pragma once
// The histogram's side of the shared store: the selection copy of the frame the store
// holds, the rectangles of the histogram box and the border selection, the bins and their
// scale. Needs no shown window.
#include "analysis/histogram.h"
#include "analysis/tracking_state.h"
#include "platform/graphics.h"

#include <cstdint>

namespace HistogramStore {

// Histogram::SelectArea on `frame`, drawn as the store's zoom and frame origin say, or as
// `view` says (a run's).
bool SelectArea(TrackingState& st, const QImage& frame, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
bool SelectArea(TrackingState& st, const QImage& frame, const FrameView::View& view, int32_t x1, int32_t y1,
                int32_t x2, int32_t y2);

// The frame pixels SelectArea takes for that rectangle (Histogram::SelectionRegion).
QRect SelectionRegion(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
QRect SelectionRegion(const FrameView::View& view, int32_t x1, int32_t y1, int32_t x2, int32_t y2);

// Put the histogram box (LeftX..BotY) or the border selection (SelLeftX..SelBotY) in
// order: left <= right, top <= bottom.
void SwitchCoordinates();
void SwitchSelCoordinates();

// The rectangle of the current mode that the histogram is made of (after ordering it),
// or false when the mode has none.
bool ChooseRegion(TrackingState& st, int32_t* x1, int32_t* y1, int32_t* x2, int32_t* y2);

// In histogram mode 1, counts the selection picture into the bins (1..100 replaced, black
// added to bin 0, which is never cleared), then fits the scale to a canvas of the given
// height. Nothing without a selection picture.
void CalcHistoGram(TrackingState& st, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int canvasHeight);
// Finds the largest bin into st.MaxHistoVal and fits the scale to the canvas.
void CalcMaxHistoVal(TrackingState& st, int canvasHeight);

// Draws the histogram into h; an unset threshold becomes 50 first. Nothing is drawn
// without a selection picture.
void DrawHistogram(TrackingState& st, Graphics& h);

} // namespace HistogramStore
