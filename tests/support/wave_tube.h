#pragma once
// A tube whose diameter carries contractions of known timing, speed, depth and duration,
// sampled as a displacement map's lines would be: what the waves' tests and benchmark
// feed the analysis, with the figures the analysis should find worked out from the shape
// (a raised-cosine dip) by the same definitions.
#include "analysis/waves.h"

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace WaveTube {

struct Contraction {
    double startS = 0;         // onset of the dip's shape on line fromLine
    int32_t fromLine = 1;      // 1-based; it travels to toLine
    int32_t toLine = 1;
    double speed = 0;          // mm/s along the tube; 0: every line at once (stationary)
    double depth = 0.3;        // share of the resting diameter
    double durationS = 4;      // of the shape
};

struct Tube {
    double fps = 25;
    double seconds = 120;
    int32_t lines = 30;
    double spacingMm = 0.5;
    double diameterMm = 4;
    double noiseMm = 0.02;     // SD of white noise on every value
    uint32_t seed = 1;
    std::vector<Contraction> contractions;
};

// When contraction c's shape starts on line (1-based), or NaN where it does not reach.
inline double ArrivalS(const Tube& t, const Contraction& c, int32_t line)
{
    const int32_t lo = std::min(c.fromLine, c.toLine), hi = std::max(c.fromLine, c.toLine);
    if (line < lo || line > hi)
        return std::nan("");
    if (c.speed <= 0)
        return c.startS;
    return c.startS + std::abs(line - c.fromLine) * t.spacingMm / c.speed;
}

// The raised-cosine dip: 0 outside [0, T], depth at T/2.
inline double Dip(double since, double depth, double durationS)
{
    if (since <= 0 || since >= durationS)
        return 0;
    return depth * 0.5 * (1 - std::cos(2 * M_PI * since / durationS));
}

inline Waves::Series Make(const Tube& t)
{
    Waves::Series s;
    s.firstFrame = 1;
    const int32_t frames = int32_t(std::lround(t.seconds * t.fps));
    for (int32_t k = 0; k < frames; ++k)
        s.times.push_back(k / t.fps);
    std::mt19937 rng(t.seed);
    std::normal_distribution<double> noise(0.0, t.noiseMm);
    for (int32_t line = 1; line <= t.lines; ++line) {
        s.positions.push_back((line - 1) * t.spacingMm);
        std::vector<double> v(size_t(frames), t.diameterMm);
        for (const Contraction& c : t.contractions) {
            const double at = ArrivalS(t, c, line);
            if (!std::isfinite(at))
                continue;
            for (int32_t k = 0; k < frames; ++k)
                v[size_t(k)] -= Dip(s.times[size_t(k)] - at, c.depth * t.diameterMm, c.durationS);
        }
        if (t.noiseMm > 0)
            for (double& x : v)
                x += noise(rng);
        s.values.push_back(std::move(v));
    }
    return s;
}

// What the definitions give on the noise-free shape, with `edge` the onset share and
// `smoothingS` the moving average's window: the onset lies where the dip has reached
// edge x depth; EDD is the resting diameter, ESD the smoothed bottom of the dip (the
// average of the raised cosine over the window's samples around its lowest point).
struct Expected {
    double onsetDelayS = 0;    // after the shape's start
    double amplitudeMm = 0;
    double fs = 0;
};
inline Expected Expect(const Tube& t, const Contraction& c, double edge = 0.1, double smoothingS = 0.5)
{
    Expected e;
    const double depth = c.depth * t.diameterMm;
    e.onsetDelayS = c.durationS * std::acos(1 - 2 * edge) / (2 * M_PI);
    const int32_t half = int32_t(std::floor(smoothingS / 2 * t.fps + 1e-6));
    double sum = 0;
    for (int32_t k = -half; k <= half; ++k)
        sum += std::cos(2 * M_PI * k / t.fps / c.durationS);
    e.amplitudeMm = depth * 0.5 * (1 + sum / (2 * half + 1));
    e.fs = e.amplitudeMm / t.diameterMm * 100;
    return e;
}

// A train of contractions every periodS from firstS to before lastS, all alike.
inline void AddTrain(Tube& t, Contraction c, double firstS, double periodS, double lastS)
{
    for (double s = firstS; s < lastS; s += periodS) {
        c.startS = s;
        t.contractions.push_back(c);
    }
}

} // namespace WaveTube
