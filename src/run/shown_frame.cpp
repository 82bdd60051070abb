#include "run/shown_frame.h"

#include "analysis/frame_view.h"
#include "state/init.h"

namespace ShownFrame {

namespace {

QImage keep(QImage flipped, bool* noMemory)
{
    if (flipped.isNull() && Init::FrameSizeX > 0 && Init::FrameSizeY > 0)
        *noMemory = true;
    Init::FlippedPict = flipped;
    return flipped;
}

} // namespace

QImage FlippedHorizontal(const QImage& p, bool* noMemory)
{
    return keep(FrameView::FlipHorizontal(p, Init::FrameSizeX, Init::FrameSizeY, Init::HorizFlipType,
                                          Init::FlipFrameHeight),
                noMemory);
}

QImage FlippedVertical(const QImage& p, bool* noMemory)
{
    return keep(FrameView::FlipVertical(p, Init::FrameSizeX, Init::FrameSizeY), noMemory);
}

QImage Of(QImage picture, bool* noMemory)
{
    if (picture.isNull() && Init::FrameSizeX > 0 && Init::FrameSizeY > 0) {
        picture = QImage(Init::FrameSizeX, Init::FrameSizeY, QImage::Format_RGB32);
        picture.fill(qRgb(0, 0, 0));
    }
    if (Init::FlipPictureHoriz)
        picture = FlippedHorizontal(picture, noMemory);
    if (Init::FlipPictureVert)
        picture = FlippedVertical(picture, noMemory);
    return picture;
}

} // namespace ShownFrame
