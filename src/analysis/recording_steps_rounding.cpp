// What the flashes' rounding to frames tells of steps of whole frames: each onset lies
// within +-h of its flash, so a model that explains the flashes keeps every one within it
// (but for the events' jitter), and a model is judged by its own best fit there.
#include "analysis/recording_steps_parts.h"

#include "analysis/least_squares.h"
#include "analysis/recording_fit_parts.h"

#include <algorithm>
#include <cmath>

namespace RecordingSync::StepStages {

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

double excessWithSteps(const Flashes& f, const std::vector<size_t>& at, const std::vector<int>& size)
{
    std::vector<double> z = f.y;
    for (size_t k = 0; k < at.size(); ++k)
        for (size_t i = at[k]; i < z.size(); ++i)
            z[i] -= size[k];
    return leastExcess(f, z, {});
}

std::pair<size_t, size_t> placesWithin(const Flashes& f, const std::vector<size_t>& at, const std::vector<int>& size,
                                       size_t k, double within)
{
    const size_t n = f.u.size();
    constexpr size_t kTried = 8;
    const auto excessAt = [&](size_t place) {
        std::vector<size_t> moved = at;
        moved[k] = place;
        return excessWithSteps(f, moved, size);
    };
    const size_t lowest = k > 0 ? at[k - 1] + 1 : 2;
    const size_t highest = k + 1 < at.size() ? at[k + 1] - 1 : n - 2;
    const size_t first = std::max(lowest, at[k] > kTried ? at[k] - kTried : lowest);
    const size_t last = std::min(highest, at[k] + kTried);
    std::vector<double> tried;
    for (size_t place = first; place <= last; ++place)
        tried.push_back(excessAt(place));
    within = std::min(within, *std::min_element(tried.begin(), tried.end()) + kLineError);
    size_t lo = last, hi = first;
    for (size_t place = first; place <= last; ++place)
        if (tried[place - first] <= within) {
            lo = std::min(lo, place);
            hi = std::max(hi, place);
        }
    if (lo == first)
        while (lo > lowest && excessAt(lo - 1) <= within)
            --lo;
    if (hi == last)
        while (hi < highest && excessAt(hi + 1) <= within)
            ++hi;
    return {lo, hi};
}

std::vector<LostFramesStep> namedSpans(const Flashes& f, const std::vector<size_t>& at, const std::vector<int>& size,
                                       double within)
{
    std::vector<LostFramesStep> out;
    for (size_t k = 0; k < at.size(); ++k) {
        const auto [lo, hi] = placesWithin(f, at, size, k, within);
        LostFramesStep s;
        s.frames = size[k];
        s.from = f.t[lo - 1];
        s.to = f.t[hi];
        s.flashesWithin = int(hi - lo);
        out.push_back(s);
    }
    return out;
}

// A loss the drift takes into itself. Near either end of the train, a step of a frame or
// two is fitted about as well by a line joined there, or bent throughout, as by the step:
// the search by least squares tells neither, and the fit would place every frame after the loss off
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

} // namespace RecordingSync::StepStages
