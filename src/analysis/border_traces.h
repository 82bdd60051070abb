#pragma once
// The numbers behind the border traces window, free of widgets and of the store: the
// value a trace shows in a frame, the plot's scales and coordinates, the time axis, the
// calibration bar, the marker-signal row, the grey levels of the displacement map, the
// maximum and minimum search, the stepping of the current trace and the mark table.
// Every function takes what it needs as arguments; the window reads the store and its
// controls, calls these, and draws what they return.
#include "state/tables.h"

#include <QImage>
#include <QLine>
#include <QPoint>
#include <QString>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

namespace BorderTraces {

// What a trace shows (the window's TypeBorder).
enum TraceKind : int32_t { UpperBorder = 1, LowerBorder = 2, Diameter = 3 };
// How the borders were scanned (the store's ScanBorderType).
enum ScanKind : int32_t { OneStraight = 1, TwoStraight = 2, Curved = 3 };

// Rows of the border table: scan steps 1..720.
inline constexpr int32_t kLastTrace = 720;
// Rows 1..2500 of a mark table.
inline constexpr int32_t kLastMarkRow = 2500;

// The value of a point that was not found: a curved border's scan stores y -1 for a side
// without a crossing, a straight border's column scan y notFoundY for a column without
// one (Borders::NotFoundY of the selection's top, passed in by the caller, as it moves
// with the selection). Traces break there, the map leaves the cell empty, and neither
// extremes nor searches count it.
inline constexpr int32_t kGap = std::numeric_limits<int32_t>::min();
inline constexpr int32_t kCurveNotFoundY = -1;  // Bezier::kNotFoundY

// v(n, f) from the planes k1, k2, k3 of one border point: the upper border is plane 1;
// the lower border plane 2 (plane 3 for a curved border, whose planes 2 and 3 are side
// B); the diameter the distance between the two. A kind outside 1..3 reads as the upper
// border. The distance saturates rather than overflow on wild values. kGap where the
// point (either, for the diameter) was not found: y -1 on a curved border, notFoundY on a
// straight one.
int32_t TraceValue(int32_t k1, int32_t k2, int32_t k3, int32_t scanKind, int32_t traceKind, int32_t notFoundY);

// v(n, f) of the border table. Outside the table it is 0, like any read there.
int32_t Value(const Table3<int32_t>& buf, int32_t scanKind, int32_t traceKind, int32_t n, int32_t f,
              int32_t notFoundY);

// v(n, f) for f = first..last into out (last - first + 1 values; none when last < first).
void Values(const Table3<int32_t>& buf, int32_t scanKind, int32_t traceKind, int32_t n, int32_t first,
            int32_t last, int32_t notFoundY, std::vector<int32_t>& out);

// --- Scales ----------------------------------------------------------------------------

struct Margins {
    int32_t orgX = 30, orgY = 40, endX = 40, endY = 40;
};

struct Scales {
    int32_t endFrame = 0;      // last plotted frame
    int32_t windowFrame = 0;   // the frame window, shortened when it runs past the video
    int32_t canvasSizeX = 0;   // width of the plot area
    int32_t canvasSizeY = 0;   // height of the plot area
    double traceScaleX = 0.0;  // frames per pixel at zoom 1
    double traceScaleY = 0.0;  // pixels per trace row at zoom 1
};

// The plotted range begin .. begin + window, cut to the video's last frame (the window
// shortened with it), and the scales of a canvas of canvasW x canvasH. A plot area
// narrower than one pixel and a trace count below 1 act as 1, so no scale is a division
// by zero.
Scales CalcScales(int32_t begin, int32_t window, int32_t totalFrames, int32_t canvasW, int32_t canvasH,
                  const Margins& m, int32_t nrTraces);

// Where frames and trace rows lie on the canvas.
struct Geometry {
    int32_t orgX = 30, orgY = 40;
    int32_t canvasSizeX = 0;
    double traceScaleX = 0.0, traceScaleY = 0.0;
    double zoomX = 1.0, zoomY = 1.0;
    int32_t offsetX = 0, offsetY = 0;
    int32_t begin = 0;

