// Frames a camera lost before encoding, from the flashes alone: a file restamped by index
// plays every frame after a loss early by the frames lost, so the flashes' residuals
// against the recording step by whole frame intervals there. A step is told only when it
// explains the residuals far beyond chance and far better than a change of drift would.
#include "analysis/recording_sync.h"

#include "analysis/least_squares.h"
#include "analysis/recording_fit_parts.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>

namespace RecordingSync {

namespace {

constexpr int kMostSteps = 4;
constexpr int kMostHinges = 2;
constexpr int kMostParams = 2 + kMostSteps + kMostHinges;
// What the fitted line's own error may put one flash beyond its rounding (squared, in
// frame intervals): a twentieth of a frame.
constexpr double kLineError = 0.05 * 0.05;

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

// The models' columns are each (a + b u) from some flash on: the line's two (from the
// first), a step (1 from its flash), a join ((u - u[h]) from flash h). Every product of
// two of them, or of one with y, over the flashes from some index on is then a sum of
// 1, u, u^2, y, u y over those flashes: kept from each index to the end, a model is fitted
// in a few operations however many flashes there are, and a search over every place of a
// step stays linear in them.
struct Column {
    double a = 0, b = 0;
    size_t from = 0;
};

class SuffixSums {
public:
    // y is taken less its line (which the models all hold) so that the sums keep their
    // digits over hours of frames.
    SuffixSums(const std::vector<double>& u, const std::vector<double>& y)
        : n(u.size()), su(n + 1), suu(n + 1), sy(n + 1), suy(n + 1), syy(n + 1)
    {
        const auto line = SolveLeastSquares<2>(n, 2, y, [&](size_t i, std::array<double, 2>& basis) {
            basis[0] = 1;
            basis[1] = u[i];
        });
        for (size_t i = n; i-- > 0;) {
            const double z = line.solved ? y[i] - line.c[0] - line.c[1] * u[i] : y[i];
            su[i] = su[i + 1] + u[i];
            suu[i] = suu[i + 1] + u[i] * u[i];
            sy[i] = sy[i + 1] + z;
            suy[i] = suy[i + 1] + u[i] * z;
            syy[i] = syy[i + 1] + z * z;
        }
    }

    // Sum over the flashes of x * w.
    double product(const Column& x, const Column& w) const
    {
        const size_t s = std::min(std::max(x.from, w.from), n);
        return x.a * w.a * double(n - s) + (x.a * w.b + x.b * w.a) * su[s] + x.b * w.b * suu[s];
    }
    double withY(const Column& x) const
    {
        const size_t s = std::min(x.from, n);
        return x.a * sy[s] + x.b * suy[s];
    }
    double yy() const { return syy[0]; }

private:
    size_t n;
    std::vector<double> su, suu, sy, suy, syy;
};

// The squared residuals and the coefficients of y less `fixed` (whole steps of known
// sizes: frames already taken off) on the line, a free step from each of `steps` and a
// join at each of `hinges`. The line's two coefficients are those of y less its own line.
StepFit fastFit(const SuffixSums& sums, const std::vector<double>& u, const std::vector<size_t>& steps,
                const std::vector<size_t>& hinges = {}, const std::vector<size_t>& fixedAt = {},
                const std::vector<int>& fixedSize = {})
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

// How far a model leaves the flashes beyond their rounding to frames (all in frame
// intervals): the sum of squares of what lies beyond each onset's own +-h. A model that
// is right leaves only the events' jitter and the line's own error there (a small part
// of a frame); one that bends where the flashes step, or steps where they bend, leaves
// whole parts of a frame. At frame resolution this tells steps from drifts where the
// squared residuals, spread as much by the rounding as by a step, hardly can.
double excessBeyondRounding(const std::vector<double>& res, const std::vector<double>& h)
{
    double e = 0;
    for (size_t i = 0; i < res.size(); ++i) {
        const double beyond = std::max(0.0, std::fabs(res[i]) - h[i]);
        e += beyond * beyond;
    }
    return e;
}

// `a` far nearer the rounding than `b`: a quarter of it, and `b` more than two flashes a
// tenth of a frame beyond theirs.
bool clearlyNearer(double a, double b)
{
    return b > 2 * 0.1 * 0.1 && a < 0.25 * b;
}

// The pairs in the order of video time, centred and scaled so the sums keep their digits
// over hours: u in -1..1, y (the recording's times) and h (each onset's rounding) in frame
// intervals, t the video times.
struct Flashes {
    std::vector<double> u, y, t, h;
};

Flashes scaled(const std::vector<double>& videoTimes, const std::vector<double>& recordingTimes,
               const std::vector<double>& uncertainties, double frameInterval, size_t n)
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
        f.h[k] = order[k] < uncertainties.size() ? uncertainties[order[k]] / frameInterval : 0.5;
    }
    return f;
}

