// Frames the video lost before encoding, as the matched pairs tell them: steps of whole
// frames in their residuals, and blocks of flashes left alone that find their events once
// moved on by whole frames.
#include "analysis/recording_fit_parts.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace RecordingSync::FitStages {

namespace {

// How far the event nearest `at` lies from it, signed (infinite with no events).
double nearestOffset(const std::vector<double>& r, double at)
{
    const auto it = std::lower_bound(r.begin(), r.end(), at);
    double e = std::numeric_limits<double>::infinity();
    if (it != r.end())
        e = *it - at;
    if (it != r.begin() && std::fabs(*(it - 1) - at) < std::fabs(e))
        e = *(it - 1) - at;
    return e;
}

// A block of flashes alone that find their events once moved on by `shift` whole frames,
// from flash `first` to `last`; shift 0: the paired flashes.
struct Segment {
    int shift = 0;
    size_t first = 0, last = 0;
};

// The paired flashes' block and up to three more of flashes alone, each by its own shift;
// `explained`: the flashes a block accounts for, `shiftOf` each one's shift.
std::vector<Segment> findBlocks(const std::vector<double>& v, const std::vector<double>& r,
                                const std::vector<bool>& paired, const Line& line,
                                double medianGap, double frameInterval, const std::function<bool(double)>& hasEvent,
                                std::vector<bool>& explained, std::vector<int>& shiftOf)
{
    std::vector<Segment> segments;
    explained.assign(v.size(), false);
    shiftOf.assign(v.size(), 0);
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
        // The events' reach is wider than a frame, so the shifts a frame either side of
        // the true one find the same events: of the shifts that find the most, the one
        // that puts the flashes nearest their events.
        int bestCount = 0;
        double bestSquares = std::numeric_limits<double>::infinity();
        Segment best;
        for (int n = -most; n <= most && alone >= 3; ++n) {
            if (n == 0)
                continue;
            int count = 0;
            double squares = 0;
            size_t first = v.size(), last = 0;
            for (size_t i = 0; i < v.size(); ++i) {
                const double at = line.at(v[i] + n * frameInterval);
                if (!explained[i] && hasEvent(at)) {
                    ++count;
                    const double e = nearestOffset(r, at);
                    squares += e * e;
                    first = std::min(first, i);
                    last = std::max(last, i);
                }
            }
            if (count > bestCount || (count == bestCount && squares < bestSquares)) {
                bestCount = count;
                bestSquares = squares;
                best = {n, first, last};
            }
        }
        if (bestCount < 3 || 2 * bestCount < alone)
            break;
        for (size_t i = best.first; i <= best.last; ++i)
            if (!explained[i] && hasEvent(line.at(v[i] + best.shift * frameInterval))) {
                explained[i] = true;
                shiftOf[i] = best.shift;
            }
        segments.push_back(best);
    }
    return segments;
}

// Each flash a block explains, paired with the event its shift moves it onto (not one
// already paired). The events of a train lie far apart beside a few frames, so the event
// found is the flash's own even where the shift is a frame off: with them, the residual
// steps are read from the flashes either side of a loss too large for the matching, and
// placed and counted by the same search as the small ones it bridges.
std::vector<Pair> pairsWithBlocks(const std::vector<double>& v, const std::vector<double>& r,
                                  const std::vector<Pair>& pairs, const std::vector<bool>& paired,
                                  const std::vector<int>& shiftOf, const std::vector<bool>& explained,
                                  const Line& line, double near, double frameInterval)
{
    std::vector<Pair> all = pairs;
    std::vector<bool> used(r.size(), false);
    for (const Pair& p : pairs)
        used[size_t(p.second)] = true;
    for (size_t i = 0; i < v.size(); ++i) {
        if (paired[i] || !explained[i])
            continue;
        const double at = line.at(v[i] + shiftOf[i] * frameInterval);
        const auto it = std::lower_bound(r.begin(), r.end(), at);
        size_t e = r.size();
        if (it != r.end())
            e = size_t(it - r.begin());
        if (it != r.begin() && (e == r.size() || std::fabs(*(it - 1) - at) < std::fabs(r[e] - at)))
            e = size_t(it - r.begin()) - 1;
        if (e < r.size() && !used[e] && std::fabs(r[e] - at) <= near) {
            used[e] = true;
            all.push_back({int(i), int(e)});
        }
    }
    return all;
}

