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
    // The residual bound, or one frame interval before there is one, fills two thirds of
    // half the height.
    const double bound = result.fit.residualBound > 0 ? result.fit.residualBound : ifi;
    const double perSecond = (bottom - top) / 2.0 / (1.5 * bound);
    g.ForeColor = RGB(0, 0, 0);
    g.PenWidth = g.PenHeight = 1;
    g.DrawRect(0, 0, w, h);
    g.DrawLine(left, mid, right, mid);
    g.ForeColor = RGB(180, 180, 180);
    for (int sign : {-1, 1}) {
        const int y = mid - int(std::lround(sign * bound * perSecond));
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
        const double r = std::clamp(p.residual, -1.5 * bound, 1.5 * bound);
        const int y = mid - int(std::lround(r * perSecond));
        g.ForeColor = p.leftOut || std::fabs(p.residual) > bound ? RGB(220, 0, 0) : RGB(0, 0, 200);
        g.FillOval(x - 2, y - 2, 5, 5);
    }
}

} // namespace RecordingSync