// Free steps, one a round, each at the gap between flashes where it lowers the squared
// residuals most, for as long as one is far beyond chance and of a whole number of frames:
// their places in order. `leftOver`: a step far beyond chance remains that is no whole
// number of frames (two losses not told apart) and no change of drift explains, or more
// than the most told.
std::vector<size_t> freeSteps(const SuffixSums& sums, const std::vector<double>& u, bool& leftOver)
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

// The free steps as whole frames, when they are settled: each fitted size within a quarter
// of a whole number of frames from one up (a count rounded from a size between two would
// be a guess), no further whole step taking the flashes far nearer their rounding, and no
// other whole steps doing so either. nullopt with `unsettled` when they are not; nullopt
// alone when a change of drift explains them as well.
std::optional<Whole> settledSteps(const SuffixSums& sums, const Flashes& f, const std::vector<size_t>& steps,
                                  const std::vector<Whole>& candidates, bool& unsettled)
{
    const std::vector<double>&u = f.u, &y = f.y;
    const size_t n = u.size();
    const auto excess = [&](const std::vector<double>& res) { return excessBeyondRounding(res, f.h); };
    const StepFit final = fitSteps(u, y, steps);
    if (!stepsBeatHinges(sums, u, steps, final.ssr))
        return std::nullopt;
    std::vector<int> sizes;
    for (size_t k = 0; k < steps.size(); ++k) {
        const double size = final.c[2 + k];
        const long whole = std::lround(size);
        if (whole < 1 || std::fabs(size - double(whole)) > 0.25) {
            unsettled = true;
            return std::nullopt;
        }
        sizes.push_back(int(whole));
    }
    Whole told = wholeSteps(u, y, steps, sizes);
    // A loss the steps told leave out: one more whole step takes the flashes far nearer
    // their rounding to frames.
    const double toldExcess = excess(told.res);
    const Whole more = addStep(sums, u, y, told);
    if (std::isfinite(more.ssr)) {
        const double dof = double(n) - 3 - double(told.at.size());
        const double F = (told.ssr - more.ssr) / std::max(more.ssr / dof, 1e-12);
        if (clearlyNearer(excess(more.res), toldExcess) || (F > 8 && excess(more.res) <= toldExcess + kLineError)) {
            unsettled = true;
            return std::nullopt;
        }
    }
    // Other whole steps that take the flashes far nearer their rounding: the ones told are
    // not settled.
    for (const Whole& w : candidates)
        if (clearlyNearer(excess(w.res), toldExcess)) {
            unsettled = true;
            return std::nullopt;
        }
    return told;
}

// Where each told step lies between flashes. A flash after a loss whose onset was rounded
// early by nearly half a frame sits as well before the step as after it, within what the
// fitted line itself is unsure of there: the span told reaches over every flash that sits
// as well on either side.
std::vector<LostFramesStep> toldSpans(const Flashes& f, const Whole& told)
{
    const std::vector<double>&u = f.u, &y = f.y;
    const size_t n = u.size();
    const auto excess = [&](const std::vector<double>& res) { return excessBeyondRounding(res, f.h); };
    const double toldExcess = excess(told.res);
    const std::vector<double> unsure = LineErrorSquared(u, told.ssr / std::max(1.0, double(n) - 2));
    std::vector<LostFramesStep> spans;
    for (size_t k = 0; k < told.at.size(); ++k) {
        const auto fits = [&](size_t at) {
            std::vector<size_t> moved = told.at;
            moved[k] = at;
            // Each flash the step moves over may be off by the line's error there, two of
            // its standard errors.
            double room = 0;
            for (size_t i = std::min(at, told.at[k]); i < std::max(at, told.at[k]); ++i)
                room += 4 * unsure[i];
            return excess(wholeSteps(u, y, moved, told.size).res) <= toldExcess + std::max(room, kLineError);
        };
        const size_t lowest = k > 0 ? told.at[k - 1] + 1 : 2;
        const size_t highest = k + 1 < told.at.size() ? told.at[k + 1] - 1 : n - 2;
        size_t lo = told.at[k], hi = told.at[k];
        while (lo > lowest && fits(lo - 1))
            --lo;
        while (hi < highest && fits(hi + 1))
            ++hi;
        LostFramesStep s;
        s.frames = told.size[k];
        s.from = f.t[lo - 1];
        s.to = f.t[hi];
        s.flashesWithin = int(hi - lo);
        spans.push_back(s);
    }
    return spans;
}

