#pragma once
// The curved-border mode's side of the shared store: each drawing or scan of the curve
// (analysis/bezier) reads the frame it is given, and the zoom and frame origin, the scan-line count and
// the marker colour from the store, and the adapter writes back what it found: the points
// of st.CurrFrameNr (when the hooks store), the histogram of the scan lines with its mode,
// and the box of the half line sampled last. The histogram and the box are written as the
// scan goes, before each call of the window's hooks, which draw them. Needs no shown
// window: without hooks the selection copy is made from the frame given.
#include "analysis/bezier.h"
#include "analysis/borders.h"
#include "analysis/tracking_state.h"
#include "platform/graphics.h"
#include "run/run_steps.h"

#include <QImage>
#include <QRect>
#include <cstdint>
#include <vector>

namespace BezierStore {

void PlotBezierMain(TrackingState& st, const QImage& frame, Graphics& g, const Borders::ScanHooks& hooks);
// The same with the zoom, frame origin, scan-line count and colour a run took: its
// drawing of the frame scans as its step did.
void PlotBezierMain(TrackingState& st, const QImage& frame, Graphics& g, const Borders::ScanHooks& hooks,
                    const RunSteps::Steps& taken);
void PlotBezierCurve(TrackingState& st, const QImage& frame, Graphics& g, const Borders::ScanHooks& hooks);
// What PlotBezierMain on g scans and stores, without drawing anything: with the zoom,
// frame origin, scan-line count and marker colour a run took, or the store's now.
void ScanBezier(TrackingState& st, const QImage& frame, const Graphics& g, const Borders::ScanHooks& hooks,
                const RunSteps::Steps& taken);
void ScanBezier(TrackingState& st, const QImage& frame, const Graphics& g, const Borders::ScanHooks& hooks);
// The frame pixels a scan of the curve with a run's inputs reads (Bezier::ScanRegions).
std::vector<QRect> ScanRegions(TrackingState& st, const QImage& frame, const RunSteps::Steps& taken);
// One scan line: draws it, samples, counts the histogram, scans both sides.
void DrawHandles(TrackingState& st, const QImage& frame, Graphics& g, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                 const Borders::ScanHooks& hooks);
// Samples the darkness along one half (side 1 = A, 2 = B).
void FindHistoPixels(TrackingState& st, const QImage& frame, int32_t side, int32_t xc, int32_t yc, int32_t xe, int32_t ye,
                     const Borders::ScanHooks& hooks);
// Finds, marks and, with store, stores the crossing on the half sampled last.
bool ScanSingleCurvedBorderV2(TrackingState& st, const QImage& frame, Graphics& g, int32_t side, int32_t n, int32_t direction,
                              bool store);

} // namespace BezierStore
