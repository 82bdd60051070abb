// How close the waves come to what a synthetic tube carried, over its range of frequency,
// speed, direction, depth and noise: the largest error of each figure, case by case; and
// how long the analysis of a long record takes.
//
//   waves_bench            the error table and the timing
#include "analysis/waves.h"
#include "support/wave_tube.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

namespace {

struct Case {
    double perMin, speed;
    bool towardFirst;
    double depth, durationS, noiseMm;
};

void errors(const Case& c)
{
    WaveTube::Tube t;
    t.noiseMm = c.noiseMm;
    const double period = 60.0 / c.perMin;
    // The record covers the train plus margins: at 2/min the period is 30 s, so the tube runs 5 +
    // 120 + 40 = 165 s.
    t.seconds = 5 + 4 * period + 40;
    WaveTube::Contraction shape{0, c.towardFirst ? t.lines : 1, c.towardFirst ? 1 : t.lines, c.speed, c.depth,
                                c.durationS};
    WaveTube::AddTrain(t, shape, 5, period, 5 + 4 * period);
    const Waves::Params p;
    const Waves::Result r = Waves::Analyse(WaveTube::Make(t), p);
    const WaveTube::Expected ex = WaveTube::Expect(t, shape);
    double velocity = 0, amplitude = 0, fs = 0, onset = 0;
    int wrongDirection = 0, moving = 0;
    for (const Waves::Wave& w : r.waves) {
        if (w.stationary)
            continue;
        ++moving;
        // A wave toward the first line has a negative velocity, so the expected value takes the
        // sign of the direction.
        const double v = c.towardFirst ? -c.speed : c.speed;
        velocity = std::max(velocity, std::abs(w.velocity - v) / c.speed * 100);
        // The bool adds 0 or 1, counting the moving waves whose direction disagrees.
        wrongDirection += w.direction != (c.towardFirst ? -1 : 1);
        fs = std::max(fs, std::abs(w.meanFs - ex.fs));
    }
    for (const Waves::Event& e : r.events) {
        amplitude = std::max(amplitude, std::abs(e.amplitude - ex.amplitudeMm));
        // Each event is compared with the made contraction whose arrival on its line lies nearest,
        // so no pairing of events to contractions is needed.
        double nearest = std::numeric_limits<double>::infinity();
        for (const WaveTube::Contraction& made : t.contractions) {
            const double at = WaveTube::ArrivalS(t, made, e.line) + ex.onsetDelayS;
            nearest = std::min(nearest, std::abs(at - e.onsetS));
        }
        onset = std::max(onset, nearest);
    }
    // NAN when no rhythm is found, which printf shows as nan.
    const double frequency =
        r.rhythm.empty() ? NAN : std::abs(r.rhythm.front().frequencyPerMin - c.perMin) / c.perMin * 100;
    // The onset limit is one frame plus half the smoothing window.
    std::printf("%5.1f %6.1f %-6s %4.0f%% %4.1f %5.3f | %2d/4 %2d | %6.2f %6.2f %7.3f %6.2f %6.3f (limit %5.3f)\n",
                c.perMin, c.speed, c.towardFirst ? "first" : "last", c.depth * 100, c.durationS, c.noiseMm, moving,
                wrongDirection, frequency, velocity, amplitude, fs, onset, 1 / t.fps + p.smoothingS / 2);
}

} // namespace

int main()
{
    std::printf("Largest errors against the tube's own figures (25 fps, 30 lines 0.5 mm apart, 4 mm tube)\n");
    std::printf("/min   mm/s toward depth  dur noise  | waves dir | freq%%  vel%%   ampl mm  FS pts onset s\n");
    const Case cases[] = {
        {2, 0.5, false, 0.10, 6, 0.01},  {2, 0.5, false, 0.10, 6, 0.02}, {4, 2, false, 0.20, 5, 0.02},
        {6, 5, true, 0.30, 4, 0.02},     {8, 10, true, 0.30, 3, 0.02},   {10, 12, false, 0.40, 3, 0.03},
        {12, 20, true, 0.50, 2.5, 0.02}, {12, 20, false, 0.50, 2.5, 0.05}, {6, 1, true, 0.10, 8, 0.02},
    };
    for (const Case& c : cases)
        errors(c);

    // A long record: an hour at 25 fps on 100 lines, a contraction every 10 s.
    WaveTube::Tube t;
    t.lines = 100;
    t.seconds = 3600;
    WaveTube::AddTrain(t, {0, 1, 100, 5, 0.3, 4}, 5, 10, 3590);
    const Waves::Series s = WaveTube::Make(t);
    // Only the analysis is timed; making the series is not.
    const auto start = std::chrono::steady_clock::now();
    const Waves::Result r = Waves::Analyse(s, Waves::Params{});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Frames times lines: 90,000 × 100 = 9,000,000 values.
    std::printf("\nOne hour at 25 fps, 100 lines (%zu values): %zu events, %zu waves in %.2f s\n",
                s.times.size() * s.values.size(), r.events.size(), r.waves.size(), seconds);
    return 0;
}