    // Int(Int((f - begin) / traceScaleX) x zoomX - offsetX + orgX): the frame offset becomes
    // whole unzoomed pixels first, then it is zoomed and scrolled.
    int32_t XOfFrame(int32_t f) const;
    // Int(Int(orgY + n x traceScaleY - traceScaleY / 2) x zoomY - offsetY): the middle of row n.
    int32_t BaseY(int32_t n) const;
    // Int(Round((x - orgX + offsetX) / zoomX x traceScaleX) + begin): the inverse of XOfFrame.
    int32_t FrameAt(int32_t x) const;
    // Strictly inside the plot area's width, where samples are drawn.
    bool InsideX(int32_t x) const;
};

// A sample a trace joins on: its frame and x, and the last frame of the run of frames
// that share its pixel column (frame itself where the column holds one frame).
struct Sample {
    int32_t frame = 0;
    int32_t x = 0;
    int32_t last = 0;
};

// The samples of frames begin..end that a trace joins on: those whose x lies strictly
// inside the plot area and more than skipDist right of the last one joined, each with the
// frames after it on the same column. The rule looks at x alone, so every trace of a plot
// joins the same frames: one sample per pixel column.
std::vector<Sample> DrawnSamples(const Geometry& g, int32_t end, int32_t skipDist);

// The polylines of one trace, each joined point to point: it starts at (orgX, baseY), then
// each sample's column at y = Int(baseY - (value(begin) - value(frame)) x amplF), from its
// first frame's value through the smallest and largest of its frames to its last
// (trace_columns.h). A frame whose value is kGap is left out and ends the polyline; the
// next found one starts a new one.
// When the begin frame itself was not found, the first found frame of the range stands
// in for it, and the first polyline starts at that sample. A trace with no drawable sample
// gives the start alone; one with no found frame at all gives nothing.
using Polyline = std::vector<QPoint>;
std::vector<Polyline> TracePoints(const Geometry& g, const std::vector<Sample>& samples, int32_t end, int32_t baseY,
                                  double amplF, const std::function<int32_t(int32_t frame)>& value);
// The same with the value of frame f read from scan line n of the border table (Value).
std::vector<Polyline> TracePoints(const Geometry& g, const std::vector<Sample>& samples, int32_t end, int32_t baseY,
                                  double amplF, const Table3<int32_t>& buf, int32_t scanKind, int32_t traceKind,
                                  int32_t n, int32_t notFoundY);
// The same with the value of frame f in values[f - begin], `outside` past them.
std::vector<Polyline> TracePoints(const Geometry& g, const std::vector<Sample>& samples, int32_t end, int32_t baseY,
                                  double amplF, const std::vector<int32_t>& values, int32_t outside);

// The same for the values of frames begin, begin + 1, ... (values[0] is the begin frame's).
std::vector<Polyline> TracePoints(const Geometry& g, const std::vector<int32_t>& values, int32_t baseY, double amplF,
                                  int32_t skipDist);

// --- Pointer ---------------------------------------------------------------------------

// A pointer at (x, y) lies in the plot area: orgX < x < canvasW - orgX, 10 < y < canvasH - 10.
bool InPlotArea(int32_t x, int32_t y, int32_t orgX, int32_t canvasW, int32_t canvasH);

// The row under canvas y with auto-trace: Int(((y - orgY + offsetY) + traceScaleY x zoomY) / zoomY /
// traceScaleY); below 1 it is the marker row 0 while there is a marker signal, else row 1.
int32_t TraceAtY(const Geometry& g, int32_t y, bool syncData);

// Amplitude under the pointer in pixels of border data: (baseY - y) / (amplF x zoomY).
// A zero product gives 0 rather than an infinity.
double TraceAmplitude(int32_t baseY, int32_t y, double amplF, double zoomY);

// Width in pixels of the search bracket drawn at the pointer: Round(findWin / traceScaleX x zoomX).
int32_t BracketWidth(int32_t findWin, double traceScaleX, double zoomX);

// --- Time axis -------------------------------------------------------------------------

struct AxisTick {
    int32_t frame = 0;
    int32_t x = 0;
    bool frameLabel = false;  // every second tick carries its frame number
    double seconds = 0;       // the round time of the tick (time_ticks.h)
};

struct TimeAxis {
    int32_t y = 0;                    // canvas height - 30
    int32_t lineX0 = 0, lineX1 = 0;   // the axis line, neither zoomed nor scrolled
    int32_t startTickX = 0;
    int32_t endMarkX = 0;
    double stepSeconds = 0;           // seconds between ticks, chosen from the zoom
    std::vector<AxisTick> ticks;
};

// The axis of frames begin..end. Ticks stand on round times (time_ticks.h), every
// second one from 0 s labelled with the frame shown at its time.
TimeAxis CalcTimeAxis(const Geometry& g, int32_t end, int32_t windowFrame, double fps, int32_t canvasH);

// --- Calibration bar -------------------------------------------------------------------

struct CalibBar {
    bool traces = true;          // the vertical bar in the right margin; else the frame-view bar
    bool horizontal = false;     // frame-view bar only
    int32_t x0 = 0, y0 = 0;      // start of the bar
    int32_t x1 = 0, y1 = 0;      // end of the bar
    std::vector<int32_t> ticks;  // y of each tick (x for a horizontal frame-view bar)
    QString label;               // empty: no label
    QPoint labelAt;
};

// The bar of the traces page: L = calibPixels when calibrated, else 50, drawn L x amplF
// long down from orgY at x = targetW - endX + 20, labelled "<mm> mm" or "<L>px". A tick
// stands on every S-th division (S = Round(mm / 10), or 5 uncalibrated), only while
// ticks lie at least one pixel apart, and only on the target: no step of 0, and never more
// ticks than the bar has pixels.
CalibBar TracesCalibBar(bool calibrated, int32_t calibPixels, double calibMillimeters, double amplF, int32_t targetW,
                        int32_t targetH, int32_t endX, int32_t orgY);

// The bar drawn when the traces are drawn while the map page is chosen: at the frame
// view's scale-bar origin (orgXCalib, orgYCalib at the frame zoom, plus the margins),
// calibPixels long, a tick per millimetre while they lie at least one pixel apart.
CalibBar FrameViewCalibBar(bool horizontal, int32_t calibPixels, double calibMillimeters, int32_t orgXCalib,
                           int32_t orgYCalib, double frameZoom, int32_t orgX, int32_t orgY);

// --- Marker-signal row -----------------------------------------------------------------

// The staircase of the marker counts from begin to end in its band of the top margin
// (marker_band.h): it starts at orgX on the begin frame's step, and each pixel column
// strictly inside the plot adds a vertical and a horizontal segment, and one over the
// steps of the other frames that share the column (MarkerBand::Staircase).
std::vector<QLine> LedStaircase(const Geometry& g, const Table1<int32_t>& sync, int32_t end, double ledAmplf,
                                double amplF, int32_t bandTop, int32_t bandBottom);

// --- Displacement map ------------------------------------------------------------------

struct Extremes {
    int32_t max = -9999;
    int32_t min = 9999;
};

// Largest and smallest v over traces 1..nrTraces and frames first..last, points not found
// left out; -9999 and 9999 when there is nothing to look at.
Extremes CalcMaxMin(const Table3<int32_t>& buf, int32_t scanKind, int32_t traceKind, int32_t nrTraces, int32_t first,
                    int32_t last, int32_t notFoundY);

struct GreyRange {
    int32_t max = 0;  // drawn white
    int32_t min = 0;  // drawn black
};

// The map's automatic range: the selection for straight borders (its halves for the two
// borders of a two-border scan, 0..its height for their distance), the data's own
// extremes for a curved border. False for a scan kind outside 1..3 (the range stays).
bool AutomaticRange(int32_t scanKind, int32_t traceKind, int32_t selTopY, int32_t selBotY, const Extremes& data,
                    GreyRange* range);

// Grey level 0..255 of v: Int((v - min) / (max - min) x 255), exact in integers, then
// inverted when asked. Values beyond the range give black or white. With equal ends the
// range is a threshold: values above it are white, the rest black.
int GreyOf(int32_t v, const GreyRange& r, bool invert);

// Where the map lies. The cell of frame begin + k starts at the x the traces give that
// frame, cw = (W - orgX - endX) / (end - begin) pixels per frame, so the map lines up with
// the time axis and the marks drawn over it. Rows of rh = (H - orgY - 2 endY) / rows
// pixels start one row (at most endY) below orgY, leaving the marker row its room.
struct MapLayout {
    int32_t orgX = 0, orgY = 0;
    int32_t cells = 0;   // frames begin..end
    int32_t rows = 0;    // traces
    double cw = 0.0;     // a range of one frame acts as one frame wide
    double rh = 0.0;
    double lead = 0.0;   // min(rh, endY)
    int32_t left = 0, top = 0, width = 0, height = 0;  // where the map picture is drawn
    // Baseline of the label of row i: Int(orgY + lead + (i - 1) x rh + rh / 2 + 5).
    int32_t LabelY(int32_t i) const;
    // Rows between two labels of textHeight pixels, so that they stand apart at one
    // regular step (1, 1 + k, 1 + 2k, ...) however the rows' heights round: the least k
    // with k x rh above textHeight.
    int32_t LabelStep(int32_t textHeight) const;
    // Top of row i: Int(orgY + lead + (i - 1) x rh).
    int32_t RowTop(int32_t i) const;
    // Where the cell of frame begin + k starts: Int(orgX + k x cw).
    int32_t CellLeft(int32_t k) const;
    // The cell drawn under canvas (x, y), as the map picture is scaled into left, top,
    // width, height (nearest neighbour): its frame offset k (0..cells - 1) and its row
    // (1..rows). False off the map.
    bool CellAt(int32_t x, int32_t y, int32_t* k, int32_t* row) const;
};

MapLayout CalcMapLayout(int32_t canvasW, int32_t canvasH, const Margins& m, int32_t begin, int32_t end,
                        int32_t nrTraces);

// The map's grey scale: a bar in the top margin, ending kLegendGap pixels left of the
// canvas's right edge, from the range's black end (min, left) to its white end (max,
// right), each column in the grey its value gets on the map.
struct MapLegend {
    int32_t x = 0, y = 0, width = 0, height = 0;  // the bar's outline
    std::vector<int> greys;                       // columns x + 1 .. x + width - 2
    int32_t low = 0, high = 0;                    // values at the left and right ends
};
inline constexpr int32_t kLegendWidth = 120;
// The colour of a map cell whose point was not found: no grey, so a gap never reads as a
// value at either end of the range. The legend shows it beside the grey scale.
inline constexpr QRgb kMapGapColour = 0xFF78AAFF;
inline constexpr int32_t kLegendGap = 42;  // room for the right end's value
MapLegend CalcMapLegend(int32_t canvasW, const GreyRange& range, bool invert);

// The map at one cell per pixel: row i - 1 holds trace i, column k frame first + k, each
// pixel the grey of its value, or kMapGapColour where the point was not found. Null when
// there is no row or no frame.
// With `columns` above 0 and below the frame count (a long recording on a plot narrower
// than its frames), the picture is `columns` wide instead: column c covers the frames
// from the one MapLayout::CellAt names under it up to the next column's (column 0 from the
// first frame), and shows in each row the value of those frames farthest from the middle
// of the range, its smallest or its largest, so a short swing stays on the map; it is a
// gap only where every frame of the column was lost.
QImage RenderMap(const Table3<int32_t>& buf, int32_t scanKind, int32_t traceKind, int32_t nrTraces, int32_t first,
                 int32_t last, const GreyRange& range, bool invert, int32_t notFoundY, int32_t columns = 0);
// The first frame offset of column c of a map of `cells` frames drawn `columns` wide
// (c = columns gives cells), as RenderMap reduces them.
int64_t MapColumnStart(int64_t c, int64_t cells, int64_t columns);

// --- Maximum and minimum search --------------------------------------------------------

struct Extreme {
    int32_t frame = -1;   // -1: the bracket held no frame
    int32_t amplitude = 0;
};

// The bracket Int(frame - findWin / 2) .. Int(frame + findWin / 2), cut to 1..end; the
// value of frame f is value(f). The maximum of a trace is its highest point on the screen,
// its smallest value; the earliest of equal values wins; the amplitude is the rise from
// the bracket's first found frame. The minimum is the mirror (the largest value,
// amplitude zero or negative). Frames whose point was not found are passed over.
Extreme FindMax(const std::function<int32_t(int32_t)>& value, int32_t frame, int32_t findWin, int32_t end);
Extreme FindMin(const std::function<int32_t(int32_t)>& value, int32_t frame, int32_t findWin, int32_t end);

// --- Trace selection -------------------------------------------------------------------

// The next trace from current by step (1 or -1) in start..stop, going round, skipping the
// hidden ones. It goes round at most once: with every trace hidden it stays at current.
int32_t StepTrace(int32_t current, int32_t step, int32_t start, int32_t stop,
                  const std::function<bool(int32_t)>& hidden);

// --- Marks -----------------------------------------------------------------------------

// Appends a mark (state 1, kind, trace, frame, amplitude, trace kind in columns 1..6) as
// row count + 1 and raises the count. False, writing nothing, when the table is full.
bool AppendMark(Table2<double>& marks, int32_t& count, int32_t kind, int32_t trace, int32_t frame,
                int32_t amplitude, int32_t traceKind);

// Marks the rows 1..count of the trace deleted whose frame lies strictly within 5 frames
// of frame, whatever their state or trace kind. Returns how many rows it marked.
int DeleteMarksNear(Table2<double>& marks, int32_t count, int32_t trace, int32_t frame);

// Marks every row of the trace deleted; returns how many.
int DeleteTraceMarks(Table2<double>& marks, int32_t count, int32_t trace);

// The rows 1..count (at most the table) that are drawn on trace n while traceKind is shown.
std::vector<int32_t> VisibleMarks(const Table2<double>& marks, int32_t count, int32_t trace, int32_t traceKind);

} // namespace BorderTraces
