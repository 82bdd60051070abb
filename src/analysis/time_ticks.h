#pragma once
// The ticks of a time axis stand on round times (0, 1, 2 s, or 0.5, 0.2 ... s steps, or
// 5, 10 ... s for long spans): the step is the finest that keeps ticks far enough apart
// to be labelled, and the labels need at most 3 decimals. A tick at time t stands where
// the frame at t stands (frame 1 at 0 s), so at a rate whose frames do not fall on round
// times it stands between two frames.
#include <cmath>
#include <cstdint>
#include <vector>

namespace TimeTicks {

// Seconds between ticks, fine to coarse.
inline constexpr double kSteps[] = {0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1,  0.2,   0.5,   1,   2,
                                    5,     10,    15,    30,   60,   120,  300,  600,   1200,  1800, 3600};
// Ticks stand at least this far apart, room for a label such as "12.25".
inline constexpr double kMinSpacing = 40.0;

struct Tick {
    double seconds = 0;   // a multiple of the step, rounded to the millisecond
    double position = 0;  // the frame number at that time, 1 + seconds x rate (fractional)
    int32_t frame = 0;    // the frame shown at that time
    bool frameLabel = false;  // every second tick, from 0 s, carries its frame number
};

// The finest step whose ticks lie kMinSpacing pixels apart at `pixelsPerSecond`.
inline double Step(double pixelsPerSecond)
{
    for (double s : kSteps)
        if (s * pixelsPerSecond >= kMinSpacing)
            return s;
    return kSteps[sizeof kSteps / sizeof kSteps[0] - 1];
}

// The ticks on frames first..last at `fps`, `pixelsPerFrame` apart; none for a rate that
// is not a positive number or an empty span, and never more than `most`.
inline std::vector<Tick> Ticks(int64_t first, int64_t last, double fps, double pixelsPerFrame, size_t most = 20000)
{
    std::vector<Tick> ticks;
    if (!(fps > 0) || !std::isfinite(fps) || !(pixelsPerFrame > 0) || !std::isfinite(pixelsPerFrame) || last < first)
        return ticks;
    const double step = Step(pixelsPerFrame * fps);
    const double t0 = double(first - 1) / fps, t1 = double(last - 1) / fps;
    for (int64_t k = int64_t(std::ceil(t0 / step - 1e-9)); ticks.size() < most; ++k) {
        const double t = std::round(double(k) * step * 1000.0) / 1000.0;
        if (t > t1 + 1e-9)
            break;
        Tick tick;
        tick.seconds = t;
        tick.position = 1.0 + t * fps;
        tick.frame = int32_t(std::floor(t * fps + 1e-6)) + 1;
        tick.frameLabel = k % 2 == 0;
        ticks.push_back(tick);
    }
    return ticks;
}

} // namespace TimeTicks
