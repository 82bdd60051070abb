#pragma once
// The frame view's picture work, free of widgets: the mirrors applied to each frame
// before it is drawn and analysed, the orientation code the data files carry, and the
// calibration bar drawn over the frame.
#include "platform/graphics.h"

#include <QImage>
#include <QRect>
#include <QString>
#include <cstdint>
#include <optional>

namespace FrameView {

// Where the frame lies on a canvas: canvas point (cx, cy) is over frame pixel
// ((cx - orgX) / zoom, (cy - orgY) / zoom).
struct View {
    double zoom = 1.0;
    int32_t orgX = 0;
    int32_t orgY = 0;
};

// Which rows the left-right mirror covers (the store's flip type).
enum HorizFlip : int32_t { FullFrame = 1, TopBand = 2, BottomBand = 3 };

// Rows in the top band for a split at `percent` of `height`: Int(height / (100 / percent)),
// clipped to 0..height so a percentage outside 0..100 never reaches outside the frame.
int32_t FlipBandHeight(int32_t height, int32_t percent);

// A new width x height RGB32 picture holding `p` mirrored left-right over the rows the
// type names (column c lands in column width - 1 - c); the other rows are copied
// unchanged. A type other than 2 or 3 mirrors every row. Pixels `p` does not have stay
// black. Null only when the picture cannot be made (or the size is not positive).
QImage FlipHorizontal(const QImage& p, int32_t width, int32_t height, int32_t type, int32_t percent);

// The same, top-bottom: row r lands in row height - 1 - r.
QImage FlipVertical(const QImage& p, int32_t width, int32_t height);

// 0 none, 1 left-right, 2 top-bottom, 3 both.
int32_t OrientationDir(bool horizontal, bool vertical);

// The frame alone as the frame view draws it on a canvas of canvasW x canvasH: white,
// with `frame` (frameW x frameH frame pixels) scaled to Int(frameW x zoom) by
// Int(frameH x zoom) at the frame origin (orgX, orgY). What a search reads when the
// drawings over the canvas must not count. Null when the size is not positive.
QImage FrameOnCanvas(const QImage& frame, int canvasW, int canvasH, int32_t frameW, int32_t frameH, double zoom,
                     int32_t orgX, int32_t orgY);

// The same picture made into `into`, the working picture of a frame: when the drawing
// would copy the frame pixel for pixel (origin 0, drawn at its own size on a canvas of
// that size), `into` becomes the frame itself and nothing is copied; otherwise its pixels
// are reused when it has the canvas size and no other user, so a run does not allocate a
// frame-sized picture per frame.
void FrameOnCanvasInto(QImage& into, const QImage& frame, int canvasW, int canvasH, int32_t frameW, int32_t frameH,
                       double zoom, int32_t orgX, int32_t orgY);

// The rectangle with these inclusive edges, held within a range no picture reaches so that
// its size fits an int however far a wild setting puts them; empty when right < left or
// bottom < top. What the searches name as the pixels they read.
QRect RectBetween(int64_t left, int64_t top, int64_t right, int64_t bottom);

// A canvas coordinate brought back to frame pixels: (c - origin) / zoom. The millimetre
// read-outs divide this by the scale, which was measured on the frame.
double CanvasToFrame(int32_t c, int32_t origin, double zoom);

// The frame a replay shows after `f` on its way to `to` by steps of |step| (the step's
// sign is the button's, not the field's): never past `to`, and `to` itself last whatever
// the step, so a range the step does not divide still ends on its end. nullopt once `to`
// is shown; a step of 0 stays on `f` until the replay is stopped.
std::optional<int32_t> NextReplayFrame(int32_t f, int32_t to, int64_t step);

// The calibration bar in canvas pixels.
struct ScaleBar {
    int32_t x0 = 0, y0 = 0;   // start point
    int32_t length = 0;       // L
    int32_t divisions = 0;    // n
    QString label;
};

// Calibrated means both calibration values are positive; otherwise the bar is 50 frame
// pixels in 5 divisions labelled "50 px". The bar starts over frame pixel (orgX, orgY) of
// the frame drawn at the frame origin: at (frameOrgX + Int(orgX x zoom), frameOrgY +
// Int(orgY x zoom)) on the canvas.
ScaleBar CalibScaleBar(bool calibrated, int32_t calibPixels, double calibMillimeters, int32_t orgX,
                       int32_t orgY, double zoom, int32_t frameOrgX, int32_t frameOrgY);

// Draws the bar in red, horizontally (ticks below, label centred above) or vertically
// (ticks to the right, label beside the middle). Division ticks are drawn only while they
// lie at least one pixel apart, so a huge millimetre count cannot make a loop longer
// than the bar. Leaves the pen red; sets no width or font.
void DrawScaleBar(Graphics& g, const ScaleBar& bar, bool horizontal);

// The bar moved down just below `avoid` (the light marker's box) when what DrawScaleBar
// draws on g (line, ticks and label) would cover any of it; otherwise the bar as it is.
// A flipped view brings the marker where the bar stands, and the marker must stay in view.
ScaleBar KeptClearOf(const Graphics& g, ScaleBar bar, bool horizontal, const QRect& avoid);

} // namespace FrameView
