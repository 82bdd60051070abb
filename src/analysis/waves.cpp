/*
 * Finds contraction events in each line's series, joins them into waves across neighbouring lines,
 * and measures the rhythm of the whole record and of each rhythm window. Analyse checks the
 * parameters and the series' shape, then runs LineEvents on each line (Smooth, then Baseline as a
 * running upper envelope, then dips below it deeper than the prominence). joinWaves links events
 * whose onsets lie within the lag on adjacent lines and describes each wave's lines, origin and
 * velocity. For each window, Analyse counts onsets and intervals and adds up each line's
 * PowerSpectrum to find a dominant frequency with PeakOf. A progress callback can cancel at each
 * line, and a cancelled call returns an empty Result.
 */
#include "analysis/waves.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <deque>
#include <limits>
#include <numeric>

namespace Waves {

namespace {

// Output vectors start filled with this, so any index the loops skip or cannot compute reads as
// not a number; gaps in the input are marked the same way.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Times read back from a file carry the microsecond rounding of their text: a sample on a
// window's edge must not fall in or out by that rounding.
constexpr double kTimeSlack = 1e-7;

// Rejects infinities as well as NaN, so neither enters a sum or a comparison below.
bool finite(double v)
{
    return std::isfinite(v);
}

} // namespace

// Returns an empty string when every parameter is usable, otherwise the message of the first check
// that fails; a NaN fails every bad() test because it is not finite. Analyse does nothing with
// parameters this rejects.
std::string Check(const Params& p)
{
    const auto bad = [](double v) { return !std::isfinite(v) || v < 0; };
    if (bad(p.smoothingS))
        return "the smoothing window must be 0 s or more";
    // A zero window is allowed only with baselineWholeRecord, because the sliding window is not
    // used then.
    if (bad(p.baselineS) || (!p.baselineWholeRecord && p.baselineS <= 0))
        return "the baseline window must be more than 0 s";
    if (bad(p.prominencePercent) || p.prominencePercent >= 100)
        return "the prominence must be 0 % or more and below 100 %";
    if (bad(p.prominenceValue))
        return "the prominence must be 0 or more";
    if (bad(p.minDurationS))
        return "the least duration must be 0 s or more";
    if (bad(p.edgeFraction) || p.edgeFraction >= 1)
        return "the onset share must be 0 or more and below 1";
    if (bad(p.lagS))
        return "the lag window must be 0 s or more";
    if (p.minLines < 1)
        return "a wave must reach at least 1 line";
    if (bad(p.rhythmWindowMin))
        return "the rhythm window must be 0 min or more";
    if (bad(p.bandHz))
        return "the band around the dominant frequency must be 0 Hz or more";
    return {};
}

// A centred moving mean over a time window, not over a count of samples: lo and hi only move
// forward, so the pass is linear as long as times ascend. Non-finite samples are left out of both
// sum and count. Example: times 0, 0.1, 0.2 with windowS 0.2 give half 0.1 plus slack, so at k = 1
// all three samples are averaged.
std::vector<double> Smooth(const std::vector<double>& times, const std::vector<double>& v, double windowS)
{
    const size_t n = std::min(times.size(), v.size());
    std::vector<double> out(n, kNaN);
    // The slack widens both edges so that a sample exactly half a window away stays inside despite
    // rounding in times read back from text.
    const double half = windowS / 2 + kTimeSlack;
    size_t lo = 0, hi = 0;   // the window is [lo, hi)
    double sum = 0;
    size_t count = 0;
    for (size_t k = 0; k < n; ++k) {
        while (hi < n && times[hi] <= times[k] + half) {
            if (finite(v[hi])) {
                sum += v[hi];
                ++count;
            }
            ++hi;
        }
        while (lo < hi && times[lo] < times[k] - half) {
            if (finite(v[lo])) {
                sum -= v[lo];
                --count;
            }
            ++lo;
        }
        // A point whose own sample is missing stays NaN rather than being filled from its
        // neighbours, so gaps survive smoothing.
        if (count > 0 && finite(v[k]))
            out[k] = sum / double(count);
    }
    return out;
}

// The running maximum of the smoothed values over a centred window, kept as a monotone deque so
// each index is pushed and popped at most once. With wholeRecord every finite point gets the
// single largest value; with no finite values everything stays NaN.
std::vector<double> Baseline(const std::vector<double>& times, const std::vector<double>& smoothed, double windowS,
                             bool wholeRecord)
{
    const size_t n = std::min(times.size(), smoothed.size());
    std::vector<double> out(n, kNaN);
    if (wholeRecord) {
        double top = -std::numeric_limits<double>::infinity();
        for (size_t k = 0; k < n; ++k)
            if (finite(smoothed[k]))
                top = std::max(top, smoothed[k]);
        if (finite(top))
            for (size_t k = 0; k < n; ++k)
                if (finite(smoothed[k]))
                    out[k] = top;
        return out;
    }
    const double half = windowS / 2 + kTimeSlack;
    std::deque<size_t> best;   // indices of decreasing values within the window
    size_t hi = 0;
    for (size_t k = 0; k < n; ++k) {
        while (hi < n && times[hi] <= times[k] + half) {
            if (finite(smoothed[hi])) {
                // Popping values that are smaller or equal keeps the deque strictly decreasing
                // from front to back, so the front is the window's maximum; for equal values the
                // later index is kept, and it stays in the window longer.
                while (!best.empty() && smoothed[best.back()] <= smoothed[hi])
                    best.pop_back();
                best.push_back(hi);
            }
            ++hi;
        }
        // Only the front needs checking: the indices behind it are later, so the front always
        // leaves the window first.
        while (!best.empty() && times[best.front()] < times[k] - half)
            best.pop_front();
        if (!best.empty() && finite(smoothed[k]))
            out[k] = smoothed[best.front()];
    }
    return out;
}

// deficit is how far the smoothed value lies below its baseline. threshold is prominenceValue when
// that is positive, otherwise a share of the local baseline: with a baseline of 100 and 10 %, the
// deficit must exceed 10. near marks an edge once the value comes back within edgeFraction of the
// dip's depth; with depth 20 and 0.1, that means s >= b - 2.
std::vector<Event> LineEvents(const std::vector<double>& times, const std::vector<double>& values,
                              int32_t firstFrame, const Params& p)
{
    std::vector<Event> events;
    const std::vector<double> s = Smooth(times, values, p.smoothingS);
    const std::vector<double> b = Baseline(times, s, p.baselineS, p.baselineWholeRecord);
    const int64_t n = int64_t(s.size());
    const auto deficit = [&](int64_t k) { return b[size_t(k)] - s[size_t(k)]; };
    const auto threshold = [&](int64_t k) {
        return p.prominenceValue > 0 ? p.prominenceValue : p.prominencePercent / 100.0 * b[size_t(k)];
    };
    const auto near = [&](int64_t k, double depth) {
        return s[size_t(k)] >= b[size_t(k)] - p.edgeFraction * depth;
    };
    // Where the diastole before an event starts: the previous event's end, or the record's
    // start before the first.
    int64_t restFrom = 0;
    int64_t k = 0;
    while (k < n) {
        const double d = deficit(k);
        // The d <= 0 test matters when the threshold is zero or negative (both prominences 0, or a
        // negative baseline); without it, points at the baseline would start events.
        if (!finite(d) || !(d > threshold(k)) || d <= 0) {
            ++k;
            continue;
        }
        // The run of points deeper than the threshold, and its lowest point.
        int64_t runEnd = k;
        int64_t peak = k;
        // runEnd ends one past the last point that is still deeper than the threshold.
        while (runEnd < n && finite(deficit(runEnd)) && deficit(runEnd) > threshold(runEnd)) {
            if (deficit(runEnd) > deficit(peak))
                peak = runEnd;
            ++runEnd;
        }
        // Onset and end by the edge rule; a deeper point between them (noise may split one
        // dip into several runs) becomes the peak and the edges are found again.
        int64_t onset = -1, end = -1;
        bool whole = false;
        // Each pass either keeps the peak and stops or moves it to a strictly deeper point, and
        // the count of 8 bounds the re-search.
        for (int pass = 0; pass < 8; ++pass) {
            const double depth = deficit(peak);
            onset = peak - 1;
            // The onset walks left from the peak until a point comes near the baseline, and it
            // stops early at the record's start or at a non-finite sample, which makes the dip not
            // whole.
            while (onset >= 0 && finite(s[size_t(onset)]) && finite(b[size_t(onset)]) && !near(onset, depth))
                --onset;
            end = peak + 1;
            while (end < n && finite(s[size_t(end)]) && finite(b[size_t(end)]) && !near(end, depth))
                ++end;
            // A dip counts only when both edges were found at finite points inside the record.
            whole = onset >= 0 && end < n && finite(s[size_t(onset)]) && finite(s[size_t(end)]);
            if (!whole)
                break;
            int64_t deepest = peak;
            for (int64_t j = onset + 1; j < end; ++j)
                if (finite(deficit(j)) && deficit(j) > deficit(deepest))
                    deepest = j;
            if (deepest == peak)
                break;
            peak = deepest;
        }
        if (!whole) {
            // A dip cut by the record's edge or by a gap: skip past it.
            k = std::max(runEnd, end + 1);
            continue;
        }
        const double duration = times[size_t(end)] - times[size_t(onset)];
        // The slack lets a duration equal to minDurationS, up to the rounding of the times, still
        // count.
        if (duration + kTimeSlack >= p.minDurationS) {
            Event e;
            e.onsetFrame = firstFrame + int32_t(onset);
            e.peakFrame = firstFrame + int32_t(peak);
            e.endFrame = firstFrame + int32_t(end);
            e.onsetS = times[size_t(onset)];
            e.peakS = times[size_t(peak)];
            e.endS = times[size_t(end)];
            // The diastolic diameter: the widest the line was at rest before this event (the
            // onset itself lies a tenth of the way down the dip, so it would read the dip short).
            double rest = b[size_t(peak)];
            // Starts from the baseline at the peak, so rest is never below it, and looks back only
            // to the previous kept event's end, so an earlier contraction's rest does not leak in.
            for (int64_t j = restFrom; j <= onset; ++j)
                if (finite(s[size_t(j)]))
                    rest = std::max(rest, s[size_t(j)]);
            e.edd = rest;
            e.esd = s[size_t(peak)];
            e.baseline = b[size_t(peak)];
            e.amplitude = e.edd - e.esd;
            // Both percentages are NaN where their divisor is zero instead of infinite.
            e.amplitudeOfBaselinePercent = e.baseline != 0 ? e.amplitude / e.baseline * 100.0 : kNaN;
            e.fs = e.edd != 0 ? e.amplitude / e.edd * 100.0 : kNaN;
            e.contractionS = e.peakS - e.onsetS;
            e.relaxationS = e.endS - e.peakS;
            e.durationS = duration;
            e.contractionSpeed = e.contractionS > 0 ? e.amplitude / e.contractionS : kNaN;
            e.relaxationSpeed = e.relaxationS > 0 ? e.amplitude / e.relaxationS : kNaN;
            events.push_back(e);
            // Only kept events move restFrom; a dip that is too short does not reset where the
            // next rest is looked for.
            restFrom = end;
        }
        // Resuming after the end whether or not the event was kept means events on one line never
        // overlap.
        k = std::max(runEnd, end + 1);
    }
    return events;
}

namespace {

// An in-place iterative radix-2 transform with the forward sign and no scaling; the size must be a
// power of two, and PowerSpectrum pads to one. The first loop puts the elements in bit-reversed
// order.
void fft(std::vector<std::complex<double>>& a)
{
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    // Butterflies of growing length; the twiddle w is advanced by repeated multiplication by step,
    // starting from 1 in each block.
    for (size_t len = 2; len <= n; len <<= 1) {
        const double angle = -2 * M_PI / double(len);
        const std::complex<double> step(std::cos(angle), std::sin(angle));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> w(1);
            for (size_t j = 0; j < len / 2; ++j) {
                const std::complex<double> u = a[i + j], v = a[i + j + len / 2] * w;
                a[i + j] = u + v;
                a[i + j + len / 2] = u - v;
                w *= step;
            }
        }
    }
}

// The values k = first..first + count - 1 with gaps filled by straight lines between the
// found values on either side (the nearest found value at the ends), less their own
// least-squares line. Empty when fewer than two are found.
std::vector<double> detrended(const std::vector<double>& v, size_t first, size_t count)
{
    // Works on a copy of the window; the caller guarantees first + count lies within v. Gap
    // example: found values 4 at k = 2 and 10 at k = 5 give 6 at k = 3 and 8 at k = 4.
    std::vector<double> x(v.begin() + std::ptrdiff_t(first), v.begin() + std::ptrdiff_t(first + count));
    int64_t prev = -1;
    size_t found = 0;
    for (size_t k = 0; k < x.size(); ++k) {
        if (!finite(x[k]))
            continue;
        ++found;
        if (prev < 0) {
            for (size_t j = 0; j < k; ++j)
                x[j] = x[k];
        } else {
            for (size_t j = size_t(prev) + 1; j < k; ++j)
                x[j] = x[size_t(prev)] + (x[k] - x[size_t(prev)]) * double(j - size_t(prev)) / double(k - size_t(prev));
        }
        prev = int64_t(k);
    }
    if (found < 2)
        return {};
    for (size_t j = size_t(prev) + 1; j < x.size(); ++j)
        x[j] = x[size_t(prev)];
    // Fits the least-squares line against the index k, whose mean over 0..n-1 is (n-1)/2, and
    // subtracts it so that neither offset nor drift shows up in the low bins.
    const double nn = double(x.size());
    const double mx = (nn - 1) / 2;
    double my = 0;
    for (double y : x)
        my += y;
    my /= nn;
    double sxy = 0, sxx = 0;
    for (size_t k = 0; k < x.size(); ++k) {
        sxy += (double(k) - mx) * (x[k] - my);
        sxx += (double(k) - mx) * (double(k) - mx);
    }
    const double slope = sxx > 0 ? sxy / sxx : 0;
    for (size_t k = 0; k < x.size(); ++k)
        x[k] -= my + slope * (double(k) - mx);
    return x;
}

} // namespace

