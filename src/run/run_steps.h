#pragma once
// The step each kind's search takes at every frame of a run, besides the frame and the
// items it follows: sizes, thresholds, zoom, the selection. A run makes them once,
// when it starts, from the store as the windows show it, and hands them to the searches;
// nothing of a run's frames reads them from the store again. So a control changed while a
// run goes on cannot change a search that has begun, and what the run's data files record
// of them is what the run took (RunSteps::KeepInStore).
#include "analysis/frame_view.h"
#include "platform/color.h"
#include "state/records.h"

#include <cstdint>

namespace RunSteps {

struct Dots {
    double zoom = 1.0;
    int32_t searchSize = 15;  // side of the search square, canvas pixels
};

struct Areas {
    FrameView::View view;
    bool keepRefined = true;
    int32_t startFrame = 0;  // where each area's search starts from its rectangle
};

struct Border {
    int32_t borderType = 1;
    int32_t scanType = 1;  // 1 one border, 2 two borders, 3 a curve
    int32_t selLeft = 0, selTop = 0, selRight = 0, selBot = 0;  // canvas pixels
    int32_t steps = 0;       // columns of a straight scan, scan lines of a curve's drawing
    int32_t scanPixels = 1;  // pixels averaged per row
    Color markerColor;       // a curve's scan lines are told apart from the frame by it
};

struct Marker {
    Area box;  // canvas pixels
    int32_t threshold = 0;
};

struct Steps {
    FrameView::View view;  // the zoom and frame origin the searches see the frame in
    int32_t frameW = 0, frameH = 0;
    bool flipH = false, flipV = false;
    int32_t flipType = 1, flipBand = 50;  // which rows the left-right mirror covers
    Dots dots;
    Areas areas;
    Border border;
    Marker marker;
};

// The steps as the store holds them now. (The border's threshold, direction and polarity
// are the analyses' working state, TrackingState, which only the run's thread touches
// while it goes on.)
Steps OfStore();

// Puts the values a run took back into the store where something changed them while it
// went on: the data it made are the data of these values, and its files' headers, written
// from the store, say so. Nothing that is as the run took it is written.
void KeepInStore(const Steps& s);

} // namespace RunSteps
