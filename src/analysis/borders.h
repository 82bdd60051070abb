#pragma once
// Straight borders: the scan of vertical columns across the border selection, the
// prefill of the border table, and the overlay of selection, start marks and points.
// Pure code on the selection copy, a drawing surface and the shared store; the tracking
// window calls it and supplies its repaint, its selection copy and its histogram.
#include "analysis/tracking_state.h"

#include <QImage>
#include <QString>
#include <cstdint>
#include <functional>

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
// Pixels averaged per row (Init::NrScanPixels); below 1 counts as 1.
int32_t ScanPixels();

// One pass over the columns of the selection copy between firstRow and lastRow,
// upwards for direction 1, downwards for 2. Stores the points of st.CurrFrameNr into
// Init::BorderBuf (x in component 0, y in `component`), one per column, numbered from 1
// left to right; a column without a crossing gets y Init::SelTopY - 5 (not found). Returns
// how many it stored.
// Needs st.S on the selection copy; without it stores nothing and returns -1.
int32_t ScanColumns(TrackingState& st, int32_t firstRow, int32_t lastRow, int32_t component,
                    int32_t direction, bool store);

// The scans of one frame for the straight types 1 and 2 as the run and the test button
// do them: st.S is taken on the selection copy and BorderStepSize set; `columnScan` runs
// one column pass (the window's ScanSingleBorder, which repaints). With setAvailable,
// Init::BorderDataAvailable is set as a run sets it. Other types scan nothing here.
void ScanStraightFrame(TrackingState& st, bool setAvailable,
                       const std::function<void(int32_t, int32_t, int32_t, int32_t)>& columnScan);

// Prefill of components 1 and 2 of frames 0..Init::NrTrackedFrames, points
// 0..Init::NrBorderSteps, by polarity and type. Curved borders (type 3) keep their data:
// those components hold their points.
void CleanBuffers(const TrackingState& st);

// Captions of the polarity and direction buttons; UpOrDownCaption is empty for a type
// that leaves the caption alone.
QString LightToDarkCaption(bool lightToDark);
QString UpOrDownCaption(int32_t scanBorderType, int32_t upOrDown);

// Overlays, drawn into g (the canvas or the export picture).
void PlotScanBorder(const TrackingState& st, Graphics& g);
void PlotSelectedArea(const TrackingState& st, Graphics& g);
void PlotArrowWings(Graphics& g, const QString& direction, int32_t y);

} // namespace Borders
