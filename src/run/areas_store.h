#pragma once
// The area mode's side of the shared store: the rectangles, reference pictures, sizes and
// corners of the areas, read for the block matching of analysis/areas and written with
// what it finds. Needs no shown window.
#include "analysis/areas.h"
#include "analysis/tracking_state.h"
#include "platform/graphics.h"
#include "run/run_steps.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <cstdint>
#include <vector>

namespace AreasStore {

// Areas 1..n that the tables can hold: the store's count bounded by the tables.
int32_t AreasInUse();

// Puts the rectangle FirstClick-LastClick in order (x1 <= x2, y1 <= y2) and stores it as
// the rectangle of area s.CurrArea. Nothing happens for a number outside the tables.
void SaveCoordinates(const TrackingState& s);

// Measures the shared test picture as it stands against the reference picture of area
// s.CurrArea and stores the sum as AbsSumDiff(sx, sy).
void CalcAbsDiff(TrackingState& s, int32_t sx, int32_t sy);

// Areas::CorrTwoAreas for area s.CurrArea, with its stored size and reference picture.
void CorrTwoAreas(TrackingState& s, const QImage& frame, int32_t px, int32_t py, const Areas::View& v);

// One area's step of a run, in frame s.CurrFrameNr: size from its rectangle, search from
// its corner of the frame before (from the rectangle in the start frame), the new corner
// into the position buffers and, with `trialPicture`, the last trial into the shared test
// picture. Returns false, changing nothing of the area, when it has no reference picture
// of its rectangle's size (for example areas read from a file) or the zoom is not
// positive (see Measurable). Sets s.CurrArea to i. The view, the start frame and whether
// refined values are kept are those the run took; without them, the store's as they are now.
bool TrackArea(TrackingState& s, int32_t i, const QImage& frame, const RunSteps::Areas& taken,
               bool trialPicture = true);
bool TrackArea(TrackingState& s, int32_t i, const QImage& frame, const Areas::View& v);
// Whether TrackArea measures area i with the view the run took.
bool Measurable(int32_t i, const RunSteps::Areas& taken);

// Where area i's search in frame f starts: its corner of the frame before, or in the run's
// start frame `startFrame` the corner of its rectangle.
QPoint SearchCorner(int32_t i, int32_t f, int32_t startFrame);

// The canvas rectangles the searches of every area in use will read in frame
// s.CurrFrameNr (Areas::SearchRegion from each one's SearchCorner), known before that
// frame is.
std::vector<QRect> SearchRegions(const TrackingState& s, const RunSteps::Areas& taken);
// The same as frame pixels, at the run's zoom and frame origin
// (Areas::SearchRegionOnFrame): what the searches read of the frame however it is drawn.
std::vector<QRect> SearchRegionsOnFrame(const TrackingState& s, const RunSteps::Areas& taken);

// Every area in use, in rising order; s.CurrArea is left at the number of areas, so that a
// new area drawn afterwards is numbered after the last one.
void TrackAllAreas(TrackingState& s, const QImage& frame, const Areas::View& v);

// The rectangles of frame s.CurrFrameNr with their numbers (when the store says so), and a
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

} // namespace AreasStore