// The least squared excess beyond rounding (excessBeyondRounding) that a line, joined at
// each of `knots` (in u), leaves `target` over all its free values: the model's own best
// account of the flashes within their rounding. The least-squares line spreads a misfit
// over every flash and leaves some beyond their rounding that a model able to explain
// them would keep within it. Convex in the values: Gauss-Newton over the flashes beyond
// their rounding, the step halved until it lowers the excess.
double leastExcess(const Flashes& f, const std::vector<double>& target, const std::vector<double>& knots)
{
    const size_t n = f.u.size();
    const int p = 2 + int(knots.size());
    if (p > kMostParams)
        return std::numeric_limits<double>::infinity();
    const auto basis = [&](size_t i, std::array<double, kMostParams>& b) {
        b[0] = 1;
        b[1] = f.u[i];
        for (size_t k = 0; k < knots.size(); ++k)
            b[2 + k] = std::max(0.0, f.u[i] - knots[k]);
    };
    const auto start = SolveLeastSquares<kMostParams>(n, p, target, basis);
    if (!start.solved)
        return std::numeric_limits<double>::infinity();
    std::array<double, kMostParams> c = start.c, b{};
    const auto excessAt = [&](const std::array<double, kMostParams>& at) {
        double e = 0;
        for (size_t i = 0; i < n; ++i) {
            basis(i, b);
            double r = target[i];
            for (int a = 0; a < p; ++a)
                r -= at[size_t(a)] * b[size_t(a)];
            const double beyond = std::max(0.0, std::fabs(r) - f.h[i]);
            e += beyond * beyond;
        }
        return e;
    };
    double e = excessAt(c);
    for (int round = 0; round < 60 && e > 0; ++round) {
        // Least squares of each flash beyond its rounding onto the edge of it.
        double m[kMostParams][kMostParams + 1] = {};
        for (size_t i = 0; i < n; ++i) {
            basis(i, b);
            double r = target[i];
            for (int a = 0; a < p; ++a)
                r -= c[size_t(a)] * b[size_t(a)];
            if (std::fabs(r) <= f.h[i])
                continue;
            const double toEdge = r > 0 ? r - f.h[i] : r + f.h[i];
            for (int a = 0; a < p; ++a) {
                for (int q = 0; q < p; ++q)
                    m[a][q] += b[size_t(a)] * b[size_t(q)];
                m[a][p] += b[size_t(a)] * toEdge;
            }
        }
        // Fewer flashes beyond than free values: the least change that moves them.
        for (int a = 0; a < p; ++a)
            m[a][a] += 1e-9;
        std::array<double, kMostParams> d{};
        if (!SolveNormalEquations<kMostParams>(m, p, d))
            break;
        double scale = 1;
        bool lowered = false;
        for (int half = 0; half < 30 && !lowered; ++half, scale *= 0.5) {
            std::array<double, kMostParams> next = c;
            for (int a = 0; a < p; ++a)
                next[size_t(a)] += scale * d[size_t(a)];
            const double en = excessAt(next);
            if (en < e) {
                lowered = e - en > 1e-12;
                c = next;
                e = en;
                if (!lowered)
                    break;
            }
        }
        if (!lowered)
            break;
    }
    return e;
}

