#include "datafiles/not_found.h"

#include "analysis/border_traces.h"
#include "analysis/borders.h"

#include <vector>

namespace DataFiles {

NotFound countNotFound(const TrackedData& d)
{
    NotFound n;
    if (d.kind == Kind::Sync || !d.holdsEveryRow())
        return n;
    const int32_t frames = d.frameCount();
    n.framesOf = frames;
    const bool border = d.kind == Kind::Border;
    const bool curved = border && d.scanBorderType == BorderTraces::Curved;
    const bool two = border && d.scanBorderType == BorderTraces::TwoStraight;
    const int32_t items = border ? d.stepCount : d.itemCount;
    const int32_t width = border ? borderStepWidth(d.scanBorderType) : 2;
    // The places of an item in a frame: a dot's, a straight border's point (two for two
    // borders), a curve's two sides.
    const int32_t sides = curved || two ? 2 : 1;
    const int32_t notFoundY = Borders::NotFoundY(d.selTopY);
    n.items = std::max(items, 0);
    std::vector<bool> everFound(size_t(n.items), false);
    std::vector<int32_t> scratch;
    for (int32_t r = 0; r < frames; ++r) {
        const int32_t* row = d.rowValues(r, scratch);
        int64_t missed = 0;
        for (int32_t i = 0; i < items; ++i) {
            const int32_t* g = row + size_t(i) * size_t(width);
            int32_t found = 0;
            if (!border) {
                found = g[0] != 0 || g[1] != 0 ? 1 : 0;
            } else if (curved) {
                found = (g[1] != BorderTraces::kCurveNotFoundY ? 1 : 0) + (g[3] != BorderTraces::kCurveNotFoundY ? 1 : 0);
            } else {
                found = (g[1] != notFoundY && !StraightPointUnstored(g[0], g[1]) ? 1 : 0)
                        + (two && g[2] != notFoundY && !StraightPointUnstored(g[0], g[2]) ? 1 : 0);
            }
            missed += sides - found;
            if (found > 0)
                everFound[size_t(i)] = true;
        }
        n.points += missed;
        n.of += int64_t(items) * sides;
        if (items > 0 && missed == int64_t(items) * sides)
            ++n.frames;
    }
    for (bool f : everFound)
        n.itemsNeverFound += (f || frames == 0) ? 0 : 1;
    return n;
}

QString notFoundNote(const NotFound& n, Kind kind)
{
    if (n.points == 0)
        return QString();
    if (n.nothing())
        return QStringLiteral("no point was found in any of the %1 frames (%2 points)").arg(n.framesOf).arg(n.of);
    const QString items = kind == Kind::Border ? QStringLiteral("lines") : kind == Kind::Area ? QStringLiteral("areas")
                                                                                             : QStringLiteral("dots");
    QString note = QStringLiteral("%1 of %2 points were not found").arg(n.points).arg(n.of);
    if (n.frames > 0)
        note += QStringLiteral(", %1 frames with none").arg(n.frames);
    if (n.itemsNeverFound > 0)
        note += QStringLiteral(", %1 %2 never").arg(n.itemsNeverFound).arg(items);
    return note;
}

QJsonObject notFoundJson(const NotFound& n)
{
    QJsonObject o;
    o[QStringLiteral("points")] = double(n.points);
    o[QStringLiteral("of_points")] = double(n.of);
    o[QStringLiteral("frames_with_none_found")] = n.frames;
    o[QStringLiteral("items_never_found")] = n.itemsNeverFound;
    return o;
}

} // namespace DataFiles
