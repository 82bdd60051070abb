#pragma once
// Least squares by the normal equations, for the few parameters of a line with joins or
// steps (the sync's drift in pieces, the steps of frames lost): Gaussian elimination with
// partial pivoting on at most `kMost` unknowns.
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

namespace RecordingSync {

template <int kMost>
struct LeastSquares {
    bool solved = false;   // false: the normal equations are singular
    std::array<double, kMost> c{};
    double ssr = std::numeric_limits<double>::infinity();
};

// Least squares of y[i] on the `p` values `fill(i, basis)` writes for each row i of `n`;
// the coefficients and the sum of squared residuals.
// The normal equations `m` (p x p, the right-hand side in column p) solved in place; false
// when they are singular.
template <int kMost>
bool SolveNormalEquations(double (&m)[kMost][kMost + 1], int p, std::array<double, kMost>& c)
{
    for (int col = 0; col < p; ++col) {
        int piv = col;
        for (int row = col + 1; row < p; ++row)
            if (std::fabs(m[row][col]) > std::fabs(m[piv][col]))
                piv = row;
        if (std::fabs(m[piv][col]) < 1e-12)
            return false;
        for (int k = 0; k <= p; ++k)
            std::swap(m[col][k], m[piv][k]);
        for (int row = 0; row < p; ++row) {
            if (row == col)
                continue;
            const double f = m[row][col] / m[col][col];
            for (int k = col; k <= p; ++k)
                m[row][k] -= f * m[col][k];
        }
    }
    for (int a = 0; a < p; ++a)
        c[size_t(a)] = m[a][p] / m[a][a];
    return true;
}

template <int kMost, typename Fill>
LeastSquares<kMost> SolveLeastSquares(size_t n, int p, const std::vector<double>& y, Fill fill)
{
    double m[kMost][kMost + 1] = {};
    std::array<double, kMost> basis{};
    for (size_t i = 0; i < n; ++i) {
        fill(i, basis);
        for (int a = 0; a < p; ++a) {
            for (int b = 0; b < p; ++b)
                m[a][b] += basis[size_t(a)] * basis[size_t(b)];
            m[a][p] += basis[size_t(a)] * y[i];
        }
    }
    LeastSquares<kMost> s;
    if (!SolveNormalEquations<kMost>(m, p, s.c))
        return {};
    s.solved = true;
    s.ssr = 0;
    for (size_t i = 0; i < n; ++i) {
        fill(i, basis);
        double e = y[i];
        for (int a = 0; a < p; ++a)
            e -= s.c[size_t(a)] * basis[size_t(a)];
        s.ssr += e * e;
    }
    return s;
}

// The squared standard error at x of a line fitted by least squares to n points whose
// abscissae have mean `mean` and squared deviations summing to `sxx`, for residuals of
// variance `s2`: how far the line itself may put a point there off.
inline double LineErrorSquaredAt(double x, double n, double mean, double sxx, double s2)
{
    return s2 * (1 / n + (sxx > 0 ? (x - mean) * (x - mean) / sxx : 0.0));
}

// The same at each of `x`, for the line fitted to them. Points all at one place make no
// line to be unsure of: zero at each.
inline std::vector<double> LineErrorSquared(const std::vector<double>& x, double s2)
{
    std::vector<double> e(x.size(), 0.0);
    const double n = double(x.size());
    double mean = 0, sxx = 0;
    for (double xi : x)
        mean += xi;
    mean /= n;
    for (double xi : x)
        sxx += (xi - mean) * (xi - mean);
    if (!(sxx > 0))
        return e;
    for (size_t i = 0; i < x.size(); ++i)
        e[i] = LineErrorSquaredAt(x[i], n, mean, sxx, s2);
    return e;
}

} // namespace RecordingSync