// The flashes inside the recording that neither the pairs hold nor find their events where
// the line, moved on by the frames told lost before them, puts them. The line is that of
// the pairs with the steps taken off: the line fitted across a step is bent by it, and far
// enough from the step the bend can bring a flash of a later loss within reach of its
// event.
int flashesLeftBySteps(const std::vector<double>& v, const std::vector<double>& r, const std::vector<Pair>& pairs,
                       const std::vector<bool>& out, const std::vector<LostFramesStep>& lostSteps, const Line& line,
                       double frameInterval, const std::function<bool(double)>& hasEvent,
                       const std::function<bool(double)>& inside)
{
    std::vector<bool> paired(v.size(), false);
    for (const Pair& p : pairs)
        paired[size_t(p.first)] = true;
    const auto framesBefore = [&](double t) {
        int shift = 0;
        for (const LostFramesStep& st : lostSteps)
            shift += t >= st.to ? st.frames : 0;
        return shift;
    };
    std::vector<double> sv, sr;
    for (size_t k = 0; k < pairs.size(); ++k) {
        const double t = v[size_t(pairs[k].first)];
        bool within = false;
        for (const LostFramesStep& st : lostSteps)
            within = within || (t > st.from && t < st.to);
        if ((k < out.size() && out[k]) || within)
            continue;
        sv.push_back(t + framesBefore(t) * frameInterval);
        sr.push_back(r[size_t(pairs[k].second)]);
    }
    const Line stepped =
        sv.size() >= 2 ? fitPoints(sv.size(), [&](size_t k) { return sv[k]; }, [&](size_t k) { return sr[k]; }).line
                       : line;
    int strays = 0;
    for (size_t i = 0; i < v.size(); ++i) {
        if (paired[i])
            continue;
        const double at = stepped.at(v[i] + framesBefore(v[i]) * frameInterval);
        if (inside(at) && !hasEvent(at))
            ++strays;
    }
    return strays;
}

} // namespace