// Needs at least 8 samples in range and a positive time span; binHz is written only when a
// spectrum is returned. The detrended window is zero-padded to the next power of two m, and the
// power of bins 0..m/2 is returned with bin 0 left at zero. The bin width assumes even sampling:
// 100 samples over 9.9 s give 10 Hz, m = 128, so 0.078125 Hz a bin.
std::vector<double> PowerSpectrum(const std::vector<double>& times, const std::vector<double>& line, size_t first,
                                  size_t count, double* binHz)
{
    if (count < 8 || first + count > times.size() || line.size() < first + count)
        return {};
    const double span = times[first + count - 1] - times[first];
    if (!(span > 0))
        return {};
    const std::vector<double> x = detrended(line, first, count);
    if (x.empty())
        return {};
    size_t m = 1;
    while (m < count)
        m <<= 1;
    std::vector<std::complex<double>> a(m);
    for (size_t k = 0; k < x.size(); ++k)
        a[k] = x[k];
    fft(a);
    std::vector<double> power(m / 2 + 1, 0.0);
    for (size_t k = 1; k < power.size(); ++k)
        power[k] = std::norm(a[k]);
    *binHz = double(count - 1) / span / double(m);
    return power;
}

// Picks the strongest bin after bin 0 (on a tie the lowest keeps it) and refines it between bins.
// share is the power within bandHz of the peak over all power outside bin 0. An empty or all-zero
// spectrum gives an invalid result.
Spectrum PeakOf(const std::vector<double>& power, double binHz, double bandHz)
{
    Spectrum out;
    if (power.size() < 2)
        return out;
    size_t top = 1;
    double total = 0;
    for (size_t k = 1; k < power.size(); ++k) {
        total += power[k];
        if (power[k] > power[top])
            top = k;
    }
    if (!(total > 0))
        return out;
    // The peak between bins: the vertex of the parabola through the top bin and its two
    // neighbours.
    double shift = 0;
    if (top > 1 && top + 1 < power.size()) {
        const double l = power[top - 1], c = power[top], r = power[top + 1];
        const double denom = l - 2 * c + r;
        // A negative denominator means the parabola opens downward, so its vertex is a maximum;
        // for example l = 1, c = 4, r = 3 give denom -4 and shift 0.25. The clamp keeps the shift
        // within half a bin.
        if (denom < 0)
            shift = std::clamp(0.5 * (l - r) / denom, -0.5, 0.5);
    }
    out.dominantHz = (double(top) + shift) * binHz;
    double near = 0;
    for (size_t k = 1; k < power.size(); ++k)
        if (std::abs(double(k) * binHz - out.dominantHz) <= bandHz + 1e-12)
            near += power[k];
    out.share = near / total;
    out.valid = true;
    return out;
}

