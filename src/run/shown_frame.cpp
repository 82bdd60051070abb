/*
 * Builds the picture a frame view shows: a black frame for a missing picture, then the horizontal
 * and vertical mirrors. The one-argument Of takes its settings from the store through OfStore.
 * Each flip result passes through keep, which stores it in Init::FlippedPict.
 */
#include "run/shown_frame.h"

#include "analysis/frame_view.h"
#include "state/init.h"

namespace ShownFrame {

namespace {

QImage keep(QImage flipped, int32_t frameW, int32_t frameH, bool* noMemory)
{
    // A null result counts as a memory failure only for a frame of positive size. noMemory is only
    // ever set to true, never cleared, so the caller starts it false.
    if (flipped.isNull() && frameW > 0 && frameH > 0)
        *noMemory = true;
    Init::FlippedPict = flipped;
    return flipped;
}

} // namespace

QImage FlippedHorizontal(const QImage& p, bool* noMemory)
{
    // Unlike the Of with steps, this reads the frame size and flip settings from the store
    // directly.
    return keep(FrameView::FlipHorizontal(p, Init::FrameSizeX, Init::FrameSizeY, Init::HorizFlipType,
                                          Init::FlipFrameHeight),
                Init::FrameSizeX, Init::FrameSizeY, noMemory);
}

QImage FlippedVertical(const QImage& p, bool* noMemory)
{
    return keep(FrameView::FlipVertical(p, Init::FrameSizeX, Init::FrameSizeY), Init::FrameSizeX, Init::FrameSizeY,
                noMemory);
}

QImage Of(QImage picture, bool* noMemory)
{
    return Of(std::move(picture), RunSteps::OfStore(), noMemory);
}

QImage Of(QImage picture, const RunSteps::Steps& t, bool* noMemory)
{
    // With an unknown size (either side 0), a null picture stays null.
    if (picture.isNull() && t.frameW > 0 && t.frameH > 0) {
        picture = QImage(t.frameW, t.frameH, QImage::Format_RGB32);
        picture.fill(qRgb(0, 0, 0));
    }
    if (t.flipH)
        picture = keep(FrameView::FlipHorizontal(picture, t.frameW, t.frameH, t.flipType, t.flipBand), t.frameW,
                       t.frameH, noMemory);
    // The vertical flip takes the already mirrored picture, so FlippedPict ends as the last flip
    // made. With no flip set, it is left untouched.
    if (t.flipV)
        picture = keep(FrameView::FlipVertical(picture, t.frameW, t.frameH), t.frameW, t.frameH, noMemory);
    return picture;
}

} // namespace ShownFrame
