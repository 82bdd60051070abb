#pragma once
// The picture a frame view shows, made from the store's flip settings: the tracking
// window, the play-back window and the run all show a frame the same way, so a search
// reads exactly the picture the user sees.
#include "run/run_steps.h"

#include <QImage>

namespace ShownFrame {

// The frame mirrored as the flips ask, kept in Init::FlippedPict too. Null, with
// *noMemory set, when the mirrored copy could not be made.
QImage FlippedHorizontal(const QImage& p, bool* noMemory);
QImage FlippedVertical(const QImage& p, bool* noMemory);

// `decoded`, or black when it could not be had (never a neighbouring frame under this
// frame's number), flipped as the flip boxes ask. *noMemory is set when a flip could not
// be made for want of memory; the caller tells it as it tells things.
QImage Of(QImage decoded, bool* noMemory);
// The same with the frame size and flips a run took.
QImage Of(QImage decoded, const RunSteps::Steps& taken, bool* noMemory);

} // namespace ShownFrame
