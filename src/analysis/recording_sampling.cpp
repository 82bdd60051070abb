#include "analysis/recording_sampling.h"

#include <algorithm>
#include <cmath>

namespace RecordingSync {

double HiddenQuantisation(double frameInterval, double sampleInterval, FlashTime how, double shown)
{
    // A uniform spread over an interval has the variance interval^2 / 12.
    const double frames = how == FlashTime::Midpoint ? frameInterval * frameInterval / 12.0 : 0.0;
    const double samples = sampleInterval > 0 ? sampleInterval * sampleInterval / 12.0 : 0.0;
    return std::max(0.0, frames + samples - shown);
}

void AddSampleQuantisation(SyncResult& result, double sampleInterval, FlashTime how)
{
    RecordingFit& f = result.fit;
    if (!(sampleInterval > 0) || f.matched < 3)
        return;
    const double shown = f.rmsSeconds * f.rmsSeconds;
    const double statistical = std::max(0.0, f.offsetSe * f.offsetSe - f.quantisationSe * f.quantisationSe);
    const double hidden = HiddenQuantisation(f.frameInterval, sampleInterval, how, shown);
    f.quantisationSe = std::sqrt(hidden);
    f.offsetSe = std::sqrt(statistical + hidden);
    // The samples' share slides with the clocks' drift: at most a ramp of the whole
    // interval across the span, whose slope is spread evenly within that bound.
    double first = 0, last = 0;
    bool any = false;
    for (const MatchedPair& p : result.pairs)
        if (!p.leftOut) {
            first = any ? std::min(first, p.videoTime) : p.videoTime;
            last = any ? std::max(last, p.videoTime) : p.videoTime;
            any = true;
        }
    const double hiddenSamples = std::min(sampleInterval * sampleInterval / 12.0, hidden);
    if (last > first)
        f.slopeSe = std::hypot(f.slopeSe, 2.0 * std::sqrt(hiddenSamples) / (last - first));
}

} // namespace RecordingSync
