// What the fit of flashes to a recording costs as the trains grow: random pulse trains of
// 10^4, 10^5 and 10^6 events (the video seeing nine in ten of them, a tenth of the events
// extra, 1 ms of jitter, +120 ppm of drift), each fitted once after a warm-up at the
// smallest size. Prints the fit time of each and checks the fit is the true one.
// Target: 10^6 events in under 5 s.
#include "analysis/recording_sync.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

namespace {

struct Trains {
    std::vector<RecordingSync::FlashOnset> onsets;
    std::vector<double> events;
};

constexpr double kFps = 30;
constexpr double kA = 41.5;
constexpr double kB = 1 + 120e-6;

Trains make(int n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> gap(0.3, 1.2), unit(0, 1);
    std::normal_distribution<double> jitter(0, 0.001);
    Trains t;
    double at = 1;
    for (int k = 0; k < n; ++k) {
        at += gap(rng);
        if (unit(rng) < 0.9) {
            const double f = std::ceil(at * kFps);
            t.onsets.push_back({int32_t(f) + 1, (f - 0.5) / kFps, 0.5 / kFps});
        }
        t.events.push_back(kA + kB * at + jitter(rng));
    }
    const double first = t.events.front(), last = t.events.back();
    for (int k = 0; k < n / 10; ++k)
        t.events.push_back(first + (last - first) * unit(rng));
    std::sort(t.events.begin(), t.events.end());
    return t;
}

double fitSeconds(const Trains& t, bool* right)
{
    QElapsedTimer clock;
    clock.start();
    const RecordingSync::SyncResult res = RecordingSync::FitRecording(t.onsets, t.events, 1.0 / kFps);
    const double s = double(clock.nsecsElapsed()) / 1e9;
    *right = res.accepted() && std::fabs(res.fit.offset - kA) < 0.005 && std::fabs(res.fit.driftPpm() - 120) < 5;
    if (!res.accepted())
        std::fprintf(stderr, "refused: %s\n", qPrintable(res.refusal));
    return s;
}

} // namespace

int main()
{
    bool right = false;
    fitSeconds(make(10000, 1), &right);   // warm-up
    int failures = 0;
    for (int n : {10000, 100000, 1000000}) {
        const Trains t = make(n, unsigned(n));
        const double s = fitSeconds(t, &right);
        std::printf("%8d events, %8zu flashes: fit %.3f s%s\n", n, t.onsets.size(), s,
                    right ? "" : "  (WRONG FIT)");
        failures += right ? 0 : 1;
    }
    return failures == 0 ? 0 : 1;
}
