/*
 * Counts the lit pixels of the marker rectangle for the frame in hand and stores the count in
 * Init::SyncBuffer under that frame number, setting Init::SyncData once a count is stored. ScanLed
 * counts on the drawn canvas with the store's rectangle and threshold. ScanLedOnFrame counts from
 * the frame itself, through a Drawing made from a run's steps or from the store's values now. The
 * CountRegion functions give the rectangle each of these reads.
 */
#include "run/marker_store.h"

#include "analysis/marker.h"
#include "state/init.h"
#include "run/run_steps.h"

#include <algorithm>

namespace MarkerStore {

void ScanLed(const TrackingState& st, const QImage& canvas)
{
    // With no marker rectangle placed, a default Area is counted.
    const Area r = Init::LedArea ? *Init::LedArea : Area{};
    const int32_t count = Marker::CountLitPixels(canvas, r, Init::LedThreshold);
    // The run does not check typed frame numbers; a frame beyond the buffer gets no count
    // and does not claim that a signal exists.
    if (Init::SyncBuffer.set(st.CurrFrameNr, count))
        Init::SyncData = true;
}

namespace {

Marker::Drawing drawing(QSize canvas, const RunSteps::Steps& taken)
{
    // A canvas size below 1 becomes 1; Qt's QSize() is -1 by -1.
    return Marker::Drawing{std::max(canvas.width(), 1), std::max(canvas.height(), 1), taken.frameW,
                           taken.frameH, taken.view.zoom, taken.view.orgX, taken.view.orgY};
}

} // namespace

void ScanLedOnFrame(const TrackingState& st, const QImage& frame, QSize canvas)
{
    ScanLedOnFrame(st, frame, canvas, RunSteps::OfStore());
}

void ScanLedOnFrame(const TrackingState& st, const QImage& frame, QSize canvas, const RunSteps::Steps& taken)
{
    const int32_t count =
        Marker::CountLitPixelsOnFrame(frame, drawing(canvas, taken), taken.marker.box, taken.marker.threshold);
    if (Init::SyncBuffer.set(st.CurrFrameNr, count))
        Init::SyncData = true;
}

QRect CountRegion()
{
    return Marker::CountRegion(Init::LedArea ? *Init::LedArea : Area{});
}

QRect CountRegion(const RunSteps::Marker& taken)
{
    return Marker::CountRegion(taken.box);
}

QRect CountRegionOnFrame(const RunSteps::Steps& taken)
{
    // No canvas size is given here, so the Drawing gets a 1 by 1 canvas.
    return Marker::FrameRegion(drawing(QSize(), taken), taken.marker.box);
}

} // namespace MarkerStore
