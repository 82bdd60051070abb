#pragma once
// Areas followed by block matching. A rectangle dragged on the tracking canvas keeps the
// piece of the frame under it as its reference picture; in every frame of a run the area
// tries 9 x 9 corners around its corner of the frame before and keeps the one whose
// subsampled sum of absolute grey differences to the reference is smallest. Positions and
// sizes are canvas pixels throughout; the overlay draws them as they are.
#include "analysis/tracking_state.h"
#include "platform/graphics.h"

#include <QImage>
#include <cstdint>
#include <vector>

namespace Areas {

// Trials per axis and the trial index that means "no shift": shifts -4..+4.
inline constexpr int32_t kShiftSize = 9;
inline constexpr int32_t kHalfShiftSize = 5;

// Where the frame lies on the canvas: canvas point (cx, cy) is over frame pixel
// ((cx - orgX) / zoom, (cy - orgY) / zoom).
struct View {
    double zoom = 1.0;
    int32_t orgX = 0;
    int32_t orgY = 0;
    // Init::Zoom, Init::FrameOrgX, Init::FrameOrgY.
    static View current();
};

// Areas 1..n that the tables can hold: Init::TotalNrCorrAreas bounded by the tables.
int32_t AreasInUse();

// Puts the rectangle FirstClick-LastClick in order (x1 <= x2, y1 <= y2) and stores it as
// the rectangle of area s.CurrArea. Nothing happens for a number outside the tables.
void SaveCoordinates(const TrackingState& s);

// The picture of the w x h canvas rectangle with top-left corner (cx, cy): the frame
// pixels under it drawn at canvas scale, nearest neighbour, from the source rectangle
// (Int((cx - orgX) / zoom), Int((cy - orgY) / zoom)) of Int(w / zoom) x Int(h / zoom)
// frame pixels. It starts black, so whatever lies off the frame reads as grey 0. Null
// when w or h is below 1 or the zoom is not positive.
QImage AreaPicture(const QImage& frame, int32_t cx, int32_t cy, int32_t w, int32_t h, const View& v);

// Sum of |grey(test) - grey(ref)| over the pixels (x, y), x = 0, 2, 4 .. <= w - 1 and
// y = 0, 2, 4 .. <= h - 1. A pixel off either picture reads as grey 0.
int64_t SumAbsDiff(const QImage& ref, const QImage& test, int32_t w, int32_t h);

// Measures Init::TestCorrPict as it stands against the reference picture of area
// s.CurrArea and stores the sum as AbsSumDiff(sx, sy).
void CalcAbsDiff(TrackingState& s, int32_t sx, int32_t sy);

// The 9 x 9 trials of area s.CurrArea around the corner (px, py): AbsSumDiff(sx, sy) gets
// what CalcAbsDiff would give for the area picture at (px + sx - 5, py + sy - 5), but
// measured straight from the frame's grey levels, then FindMinimum runs.
void CorrTwoAreas(TrackingState& s, const QImage& frame, int32_t px, int32_t py, const View& v);

// CorrMinX, CorrMinY := the trial with the smallest sum, whatever its size; among equal
// sums the first in the order sx (outer), sy (inner) wins.
void FindMinimum(TrackingState& s);

// One area's step of a run, in frame s.CurrFrameNr: size from its rectangle, search from
// its corner of the frame before (from the rectangle in the start frame), the new corner
// into Init::BufDotX / BufDotY. Returns false, changing nothing of the area, when it has no
// reference picture of its rectangle's size (for example areas read from a file) or the
// zoom is not positive. Sets s.CurrArea to i.
bool TrackArea(TrackingState& s, int32_t i, const QImage& frame, const View& v);

// Every area in use, in rising order; s.CurrArea is left at the number of areas, so that a
// new area drawn afterwards is numbered after the last one.
void TrackAllAreas(TrackingState& s, const QImage& frame, const View& v);

// The rectangles of frame s.CurrFrameNr with their numbers (when Init::PlotDotNumber), and a
// line between the centres of every pair of the dot-pair list whose two numbers are areas
// in use.
void PlotCorrAreas(const TrackingState& s, Graphics& g);
// The same for `frame`, the rectangles and the numbers each only when asked for; the pair
// lines whatever is asked.
void PlotCorrAreasOf(Graphics& g, int32_t frame, bool rectangles, bool numbers);

// Area s.SelArea of frame s.CurrFrameNr with a wide pen.
void PlotSelectedCorrAreas(const TrackingState& s, Graphics& g);

// Areas whose rectangle in frame f holds (x, y) strictly inside, in rising order. A
// rectangle at corner x 0 is still tested at its stored corner.
std::vector<int32_t> AreasAt(int32_t f, int32_t x, int32_t y);

// Deletes area n: in frame f the positions above n move down by one, and the rectangles,
// sizes and reference pictures of every area above n too; the count drops by one and
// s.CurrArea follows it. Other frames keep their numbering.
void RemoveArea(TrackingState& s, int32_t n, int32_t f);

} // namespace Areas
