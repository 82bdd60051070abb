#pragma once
// The dot traces window's numbers, free of widgets: which rows a plot shows, the samples
// of each row, the plot geometry (frame <-> x, row <-> y), the time axis, the calibration
// bars, the LED row, the marks, the bracket search behind "find Max" and "find Min", the
// stepping of the selected row and the pattern view's paths. Every function takes what it
// needs as arguments and never touches the store: the window gathers the values from it
// and its own fields. The Draw functions draw into a Graphics and set their own pens.
//
// Sample s of a row belongs to frame begin + s - 1. Canvas y grows downwards while trace
// amplitudes count upwards from a row's base line, so the highest point of a trace is its
// smallest sample.
#include "platform/color.h"
#include "platform/graphics.h"
#include "state/tables.h"

#include <QPoint>
#include <QString>
#include <cstdint>
#include <limits>
#include <functional>
#include <vector>

class LabelSpace;

namespace DotTraces {

// Trace rows follow the dot buffers (dots 0..250); samples follow the frames, as many as
// the trace buffer has (the frame tables' count), never more than frame numbers go.
inline constexpr int32_t kLastRow = 250;
inline constexpr int32_t kLastSample = std::numeric_limits<int32_t>::max() - 1;

// The trace kinds, as the items of the kind pop-up.
enum Kind : int32_t {
    Horizontal = 0, Vertical = 1, Absolute = 2,              // one row per dot
    HorizontalDist = 3, VerticalDist = 4, AbsoluteDist = 5,  // one row per pair of the dot-pair list
    Chain = 6                                                // row n: links 1..n of the chain list
};
inline bool isPairKind(int32_t kind) { return kind >= HorizontalDist && kind <= AbsoluteDist; }

// The tracked positions a fill reads: (dot, frame), 0 = no position.
struct Positions {
    const Table2<int32_t>& x;
    const Table2<int32_t>& y;
};

// --- Rows and samples ------------------------------------------------------------------

struct Rows {
    int32_t start = 1;
    int32_t stop = 0;
    int32_t range = 0;  // number of bands the plot height is divided into
};
// The rows of the kind: dots startTrace..numberOfDots (range numberOfDots), pairs
// 1..nrPairs, links 1..chainLinks. Counts are cut to 0..kLastRow.
Rows RowsFor(int32_t kind, int32_t startTrace, int32_t numberOfDots, int32_t nrPairs, int32_t chainLinks);

// Number of samples of a fill over frames begin..end: end - begin + 1, cut to 0..kLastSample.
int32_t SampleCount(int32_t begin, int32_t end);

// Fills samples 1..SampleCount(begin, end) of `row` with the changes since frame `begin`
// of dot a (kinds 0..2) or of the pair a, b (kinds 3..5); returns the count. Differences
// are taken in 64 bits and saturate to the Int32 range.
int32_t FillDotTrace(Table2<int32_t>& buf, int32_t row, int32_t kind, int32_t a, int32_t b, const Positions& p,
                     int32_t begin, int32_t end);

// Fills `row` with the chain samples of links 1..row (chain(0) links, members chain(1..)):
// each link's change length is added to the integer sample and converted at once, so row
// n equals Int(row n - 1 + length of link n). Returns the count.
int32_t FillRelativeChain(Table2<int32_t>& buf, int32_t row, const Table1<int32_t>& chain, const Positions& p,
                          int32_t begin, int32_t end);

// --- Geometry ----------------------------------------------------------------------------

struct Scales {
    int32_t endFrame = 0;      // last frame of the plot
    int32_t windowFrames = 0;  // the window, shortened when it passes the last frame
    int32_t canvasSizeX = 0;
    int32_t canvasSizeY = 0;
    double traceScaleX = 0;    // frames per pixel at 100 % zoom
    int32_t traceScaleY = 0;   // band height at 100 % zoom; 0 when there are no rows
};
Scales CalcDotScales(int32_t begin, int32_t window, int32_t totalFrames, int32_t canvasW, int32_t canvasH,
                     int32_t orgX, int32_t orgY, int32_t endX, int32_t endY, int32_t range);

// Where things lie on the traces page. Every result is computed in real numbers and
// converted once with Int(), so zero zooms and empty windows give defined numbers.
struct Geometry {
    int32_t orgX = 20;
    int32_t orgY = 40;
    int32_t canvasSizeX = 730;
    double traceScaleX = 1.0;
    int32_t traceScaleY = 0;
    double zoomX = 1.0;
    double zoomY = 1.0;
    int32_t offsetX = 0;
    int32_t offsetY = 0;
    int32_t beginFrame = 1;

