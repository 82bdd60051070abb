// Matching the flashes to the events and fitting the line between the clocks.
//
// Candidate alignments come from a few anchor flashes: every event is tried as the partner
// of each anchor by how many of the anchor's neighbouring flashes find an event at the same
// distance (one sweep of the events per neighbour), and the best few are grown into whole
// matchings by a walk along both trains. Each alignment is then scored by what it explains
// (pairs) against what it contradicts (flashes inside the recording without an event,
// events inside the video without a flash). The best alignment is used only when no other
// distinct alignment scores nearly as well: a train of regular pulses fits itself shifted by
// one pulse, and nothing but a start marker, irregular intervals or a known start tells
// the shifts apart.
#include "analysis/recording_sync.h"
#include "analysis/recording_sampling.h"

#include "analysis/least_squares.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>

namespace RecordingSync {

namespace {

// The most a recording's clock may run apart from the video's: far beyond any crystal
// (tens of ppm) and a camera's rate told wrong by a tenth of a frame a second at 30 fps.
constexpr double kMaxDrift = 0.02;
// Fewer pairs than this make no fit worth telling.
constexpr int kLeastPairs = 5;
// Flashes whose neighbourhoods propose alignments, neighbours looked at on each side, and
// the proposals grown into matchings per anchor: enough that some anchor proposes the true
// alignment among its best whatever events are missing or extra.
constexpr int kAnchors = 16;
constexpr int kNeighbours = 6;
constexpr int kPerAnchor = 6;
// Evidence (in log-odds) by which the best alignment must beat every distinct other one.
constexpr double kSettled = 5.0;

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

// For every event j, how many of the offsets `deltas` (flash distances from an anchor)
// find an event at r[j] + delta within the slack each allows. One sweep per delta.
void neighbourHits(const std::vector<double>& r, const std::vector<double>& deltas, double tol,
                   std::vector<uint8_t>& hits)
{
    const int nr = int(r.size());
    hits.assign(size_t(nr), 0);
    for (double d : deltas) {
        const double w = tol + kMaxDrift * std::fabs(d);
        int x = 0;
        for (int j = 0; j < nr; ++j) {
            const double t = r[j] + d;
            while (x < nr && r[x] < t - w)
                ++x;
            if (x < nr && r[x] <= t + w)
                ++hits[size_t(j)];
        }
    }
}

double median(std::vector<double> x)
{
    if (x.empty())
        return 0;
    const auto mid = x.begin() + std::ptrdiff_t(x.size() / 2);
    std::nth_element(x.begin(), mid, x.end());
    return *mid;
}

// The events' own jitter (seconds, one standard deviation) from residuals whose onsets are
// each known to +-h: the variance of the nine tenths nearest zero, less what the onsets'
// rounding to frames gives there, scaled to a whole normal spread. Trimming keeps a
// wrong pair or two from widening the bound that is to find them.
double jitterOf(const std::vector<double>& residuals, const std::vector<double>& h)
{
    const size_t n = residuals.size();
    if (n < 3)
        return 0;
    std::vector<double> sq(n);
    for (size_t k = 0; k < n; ++k)
        sq[k] = residuals[k] * residuals[k];
    size_t keep = n >= 10 ? size_t(std::ceil(0.9 * double(n))) : n;
    std::nth_element(sq.begin(), sq.begin() + std::ptrdiff_t(keep - 1), sq.end());
    double trimmed = 0;
    for (size_t k = 0; k < keep; ++k)
        trimmed += sq[k];
    trimmed /= double(keep);
    double rounding = 0;
    for (double x : h)
        rounding += x * x / 3.0;
    rounding /= double(std::max<size_t>(1, h.size()));
    // Trimming a tenth keeps 0.81 of a uniform spread's variance and 0.62 of a normal one's.
    const bool trimmedSome = keep < n;
    const double jitterVar = trimmedSome ? (trimmed - 0.81 * rounding) / 0.62 : trimmed - rounding;
    return std::sqrt(std::max(0.0, jitterVar));
}

// --- Piecewise drift --------------------------------------------------------------------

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

QString ms(double seconds)
{
    return QString::number(seconds * 1000.0, 'f', 1) + QStringLiteral(" ms");
}

QString frames(double seconds, double frameInterval)
{
    return QString::number(frameInterval > 0 ? seconds / frameInterval : 0.0, 'f', 2) + QStringLiteral(" frames");
}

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
                                           const std::function<bool(double)>& cancelled)
{
    // A start the user knows keeps only the alignments near it.
    const auto allowed = [&](int i, int j) {
        if (!options.videoStartsAt)
            return true;
        const double a = r[size_t(j)] - v[size_t(i)];
        return std::fabs(a - *options.videoStartsAt) <= options.startWithin + kMaxDrift * std::fabs(v[size_t(i)]);
    };
    const auto allowedLine = [&](const Line& l) {
        return !options.videoStartsAt
               || std::fabs(l.a - *options.videoStartsAt) <= options.startWithin;
    };

    // --- Proposals: anchors spread over the flashes, each event tried as their partner.
    Proposals out;
    std::vector<Alignment>& found = out.found;
    const auto tryAnchor = [&](int i, int j) {
        if (!allowed(i, j))
            return;
        for (const Alignment& al : found)
            if (matcher.predicts(al, i, j))
                return;
        std::optional<Alignment> al = matcher.grow(i, j);
        if (al && al->matched() >= 2 && allowedLine(al->line))
            found.push_back(std::move(*al));
    };
    // Anchors: half spread over the flashes, half at the flashes whose next interval is
    // the least like the others' (a pulse skipped or added is what sets a regular train
    // apart from itself shifted).
    std::vector<int> anchorAt;
    {
        const int spread = std::min(kAnchors / 2, int(v.size()));
        for (int a = 0; a < spread; ++a)
            anchorAt.push_back(spread > 1 ? int(std::lround(double(a) * double(v.size() - 1) / (spread - 1))) : 0);
        std::vector<double> gaps;
        for (size_t k = 1; k < v.size(); ++k)
            gaps.push_back(v[k] - v[k - 1]);
        const double usual = median(gaps);
        std::vector<int> order(gaps.size());
        for (size_t k = 0; k < order.size(); ++k)
            order[k] = int(k);
        const auto oddness = [&](int k) { return std::fabs(gaps[size_t(k)] - usual); };
        std::stable_sort(order.begin(), order.end(), [&](int x, int y) { return oddness(x) > oddness(y); });
        for (int k : order) {
            if (int(anchorAt.size()) >= kAnchors)
                break;
            if (std::find(anchorAt.begin(), anchorAt.end(), k) == anchorAt.end())
                anchorAt.push_back(k);
        }
    }
    std::vector<uint8_t> hits;
    for (size_t a = 0; a < anchorAt.size(); ++a) {
        if (cancelled(0.8 * double(a) / double(anchorAt.size())))
            return std::nullopt;
        const int i = anchorAt[a];
        std::vector<double> deltas;
        for (int k = std::max(0, i - kNeighbours); k <= std::min(int(v.size()) - 1, i + kNeighbours); ++k)
            if (k != i)
                deltas.push_back(v[size_t(k)] - v[size_t(i)]);
        neighbourHits(r, deltas, tol, hits);
        // An event whose own next and last intervals are the anchor's ranks first; then by
        // hits; the earlier first among equals.
        const auto sameGap = [&](int j, int di) {
            const int k = i + di, jj = j + di;
            if (k < 0 || k >= int(v.size()) || jj < 0 || jj >= int(r.size()))
                return 0;
            const double dv = v[size_t(k)] - v[size_t(i)], dr = r[size_t(jj)] - r[size_t(j)];
            return std::fabs(dr - dv) <= tol + kMaxDrift * std::fabs(dv) ? 1 : 0;
        };
        constexpr int kRanks = 3 * (2 * kNeighbours + 1);
        std::array<std::vector<int>, kRanks> byRank;
        for (int j = 0; j < int(r.size()); ++j) {
            const int rank = (sameGap(j, 1) + sameGap(j, -1)) * (2 * kNeighbours + 1) + hits[size_t(j)];
            if (byRank[size_t(rank)].size() < size_t(kPerAnchor) && allowed(i, j))
                byRank[size_t(rank)].push_back(j);
        }
        int taken = 0;
        for (int n = kRanks - 1; n >= 0 && taken < kPerAnchor; --n)
            for (int j : byRank[size_t(n)]) {
                if (taken++ >= kPerAnchor)
                    break;
                tryAnchor(i, j);
            }
    }
    if (found.empty())
        return out;

    // --- Scores: pairs explained against flashes and events left alone, an alone one
    // weighing by how rare they are in the alignment that matches most.
    const auto mostPairs = std::max_element(found.begin(), found.end(), [](const Alignment& x, const Alignment& y) {
        return x.matched() < y.matched();
    });
    const double aloneWorth = std::clamp(
        std::log((mostPairs->flashesInside + mostPairs->eventsInside + 1.0) / (mostPairs->alone() + 0.5)), 1.0, 10.0);
    const auto scoreOf = [&](const Alignment& al) {
        return matcher.pairWorth * al.matched() - aloneWorth * al.alone();
    };
    for (Alignment& al : found)
        al.score = scoreOf(al);
    const auto bestOf = [&] {
        return size_t(std::max_element(found.begin(), found.end(),
                                       [](const Alignment& x, const Alignment& y) { return x.score < y.score; })
                       - found.begin());
    };
    // The nearest rivals of a regular train are the best shifted by a pulse or a few: each
    // is tried, at three places of the best.
    {
        const Alignment best = found[bestOf()];
        for (double at : {0.1, 0.5, 0.9}) {
            const Pair p = best.pairs[size_t(at * double(best.pairs.size() - 1))];
            for (int s : {-3, -2, -1, 1, 2, 3})
                if (p.second + s >= 0 && p.second + s < int(r.size()))
                    tryAnchor(p.first, p.second + s);
        }
        for (Alignment& al : found)
            al.score = scoreOf(al);
    }
    if (cancelled(0.85))
        return std::nullopt;
    out.best = found[bestOf()];
    const Alignment& best = out.best;
    const Alignment* rival = nullptr;
    for (const Alignment& al : found) {
        if (2 * Matcher::shared(al, best) >= al.matched())
            continue;
        if (!rival || al.score > rival->score)
            rival = &al;
    }
    if (rival)
        out.rival = *rival;
    return out;
}

// The best alignment's pairs settled: the matching window widened to the events' jitter,
// pairs beyond the bound left out, the line fitted again until it holds.
void settlePairs(const Matcher& matcher, const std::vector<double>& v, const std::vector<double>& r,
                 const std::vector<double>& h, double tol, double widest, double hMost, double frameInterval,
                 bool locked, Line& line, std::vector<Pair>& pairs, std::vector<bool>& out, double& jitter)
{
    const auto boundFor = [&](double hk) { return hk + 3.5 * jitter + 0.1 * frameInterval; };
    for (int round = 0; round < 6; ++round) {
        std::vector<double> res_, hk;
        for (const Pair& p : pairs) {
            res_.push_back(r[size_t(p.second)] - line.at(v[size_t(p.first)]));
            hk.push_back(h[size_t(p.first)]);
        }
        jitter = jitterOf(res_, locked ? std::vector<double>(hk.size(), 0.0) : hk);
        // The line's own error at each flash, from the spread the rounding and the jitter
        // give (not from the residuals, which a wrong pair would widen): near the ends of
        // the train it moves a flash by more than the jitter, and a pair left out there
        // for it tilts the drift.
        std::vector<double> lineError(pairs.size(), 0.0);
        if (pairs.size() > 2) {
            double mean = 0, spread = 0, sxx = 0;
            for (size_t k = 0; k < pairs.size(); ++k) {
                mean += v[size_t(pairs[k].first)];
                spread += (locked ? 0.0 : hk[k] * hk[k] / 3.0) + jitter * jitter;
            }
            const double n = double(pairs.size());
            mean /= n;
            spread /= n;
            for (const Pair& p : pairs)
                sxx += (v[size_t(p.first)] - mean) * (v[size_t(p.first)] - mean);
            for (size_t k = 0; k < pairs.size() && sxx > 0; ++k) {
                const double d = v[size_t(pairs[k].first)] - mean;
                lineError[k] = std::sqrt(spread * (1.0 / n + d * d / sxx));
            }
        }
        out.assign(pairs.size(), false);
        std::vector<Pair> kept;
        for (size_t k = 0; k < pairs.size(); ++k) {
            out[k] = std::fabs(res_[k]) > boundFor(hk[k]) + 3 * lineError[k];
            if (!out[k])
                kept.push_back(pairs[k]);
        }
        if (kept.size() < 2)
            break;
        line = matcher.fit(kept).line;
        const double within = std::clamp(boundFor(hMost), tol, widest);
        std::vector<Pair> again = matcher.rematch(line, within);
        if (again == pairs)
            break;
        pairs = std::move(again);
    }
}

// A loss too large for the matching leaves the flashes after it alone: each finds its
// event once moved on by the same whole frames. Each block of such flashes, by its own
// shift; the line may follow any block (those after it come early, those before it late).
// Settled: the losses between the blocks in `lostSteps`; not settled: true in `unsettled`.
void blocksByShift(const std::vector<double>& v, const std::vector<double>& r, const std::vector<bool>& paired,
                   const Line& line, double medianGap, double frameInterval,
                   const std::function<bool(double)>& hasEvent, const std::function<bool(double)>& inside,
                   std::vector<LostFramesStep>& lostSteps, bool& unsettled)
{
    struct Segment {
        int shift = 0;
        size_t first = 0, last = 0;
    };
    std::vector<Segment> segments;
    std::vector<bool> explained(v.size(), false);
    for (size_t i = 0; i < v.size(); ++i)
        explained[i] = paired[i];
    {
        Segment pairedSegment;
        pairedSegment.first = v.size();
        for (size_t i = 0; i < v.size(); ++i)
            if (paired[i]) {
                pairedSegment.first = std::min(pairedSegment.first, i);
                pairedSegment.last = std::max(pairedSegment.last, i);
            }
        if (pairedSegment.first < v.size())
            segments.push_back(pairedSegment);
    }
    // Shifts of less than half the flashes' usual interval only: a regular train
    // fits itself shifted by a pulse.
    const int most = std::min(60, int(0.5 * medianGap / frameInterval));
    for (int round = 0; round < 3; ++round) {
        int alone = 0;
        for (size_t i = 0; i < v.size(); ++i)
            alone += explained[i] ? 0 : 1;
        int bestCount = 0;
        Segment best;
        for (int n = -most; n <= most && alone >= 3; ++n) {
            if (n == 0)
                continue;
            int count = 0;
            size_t first = v.size(), last = 0;
            for (size_t i = 0; i < v.size(); ++i)
                if (!explained[i] && hasEvent(line.at(v[i] + n * frameInterval))) {
                    ++count;
                    first = std::min(first, i);
                    last = std::max(last, i);
                }
            if (count > bestCount) {
                bestCount = count;
                best = {n, first, last};
            }
        }
        if (bestCount < 3 || 2 * bestCount < alone)
            break;
        for (size_t i = best.first; i <= best.last; ++i)
            if (!explained[i] && hasEvent(line.at(v[i] + best.shift * frameInterval)))
                explained[i] = true;
        segments.push_back(best);
    }
    if (segments.size() >= 2) {
        std::sort(segments.begin(), segments.end(),
                  [](const Segment& a, const Segment& b) { return a.first < b.first; });
        // Settled only when the blocks follow one another in time, each later one
        // early by more whole frames than the one before it, and no flash inside
        // the recording is left unexplained beyond one a loss.
        bool settled = true;
        for (size_t k = 1; k < segments.size(); ++k)
            settled = settled && segments[k - 1].last < segments[k].first
                      && segments[k].shift > segments[k - 1].shift;
        int strays = 0;
        for (size_t i = 0; i < v.size() && settled; ++i) {
            if (explained[i])
                continue;
            int shift = segments.front().shift;
            for (const Segment& g : segments)
                shift = i > g.last ? g.shift : shift;
            if (inside(line.at(v[i] + shift * frameInterval)))
                ++strays;
        }
        settled = settled && strays < int(segments.size());
        // Each block's flashes, and the pairs next to it, on the line moved on by
        // their own whole frames: a line bent by a loss among the pairs too small to
        // tell puts them off by a part of a frame, and the shifts read against it
        // would be miscounted.
        const auto offBy = [&](size_t i, int shift) {
            const double at = line.at(v[i] + shift * frameInterval);
            const auto it = std::lower_bound(r.begin(), r.end(), at);
            double e = std::numeric_limits<double>::infinity();
            if (it != r.end())
                e = *it - at;
            if (it != r.begin() && std::fabs(*(it - 1) - at) < std::fabs(e))
                e = *(it - 1) - at;
            return e;
        };
        for (size_t k = 0; k < segments.size() && settled; ++k) {
            const Segment& g = segments[k];
            // The whole block, or the five flashes of the paired segment nearest
            // each block beside it.
            std::vector<size_t> near;
            if (g.shift != 0) {
                for (size_t i = g.first; i <= g.last; ++i)
                    if (explained[i] && !paired[i])
                        near.push_back(i);
            } else {
                std::vector<size_t> in;
                for (size_t i = g.first; i <= g.last; ++i)
                    if (paired[i])
                        in.push_back(i);
                const size_t n5 = std::min<size_t>(5, in.size());
                if (k > 0)
                    near.insert(near.end(), in.begin(), in.begin() + std::ptrdiff_t(n5));
                if (k + 1 < segments.size())
                    near.insert(near.end(), in.end() - std::ptrdiff_t(n5), in.end());
            }
            if (near.empty())
                continue;
            double sum = 0;
            for (size_t i : near)
                sum += offBy(i, g.shift);
            settled = std::fabs(sum / double(near.size())) <= 0.25 * frameInterval;
        }
        if (settled) {
            for (size_t k = 1; k < segments.size(); ++k) {
                const size_t at = segments[k].first;
                lostSteps.push_back({segments[k].shift - segments[k - 1].shift, v[at - 1], v[at]});
            }
        } else {
            unsettled = true;
        }
    }
}

// What the pairs' residual steps, and the flashes left alone, say of frames the video lost
// before encoding: the refusal (empty: nothing to tell), and in `lostSteps` the losses it
// names. `near` is how far from the line an event still times a flash.
QString lostFramesRefusal(const std::vector<double>& v, const std::vector<double>& r, const std::vector<double>& h,
                          const std::vector<Pair>& pairs, const std::vector<bool>& out, const Line& line,
                          double near, double medianGap, double frameInterval, bool locked, double slope,
                          std::vector<LostFramesStep>& lostSteps)
{
    std::vector<double> vt, rt, ht;
    for (const Pair& p : pairs) {
        vt.push_back(v[size_t(p.first)]);
        rt.push_back(r[size_t(p.second)]);
        ht.push_back(locked ? 0.0 : h[size_t(p.first)]);
    }
    const StepsVerdict steps = ResidualSteps(vt, rt, ht, frameInterval);
    bool unsettled = steps.unsettled;
    lostSteps = steps.told;
    std::vector<bool> paired(v.size(), false);
    for (const Pair& p : pairs)
        paired[size_t(p.first)] = true;
    const auto hasEvent = [&](double at) {
        const auto it = std::lower_bound(r.begin(), r.end(), at - near);
        return it != r.end() && *it <= at + near;
    };
    const auto inside = [&](double at) { return !r.empty() && at >= r.front() && at <= r.back(); };
    // Steps told from the paired flashes account for every flash inside the recording:
    // a flash there left alone (no event where the line, moved on by the steps before
    // it, puts it) beyond one a step (a flash lit across the loss) is a loss the pairs
    // did not reach, and the count told would be short.
    if (!lostSteps.empty()) {
        const auto shiftOf = [&](double t) {
            int shift = 0;
            for (const LostFramesStep& st : lostSteps)
                shift += t >= st.to ? st.frames : 0;
            return shift;
        };
        // The line of the paired flashes with the steps taken off: the line fitted
        // across a step is bent by it, and far enough from the step the bend can bring
        // a flash of a later loss within reach of its event.
        std::vector<double> sv, sr;
        for (size_t k = 0; k < pairs.size(); ++k) {
            const double t = v[size_t(pairs[k].first)];
            bool within = false;
            for (const LostFramesStep& st : lostSteps)
                within = within || (t > st.from && t < st.to);
            if ((k < out.size() && out[k]) || within)
                continue;
            sv.push_back(t + shiftOf(t) * frameInterval);
            sr.push_back(r[size_t(pairs[k].second)]);
        }
        const Line stepped =
            sv.size() >= 2 ? fitPoints(sv.size(), [&](size_t k) { return sv[k]; }, [&](size_t k) { return sr[k]; }).line
                           : line;
        int strays = 0;
        for (size_t i = 0; i < v.size(); ++i) {
            if (paired[i])
                continue;
            const double at = stepped.at(v[i] + shiftOf(v[i]) * frameInterval);
            if (inside(at) && !hasEvent(at))
                ++strays;
        }
        if (strays > int(lostSteps.size())) {
            lostSteps.clear();
            unsettled = true;
        }
    }
    if (lostSteps.empty() && !unsettled && frameInterval > 0)
        blocksByShift(v, r, paired, line, medianGap, frameInterval, hasEvent, inside, lostSteps, unsettled);
    // Blocks told by their shifts, with a step among the paired flashes that fits
    // better than their line: the count told would be short.
    if (!lostSteps.empty() && !steps.alike.empty())
        unsettled = true;
    if (unsettled) {
        lostSteps.clear();
        return QStringLiteral("The flashes come early by whole frames where the video lost frames, but how "
                              "many and where cannot be settled from the flashes alone. A camera record or "
                              "the camera's exposure pulses place them.");
    }
    if (!lostSteps.empty()) {
        QString told = DescribeSteps(lostSteps);
        told[0] = told[0].toUpper();
        return QStringLiteral("%1 (video time): the flashes after each come early by whole frames. A camera "
                              "record or the camera's exposure pulses place them.")
                   .arg(told);
    }
    // Two losses of a frame far apart bend the flashes much as a change of drift does:
    // the frames' rounding spreads each onset by about as much as a step.
    if (!steps.alike.empty()) {
        return QStringLiteral("The flashes fit %1 (video time) better than a drift of %2 ppm: whether the "
                              "video lost frames or the clocks drifted apart cannot be settled from the "
                              "flashes alone, and the two place the video's frames up to a frame apart. "
                              "A camera record or the camera's exposure pulses tell lost frames.")
                   .arg(DescribeSteps(steps.alike), QString::number((slope - 1.0) * 1e6, 'f', 0));
    }
    return {};
}

} // namespace