// Adds the lines' spectra bin by bin. With one first and count, every spectrum has the same length
// and bin width, so the sums line up. Null lines and windows too short are skipped, and if none
// remains PeakOf gets an empty sum and returns invalid.
Spectrum DominantFrequency(const std::vector<double>& times, const std::vector<const std::vector<double>*>& lines,
                           size_t first, size_t count, double bandHz)
{
    std::vector<double> sum;
    double binHz = 0;
    for (const std::vector<double>* line : lines) {
        if (!line)
            continue;
        const std::vector<double> power = PowerSpectrum(times, *line, first, count, &binHz);
        if (power.empty())
            continue;
        sum.resize(power.size(), 0.0);
        for (size_t k = 0; k < power.size(); ++k)
            sum[k] += power[k];
    }
    return PeakOf(sum, binHz, bandHz);
}

namespace {

// Union-find with path halving; join hangs the larger root under the smaller, so each set's root
// is its lowest index, the set's first event in `events`.
struct Joiner {
    std::vector<int32_t> parent;
    explicit Joiner(size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), 0); }
    int32_t root(int32_t i)
    {
        while (parent[size_t(i)] != i) {
            parent[size_t(i)] = parent[size_t(parent[size_t(i)])];
            i = parent[size_t(i)];
        }
        return i;
    }
    void join(int32_t a, int32_t b)
    {
        a = root(a);
        b = root(b);
        if (a != b)
            parent[size_t(std::max(a, b))] = std::min(a, b);
    }
};

