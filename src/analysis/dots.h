#pragma once
// Dark dots on the tracking canvas: found by a grey threshold and the centroid of the
// pixels below it, tracked from frame to frame, drawn as numbered crosses and deleted
// under the pointer.
//
// Every search reads the canvas as drawn (the frame at the zoom and frame origin plus
// whatever was painted over it). The functions here take the picture and the positions
// and return what they found; the tracking window's adapter (tracking/dots_store.h)
// reads and writes the tracked data.
#include "platform/color.h"
#include "platform/graphics.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <cstdint>
#include <utility>
#include <vector>

namespace Dots {

// Half side r of the search square (2r + 1 pixels a side): Int(size / 2.0). A negative
// size gives a negative r, and with it a square without pixels.
int32_t HalfSize(int32_t searchSize);

// The dot's position finer than a pixel: the centroid of its pixels (those the search
// takes) each weighted by how far its grey lies below the threshold, so that a pixel at
// the threshold weighs nothing and the position moves smoothly as the dot crosses the
// pixel grid. The threshold comes from the square's own grey levels (halfway from its
// darkest pixel to its mean), which stand for the background. Computed from the grey
// levels the search reads; canvas pixels, pixel (x, y)'s centre at (x, y).
struct SubPixel {
    bool found = false;
    double x = 0, y = 0;
    int64_t pixels = 0;    // the dot's pixels
    double contrast = 0;   // the square's mean grey less the dot pixels' mean grey
};

struct Search {
    bool found = false;    // at least one dot pixel
    int32_t x = 0, y = 0;  // centroid, canvas pixels (only when found)
    int64_t pixels = 0;    // dot pixels, painted black
    int32_t threshold = 0;
    SubPixel sub;          // the tracking search's only
};

// The click search around (cx, cy): threshold a quarter of the way from the darkest
// non-black pixel to the lightest pixel of the square.
Search SearchAtClick(Graphics& canvas, int32_t cx, int32_t cy, int32_t r);
// The same on `picture`, the canvas as drawn, which it only reads: for a click that is
// the only search on its picture, where nothing needs the dot pixels painted.
Search SearchAtClick(const QImage& picture, int32_t cx, int32_t cy, int32_t r);
// The tracking search around (cx, cy): threshold halfway from the darkest non-black
// pixel to the mean grey of the whole square (black pixels included in the mean).
Search SearchTracked(Graphics& canvas, int32_t cx, int32_t cy, int32_t r);

// Room for the grey levels of one search square, kept by a run from search to search so
// that a frame's searches allocate nothing.
struct Scratch {
    std::vector<uint8_t> greys;
    std::vector<uint8_t> taken;   // the greys of the squares a frame's searches took pixels in
    std::vector<uint16_t> columns;   // each pixel's column, then its row, in the last square's size
    // Where the taken squares lie: for each cell of the picture, the squares over it.
    std::vector<int32_t> cellFirst;   // by cell: its last link, -1 for none
    std::vector<std::pair<int32_t, int32_t>> cellLinks;   // a square, and the cell's link before
    std::vector<int32_t> visited;     // by square: the search that applied it last
};
Search SearchTracked(Graphics& canvas, int32_t cx, int32_t cy, int32_t r, Scratch& scratch);

// The click at canvas (cx, cy): the click search, and when it finds a dot, its cross with
// arms of r drawn with the canvas's current pen.
Search FindDotAt(Graphics& canvas, int32_t cx, int32_t cy, int32_t r);

// What one frame of a run needs: where each dot stood in the frame before, in stored
// units (canvas pixels divided by the zoom; before[n] for dot n, before[0] unused, an x of
// 0 or less: no position), the zoom, the search size, and whether the frame comes after
// the run's first.
struct DotStep {
    std::vector<QPoint> before;
    double zoom = 1.0;
    int32_t searchSize = 0;
    bool afterFirst = false;
};
// A dot's refined position in stored units (the frame's pixels, pixel (x, y)'s centre at
// (x, y)) beside the whole-pixel update of the same step.
struct RefinedUpdate {
    int32_t n = 0;
    double x = 0, y = 0;
    int64_t pixels = 0;
    double contrast = 0;
};
// What a run carries from frame to frame: the dots it has lost (not found in a frame after
// its first), and the search scratch; and the refined positions of the last step's dots
// found (one per update that is not "not found", in the same order).
struct RunDots {
    std::vector<bool> lost;
    Scratch scratch;
    std::vector<RefinedUpdate> refined;
};
// A value to store for dot n in the frame searched; (0, 0) is "not found".
struct DotUpdate {
    int32_t n = 0;
    int32_t x = 0, y = 0;
    bool operator==(const DotUpdate&) const = default;
};

// The stored position of a dot centred on canvas point (cx, cy) at `zoom`: the canvas point
// over the zoom, whole, rounded down (a point left of or above the canvas keeps its sign,
// never becoming 0). An x of 0 means "no position", so a dot found on the canvas's first
// columns, whose x would round to 0, is stored at x 1: within the one unit the stored
// positions are whole to, and never read as not found.
QPoint StoredDot(double cx, double cy, double zoom);

// One frame of a run: every dot with a position in the frame before is searched around
// it (the tracking search) and, when found, updated to its new place. A run leaves
// nothing of an earlier run or file in the frames after its first: a dot it does not find
// there is updated to not found and joins run.lost, and a lost dot is updated to not
// found in every later frame, as a fresh buffer would hold it. In the first frame, and for
// a dot the run has not lost, a dot without a position in the frame before is not updated:
// a click places a dot in one frame only. A dot the frame before puts left of the canvas
// (an x below 0: a view shifted after it was tracked) cannot be searched for: it is lost,
// in the first frame too. Updates come in rising dot order.
//
// On a canvas each search paints the pixels it takes black, so a later square sees them as
// grey 0 and never takes them again.
std::vector<DotUpdate> TrackDots(Graphics& canvas, const DotStep& step, RunDots& run);
// The same on `picture`, the frame as drawn on the canvas, which it never writes: the
// pixels each search takes are kept beside it and read black by the later squares of the
// step, as if painted. So the picture can be the decoded frame itself.
std::vector<DotUpdate> TrackDots(const QImage& picture, const DotStep& step, RunDots& run);

// The canvas squares TrackDots reads for `step`, one per dot it searches (they may
// overlap), before clipping to the picture: all that a frame's dots step depends on.
std::vector<QRect> SearchSquares(const DotStep& step);

struct DotStyle {
    Color color;
    int32_t thickness = 1;
    bool numbers = false;  // each cross's number, up and to the right
};
// Crosses with arms of r at the stored positions (stored[n] for dot n) times the zoom;
// a dot with x 0 has no position and is not drawn.
void PlotDots(Graphics& g, const std::vector<QPoint>& stored, double zoom, int32_t r, const DotStyle& style);

struct Deletion {
    int32_t hits = 0;      // crosses inside the square around the pointer (one beep each)
    int32_t deleted = 0;   // the highest-numbered of them, 0 when none
};
// The crosses of the stored positions (times the zoom) that lie strictly inside the
// square of half side r around canvas (cx, cy).
Deletion DotUnder(const std::vector<QPoint>& stored, double zoom, int32_t cx, int32_t cy, int32_t r);

} // namespace Dots