// What the pairs' residual steps, and the flashes left alone, say of frames the video lost
// before encoding: the refusal (empty: nothing to tell), and in `lostSteps` the losses it
// names. `near` is how far from the line an event still times a flash.
QString lostFramesRefusal(const std::vector<double>& v, const std::vector<double>& r, const std::vector<double>& h,
                          const std::vector<Pair>& pairs, const std::vector<bool>& out, const Line& line,
                          double near, double medianGap, double frameInterval, bool locked,
                          double eventResolution, double slope, std::vector<LostFramesStep>& lostSteps)
{
    std::vector<bool> paired(v.size(), false);
    for (const Pair& p : pairs)
        paired[size_t(p.first)] = true;
    const auto hasEvent = [&](double at) {
        const auto it = std::lower_bound(r.begin(), r.end(), at - near);
        return it != r.end() && *it <= at + near;
    };
    const auto inside = [&](double at) { return !r.empty() && at >= r.front() && at <= r.back(); };
    // A loss too large for the matching leaves the flashes on one side of it alone: each
    // finds its event once moved on by the same whole frames. Those flashes join the pairs.
    std::vector<Pair> all = pairs;
    std::vector<Segment> blocks;
    if (frameInterval > 0) {
        std::vector<bool> explained;
        std::vector<int> shiftOf;
        blocks = findBlocks(v, r, paired, line, medianGap, frameInterval, hasEvent, explained, shiftOf);
        if (blocks.size() >= 2)
            all = pairsWithBlocks(v, r, pairs, paired, shiftOf, explained, line, near, frameInterval);
        std::sort(blocks.begin(), blocks.end(), [](const Segment& a, const Segment& b) { return a.first < b.first; });
    }
    std::vector<double> vt, rt, ht;
    for (const Pair& p : all) {
        vt.push_back(v[size_t(p.first)]);
        rt.push_back(r[size_t(p.second)]);
        ht.push_back(locked ? 0.0 : h[size_t(p.first)]);
    }
    const StepsVerdict steps = ResidualSteps(vt, rt, ht, frameInterval, eventResolution);
    bool unsettled = steps.unsettled;
    lostSteps = steps.told;
    // A span told over a flash left out of the pairs (a flash whose onset fell among the
    // frames lost, or one without its event) reaches over it: which side of it the loss
    // lies, nothing told.
    const auto within = [&](std::vector<LostFramesStep>& told) {
        for (LostFramesStep& s : told) {
            int count = 0;
            for (double t : v)
                count += t > s.from && t < s.to ? 1 : 0;
            s.flashesWithin = std::max(s.flashesWithin, count);
        }
    };
    within(lostSteps);
    // Where the losses fit best when they are not settled: named all the same, as where to
    // look in a camera record.
    std::vector<LostFramesStep> likely = steps.likely;
    within(likely);
    // Steps told from the pairs account for every flash inside the recording: a flash
    // there left alone beyond one a step (a flash whose onset fell among the frames lost)
    // is a loss the pairs did not reach, and the count told would be short.
    if (!lostSteps.empty()) {
        const int strays = flashesLeftBySteps(v, r, all, out, lostSteps, line, frameInterval, hasEvent, inside);
        if (strays > int(lostSteps.size())) {
            likely = lostSteps;
            lostSteps.clear();
            unsettled = true;
        }
    }
    // Blocks of flashes by their own shifts, and no step told nor like the drift: a loss
    // is there that the steps do not settle; it lies between the blocks.
    if (blocks.size() >= 2 && lostSteps.empty() && steps.alike.empty() && !unsettled) {
        unsettled = true;
        for (size_t k = 1; k < blocks.size(); ++k)
            if (blocks[k].shift > blocks[k - 1].shift && blocks[k - 1].last < blocks[k].first) {
                LostFramesStep s;
                s.frames = blocks[k].shift - blocks[k - 1].shift;
                s.from = v[blocks[k - 1].last];
                s.to = v[blocks[k].first];
                s.flashesWithin = int(blocks[k].first - blocks[k - 1].last) - 1;
                likely.push_back(s);
            }
    }
    if (unsettled) {
        lostSteps.clear();
        // What fits best, named though not settled: where to look in a camera record.
        const QString best = !likely.empty()
                                 ? QStringLiteral(" They fit best %1 (video time), but other accounts fit nearly as "
                                                  "well.")
                                       .arg(DescribeSteps(likely))
                                 : QString();
        return QStringLiteral("The flashes come early by whole frames where the video lost frames, but how "
                              "many and where cannot be settled from the flashes alone.%1 A camera record or "
                              "the camera's exposure pulses place them.")
            .arg(best);
    }
    if (!lostSteps.empty()) {
        QString told = DescribeSteps(lostSteps);
        told[0] = told[0].toUpper();
        return QStringLiteral("%1 (video time): the flashes after each come early by whole frames. A camera "
                              "record or the camera's exposure pulses place them.")
                   .arg(told);
    }
    // Two losses of a frame far apart bend the flashes much as a change of drift does, and
    // a loss near either end is taken in by a drift joined there: the frames' rounding
    // spreads each onset by about as much as a step.
    if (!steps.alike.empty()) {
        return QStringLiteral("The flashes fit %1 (video time) as well as the drift the fit takes (%2 ppm "
                              "overall), or better: whether the video lost frames or the clocks drifted "
                              "apart cannot be settled from the flashes alone, and the two place the "
                              "video's frames after it apart by the frames lost. A camera record or the "
                              "camera's exposure pulses tell lost frames.")
                   .arg(DescribeSteps(steps.alike), QString::number((slope - 1.0) * 1e6, 'f', 0));
    }
    return {};
}

} // namespace RecordingSync::FitStages
