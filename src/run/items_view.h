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

#include <QPoint>

#include <cstdint>
#include <optional>
#include <utility>

namespace ItemsView {

// How the frame lies on the canvas.
struct View {
    double zoom = 1.0;
    int32_t orgX = 0, orgY = 0;
    bool mirrorX = false, mirrorY = false;  // the whole frame mirrored left-right, top-bottom
    int32_t bandFrom = 0, bandTo = 0;       // frame rows mirrored left-right alone (a band flipped)
    int32_t width = 0, height = 0;          // the frame's size
    // The settings that make the mirrors, as the store had them: a save puts them back.
    bool flipH = false, flipV = false;
    int32_t flipType = 0, flipBand = 0;
    int32_t orientation = 0;  // what a file names of the flips (a file read brings its own)
    // Views that put every frame pixel on the same canvas pixel are the same view.
    bool operator==(const View& o) const
    {
        return zoom == o.zoom && orgX == o.orgX && orgY == o.orgY && mirrorX == o.mirrorX && mirrorY == o.mirrorY
            && bandFrom == o.bandFrom && bandTo == o.bandTo && width == o.width && height == o.height;
    }
    // Whether the frame row `row` (unmirrored) is shown mirrored left-right.
    bool rowMirrored(double row) const;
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

// Tracked data hold canvas pixels of the view they were made in (a run, a click, a file
// read): the dot table the canvas point over zoom, the area table and the border table the
// canvas point itself, as their files keep them. Drawn in another view they are brought
// through the frame pixel they name, so a dot zoomed or shifted after tracking is drawn on
// the dot.
enum class Data { Dots, Borders };  // the dot and area tables; the border table

// The data of `d` are made in the view in force now (a run starts, an item is placed, a
// file is read with its view).
void DataMadeHere(Data d);
// The data of `d` made in another view brought into the view in force, through the frame
// pixels they name, and then noted as made here: called before new data join them (a run,
// a dot, an area or a selection placed, a test scan). A file holds positions of one view;
// frames of an earlier run left beside a run in another view would otherwise be read in a
// view they were never in. Areas bring their rectangles, sizes and reference pictures, so
// a search after a zoom, shift or flip looks for the same frame pixels. True when data
// were brought (the windows showing them have to follow).
bool BringDataHere(Data d);
// The view the data of `d` were made in: the view now when none was noted.
View DataView(Data d);
// No data view noted (a video is opened, its data go).
void ForgetDataViews();

// While it lives, the store's zoom, frame origin and flips are those the data of `d` were
// made in, the items moved with them: what is read from the store then (a file's header and
// its selection beside the positions) names the view the positions are in. A file saved
// after a zoom is the file of the view it was tracked in.
class InDataView {
public:
    explicit InDataView(Data d);
    ~InDataView();
    InDataView(const InDataView&) = delete;
    InDataView& operator=(const InDataView&) = delete;

private:
    View m_view;  // the view in force when made, put back when it ends
    bool m_moved = false;
};

// How the data of one kind, made in one view, lie on the canvas of the view now.
class DataOnCanvas {
public:
    explicit DataOnCanvas(Data d);
    // The views are the same: every position is drawn as it is stored.
    bool same() const { return m_same; }
    // The canvas pixel now over the frame pixel of the data's canvas pixel (x, y).
    QPoint point(int32_t x, int32_t y) const;
    // The centre of a dot stored at (bx, by) (its canvas point over zoom).
    QPoint dot(int32_t bx, int32_t by) const;
    // A rectangle of the data's canvas (corner and size), where it covers the same frame
    // pixels now: edges, not pixels, are brought over, so sizes follow the zoom.
    struct Box {
        int32_t x = 0, y = 0, w = 0, h = 0;
    };
    Box rect(int32_t x, int32_t y, int32_t w, int32_t h) const;
    // A set-up's frame coordinates (the picture as mirrored now, unzoomed) of a dot stored
    // at (bx, by), and of a rectangle's corners: worked out from the data's own view, never
    // through the whole pixels of the canvas now, so a zoom alone changes nothing of them.
    SetupFile::Point dotInPicture(int32_t bx, int32_t by) const;
    std::pair<SetupFile::Point, SetupFile::Point> rectInPicture(int32_t x1, int32_t y1, int32_t x2, int32_t y2) const;
    // The border selection's top row as the data's canvas had it (a straight scan's
    // not-found points lie 5 rows above it there).
    int32_t selectionTopInData() const;
    // Its bottom row there (the border traces' automatic range runs from top to bottom).
    int32_t selectionBottomInData() const;

private:
    // The selection's rows as the data's canvas had them, top first (a mirror between the
    // views turns the top edge into the bottom one).
    std::pair<int32_t, int32_t> selectionRowsInData() const;

    View m_data, m_now;
    bool m_same = true;
};

// Forgets every kept coordinate and every data view noted (tests start from nothing kept).
void reset();

} // namespace ItemsView
