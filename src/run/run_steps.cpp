/*
 * Copies the store's view, frame size, flip, dot, area, border and marker settings into one Steps
 * value, and writes such a value back. OfStore reads each field from Init. KeepInStore compares
 * each written-back field with the store and assigns only those that differ. It gives the marker
 * box a new shared Area only when a corner differs.
 */
#include "run/run_steps.h"

#include "state/init.h"

namespace RunSteps {

Steps OfStore()
{
    Steps s;
    s.view = FrameView::View{Init::Zoom, Init::FrameOrgX, Init::FrameOrgY};
    s.frameW = Init::FrameSizeX;
    s.frameH = Init::FrameSizeY;
    s.flipH = Init::FlipPictureHoriz;
    s.flipV = Init::FlipPictureVert;
    s.flipType = Init::HorizFlipType;
    s.flipBand = Init::FlipFrameHeight;
    // The dot search's zoom repeats the view's. KeepInStore writes back only view.zoom, so a
    // changed dots.zoom never reaches the store.
    s.dots = Dots{Init::Zoom, Init::SearchSizeDot};
    // The areas get the view just built, so areas.view equals s.view here. Their keepRefined and
    // startFrame, frameW, frameH and markerColor are not written back by KeepInStore.
    s.areas = Areas{s.view, Init::KeepRefined, Init::StartTrackNr};
    Border& b = s.border;
    b.borderType = Init::BorderType;
    b.scanType = Init::ScanBorderType;
    b.selLeft = Init::SelLeftX;
    b.selTop = Init::SelTopY;
    b.selRight = Init::SelRightX;
    b.selBot = Init::SelBotY;
    b.steps = Init::NrBorderSteps;
    b.scanPixels = Init::NrScanPixels;
    b.markerColor = Init::BorderMarkerColor;
    // A null LedArea becomes a default Area, so the box is always a value.
    s.marker.box = Init::LedArea ? *Init::LedArea : Area{};
    s.marker.threshold = Init::LedThreshold;
    return s;
}

namespace {

template <typename T>
void keep(T& field, const T& taken)
{
    // Only == is needed of T. An equal field is left unassigned.
    if (!(field == taken))
        field = taken;
}

} // namespace

void KeepInStore(const Steps& s)
{
    keep(Init::Zoom, s.view.zoom);
    keep(Init::FrameOrgX, s.view.orgX);
    keep(Init::FrameOrgY, s.view.orgY);
    keep(Init::FlipPictureHoriz, s.flipH);
    keep(Init::FlipPictureVert, s.flipV);
    keep(Init::HorizFlipType, s.flipType);
    keep(Init::FlipFrameHeight, s.flipBand);
    keep(Init::SearchSizeDot, s.dots.searchSize);
    keep(Init::BorderType, s.border.borderType);
    keep(Init::ScanBorderType, s.border.scanType);
    keep(Init::SelLeftX, s.border.selLeft);
    keep(Init::SelTopY, s.border.selTop);
    keep(Init::SelRightX, s.border.selRight);
    keep(Init::SelBotY, s.border.selBot);
    keep(Init::NrBorderSteps, s.border.steps);
    keep(Init::NrScanPixels, s.border.scanPixels);
    keep(Init::LedThreshold, s.marker.threshold);
    // The null-to-default rule of OfStore applies again. A null LedArea compared with an unchanged
    // default box matches corner by corner, so LedArea stays null.
    const Area box = Init::LedArea ? *Init::LedArea : Area{};
    if (!(box.x1 == s.marker.box.x1 && box.y1 == s.marker.box.y1 && box.x2 == s.marker.box.x2
          && box.y2 == s.marker.box.y2))
        Init::LedArea = std::make_shared<Area>(s.marker.box);
}

} // namespace RunSteps
