#pragma once
// The ranges of the settings a user types in the tracking window's dialog and a set-up
// file keeps: one rule for both, so that a set-up file holds only what could be typed, and
// a value typed out of range is refused naming the range, never cut to fit.
#include "state/init.h"

#include <QString>

#include <cstdint>

namespace SettingRanges {

struct Range {
    int32_t low = 0, high = 0;
    const char* what = "";  // as a message names the setting
    bool holds(int64_t v) const { return v >= low && v <= high; }
    // "the dot search size must be from 0 to 131072"
    QString rule() const
    {
        return QStringLiteral("%1 must be from %2 to %3").arg(QLatin1String(what)).arg(low).arg(high);
    }
};

// The largest frame side a set-up file tells; sizes and offsets reach eight times it (a
// frame at the largest zoom).
inline constexpr int32_t kLargestSide = 16384;

inline constexpr Range kDotSearchSize{0, 8 * kLargestSide, "the dot search size"};
inline constexpr Range kBorderSteps{0, Init::kLastBorderStep, "the number of border steps"};
inline constexpr Range kFlipBandPercent{0, 100, "the height of the band flipped (percent)"};
inline constexpr Range kScanPixels{0, 8 * kLargestSide, "the number of pixels to scan"};
inline constexpr Range kAreaSearchRange{0, 8 * kLargestSide, "the range of correlation"};

} // namespace SettingRanges
