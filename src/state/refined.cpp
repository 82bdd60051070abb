#include "state/refined.h"

#include "state/init.h"

#include <cmath>
#include <utility>

namespace Refined {

void SetDot(int32_t n, int32_t f, double x, double y, double qualityX, double qualityY, int32_t wholeX,
            int32_t wholeY)
{
    if (!Init::RefinedDot.inRange(n, f, 5))
        return;
    const double values[] = {x, y, qualityX, qualityY, double(wholeX), double(wholeY)};
    for (int32_t c = 0; c <= 5; ++c)
        Init::RefinedDot.set(n, f, c, float(values[c]));
}

void ClearDot(int32_t n, int32_t f)
{
    if (!Init::RefinedDot.inRange(n, f, 5) || !std::as_const(Init::RefinedDot).at(n, f, 0))
        return;
    for (int32_t c = 0; c <= 5; ++c)
        Init::RefinedDot.set(n, f, c, 0.0f);
}

void MoveDot(int32_t from, int32_t to, int32_t f)
{
    if (!Init::RefinedDot.inRange(from, f, 5) || !Init::RefinedDot.inRange(to, f, 5))
        return;
    if (!std::as_const(Init::RefinedDot).at(from, f, 0)) {
        ClearDot(to, f);
        return;
    }
    for (int32_t c = 0; c <= 5; ++c)
        Init::RefinedDot.set(to, f, c, Init::RefinedDot(from, f, c));
}

Value Dot(int32_t n, int32_t f, int32_t component)
{
    Value v;
    if (component < 0 || component > 1 || !Init::RefinedDot.inRange(n, f, 5) || !Init::BufDotX.inRange(n, f))
        return v;
    const int32_t x = Init::BufDotX(n, f), y = Init::BufDotY(n, f);
    if ((x == 0 && y == 0) || Init::RefinedDot(n, f, 4) != float(x) || Init::RefinedDot(n, f, 5) != float(y))
        return v;
    v.value = Init::RefinedDot(n, f, component);
    v.quality = Init::RefinedDot(n, f, 2 + component);
    v.valid = std::isfinite(v.value);
    return v;
}

void SetBorder(int32_t n, int32_t f, int32_t side, double y, double contrast, int32_t whole)
{
    if (side < 0 || side > 1 || !Init::RefinedBorder.inRange(n, f, 5))
        return;
    Init::RefinedBorder.set(n, f, side, float(y));
    Init::RefinedBorder.set(n, f, 2 + side, float(contrast));
    Init::RefinedBorder.set(n, f, 4 + side, float(whole));
}

void ClearBorder(int32_t n, int32_t f)
{
    if (!Init::RefinedBorder.inRange(n, f, 5) || !std::as_const(Init::RefinedBorder).at(n, f, 0))
        return;
    for (int32_t c = 0; c <= 5; ++c)
        Init::RefinedBorder.set(n, f, c, 0.0f);
}

Value Border(int32_t n, int32_t f, int32_t side)
{
    Value v;
    if (side < 0 || side > 1 || !Init::RefinedBorder.inRange(n, f, 5) || !Init::BorderBuf.inRange(n, f, 2))
        return v;
    const float contrast = Init::RefinedBorder(n, f, 2 + side);
    if (!(contrast > 0) || Init::RefinedBorder(n, f, 4 + side) != float(Init::BorderBuf(n, f, 1 + side)))
        return v;
    v.value = Init::RefinedBorder(n, f, side);
    v.quality = contrast;
    v.valid = std::isfinite(v.value);
    return v;
}

void ForgetDots()
{
    Init::RefinedDot.clearAll();
}

void ForgetBorders()
{
    Init::RefinedBorder.clearAll();
}

} // namespace Refined