    // Base line of row n: the middle of its band after vertical zoom and scroll.
    int32_t baseY(int32_t row) const;
    int32_t sampleX(int32_t s) const;
    int32_t sampleY(int32_t baseY, int32_t sample, double amplf) const;
    // The frame under canvas x (inverts sampleX up to rounding).
    int32_t frameAt(int32_t x) const;
    // A mark's x: on the sample of its frame.
    int32_t markX(int32_t frame) const;
    // The time axis's x of frame f: the sample of frame f - 1.
    int32_t axisX(int32_t frame) const;
    // The LED row's x of frame f, frames spaced by skip + 1.
    int32_t ledX(int32_t frame, int32_t skip) const;
    // The reference line's x for a time in seconds.
    int32_t referenceX(double seconds, double fps) const;
    // Whether x lies strictly inside the plot area.
    bool insideX(int32_t x) const { return orgX < x && x < orgX + canvasSizeX; }

    // The row under canvas y by band, before the LED-row and range rules (auto-trace).
    int32_t rowAt(int32_t y) const;
    // Amplitude under canvas y on a row, upwards from its base line, in stored pixels;
    // 0 when the amplification or the zoom leave nothing to divide by.
    double amplitudeAt(int32_t row, int32_t y, double amplf) const;
    // Width in pixels of a bracket of `frames` frames.
    int32_t bracketWidth(int32_t frames) const;
};

// The row auto-trace selects for pointer y: the band under it, or above the first band
// the LED row (0) when there is one, else row 1.
int32_t AutoTraceRow(const Geometry& g, int32_t y, bool syncData);

// --- Row stepping ------------------------------------------------------------------------

// The next row after `current` in steps of `step` through low..high with wrap-around that
// is not hidden. Goes round at most once and reads only the flags low..high; with every
// row hidden (or no rows) the selection stays at `current`.
int32_t NextVisibleRow(int32_t current, int32_t step, int32_t low, int32_t high, const Table1<bool>& hidden);

// --- Texts -------------------------------------------------------------------------------

QString HeaderText(int32_t kind, const QString& dotListName, const QString& chainName);
// The label of row n and its x relative to the plot's left margin.
struct RowLabel {
    QString text;
    int32_t dx = -15;
};
RowLabel RowLabelFor(int32_t kind, int32_t row, const Table2<int32_t>& dotList, const Table1<int32_t>& chain);

// Pixels per millimetre when the calibration can be used (flag set, both values above 0);
// 0 otherwise, and everything is then shown in pixels.
double PixelsPerMillimetre(bool calibrated, int32_t calibPixels, double calibMillimeters);
// The pointer's amplitude read-out: "-#.##" millimetres followed by " mm", or the pixel
// value followed by " px".
QString AmplitudeText(double amplitude, double pixelsPerMm);

// --- Bracket search ---------------------------------------------------------------------

struct Extreme {
    int32_t value = 0;
    int32_t frame = -1;  // -1: the bracket holds no sample
};
// The smallest (FindMax: drawn highest) or largest (FindMin) sample of `row` within
// frames currFrame -/+ findWin / 2, cut to the filled frames begin..end; the first frame
// wins on equal values.
Extreme FindMax(const Table2<int32_t>& buf, int32_t row, int32_t currFrame, int32_t findWin, int32_t begin,
                int32_t end);
Extreme FindMin(const Table2<int32_t>& buf, int32_t row, int32_t currFrame, int32_t findWin, int32_t begin,
                int32_t end);

// --- Marks ------------------------------------------------------------------------------

// A mark's y: at its amplitude above the base line, or on the base line with "stick to
// baseline" (stickMark 2), where the LED row's marks stand on ledBaseY, the bottom of the
// staircase's band.
int32_t MarkY(int32_t baseY, double amplitude, int32_t stickMark, int32_t trace, int32_t ledBaseY);

struct MarkStyle {
    bool plotMarks = true;
    bool plotTimes = true;
    bool plotFrameNrs = false;
    bool plotAmplitude = true;
    double pixelsPerMm = 0;  // PixelsPerMillimetre; 0 shows pixels
    double fps = 25.0;       // frame rate of the time label
    int32_t ovalSize = 3;
    // The plot's texts so far: the mark's texts go where they overlap none of them.
    LabelSpace* labels = nullptr;
};
// One mark: tick (with its oval for a maximum or minimum), time, frame number and
// amplitude. Leaves pen width 1, blue and text size 12.
void DrawMark(Graphics& g, int32_t x, int32_t y, int32_t frame, double amplitude, int32_t kind, Color c,
              const MarkStyle& style);
// A mark's texts, each of them empty when not shown: the time above the mark's height y,
// the frame number at it, the amplitude below it, right of the mark's line at x. With a
// label space the block stands right or left of the line, moved down a line at a time
// until it overlaps no text taken before (a mark's time at the top of the plot meets the
// header), and takes its place; a block that finds no place is left out.
struct MarkTexts {
    QString time, frame, amplitude;
};
void DrawMarkTexts(Graphics& g, int32_t x, int32_t y, const MarkTexts& texts, LabelSpace* labels);

// --- Drawing the traces page ---------------------------------------------------------------

// The trace of `row`: segments through samples 1..count that lie strictly inside the plot
// area, starting at (orgX, base); the samples that share a pixel column are drawn from the
// first through their smallest and largest to the last (trace_columns.h), so a swing of
// one frame among many stays visible. With `ovalSize` above 0 a filled oval on each
// column's first sample. Draws in the graphics' colour.
void DrawTraceRow(Graphics& g, const Geometry& geo, const Table2<int32_t>& buf, int32_t row, int32_t count,
                  double amplf, int32_t ovalSize);

// The time axis below the rows: frame numbers under the line, seconds over it.
struct AxisTick {
    int32_t frame = 0;
    int32_t x = 0;
    bool frameLabel = false;  // every second tick of the frame row is labelled
    double seconds = 0;       // the round time of the tick (time_ticks.h)
};
struct TimeAxis {
    int32_t y0 = 0;
    int32_t lineTo = 0;      // the line runs from orgX to here
    int32_t beginMarkX = 0;
    double stepSeconds = 0;  // seconds between ticks, chosen from the zoom
    int32_t endX = 0;
    std::vector<AxisTick> ticks;
};
TimeAxis CalcTimeAxis(const Geometry& geo, int32_t begin, int32_t end, int32_t windowFrames, int32_t canvasH,
                      double fps);
// Black, pen 1; the row names at both ends of a target `width` wide. A tick label that
// would overlap an end word or a label before it is left out.
void DrawTimeAxis(Graphics& g, const Geometry& geo, const TimeAxis& axis, int32_t width);

// A text of an axis, at its baseline.
struct AxisLabel {
    QString text;
    int32_t x = 0;
    int32_t y = 0;
};
// Draws an axis: `ends` always, then each of `labels` that overlaps none before it, over
// a box filled with the plot's `ground` (a trace drawn there gives way), with `lines` (the
// axis and its ticks) drawn after the boxes are filled and before the texts.
void DrawAxisLabels(Graphics& g, const std::vector<AxisLabel>& ends, const std::vector<AxisLabel>& labels,
                    const std::function<void()>& lines, Color ground = RGB(255, 255, 255));

// The red calibration bar of the traces page, in the right margin: the trace excursion of
// the calibration distance (or 50 pixels uncalibrated) times the amplification.
struct Division {
    int32_t pos = 0;
    bool isLong = false;
};
struct CalibBar {
    int32_t x0 = 0, y0 = 0;   // start
    int32_t x1 = 0, y1 = 0;   // end
    std::vector<Division> divisions;
    QString label;
    int32_t labelX = 0, labelY = 0;
    bool rotated = true;      // the label reads upwards
    int32_t farWordY = 0;     // traces page: baseline of the word at the bar's far end
};
// Calibrated when the flag is set and both values are above 0. Divisions only where
// those drawn lie at least a pixel apart, and only up to the edge of a target
// targetWidth x targetHeight.
CalibBar TraceCalibBar(int32_t targetWidth, int32_t targetHeight, int32_t endX, int32_t orgY, double amplf,
                       int32_t calibPixels, double calibMillimeters, bool calibrated);
// The scale bar over the frame on the pattern page; its divisions follow the millimetres
// whether calibrated or not. The label is centred over a horizontal bar (its width measured
// by `g`).
CalibBar PatternCalibBar(const Graphics& g, int32_t orgX, int32_t orgY, double zoom, int32_t orgXCalib,
                         int32_t orgYCalib, bool horizontal, int32_t calibPixels, double calibMillimeters,
                         bool calibrated);
// Red, then black at the end; the end words ("right"/"left", "bot"/"top") for the trace
// kind on the traces page, none when `kind` is -1.
void DrawCalibBar(Graphics& g, const CalibBar& bar, bool vertical, int32_t kind);

// The words at the ends of a vertical bar and its label between them, turned to read
// upwards (DrawRotatedString at labelX, *labelY): where a short bar leaves the label
// running into the near word (above the bar) it moves down below that word, and the far
// word (below the bar) moves down below the label.
void SpreadBarTexts(const Graphics& g, const QString& label, int32_t labelX, int32_t* labelY, const QString& nearWord,
                    int32_t nearX, int32_t nearY, const QString& farWord, int32_t farX, int32_t* farY);

// Text turned by a quarter turn to read upwards, its baseline through (x, y).
void DrawRotatedString(Graphics& g, const QString& text, int32_t x, int32_t y);

// The LED row: the staircase of the marker counts of frames begin..end in its band of the
// top margin, bandTop..bandBottom (marker_band.h), steps drawn only where their end lies
// inside the plot area, and the letter "S" (its baseline at `letterY`, orgY + 5 unless
// given). Draws in the graphics' colour.
void DrawLedRow(Graphics& g, const Geometry& geo, const Table1<int32_t>& sync, int32_t begin, int32_t end,
                int32_t skip, double ledAmplf, double borderAmplF, int32_t bandTop, int32_t bandBottom,
                int32_t letterY = INT32_MIN);

// --- Pattern page -------------------------------------------------------------------------

// The path of dot n: from its position in frame `first` through frames start..stop (cut to
// the frames that exist), a segment to every frame that has a position; its number 20
// pixels left of and above the first point. Positions plus (orgX, orgY), unzoomed.
void DrawDotPattern(Graphics& g, int32_t n, const Positions& p, int32_t orgX, int32_t orgY, int32_t first,
                    int32_t start, int32_t stop);
// Where dot i's number stands (its position in `frame` plus the origin, 20 up and left).
QPoint PatternLabelPos(int32_t i, const Positions& p, int32_t frame, int32_t orgX, int32_t orgY);
// The highest-numbered dot 1..numberOfDots whose number label the pointer (x, y) is over,
// by its position in `frame`; 0 when none.
int32_t DotUnderPointer(int32_t x, int32_t y, int32_t orgX, int32_t orgY, int32_t numberOfDots,
                        const Positions& p, int32_t frame);

} // namespace DotTraces
