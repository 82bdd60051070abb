#pragma once
// Areas followed by block matching. A rectangle dragged on the tracking canvas keeps the
// piece of the frame under it as its reference picture; in every frame of a run the area
// tries 9 x 9 corners around its corner of the frame before and keeps the one whose
// subsampled sum of absolute grey differences to the reference is smallest. Positions and
// sizes are canvas pixels throughout. The tracking window's adapter
// (tracking/areas_store.h) keeps the rectangles, pictures and positions in the store.
#include "analysis/frame_view.h"
#include "analysis/tracking_state.h"
#include "state/records.h"

#include <QImage>
#include <QRect>
#include <cstdint>

namespace Areas {

// Trials per axis and the trial index that means "no shift": shifts -4..+4.
inline constexpr int32_t kShiftSize = 9;
inline constexpr int32_t kHalfShiftSize = 5;

// Where the frame lies on the canvas: canvas point (cx, cy) is over frame pixel
// ((cx - orgX) / zoom, (cy - orgY) / zoom).
using View = FrameView::View;

// The rectangle first-last put in order: x1 <= x2, y1 <= y2.
Area OrderedRect(const PointClass& first, const PointClass& last);

// The picture of the w x h canvas rectangle with top-left corner (cx, cy): the frame
// pixels under it drawn at canvas scale, nearest neighbour, from the source rectangle
// (Int((cx - orgX) / zoom), Int((cy - orgY) / zoom)) of Int(w / zoom) x Int(h / zoom)
// frame pixels. It starts black, so whatever lies off the frame reads as grey 0. Null
// when w or h is below 1 or the zoom is not positive.
QImage AreaPicture(const QImage& frame, int32_t cx, int32_t cy, int32_t w, int32_t h, const View& v);

// Sum of |grey(test) - grey(ref)| over the pixels (x, y), x = 0, 2, 4 .. <= w - 1 and
// y = 0, 2, 4 .. <= h - 1. A pixel off either picture reads as grey 0.
int64_t SumAbsDiff(const QImage& ref, const QImage& test, int32_t w, int32_t h);

// The s.ShiftSize x s.ShiftSize trials of a w x h area with reference picture `ref`
// around the corner (px, py): AbsSumDiff(sx, sy) gets the sum SumAbsDiff gives for the
// area picture at (px + sx - HalfShiftSize, py + sy - HalfShiftSize), but measured
// straight from the frame's grey levels, then FindMinimum runs.
void CorrTwoAreas(TrackingState& s, const QImage& ref, int32_t w, int32_t h, const QImage& frame, int32_t px,
                  int32_t py, const View& v);

// CorrMinX, CorrMinY := the trial with the smallest sum, whatever its size; among equal
// sums the first in the order sx (outer), sy (inner) wins.
void FindMinimum(TrackingState& s);

// What one area's search in a frame gives.
struct AreaMatch {
    bool measured = false;  // false: no reference picture of the rectangle's size, or zoom <= 0
    int32_t w = 0, h = 0;   // the rectangle's size
    int32_t x = 0, y = 0;   // the new corner
    // The corner finer than a pixel: the vertex of the parabola through the best trial's
    // sum and its two neighbours', in x and in y, with each axis's sharpness (how much
    // larger the neighbours' mean sum is than the best, as a share of it: 0 flat, 1 a
    // perfect match among distinct neighbours). Only at zoom 1, where trials lie a frame
    // pixel apart, and with the best trial inside the trials' range.
    bool refined = false;
    double subX = 0, subY = 0;
    double sharpnessX = 0, sharpnessY = 0;
};

// Whether MatchArea measures an area of rectangle r with reference picture `ref`: the
// picture is of the rectangle's size and the zoom positive.
bool Measurable(const QImage& ref, const Area& r, const View& v);

// The vertex of the parabola through (-1, left), (0, centre), (1, right) and the
// sharpness of the minimum there; false when the centre is not the least of the three.
bool ParabolaMinimum(double left, double centre, double right, double* offset, double* sharpness);
// One area's search: 9 x 9 trials around its corner (px, py) of the frame before, for
// the rectangle r and its reference picture. Leaves the trials' sums and the best shift
// in s, and the new corner in s.NewOx1, s.NewOy1 too.
// `betweenPixels` matches the whole reference between pixels for the refined corner (as
// dear as the search itself); without it the parabola's vertex stands, for a run that
// keeps no refined values.
AreaMatch MatchArea(TrackingState& s, const QImage& ref, const Area& r, int32_t px, int32_t py, const QImage& frame,
                    const View& v, bool betweenPixels = true);

// The area picture of MatchArea's last trial from the corner (px, py) for the rectangle r,
// as the thumbnail shows it.
QImage LastTrialPicture(const QImage& frame, const Area& r, int32_t px, int32_t py, const View& v);

// The canvas rectangle under every trial of MatchArea from the corner (px, py) for the
// rectangle r, the last trial's picture included, with a pixel to spare on each side:
// where the frame is drawn unzoomed at the canvas origin, all of the frame that search reads.
QRect SearchRegion(const Area& r, int32_t px, int32_t py);

// The frame pixels every trial of MatchArea from the corner (px, py) reads for the
// rectangle r, the last trial's picture included, with a pixel to spare on each side,
// wherever the view puts the frame on the canvas.
QRect SearchRegionOnFrame(const Area& r, int32_t px, int32_t py, const View& v);

} // namespace Areas
