#pragma once
// The dot mode's side of the shared store: reads the search settings and the dot buffers,
// runs the searches of analysis/dots on the picture it is given and writes what they
// found back, as a click, a run's frame, a repaint and a deletion do. Needs no shown
// window: a run without one calls it with its own state and picture.
#include "analysis/dots.h"
#include "analysis/tracking_state.h"
#include "platform/graphics.h"
#include "run/run_steps.h"

#include <QImage>
#include <QRect>
#include <cstdint>
#include <vector>

namespace DotsStore {

enum class ClickResult {
    NotFound,  // no dot pixel in the square: nothing stored
    Added,     // a new dot, number Init::NumberOfDots
    Full,      // found, but the dot limit is reached: nothing stored
};

// A click at (st.Cx, st.Cy) on frame st.CurrFrameNr: searches, draws the cross (and the
// number) with the canvas's current pen and stores the dot. The caller tells the user
// about a full table and updates the dot count label.
ClickResult FindDot(TrackingState& st, Graphics& canvas);
// The same search and store on `frame`, the frame as drawn on the canvas, without
// drawing anything (no cross, no number, so no font is needed): for a run whose canvas
// is never shown.
ClickResult PlaceDot(TrackingState& st, const QImage& frame);

// One frame of the tracking run (Dots::TrackDots) from the dots of the frame before
// st.CurrFrameNr, stored into st.CurrFrameNr, with the search size and zoom the run took;
// st.RunFirstFrame is the run's first frame. The caller repaints afterwards.
void AutoSearchAllDots(TrackingState& st, const QImage& picture, const RunSteps::Dots& taken);
// The same with the store's search size and zoom as they are now (a step outside a run).
void AutoSearchAllDots(TrackingState& st, Graphics& canvas);
void AutoSearchAllDots(TrackingState& st, const QImage& picture);

// The squares of the canvas that AutoSearchAllDots will read in st.CurrFrameNr (see
// Dots::SearchSquares), known before that frame is.
std::vector<QRect> SearchSquares(const TrackingState& st, const RunSteps::Dots& taken);

// Draws the dots of st.CurrFrameNr as crosses with their numbers on g (the window's
// PlotTarget: its canvas, or an export picture).
void PlotDots(const TrackingState& st, Graphics& g);
// The dots of `frame` as every frame view draws them (tracking, replay, movie): a cross
// with arms of half the search size when `crosses`, the number up and to the right when
// `numbers`, each on the frame pixel its dot names in the view now.
void PlotDotsOf(Graphics& g, int32_t frame, bool crosses, bool numbers);

// Removes the highest-numbered dot whose cross lies strictly inside the search square
// around (st.Cx, st.Cy) on frame st.CurrFrameNr, renumbering the later dots of that
// frame only.
Dots::Deletion DeleteDot(TrackingState& st);

} // namespace DotsStore
