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
#include "analysis/recording_fit_parts.h"

#include "analysis/least_squares.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace RecordingSync::FitStages {

namespace {

// Flashes whose neighbourhoods propose alignments, neighbours looked at on each side, and
// the proposals grown into matchings per anchor: enough that some anchor proposes the true
// alignment among its best whatever events are missing or extra.
constexpr int kAnchors = 16;
constexpr int kNeighbours = 6;
constexpr int kPerAnchor = 6;

} // namespace

// The events of `events` (indices into r, ascending) most of whose offsets `deltas`
// (flash distances from an anchor) find an event at r[j] + delta within the slack each
// allows: the first `most` by that count, the earlier first among equals. Each offset's
// search goes on from where it stopped for the event before, by steps that double; an
// event is left as soon as the offsets it has left cannot lift it past the last of those
// kept so far.
std::vector<int> mostHits(const std::vector<double>& r, const std::vector<double>& deltas, double tol,
                          const std::vector<int>& events, size_t most)
{
    std::vector<size_t> x(deltas.size(), 0);
    std::vector<std::pair<int, int>> kept;   // (hits, event), most hits first
    for (int j : events) {
        const int need = kept.size() < most ? 0 : kept.back().first + 1;
        int hits = 0;
        for (size_t q = 0; q < deltas.size() && hits + int(deltas.size() - q) >= need; ++q) {
            const double w = tol + kMaxDrift * std::fabs(deltas[q]);
            const double t = r[size_t(j)] + deltas[q];
            // The first event at or after t - w: all before `lo` lie short of it, and
            // r[hi] (when there is one) does not.
            size_t lo = x[q], hi = x[q], step = 1;
            while (hi < r.size() && r[hi] < t - w) {
                lo = hi + 1;
                hi = lo + step;
                step *= 2;
            }
            hi = std::min(hi, r.size());
            x[q] = size_t(std::lower_bound(r.begin() + std::ptrdiff_t(lo), r.begin() + std::ptrdiff_t(hi), t - w)
                          - r.begin());
            if (x[q] < r.size() && r[x[q]] <= t + w)
                ++hits;
        }
        if (hits < need || most == 0)
            continue;
        auto at = std::find_if(kept.begin(), kept.end(), [&](const std::pair<int, int>& k) { return k.first < hits; });
        kept.insert(at, {hits, j});
        if (kept.size() > most)
            kept.pop_back();
    }
    std::vector<int> out;
    for (const auto& k : kept)
        out.push_back(k.second);
    return out;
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

namespace {

// Anchors: half spread over the flashes, half at the flashes whose next interval is the
// least like the others' (a pulse skipped or added is what sets a regular train apart from
// itself shifted).
std::vector<int> anchorsOf(const std::vector<double>& v)
{
    std::vector<int> anchorAt;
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
    return anchorAt;
}

// Scores of the alignments found, the best shifted by a pulse or a few tried besides (a
// regular train's nearest rivals), and the best chosen.
void scoreAndChoose(const Matcher& matcher, const std::vector<double>& r,
                    const std::function<void(int, int)>& tryAnchor, Proposals& out)
{
    std::vector<Alignment>& found = out.found;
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
    out.best = found[bestOf()];
}

// The best alignment's nearest distinct rival: the best of those sharing fewer than half
// their pairs with it.
void chooseRival(Proposals& out)
{
    const std::vector<Alignment>& found = out.found;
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
}

} // namespace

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
    const std::vector<int> anchorAt = anchorsOf(v);
    for (size_t a = 0; a < anchorAt.size(); ++a) {
        if (cancelled(0.8 * double(a) / double(anchorAt.size())))
            return std::nullopt;
        const int i = anchorAt[a];
        std::vector<double> deltas;
        for (int k = std::max(0, i - kNeighbours); k <= std::min(int(v.size()) - 1, i + kNeighbours); ++k)
            if (k != i)
                deltas.push_back(v[size_t(k)] - v[size_t(i)]);
        // An event whose own next and last intervals are the anchor's ranks first; then by
        // hits; the earlier first among equals. The hits are counted only for the events
        // of the levels of intervals the proposals are taken from: a few in a hundred of a
        // random train share both intervals with the anchor.
        const auto sameGap = [&](int j, int di) {
            const int k = i + di, jj = j + di;
            if (k < 0 || k >= int(v.size()) || jj < 0 || jj >= int(r.size()))
                return 0;
            const double dv = v[size_t(k)] - v[size_t(i)], dr = r[size_t(jj)] - r[size_t(j)];
            return std::fabs(dr - dv) <= tol + kMaxDrift * std::fabs(dv) ? 1 : 0;
        };
        int taken = 0;
        for (int level = 2; level >= 0 && taken < kPerAnchor; --level) {
            std::vector<int> at;
            for (int j = 0; j < int(r.size()); ++j)
                if (sameGap(j, 1) + sameGap(j, -1) == level && allowed(i, j))
                    at.push_back(j);
            for (int j : mostHits(r, deltas, tol, at, size_t(kPerAnchor - taken))) {
                ++taken;
                tryAnchor(i, j);
            }
        }
    }
    if (found.empty())
        return out;

    scoreAndChoose(matcher, r, tryAnchor, out);
    if (cancelled(0.85))
        return std::nullopt;
    chooseRival(out);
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
            double spread = 0;
            std::vector<double> at;
            for (size_t k = 0; k < pairs.size(); ++k) {
                at.push_back(v[size_t(pairs[k].first)]);
                spread += (locked ? 0.0 : hk[k] * hk[k] / 3.0) + jitter * jitter;
            }
            lineError = LineErrorSquared(at, spread / double(pairs.size()));
            for (double& e : lineError)
                e = std::sqrt(e);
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

} // namespace RecordingSync::FitStages
