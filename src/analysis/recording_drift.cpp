// The drift between the clocks in up to three joined pieces, where one line leaves a trend
// in the residuals.
#include "analysis/recording_fit_parts.h"

#include "analysis/least_squares.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace RecordingSync::FitStages {

namespace {

// Least squares of y on 1, u, and (u - knot)+ for each knot, u scaled to about -1..1;
// the coefficients and the sum of squared residuals.
struct Hinged {
    std::vector<double> knots;   // in u
    std::array<double, 4> c{};
    double ssr = std::numeric_limits<double>::infinity();
};

Hinged fitHinged(const std::vector<double>& u, const std::vector<double>& y, const std::vector<double>& knots)
{
    const auto fit = SolveLeastSquares<4>(u.size(), 2 + int(knots.size()), y, [&](size_t i, std::array<double, 4>& basis) {
        basis[0] = 1;
        basis[1] = u[i];
        for (size_t k = 0; k < knots.size(); ++k)
            basis[2 + k] = std::max(0.0, u[i] - knots[k]);
    });
    if (!fit.solved)
        return {};
    Hinged h;
    h.knots = knots;
    h.c = fit.c;
    h.ssr = fit.ssr;
    return h;
}

double hingedAt(const Hinged& h, double x)
{
    double y = h.c[0] + h.c[1] * x;
    for (size_t k = 0; k < h.knots.size(); ++k)
        y += h.c[2 + k] * std::max(0.0, x - h.knots[k]);
    return y;
}

// The best fit with `knots` joins among knots at the tenths of the points' span (u sorted).
Hinged bestHinged(const std::vector<double>& u, const std::vector<double>& y, int knots)
{
    std::vector<double> at;
    for (int q = 2; q <= 18; ++q)
        at.push_back(u[size_t(double(u.size() - 1) * q / 20.0)]);
    Hinged best;
    if (knots == 1) {
        for (double k : at) {
            Hinged h = fitHinged(u, y, {k});
            if (h.ssr < best.ssr)
                best = h;
        }
    } else {
        for (size_t a = 0; a < at.size(); ++a)
            for (size_t b = a + 2; b < at.size(); ++b) {
                Hinged h = fitHinged(u, y, {at[a], at[b]});
                if (h.ssr < best.ssr)
                    best = h;
            }
    }
    return best;
}

} // namespace

// Pieces of drift for kept pairs (video times sorted) whose one line leaves a trend: a
// join is taken only when it lowers the squared residuals far beyond chance (F above 30)
// and moves the line by more than a quarter frame somewhere. Empty: one line will do.
std::vector<RecordingFit::Piece> driftPieces(const std::vector<double>& t, const std::vector<double>& rec,
                                             double frameInterval)
{
    const size_t n = t.size();
    if (n < 30)
        return {};
    const double t0 = t.front(), t1 = t.back();
    if (!(t1 > t0))
        return {};
    const double tm = (t0 + t1) / 2, ts = (t1 - t0) / 2;
    // The search looks at a sample of at most 20000 points; the pieces chosen are fitted
    // to all of them.
    const size_t stride = std::max<size_t>(1, n / 20000);
    std::vector<double> u, y, us, ys;
    const double r0 = rec[n / 2];
    for (size_t i = 0; i < n; ++i) {
        u.push_back((t[i] - tm) / ts);
        y.push_back(rec[i] - r0);
        if (i % stride == 0) {
            us.push_back(u.back());
            ys.push_back(y.back());
        }
    }
    const Hinged one = fitHinged(us, ys, {});
    Hinged chosen = one;
    for (int knots = 1; knots <= 2; ++knots) {
        const Hinged more = bestHinged(us, ys, knots);
        const double dof = double(us.size()) - 2 - knots;
        if (!(more.ssr > 0) || dof < 5)
            break;
        const double f = (chosen.ssr - more.ssr) / (more.ssr / dof);
        double moved = 0;
        for (size_t i = 0; i < us.size(); ++i)
            moved = std::max(moved, std::fabs(hingedAt(more, us[i]) - hingedAt(chosen, us[i])));
        if (f < 30 || moved < 0.25 * frameInterval)
            break;
        chosen = more;
    }
    if (chosen.knots.empty())
        return {};
    const Hinged all = fitHinged(u, y, chosen.knots);
    if (!std::isfinite(all.ssr))
        return {};
    std::vector<RecordingFit::Piece> pieces;
    double slopeU = all.c[1];
    std::vector<double> starts{u.front()};
    starts.insert(starts.end(), all.knots.begin(), all.knots.end());
    for (size_t k = 0; k < starts.size(); ++k) {
        if (k > 0)
            slopeU += all.c[1 + k];
        RecordingFit::Piece piece;
        piece.from = tm + starts[k] * ts;
        piece.slope = slopeU / ts;
        piece.offset = r0 + hingedAt(all, starts[k]) - piece.slope * piece.from;
        pieces.push_back(piece);
    }
    return pieces;
}

} // namespace RecordingSync::FitStages
