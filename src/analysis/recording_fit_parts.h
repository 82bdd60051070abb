#pragma once
// The stages of the fit of flashes to a recording, shared by the files that hold them:
// the matching of the trains (recording_match.cpp), the drift in pieces
// (recording_drift.cpp) and what the pairs say of frames lost (recording_lost.cpp).
// Not for use beyond the fit's own code.
#include "analysis/recording_sync.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace RecordingSync::FitStages {

// The most a recording's clock may run apart from the video's: far beyond any crystal
// (tens of ppm) and a camera's rate told wrong by a tenth of a frame a second at 30 fps.
constexpr double kMaxDrift = 0.02;

struct Line {
    double a = 0, b = 1;
    double at(double t) const { return a + b * t; }
};

// Running least squares about a fixed origin, so that hours of time keep their digits.
struct Sums {
    double v0 = 0, r0 = 0;
    double n = 0, sv = 0, sr = 0, svv = 0, svr = 0;
    void add(double v, double r)
    {
        v -= v0;
        r -= r0;
        n += 1;
        sv += v;
        sr += r;
        svv += v * v;
        svr += v * r;
    }
    Line line() const
    {
        Line l;
        if (n <= 0)
            return l;
        const double mv = sv / n, mr = sr / n;
        const double sxx = svv - sv * mv;
        l.b = sxx > 0 ? (svr - sv * mr) / sxx : 1.0;
        l.a = r0 + mr - l.b * mv - l.b * v0;
        return l;
    }
};

using Pair = std::pair<int, int>;   // flash, event

// A matching of the trains along one line, with what it explains and contradicts.
struct Alignment {
    std::vector<Pair> pairs;
    Line line;
    int flashesInside = 0, flashesAlone = 0, eventsInside = 0, eventsAlone = 0;
    double score = 0;

    int matched() const { return int(pairs.size()); }
    int alone() const { return flashesAlone + eventsAlone; }
};

// Least squares over (video, recording) points, centred: the line, and its residual
// spread for the standard errors.
struct LineFit {
    Line line;
    double n = 0, meanV = 0, sxx = 0, ssr = 0;
};

template <typename V, typename R>
LineFit fitPoints(size_t n, V vAt, R rAt)
{
    LineFit f;
    f.n = double(n);
    if (n == 0)
        return f;
    double mv = 0, mr = 0;
    for (size_t k = 0; k < n; ++k) {
        mv += vAt(k);
        mr += rAt(k);
    }
    mv /= double(n);
    mr /= double(n);
    double svv = 0, svr = 0;
    for (size_t k = 0; k < n; ++k) {
        svv += (vAt(k) - mv) * (vAt(k) - mv);
        svr += (vAt(k) - mv) * (rAt(k) - mr);
    }
    f.line.b = svv > 0 ? svr / svv : 1.0;
    f.line.a = mr - f.line.b * mv;
    f.meanV = mv;
    f.sxx = svv;
    for (size_t k = 0; k < n; ++k) {
        const double e = rAt(k) - f.line.at(vAt(k));
        f.ssr += e * e;
    }
    return f;
}

class Matcher {
public:
    // `soft`: times of onsets too uncertain to match; an event near one is not held against
    // an alignment.
    Matcher(const std::vector<double>& v, const std::vector<double>& r, const std::vector<double>& soft, double tol)
        : v(v), r(r), soft(soft), tol(tol)
    {
        const double span = r.back() - r.front();
        const double rate = span > 0 ? double(r.size() - 1) / span : 1.0;
        // A pair is worth the odds against an event falling that near a flash by chance.
        pairWorth = std::clamp(std::log(1.0 / (2.0 * tol * rate)), 1.0, 3.0);
    }

    double pairWorth = 1;

