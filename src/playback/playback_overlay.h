#pragma once
// What the play-back window draws over a replayed frame: the dot crosses, the area
// rectangles with the pair lines, the border selection with its arrows, the border points
// and the scale bar, and the composition of a whole view or movie frame from them. The
// painters read the tracked positions and the overlay settings of the shared store and
// write nothing; they draw in canvas pixels into whatever surface they are given.
//
// Positions are those the tracking window stored (a dot at its canvas point over zoom, an
// area corner and the border points as canvas pixels of the view they were tracked in):
// the marks are drawn by the tracking window's own painters, each on the frame pixel it
// names in the view now, so a replay zoomed or shifted after tracking draws them on what
// was tracked.
#include "analysis/frame_view.h"
#include "platform/graphics.h"

#include <QImage>
#include <QPoint>
#include <cstdint>

namespace PlayBackOverlay {

// The window's display switches.
struct Switches {
    bool dots = true;          // crosses and area rectangles
    bool dotNumbers = true;    // numbers of dots and areas
    bool selectedArea = true;  // border selection rectangle (view only)
    bool arrows = true;        // border direction arrows
    bool borderDots = true;    // border points (view only)
    bool calibScale = true;    // scale bar
};

// A border point was not found when its y is -1, the mark of the curved scan, or
// selTopY - 5, the mark of the straight scan.
bool BorderPointNotFound(int32_t y, int32_t selTopY);

// The view's scale bar: the tracking window's bar. Its origin is a point of the frame,
// not a tracked position, so it moves with the frame when the frame origin changes.
FrameView::ScaleBar ViewScaleBar();

// The dots of `frame` (1..NumberOfDots, within the dot tables), as DotsStore::PlotDotsOf
// draws them: a cross when s.dots, the number when s.dotNumbers.
void PlotDots(Graphics& g, int32_t frame, const Switches& s);
// The areas of `frame`: the rectangle when s.dots, the number above its corner when
// s.dotNumbers; then a line between the centres of every pair of the dot-pair list whose
// two numbers are areas in use, whatever the switches say.
void PlotCorrAreas(Graphics& g, int32_t frame, const Switches& s);
// The border selection: black outline, grey outline around it, and under
// Init::PlotBorderArrows the middle lines of a two-border selection and, when `arrows`,
// the arrow heads ("Up" for upOrDown 1, else "Down"). A curved border gets the outlines.
void PlotSelectedArea(Graphics& g, int32_t upOrDown, bool arrows);
// The border points of `frame` for the current border kind, a run of NrScanPixels marks
// from each point to the right, as BordersStore::PlotPointsOf draws them.
void PlotScanBorder(Graphics& g, int32_t frame);
// The scale bar of the view (movieCopy false) or of a movie frame, which is labelled with
// the calibrated millimetres as they are and ticked at every whole millimetre.
void DrawCalibScale(Graphics& g, bool movieCopy);

// What a view or a movie frame shows.
struct Frame {
    int32_t number = 0;          // the frame whose marks are drawn
    const QImage* picture = nullptr;  // the frame picture; null: no background at all
    bool plotVideo = true;       // the picture behind the marks, else a white frame rectangle
    int32_t upOrDown = 0;        // arrow direction of the border selection
};

// The view: background, dots and areas (with dot data), the straight border selection and
// the border points (with border data of BorderType 1, each under its switch), then the
// scale bar.
void ComposeView(Graphics& g, const Frame& f, const Switches& s);
// A movie frame: background, the scale bar first, dots and areas, then the border
// selection and the points whenever border data exist, whatever their switches and kind.
void ComposeMovieFrame(Graphics& g, const Frame& f, const Switches& s);

} // namespace PlayBackOverlay
