/*
 * Draws the play-back overlays and composes a view or a movie frame from them, reading positions
 * and settings from the shared Init store and the dot, area and border stores, and writing nothing
 * back. The helper background lays down the frame picture or a white rectangle at the frame
 * origin, and dotsAndAreas adds dots and areas; the border selection, border points and scale bar
 * follow. The two compositions differ in order and gating: a movie frame draws its scale bar
 * before the marks, and draws the border marks whenever border data exist, regardless of their
 * switches or BorderType.
 */
#include "playback/playback_overlay.h"

#include "analysis/borders.h"
#include "analysis/dots.h"
#include "analysis/marker.h"
#include "platform/numbers.h"
#include "state/init.h"
#include "run/areas_store.h"
#include "run/borders_store.h"
#include "run/dots_store.h"

#include <algorithm>
#include <cmath>

namespace PlayBackOverlay {

namespace {

constexpr Color kBlack = RGB(0, 0, 0);
constexpr Color kGrey = RGB(180, 180, 180);
constexpr Color kWhite = RGB(255, 255, 255);
constexpr Color kBlue = RGB(0, 0, 255);

// A sum of two stored values that may come from a file: saturated, never overflowing.
int32_t saturate(int64_t v)
{
    // For example, INT32_MAX plus 2 gives INT32_MAX.
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

void background(Graphics& g, const Frame& f)
{
    // With no picture, nothing is drawn, not even the white rectangle, so the surface keeps what
    // it had.
    if (!f.picture)
        return;
    // The zoomed frame size; for example, a width of 640 at zoom 1.5 gives 960.
    const int32_t w = Int(Init::FrameSizeX * Init::Zoom);
    const int32_t h = Int(Init::FrameSizeY * Init::Zoom);
    // A null picture is treated like plotVideo being off, so the frame area still turns white.
    if (f.plotVideo && !f.picture->isNull()) {
        // The whole source frame is scaled into the zoomed rectangle at the frame origin.
        g.DrawPicture(*f.picture, Init::FrameOrgX, Init::FrameOrgY, w, h, 0, 0, Init::FrameSizeX,
                      Init::FrameSizeY);
    } else {
        g.ForeColor = kWhite;
        g.FillRect(Init::FrameOrgX, Init::FrameOrgY, w, h);
    }
}

void dotsAndAreas(Graphics& g, const Frame& f, const Switches& s)
{
    // Without dot data, nothing is drawn; each kind is also skipped when its count is zero.
    if (!Init::DotDataAvailable)
        return;
    if (Init::NumberOfDots > 0)
        PlotDots(g, f.number, s);
    if (Init::TotalNrCorrAreas > 0)
        PlotCorrAreas(g, f.number, s);
}

} // namespace

bool BorderPointNotFound(int32_t y, int32_t selTopY)
{
    return Borders::PointNotFound(y, selTopY);
}

FrameView::ScaleBar ViewScaleBar()
{
    return FrameView::CalibScaleBar(Init::Calibrated, Init::CalibPixels, Init::CalibMillimeters, Init::OrgXCalib,
                                    Init::OrgYCalib, Init::Zoom, Init::FrameOrgX, Init::FrameOrgY);
}

void PlotDots(Graphics& g, int32_t frame, const Switches& s)
{
    DotsStore::PlotDotsOf(g, frame, s.dots, s.dotNumbers);
}

void PlotCorrAreas(Graphics& g, int32_t frame, const Switches& s)
{
    AreasStore::PlotCorrAreasOf(g, frame, s.dots, s.dotNumbers);
}

void PlotSelectedArea(Graphics& g, int32_t upOrDown, bool arrows)
{
    const int32_t L = Init::SelLeftX, R = Init::SelRightX, top = Init::SelTopY;
    // Computed in double so R - L cannot overflow int32 before Int converts it.
    const int32_t w = Int(double(R) - L), h = Int(double(Init::SelBotY) - top);
    g.ForeColor = kBlack;
    g.DrawRect(L, top, w, h);
    g.ForeColor = kGrey;
    // The grey outline lies one pixel outside the black one, so it is 2 pixels wider and taller.
    g.DrawRect(saturate(int64_t(L) - 1), saturate(int64_t(top) - 1), saturate(int64_t(w) + 2),
               saturate(int64_t(h) + 2));
    // The pen is set after the outlines, so it widens only the middle lines and arrows, and it
    // stays set on g.
    g.PenWidth = g.PenHeight = 2;
    if (!Init::PlotBorderArrows)
        return;
    const QString up = QStringLiteral("Up"), down = QStringLiteral("Down");
    switch (Init::ScanBorderType) {
    case 1:
        if (arrows)
            BordersStore::PlotArrowWings(g, upOrDown == 1 ? up : down, Int(top + h / 2.0));
        break;
    // Two borders: for top 100 and h 80, the lines sit at 140 and 142, and the arrows at 120 and
    // 160 point opposite ways.
    case 2: {
        const int32_t m = Int(top + h / 2.0);
        g.ForeColor = kGrey;
        g.DrawLine(L, m, R, m);
        g.ForeColor = kBlack;
        g.DrawLine(L, saturate(int64_t(m) + 2), R, saturate(int64_t(m) + 2));
        g.ForeColor = kGrey;
        if (arrows) {
            const int32_t q1 = Int(top + h / 4.0), q3 = Int(top + (h / 4.0) * 3.0);
            BordersStore::PlotArrowWings(g, upOrDown == 1 ? up : down, q1);
            BordersStore::PlotArrowWings(g, upOrDown == 1 ? down : up, q3);
        }
        break;
    }
    // Other scan types get only the outlines.
    default:
        break;
    }
}

void PlotScanBorder(Graphics& g, int32_t frame)
{
    // A negative count is drawn as zero marks.
    BordersStore::PlotPointsOf(g, frame, std::max(Init::NrScanPixels, 0));
}

void DrawCalibScale(Graphics& g, bool movieCopy)
{
    // The bar is moved clear of the LED count region; when there is no LED area, an empty area is
    // used.
    FrameView::ScaleBar bar = FrameView::KeptClearOf(g, ViewScaleBar(), Init::CalibHorizontal,
                                                     Marker::CountRegion(Init::LedArea ? *Init::LedArea : Area{}));
    const bool calibrated = Init::Calibrated && Init::CalibPixels > 0 && Init::CalibMillimeters > 0.0;
    if (!movieCopy || !calibrated) {
        FrameView::DrawScaleBar(g, bar, Init::CalibHorizontal);
        return;
    }
    // The movie's bar: the millimetres as they are, a tick at every whole millimetre, so a
    // length that is no whole number of millimetres leaves the last tick short of the end.
    const double mm = Init::CalibMillimeters;
    bar.label = Str(mm) + QStringLiteral(" mm");
    bar.divisions = 0;
    FrameView::DrawScaleBar(g, bar, Init::CalibHorizontal);
    // Pixels per millimetre: a length of 200 for 12.5 mm gives 16, with ticks at 16 through 192.
    const double step = bar.length / mm;
    // Ticks closer than a pixel would be one smear, and a loop as long as the millimetre
    // count for nothing.
    if (!(step >= 1.0))
        return;
    const int extent = Init::CalibHorizontal ? g.Width() : g.Height();
    const double start = Init::CalibHorizontal ? bar.x0 : bar.y0;
    int first = 1;
    if (start < 0)
        first = std::max(1, int(std::min(mm, std::floor(-start / step))));
    for (int i = first; i <= mm; ++i) {
        const double pos = start + step * i;
        if (pos > extent + 1.0)
            break;
        const int32_t at = Int(pos);
        // Every tenth millimetre gets a tick of 10 pixels, the others 5.
        const int32_t reach = i % 10 == 0 ? 10 : 5;
        if (Init::CalibHorizontal)
            g.DrawLine(at, saturate(int64_t(bar.y0) + reach), at, bar.y0);
        else
            g.DrawLine(bar.x0, at, saturate(int64_t(bar.x0) + reach), at);
    }
}

void ComposeView(Graphics& g, const Frame& f, const Switches& s)
{
    background(g, f);
    dotsAndAreas(g, f, s);
    // The view draws border marks only for BorderType 1, and the selection only for scan types
    // below 3.
    if (Init::BorderDataAvailable && Init::BorderType == 1) {
        if (s.selectedArea && Init::ScanBorderType < 3)
            PlotSelectedArea(g, f.upOrDown, s.arrows);
        if (s.borderDots)
            PlotScanBorder(g, f.number);
    }
    if (s.calibScale)
        DrawCalibScale(g, false);
}

void ComposeMovieFrame(Graphics& g, const Frame& f, const Switches& s)
{
    background(g, f);
    // Drawn before the marks, so the marks lie over the bar.
    if (s.calibScale)
        DrawCalibScale(g, true);
    dotsAndAreas(g, f, s);
    if (Init::BorderDataAvailable) {
        PlotSelectedArea(g, f.upOrDown, s.arrows);
        PlotScanBorder(g, f.number);
    }
}

} // namespace PlayBackOverlay
