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
    const auto [lo, hi] = std::minmax_element(counts.begin(), counts.end());
    // In 64 bits: counts of a wild file must not overflow the sum.
    return static_cast<int32_t>((int64_t(*lo) + int64_t(*hi)) / 2);
}

std::vector<FlashOnset> FlashOnsets(const MarkerSignal& signal)
{
    std::vector<FlashOnset> out;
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
        if (lit && last && !lastLit) {
            FlashOnset o;
            o.frame = static_cast<int32_t>(signal.firstFrame + static_cast<int64_t>(i));
            o.time = (signal.times[*last] + signal.times[i]) / 2.0;
            o.uncertainty = (signal.times[i] - signal.times[*last]) / 2.0;
            out.push_back(o);
        }
        last = i;
        lastLit = lit;
    }
    return out;
}

// --- Events file -------------------------------------------------------------------------

namespace {

constexpr qint64 kMaxEventsFileBytes = qint64(64) << 20;

QList<QByteArray> splitLines(QByteArrayView text)
{
    QList<QByteArray> lines;
    QByteArrayView rest = text;
    if (rest.startsWith("\xEF\xBB\xBF"))
        rest = rest.sliced(3);
    qsizetype start = 0;
    for (qsizetype i = 0; i <= rest.size(); ++i) {
        if (i == rest.size() || rest[i] == '\n' || rest[i] == '\r') {
            lines.append(rest.sliced(start, i - start).toByteArray());
            if (i + 1 < rest.size() && rest[i] == '\r' && rest[i + 1] == '\n')
                ++i;
            start = i + 1;
        }
    }
    return lines;
}

char separatorOf(const QByteArray& line)
{
    for (char c : {'\t', ',', ';'})
        if (line.contains(c))
            return c;
    return ' ';
}

// The fields of a line, unquoted as CSV quotes them; blanks around a field dropped, and
// runs of blanks one separator where blanks separate.
QStringList fieldsOf(const QByteArray& line)
{
    const char sep = separatorOf(line);
    QStringList fields;
    QByteArray field;
    bool quoted = false, wasQuoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = wasQuoted = true;
        } else if (c == sep) {
            if (sep != ' ' || !field.trimmed().isEmpty() || wasQuoted)
                fields << QString::fromUtf8(wasQuoted ? field : field.trimmed());
            field.clear();
            wasQuoted = false;
        } else {
            field += c;
        }
    }
    if (sep != ' ' || !field.trimmed().isEmpty() || wasQuoted)
        fields << QString::fromUtf8(wasQuoted ? field : field.trimmed());
    return fields;
}