double mean(const std::vector<double>& v)
{
    double s = 0;
    for (double x : v)
        s += x;
    return v.empty() ? kNaN : s / double(v.size());
}

// The sample standard deviation, dividing by n - 1; NaN for fewer than two values.
double sampleSd(const std::vector<double>& v)
{
    if (v.size() < 2)
        return kNaN;
    const double m = mean(v);
    double s = 0;
    for (double x : v)
        s += (x - m) * (x - m);
    return std::sqrt(s / double(v.size() - 1));
}

// The events joined into waves: an event joins the nearest onset of each neighbouring line
// that lies within the lag. Each wave holds its events' indices, by their order in `events`.
std::vector<Wave> groupEvents(const std::vector<Event>& events, int32_t lines, const Params& p)
{
    // Events of each line, by onset (they come so from LineEvents, line by line).
    std::vector<std::vector<int32_t>> byLine(size_t(lines) + 2);
    // Sized lines + 2 so that any line number 1..lines indexes directly. lower_bound below relies
    // on each list ascending by onset, which holds because LineEvents scans forward and events are
    // appended line by line.
    for (size_t e = 0; e < events.size(); ++e)
        byLine[size_t(events[e].line)].push_back(int32_t(e));
    Joiner joiner(events.size());
    for (size_t e = 0; e < events.size(); ++e) {
        const Event& ev = events[e];
        for (int32_t other : {ev.line - 1, ev.line + 1}) {
            if (other < 1 || other > lines)
                continue;
            const std::vector<int32_t>& list = byLine[size_t(other)];
            // The first event at or after this onset and the one before it are the only candidates
            // for the nearest onset.
            const auto at = std::lower_bound(list.begin(), list.end(), ev.onsetS, [&](int32_t i, double t) {
                return events[size_t(i)].onsetS < t;
            });
            int32_t nearest = -1;
            double best = std::numeric_limits<double>::infinity();
            for (auto it : {at, at == list.begin() ? list.end() : at - 1}) {
                if (it == list.end())
                    continue;
                const double dt = std::abs(events[size_t(*it)].onsetS - ev.onsetS);
                if (dt < best) {
                    best = dt;
                    nearest = *it;
                }
            }
            // Joins are made pairwise between adjacent lines, so a wave can spread over many lines
            // by chains, and two events of one line can end up in one wave through a neighbour.
            if (nearest >= 0 && best <= p.lagS + kTimeSlack)
                joiner.join(int32_t(e), nearest);
        }
    }
    std::vector<Wave> waves;
    std::vector<int32_t> waveOfRoot(events.size(), -1);
    for (size_t e = 0; e < events.size(); ++e) {
        const int32_t r = joiner.root(int32_t(e));
        if (waveOfRoot[size_t(r)] < 0) {
            waveOfRoot[size_t(r)] = int32_t(waves.size());
            waves.emplace_back();
        }
        waves[size_t(waveOfRoot[size_t(r)])].events.push_back(int32_t(e));
    }
    return waves;
}

