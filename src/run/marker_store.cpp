#include "run/marker_store.h"

#include "analysis/marker.h"
#include "state/init.h"

#include <algorithm>

namespace MarkerStore {

void ScanLed(const TrackingState& st, const QImage& canvas)
{
    const Area r = Init::LedArea ? *Init::LedArea : Area{};
    const int32_t count = Marker::CountLitPixels(canvas, r, Init::LedThreshold);
    // The run does not check typed frame numbers; a frame beyond the buffer gets no count
    // and does not claim that a signal exists.
    if (Init::SyncBuffer.set(st.CurrFrameNr, count))
        Init::SyncData = true;
}

namespace {

Marker::Drawing drawing(QSize canvas)
{
    return Marker::Drawing{std::max(canvas.width(), 1), std::max(canvas.height(), 1), Init::FrameSizeX,
                           Init::FrameSizeY, Init::Zoom, Init::FrameOrgX, Init::FrameOrgY};
}

} // namespace

void ScanLedOnFrame(const TrackingState& st, const QImage& frame, QSize canvas)
{
    const Area r = Init::LedArea ? *Init::LedArea : Area{};
    const int32_t count = Marker::CountLitPixelsOnFrame(frame, drawing(canvas), r, Init::LedThreshold);
    if (Init::SyncBuffer.set(st.CurrFrameNr, count))
        Init::SyncData = true;
}

QRect CountRegion()
{
    return Marker::CountRegion(Init::LedArea ? *Init::LedArea : Area{});
}

QRect CountRegionOnFrame()
{
    return Marker::FrameRegion(drawing(QSize()), Init::LedArea ? *Init::LedArea : Area{});
}

} // namespace MarkerStore