QString WithError(double value, double se, int maxDecimals, bool sign)
{
    int decimals = maxDecimals;
    if (se > 0 && std::isfinite(se))
        decimals = std::min(maxDecimals, 1 - int(std::floor(std::log10(se))));
    QString v, e;
    if (decimals >= 0) {
        v = QString::number(value, 'f', decimals);
        e = QString::number(se, 'f', decimals);
    } else {
        // Rounded to tens, hundreds...: the digits the error leaves no meaning in.
        const double step = std::pow(10.0, -decimals);
        v = QString::number(std::round(value / step) * step, 'f', 0);
        e = QString::number(std::round(se / step) * step, 'f', 0);
    }
    if (v.startsWith(QLatin1Char('-')) && v.toDouble() == 0)
        v = v.mid(1);
    if (sign && !v.startsWith(QLatin1Char('-')))
        v.prepend(QLatin1Char('+'));
    return se > 0 && std::isfinite(se) ? v + QStringLiteral(" \u00B1 ") + e : v;
}

SyncResult FitRecording(const std::vector<FlashOnset>& onsets, const std::vector<double>& events,
                        double frameInterval, const SyncOptions& options)
{
    SyncResult res;
    res.fit.frameInterval = frameInterval;
    if (!(frameInterval > 0) || !std::isfinite(frameInterval)) {
        res.refusal = QStringLiteral("The video has no frame rate to match its flashes by.");
        return res;
    }
    // Onsets next to missing frames are known only to more than half a frame: they would
    // spread the residuals, so they are left out. A hair of room for a variable rate.
    std::vector<double> v, soft, h;
    std::vector<int> onsetOf;
    for (int k = 0; k < int(onsets.size()); ++k) {
        if (onsets[k].uncertainty <= 0.75 * frameInterval) {
            v.push_back(onsets[k].time);
            h.push_back(onsets[k].uncertainty);
            onsetOf.push_back(k);
        } else {
            soft.push_back(onsets[k].time);
        }
    }
    res.flashesUsed = int(v.size());
    if (int(v.size()) < kLeastPairs || int(events.size()) < kLeastPairs) {
        res.refusal = QStringLiteral("The marker shows %1 flashes and the recording %2 events: at least %3 of each "
                                     "are needed.")
                          .arg(v.size())
                          .arg(events.size())
                          .arg(kLeastPairs);
        return res;
    }
    if (!std::is_sorted(v.begin(), v.end()) || !std::is_sorted(events.begin(), events.end())) {
        res.refusal = QStringLiteral("The flashes or the events are not in the order of time.");
        return res;
    }
    const std::vector<double>& r = events;
    // Flashes come at most every other frame (a dark frame between two lit ones): events
    // closer than one frame are samples of something (a sample-time column, a 1 kHz clock),
    // and matched to the flashes they give a line of a few chance pairs at any drift.
    if (!options.eventsAreEdges) {
        std::vector<double> gaps;
        for (size_t k = 1; k < r.size(); ++k)
            gaps.push_back(r[k] - r[k - 1]);
        if (const double usual = median(gaps); usual < frameInterval) {
            res.refusal = QStringLiteral("The events come every %1 (the median), closer than the video's frames (%2): "
                                         "no marker flashes that often, so they are samples or another signal, not "
                                         "the flashes' pulses. Choose the column that logs the pulses' times, or read "
                                         "the channel the pulses are on by its edges.")
                              .arg(ms(usual), ms(frameInterval));
            return res;
        }
    }
    const double tol = 1.5 * frameInterval;
    const Matcher matcher(v, r, soft, tol);
    const auto cancelled = [&](double done) {
        if (options.progress && !options.progress(done)) {
            res.cancelled = true;
            res.refusal = QStringLiteral("The fit was cancelled.");
            return true;
        }
        return false;
    };
    const std::optional<Proposals> proposals = proposeAlignments(matcher, v, r, tol, options, cancelled);
    if (!proposals)
        return res;
    if (proposals->found.empty()) {
        res.refusal = QStringLiteral("No event of the recording lines up with the flashes.");
        return res;
    }
    const Alignment& best = proposals->best;
    const std::optional<Alignment>& rival = proposals->rival;

    // --- The best alignment's fit: the matching window widened to the events' jitter,
    // pairs beyond the bound left out, the line fitted again until it holds.
    Line line = best.line;
    std::vector<Pair> pairs = best.pairs;
    std::vector<bool> out;
    double jitter = 0, hMost = 0;
    const auto medianGap = [&] {
        std::vector<double> gaps;
        for (size_t k = 1; k < v.size(); ++k)
            gaps.push_back(v[k] - v[k - 1]);
        return median(gaps);
    }();
    const double widest = std::max(tol, 0.4 * medianGap);
    for (double x : h)
        hMost = std::max(hMost, x);
    const auto boundFor = [&](double hk) { return hk + 3.5 * jitter + 0.1 * frameInterval; };
    // Onsets taken at their first lit frame carry no rounding of their own when the flashes
    // keep to the frames' starts, as that convention assumes.
    const bool locked = options.flashTime == FlashTime::FirstLitFrame;
    settlePairs(matcher, v, r, h, tol, widest, hMost, frameInterval, locked, line, pairs, out, jitter);
    if (cancelled(0.9))
        return res;

    std::vector<Pair> kept;
    for (size_t k = 0; k < pairs.size(); ++k)
        if (k < out.size() && !out[k])
            kept.push_back(pairs[k]);
    const LineFit lf = matcher.fit(kept);
    line = lf.line;
    RecordingFit& f = res.fit;
    f.offset = line.a;
    f.slope = line.b;
    f.flashTime = FlashTimeName(options.flashTime);
    if (lf.n > 2 && lf.sxx > 0) {
        const double s2 = lf.ssr / (lf.n - 2);
        f.slopeSe = std::sqrt(s2 / lf.sxx);
        f.offsetSe = std::sqrt(s2 * (1.0 / lf.n + lf.meanV * lf.meanV / lf.sxx));
        // A midpoint onset is off its flash by up to half a frame either way: a uniform
        // spread of interval / sqrt(12). Flashes at random phase show it in the residuals,
        // and it averages out of the offset; flashes that keep one phase to the frames
        // (locked to them, or a train whose period is whole frames) are all off alike, and
        // no residual shows it. The part of the quantisation the residuals do not show is
        // added to the offset's error.
        if (!locked) {
            const double quantVar = frameInterval * frameInterval / 12.0;
            f.quantisationSe = std::sqrt(std::max(0.0, quantVar - lf.ssr / lf.n));
            f.offsetSe = std::hypot(f.offsetSe, f.quantisationSe);
        }
    }
    {
        std::vector<double> t, rec;
        for (const Pair& p : kept) {
            t.push_back(v[size_t(p.first)]);
            rec.push_back(r[size_t(p.second)]);
        }
        f.pieces = driftPieces(t, rec, frameInterval);
    }
    f.matched = int32_t(kept.size());
    f.leftOut = int32_t(pairs.size() - kept.size());
    f.unmatchedFlashes = int32_t(int(v.size()) - int(pairs.size()));
    f.unmatchedEvents = int32_t(int(r.size()) - int(pairs.size()));
    f.residualBound = boundFor(hMost);
    double sum = 0, largest = 0;
    for (size_t k = 0; k < pairs.size(); ++k) {
        MatchedPair m;
        m.flash = onsetOf[size_t(pairs[k].first)];
        m.event = pairs[k].second;
        m.videoTime = v[size_t(pairs[k].first)];
        m.recordingTime = r[size_t(pairs[k].second)];
        m.residual = m.recordingTime - f.recordingTime(m.videoTime);
        m.leftOut = k < out.size() && out[k];
        if (!m.leftOut) {
            sum += m.residual * m.residual;
            largest = std::max(largest, std::fabs(m.residual));
        }
        res.pairs.push_back(m);
    }
    f.rmsSeconds = kept.empty() ? 0.0 : std::sqrt(sum / double(kept.size()));
    f.largestSeconds = largest;

    // --- Refusals.
    const int matched = int(kept.size());
    if (matched < kLeastPairs) {
        res.refusal = QStringLiteral("Only %1 of the %2 flashes matched an event of the recording: at least %3 are "
                                     "needed.")
                          .arg(matched)
                          .arg(v.size())
                          .arg(kLeastPairs);
        return res;
    }
    // The fit within the bounds its matching assumed: the walk predicted each flash with a
    // drift of at most kMaxDrift, and a matching explains the flashes inside the recording.
    // A line outside them is a few chance pairs, however well they sit on it.
    {
        double steepest = f.slope - 1.0;
        for (const RecordingFit::Piece& p : f.pieces)
            if (std::fabs(p.slope - 1.0) > std::fabs(steepest))
                steepest = p.slope - 1.0;
        if (!(std::fabs(steepest) <= kMaxDrift)) {
            res.refusal = QStringLiteral("The fitted drift (%1 ppm) lies beyond the %2 ppm any recording's clock "
                                         "runs apart from the video's: the %3 events matched are not the flashes' "
                                         "pulses. Choose the column or channel that logs the pulses, or give the "
                                         "recording time of the video's start.")
                              .arg(QString::number(steepest * 1e6, 'f', 0))
                              .arg(QString::number(kMaxDrift * 1e6, 'f', 0))
                              .arg(matched);
            return res;
        }
        Alignment fitted;
        fitted.pairs = kept;
        fitted.line = line;
        matcher.count(fitted);
        if (2 * matched < fitted.flashesInside) {
            res.refusal = QStringLiteral("Only %1 of the %2 flashes inside the recording matched an event (at least "
                                         "half must): the events are not the flashes' pulses, or most of them were "
                                         "lost. Choose the column or channel that logs the pulses, or give the "
                                         "recording time of the video's start.")
                              .arg(matched)
                              .arg(fitted.flashesInside);
            return res;
        }
    }
    Alignment whole;
    whole.pairs = pairs;
    whole.line = line;
    matcher.count(whole);
    if (whole.flashesAlone > std::max(2, whole.flashesInside / 2)) {
        res.refusal = QStringLiteral("The trains do not match: within the time both cover, %1 of %2 flashes found "
                                     "no event.")
                          .arg(whole.flashesAlone)
                          .arg(whole.flashesInside);
        return res;
    }
    if (rival && best.score - rival->score < kSettled) {
        const double shift = rival->line.at(v[v.size() / 2]) - best.line.at(v[v.size() / 2]);
        const std::vector<double> rGaps = [&] {
            std::vector<double> g;
            for (size_t k = 1; k < r.size(); ++k)
                g.push_back(r[k] - r[k - 1]);
            return g;
        }();
        const double period = median(rGaps);
        const double pulses = period > 0 ? shift / period : 0;
        const bool regular = period > 0 && std::fabs(pulses - std::round(pulses)) < 0.1 && std::round(pulses) != 0;
        const QString why = regular ? QStringLiteral("the pulses come at a regular pace, so the train fits itself "
                                                     "shifted by %1 pulse%2")
                                          .arg(std::lround(std::fabs(pulses)))
                                          .arg(std::lround(std::fabs(pulses)) == 1 ? QString() : QStringLiteral("s"))
                                    : QStringLiteral("the train is too short to tell them apart");
        res.refusal = QStringLiteral("Another alignment fits nearly as well: shifted by %1 s, %2 flashes match against "
                                     "%3 (%4). A start marker or an event at a known frame, random intervals between "
                                     "the pulses, or the recording time of the video's start would settle it.")
                          .arg(QString::number(shift, 'f', 3))
                          .arg(rival->matched())
                          .arg(best.matched())
                          .arg(why);
        return res;
    }
    // A step of whole frames: the video lost frames the fit cannot bridge.
    res.refusal = lostFramesRefusal(v, r, h, pairs, out, line, std::clamp(boundFor(hMost), tol, widest), medianGap,
                                    frameInterval, locked, f.slope, res.lostSteps);
    if (!res.accepted())
        return res;
    if (f.leftOut > std::max(2, matched / 5)) {
        res.refusal = QStringLiteral("%1 of %2 pairs lie beyond the residual bound of %3: the events do not time "
                                     "the flashes.")
                          .arg(f.leftOut)
                          .arg(pairs.size())
                          .arg(ms(f.residualBound));
        return res;
    }
    if (f.rmsSeconds > frameInterval) {
        res.refusal = QStringLiteral("The residuals spread by %1 (%2), more than one frame interval (%3).")
                          .arg(ms(f.rmsSeconds), frames(f.rmsSeconds, frameInterval), ms(frameInterval));
        return res;
    }
    // Every pair kept lies within the bound the events' jitter sets about the final line
    // (the bound was judged about the line before it), and the final line's own error
    // there: refitted without the pairs left out, it may move a flash near either end by
    // a few of its standard errors.
    const auto lineError = [&](double t) {
        if (!(lf.n > 2 && lf.sxx > 0))
            return 0.0;
        return std::sqrt(lf.ssr / (lf.n - 2) * (1.0 / lf.n + (t - lf.meanV) * (t - lf.meanV) / lf.sxx));
    };
    for (size_t k = 0; k < res.pairs.size(); ++k) {
        const MatchedPair& m = res.pairs[k];
        if (!m.leftOut && std::fabs(m.residual) > boundFor(h[size_t(pairs[k].first)]) + 3 * lineError(m.videoTime)) {
            res.refusal = QStringLiteral("A kept pair lies %1 from the line, beyond the bound of %2 the events' "
                                         "jitter sets: the pairs do not settle on one line. Check that the events "
                                         "are the flashes' pulses.")
                              .arg(ms(std::fabs(m.residual)), ms(f.residualBound));
            return res;
        }
    }
    // Onsets at their first lit frame are right only for flashes that keep to the frames'
    // starts; flashes at random phase spread the residuals over a whole frame (interval /
    // sqrt(12)) and every onset is late by half a frame on average.
    if (locked && f.rmsSeconds * f.rmsSeconds > 0.5 * frameInterval * frameInterval / 12.0) {
        res.refusal = QStringLiteral("The residuals spread by %1, as flashes at random phase to the frames do: they "
                                     "do not start with the frames, so their first lit frames would place them late "
                                     "by half a frame. Sync with the flash time at the midpoint.")
                          .arg(ms(f.rmsSeconds));
        return res;
    }
    if (cancelled(1.0))
        return res;
    f.residuals.reserve(res.pairs.size());
    for (const MatchedPair& m : res.pairs)
        f.residuals.push_back({m.videoTime, m.residual, m.leftOut});
    std::sort(f.residuals.begin(), f.residuals.end(),
              [](const RecordingFit::Residual& a, const RecordingFit::Residual& b) { return a.videoTime < b.videoTime; });
    f.valid = true;
    return res;
}

