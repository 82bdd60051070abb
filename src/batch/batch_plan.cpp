#include "batch/batch_plan.h"

#include "datafiles/results_table.h"
#include "datafiles/trackedfile.h"

#include <algorithm>

namespace BatchPlan {

namespace {

// The counts of one kind's data as the run will make them, from what the set-up places.
DataFiles::TrackedData shapeOf(const BatchSetup::Setup& s, DataFiles::Kind kind)
{
    DataFiles::TrackedData d;
    d.kind = kind;
    if (s.json) {
        const SetupFile::Setup& j = *s.json;
        d.syncData = j.marker.has_value();
        if (kind == DataFiles::Kind::Dot)
            d.itemCount = int32_t(j.dots.size());
        else if (kind == DataFiles::Kind::Area)
            d.itemCount = int32_t(j.areas.size());
        else if (kind == DataFiles::Kind::Border && j.border) {
            d.scanBorderType = j.border->scanType;
            d.stepCount = j.border->scanType == 3 ? j.border->curveSteps : j.border->steps;
        }
        return d;
    }
    d.syncData = s.led.has_value();
    d.itemCount = kind == DataFiles::Kind::Dot ? int32_t(s.dots.size()) : int32_t(s.areas.size());
    d.scanBorderType = s.scanBorderType;
    d.stepCount = s.nrBorderSteps;
    return d;
}

QByteArray cell(const QString& text)
{
    QByteArray b = text.toUtf8();
    if (b.contains(',') || b.contains('"') || b.contains('\n') || b.contains('\r'))
        b = '"' + b.replace("\"", "\"\"") + '"';
    return b;
}

} // namespace

int32_t firstFrame(int32_t start, const BatchSetup::Setup& setup)
{
    return start > 0 ? start : setup.json ? setup.json->start : 1;
}

int32_t lastFrameAsked(int32_t stop, const BatchSetup::Setup& setup)
{
    return stop > 0 ? stop : setup.json ? setup.json->stop : 0;
}

int64_t framesPlanned(int32_t start, int32_t stop, const BatchSetup::Setup& setup, int64_t headerFrames)
{
    const int64_t first = firstFrame(start, setup);
    int64_t last = lastFrameAsked(stop, setup);
    if (headerFrames > 0)
        last = last > 0 ? std::min(last, headerFrames) : headerFrames;
    return std::max<int64_t>(0, last - first + 1);
}

qint64 outputBytes(const BatchSetup::Setup& setup, int64_t frames, bool table)
{
    const int32_t n = int32_t(std::clamp<int64_t>(frames, 0, INT32_MAX));
    qint64 bytes = 0;
    for (const QString& extension : setup.extensions)
        for (DataFiles::Kind kind :
             {DataFiles::Kind::Dot, DataFiles::Kind::Area, DataFiles::Kind::Border, DataFiles::Kind::Sync}) {
            if (DataFiles::extension(kind) != extension)
                continue;
            const DataFiles::TrackedData d = shapeOf(setup, kind);
            bytes += DataFiles::expectedBytes(n, d.valuesPerFrame());
            if (table) {
                const int32_t items = kind == DataFiles::Kind::Border ? d.stepCount : std::max(d.itemCount, 1);
                bytes += ResultsTable::expectedBytes(kind, d.syncData, n, items);
            }
        }
    return bytes;
}

QByteArray planCsv(const std::vector<Row>& rows)
{
    QByteArray out = "video,setup,start,stop,outputs\r\n";
    for (const Row& r : rows)
        out += cell(r.video) + ',' + cell(r.setup) + ',' + QByteArray::number(r.start) + ','
            + (r.stop > 0 ? QByteArray::number(r.stop) : QByteArray()) + ',' + cell(r.outputs.join(QLatin1Char(';')))
            + "\r\n";
    return out;
}

} // namespace BatchPlan