    // The pairs grown from anchor (i0, j0) along both trains, each next flash predicted from
    // the last pair with the slope so far; nullopt when the walk finds too little.
    std::optional<std::vector<Pair>> walk(int i0, int j0) const
    {
        Sums s;
        s.v0 = v[i0];
        s.r0 = r[j0];
        s.add(v[i0], r[j0]);
        std::vector<Pair> fwd, bwd;
        double lo = v[i0], hi = v[i0];
        int misses = 0, matched = 1;
        const auto slope = [&] {
            if (matched < 3 || hi - lo < 50 * tol)
                return 1.0;
            return std::clamp(s.line().b, 1.0 - kMaxDrift, 1.0 + kMaxDrift);
        };
        const int nv = int(v.size()), nr = int(r.size());
        for (int dir : {1, -1}) {
            double refV = v[i0], refR = r[j0];
            int q = j0 + dir;
            for (int k = i0 + dir; k >= 0 && k < nv; k += dir) {
                const double p = refR + slope() * (v[k] - refV);
                if ((dir > 0 && p > r.back() + tol) || (dir < 0 && p < r.front() - tol))
                    break;
                int j = -1;
                if (dir > 0) {
                    while (q < nr && r[q] < p - tol)
                        ++q;
                    if (q < nr && r[q] <= p + tol) {
                        j = q;
                        if (q + 1 < nr && std::fabs(r[q + 1] - p) < std::fabs(r[q] - p))
                            j = q + 1;
                    }
                } else {
                    while (q >= 0 && r[q] > p + tol)
                        --q;
                    if (q >= 0 && r[q] >= p - tol) {
                        j = q;
                        if (q - 1 >= 0 && std::fabs(r[q - 1] - p) < std::fabs(r[q] - p))
                            j = q - 1;
                    }
                }
                if (j >= 0) {
                    (dir > 0 ? fwd : bwd).emplace_back(k, j);
                    s.add(v[k], r[j]);
                    ++matched;
                    lo = std::min(lo, v[k]);
                    hi = std::max(hi, v[k]);
                    refV = v[k];
                    refR = r[j];
                    q = j + dir;
                } else if (p > r.front() - tol && p < r.back() + tol) {
                    // A flash inside the recording without an event: trains that do not
                    // belong together show it within a few steps.
                    if (++misses > 3 && misses > matched)
                        return std::nullopt;
                }
            }
        }
        std::vector<Pair> pairs(bwd.rbegin(), bwd.rend());
        pairs.emplace_back(i0, j0);
        pairs.insert(pairs.end(), fwd.begin(), fwd.end());
        return pairs;
    }

    // Every flash matched afresh to the nearest event of the line within `within`, each
    // event to one flash at most (the nearer keeps it). One sweep of both trains.
    std::vector<Pair> rematch(const Line& l, double within) const
    {
        std::vector<Pair> out;
        std::vector<double> dist;
        const int nr = int(r.size());
        int q = 0;
        for (int k = 0; k < int(v.size()); ++k) {
            const double p = l.at(v[k]);
            while (q + 1 < nr && r[q + 1] <= p)
                ++q;
            int j = q;
            if (q + 1 < nr && std::fabs(r[q + 1] - p) < std::fabs(r[q] - p))
                j = q + 1;
            const double d = std::fabs(r[j] - p);
            if (d > within)
                continue;
            if (!out.empty() && out.back().second >= j) {
                if (out.back().second == j && d < dist.back()) {
                    out.back() = {k, j};
                    dist.back() = d;
                }
                continue;
            }
            out.emplace_back(k, j);
            dist.push_back(d);
        }
        return out;
    }

    LineFit fit(const std::vector<Pair>& pairs) const
    {
        return fitPoints(
            pairs.size(), [&](size_t k) { return v[pairs[k].first]; }, [&](size_t k) { return r[pairs[k].second]; });
    }

    // The counts inside the stretch both trains cover.
    void count(Alignment& al) const
    {
        const Line& l = al.line;
        al.flashesInside = 0;
        for (double t : v) {
            const double p = l.at(t);
            if (p >= r.front() - tol && p <= r.back() + tol)
                ++al.flashesInside;
        }
        al.flashesAlone = std::max(0, al.flashesInside - al.matched());
        const double from = l.at(v.front()) - tol, to = l.at(v.back()) + tol;
        al.eventsInside = int(std::upper_bound(r.begin(), r.end(), to) - std::lower_bound(r.begin(), r.end(), from));
        int excused = 0;
        for (double t : soft) {
            const double p = l.at(t);
            const auto it = std::lower_bound(r.begin(), r.end(), p - tol);
            if (it == r.end() || *it > p + tol)
                continue;
            const int j = int(it - r.begin());
            const bool paired = std::binary_search(al.pairs.begin(), al.pairs.end(), Pair{0, j},
                                                   [](const Pair& x, const Pair& y) { return x.second < y.second; });
            excused += paired ? 0 : 1;
        }
        al.eventsAlone = std::max(0, al.eventsInside - al.matched() - excused);
    }