SyncResult FitToEvents(const std::vector<FlashOnset>& onsets, const Events& events, double frameInterval,
                       const SyncOptions& options)
{
    SyncOptions o = options;
    o.eventsAreEdges = o.eventsAreEdges || events.edges;
    SyncResult result = FitRecording(onsets, events.times, frameInterval, o);
    AddSampleQuantisation(result, events.sampleInterval, o.flashTime);
    result.fit.eventsFile = events.fileName;
    result.fit.eventsColumn = events.column;
    result.fit.eventsSize = events.size;
    result.fit.eventsSha256 = events.sha256;
    result.notes = events.notes;
    return result;
}

QString DescribeFit(const RecordingFit& fit)
{
    QStringList lines;
    lines << QStringLiteral("Offset a: %1 s").arg(WithError(fit.offset, fit.offsetSe, 6, false));
    lines << QStringLiteral("Drift b: %1 ppm").arg(WithError(fit.driftPpm(), fit.driftSePpm(), 1, true));
    QString matched = QStringLiteral("Matched: %1").arg(fit.matched);
    if (fit.leftOut > 0)
        matched += QStringLiteral(" (%1 event%2 left out)").arg(fit.leftOut).arg(fit.leftOut == 1 ? "" : "s");
    lines << matched
                 + QStringLiteral("; unmatched: %1 flashes, %2 events").arg(fit.unmatchedFlashes).arg(fit.unmatchedEvents);
    lines << QStringLiteral("Residuals: RMS %1 (%2), largest %3 (%4)")
                 .arg(ms(fit.rmsSeconds), frames(fit.rmsSeconds, fit.frameInterval), ms(fit.largestSeconds),
                      frames(fit.largestSeconds, fit.frameInterval));
    if (fit.pieces.size() > 1) {
        QStringList parts;
        for (size_t k = 0; k < fit.pieces.size(); ++k) {
            QString part = QString::asprintf("%+.0f ppm", (fit.pieces[k].slope - 1.0) * 1e6);
            if (k + 1 < fit.pieces.size())
                part += QStringLiteral(" to %1 s").arg(QString::number(fit.pieces[k + 1].from, 'f', 1));
            parts << part;
        }
        lines << QStringLiteral("The drift changes within the recording: fitted in %1 pieces, %2.")
                     .arg(fit.pieces.size())
                     .arg(parts.join(QStringLiteral(", then ")));
    }
    return lines.join(QLatin1Char('\n'));
}

QStringList SummaryColumns()
{
    return {QStringLiteral("sync_offset_s"),    QStringLiteral("sync_offset_se_s"), QStringLiteral("sync_drift_ppm"),
            QStringLiteral("sync_drift_se_ppm"), QStringLiteral("sync_matched"),     QStringLiteral("sync_left_out")};
}

QStringList SummaryCells(const RecordingFit& fit)
{
    if (!fit.valid)
        return QStringList(SummaryColumns().size(), QString());
    // The shortest plain decimal that reads back as the same double.
    const auto num = [](double x) {
        char buf[400];
        const auto end = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed).ptr;
        return QString::fromLatin1(buf, int(end - buf));
    };
    return {num(fit.offset), num(fit.offsetSe), num(fit.driftPpm()), num(fit.driftSePpm()), QString::number(fit.matched),
            QString::number(fit.leftOut)};
}

} // namespace RecordingSync
