// Fitting the line between the clocks from the flashes matched to the events, and what is
// told of it: the matching, the drift in pieces and the frames lost are stages of their
// own (recording_fit_parts.h); here they are run in order and the fit is judged against
// the bounds they assumed.
#include "analysis/recording_sync.h"
#include "analysis/recording_sampling.h"

#include "analysis/least_squares.h"
#include "analysis/recording_fit_parts.h"

#include <QStringList>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <optional>

namespace RecordingSync {

using namespace FitStages;

namespace {

// Fewer pairs than this make no fit worth telling.
constexpr int kLeastPairs = 5;
// Evidence (in log-odds) by which the best alignment must beat every distinct other one.
constexpr double kSettled = 5.0;

QString ms(double seconds)
{
    return QString::number(seconds * 1000.0, 'f', 1) + QStringLiteral(" ms");
}

QString frames(double seconds, double frameInterval)
{
    return QString::number(frameInterval > 0 ? seconds / frameInterval : 0.0, 'f', 2) + QStringLiteral(" frames");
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

namespace {

// The onsets matched (certain to 0.75 of a frame), each with its rounding and its index
// among all; the others soft (SyncOptions, Matcher).
struct UsableOnsets {
    std::vector<double> v, soft, h;
    std::vector<int> onsetOf;
};

UsableOnsets usableOnsets(const std::vector<FlashOnset>& onsets, double frameInterval)
{
    // Onsets next to missing frames are known only to more than half a frame: they would
    // spread the residuals, so they are left out. A hair of room for a variable rate.
    UsableOnsets o;
    for (int k = 0; k < int(onsets.size()); ++k) {
        if (onsets[k].uncertainty <= 0.75 * frameInterval) {
            o.v.push_back(onsets[k].time);
            o.h.push_back(onsets[k].uncertainty);
            o.onsetOf.push_back(k);
        } else {
            o.soft.push_back(onsets[k].time);
        }
    }
    return o;
}

// Why the trains cannot be matched at all: too few, out of order, or events denser than
// any marker flashes. Empty: they can.
QString inputRefusal(const std::vector<double>& v, const std::vector<double>& r, double frameInterval,
                     const SyncOptions& options)
{
    if (int(v.size()) < kLeastPairs || int(r.size()) < kLeastPairs) {
        return QStringLiteral("The marker shows %1 flashes and the recording %2 events: at least %3 of each "
                              "are needed.")
            .arg(v.size())
            .arg(r.size())
            .arg(kLeastPairs);
    }
    if (!std::is_sorted(v.begin(), v.end()) || !std::is_sorted(r.begin(), r.end()))
        return QStringLiteral("The flashes or the events are not in the order of time.");
    // Flashes come at most every other frame (a dark frame between two lit ones): events
    // closer than one frame are samples of something (a sample-time column, a 1 kHz clock),
    // and matched to the flashes they give a line of a few chance pairs at any drift.
    if (!options.eventsAreEdges) {
        std::vector<double> gaps;
        for (size_t k = 1; k < r.size(); ++k)
            gaps.push_back(r[k] - r[k - 1]);
        if (const double usual = median(gaps); usual < frameInterval) {
            return QStringLiteral("The events come every %1 (the median), closer than the video's frames (%2): "
                                  "no marker flashes that often, so they are samples or another signal, not "
                                  "the flashes' pulses. Choose the column that logs the pulses' times, or read "
                                  "the channel the pulses are on by its edges.")
                .arg(ms(usual), ms(frameInterval));
        }
    }
    return {};
}

// How far from the line a pair whose onset is rounded by +-hk may lie: the rounding, the
// events' jitter and a tenth of a frame.
struct Bound {
    double jitter = 0, frameInterval = 0;
    double operator()(double hk) const { return hk + 3.5 * jitter + 0.1 * frameInterval; }
};

// The line through the pairs kept (not `out`), its standard errors (with the onsets'
// rounding the residuals do not show, unless `locked`), its pieces of drift, the counts,
// and every pair with its residual, in `res`.
LineFit fitKept(const Matcher& matcher, const UsableOnsets& o, const std::vector<double>& r,
                const std::vector<Pair>& pairs, const std::vector<bool>& out, double frameInterval, bool locked,
                double residualBound, SyncResult& res)
{
    const std::vector<double>& v = o.v;
    std::vector<Pair> kept;
    for (size_t k = 0; k < pairs.size(); ++k)
        if (k < out.size() && !out[k])
            kept.push_back(pairs[k]);
    const LineFit lf = matcher.fit(kept);
    const Line& line = lf.line;
    RecordingFit& f = res.fit;
    f.offset = line.a;
    f.slope = line.b;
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
    f.residualBound = residualBound;
    double sum = 0, largest = 0;
    for (size_t k = 0; k < pairs.size(); ++k) {
        MatchedPair m;
        m.flash = o.onsetOf[size_t(pairs[k].first)];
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
    return lf;
}

// The fit within the bounds its matching assumed: enough pairs; the walk predicted each
// flash with a drift of at most kMaxDrift, and a matching explains the flashes inside the
// recording. A line outside them is a few chance pairs, however well they sit on it.
// Empty: within them.
QString boundsRefusal(const Matcher& matcher, const RecordingFit& f, const std::vector<Pair>& pairs,
                      const std::vector<bool>& out, size_t flashes)
{
    std::vector<Pair> kept;
    for (size_t k = 0; k < pairs.size(); ++k)
        if (k < out.size() && !out[k])
            kept.push_back(pairs[k]);
    const int matched = int(kept.size());
    if (matched < kLeastPairs) {
        return QStringLiteral("Only %1 of the %2 flashes matched an event of the recording: at least %3 are "
                              "needed.")
            .arg(matched)
            .arg(flashes)
            .arg(kLeastPairs);
    }
    const Line line{f.offset, f.slope};
    {
        double steepest = f.slope - 1.0;
        for (const RecordingFit::Piece& p : f.pieces)
            if (std::fabs(p.slope - 1.0) > std::fabs(steepest))
                steepest = p.slope - 1.0;
        if (!(std::fabs(steepest) <= kMaxDrift)) {
            return QStringLiteral("The fitted drift (%1 ppm) lies beyond the %2 ppm any recording's clock "
                                  "runs apart from the video's: the %3 events matched are not the flashes' "
                                  "pulses. Choose the column or channel that logs the pulses, or give the "
                                  "recording time of the video's start.")
                .arg(QString::number(steepest * 1e6, 'f', 0))
                .arg(QString::number(kMaxDrift * 1e6, 'f', 0))
                .arg(matched);
        }
        Alignment fitted;
        fitted.pairs = kept;
        fitted.line = line;
        matcher.count(fitted);
        if (2 * matched < fitted.flashesInside) {
            return QStringLiteral("Only %1 of the %2 flashes inside the recording matched an event (at least "
                                  "half must): the events are not the flashes' pulses, or most of them were "
                                  "lost. Choose the column or channel that logs the pulses, or give the "
                                  "recording time of the video's start.")
                .arg(matched)
                .arg(fitted.flashesInside);
        }
    }
    Alignment whole;
    whole.pairs = pairs;
    whole.line = line;
    matcher.count(whole);
    if (whole.flashesAlone > std::max(2, whole.flashesInside / 2)) {
        return QStringLiteral("The trains do not match: within the time both cover, %1 of %2 flashes found "
                              "no event.")
            .arg(whole.flashesAlone)
            .arg(whole.flashesInside);
    }
    return {};
}

// Another alignment nearly as good as the best: which holds cannot be told. Empty: none.
QString rivalRefusal(const std::vector<double>& v, const std::vector<double>& r, const Alignment& best,
                     const std::optional<Alignment>& rival)
{
    if (!rival || best.score - rival->score >= kSettled)
        return {};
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
    return QStringLiteral("Another alignment fits nearly as well: shifted by %1 s, %2 flashes match against "
                          "%3 (%4). A start marker or an event at a known frame, random intervals between "
                          "the pulses, or the recording time of the video's start would settle it.")
        .arg(QString::number(shift, 'f', 3))
        .arg(rival->matched())
        .arg(best.matched())
        .arg(why);
}

// The pairs kept against the bounds of the events' jitter, the residual spread and the
// flash-time convention. Empty: they hold.
QString residualsRefusal(const SyncResult& res, const LineFit& lf, const std::vector<Pair>& pairs,
                         const std::vector<double>& h, const Bound& boundFor, bool locked)
{
    const RecordingFit& f = res.fit;
    const double frameInterval = f.frameInterval;
    const int matched = f.matched;
    if (f.leftOut > std::max(2, matched / 5)) {
        return QStringLiteral("%1 of %2 pairs lie beyond the residual bound of %3: the events do not time "
                              "the flashes.")
            .arg(f.leftOut)
            .arg(pairs.size())
            .arg(ms(f.residualBound));
    }
    if (f.rmsSeconds > frameInterval) {
        return QStringLiteral("The residuals spread by %1 (%2), more than one frame interval (%3).")
            .arg(ms(f.rmsSeconds), frames(f.rmsSeconds, frameInterval), ms(frameInterval));
    }
    // Every pair kept lies within the bound the events' jitter sets about the final line
    // (the bound was judged about the line before it), and the final line's own error
    // there: refitted without the pairs left out, it may move a flash near either end by
    // a few of its standard errors.
    const auto lineError = [&](double t) {
        if (!(lf.n > 2 && lf.sxx > 0))
            return 0.0;
        return std::sqrt(LineErrorSquaredAt(t, lf.n, lf.meanV, lf.sxx, lf.ssr / (lf.n - 2)));
    };
    for (size_t k = 0; k < res.pairs.size(); ++k) {
        const MatchedPair& m = res.pairs[k];
        if (!m.leftOut && std::fabs(m.residual) > boundFor(h[size_t(pairs[k].first)]) + 3 * lineError(m.videoTime)) {
            return QStringLiteral("A kept pair lies %1 from the line, beyond the bound of %2 the events' "
                                  "jitter sets: the pairs do not settle on one line. Check that the events "
                                  "are the flashes' pulses.")
                .arg(ms(std::fabs(m.residual)), ms(f.residualBound));
        }
    }
    // Onsets at their first lit frame are right only for flashes that keep to the frames'
    // starts; flashes at random phase spread the residuals over a whole frame (interval /
    // sqrt(12)) and every onset is late by half a frame on average.
    if (locked && f.rmsSeconds * f.rmsSeconds > 0.5 * frameInterval * frameInterval / 12.0) {
        return QStringLiteral("The residuals spread by %1, as flashes at random phase to the frames do: they "
                              "do not start with the frames, so their first lit frames would place them late "
                              "by half a frame. Sync with the flash time at the midpoint.")
            .arg(ms(f.rmsSeconds));
    }
    return {};
}

} // namespace

SyncResult FitRecording(const std::vector<FlashOnset>& onsets, const std::vector<double>& events,
                        double frameInterval, const SyncOptions& options)
{
    SyncResult res;
    res.fit.frameInterval = frameInterval;
    if (!(frameInterval > 0) || !std::isfinite(frameInterval)) {
        res.refusal = QStringLiteral("The video has no frame rate to match its flashes by.");
        return res;
    }
    const UsableOnsets usable = usableOnsets(onsets, frameInterval);
    const std::vector<double>&v = usable.v, &h = usable.h;
    const std::vector<double>& r = events;
    res.flashesUsed = int(v.size());
    res.refusal = inputRefusal(v, r, frameInterval, options);
    if (!res.accepted())
        return res;
    const double tol = 1.5 * frameInterval;
    const Matcher matcher(v, r, usable.soft, tol);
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

    // --- The best alignment's fit: the matching window widened to the events' jitter,
    // pairs beyond the bound left out, the line fitted again until it holds.
    Line line = best.line;
    std::vector<Pair> pairs = best.pairs;
    std::vector<bool> out;
    double hMost = 0;
    Bound boundFor;
    boundFor.frameInterval = frameInterval;
    const auto medianGap = [&] {
        std::vector<double> gaps;
        for (size_t k = 1; k < v.size(); ++k)
            gaps.push_back(v[k] - v[k - 1]);
        return median(gaps);
    }();
    const double widest = std::max(tol, 0.4 * medianGap);
    for (double x : h)
        hMost = std::max(hMost, x);
    // Onsets taken at their first lit frame carry no rounding of their own when the flashes
    // keep to the frames' starts, as that convention assumes.
    const bool locked = options.flashTime == FlashTime::FirstLitFrame;
    settlePairs(matcher, v, r, h, tol, widest, hMost, frameInterval, locked, line, pairs, out, boundFor.jitter);
    if (cancelled(0.9))
        return res;
    res.fit.flashTime = FlashTimeName(options.flashTime);
    const LineFit lf = fitKept(matcher, usable, r, pairs, out, frameInterval, locked, boundFor(hMost), res);
    line = lf.line;
    RecordingFit& f = res.fit;

    // --- Refusals.
    res.refusal = boundsRefusal(matcher, f, pairs, out, v.size());
    if (!res.accepted())
        return res;
    // A step of whole frames: the video lost frames the fit cannot bridge.
    const QString lost = lostFramesRefusal(v, r, h, pairs, out, line, std::clamp(boundFor(hMost), tol, widest),
                                           medianGap, frameInterval, locked, options.eventResolution, f.slope,
                                           res.lostSteps);
    // Another alignment a few frames off is, where losses are told, the flashes after them:
    // early by the frames lost, they fit a line of their own, and each flash has the same
    // event along either line (they lie well within half the flashes' spacing).
    res.refusal = rivalRefusal(v, r, best, proposals->rival);
    if (!res.accepted()) {
        const double mid = v[v.size() / 2];
        const bool near = proposals->rival
                          && std::fabs(proposals->rival->line.at(mid) - best.line.at(mid)) < 0.25 * medianGap;
        if (!near || res.lostSteps.empty())
            res.lostSteps.clear();
        else
            res.refusal = lost;
        return res;
    }
    res.refusal = lost;
    if (res.refusal.isEmpty())
        res.refusal = residualsRefusal(res, lf, pairs, h, boundFor, locked);
    if (!res.accepted())
        return res;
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
    if (!(o.eventResolution > 0))
        o.eventResolution = events.sampleInterval;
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
