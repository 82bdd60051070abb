// Frames a camera lost before encoding, from the flashes alone: a file restamped by index
// plays every frame after a loss early by the frames lost, so the flashes' residuals
// against the recording step by whole frame intervals there. A step is told only when it
// explains the residuals far beyond chance and far better than a change of drift would.
#include "analysis/recording_sync.h"

#include "analysis/least_squares.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>

namespace RecordingSync {

namespace {

constexpr int kMostSteps = 4;
constexpr int kMostHinges = 2;
constexpr int kMostParams = 2 + kMostSteps + kMostHinges;

// Least squares of y on 1, u, a unit step from each index of `steps` on, and a hinge at
// u[h] for each h of `hinges`; the sum of squared residuals and the coefficients.
struct StepFit {
    double ssr = std::numeric_limits<double>::infinity();
    std::array<double, kMostParams> c{};
};

StepFit fitSteps(const std::vector<double>& u, const std::vector<double>& y, const std::vector<size_t>& steps,
                 const std::vector<size_t>& hinges = {})
{
    const int p = 2 + int(steps.size()) + int(hinges.size());
    const auto fit = SolveLeastSquares<kMostParams>(u.size(), p, y, [&](size_t i, std::array<double, kMostParams>& basis) {
        basis[0] = 1;
        basis[1] = u[i];
        for (size_t k = 0; k < steps.size(); ++k)
            basis[2 + k] = i >= steps[k] ? 1.0 : 0.0;
        for (size_t k = 0; k < hinges.size(); ++k)
            basis[2 + steps.size() + k] = std::max(0.0, u[i] - u[hinges[k]]);
    });
    if (!fit.solved)
        return {};
    StepFit s;
    s.c = fit.c;
    s.ssr = fit.ssr;
    return s;
}

// A change of drift bends the residuals where a loss breaks them: as many joins of the
// line as steps (up to two), anywhere among the twentieths of the train, must fit far
// worse than the steps' `ssr`.
bool stepsBeatHinges(const std::vector<double>& u, const std::vector<double>& y, const std::vector<size_t>& steps,
                     double ssr)
{
    const size_t n = u.size();
    std::vector<size_t> at;
    for (int q = 1; q < 20; ++q)
        at.push_back(std::clamp<size_t>(size_t(double(n - 1) * q / 20.0), 1, n - 2));
    double hinged = std::numeric_limits<double>::infinity();
    if (steps.size() == 1) {
        for (size_t a : at)
            hinged = std::min(hinged, fitSteps(u, y, {}, {a}).ssr);
    } else {
        for (size_t a = 0; a < at.size(); ++a)
            for (size_t b = a + 1; b < at.size(); ++b)
                hinged = std::min(hinged, fitSteps(u, y, {}, {at[a], at[b]}).ssr);
    }
    return ssr < 0.75 * hinged;
}

} // namespace

std::vector<LostFramesStep> ResidualSteps(const std::vector<double>& videoTimes,
                                          const std::vector<double>& recordingTimes, double frameInterval,
                                          bool* unsettled)
{
    std::vector<LostFramesStep> out;
    if (unsettled)
        *unsettled = false;
    const size_t n = std::min(videoTimes.size(), recordingTimes.size());
    if (n < 8 || !(frameInterval > 0))
        return out;
    std::vector<size_t> order(n);
    std::iota(order.begin(), order.end(), size_t(0));
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return videoTimes[a] < videoTimes[b]; });
    // Centred and scaled, in frame intervals, so the sums keep their digits over hours.
    const double t0 = videoTimes[order.front()], span = std::max(videoTimes[order.back()] - t0, frameInterval);
    std::vector<double> u(n), y(n), t(n);
    for (size_t k = 0; k < n; ++k) {
        t[k] = videoTimes[order[k]];
        u[k] = (t[k] - t0) / span * 2 - 1;
        y[k] = (recordingTimes[order[k]] - recordingTimes[order.front()]) / frameInterval;
    }
    std::vector<size_t> steps;
    StepFit current = fitSteps(u, y, steps);
    bool leftOver = false;
    // Candidate places: every gap between flashes of a short train, a sample of a long one
    // refined about the best.
    const size_t stride = std::max<size_t>(1, n / 400);
    for (int round = 0; round <= kMostSteps; ++round) {
        const auto bestAmong = [&](size_t from, size_t to, size_t by) {
            std::pair<size_t, StepFit> best{0, {}};
            for (size_t at = std::max<size_t>(from, 2); at + 2 <= n && at <= to; at += by) {
                if (std::find(steps.begin(), steps.end(), at) != steps.end())
                    continue;
                std::vector<size_t> s = steps;
                s.push_back(at);
                StepFit f = fitSteps(u, y, s);
                if (f.ssr < best.second.ssr)
                    best = {at, f};
            }
            return best;
        };
        auto [at, f] = bestAmong(2, n, stride);
        if (stride > 1 && at > 0) {
            auto refined = bestAmong(at > stride ? at - stride : 2, at + stride, 1);
            if (refined.second.ssr < f.ssr) {
                at = refined.first;
                f = refined.second;
            }
        }
        if (at == 0 || !std::isfinite(f.ssr))
            break;
        const int p = 2 + int(steps.size()) + 1;
        const double dof = double(n) - p;
        const double size = f.c[size_t(2 + steps.size())];   // frame intervals
        const long whole = std::lround(size);
        // Far beyond chance, and of a whole number of frames from one up.
        const double F = (current.ssr - f.ssr) / std::max(f.ssr / dof, 1e-12);
        if (!(F > 20))
            break;
        if (whole < 1 || std::fabs(size - double(whole)) > 0.4) {
            // A step far beyond chance that is no whole number of frames: a loss whose
            // count is not settled (two losses the fit has not told apart), unless a
            // change of drift explains it as well.
            std::vector<size_t> with = steps;
            with.push_back(at);
            leftOver = stepsBeatHinges(u, y, with, f.ssr);
            break;
        }
        // One more loss than are told: which counts are right cannot be said.
        if (int(steps.size()) == kMostSteps) {
            leftOver = true;
            break;
        }
        steps.push_back(at);
        current = f;
    }
    std::sort(steps.begin(), steps.end());
    if (leftOver) {
        if (unsettled)
            *unsettled = true;
        return out;
    }
    if (steps.empty())
        return out;
    const StepFit final = fitSteps(u, y, steps);
    if (!stepsBeatHinges(u, y, steps, final.ssr))
        return out;
    // The sizes in the order of the steps' places, fitted together: each a whole number of
    // frames from one up, or none is told (a count rounded from a size between two would
    // be a guess).
    std::vector<size_t> placed = steps;
    for (size_t k = 0; k < placed.size(); ++k) {
        const double size = final.c[2 + k];
        const long whole = std::lround(size);
        if (whole < 1 || std::fabs(size - double(whole)) > 0.25) {
            if (unsettled)
                *unsettled = true;
            return {};
        }
        LostFramesStep s;
        s.frames = int(whole);
        s.from = t[placed[k] - 1];
        s.to = t[placed[k]];
        out.push_back(s);
    }
    return out;
}

QString DescribeSteps(const std::vector<LostFramesStep>& steps)
{
    QStringList parts;
    for (const LostFramesStep& s : steps)
        parts << QStringLiteral("about %1 frame%2 lost between %3 s and %4 s")
                     .arg(s.frames)
                     .arg(s.frames == 1 ? QString() : QStringLiteral("s"))
                     .arg(QString::number(s.from, 'f', 2), QString::number(s.to, 'f', 2));
    return parts.join(QStringLiteral(", "));
}

} // namespace RecordingSync
