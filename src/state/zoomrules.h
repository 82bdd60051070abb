#pragma once
// Bounds of the shared zoom factor. Every size on the frame views is the frame size times
// the zoom, and several views divide by it, so the factor never reaches 0 or below:
// it stays within [step, 8] and the step itself within 1 %..400 %.
#include <algorithm>
#include <cmath>

namespace ZoomRules {

inline constexpr double kMaxZoom = 8.0;
inline constexpr double kMinStep = 0.01;
inline constexpr double kMaxStep = 4.0;
inline constexpr double kDefaultStep = 0.25;

// The step the zoom commands use: a step outside 1 %..400 % is brought inside; one that
// is not a number counts as the default.
inline double EffectiveStep(double step)
{
    if (std::isnan(step))
        return kDefaultStep;
    return std::clamp(step, kMinStep, kMaxStep);
}

inline double Bounded(double zoom, double step)
{
    const double s = EffectiveStep(step);
    if (!std::isfinite(zoom))
        zoom = 1.0;
    return std::clamp(zoom, s, kMaxZoom);
}

inline double ZoomIn(double zoom, double step)
{
    const double z = std::isfinite(zoom) ? zoom : 1.0;
    return Bounded(z + EffectiveStep(step), step);
}

inline double ZoomOut(double zoom, double step)
{
    const double z = std::isfinite(zoom) ? zoom : 1.0;
    const double r = Bounded(z - EffectiveStep(step), step);
    // A usable factor that is already below one step stays as it is rather than grow.
    return z > 0.0 && r > z ? z : r;
}

} // namespace ZoomRules
