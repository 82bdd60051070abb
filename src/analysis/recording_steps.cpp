// Frames a camera lost before encoding, from the flashes alone: a file restamped by index
// plays every frame after a loss early by the frames lost, so the flashes' residuals
// against the recording step by whole frame intervals there. A step is told only when it
// explains the residuals far beyond chance and far better than a change of drift would.
#include "analysis/recording_sync.h"

#include "analysis/least_squares.h"
#include "analysis/recording_steps_parts.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>

namespace RecordingSync {

namespace StepStages {

// The squared residuals and the coefficients of y less `fixed` (whole steps of known
// sizes: frames already taken off) on the line, a free step from each of `steps` and a
// join at each of `hinges`. The line's two coefficients are those of y less its own line.
StepFit fastFit(const SuffixSums& sums, const std::vector<double>& u, const std::vector<size_t>& steps,
                const std::vector<size_t>& hinges, const std::vector<size_t>& fixedAt,
                const std::vector<int>& fixedSize)
{
    std::array<Column, kMostParams> cols;
    int p = 0;
    cols[size_t(p++)] = {1, 0, 0};
    cols[size_t(p++)] = {0, 1, 0};
    for (size_t at : steps)
        cols[size_t(p++)] = {1, 0, at};
    for (size_t h : hinges)
        cols[size_t(p++)] = {-u[h], 1, h};
    const auto fixed = [&](size_t k) { return Column{1, 0, fixedAt[k]}; };
    // The target t = y - sum g_k fixed_k: its products with the columns and with itself.
    double m[kMostParams][kMostParams + 1] = {};
    for (int a = 0; a < p; ++a) {
        for (int b = 0; b < p; ++b)
            m[a][b] = sums.product(cols[size_t(a)], cols[size_t(b)]);
        double ty = sums.withY(cols[size_t(a)]);
        for (size_t k = 0; k < fixedAt.size(); ++k)
            ty -= fixedSize[k] * sums.product(cols[size_t(a)], fixed(k));
        m[a][p] = ty;
    }
    double tt = sums.yy();
    for (size_t k = 0; k < fixedAt.size(); ++k) {
        tt -= 2.0 * fixedSize[k] * sums.withY(fixed(k));
        for (size_t l = 0; l < fixedAt.size(); ++l)
            tt += double(fixedSize[k]) * fixedSize[l] * sums.product(fixed(k), fixed(l));
    }
    double rhs[kMostParams];
    for (int a = 0; a < p; ++a)
        rhs[a] = m[a][p];
    StepFit f;
    if (!SolveNormalEquations<kMostParams>(m, p, f.c))
        return {};
    double explained = 0;
    for (int a = 0; a < p; ++a)
        explained += f.c[size_t(a)] * rhs[a];
    f.ssr = std::max(0.0, tt - explained);
    return f;
}

} // namespace StepStages

namespace {

using namespace StepStages;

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
bool stepsBeatHinges(const SuffixSums& sums, const std::vector<double>& u, const std::vector<size_t>& steps,
                     double ssr)
{
    const size_t n = u.size();
    std::vector<size_t> at;
    for (int q = 1; q < 20; ++q)
        at.push_back(std::clamp<size_t>(size_t(double(n - 1) * q / 20.0), 1, n - 2));
    double hinged = std::numeric_limits<double>::infinity();
    if (steps.size() == 1) {
        for (size_t a : at)
            hinged = std::min(hinged, fastFit(sums, u, {}, {a}).ssr);
    } else {
        for (size_t a = 0; a < at.size(); ++a)
            for (size_t b = a + 1; b < at.size(); ++b)
                hinged = std::min(hinged, fastFit(sums, u, {}, {at[a], at[b]}).ssr);
    }
    return ssr < 0.75 * hinged;
}

// Steps of whole frames at fixed places, and the residuals about the line they leave.
struct Whole {
    std::vector<size_t> at;   // in the order of time
    std::vector<int> size;
    // For each step, a flash next to it that may as well lie before the loss as after it
    // (one whose onset fell among the frames lost is known only to within them); 0: none.
    std::vector<size_t> across;
    std::vector<double> res;
    double ssr = std::numeric_limits<double>::infinity();
};

Whole wholeSteps(const std::vector<double>& u, const std::vector<double>& y, std::vector<size_t> at,
                 std::vector<int> size)
{
    std::vector<size_t> order(at.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return at[a] < at[b]; });
    Whole w;
    for (size_t k : order) {
        w.at.push_back(at[k]);
        w.size.push_back(size[k]);
    }
    w.across.assign(w.at.size(), 0);
    // y less the steps, then less its line, in place.
    std::vector<double> z = y;
    for (size_t k = 0; k < w.at.size(); ++k)
        for (size_t i = w.at[k]; i < z.size(); ++i)
            z[i] -= w.size[k];
    const auto fit = SolveLeastSquares<2>(u.size(), 2, z, [&](size_t i, std::array<double, 2>& basis) {
        basis[0] = 1;
        basis[1] = u[i];
    });
    if (!fit.solved)
        return w;
    for (size_t i = 0; i < z.size(); ++i)
        z[i] = z[i] - fit.c[0] - fit.c[1] * u[i];
    w.res = std::move(z);
    w.ssr = fit.ssr;
    return w;
}

// One more whole step to `base`: where a free step lowers the squared residuals most, its
// size rounded to whole frames (from one up), tried at every gap between flashes. Without a
// place, the ssr stays infinite.
Whole addStep(const SuffixSums& sums, const std::vector<double>& u, const std::vector<double>& y, const Whole& base)
{
    const size_t n = u.size();
    double bestSsr = std::numeric_limits<double>::infinity();
    std::vector<size_t> bestAt;
    std::vector<int> bestSize;
    std::vector<size_t> at2 = base.at;
    std::vector<int> size2 = base.size;
    at2.push_back(0);
    size2.push_back(0);
    for (size_t at = 2; at + 2 <= n; ++at) {
        if (std::find(base.at.begin(), base.at.end(), at) != base.at.end())
            continue;
        // A step the line takes most of is still tried as the least loss, one frame.
        const StepFit f = fastFit(sums, u, {at}, {}, base.at, base.size);
        const long whole = std::max(1L, std::lround(f.c[2]));
        if (!std::isfinite(f.ssr) || !(f.c[2] > 0) || whole > 1000)
            continue;
        at2.back() = at;
        size2.back() = int(whole);
        const double ssr = fastFit(sums, u, {}, {}, at2, size2).ssr;
        if (ssr < bestSsr) {
            bestSsr = ssr;
            bestAt = at2;
            bestSize = size2;
        }
    }
    return std::isfinite(bestSsr) ? wholeSteps(u, y, bestAt, bestSize) : Whole{};
}

// Residuals about a line joined at u[h] for each h of `hinges` (none: one line).
std::vector<double> hingedResiduals(const std::vector<double>& u, const std::vector<double>& y,
                                    const std::vector<size_t>& hinges, double* ssr)
{
    const StepFit f = fitSteps(u, y, {}, hinges);
    *ssr = f.ssr;
    std::vector<double> res(u.size());
    for (size_t i = 0; i < u.size(); ++i) {
        double at = f.c[0] + f.c[1] * u[i];
        for (size_t k = 0; k < hinges.size(); ++k)
            at += f.c[2 + k] * std::max(0.0, u[i] - u[hinges[k]]);
        res[i] = y[i] - at;
    }
    return res;
}

// `a` far nearer the rounding than `b`: a quarter of it, and `b` more than two flashes a
// tenth of a frame beyond theirs.
bool clearlyNearer(double a, double b)
{
    return b > 2 * 0.1 * 0.1 && a < 0.25 * b;
}

Flashes scaled(const std::vector<double>& videoTimes, const std::vector<double>& recordingTimes,
               const std::vector<double>& uncertainties, double frameInterval, double eventResolution, size_t n)
{
    std::vector<size_t> order(n);
    std::iota(order.begin(), order.end(), size_t(0));
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return videoTimes[a] < videoTimes[b]; });
    const double t0 = videoTimes[order.front()], span = std::max(videoTimes[order.back()] - t0, frameInterval);
    Flashes f;
    f.u.resize(n);
    f.y.resize(n);
    f.t.resize(n);
    f.h.resize(n);
    for (size_t k = 0; k < n; ++k) {
        f.t[k] = videoTimes[order[k]];
        f.u[k] = (f.t[k] - t0) / span * 2 - 1;
        f.y[k] = (recordingTimes[order[k]] - recordingTimes[order.front()]) / frameInterval;
        f.h[k] = (order[k] < uncertainties.size() ? uncertainties[order[k]] / frameInterval : 0.5)
                 + 0.5 * eventResolution / frameInterval;
    }
    return f;
}

