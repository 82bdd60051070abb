#include "analysis/recording_group.h"

#include "analysis/recording_sampling.h"

#include <algorithm>
#include <cmath>

namespace RecordingSync {

namespace {

// The drift a matching assumes at most (as a clip alone): beyond it, the pairs are not
// one clock's.
constexpr double kMaxDrift = 0.02;

QString ms(double seconds)
{
    return QStringLiteral("%1 ms").arg(QString::number(seconds * 1000, 'f', 1));
}

struct Pair {
    size_t member = 0;
    size_t index = 0;   // into the member's pairs
    double v = 0, r = 0;
};

// Each member's sums about its own means.
struct Sums {
    int n = 0;
    double meanV = 0, meanR = 0;
    double sxx = 0, sxy = 0, syy = 0;
};

// The group's line: each clip's sums about its own means, the whole's, and once fitted
// the shared slope, the scatter about it and each clip's share of that.
struct Line {
    std::vector<Sums> sums;
    double sxx = 0, sxy = 0;
    double b = 1, s2 = 0;
    std::vector<double> ssrOf;
};

// One slope, an offset a clip: the slope from every clip's pairs about its own means.
Line sumsOf(size_t members, const std::vector<Pair>& pairs)
{
    Line line;
    std::vector<Sums>& sums = line.sums;
    double& sxx = line.sxx;
    double& sxy = line.sxy;
    sums.resize(members);
    for (const Pair& p : pairs) {
        Sums& s = sums[p.member];
        ++s.n;
        s.meanV += p.v;
        s.meanR += p.r;
    }
    for (Sums& s : sums)
        if (s.n > 0) {
            s.meanV /= s.n;
            s.meanR /= s.n;
        }
    for (const Pair& p : pairs) {
        Sums& s = sums[p.member];
        s.sxx += (p.v - s.meanV) * (p.v - s.meanV);
        s.sxy += (p.v - s.meanV) * (p.r - s.meanR);
        s.syy += (p.r - s.meanR) * (p.r - s.meanR);
        sxx += (p.v - s.meanV) * (p.v - s.meanV);
        sxy += (p.v - s.meanV) * (p.r - s.meanR);
    }
    return line;
}

// Each clip's own drift against the others': a clip whose drift lies beyond four of
// their joint errors runs on another clock (another camera, or a recording restarted
// at another rate), and the group's drift would be a blend. The scatter is that about
// each clip's own line, which another clock does not swell.
QString driftsApart(const GroupResult& g, const Line& line)
{
    const std::vector<Sums>& sums = line.sums;
    const double sxx = line.sxx, sxy = line.sxy, s2 = line.s2;
    double ownSsr = 0;
    int ownDof = 0;
    for (const Sums& s : sums)
        if (s.n > 2 && s.sxx > 0) {
            ownSsr += std::max(0.0, s.syy - s.sxy * s.sxy / s.sxx);
            ownDof += s.n - 2;
        }
    const double ownS2 = ownDof > 0 ? ownSsr / ownDof : s2;
    for (size_t i = 0; i < g.members.size(); ++i) {
        const Sums& s = sums[i];
        if (!g.members[i].accepted() || !(s.sxx > 0) || !(sxx - s.sxx > 0))
            continue;
        const double own = s.sxy / s.sxx, others = (sxy - s.sxy) / (sxx - s.sxx);
        const double se = std::sqrt(ownS2 / s.sxx + ownS2 / (sxx - s.sxx));
        if (std::fabs(own - others) > 4 * se)
            return QStringLiteral("The clips do not share one drift: clip %1 alone drifts %2 ppm, the others %3 ppm "
                                  "(%4 of their errors apart). Group only clips of one camera and one recording, or "
                                  "fit the clips alone.")
                .arg(i + 1)
                .arg(QString::number((own - 1.0) * 1e6, 'f', 0), QString::number((others - 1.0) * 1e6, 'f', 0),
                     QString::number(std::fabs(own - others) / se, 'f', 1));
    }
    return QString();
}

// Member i's fit on the group's line: its own offset, the shared drift, their errors and
// its pairs' residuals about its line. Empty, or why the clips do not share one drift (a
// kept flash far from the line).
QString placeMember(SyncResult& m, size_t i, double ifi, const GroupResult& g, const Line& line, const Events& events,
                    const SyncOptions& options)
{
    const Sums& s = line.sums[i];
    const double b = line.b, s2 = line.s2, sxx = line.sxx;
    const std::vector<double>& ssrOf = line.ssrOf;
    RecordingFit& f = m.fit;
    f.offset = s.meanR - b * s.meanV;
    f.slope = b;
    f.slopeSe = g.slopeSe;
    f.groupClips = g.clipsFitted;
    f.pieces.clear();
    f.offsetSe = std::sqrt(s2 * (1.0 / s.n + s.meanV * s.meanV / sxx));
    // The quantisation the residuals do not show, of the frames and of a channel's
    // samples, as for a clip alone.
    f.quantisationSe = std::sqrt(HiddenQuantisation(ifi, events.sampleInterval, options.flashTime, ssrOf[i] / s.n));
    f.offsetSe = std::hypot(f.offsetSe, f.quantisationSe);
    const auto lineError = [&](double v) {
        return std::sqrt(s2 * (1.0 / s.n + (v - s.meanV) * (v - s.meanV) / sxx));
    };
    double sum = 0, largest = 0;
    f.residuals.clear();
    for (MatchedPair& p : m.pairs) {
        p.residual = p.recordingTime - f.recordingTime(p.videoTime);
        f.residuals.push_back({p.videoTime, p.residual, p.leftOut});
        if (p.leftOut)
            continue;
        sum += p.residual * p.residual;
        largest = std::max(largest, std::fabs(p.residual));
        if (std::fabs(p.residual) > f.residualBound + 3 * lineError(p.videoTime))
            return QStringLiteral("The clips do not share one drift: a flash of clip %1 at %2 s lies %3 from the "
                                  "group's line, beyond the bound of %4 its events' jitter sets. Group only clips of "
                                  "one camera and one recording, or fit the clips alone.")
                .arg(i + 1)
                .arg(QString::number(p.videoTime, 'f', 2), ms(std::fabs(p.residual)), ms(f.residualBound));
    }
    std::sort(f.residuals.begin(), f.residuals.end(),
              [](const RecordingFit::Residual& x, const RecordingFit::Residual& y) { return x.videoTime < y.videoTime; });
    f.rmsSeconds = f.matched > 0 ? std::sqrt(sum / f.matched) : 0.0;
    f.largestSeconds = largest;
    return QString();
}

} // namespace

GroupResult FitRecordingGroup(const std::vector<GroupMember>& members, const Events& events, const SyncOptions& options)
{
    GroupResult g;
    std::vector<Pair> pairs;
    for (size_t i = 0; i < members.size(); ++i) {
        SyncOptions own = options;
        own.videoStartsAt = members[i].videoStartsAt;
        g.members.push_back(FitToEvents(members[i].onsets, events, members[i].frameInterval, own));
        const SyncResult& alone = g.members.back();
        if (alone.cancelled) {
            g.refusal = alone.refusal;
            return g;
        }
        if (!alone.accepted())
            continue;
        ++g.clipsFitted;
        for (size_t k = 0; k < alone.pairs.size(); ++k)
            if (!alone.pairs[k].leftOut)
                pairs.push_back({i, k, alone.pairs[k].videoTime, alone.pairs[k].recordingTime});
    }
    const auto refuseAll = [&](const QString& why) {
        g.refusal = why;
        for (SyncResult& m : g.members)
            if (m.accepted()) {
                m.refusal = why;
                m.fit.valid = false;
            }
        return g;
    };
    if (g.clipsFitted < 2)
        return refuseAll(QStringLiteral("Only %1 of the %2 clips of the group fit the recording on their own: at least "
                                        "2 are needed to share a drift. Fit the clips alone, or check that they are "
                                        "of this recording.")
                             .arg(g.clipsFitted)
                             .arg(members.size()));

    Line line = sumsOf(members.size(), pairs);
    const int dof = int(pairs.size()) - g.clipsFitted - 1;
    if (!(line.sxx > 0) || dof < 1)
        return refuseAll(QStringLiteral("The clips' flashes do not spread over time enough to fit a drift. Fit the "
                                        "clips alone."));
    line.b = line.sxy / line.sxx;
    const double b = line.b;
    line.ssrOf.assign(members.size(), 0.0);
    double ssr = 0;
    for (const Pair& p : pairs) {
        const Sums& s = line.sums[p.member];
        const double e = p.r - (s.meanR - b * s.meanV) - b * p.v;
        line.ssrOf[p.member] += e * e;
        ssr += e * e;
    }
    line.s2 = ssr / dof;
    g.slope = b;
    g.slopeSe = std::sqrt(line.s2 / line.sxx);
    if (!(std::fabs(b - 1.0) <= kMaxDrift))
        return refuseAll(QStringLiteral("The drift the clips share (%1 ppm) lies beyond the %2 ppm any recording's "
                                        "clock runs apart from the video's: the clips are not of one camera and one "
                                        "recording. Fit the clips alone.")
                             .arg(QString::number((b - 1.0) * 1e6, 'f', 0))
                             .arg(QString::number(kMaxDrift * 1e6, 'f', 0)));

    if (const QString why = driftsApart(g, line); !why.isEmpty())
        return refuseAll(why);
    for (size_t i = 0; i < members.size(); ++i)
        if (g.members[i].accepted())
            if (const QString why = placeMember(g.members[i], i, members[i].frameInterval, g, line, events, options);
                !why.isEmpty())
                return refuseAll(why);
    return g;
}

} // namespace RecordingSync
