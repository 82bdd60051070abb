// The overlay of the tracking mode in force, one drawing for the canvas's paint and for a
// run's handed-over frames (see tracking_overlay.h).
#include "tracking/tracking_overlay.h"

#include "analysis/frame_view.h"
#include "analysis/marker.h"
#include "platform/numbers.h"
#include "run/areas_store.h"
#include "run/borders_store.h"
#include "run/dots_store.h"
#include "run/marker_store.h"
#include "state/init.h"

namespace TrackingOverlay {

void Draw(Graphics& g, const TrackingState& st, const CurveDrawing& curve)
{
    switch (Init::TrackMode) {
    case 1:
        if (Init::DotType == 1) {
            const int32_t r = Int(Init::SearchSizeDot / 2.0);
            g.DrawRect(st.Cx - r, st.Cy - r, Init::SearchSizeDot, Init::SearchSizeDot);
            DotsStore::PlotDots(st, g);
        } else if (Init::DotType == 2) {
            AreasStore::PlotCorrAreas(st, g);
        }
        break;
    case 2:
        if (Init::BorderType != 1)
            break;
        if ((Init::ScanBorderType == 1 || Init::ScanBorderType == 2) && Init::HistoMode == 1) {
            BordersStore::PlotSelectedArea(st, g);
            BordersStore::PlotScanBorder(st, g);
        } else if (Init::ScanBorderType == 3) {
            // The curve's drawing is its scan of the frame shown; while it is not ready to
            // go, the last scan stored is drawn instead.
            if (st.Selecting)
                curve(g);
            if (st.ReadyGo)
                curve(g);
            else
                BordersStore::PlotScanBorder(st, g);
        }
        break;
    case 3:
        Marker::PlotLedArea(g, Init::LedArea ? *Init::LedArea : Area{});
        break;
    case 4:
        DrawMarkCursor(g, st, st.Cx, st.Cy, st.PositionMark);
        break;
    default:
        break;
    }
    DrawCalibScale(g);
}

void DrawMarkCursor(Graphics& g, const TrackingState& st, int32_t x, int32_t y, int32_t mode)
{
    auto figure = [&g](int32_t fx, int32_t fy) {
        g.DrawOval(fx - 5, fy - 5, 10, 10);
        g.DrawLine(fx - 8, fy, fx + 8, fy);
        g.DrawLine(fx, fy - 8, fx, fy + 8);
    };
    g.ForeColor = RGB(255, 0, 0);
    figure(x, y);
    if (mode == 2) {
        figure(st.MarkX, st.MarkY);
        g.DrawLine(x, y, st.MarkX, st.MarkY);
    } else if (mode == 3) {
        figure(st.MarkX, st.MarkY);
        figure(st.Mark2X, st.Mark2Y);
        g.DrawLine(st.Mark2X, st.Mark2Y, st.MarkX, st.MarkY);
    }
    g.ForeColor = RGB(0, 0, 0);
}

void DrawCalibScale(Graphics& g)
{
    // The bar reads the calibration but never writes it: an uncalibrated view shows a
    // 50-pixel bar without pretending that 50 pixels were measured.
    const FrameView::ScaleBar bar = FrameView::KeptClearOf(
        g,
        FrameView::CalibScaleBar(Init::Calibrated, Init::CalibPixels, Init::CalibMillimeters, Init::OrgXCalib,
                                 Init::OrgYCalib, Init::Zoom, Init::FrameOrgX, Init::FrameOrgY),
        Init::CalibHorizontal, MarkerStore::CountRegion());
    FrameView::DrawScaleBar(g, bar, Init::CalibHorizontal);
}

} // namespace TrackingOverlay
