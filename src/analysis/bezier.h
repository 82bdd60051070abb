#pragma once
// Curved borders: a chain of nodes joined by cubic Bezier segments, scan lines placed
// across the chain at equal steps of arc length, and the search for the border crossing
// on each half of every scan line. Drawing the curve is what scans the frame: every
// drawing finds the crossings of the frame shown, which the tracking window's adapter
// (tracking/bezier_store.h) stores under st.CurrFrameNr.
//
// Everything draws on the Graphics it is given (the window's PlotTarget); a curve given no
// valid surface is neither drawn nor scanned.
#include "analysis/borders.h"
#include "analysis/frame_view.h"
#include "analysis/tracking_state.h"
#include "platform/color.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace Bezier {

// What a scan of the curve reads besides the curve and its working state: the frame the
// selection copies are drawn from, where it lies on the canvas, the scan-line count and
// the colour of a point found.
struct Scene {
    const QImage* frame = nullptr;
    FrameView::View view;
    int32_t borderSteps = 0;
    Color markerColor;
};

// The bounding box of a half line.
struct Box {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// A value a scan stores: component `component` of scan line n (0, 1: x, y of side A;
// 2, 3: x, y of side B).
struct StoredValue {
    int32_t n = 0, component = 0, value = 0;
    bool operator==(const StoredValue&) const = default;
};

// A side's point finer than a pixel (side 0 A, 1 B of scan line n): its distance from the
// whole point the scan found (the pixel itself, not the stored corner of its mark), in
// canvas pixels, and the profile's slope there.
struct RefinedSide {
    int32_t n = 0, side = 0;
    double dx = 0, dy = 0, contrast = 0;
};

// What a scan found, for the caller to keep.
struct ScanResults {
    std::vector<StoredValue> stored;        // in the order found; only when the hooks store
    std::vector<RefinedSide> refined;       // after the line's stored values; only when the hooks store
    std::array<int64_t, 101> darkness{};    // darkness (100 - grey) of the sampled points, counted
    bool newHistogram = false;              // the histogram starts anew (bins 1..100; bin 0 only grows)
    bool counted = false;                   // at least one scan line was counted
    bool boxed = false;                     // a half line was sampled: box is its bounding box
    Box box;                                // of the half sampled last
};

// One call's scan: its inputs, what it calls back, and what it finds.
struct CurveScan {
    Scene scene;
    Borders::ScanHooks hooks;
    ScanResults results;
};

inline constexpr int32_t kMaxNodes = 20;
// Half length of a scan line as drawn: the line buffers hold 1000 points per half.
inline constexpr int32_t kMinHalfLength = 5;
inline constexpr int32_t kMaxHalfLength = 998;
// Last row of the line buffers.
inline constexpr int32_t kLineRows = 1000;

// One coordinate of the cubic at t, from its four control coordinates.
int32_t CurveCoord(int32_t c0, int32_t c1, int32_t c2, int32_t c3, double t);
// The point of segment k (node k to node k + 1) at t.
QPoint SegmentPoint(const TrackingState& st, int32_t k, double t);
// The parameter values every pass visits: 0.001 stepped by 0.001 while <= 1.0.
const std::vector<double>& SampleParameters();

// Node table. Insertion refuses a node beyond the table (returns false).
bool InsertNewNode(TrackingState& st, int32_t x, int32_t y);
void DeleteNode(TrackingState& st);
// Toggles the lock of st.CurrNode; false when no node is under the pointer.
bool LockUnlockNode(TrackingState& st);
// After point `part` of node n moved (1 the node from (oldX, oldY), 2 the first handle,
// 3 the second), brings the rest of the node in line.
void CalcTheOtherHandle(TrackingState& st, int32_t n, int32_t part, int32_t oldX, int32_t oldY);

// Measured length of the chain: the rounded distances between successive samples.
int32_t CurveLength(const TrackingState& st);
// Arc length between scan lines; a step count of 0 counts as 1.
int32_t ArcStep(int32_t length, int32_t steps);

struct ScanLinePlace {
    int32_t x1, y1;  // the sample that triggered it
    int32_t x2, y2;  // the scan line's centre, 0.05 further on in t
    // The direction of the curve at the centre, as st.NewAngle holds it (degrees, from the
    // centre back along the curve, counter-clockwise with y up): from the cubic's own
    // tangent there, so the line stands normal to the curve. The chord from the sample to
    // the centre, both whole pixels a few pixels apart, would tilt it by up to 10 degrees.
    double angle = 0;
};
// Where the scan lines fall along the chain for an arc step; at most maxLines.
std::vector<ScanLinePlace> PlaceScanLines(const TrackingState& st, int32_t step, int32_t maxLines);

// Half length actually drawn: LengthHandleCurvedBorder held within 5..998.
int32_t HalfLength(const TrackingState& st);
void CalcAngle(TrackingState& st, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// Ends of the two halves of the scan line centred at (xc, yc), from st.NewAngle:
// side A to the right of the direction of travel, side B to the left.
void HalfLineEnds(const TrackingState& st, int32_t xc, int32_t yc, QPoint* endA, QPoint* endB);

// Rasterises (x1, y1)-(x2, y2) into st.XLineBuf; note the argument order, both x first.
void CalcBufLine(TrackingState& st, int32_t x1, int32_t x2, int32_t y1, int32_t y2);
// Samples the darkness along one half (side 1 = A, 2 = B) into XHistoBufA / XHistoBufB.
void FindHistoPixels(TrackingState& st, int32_t side, int32_t xc, int32_t yc, int32_t xe, int32_t ye, CurveScan& scan);
// Finds, marks and (into scan.results) stores the crossing on the half sampled last; true
// when found. With store, a half without a crossing is stored as not found: the outer end
// of the half line (less 2, as a crossing is stored) with y kNotFoundY, so nothing of an
// earlier scan stays under this frame's number.
bool ScanSingleCurvedBorderV2(TrackingState& st, Graphics& g, int32_t side, int32_t n, int32_t direction, bool store,
                              CurveScan& scan);
// The y of a curved-border point that was not found.
inline constexpr int32_t kNotFoundY = -1;

// The half line a side's buffer holds the pixels of: from its centre to its end, whole
// canvas pixels, the buffer's point v being the line's (v)th pixel after the centre; with
// `source` (one per point), only the points whose source is a pixel of the frame (>= 0)
// are read, the others (left white or off the copy) being no evidence of an edge.
struct HalfLine {
    QPoint centre, end;
    const std::vector<int64_t>* source = nullptr;
    // The grey level (0..100) of canvas pixel (x, y) as the half's selection copy takes it
    // from the frame, or -1 where the copy holds no pixel of the frame there. With it the
    // profile is read along the line itself, between pixels; without it (or where that
    // reading would leave the copy) on the half's own pixels.
    std::function<int(int32_t x, int32_t y)> grey;
};
// Where the profile of a half line (darkness 100 - grey in column 3 of X, points 1..count)
// crosses the threshold next to the crossing the scan found between point `hit` and point
// hit + step (step 1 scanning outwards, -1 inwards): each point's position is its
// projection on the half line, the profile (as grey levels) is read at those positions,
// smoothed over three points where three points either side are pixels of the frame
// (Borders::SmoothedCrossingAt), else between the two points alone. With line.grey the
// profile is read on the line itself instead, at even steps of a quarter pixel, each
// sample the mean of three points (on the line and half a pixel to either side), each
// bilinear between the four pixels around it; smoothed over three pixels' length, the
// crossing taken on that nearest the straight crossing between the two points; where
// those samples would need a pixel the copy does not hold, as without it. The
// refined point lies on the half line; side and n are left 0. Nothing where the two
// points around the crossing are not both the frame's pixels or the line has no length.
std::optional<RefinedSide> RefineCrossing(const Table2<int32_t>& X, int32_t count, int32_t hit, int32_t step,
                                          const HalfLine& line, int32_t threshold);
// The same in a run's room, which the scans of frame after frame reuse.
std::optional<RefinedSide> RefineCrossing(const Table2<int32_t>& X, int32_t count, int32_t hit, int32_t step,
                                          const HalfLine& line, int32_t threshold, RefineScratch& scratch);

// One scan line: draws it, samples, counts the histogram, scans both sides.
void DrawHandles(TrackingState& st, Graphics& g, int32_t x1, int32_t y1, int32_t x2, int32_t y2, CurveScan& scan);
// Nodes as squares, handles as ovals joined to their node; filled while locked.
void DrawNodes(const TrackingState& st, Graphics& g);
// A drawing counts a histogram of its own (scan.results.newHistogram).
void PlotBezierCurve(TrackingState& st, Graphics& g, CurveScan& scan);
void PlotBezierMain(TrackingState& st, Graphics& g, CurveScan& scan);
// What PlotBezierMain on g scans and stores, without drawing anything: a run's scan of a
// frame that the window may never show. Scans only when g is a valid surface, as the
// drawing does.
void ScanBezier(TrackingState& st, const Graphics& g, CurveScan& scan);

// The frame pixels a scan of the curve (ScanBezier, PlotBezierMain) reads in a frame: the
// selection copies of its scan lines' halves, each with a pixel to spare. Made from the
// curve and the scene alone, so they are known before the frame is; what it computes is
// kept in st.CurveGeometry for the scans that follow, and nothing else of st changes.
std::vector<QRect> ScanRegions(TrackingState& st, const Scene& scene);

// What a drawing computes from the nodes alone (samples, scan lines, their pixels), kept in
// st.CurveGeometry and made again only when the nodes, the step count, the half length,
// the zoom, the frame origin or the frame picture's size change.
struct CurveGeometry;

} // namespace Bezier
