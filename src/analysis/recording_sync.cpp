/*
 * Finds the flashes' onsets in a run's marker counts using a threshold half-way between the
 * smallest and largest count, and times each onset by the chosen convention together with its
 * uncertainty. Thin wrappers over the events reader return either the event times of one column or
 * the column names. PlotResiduals draws the matched pairs' residuals against video time, with the
 * scale set by the fit's residual bound.
 */
#include "analysis/recording_sync.h"

#include "platform/filecheck.h"
#include "platform/graphics.h"
#include "platform/numbers.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <limits>

namespace RecordingSync {

int32_t LitThreshold(const std::vector<int32_t>& counts)
{
    if (counts.empty())
        return 0;
    // Example: counts from 10 to 90 give a threshold of 50. A frame counting exactly 50 is dark,
    // because FlashOnsets treats only counts strictly above the threshold as lit.
    const auto [lo, hi] = std::minmax_element(counts.begin(), counts.end());
    // In 64 bits: counts of a wild file must not overflow the sum.
    return static_cast<int32_t>((int64_t(*lo) + int64_t(*hi)) / 2);
}

QString FlashTimeName(FlashTime how)
{
    return how == FlashTime::FirstLitFrame ? QStringLiteral("first_lit_frame") : QStringLiteral("midpoint");
}

std::vector<FlashOnset> FlashOnsets(const MarkerSignal& signal, FlashTime how)
{
    std::vector<FlashOnset> out;
    // Taking the shorter of counts and times keeps both in range. `missing` may be shorter still,
    // and the lambda treats any index beyond it as a frame with a picture.
    const size_t n = std::min(signal.counts.size(), signal.times.size());
    const int32_t threshold = LitThreshold(signal.counts);
    const auto missing = [&](size_t i) { return i < signal.missing.size() && signal.missing[i]; };
    // The last frame with a picture, and whether it was lit; none yet.
    std::optional<size_t> last;
    bool lastLit = false;
    for (size_t i = 0; i < n; ++i) {
        if (missing(i))
            continue;
        const bool lit = signal.counts[i] > threshold;
        // The first frame with a picture only sets `last`, so a flash already lit there yields no
        // onset. Missing frames leave `last` at the frame before them.
        if (lit && last && !lastLit) {
            FlashOnset o;
            o.frame = static_cast<int32_t>(signal.firstFrame + static_cast<int64_t>(i));
            // Example: last dark frame at 1.00 s and first lit at 1.04 s give a midpoint of 1.02 s
            // ± 0.02. With one missing frame between, 1.00 and 1.08 give 1.04 s ± 0.04.
            o.time = how == FlashTime::FirstLitFrame ? signal.times[i] : (signal.times[*last] + signal.times[i]) / 2.0;
            o.uncertainty = (signal.times[i] - signal.times[*last]) / 2.0;
            out.push_back(o);
        }
        last = i;
        lastLit = lit;
    }
    return out;
}

// --- Events file -------------------------------------------------------------------------

QStringList EventColumns(QByteArrayView text)
{
    const auto info = InspectEventsText(text.toByteArray(), nullptr);
    QStringList names;
    // Without inspection results the list stays empty, the same as for a file of bare numbers.
    if (info)
        for (const EventsColumn& c : info->columns)
            names << c.name;
    return names;
}

std::optional<std::vector<double>> ParseEventTimes(QByteArrayView text, const QString& column, QString* problem)
{
    EventsSpec how;
    how.column = column;
    const auto ev = ParseEvents(text.toByteArray(), how, problem);
    if (!ev)
        return std::nullopt;
    return ev->times;
}

std::optional<std::vector<double>> ReadEventTimes(const QString& path, const QString& column, QString* problem)
{
    EventsSpec how;
    how.column = column;
    const auto ev = LoadEvents(path, how, problem);
    if (!ev)
        return std::nullopt;
    return ev->times;
}

QStringList ReadEventColumns(const QString& path)
{
    const auto info = InspectEvents(path, nullptr);
    QStringList names;
    if (info)
        for (const EventsColumn& c : info->columns)
            names << c.name;
    return names;
}

void PlotResiduals(Graphics& g, const SyncResult& result)
{
    const int w = g.Width(), h = g.Height();
    // A picture this small gets nothing drawn, not even its background.
    if (w < 20 || h < 20)
        return;
    g.ForeColor = RGB(255, 255, 255);
    g.FillRect(0, 0, w, h);
    const int left = 8, right = w - 8, top = 8, bottom = h - 8;
    const int mid = (top + bottom) / 2;
    const double ifi = result.fit.frameInterval > 0 ? result.fit.frameInterval : 1.0;
    // The residual bound, or one frame interval before there is one, fills two thirds of
    // half the height.
    const double bound = result.fit.residualBound > 0 ? result.fit.residualBound : ifi;
    // Example: a bound of 0.02 s on a plot 200 high gives 92 / 0.03 ≈ 3067 pixels a second, which
    // puts the bound about 61 pixels from the zero line.
    const double perSecond = (bottom - top) / 2.0 / (1.5 * bound);
    g.ForeColor = RGB(0, 0, 0);
    g.PenWidth = g.PenHeight = 1;
    g.DrawRect(0, 0, w, h);
    g.DrawLine(left, mid, right, mid);
    g.ForeColor = RGB(180, 180, 180);
    for (int sign : {-1, 1}) {
        const int y = mid - int(std::lround(sign * bound * perSecond));
        // Dashes three pixels long every six pixels.
        for (int x = left; x < right; x += 6)
            g.DrawLine(x, y, std::min(x + 3, right), y);
    }
    if (result.pairs.empty())
        return;
    double t0 = result.pairs.front().videoTime, t1 = t0;
    for (const MatchedPair& p : result.pairs) {
        t0 = std::min(t0, p.videoTime);
        t1 = std::max(t1, p.videoTime);
    }
    // When all pairs share one time, the span of 1 avoids dividing by zero and every dot sits at
    // the left edge.
    const double span = t1 > t0 ? t1 - t0 : 1.0;
    for (const MatchedPair& p : result.pairs) {
        const int x = left + int(std::lround((p.videoTime - t0) / span * (right - left)));
        // Clamping keeps outliers on the edge of the band instead of off the picture.
        const double r = std::clamp(p.residual, -1.5 * bound, 1.5 * bound);
        const int y = mid - int(std::lround(r * perSecond));
        g.ForeColor = p.leftOut || std::fabs(p.residual) > bound ? RGB(220, 0, 0) : RGB(0, 0, 200);
        g.FillOval(x - 2, y - 2, 5, 5);
    }
}

} // namespace RecordingSync
