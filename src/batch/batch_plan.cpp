/*
 * Plans a batch run: which frames each video is tracked over, how many bytes its outputs should
 * take, how many frames its sync data says were lost, and the plan as a CSV. firstFrame and
 * lastFrameAsked take the line's start and stop, else the set-up's own range. framesPlanned and
 * lastFrameUsed then clip that range to the video's frame count. outputBytes adds up each output
 * kind's data and table sizes. planCsv quotes its cells through csvCell and nameList.
 */
#include "batch/batch_plan.h"

#include "datafiles/results_table.h"
#include "datafiles/trackedfile.h"

#include <algorithm>
#include <cmath>

namespace BatchPlan {

namespace {

// The counts of one kind's data as the run will make them, from what the set-up places.
DataFiles::TrackedData shapeOf(const BatchSetup::Setup& s, DataFiles::Kind kind)
{
    DataFiles::TrackedData d;
    d.kind = kind;
    const SetupFile::Setup& j = s.placed;
    d.syncData = j.marker.has_value();
    if (kind == DataFiles::Kind::Dot)
        d.itemCount = int32_t(j.dots.size());
    else if (kind == DataFiles::Kind::Area)
        d.itemCount = int32_t(j.areas.size());
    else if (kind == DataFiles::Kind::Border && j.border) {
        d.scanBorderType = j.border->scanType;
        // A border of scan type 3 counts its curve's steps; any other type counts its plain steps.
        d.stepCount = j.border->scanType == 3 ? j.border->curveSteps : j.border->steps;
    }
    return d;
}

} // namespace

QByteArray csvCell(const QString& text)
{
    QByteArray b = text.toUtf8();
    // A cell holding a comma, quote or line break is quoted, with its quotes doubled: a"b becomes
    // "a""b".
    if (b.contains(',') || b.contains('"') || b.contains('\n') || b.contains('\r'))
        b = '"' + b.replace("\"", "\"\"") + '"';
    return b;
}

QString nameList(const QStringList& names)
{
    QStringList quoted;
    for (QString n : names) {
        if (n.contains(QLatin1Char(';')) || n.contains(QLatin1Char('"')) || n.contains(QLatin1Char('\n'))
            || n.contains(QLatin1Char('\r')))
            n = QLatin1Char('"') + n.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
        quoted << n;
    }
    return quoted.join(QLatin1Char(';'));
}

int64_t framesBound(int64_t headerFrames, qint64 fileBytes)
{
    // A negative size stands for an unknown one, so the header's count is kept as it is.
    if (fileBytes < 0)
        return headerFrames;
    return std::min<int64_t>(headerFrames, fileBytes);
}

int32_t lastFrameUsed(int32_t stop, const BatchSetup::Setup& setup, int64_t frames)
{
    const int64_t asked = lastFrameAsked(stop, setup);
    // Asked 800 of 500 frames gives 500. Asked 0 gives 500. With no frame count (0), the asked
    // stop stands, even when it is 0.
    const int64_t last = frames > 0 ? (asked > 0 ? std::min<int64_t>(asked, frames) : frames) : asked;
    return int32_t(std::clamp<int64_t>(last, 0, INT32_MAX));
}

int32_t firstFrame(int32_t start, const BatchSetup::Setup& setup)
{
    // A start of 0 falls back to the set-up's own start when it has one, else to frame 1.
    return start > 0 ? start : setup.ownRange ? setup.placed.start : 1;
}

int32_t lastFrameAsked(int32_t stop, const BatchSetup::Setup& setup)
{
    return stop > 0 ? stop : setup.ownRange ? setup.placed.stop : 0;
}

int64_t framesPlanned(int32_t start, int32_t stop, const BatchSetup::Setup& setup, int64_t headerFrames)
{
    const int64_t first = firstFrame(start, setup);
    int64_t last = lastFrameAsked(stop, setup);
    if (headerFrames > 0)
        last = last > 0 ? std::min(last, headerFrames) : headerFrames;
    // A first frame past the last gives 0, not a negative count.
    return std::max<int64_t>(0, last - first + 1);
}

int64_t lostFramesTold(const std::vector<int64_t>& counter, const std::vector<double>& times, int64_t pulses,
                       int64_t frames)
{
    int64_t taken = 0;
    if (counter.size() >= 2) {
        // Counter values 10 to 19 mean 10 frames were taken.
        taken = counter.back() - counter.front() + 1;
    } else if (times.size() >= 2) {
        std::vector<double> steps;
        steps.reserve(times.size() - 1);
        for (size_t i = 1; i < times.size(); ++i)
            steps.push_back(times[i] - times[i - 1]);
        const auto mid = steps.begin() + std::ptrdiff_t(steps.size() / 2);
        std::nth_element(steps.begin(), mid, steps.end());
        if (*mid > 0)
            taken = int64_t(std::llround(std::min((times.back() - times.front()) / *mid, 9e15))) + 1;
    } else {
        taken = pulses;
    }
    const int64_t rows = std::max<int64_t>({frames, int64_t(counter.size()), int64_t(times.size())});
    // Frames taken beyond the most rows any source has count as lost, never below 0.
    return std::max<int64_t>(taken - rows, 0);
}

qint64 outputBytes(const BatchSetup::Setup& setup, int64_t frames, bool table, bool camera, int64_t lostFrames)
{
    const int32_t n = int32_t(std::clamp<int64_t>(frames, 0, INT32_MAX));
    qint64 bytes = 0;
    for (const QString& extension : setup.extensions)
        for (DataFiles::Kind kind :
             {DataFiles::Kind::Dot, DataFiles::Kind::Area, DataFiles::Kind::Border, DataFiles::Kind::Sync}) {
            // Only kinds whose extension the set-up lists produce output.
            if (DataFiles::extension(kind) != extension)
                continue;
            const DataFiles::TrackedData d = shapeOf(setup, kind);
            bytes += DataFiles::expectedBytes(n, d.valuesPerFrame());
            if (table) {
                // A border's table is sized by its steps; any other kind by its items, at least
                // one.
                const int32_t items = kind == DataFiles::Kind::Border ? d.stepCount : std::max(d.itemCount, 1);
                bytes += ResultsTable::expectedBytes(kind, d.syncData, n, items, camera, lostFrames);
            }
        }
    return bytes;
}

QByteArray planCsv(const std::vector<Row>& rows, bool resumeColumn)
{
    QByteArray out = resumeColumn ? "video,setup,start,stop,outputs,resume\r\n" : "video,setup,start,stop,outputs\r\n";
    for (const Row& r : rows) {
        out += csvCell(r.video) + ',' + csvCell(r.setup) + ',' + QByteArray::number(r.start) + ','
            + (r.stop > 0 ? QByteArray::number(r.stop) : QByteArray()) + ',' + csvCell(nameList(r.outputs));
        if (resumeColumn)
            out += ',' + csvCell(r.resume);
        out += "\r\n";
    }
    return out;
}

} // namespace BatchPlan
