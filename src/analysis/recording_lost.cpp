// Frames the video lost before encoding, as the matched pairs tell them: steps of whole
// frames in their residuals, and blocks of flashes left alone that find their events once
// moved on by whole frames.
#include "analysis/recording_fit_parts.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace RecordingSync::FitStages {

namespace {

// A block of flashes alone that find their events once moved on by `shift` whole frames,
// from flash `first` to `last`; shift 0: the paired flashes.
struct Segment {
    int shift = 0;
    size_t first = 0, last = 0;
};

// The paired flashes' block and up to three more of flashes alone, each by its own shift;
// `explained`: the flashes a block accounts for.
std::vector<Segment> findBlocks(const std::vector<double>& v, const std::vector<bool>& paired, const Line& line,
                                double medianGap, double frameInterval, const std::function<bool(double)>& hasEvent,
                                std::vector<bool>& explained)
{
    std::vector<Segment> segments;
    explained.assign(v.size(), false);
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
    return segments;
}

// Whether blocks (two or more) settle the losses between them: they follow one another in
// time, each later one early by more whole frames, no flash inside the recording is left
// unexplained beyond one a loss, and each block, moved on by its frames, sits on its
// events. Sorted by their first flash.
bool blocksSettled(const std::vector<double>& v, const std::vector<double>& r, const std::vector<bool>& paired,
                   const std::vector<bool>& explained, const Line& line, double frameInterval,
                   const std::function<bool(double)>& inside, std::vector<Segment>& segments)
{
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
    return settled;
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
    std::vector<bool> explained;
    std::vector<Segment> segments = findBlocks(v, paired, line, medianGap, frameInterval, hasEvent, explained);
    if (segments.size() < 2)
        return;
    const bool settled = blocksSettled(v, r, paired, explained, line, frameInterval, inside, segments);
    if (settled) {
        for (size_t k = 1; k < segments.size(); ++k) {
            const size_t at = segments[k].first;
            lostSteps.push_back({segments[k].shift - segments[k - 1].shift, v[at - 1], v[at]});
        }
    } else {
        unsettled = true;
    }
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
    std::vector<double> vt, rt, ht;
    for (const Pair& p : pairs) {
        vt.push_back(v[size_t(p.first)]);
        rt.push_back(r[size_t(p.second)]);
        ht.push_back(locked ? 0.0 : h[size_t(p.first)]);
    }
    const StepsVerdict steps = ResidualSteps(vt, rt, ht, frameInterval, eventResolution);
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
        // What fits best, named though not settled: where to look in a camera record.
        const QString best = steps.unsettled && !steps.likely.empty()
                                 ? QStringLiteral(" They fit best %1 (video time), but other accounts fit nearly as "
                                                  "well.")
                                       .arg(DescribeSteps(steps.likely))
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