// The named places of steps of whole frames (`at`, in order, `size`): each moved flash by
// flash, between its neighbours, while the flashes stay within `within` of their rounding
// (leastExcess) with it there. Which of those intervals a loss fell in, the flashes do not
// tell: the place named reaches over all of them.
std::vector<LostFramesStep> namedSpans(const Flashes& f, const std::vector<size_t>& at, const std::vector<int>& size,
                                       double within)
{
    const size_t n = f.u.size();
    const auto excessWith = [&](const std::vector<size_t>& places) {
        std::vector<double> z = f.y;
        for (size_t k = 0; k < places.size(); ++k)
            for (size_t i = places[k]; i < n; ++i)
                z[i] -= size[k];
        return leastExcess(f, z, {});
    };
    std::vector<LostFramesStep> out;
    for (size_t k = 0; k < at.size(); ++k) {
        const auto fits = [&](size_t place) {
            std::vector<size_t> moved = at;
            moved[k] = place;
            return excessWith(moved) <= within;
        };
        const size_t lowest = k > 0 ? at[k - 1] + 1 : 2;
        const size_t highest = k + 1 < at.size() ? at[k + 1] - 1 : n - 2;
        size_t lo = at[k], hi = at[k];
        while (lo > lowest && fits(lo - 1))
            --lo;
        while (hi < highest && fits(hi + 1))
            ++hi;
        LostFramesStep s;
        s.frames = size[k];
        s.from = f.t[lo - 1];
        s.to = f.t[hi];
        s.flashesWithin = int(hi - lo);
        out.push_back(s);
    }
    return out;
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


// A loss the drift takes into itself. Near either end of the train, a step of a frame or
// two is fitted about as well by a line joined there, or bent throughout, as by the step:
// the search above tells neither, and the fit would place every frame after the loss off
// by it. A whole step far beyond chance against one line, that keeps every flash within
// its rounding as well as the drift the fit takes does, is as good an account of the
// flashes as that drift: named, the fit is not to be used. Both models are judged by their
// own best fit within the rounding (leastExcess), as a step's count is whole and at frame
// resolution the squared residuals hardly tell a step from a bend.
std::vector<LostFramesStep> absorbedStep(const SuffixSums& sums, const Flashes& f, double frameInterval)
{
    const std::vector<double>& u = f.u;
    const size_t n = u.size();
    const double lineSsr = fastFit(sums, u, {}).ssr;
    struct Tried {
        size_t at;
        int size;
        double ssr;
    };
    // The few places and whole counts a step lowers the squared residuals most by.
    constexpr size_t kTried = 4;
    std::vector<Tried> best;
    for (size_t at = 2; at + 2 <= n; ++at) {
        const StepFit free = fastFit(sums, u, {at});
        if (!std::isfinite(free.ssr) || !(free.c[2] > 0) || free.c[2] > 1000)
            continue;
        for (const double whole : {std::floor(free.c[2]), std::ceil(free.c[2])}) {
            if (whole < 1)
                continue;
            const double ssr = fastFit(sums, u, {}, {}, {at}, {int(whole)}).ssr;
            const double F = (lineSsr - ssr) / std::max(ssr / (double(n) - 3), 1e-12);
            if (!(F > 20))
                continue;
            best.push_back({at, int(whole), ssr});
            std::sort(best.begin(), best.end(), [](const Tried& a, const Tried& b) { return a.ssr < b.ssr; });
            if (best.size() > kTried)
                best.pop_back();
        }
    }
    if (best.empty())
        return {};
    const auto excessWith = [&](size_t at, int size) {
        std::vector<double> z = f.y;
        for (size_t i = at; i < n; ++i)
            z[i] -= size;
        return leastExcess(f, z, {});
    };
    const Tried* step = nullptr;
    double stepExcess = std::numeric_limits<double>::infinity();
    for (const Tried& t : best) {
        const double e = excessWith(t.at, t.size);
        if (e < stepExcess) {
            stepExcess = e;
            step = &t;
        }
    }
    // The drift the fit takes: its joins, as the fit chooses them.
    std::vector<double> seconds(n), knots;
    for (size_t i = 0; i < n; ++i)
        seconds[i] = f.y[i] * frameInterval;
    const std::vector<RecordingFit::Piece> pieces = FitStages::driftPieces(f.t, seconds, frameInterval);
    const double span = std::max(f.t.back() - f.t.front(), frameInterval);
    for (size_t k = 1; k < pieces.size(); ++k)
        knots.push_back((pieces[k].from - f.t.front()) / span * 2 - 1);
    const double driftExcess = leastExcess(f, f.y, knots);
    const double within = driftExcess + kLineError;
    if (!(stepExcess <= within))
        return {};
    return namedSpans(f, {step->at}, {step->size}, within);
}

} // namespace

StepsVerdict ResidualSteps(const std::vector<double>& videoTimes, const std::vector<double>& recordingTimes,
                           const std::vector<double>& uncertainties, double frameInterval)
{
    StepsVerdict verdict;
    const size_t n = std::min(videoTimes.size(), recordingTimes.size());
    if (n < 8 || !(frameInterval > 0))
        return verdict;
    const Flashes f = scaled(videoTimes, recordingTimes, uncertainties, frameInterval, n);
    const SuffixSums sums(f.u, f.y);
    bool leftOver = false;
    const std::vector<size_t> steps = freeSteps(sums, f.u, leftOver);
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
        const std::optional<Whole> told = settledSteps(sums, f, steps, candidates, verdict.unsettled);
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
