#pragma once
// What the waves view's files share: a number as its tables and its figure show it, and
// the level of the view's warnings.
#include <QString>

#include <cmath>

namespace BorderWavesParts {

constexpr int kCaution = 48;

// `v` with `decimals` decimals; empty where no value was found.
inline QString number(double v, int decimals)
{
    return std::isfinite(v) ? QString::number(v, 'f', decimals) : QString();
}

} // namespace BorderWavesParts
