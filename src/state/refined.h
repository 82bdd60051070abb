#pragma once
// The refined values of the frame tables: each dot's, area's or border point's value finer
// than a pixel, with its quality, kept beside the whole-pixel value it was found with. A
// refined value holds only while that whole value still stands: a click, a drag, a
// deletion, a file read or a run that stores another whole value leaves it out, so a value
// is never published beside a position it was not measured with.
#include <cstdint>

namespace Refined {

struct Value {
    bool valid = false;
    double value = 0;     // a coordinate (dots: x, or y), canvas or stored pixels as the whole one
    double quality = 0;
};

// Every setter keeps nothing (and clears what was there) while Init::KeepRefined is false.

// What a dot's or area's refined values take a frame, where they are kept.
inline constexpr int32_t kBytesPerDotFrame = 6 * sizeof(float);

// Dots and areas, (n, f): x, y, two qualities (a dot: its pixel count and contrast; an
// area: the match's sharpness in x and in y), and the whole x, y they go with.
void SetDot(int32_t n, int32_t f, double x, double y, double qualityX, double qualityY, int32_t wholeX,
            int32_t wholeY);
void ClearDot(int32_t n, int32_t f);
// Dot `from`'s refined values of frame f become dot `to`'s, as a deletion renumbers.
void MoveDot(int32_t from, int32_t to, int32_t f);
// Component 0 x, 1 y; invalid unless the whole position stored for (n, f) is the one the
// refined value was found with and a position (not 0, 0).
Value Dot(int32_t n, int32_t f, int32_t component);

// Straight border points, (n, f), side 0 (component 1 of the border table) or 1
// (component 2): the refined row, its contrast (above 0 when found), and the whole row.
// A border has a hundred scan lines over every frame, so each side is kept in three
// 16-bit numbers: the whole row, the refined row's distance from it in steps of
// 1 / kBorderStepsPerPixel px, and the contrast in hundredths of a grey level per pixel plus one (0:
// none). That is the precision the table prints; a row, distance or contrast outside
// what they hold is not kept (its cells stay empty), never kept clipped.
inline constexpr int32_t kBorderStepsPerPixel = 10000;
inline constexpr int32_t kBytesPerScanLineFrame = 6 * sizeof(int16_t);
void SetBorder(int32_t n, int32_t f, int32_t side, double y, double contrast, int32_t whole);
void ClearBorder(int32_t n, int32_t f);
Value Border(int32_t n, int32_t f, int32_t side);

// Curved border points, (n, f), side 0 (A: components 0, 1 of the border table) or 1 (B:
// components 2, 3): the refined point as its distance (dx, dy) from the whole point stored
// with it, and its contrast (above 0 when found). Kept in the same three 16-bit numbers a
// side as a straight border's, so a curve's line takes kBytesPerScanLineFrame too: dx and
// dy in steps of 1 / kBorderStepsPerPixel px, and the contrast in hundredths plus one,
// negated, which tells a curve's point from a straight one's. No whole value is kept
// beside it: every store of a curve's whole point clears its line's refined points first.
// A distance or contrast outside what they hold is not kept, never kept clipped.
struct Point {
    bool valid = false;
    double dx = 0, dy = 0;  // from the whole point, canvas pixels
    double quality = 0;
};
void SetCurvedBorder(int32_t n, int32_t f, int32_t side, double dx, double dy, double contrast);
// Invalid unless the side's whole point stored for (n, f) is found.
Point CurvedBorder(int32_t n, int32_t f, int32_t side);

// Every refined value: a new video, or data of the kind read from a file.
void ForgetDots();
void ForgetBorders();

} // namespace Refined
