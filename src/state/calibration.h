#pragma once
// When the program has a scale: one rule for the calibration drag, the main value dialog,
// a data file read and a set-up opened.
#include <cmath>
#include <cstdint>

namespace Init {

// Whether a length of `pixels` canvas pixels that is `millimeters` long gives a scale: both
// above zero, the millimetres a finite number. A zero or negative length would turn every
// position into a wrong or mirrored number of millimetres.
inline bool CalibrationHolds(int32_t pixels, double millimeters)
{
    return pixels > 0 && millimeters > 0.0 && std::isfinite(millimeters);
}

} // namespace Init