// The wave's speed along the border: the least-squares line of its lines' positions over
// their first onsets, with its r2 and direction; left as not a number where the onsets do
// not spread in time.
void fitVelocity(Wave& w, const std::vector<std::pair<int32_t, double>>& first, const std::vector<double>& positions)
{
    // The slope of position over onset time, in position units per second; r2 is the squared
    // correlation. Example: positions 0, 10, 20 at onsets 0, 1, 2 s give velocity 10, r2 1 and
    // direction 1.
    double mt = 0, ms = 0;
    for (const auto& [line, onset] : first) {
        mt += onset;
        ms += positions[size_t(line - 1)];
    }
    mt /= double(first.size());
    ms /= double(first.size());
    double stt = 0, sts = 0, sss = 0;
    for (const auto& [line, onset] : first) {
        const double dt = onset - mt, ds = positions[size_t(line - 1)] - ms;
        stt += dt * dt;
        sts += dt * ds;
        sss += ds * ds;
    }
    if (stt > 0) {
        w.velocity = sts / stt;
        w.r2 = sss > 0 ? sts * sts / (stt * sss) : kNaN;
        w.direction = w.velocity > 0 ? 1 : w.velocity < 0 ? -1 : 0;
    }
}

// The wave's lines, start and end, origin, extent, mean amplitudes and velocity, from its
// events.
void describeWave(Wave& w, const std::vector<Event>& events, const std::vector<double>& positions, const Params& p)
{
    // Each line's earliest onset stands for the line.
    std::vector<std::pair<int32_t, double>> first;   // line, onset
    std::vector<double> amps, ampPercents, fss;
    w.startS = std::numeric_limits<double>::infinity();
    w.endS = -std::numeric_limits<double>::infinity();
    for (int32_t i : w.events) {
        const Event& ev = events[size_t(i)];
        auto it = std::find_if(first.begin(), first.end(), [&](const auto& f) { return f.first == ev.line; });
        if (it == first.end())
            first.emplace_back(ev.line, ev.onsetS);
        else
            it->second = std::min(it->second, ev.onsetS);
        amps.push_back(ev.amplitude);
        ampPercents.push_back(ev.amplitudeOfBaselinePercent);
        fss.push_back(ev.fs);
        w.startS = std::min(w.startS, ev.onsetS);
        w.endS = std::max(w.endS, ev.endS);
    }
    // Sorting by line makes w.lines ascend and, with the strict < below, gives a tie between
    // earliest onsets to the lowest line number.
    std::sort(first.begin(), first.end());
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    double earliest = std::numeric_limits<double>::infinity();
    for (const auto& [line, onset] : first) {
        w.lines.push_back(line);
        const double s = positions[size_t(line - 1)];
        lo = std::min(lo, s);
        hi = std::max(hi, s);
        if (onset < earliest) {
            earliest = onset;
            w.originLine = line;
            w.originPosition = s;
        }
    }
    w.extent = hi - lo;
    w.meanAmplitude = mean(amps);
    w.meanAmplitudeOfBaselinePercent = mean(ampPercents);
    w.meanFs = mean(fss);
    // A wave reaching fewer lines than minLines is stationary and keeps a velocity and r2 of NaN
    // and a direction of 0.
    w.stationary = int32_t(w.lines.size()) < p.minLines;
    w.velocity = kNaN;
    w.r2 = kNaN;
    w.direction = 0;
    if (!w.stationary && first.size() >= 2)
        fitVelocity(w, first, positions);
    // Lines whose onsets fall on one frame (a wave faster than a line a frame): the
    // origin is the one the wave left first, the end it runs away from.
    for (const auto& [line, onset] : first) {
        const double s = positions[size_t(line - 1)];
        // Onsets are compared exactly because lines whose onsets fall on one frame carry identical
        // times.
        if (onset == earliest && ((w.direction > 0 && s < w.originPosition) || (w.direction < 0 && s > w.originPosition))) {
            w.originLine = line;
            w.originPosition = s;
        }
    }
}

