#pragma once
// Dark dots on the tracking canvas: found by a grey threshold and the centroid of the
// pixels below it, tracked from frame to frame, drawn as numbered crosses and deleted
// under the pointer.
//
// Every search reads the canvas as drawn (the frame at the zoom and frame origin plus
// whatever was painted over it), and paints the pixels it takes black at once, so a
// later square on the same drawing sees them as grey 0 and never takes them again.
// Positions are stored in Init::BufDotX/BufDotY as canvas pixels divided by the zoom.
#include "analysis/tracking_state.h"
#include "platform/graphics.h"

#include <QImage>
#include <cstdint>

namespace Dots {

// Half side r of the search square (2r + 1 pixels a side): Int(size / 2.0). A negative
// size gives a negative r, and with it a square without pixels.
int32_t HalfSize(int32_t searchSize);

struct Search {
    bool found = false;    // at least one dot pixel
    int32_t x = 0, y = 0;  // centroid, canvas pixels (only when found)
    int64_t pixels = 0;    // dot pixels, painted black
    int32_t threshold = 0;
};

// The click search around (cx, cy): threshold a quarter of the way from the darkest
// non-black pixel to the lightest pixel of the square.
Search SearchAtClick(Graphics& canvas, int32_t cx, int32_t cy, int32_t r);
// The tracking search around (cx, cy): threshold halfway from the darkest non-black
// pixel to the mean grey of the whole square (black pixels included in the mean).
Search SearchTracked(Graphics& canvas, int32_t cx, int32_t cy, int32_t r);

enum class ClickResult {
    NotFound,  // no dot pixel in the square: nothing stored
    Added,     // a new dot, number Init::NumberOfDots
    Full,      // found, but the dot limit is reached: nothing stored
};

// A click at (st.Cx, st.Cy) on frame st.CurrFrameNr: searches, draws the cross (and the
// number) with the canvas's current pen and stores the dot. The caller tells the user
// about a full table and updates the dot count label.
ClickResult FindDot(TrackingState& st, Graphics& canvas);

// One frame of the tracking run: every dot that has a positive x in the frame before
// st.CurrFrameNr is searched around that position and, when found, stored in
// st.CurrFrameNr. A run leaves nothing of an earlier run or file in the frames after its
// first (st.RunFirstFrame): a dot it does not find there is stored as not found (0) and
// joins st.RunLostDots, and a lost dot is stored as not found in every later frame, as a
// fresh buffer would hold it. In the first frame, and for a dot the run has not lost, a
// dot without a position in the frame before keeps what its frame holds: a click places
// a dot in one frame only. The caller repaints afterwards.
void AutoSearchAllDots(TrackingState& st, Graphics& canvas);
// The same step on `picture`, the frame as drawn on the canvas, which it never writes:
// the pixels each search takes are kept beside it and read black by the later squares of
// the step, as if painted. So the picture can be the decoded frame itself.
void AutoSearchAllDots(TrackingState& st, const QImage& picture);

// Draws the dots of st.CurrFrameNr as crosses with their numbers on g (the window's
// PlotTarget: its canvas, or an export picture).
void PlotDots(const TrackingState& st, Graphics& g);

struct Deletion {
    int32_t hits = 0;      // crosses inside the square around the pointer (one beep each)
    int32_t deleted = 0;   // the dot removed, 0 when none
};
// Removes the highest-numbered dot whose cross lies strictly inside the search square
// around (st.Cx, st.Cy) on frame st.CurrFrameNr, renumbering the later dots of that
// frame only.
Deletion DeleteDot(TrackingState& st);

} // namespace Dots