// Free steps, one a round, each at the gap between flashes where it lowers the squared
// residuals most, for as long as one is far beyond chance and of a whole number of frames:
// their places in order. `leftOver`: a step far beyond chance remains that is no whole
// number of frames (two losses not told apart) and no change of drift explains, or more
// than the most told.
std::vector<size_t> freeSteps(const SuffixSums& sums, const std::vector<double>& u, double resolution,
                              bool& leftOver)
{
    const size_t n = u.size();
    std::vector<size_t> steps;
    StepFit current = fastFit(sums, u, steps);
    leftOver = false;
    for (int round = 0; round <= kMostSteps; ++round) {
        size_t at = 0;
        StepFit f;
        std::vector<size_t> with = steps;
        with.push_back(0);
        for (size_t a = 2; a + 2 <= n; ++a) {
            if (std::find(steps.begin(), steps.end(), a) != steps.end())
                continue;
            with.back() = a;
            const StepFit tried = fastFit(sums, u, with);
            if (tried.ssr < f.ssr) {
                at = a;
                f = tried;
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
        // A step of no more than the events' resolution (frame intervals) is where the
        // clocks' drift slides the pulses across a sample: their rounding, not a loss.
        if (resolution > 0 && std::fabs(size) <= 1.5 * resolution)
            break;
        if (whole < 1 || std::fabs(size - double(whole)) > 0.4) {
            // A step far beyond chance that is no whole number of frames: a loss whose
            // count is not settled (two losses the fit has not told apart), unless a
            // change of drift explains it as well.
            with.back() = at;
            leftOver = stepsBeatHinges(sums, u, with, f.ssr);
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
    return steps;
}

// Whole steps found one after another, each where it lowers the squared residuals most;
// then two found together: a pair of losses a line takes most of leaves no one step that
// stands out for a search of one at a time to start from.
std::vector<Whole> wholeCandidates(const SuffixSums& sums, const std::vector<double>& u, const std::vector<double>& y)
{
    const size_t n = u.size();
    std::vector<Whole> greedy;
    {
        Whole w = wholeSteps(u, y, {}, {});
        for (int k = 0; k < kMostSteps; ++k) {
            w = addStep(sums, u, y, w);
            if (!std::isfinite(w.ssr))
                break;
            greedy.push_back(w);
        }
    }
    const size_t by = std::max<size_t>(1, n / 60);
    double bestSsr = std::numeric_limits<double>::infinity();
    std::vector<size_t> bestAt;
    std::vector<int> bestSize;
    for (size_t a = 2; a + 2 <= n; a += by)
        for (size_t b = a + by; b + 2 <= n; b += by) {
            const StepFit f = fastFit(sums, u, {a, b});
            if (!std::isfinite(f.ssr) || !(f.c[2] > 0) || !(f.c[3] > 0))
                continue;
            const std::vector<int> sizes{int(std::max(1L, std::lround(f.c[2]))),
                                         int(std::max(1L, std::lround(f.c[3])))};
            const double ssr = fastFit(sums, u, {}, {}, {a, b}, sizes).ssr;
            if (ssr < bestSsr) {
                bestSsr = ssr;
                bestAt = {a, b};
                bestSize = sizes;
            }
        }
    if (std::isfinite(bestSsr))
        greedy.push_back(wholeSteps(u, y, bestAt, bestSize));
    return greedy;
}

// Drifts of as many free values as one or two steps (a line joined once, twice, at the
// twentieths of the train, each the best by its squared residuals), and which of them the
// fit takes: one line, joined where a join lowers the squared residuals far beyond chance
// (as the fit's pieces are chosen).
struct Drifts {
    std::array<double, 3> ssr{};
    std::array<std::vector<double>, 3> res;   // empty: no such drift
    size_t taken = 0;
};

Drifts driftModels(const SuffixSums& sums, const std::vector<double>& u, const std::vector<double>& y)
{
    const size_t n = u.size();
    std::vector<size_t> twentieths;
    for (int q = 1; q < 20; ++q)
        twentieths.push_back(std::clamp<size_t>(size_t(double(n - 1) * q / 20.0), 1, n - 2));
    Drifts d;
    d.res[0] = hingedResiduals(u, y, {}, &d.ssr[0]);
    std::array<std::vector<size_t>, 3> joins;
    std::array<double, 3> least{0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
    for (size_t a = 0; a < twentieths.size(); ++a) {
        const double one = fastFit(sums, u, {}, {twentieths[a]}).ssr;
        if (one < least[1]) {
            least[1] = one;
            joins[1] = {twentieths[a]};
        }
        for (size_t b = a + 2; b < twentieths.size(); ++b) {
            const double two = fastFit(sums, u, {}, {twentieths[a], twentieths[b]}).ssr;
            if (two < least[2]) {
                least[2] = two;
                joins[2] = {twentieths[a], twentieths[b]};
            }
        }
    }
    for (size_t k = 1; k < 3; ++k) {
        d.ssr[k] = std::numeric_limits<double>::infinity();
        if (!joins[k].empty())
            d.res[k] = hingedResiduals(u, y, joins[k], &d.ssr[k]);
    }
    for (size_t k = 1; k < 3; ++k) {
        const double dof = double(n) - 2 - double(k);
        if (!(dof > 0) || !std::isfinite(d.ssr[k])
            || !((d.ssr[d.taken] - d.ssr[k]) / std::max(d.ssr[k] / dof, 1e-12) > 30))
            break;
        d.taken = k;
    }
    return d;
}

// Each free step's count of frames. The fitted size is spread by the frames' rounding (a
// tenth of a frame or more where the line takes part of the step), so a count is settled
// by what it leaves the flashes within their rounding: the right one keeps every flash
// within it, one a frame off leaves the flashes on one side a frame out. Of the counts
// either side of the fitted size, the one clearly nearer the rounding than the other; a
// count of none clearly nearer: no loss here (empty). Unsettled when neither is.
std::vector<int> wholeCounts(const Flashes& f, const std::vector<size_t>& steps, const StepFit& free,
                             bool& unsettled)
{
    std::vector<int> sizes;
    std::vector<double> fitted;
    for (size_t k = 0; k < steps.size(); ++k) {
        fitted.push_back(free.c[2 + k]);
        sizes.push_back(int(std::max(1L, std::lround(fitted.back()))));
    }
    for (size_t k = 0; k < steps.size(); ++k) {
        const double size = fitted[k];
        if (std::fabs(size - double(sizes[k])) <= 0.25)
            continue;
        const int lo = std::max(0, int(std::floor(size)));
        std::vector<int> low = sizes, high = sizes;
        low[k] = lo;
        high[k] = lo + 1;
        const double eLow = excessWithSteps(f, steps, low), eHigh = excessWithSteps(f, steps, high);
        if (clearlyNearer(eHigh, eLow)) {
            sizes[k] = lo + 1;
        } else if (clearlyNearer(eLow, eHigh)) {
            if (lo == 0)
                return {};
            sizes[k] = lo;
        } else {
            unsettled = true;
        }
    }
    return sizes;
}

// Steps of whole frames that keep every flash within its rounding where no change of drift
// can: the squared residuals hardly tell a step of a frame from a join of the line near
// it, as the rounding spreads the onsets as much as the step does, but a join leaves the
// flashes either side of the step a part of a frame out. Against lines joined once (at
// the twentieths of the train and at each of the five flashes either side of every step)
// and twice (at the twentieths), each at its own best within the rounding (leastExcess).
// A drift that is the truth keeps the flashes within their rounding as well as any step,
// and is never clearly worse.
bool stepsBeatHingesWithinRounding(const Flashes& f, const std::vector<size_t>& steps, const std::vector<int>& counts)
{
    const size_t n = f.u.size();
    const double stepped = excessWithSteps(f, steps, counts);
    if (!(stepped <= kLineError))
        return false;
    std::vector<size_t> knots;
    for (int q = 1; q < 20; ++q)
        knots.push_back(std::clamp<size_t>(size_t(double(n - 1) * q / 20.0), 1, n - 2));
    const size_t twentieths = knots.size();
    for (size_t at : steps)
        for (size_t i = at > 6 ? at - 6 : 1; i <= std::min(at + 5, n - 2); ++i)
            knots.push_back(i);
    std::sort(knots.begin(), knots.end());
    knots.erase(std::unique(knots.begin(), knots.end()), knots.end());
    for (size_t k : knots)
        if (!clearlyNearer(stepped, leastExcess(f, f.y, {f.u[k]})))
            return false;
    if (steps.size() < 2)
        return true;
    for (int a = 1; a < int(twentieths); ++a)
        for (int b = a + 1; b < 20; ++b) {
            const size_t ka = std::clamp<size_t>(size_t(double(n - 1) * a / 20.0), 1, n - 2);
            const size_t kb = std::clamp<size_t>(size_t(double(n - 1) * b / 20.0), 1, n - 2);
            if (!clearlyNearer(stepped, leastExcess(f, f.y, {f.u[ka], f.u[kb]})))
                return false;
        }
    return true;
}

// Whether `w` is `told` with one step split in two either side of one flash (at a and
// a + 1, their counts adding up to the told one's at either place): a flash whose onset
// fell among the frames lost sits anywhere between the levels either side, and the two
// are one account of the flashes. The told step's index, or told.at.size(); `flash` the
// one between.
size_t splitAcrossOneFlash(const Whole& w, const Whole& told, size_t& flash)
{
    if (w.at.size() != told.at.size() + 1)
        return told.at.size();
    for (size_t j = 0; j + 1 < w.at.size(); ++j) {
        if (w.at[j + 1] != w.at[j] + 1)
            continue;
        std::vector<size_t> at = w.at;
        std::vector<int> size = w.size;
        at.erase(at.begin() + std::ptrdiff_t(j));
        size[j + 1] += size[j];
        size.erase(size.begin() + std::ptrdiff_t(j));
        for (size_t place : {w.at[j], w.at[j + 1]}) {
            at[j] = place;
            if (at == told.at && size == told.size) {
                flash = w.at[j];
                return j;
            }
        }
    }
    return told.at.size();
}

// The free steps as whole frames, when they are settled: each count settled by the
// flashes' rounding (wholeCounts), no further whole step taking the flashes far nearer
// their rounding, and no other whole steps doing so either. Two steps either side of one
// flash are one loss over the two intervals. nullopt with `unsettled` (and the counts that
// fit best in `likely`) when they are not; nullopt alone when a change of drift explains
// them as well.
std::optional<Whole> settledSteps(const SuffixSums& sums, const Flashes& f, const std::vector<size_t>& steps,
                                  const std::vector<Whole>& candidates, bool& unsettled,
                                  std::vector<LostFramesStep>& likely)
{
    const std::vector<double>&u = f.u, &y = f.y;
    const size_t n = u.size();
    const auto excess = [&](const std::vector<double>& res) { return excessBeyondRounding(res, f.h); };
    const StepFit final = fitSteps(u, y, steps);
    bool countsUnsettled = false;
    const std::vector<int> counts = wholeCounts(f, steps, final, countsUnsettled);
    if (counts.empty() && !countsUnsettled)
        return std::nullopt;
    if (!stepsBeatHinges(sums, u, steps, final.ssr)
        && (countsUnsettled || !stepsBeatHingesWithinRounding(f, steps, counts)))
        return std::nullopt;
    unsettled = countsUnsettled;
    // Steps at neighbouring gaps, one flash between them: one loss across that flash.
    std::vector<size_t> at, across;
    std::vector<int> sizes;
    for (size_t k = 0; k < steps.size(); ++k) {
        if (!at.empty() && steps[k] == at.back() + 1 && across.back() == 0) {
            sizes.back() += counts[k];
            across.back() = at.back();
            continue;
        }
        at.push_back(steps[k]);
        sizes.push_back(counts[k]);
        across.push_back(0);
    }
    Whole told = wholeSteps(u, y, at, sizes);
    told.across = across;
    const auto refuse = [&] {
        for (size_t k = 0; k < told.at.size(); ++k) {
            const size_t lo = told.across[k] ? std::min(told.at[k], told.across[k]) : told.at[k];
            const size_t hi = told.across[k] ? std::max(told.at[k], told.across[k] + 1) : told.at[k];
            likely.push_back({told.size[k], f.t[lo - 1], f.t[hi], int(hi - lo)});
        }
        unsettled = true;
        return std::nullopt;
    };
    if (unsettled)
        return refuse();
    // A loss the steps told leave out: one more whole step takes the flashes far nearer
    // their rounding to frames (unless it only splits a told step across one flash).
    const double toldExcess = excess(told.res);
    const auto rival = [&](const Whole& w) {
        size_t flash = 0;
        const size_t split = splitAcrossOneFlash(w, told, flash);
        if (split < told.at.size()) {
            told.across[split] = flash;
            return false;
        }
        return true;
    };
    const Whole more = addStep(sums, u, y, told);
    if (std::isfinite(more.ssr)) {
        const double dof = double(n) - 3 - double(told.at.size());
        const double F = (told.ssr - more.ssr) / std::max(more.ssr / dof, 1e-12);
        if ((clearlyNearer(excess(more.res), toldExcess) || (F > 8 && excess(more.res) <= toldExcess + kLineError))
            && rival(more))
            return refuse();
    }
    // Other whole steps that take the flashes far nearer their rounding: the ones told are
    // not settled.
    for (const Whole& w : candidates)
        if (clearlyNearer(excess(w.res), toldExcess) && rival(w))
            return refuse();
    return told;
}

// Where each told step lies between flashes: every place where it keeps the flashes within
// their rounding as well as at its best place (placesWithin). A flash after a loss whose
// onset was rounded early by nearly half a frame sits as well before the step as after
// it; the span told reaches over it.
std::vector<LostFramesStep> toldSpans(const Flashes& f, const Whole& told)
{
    std::vector<LostFramesStep> spans;
    for (size_t k = 0; k < told.at.size(); ++k) {
        auto [lo, hi] = placesWithin(f, told.at, told.size, k, std::numeric_limits<double>::infinity());
        if (told.across[k]) {
            lo = std::min(lo, told.across[k]);
            hi = std::max(hi, told.across[k] + 1);
        }
        LostFramesStep s;
        s.frames = told.size[k];
        s.from = f.t[lo - 1];
        s.to = f.t[hi];
        s.flashesWithin = int(hi - lo);
        spans.push_back(s);
    }
    return spans;
}

// Nothing told. Whole steps that take the flashes far nearer their rounding than the drift
// the fit takes, at squared residuals no larger, are a better account of the flashes than
// that drift, unless a drift of as many free values is a better one still (a change of
// drift the fit's pieces did not take). Squared residuals no larger: where the onsets keep
// closer to their flashes than their rounding allows (flashes locked to the frames), a
// step can hide a stray event within the rounding at the cost of bending all the others.
std::vector<LostFramesStep> alikeSteps(const Flashes& f, const std::vector<Whole>& candidates, const Drifts& drift)
{
    const auto excess = [&](const std::vector<double>& res) { return excessBeyondRounding(res, f.h); };
    const double takenExcess = excess(drift.res[drift.taken]);
    const Whole* alike = nullptr;
    for (const Whole& w : candidates) {
        const double e = excess(w.res);
        if (!clearlyNearer(e, takenExcess) || w.ssr > drift.ssr[drift.taken])
            continue;
        bool driftBetter = false;
        for (size_t k = 0; k <= std::min<size_t>(w.at.size(), 2); ++k) {
            if (drift.res[k].empty())
                continue;
            const double de = excess(drift.res[k]);
            driftBetter = driftBetter || (de <= e && drift.ssr[k] <= w.ssr) || clearlyNearer(de, e);
        }
        if (!driftBetter && (!alike || e < excess(alike->res)))
            alike = &w;
    }
    if (!alike)
        return {};
    std::vector<double> z = f.y;
    for (size_t k = 0; k < alike->at.size(); ++k)
        for (size_t i = alike->at[k]; i < z.size(); ++i)
            z[i] -= alike->size[k];
    return namedSpans(f, alike->at, alike->size, leastExcess(f, z, {}) + kLineError);
}

} // namespace

StepsVerdict ResidualSteps(const std::vector<double>& videoTimes, const std::vector<double>& recordingTimes,
                           const std::vector<double>& uncertainties, double frameInterval, double eventResolution)
{
    StepsVerdict verdict;
    const size_t n = std::min(videoTimes.size(), recordingTimes.size());
    if (n < 8 || !(frameInterval > 0))
        return verdict;
    const double resolution = std::isfinite(eventResolution) && eventResolution > 0 ? eventResolution : 0.0;
    const Flashes f = scaled(videoTimes, recordingTimes, uncertainties, frameInterval, resolution, n);
    const SuffixSums sums(f.u, f.y);
    bool leftOver = false;
    const std::vector<size_t> steps = freeSteps(sums, f.u, resolution / frameInterval, leftOver);
    const std::vector<Whole> candidates = wholeCandidates(sums, f.u, f.y);
    if (leftOver) {
        // Free steps one at a time met a step of no whole number of frames (two losses a
        // line takes most of, read as one). The whole steps that fit best are named, not
        // told: settling them from here once split a loss of three frames into one and two
        // at the gaps either side of a flash.
        const Whole* best = nullptr;
        for (const Whole& w : candidates)
            if (!best || w.ssr < best->ssr)
                best = &w;
        if (best)
            for (size_t k = 0; k < best->at.size(); ++k)
                verdict.likely.push_back({best->size[k], f.t[best->at[k] - 1], f.t[best->at[k]]});
        verdict.unsettled = true;
        return verdict;
    }
    if (!steps.empty()) {
        const std::optional<Whole> told = settledSteps(sums, f, steps, candidates, verdict.unsettled, verdict.likely);
        if (verdict.unsettled)
            return verdict;
        if (told) {
            verdict.told = toldSpans(f, *told);
            return verdict;
        }
    }
    verdict.alike = alikeSteps(f, candidates, driftModels(sums, f.u, f.y));
    if (verdict.alike.empty())
        verdict.alike = absorbedStep(sums, f, frameInterval);
    return verdict;
}

QString DescribeSteps(const std::vector<LostFramesStep>& steps)
{
    QStringList parts;
    for (const LostFramesStep& s : steps)
        parts << QStringLiteral("about %1 frame%2 lost between %3 s and %4 s")
                         .arg(s.frames)
                         .arg(s.frames == 1 ? QString() : QStringLiteral("s"))
                         .arg(QString::number(s.from, 'f', 2), QString::number(s.to, 'f', 2))
                     + (s.flashesWithin > 0
                            ? QStringLiteral(" (the flashes there cannot tell which interval: %1 between them sit%2 "
                                             "as well before the loss as after it)")
                                  .arg(s.flashesWithin)
                                  .arg(s.flashesWithin == 1 ? QStringLiteral("s") : QString())
                            : QString());
    return parts.join(QStringLiteral(", "));
}

} // namespace RecordingSync
