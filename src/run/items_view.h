#pragma once
// Items placed on the canvas (the border's selection, the curve's nodes and handles, the
// marker's rectangle) are held in canvas pixels, where the gestures and the searches use
// them. A change of the view (zoom, the frame's origin, a mirror of the whole frame) moves
// the frame under them: each item is brought to the canvas pixels over the same frame
// pixels it lay on, so what is tracked and saved is what the user placed.
//
// Canvas pixels are whole, a zoom's are not: each item's frame coordinate is kept beside
// it, so zooming in and out any number of times neither drifts an item nor makes a set-up
// read differently. The kept coordinate stands only while the item is where it was put.
#include "analysis/tracking_state.h"
#include "datafiles/setupfile.h"

#include <cstdint>

namespace ItemsView {

// How the frame lies on the canvas.
struct View {
    double zoom = 1.0;
    int32_t orgX = 0, orgY = 0;
    bool mirrorX = false, mirrorY = false;  // the whole frame mirrored left-right, top-bottom
    int32_t width = 0, height = 0;          // the frame's size
    bool operator==(const View&) const = default;
    static View now();
};

// The tracking window's state, whose curve nodes follow the view; null: none.
void setCurveState(TrackingState* state);

// Moves every item from where `before` put it to the same frame pixels in the view now.
void Follow(const View& before);

// A view change in a scope: the view as it was when made, the items brought to the view
// in force when it ends.
class Changing {
public:
    Changing() : m_before(View::now()) {}
    ~Changing() { Follow(m_before); }
    Changing(const Changing&) = delete;
    Changing& operator=(const Changing&) = delete;

private:
    View m_before;
};

// The frame coordinates (as a set-up keeps them: in the picture as mirrored, unzoomed) of
// the canvas point held in `*x`, `*y`: the kept ones while the item is where a view change
// put it, else the canvas point brought back.
SetupFile::Point FramePoint(const int32_t* x, const int32_t* y);

// Forgets every kept coordinate (tests start from nothing kept).
void reset();

} // namespace ItemsView
