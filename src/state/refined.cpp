/*
 * Stores and reads the sub-pixel positions kept beside the whole-pixel frame tables. A dot row of
 * RefinedDot holds x, y, their two qualities, and the whole x and y they were refined from. Dot
 * answers only while those whole values still equal BufDotX and BufDotY, so a dot moved in the
 * main tables reads as having no refined value. A border row holds three int16 cells per side. A
 * straight border stores whole pixel, steps and contrast hundredths plus one; a curved border
 * stores dx steps, dy steps and the negated contrast, so the contrast cell's sign tells them
 * apart.
 */
#include "state/refined.h"

#include "state/init.h"

#include <cmath>
#include <limits>
#include <optional>
#include <utility>

namespace Refined {

void SetDot(int32_t n, int32_t f, double x, double y, double qualityX, double qualityY, int32_t wholeX,
            int32_t wholeY)
{
    if (!Init::RefinedDot.inRange(n, f, 5))
        return;
    if (!Init::KeepRefined) {
        ClearDot(n, f);
        return;
    }
    // Columns 0..5 are x, y, quality x, quality y, whole x and whole y, each stored as a float
    // with about seven significant digits.
    const double values[] = {x, y, qualityX, qualityY, double(wholeX), double(wholeY)};
    for (int32_t c = 0; c <= 5; ++c)
        Init::RefinedDot.set(n, f, c, float(values[c]));
}

void ClearDot(int32_t n, int32_t f)
{
    // A nonzero column 0 marks a written row. std::as_const selects the const at(), so the check
    // itself writes nothing.
    if (!Init::RefinedDot.inRange(n, f, 5) || !std::as_const(Init::RefinedDot).at(n, f, 0))
        return;
    for (int32_t c = 0; c <= 5; ++c)
        Init::RefinedDot.set(n, f, c, 0.0f);
}

void MoveDot(int32_t from, int32_t to, int32_t f)
{
    if (!Init::RefinedDot.inRange(from, f, 5) || !Init::RefinedDot.inRange(to, f, 5))
        return;
    // A source with no written row clears the target instead of copying zeros, so both read as
    // unwritten.
    if (!std::as_const(Init::RefinedDot).at(from, f, 0)) {
        ClearDot(to, f);
        return;
    }
    for (int32_t c = 0; c <= 5; ++c)
        Init::RefinedDot.set(to, f, c, Init::RefinedDot(from, f, c));
}

// Component 0 is x and 1 is y; each one's quality sits two columns further. Example: with BufDotX
// 120 and BufDotY 45, and columns 4 and 5 holding 120 and 45, the refined value is returned. Once
// the dot moves to x 121, the check fails and an invalid Value comes back.
Value Dot(int32_t n, int32_t f, int32_t component)
{
    Value v;
    if (component < 0 || component > 1 || !Init::RefinedDot.inRange(n, f, 5) || !Init::BufDotX.inRange(n, f))
        return v;
    const int32_t x = Init::BufDotX(n, f), y = Init::BufDotY(n, f);
    // A dot at 0,0 counts as absent in the main tables, so it has no refined value either.
    if ((x == 0 && y == 0) || Init::RefinedDot(n, f, 4) != float(x) || Init::RefinedDot(n, f, 5) != float(y))
        return v;
    v.value = Init::RefinedDot(n, f, component);
    v.quality = Init::RefinedDot(n, f, 2 + component);
    v.valid = std::isfinite(v.value);
    return v;
}

namespace {

// The three numbers of a side's refined point, or nothing when one of them does not fit.
struct BorderCells {
    int16_t whole = 0, steps = 0, contrast = 0;
};

std::optional<BorderCells> borderCells(double y, double contrast, int32_t whole)
{
    constexpr double kLow = std::numeric_limits<int16_t>::min(), kHigh = std::numeric_limits<int16_t>::max();
    // Steps are the offset from the whole pixel, and contrast is kept in hundredths plus one, so
    // contrast 0.004 rounds to 0 and is stored as 1, still above the 0 that means none.
    const double steps = std::round((y - whole) * kBorderStepsPerPixel), hundredths = std::round(contrast * 100.0) + 1;
    // A NaN contrast fails !(contrast > 0), and a NaN y gives NaN steps that fail the range test.
    if (!std::isfinite(y) || !(contrast > 0) || whole < kLow || whole > kHigh || !(steps >= kLow && steps <= kHigh)
        || !(hundredths <= kHigh))
        return std::nullopt;
    return BorderCells{int16_t(whole), int16_t(steps), int16_t(hundredths)};
}

} // namespace

void SetBorder(int32_t n, int32_t f, int32_t side, double y, double contrast, int32_t whole)
{
    if (side < 0 || side > 1 || !Init::RefinedBorder.inRange(n, f, 5))
        return;
    // With KeepRefined off, or a value that does not fit, the side is written as three zeros.
    const std::optional<BorderCells> c = Init::KeepRefined ? borderCells(y, contrast, whole) : std::nullopt;
    // A side not kept reads as none: its contrast cell is 0 (a row never written stays
    // without memory).
    const BorderCells none;
    const BorderCells& v = c ? *c : none;
    // Side 0 uses columns 0..2 and side 1 uses columns 3..5.
    Init::RefinedBorder.set(n, f, 3 * side, v.whole);
    Init::RefinedBorder.set(n, f, 3 * side + 1, v.steps);
    Init::RefinedBorder.set(n, f, 3 * side + 2, v.contrast);
}

void ClearBorder(int32_t n, int32_t f)
{
    if (!Init::RefinedBorder.inRange(n, f, 5) || !std::as_const(Init::RefinedBorder).at(n, f, 0))
        return;
    for (int32_t c = 0; c <= 5; ++c)
        Init::RefinedBorder.set(n, f, c, int16_t(0));
}

Value Border(int32_t n, int32_t f, int32_t side)
{
    Value v;
    // BorderBuf columns 1 and 2 hold the whole values of sides 0 and 1.
    if (side < 0 || side > 1 || !Init::RefinedBorder.inRange(n, f, 5) || !Init::BorderBuf.inRange(n, f, 2))
        return v;
    const int32_t contrast = Init::RefinedBorder(n, f, 3 * side + 2);
    const int32_t whole = Init::BorderBuf(n, f, 1 + side);
    // Contrast 0 means not kept. A negative contrast belongs to a curved border, which
    // CurvedBorder reads instead. As with dots, the whole value must still match BorderBuf.
    if (contrast <= 0 || Init::RefinedBorder(n, f, 3 * side) != whole)
        return v;
    // Divided: the quotient is the nearest double to the decimal the table prints.
    v.value = double(whole) + double(Init::RefinedBorder(n, f, 3 * side + 1)) / kBorderStepsPerPixel;
    // Undoes the +1 of borderCells: a stored 38 reads as quality 0.37.
    v.quality = double(contrast - 1) / 100.0;
    v.valid = true;
    return v;
}

void SetCurvedBorder(int32_t n, int32_t f, int32_t side, double dx, double dy, double contrast)
{
    if (side < 0 || side > 1 || !Init::RefinedBorder.inRange(n, f, 5))
        return;
    constexpr double kLow = std::numeric_limits<int16_t>::min(), kHigh = std::numeric_limits<int16_t>::max();
    // Both offsets are stored in steps, not as an offset from a whole pixel as in SetBorder.
    const double sx = std::round(dx * kBorderStepsPerPixel), sy = std::round(dy * kBorderStepsPerPixel);
    const double hundredths = std::round(contrast * 100.0) + 1;
    const bool fits = Init::KeepRefined && std::isfinite(dx) && std::isfinite(dy) && contrast > 0
                      && sx >= kLow && sx <= kHigh && sy >= kLow && sy <= kHigh && hundredths <= kHigh;
    Init::RefinedBorder.set(n, f, 3 * side, fits ? int16_t(sx) : int16_t(0));
    Init::RefinedBorder.set(n, f, 3 * side + 1, fits ? int16_t(sy) : int16_t(0));
    // Negated so the cell reads below zero, which Border rejects and CurvedBorder requires:
    // contrast 0.5 is stored as -51.
    Init::RefinedBorder.set(n, f, 3 * side + 2, fits ? int16_t(-hundredths) : int16_t(0));
}

Point CurvedBorder(int32_t n, int32_t f, int32_t side)
{
    Point p;
    // Bound 3 is needed because side 1 reads BorderBuf column 3.
    if (side < 0 || side > 1 || !Init::RefinedBorder.inRange(n, f, 5) || !Init::BorderBuf.inRange(n, f, 3))
        return p;
    const int32_t contrast = Init::RefinedBorder(n, f, 3 * side + 2);
    // A side the curve's scan did not find is stored at y -1.
    if (contrast >= 0 || Init::BorderBuf(n, f, 2 * side + 1) == -1)
        return p;
    p.dx = double(Init::RefinedBorder(n, f, 3 * side)) / kBorderStepsPerPixel;
    p.dy = double(Init::RefinedBorder(n, f, 3 * side + 1)) / kBorderStepsPerPixel;
    // A stored -51 gives 51 - 1 = 50, quality 0.5.
    p.quality = double(-contrast - 1) / 100.0;
    p.valid = true;
    return p;
}

void ForgetDots()
{
    // Empties every refined dot row at once; BufDotX and BufDotY are left as they are.
    Init::RefinedDot.clearAll();
}

void ForgetBorders()
{
    // Empties every refined border row, straight and curved alike; BorderBuf is left as it is.
    Init::RefinedBorder.clearAll();
}

} // namespace Refined
