// What the fit of flashes to a recording costs as the trains grow: random pulse trains of
// 10^4, 10^5 and 10^6 events (the video seeing nine in ten of them, a tenth of the events
// extra, 1 ms of jitter, +120 ppm of drift), each fitted once after a warm-up at the
// smallest size. Prints the fit time of each and checks the fit is the true one.
// Target: 10^6 events in under 5 s.
// Then the search for frames lost among the pairs alone (ResidualSteps), on 10^4 and 10^5
// matched flashes of a 30 fps video, without a loss and with a frame lost at a third and
// two at two thirds: its time, and whether what it tells is right.
// Target: 10^5 flashes in under a second.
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

// Pairs of (video, recording) time for `n` flashes 0.3-1.2 s apart: each onset at the
// midpoint of the frames about it, the recording at +40 ppm with 0.5 ms of jitter, the
// flashes after each loss early by its frames.
struct Pairs {
    std::vector<double> video, recording, h;
    std::vector<double> lossAt;   // video time of the first flash after each loss
};

Pairs makePairs(int n, const std::vector<std::pair<double, int>>& losses, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> gap(0.3, 1.2);
    std::normal_distribution<double> jitter(0, 0.0005);
    Pairs p;
    double at = 1;
    std::vector<bool> marked(losses.size(), false);
    for (int k = 0; k < n; ++k) {
        at += gap(rng);
        int lost = 0;
        for (size_t q = 0; q < losses.size(); ++q)
            if (double(k) >= losses[q].first * n) {
                lost += losses[q].second;
                if (!marked[q]) {
                    marked[q] = true;
                    p.lossAt.push_back((std::ceil(at * kFps) - 0.5 - lost) / kFps);
                }
            }
        p.video.push_back((std::ceil(at * kFps) - 0.5 - lost) / kFps);
        p.recording.push_back(12.3 + (1 + 40e-6) * at + jitter(rng));
        p.h.push_back(0.5 / kFps);
    }
    return p;
}

int stepsBench()
{
    int failures = 0;
    for (int n : {10000, 100000}) {
        for (bool lossy : {false, true}) {
            const Pairs p = lossy ? makePairs(n, {{1.0 / 3, 1}, {2.0 / 3, 2}}, unsigned(n) + 1) : makePairs(n, {}, unsigned(n));
            QElapsedTimer clock;
            clock.start();
            const RecordingSync::StepsVerdict v = RecordingSync::ResidualSteps(p.video, p.recording, p.h, 1.0 / kFps);
            const double s = double(clock.nsecsElapsed()) / 1e9;
            // Told at their places with their counts, or refused as not settled from the
            // flashes (two losses one search for a single step cannot tell apart): never a
            // loss told wrong, nor none.
            bool right = v.alike.empty() && (lossy ? v.told.size() == 2 || (v.unsettled && v.told.empty())
                                                   : !v.unsettled && v.told.empty());
            for (size_t q = 0; right && q < v.told.size(); ++q)
                right = v.told[q].frames == (q == 0 ? 1 : 2) && v.told[q].from < p.lossAt[q] && v.told[q].to >= p.lossAt[q];
            std::printf("%8d flashes, %s: steps %.3f s%s%s\n", n, lossy ? "losses of 1 and 2 frames" : "no loss", s,
                        v.unsettled ? " (refused as unsettled)" : "", right ? "" : "  (WRONG)");
            failures += right ? 0 : 1;
        }
    }
    return failures;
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
    failures += stepsBench();
    return failures == 0 ? 0 : 1;
}
