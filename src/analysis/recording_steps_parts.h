#pragma once
// The stages of the search for steps of whole frames in the flashes' residuals, shared by
// the files that hold them: the search by least squares (recording_steps.cpp) and what the
// flashes' rounding to frames tells (recording_steps_rounding.cpp). Not for use beyond
// them.
#include "analysis/recording_sync.h"

#include "analysis/least_squares.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

namespace RecordingSync::StepStages {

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
                const std::vector<int>& fixedSize = {});

// How far a model leaves the flashes beyond their rounding to frames (all in frame
// intervals): the sum of squares of what lies beyond each onset's own +-h. A model that
// is right leaves only the events' jitter and the line's own error there (a small part
// of a frame); one that bends where the flashes step, or steps where they bend, leaves
// whole parts of a frame. At frame resolution this tells steps from drifts where the
// squared residuals, spread as much by the rounding as by a step, hardly can.
double excessBeyondRounding(const std::vector<double>& res, const std::vector<double>& h);

// The pairs in the order of video time, centred and scaled so the sums keep their digits
// over hours: u in -1..1, y (the recording's times) and h (each onset's rounding, and half
// the events' resolution: each is known to its sample) in frame intervals, t the video
// times.
struct Flashes {
    std::vector<double> u, y, t, h;
};

// The least squared excess beyond rounding (excessBeyondRounding) that a line, joined at
// each of `knots` (in u), leaves `target` over all its free values: the model's own best
// account of the flashes within their rounding. The least-squares line spreads a misfit
// over every flash and leaves some beyond their rounding that a model able to explain
// them would keep within it. Convex in the values: Gauss-Newton over the flashes beyond
// their rounding, the step halved until it lowers the excess.
double leastExcess(const Flashes& f, const std::vector<double>& target, const std::vector<double>& knots);

// The least excess beyond rounding (leastExcess) the flashes keep about a line with whole
// steps of `size` at `at` (in order) taken off.
double excessWithSteps(const Flashes& f, const std::vector<size_t>& at, const std::vector<int>& size);

// Where step k of `at` may lie: the first and last index it may start at (between the
// steps either side) while the flashes stay within `within` of their rounding
// (excessWithSteps), and within a twentieth of a frame for one flash of its best place.
// The least squares may put a step a flash or two off its best place, and a place between
// may fit worse than either: the places eight flashes either side are all tried, and the
// span reaches on from there while they fit.
std::pair<size_t, size_t> placesWithin(const Flashes& f, const std::vector<size_t>& at, const std::vector<int>& size,
                                       size_t k, double within);

// The named places of steps of whole frames (`at`, in order, `size`): each reaches over
// every place it may lie (placesWithin). Which of those intervals a loss fell in, the
// flashes do not tell: the place named reaches over all of them.
std::vector<LostFramesStep> namedSpans(const Flashes& f, const std::vector<size_t>& at, const std::vector<int>& size,
                                       double within);

// A loss the drift takes into itself. Near either end of the train, a step of a frame or
// two is fitted about as well by a line joined there, or bent throughout, as by the step:
// the search by least squares tells neither, and the fit would place every frame after the loss off
// by it. A whole step far beyond chance against one line, that keeps every flash within
// its rounding as well as the drift the fit takes does, is as good an account of the
// flashes as that drift: named, the fit is not to be used. Both models are judged by their
// own best fit within the rounding (leastExcess), as a step's count is whole and at frame
// resolution the squared residuals hardly tell a step from a bend.
std::vector<LostFramesStep> absorbedStep(const SuffixSums& sums, const Flashes& f, double frameInterval);

} // namespace RecordingSync::StepStages