    // A whole matching from an anchor: walked, then matched afresh to its own line until it
    // holds still.
    std::optional<Alignment> grow(int i0, int j0) const
    {
        std::optional<std::vector<Pair>> walked = walk(i0, j0);
        if (!walked || walked->size() < 2)
            return std::nullopt;
        Alignment al;
        al.pairs = std::move(*walked);
        al.line = fit(al.pairs).line;
        for (int round = 0; round < 4; ++round) {
            std::vector<Pair> again = rematch(al.line, tol);
            if (again.size() < 2)
                break;
            const bool same = again == al.pairs;
            al.pairs = std::move(again);
            al.line = fit(al.pairs).line;
            if (same)
                break;
        }
        count(al);
        return al;
    }

    // Whether the alignment puts flash i on event j already.
    bool predicts(const Alignment& al, int i, int j) const { return std::fabs(al.line.at(v[i]) - r[j]) <= tol; }

    // How many pairs two alignments share.
    static int shared(const Alignment& x, const Alignment& y)
    {
        int n = 0;
        size_t a = 0, b = 0;
        while (a < x.pairs.size() && b < y.pairs.size()) {
            if (x.pairs[a] == y.pairs[b]) {
                ++n;
                ++a;
                ++b;
            } else if (x.pairs[a] < y.pairs[b]) {
                ++a;
            } else {
                ++b;
            }
        }
        return n;
    }

    const std::vector<double>& v;
    const std::vector<double>& r;
    const std::vector<double>& soft;
    double tol;
};

// The events of `events` (indices into r, ascending) most of whose offsets `deltas`
// (flash distances from an anchor) find an event at r[j] + delta within the slack each
// allows: the first `most` by that count, the earlier first among equals.
std::vector<int> mostHits(const std::vector<double>& r, const std::vector<double>& deltas, double tol,
                          const std::vector<int>& events, size_t most);

double median(std::vector<double> x);

// The events' own jitter (seconds, one standard deviation) from residuals whose onsets are
// each known to +-h: the variance of the nine tenths nearest zero, less what the onsets'
// rounding to frames gives there, scaled to a whole normal spread. Trimming keeps a
// wrong pair or two from widening the bound that is to find them.
double jitterOf(const std::vector<double>& residuals, const std::vector<double>& h);

// Pieces of drift for kept pairs (video times sorted) whose one line leaves a trend: a
// join is taken only when it lowers the squared residuals far beyond chance (F above 30)
// and moves the line by more than a quarter frame somewhere. Empty: one line will do.
std::vector<RecordingFit::Piece> driftPieces(const std::vector<double>& t, const std::vector<double>& rec,
                                             double frameInterval);

// The alignments proposed from the anchors and scored: the best, and the best distinct
// other (none when there is none). No alignment found when no event lines up with the
// flashes; nullopt when cancelled.
struct Proposals {
    std::vector<Alignment> found;
    Alignment best;
    std::optional<Alignment> rival;
};

std::optional<Proposals> proposeAlignments(const Matcher& matcher, const std::vector<double>& v,
                                           const std::vector<double>& r, double tol, const SyncOptions& options,
                                           const std::function<bool(double)>& cancelled);

// The best alignment's pairs settled: the matching window widened to the events' jitter,
// pairs beyond the bound left out, the line fitted again until it holds.
void settlePairs(const Matcher& matcher, const std::vector<double>& v, const std::vector<double>& r,
                 const std::vector<double>& h, double tol, double widest, double hMost, double frameInterval,
                 bool locked, Line& line, std::vector<Pair>& pairs, std::vector<bool>& out, double& jitter);

// What the pairs' residual steps, and the flashes left alone, say of frames the video lost
// before encoding: the refusal (empty: nothing to tell), and in `lostSteps` the losses it
// names. `near` is how far from the line an event still times a flash; `eventResolution`
// how finely the events are timed (ResidualSteps).
QString lostFramesRefusal(const std::vector<double>& v, const std::vector<double>& r, const std::vector<double>& h,
                          const std::vector<Pair>& pairs, const std::vector<bool>& out, const Line& line,
                          double near, double medianGap, double frameInterval, bool locked,
                          double eventResolution, double slope, std::vector<LostFramesStep>& lostSteps);

} // namespace RecordingSync::FitStages