// Waves are numbered from 1 by start time, then by origin line; the stable sort keeps the
// grouping's order on full ties. Each event gets its wave number written back.
std::vector<Wave> joinWaves(std::vector<Event>& events, const std::vector<double>& positions, const Params& p)
{
    std::vector<Wave> waves = groupEvents(events, int32_t(positions.size()), p);
    for (Wave& w : waves)
        describeWave(w, events, positions, p);
    std::stable_sort(waves.begin(), waves.end(), [](const Wave& a, const Wave& b) {
        return a.startS != b.startS ? a.startS < b.startS : a.originLine < b.originLine;
    });
    for (size_t i = 0; i < waves.size(); ++i) {
        waves[i].number = int32_t(i + 1);
        for (int32_t e : waves[i].events)
            events[size_t(e)].wave = waves[i].number;
    }
    return waves;
}

} // namespace

// Returns an empty Result when the value and position counts differ, when Check rejects the
// parameters, or when any line's length differs from the number of times; a cancelled progress
// also returns empty.
Result Analyse(const Series& s, const Params& p, const Progress& progress)
{
    Result r;
    const size_t frames = s.times.size();
    if (s.values.size() != s.positions.size() || !Check(p).empty())
        return r;
    for (const auto& line : s.values)
        if (line.size() != frames)
            return r;
    // Windows: the whole record, then each window of the chosen length from its start.
    struct Window {
        double from, to;
        bool whole;
    };
    std::vector<Window> windows;
    if (frames > 0) {
        windows.push_back({s.times.front(), s.times.back(), true});
        if (p.rhythmWindowMin > 0) {
            // Windows step from the first time by the chosen length, and the last one is clipped
            // to the record's end, so it may be shorter: 25 min with 10 min windows gives 0-10,
            // 10-20 and 20-25.
            const double length = p.rhythmWindowMin * 60.0;
            for (double from = s.times.front(); from <= s.times.back(); from += length)
                windows.push_back({from, std::min(from + length, s.times.back()), false});
        }
    }
    // A line's events and each window's spectrum of it cost about the same: the share done
    // counts lines, the events first, then each window's spectra.
    const double steps = double(s.values.size()) * double(1 + windows.size());
    double done = 0;
    // A missing callback means carry on; the callback returns false to cancel.
    const auto goOn = [&] { return !progress || progress(steps > 0 ? std::min(done / steps, 1.0) : 0.0); };
    for (size_t i = 0; i < s.values.size(); ++i) {
        if (!goOn())
            return {};
        done += 1;
        std::vector<Event> line = LineEvents(s.times, s.values[i], s.firstFrame, p);
        for (Event& e : line) {
            e.line = int32_t(i + 1);
            r.events.push_back(e);
        }
    }
    r.waves = joinWaves(r.events, s.positions, p);
    // With no frames, the result holds the events and waves of the empty lines but no rhythm rows.
    if (frames == 0)
        return r;

    std::vector<std::vector<double>> onsets(s.values.size());
    for (const Event& e : r.events)
        onsets[size_t(e.line - 1)].push_back(e.onsetS);
    for (const Window& w : windows) {
        // Only the last window, or the whole record, includes its end time; the others are half
        // open, so a sample on a boundary belongs to the later window.
        const bool last = w.whole || w.to >= s.times.back();
        const auto inside = [&](double t) { return t >= w.from - kTimeSlack && (last ? t <= w.to + kTimeSlack : t < w.to - kTimeSlack); };
        // lower_bound assumes the times ascend.
        const size_t first = size_t(std::lower_bound(s.times.begin(), s.times.end(), w.from - kTimeSlack) - s.times.begin());
        size_t stop = first;
        while (stop < frames && inside(s.times[stop]))
            ++stop;
        Rhythm base;
        base.windowStartS = w.from;
        base.windowEndS = w.to;
        base.whole = w.whole;
        Rhythm whole = base;
        std::vector<double> pooled;
        std::vector<double> sum;   // the lines' power spectra added up
        double sumBinHz = 0;
        std::vector<Rhythm> rows;
        for (size_t i = 0; i < s.values.size(); ++i) {
            if (!goOn())
                return {};
            done += 1;
            Rhythm row = base;
            row.line = int32_t(i + 1);
            std::vector<double> intervals;
            double prev = kNaN;
            // Intervals are taken between consecutive in-window onsets of one line only; pooling
            // across lines below never makes an interval between two lines.
            for (double t : onsets[i]) {
                if (!inside(t))
                    continue;
                ++row.contractions;
                if (finite(prev))
                    intervals.push_back(t - prev);
                prev = t;
            }
            row.intervals = int32_t(intervals.size());
            // Beats per minute from the mean interval in seconds: a mean of 0.5 s gives 120.
            row.frequencyPerMin = intervals.empty() ? kNaN : 60.0 / mean(intervals);
            row.intervalSdS = sampleSd(intervals);
            // Each line's spectrum once: its own peak, and its share of the mean.
            double binHz = 0;
            const std::vector<double> power = PowerSpectrum(s.times, s.values[i], first, stop - first, &binHz);
            const Spectrum sp = PeakOf(power, binHz, p.bandHz);
            row.dominantHz = sp.valid ? sp.dominantHz : kNaN;
            row.powerShare = sp.valid ? sp.share : kNaN;
            if (!power.empty()) {
                sum.resize(power.size(), 0.0);
                for (size_t k = 0; k < power.size(); ++k)
                    sum[k] += power[k];
                // Every line shares first and stop, so each spectrum's bin width is the same and
                // the last one can stand for the sum.
                sumBinHz = binHz;
            }
            whole.contractions += row.contractions;
            pooled.insert(pooled.end(), intervals.begin(), intervals.end());
            rows.push_back(row);
        }
        whole.intervals = int32_t(pooled.size());
        whole.frequencyPerMin = pooled.empty() ? kNaN : 60.0 / mean(pooled);
        whole.intervalSdS = sampleSd(pooled);
        const Spectrum sp = PeakOf(sum, sumBinHz, p.bandHz);
        whole.dominantHz = sp.valid ? sp.dominantHz : kNaN;
        whole.powerShare = sp.valid ? sp.share : kNaN;
        // Each window adds a pooled row first, then one row per line in line order.
        r.rhythm.push_back(whole);
        r.rhythm.insert(r.rhythm.end(), rows.begin(), rows.end());
    }
    if (!goOn())
        return {};
    return r;
}

// The text for a wave's direction; a non-stationary wave whose onsets did not spread in time reads
// "none".
std::string DirectionText(const Wave& w)
{
    if (w.stationary)
        return "stationary";
    return w.direction > 0 ? "toward last line" : w.direction < 0 ? "toward first line" : "none";
}

} // namespace Waves
