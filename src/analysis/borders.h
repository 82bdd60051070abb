#pragma once
// Straight borders: the scan of vertical columns across the border selection and the
// prefill of the border table. Pure code on the selection copy; the tracking window's
// adapter (tracking/borders_store.h) stores the points and draws the overlay.
#include "analysis/frame_view.h"
#include "analysis/tracking_state.h"

#include <QImage>
#include <QRect>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace Borders {

// Highest point (or curved scan-line) number the border table holds.
inline constexpr int32_t kMaxPoint = 720;

// What the scans call back into the window. An empty hook is skipped, except
// selectArea, which falls back to the plain selection copy (Histogram::SelectArea).
struct ScanHooks {
    // Repaints the canvas after a column scan.
    std::function<void()> repaint;
    // Copies a canvas rectangle of the current frame into SelectedPicture.
    std::function<void(int32_t x1, int32_t y1, int32_t x2, int32_t y2)> selectArea;
    // Fits and draws the histogram after a curved scan line was counted into it.
    std::function<void()> histogramCounted;
    // Whether a drawing of the curve stores what its scan lines find under st.CurrFrameNr.
    // Only a run's scan of a frame and an edit of the curve store; a repaint (hover, step,
    // replay) draws the scan and leaves the tracked data alone.
    bool store = false;
};

// Grey level 0..100 of a pixel of a picture; outside it (or with no picture) 0, as a
// read outside a canvas gives black.
int GreyAt(const QImage& img, int x, int y);

// Distance between scan columns: width / steps, at least 1.0. A step count of 0 counts
// as 1, so the step is always finite.
double ColumnStep(int32_t width, int32_t steps);
// Pixels averaged per row (the store's NrScanPixels); below 1 counts as 1.
int32_t ScanPixels(int32_t nrScanPixels);

// Where the selection copy lies on the canvas, and how many pixels a row averages.
struct Placement {
    int32_t left = 0, top = 0;  // the canvas point of the copy's pixel (0, 0)
    int32_t scanPixels = 1;
};
// A border point in canvas pixels.
struct ColumnPoint {
    int32_t x = 0, y = 0;
    bool operator==(const ColumnPoint&) const = default;
};
// The same point finer than a pixel: where the column's profile (the rows' grey levels as
// the scan reads them, each taken at the middle of its whole grey level), smoothed over
// three rows, crosses the threshold next to the point (SmoothedCrossing), and that
// profile's slope there (grey levels per pixel) as its contrast. Canvas pixels, row r's
// centre at r. NaN y where the column has no crossing.
struct RefinedPoint {
    double y = 0;
    double contrast = 0;
};
struct ColumnPoints {
    bool scanned = false;  // false: st.S is not on a picture
    // One per column, numbered from 1 left to right (at most kMaxPoint); a column without
    // a crossing gets y NotFoundY(place.top).
    std::vector<ColumnPoint> points;
    std::vector<RefinedPoint> refined;   // one per point
};
// Where a scan's profile crosses threshold t between the value before the crossing
// (`before`, at position 0) and the value past it (`past`, at position 1): the crossing's
// position within 0..1 by straight-line interpolation. Each value is a mean of whole grey
// levels, so each stands for a level half a grey level higher.
double CrossingAt(double before, double past, int32_t t);
// Where the profile, each row's value taken as the mean of the three rows around it, crosses
// threshold t in the sense of the whole-pixel crossing: `p` holds the profile (means of
// whole grey levels) at scan positions -2..3, as the scan runs, position 0 the row before
// the whole-pixel crossing and 1 the row past it. The mean of three rows has a third of
// one row's noise variance and, being symmetric, keeps the crossing of an edge whose two
// sides the threshold lies halfway between where the edge is: at one pixel a row and
// noise of 3 grey levels, 0.10-0.13 px RMS in place of 0.12-0.18 at blurs of 1-1.6 px.
// Of the smoothed crossings between positions -1 and 2, the one nearest the straight
// crossing between positions 0 and 1 (CrossingAt); that one itself, with the slope between
// the two rows, where the smoothed profile does not cross there.
struct Crossing {
    double at = 0;      // position, 0 at the row before the whole-pixel crossing
    double slope = 0;   // grey levels per pixel, above 0
};
Crossing SmoothedCrossing(const std::array<double, 6>& p, int32_t t);
// The same on samples that lie unevenly along the scan (a slanting scan line's pixels):
// `s` holds each sample's position in pixels, rising as the scan runs, and each smoothed
// sample lies at the mean of its three rows' positions, where a straight profile takes
// its mean value. `at` is then a position on that scale and `slope` grey levels per pixel.
// With s = -2..3 it is SmoothedCrossing.
Crossing SmoothedCrossingAt(const std::array<double, 6>& s, const std::array<double, 6>& p, int32_t t);
// The y a column without a crossing is stored with: five pixels above the selection's
// top, where no crossing can lie.
int32_t NotFoundY(int32_t selTop);
// Whether a stored border point was not found: y -1 from the curved scan
// (Bezier::kNotFoundY), or NotFoundY of the selection's top from the column scan.
bool PointNotFound(int32_t y, int32_t selTop);
// The border table's components (x, y) of each point a scan of `scanBorderType` stores
// per scan line, in drawing order: one straight border (0, 1); two, sharing their column,
// (0, 1) and (0, 2); a curve's two points (0, 1) and (2, 3). None for another type.
struct PointColumns {
    int x, y;
};
std::vector<PointColumns> PointColumnsOf(int32_t scanBorderType);
// One pass over the columns of the selection copy (st.S, st.SelW wide, columns
// st.BorderStepSize apart) between firstRow and lastRow, upwards for direction 1,
// downwards for 2, looking for the row where the grey level crosses st.ThresholdScan in
// the direction st.LightToDark names.
ColumnPoints ScanColumns(const TrackingState& st, const Placement& place, int32_t firstRow, int32_t lastRow,
                         int32_t direction);

// The scans of one frame for the straight types 1 and 2 as the run and the test button
// do them: st.S is taken on the selection copy and BorderStepSize set; `columnScan` runs
// one column pass (firstRow, lastRow, component, direction). True when the type is one of
// the two and the copy exists: then the border data exist.
bool ScanStraightFrame(TrackingState& st, int32_t scanBorderType, int32_t nrBorderSteps,
                       const std::function<void(int32_t, int32_t, int32_t, int32_t)>& columnScan);

// The frame pixels the straight scans of a frame read: those of the selection copy of the
// rectangle (left, top)-(right, bottom) that the frame's fetch renews, the frame drawn on
// the canvas as `view` says.
QRect ScanRegion(const FrameView::View& view, int32_t left, int32_t top, int32_t right, int32_t bottom);

// What the border table's components 1 and 2 are prefilled with for a selection `height`
// high, by polarity and type; none for curved borders (type 3), whose components hold
// their points.
std::optional<int32_t> PrefillValue(int32_t scanBorderType, bool lightToDark, int32_t height);

// Captions of the polarity and direction buttons; UpOrDownCaption is empty for a type
// that leaves the caption alone.
QString LightToDarkCaption(bool lightToDark);
QString UpOrDownCaption(int32_t scanBorderType, int32_t upOrDown);

} // namespace Borders