std::optional<double> numberOf(const QString& field)
{
    bool ok = false;
    const double v = field.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

bool isHeaderRow(const QStringList& fields)
{
    for (const QString& f : fields)
        if (!f.isEmpty() && !numberOf(f))
            return true;
    return false;
}

int columnIndex(const QStringList& fields, const QString& column)
{
    for (int i = 0; i < fields.size(); ++i)
        if (fields[i].trimmed().compare(column.trimmed(), Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

} // namespace

QStringList EventColumns(QByteArrayView text)
{
    // The row of names right above the first row of numbers: exports put settings
    // ("Interval=", "Range=") above it.
    QStringList names;
    for (const QByteArray& line : splitLines(text)) {
        const QStringList fields = fieldsOf(line);
        if (fields.isEmpty() || (fields.size() == 1 && fields[0].isEmpty()))
            continue;
        if (!isHeaderRow(fields) || std::any_of(fields.begin(), fields.end(), [](const QString& f) {
                return numberOf(f).has_value();
            }))
            return names.size() > 1 ? names : QStringList();
        names = fields;
    }
    return {};
}

std::optional<std::vector<double>> ParseEventTimes(QByteArrayView text, const QString& column, QString* problem)
{
    const auto fail = [&](const QString& why) -> std::optional<std::vector<double>> {
        if (problem)
            *problem = why;
        return std::nullopt;
    };
    std::vector<double> times;
    const QList<QByteArray> lines = splitLines(text);
    int col = -1;   // the chosen column, once its header row is found
    for (int n = 0; n < lines.size(); ++n) {
        const QStringList fields = fieldsOf(lines[n]);
        if (fields.isEmpty() || (fields.size() == 1 && fields[0].isEmpty()))
            continue;
        std::optional<double> value;
        if (column.isEmpty()) {
            if (!isHeaderRow(fields) && fields.size() > 1)
                return fail(QStringLiteral("Line %1 holds %2 numbers: choose the column of the event times by its "
                                           "header.")
                                .arg(n + 1)
                                .arg(fields.size()));
            if (fields.size() == 1)
                value = numberOf(fields[0]);
        } else {
            // An export of several blocks repeats its header row: the column is found anew.
            if (const int at = columnIndex(fields, column); at >= 0 && isHeaderRow(fields)) {
                col = at;
                continue;
            }
            if (col >= 0 && col < fields.size())
                value = numberOf(fields[col]);
        }
        if (!value)
            continue;
        if (!times.empty() && *value < times.back())
            return fail(QStringLiteral("The event times go backwards at line %1 (%2 s after %3 s).")
                            .arg(n + 1)
                            .arg(Str(*value), Str(times.back())));
        times.push_back(*value);
    }
    if (!column.isEmpty() && col < 0)
        return fail(QStringLiteral("No header row names the column \"%1\".").arg(column));
    if (times.empty())
        return fail(column.isEmpty() ? QStringLiteral("It holds no event times.")
                                     : QStringLiteral("The column \"%1\" holds no event times.").arg(column));
    return times;
}

std::optional<std::vector<double>> ReadEventTimes(const QString& path, const QString& column, QString* problem)
{
    QString why;
    const auto bytes = FileCheck::readWhole(path, kMaxEventsFileBytes, QStringLiteral("file of events"), &why);
    std::optional<std::vector<double>> times;
    if (bytes)
        times = ParseEventTimes(*bytes, column, &why);
    if (!times && problem)
        *problem = QStringLiteral("The events of \"%1\" could not be read: %2")
                       .arg(QDir::toNativeSeparators(path), why);
    return times;
}

QStringList ReadEventColumns(const QString& path)
{
    QString why;
    const auto bytes = FileCheck::readWhole(path, kMaxEventsFileBytes, QStringLiteral("file of events"), &why);
    return bytes ? EventColumns(*bytes) : QStringList();
}

// --- Matching ------------------------------------------------------------------------------

namespace {

// The most a recording's clock may run apart from the video's: far beyond any crystal
// (tens of ppm) and a camera's rate told wrong by a tenth of a frame a second at 30 fps.
constexpr double kMaxDrift = 0.02;
// Fewer pairs than this make no fit worth telling.
constexpr int kLeastPairs = 5;
// Anchors tried at most: the search stays short whatever the files hold.
constexpr int64_t kMostAnchors = 400000;

struct Line {
    double a = 0, b = 1;
};

// Least squares over the pairs, centred so that times of hours keep their digits.
Line fitPairs(const std::vector<MatchedPair>& pairs)
{
    Line l;
    const size_t n = pairs.size();
    if (n == 0)
        return l;
    double mv = 0, mr = 0;
    for (const MatchedPair& p : pairs) {
        mv += p.videoTime;
        mr += p.recordingTime;
    }
    mv /= double(n);
    mr /= double(n);
    double svv = 0, svr = 0;
    for (const MatchedPair& p : pairs) {
        svv += (p.videoTime - mv) * (p.videoTime - mv);
        svr += (p.videoTime - mv) * (p.recordingTime - mr);
    }
    l.b = svv > 0 ? svr / svv : 1.0;
    l.a = mr - l.b * mv;
    return l;
}

class Matcher {
public:
    Matcher(const std::vector<double>& v, const std::vector<double>& r, double tol) : v(v), r(r), tol(tol) {}

    // The pairs grown from anchor (i0, j0) along both trains, each next flash predicted from
    // the last pair matched with the slope so far; empty when the walk finds too little.
    std::vector<MatchedPair> walk(int i0, int j0) const
    {
        std::vector<MatchedPair> pairs{pair(i0, j0)};
        int misses = 0;
        for (int dir : {1, -1}) {
            MatchedPair ref = pairs.front();
            for (int k = i0 + dir; k >= 0 && k < int(v.size()); k += dir) {
                const double p = ref.recordingTime + slope(pairs) * (v[k] - ref.videoTime);
                const int j = nearest(p, dir > 0 ? ref.event + 1 : 0, dir > 0 ? int(r.size()) : ref.event);
                if (j >= 0 && std::fabs(r[j] - p) <= tol) {
                    ref = pair(k, j);
                    pairs.push_back(ref);
                } else if (p > r.front() - tol && p < r.back() + tol) {
                    // A flash inside the recording without an event: trains that do not
                    // belong together show it within a few steps.
                    if (++misses > 3 && misses > int(pairs.size()))
                        return {};
                }
            }
        }
        return pairs;
    }

    // Every flash matched afresh to the nearest event of the line, each event to one
    // flash at most (the nearer one keeps it).
    std::vector<MatchedPair> rematch(const Line& l) const
    {
        std::vector<int> owner(r.size(), -1);
        std::vector<double> distance(r.size(), 0.0);
        for (int k = 0; k < int(v.size()); ++k) {
            const double p = l.a + l.b * v[k];
            const int j = nearest(p, 0, int(r.size()));
            if (j < 0)
                continue;
            const double d = std::fabs(r[j] - p);
            if (d > tol || (owner[j] >= 0 && distance[j] <= d))
                continue;
            owner[j] = k;
            distance[j] = d;
        }
        std::vector<MatchedPair> pairs;
        for (int j = 0; j < int(r.size()); ++j)
            if (owner[j] >= 0)
                pairs.push_back(pair(owner[j], j));
        std::sort(pairs.begin(), pairs.end(),
                  [](const MatchedPair& x, const MatchedPair& y) { return x.flash < y.flash; });
        // Both trains in the same order: a pair that crosses another is dropped.
        std::vector<MatchedPair> ordered;
        for (const MatchedPair& p : pairs)
            if (ordered.empty() || p.event > ordered.back().event)
                ordered.push_back(p);
        return ordered;
    }

private:
    MatchedPair pair(int k, int j) const
    {
        MatchedPair p;
        p.flash = k;
        p.event = j;
        p.videoTime = v[k];
        p.recordingTime = r[j];
        return p;
    }

    // The slope to predict with: 1 until the pairs span enough time for the drift to show
    // above the onsets' half-frame uncertainty, then the pairs' own, within the bounds.
    double slope(const std::vector<MatchedPair>& pairs) const
    {
        if (pairs.size() < 3)
            return 1.0;
        double lo = pairs.front().videoTime, hi = lo;
        for (const MatchedPair& p : pairs) {
            lo = std::min(lo, p.videoTime);
            hi = std::max(hi, p.videoTime);
        }
        if (hi - lo < 50 * tol)
            return 1.0;
        return std::clamp(fitPairs(pairs).b, 1.0 - kMaxDrift, 1.0 + kMaxDrift);
    }

    // The event in [from, to) nearest to t; -1 when there is none.
    int nearest(double t, int from, int to) const
    {
        if (from >= to)
            return -1;
        const auto first = r.begin() + from, last = r.begin() + to;
        const auto it = std::lower_bound(first, last, t);
        int best = -1;
        if (it != last)
            best = int(it - r.begin());
        if (it != first && (best < 0 || t - *(it - 1) <= r[best] - t))
            best = int(it - 1 - r.begin());
        return best;
    }

    const std::vector<double>& v;
    const std::vector<double>& r;
    double tol;
};

void measure(SyncResult& res, const Line& l, const std::vector<double>& events, double frameInterval)
{
    RecordingFit& f = res.fit;
    f.offset = l.a;
    f.slope = l.b;
    f.matched = int32_t(res.pairs.size());
    f.unmatchedFlashes = int32_t(res.flashesUsed - int(res.pairs.size()));
    f.unmatchedEvents = int32_t(events.size() - res.pairs.size());
    f.frameInterval = frameInterval;
    double sum = 0, largest = 0;
    for (MatchedPair& p : res.pairs) {
        p.residual = p.recordingTime - l.a - l.b * p.videoTime;
        sum += p.residual * p.residual;
        largest = std::max(largest, std::fabs(p.residual));
    }
    f.rmsSeconds = res.pairs.empty() ? 0.0 : std::sqrt(sum / double(res.pairs.size()));
    f.largestSeconds = largest;
}

QString ms(double seconds)
{
    return QString::number(seconds * 1000.0, 'f', 1) + QStringLiteral(" ms");
}

QString frames(double seconds, double frameInterval)
{
    return QString::number(frameInterval > 0 ? seconds / frameInterval : 0.0, 'f', 2) + QStringLiteral(" frames");
}

} // namespace

SyncResult FitRecording(const std::vector<FlashOnset>& onsets, const std::vector<double>& events,
                        double frameInterval)
{
    SyncResult res;
    res.fit.frameInterval = frameInterval;
    if (!(frameInterval > 0) || !std::isfinite(frameInterval)) {
        res.refusal = QStringLiteral("The video has no frame rate to match its flashes by.");
        return res;
    }
    // Onsets next to missing frames are known only to more than half a frame: they would
    // spread the residuals, so they are left out. A hair of room for a variable rate.
    std::vector<double> v;
    std::vector<int> onsetOf;
    for (int k = 0; k < int(onsets.size()); ++k)
        if (onsets[k].uncertainty <= 0.75 * frameInterval) {
            v.push_back(onsets[k].time);
            onsetOf.push_back(k);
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
    const std::vector<double>& r = events;
    const double tol = 1.5 * frameInterval;
    const Matcher matcher(v, r, tol);

    // Anchors: a flash and an event whose next intervals agree within the matching window
    // and the drift allowed.
    std::vector<std::pair<double, int>> gaps;
    gaps.reserve(r.size());
    for (int j = 0; j + 1 < int(r.size()); ++j)
        gaps.emplace_back(r[j + 1] - r[j], j);
    std::sort(gaps.begin(), gaps.end());

    std::vector<MatchedPair> best;
    double bestRms = std::numeric_limits<double>::infinity();
    int64_t tried = 0;
    // The event each flash has in the best matching so far: an anchor already in it would
    // only grow the same matching again.
    std::vector<int> bestEvent(v.size(), -1);
    const auto holds = [&](int i, int j) { return bestEvent[size_t(i)] == j; };
    for (int i = 0; i + 1 < int(v.size()) && tried < kMostAnchors; ++i) {
        const double dv = v[i + 1] - v[i];
        const double w = 2 * tol + kMaxDrift * dv;
        auto it = std::lower_bound(gaps.begin(), gaps.end(), std::make_pair(dv - w, -1));
        for (; it != gaps.end() && it->first <= dv + w && tried < kMostAnchors; ++it) {
            const int j = it->second;
            if (holds(i, j))
                continue;
            ++tried;
            std::vector<MatchedPair> pairs = matcher.walk(i, j);
            if (int(pairs.size()) < 2)
                continue;
            Line l = fitPairs(pairs);
            for (int round = 0; round < 3; ++round) {
                std::vector<MatchedPair> again = matcher.rematch(l);
                if (again.size() < 2)
                    break;
                pairs = std::move(again);
                l = fitPairs(pairs);
            }
            double sum = 0;
            for (const MatchedPair& p : pairs)
                sum += std::pow(p.recordingTime - l.a - l.b * p.videoTime, 2);
            const double rms = std::sqrt(sum / double(pairs.size()));
            if (pairs.size() > best.size() || (pairs.size() == best.size() && rms < bestRms)) {
                best = std::move(pairs);
                bestRms = rms;
                std::fill(bestEvent.begin(), bestEvent.end(), -1);
                for (const MatchedPair& p : best)
                    bestEvent[size_t(p.flash)] = p.event;
            }
        }
    }

    res.pairs = best;
    const Line l = fitPairs(best);
    measure(res, l, events, frameInterval);
    for (MatchedPair& p : res.pairs)
        p.flash = onsetOf[p.flash];

    const int matched = int(best.size());
    if (matched < kLeastPairs) {
        res.refusal = QStringLiteral("Only %1 of the %2 flashes matched an event of the recording: at least %3 are "
                                     "needed.")
                          .arg(matched)
                          .arg(v.size())
                          .arg(kLeastPairs);
        return res;
    }
    // Inside the stretch both trains cover, nearly every flash has its event and every
    // event its flash; a train matched by chance leaves most of them alone.
    const double recFirst = r.front(), recLast = r.back();
    const double vidFirst = l.a + l.b * v.front(), vidLast = l.a + l.b * v.back();
    std::vector<bool> flashMatched(v.size(), false), eventMatched(r.size(), false);
    for (const MatchedPair& p : best) {
        flashMatched[std::find(onsetOf.begin(), onsetOf.end(), p.flash) - onsetOf.begin()] = true;
        eventMatched[p.event] = true;
    }
    int flashesInside = 0, flashesAlone = 0, eventsInside = 0, eventsAlone = 0;
    for (size_t k = 0; k < v.size(); ++k) {
        const double p = l.a + l.b * v[k];
        if (p >= recFirst - tol && p <= recLast + tol) {
            ++flashesInside;
            flashesAlone += flashMatched[k] ? 0 : 1;
        }
    }
    for (size_t j = 0; j < r.size(); ++j)
        if (r[j] >= vidFirst - tol && r[j] <= vidLast + tol) {
            ++eventsInside;
            eventsAlone += eventMatched[j] ? 0 : 1;
        }
    const int allowed = std::max(2, matched / 4);
    if (flashesAlone > allowed || eventsAlone > allowed) {
        res.refusal = QStringLiteral("The trains do not match: within the time both cover, %1 of %2 flashes found "
                                     "no event and %3 of %4 events no flash.")
                          .arg(flashesAlone)
                          .arg(flashesInside)
                          .arg(eventsAlone)
                          .arg(eventsInside);
        return res;
    }
    if (res.fit.largestSeconds > frameInterval) {
        res.refusal = QStringLiteral("The largest residual, %1 (%2), exceeds one frame interval (%3).")
                          .arg(ms(res.fit.largestSeconds), frames(res.fit.largestSeconds, frameInterval),
                               ms(frameInterval));
        return res;
    }
    res.fit.valid = true;
    return res;
}

QString DescribeFit(const RecordingFit& fit)
{
    QStringList lines;
    lines << QStringLiteral("Offset a: %1 s").arg(QString::number(fit.offset, 'f', 6));
    lines << QString::asprintf("Drift b: %+.1f ppm", fit.driftPpm());
    lines << QStringLiteral("Matched: %1; unmatched: %2 flashes, %3 events")
                 .arg(fit.matched)
                 .arg(fit.unmatchedFlashes)
                 .arg(fit.unmatchedEvents);
    lines << QStringLiteral("Residuals: RMS %1 (%2), largest %3 (%4)")
                 .arg(ms(fit.rmsSeconds), frames(fit.rmsSeconds, fit.frameInterval), ms(fit.largestSeconds),
                      frames(fit.largestSeconds, fit.frameInterval));
    return lines.join(QLatin1Char('\n'));
}

void PlotResiduals(Graphics& g, const SyncResult& result)
{
    const int w = g.Width(), h = g.Height();
    if (w < 20 || h < 20)
        return;
    g.ForeColor = RGB(255, 255, 255);
    g.FillRect(0, 0, w, h);
    const int left = 8, right = w - 8, top = 8, bottom = h - 8;
    const int mid = (top + bottom) / 2;
    const double ifi = result.fit.frameInterval > 0 ? result.fit.frameInterval : 1.0;
    // One and a half frame intervals fill half the height: the matching window.
    const double perSecond = (bottom - top) / 2.0 / (1.5 * ifi);
    g.ForeColor = RGB(0, 0, 0);
    g.PenWidth = g.PenHeight = 1;
    g.DrawRect(0, 0, w, h);
    g.DrawLine(left, mid, right, mid);
    g.ForeColor = RGB(180, 180, 180);
    for (int sign : {-1, 1}) {
        const int y = mid - int(std::lround(sign * ifi * perSecond));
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
    const double span = t1 > t0 ? t1 - t0 : 1.0;
    for (const MatchedPair& p : result.pairs) {
        const int x = left + int(std::lround((p.videoTime - t0) / span * (right - left)));
        const double r = std::clamp(p.residual, -1.5 * ifi, 1.5 * ifi);
        const int y = mid - int(std::lround(r * perSecond));
        g.ForeColor = std::fabs(p.residual) > ifi ? RGB(220, 0, 0) : RGB(0, 0, 200);
        g.FillOval(x - 2, y - 2, 5, 5);
    }
}

} // namespace RecordingSync
