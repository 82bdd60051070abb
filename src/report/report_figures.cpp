/*
 * Builds the figures of one video's report, each a name, a title, a size and a draw closure that
 * runs later onto a Graphics. figuresOf picks the figures that apply from the data sets' kinds and
 * contents. pictureOf, thumbnailOf and svgOf run that closure either into a raster image or,
 * through Graphics::setVector, into SVG bytes. The dot, border and map closures keep a pointer to
 * their TrackedData rather than a copy, so the data must outlive each figure until it is drawn.
 * The marker, sync and timeline closures capture what they draw by value. All figures share one
 * width and one set of margins, and traceGeometry gives each of them the same time axis.
 */
#include "report/report_figures.h"

#include "analysis/border_traces.h"
#include "analysis/borders.h"
#include "analysis/dot_traces.h"
#include "analysis/recording_sync.h"
#include "datafiles/waves_table.h"
#include "platform/numbers.h"
#include "state/tables.h"

#include <QBuffer>
#include <QPainter>
#include <QSvgGenerator>

#include <algorithm>
#include <cmath>

namespace ReportFigures {

namespace {

// Every figure is this wide, so the pages and their thumbnails line up.
constexpr int kWidth = 900;
// Margins handed to the trace windows' scale functions: the plot starts 50 px from the left and 40
// px from the top, and ends 60 px from the right and 40 px from the bottom.
constexpr int kOrgX = 50, kOrgY = 40, kEndX = 60, kEndY = 40;
constexpr Color kBlack = RGB(0, 0, 0);
constexpr Color kBlue = RGB(0, 0, 255);
constexpr Color kRed = RGB(255, 0, 0);

// The plot geometry of frames first..last across the figure, as the trace windows lay out
// a window of that many frames.
DotTraces::Geometry traceGeometry(int32_t first, int32_t last, int height, int rows, DotTraces::Scales* scales)
{
    *scales = DotTraces::CalcDotScales(first, std::max(last - first, 1), std::max(last, first + 1), kWidth, height, kOrgX,
                                       kOrgY, kEndX, kEndY, rows);
    // The window handed to CalcDotScales is at least one frame long, so a run of a single frame
    // (first = last = 5) still gets a window of 1 ending at 6 instead of a zero width.
    DotTraces::Geometry g;
    g.orgX = kOrgX;
    g.orgY = kOrgY;
    g.canvasSizeX = scales->canvasSizeX;
    g.traceScaleX = scales->traceScaleX;
    g.traceScaleY = scales->traceScaleY;
    g.beginFrame = first;
    return g;
}

void timeAxis(Graphics& g, const DotTraces::Geometry& geo, const DotTraces::Scales& s, int32_t first, int height,
              double fps)
{
    // A frame rate that is zero or negative (not known) falls back to 25 fps, so the axis can
    // still be labelled in seconds.
    const DotTraces::TimeAxis axis =
        DotTraces::CalcTimeAxis(geo, first, s.endFrame, s.windowFrames, height, fps > 0 ? fps : 25.0);
    DotTraces::DrawTimeAxis(g, geo, axis, g.Width());
}

// Paints the figure white, then leaves black, a 1 px pen and 11-point text as the state every draw
// closure starts from.
void clear(Graphics& g, int w, int h)
{
    g.ForeColor = RGB(255, 255, 255);
    g.PenWidth = g.PenHeight = 1;
    g.FillRect(0, 0, w, h);
    g.ForeColor = kBlack;
    g.TextSize = 11;
}

Figure dotTraces(const DataFiles::TrackedData& d)
{
    // A data set with no items still gets one row, and rows beyond kLastRow are not drawn.
    const int rows = std::clamp(d.itemCount, 1, DotTraces::kLastRow);
    // 50 px per row, kept between 150 and 600 px, plus the margins: 4 items give 200 + 80 = 280
    // px, and 20 items give 600 + 80 = 680 px.
    const int height = kOrgY + kEndY + std::clamp(rows * 50, 150, 600);
    Figure f;
    f.name = QStringLiteral("traces");
    f.title = d.kind == DataFiles::Kind::Area ? QStringLiteral("Area traces (horizontal)")
                                              : QStringLiteral("Dot traces (horizontal)");
    f.width = kWidth;
    f.height = height;
    // Only the pointer is captured, so `d` must still exist when the figure is drawn.
    const DataFiles::TrackedData* data = &d;
    f.draw = [data, rows, height](Graphics& g) {
        const DataFiles::TrackedData& d = *data;
        clear(g, kWidth, height);
        const int32_t first = d.startTrackNr, last = d.stopTrackNr;
        // The positions as the store holds them: (item, frame), 0 where there is none.
        Table2<int32_t> xs(rows, last), ys(rows, last);
        // Scratch storage that rowValues may fill and return, reused for every row.
        std::vector<int32_t> scratch;
        for (int32_t r = 0; r < d.frameCount(); ++r) {
            const int32_t* v = d.rowValues(r, scratch);
            // A row with no values is skipped, so its frame keeps 0, the "no position" value.
            if (!v)
                continue;
            // Each row holds x,y pairs in item order, and row r is frame first + r. For item 3 the
            // code reads v[4] and v[5].
            for (int32_t i = 1; i <= std::min(rows, d.itemCount); ++i) {
                xs.set(i, first + r, v[2 * (i - 1)]);
                ys.set(i, first + r, v[2 * (i - 1) + 1]);
            }
        }
        DotTraces::Scales s;
        const DotTraces::Geometry geo = traceGeometry(first, last, height, rows, &s);
        // Sample buffer for one trace at a time, with at least one slot even for an empty range.
        Table2<int32_t> buf(rows, std::max(DotTraces::SampleCount(first, last), 1));
        const DotTraces::Positions p{xs, ys};
        for (int32_t n = 1; n <= std::min(rows, d.itemCount); ++n) {
            // FillDotTrace returns how many samples it filled, and DrawTraceRow draws exactly that
            // many.
            const int32_t count = DotTraces::FillDotTrace(buf, n, DotTraces::Horizontal, n, 0, p, first, last);
            g.ForeColor = kBlue;
            // The item's number is drawn to the left of its row.
            g.DrawString(Str(n), kOrgX - 18, geo.baseY(n) + 3);
            DotTraces::DrawTraceRow(g, geo, buf, n, count, 1.0, 0);
        }
        g.ForeColor = kBlack;
        timeAxis(g, geo, s, first, height, d.fps);
    };
    return f;
}

// The border table as the store holds it: (scan line, frame, value of the line's group).
void fillBorderTable(const DataFiles::TrackedData& d, Table3<int32_t>& buf)
{
    const int32_t width = DataFiles::borderStepWidth(d.scanBorderType);
    std::vector<int32_t> scratch;
    for (int32_t r = 0; r < d.frameCount(); ++r) {
        const int32_t* v = d.rowValues(r, scratch);
        if (!v)
            continue;
        for (int32_t i = 1; i <= d.stepCount; ++i)
            for (int32_t k = 0; k < width && k <= 3; ++k)
                buf.set(i, d.startTrackNr + r, k, v[size_t(i - 1) * size_t(width) + size_t(k)]);
    }
}

Figure borderTraces(const DataFiles::TrackedData& d)
{
    // 25 px per scan line, kept between 200 and 600 px, and at least one row even if there are no
    // lines.
    const int rows = std::max(d.stepCount, 1);
    const int height = kOrgY + kEndY + std::clamp(rows * 25, 200, 600);
    Figure f;
    f.name = QStringLiteral("borders");
    f.title = QStringLiteral("Border traces");
    f.width = kWidth;
    f.height = height;
    const DataFiles::TrackedData* data = &d;
    f.draw = [data, rows, height](Graphics& g) {
        const DataFiles::TrackedData& d = *data;
        clear(g, kWidth, height);
        const int32_t first = d.startTrackNr, last = d.stopTrackNr;
        Table3<int32_t> buf(rows, last, 3);
        fillBorderTable(d, buf);
        BorderTraces::Margins m;
        m.orgX = kOrgX;
        m.orgY = kOrgY;
        m.endX = kEndX;
        m.endY = kEndY;
        const BorderTraces::Scales s =
            BorderTraces::CalcScales(first, std::max(last - first, 1), std::max(last, first + 1), kWidth, height, m, rows);
        BorderTraces::Geometry geo;
        geo.orgX = kOrgX;
        geo.orgY = kOrgY;
        geo.canvasSizeX = s.canvasSizeX;
        geo.traceScaleX = s.traceScaleX;
        geo.traceScaleY = s.traceScaleY;
        geo.begin = first;
        // The trace kind and the not-found value are taken the same way for the traces and for the
        // map, so both read the table alike.
        const int32_t traceKind = WavesTable::wavesTraceKind(d);
        const int32_t notFoundY = Borders::NotFoundY(d.selTopY);
        const std::vector<BorderTraces::Sample> samples = BorderTraces::DrawnSamples(geo, s.endFrame, 0);
        // Labels every step-th line so that labels stay about 14 px apart: with traceScaleY 5,
        // step = ceil(14/5) = 3 and the labels are 1, 4, 7. The floor of 1.0 stops a tiny scale
        // from giving a huge step.
        const int32_t step = std::max(1, int32_t(std::ceil(14.0 / std::max(s.traceScaleY, 1.0))));
        for (int32_t n = 1; n <= d.stepCount; ++n) {
            const int32_t baseY = geo.BaseY(n);
            g.ForeColor = kBlack;
            if ((n - 1) % step == 0)
                g.DrawString(Str(n), kOrgX - 30, baseY + 3);
            g.ForeColor = kBlue;
            // A point that was not found breaks the trace rather than pulling it to a value.
            for (const BorderTraces::Polyline& points :
                 BorderTraces::TracePoints(geo, samples, s.endFrame, baseY, 1.0, buf, d.scanBorderType, traceKind, n,
                                           notFoundY))
                for (size_t i = 1; i < points.size(); ++i)
                    g.DrawLine(points[i - 1].x(), points[i - 1].y(), points[i].x(), points[i].y());
        }
        g.ForeColor = kBlack;
        // The axis comes from the dot-trace geometry with the same margins and frame range, so it
        // lines up with the border traces above it.
        DotTraces::Scales ds;
        const DotTraces::Geometry axis = traceGeometry(first, last, height, rows, &ds);
        timeAxis(g, axis, ds, first, height, d.fps);
    };
    return f;
}

Figure borderMap(const DataFiles::TrackedData& d, const std::vector<WaveFront>& fronts)
{
    const int rows = std::max(d.stepCount, 1);
    // The map gets twice the bottom margin and 12 px per line, kept between 200 and 500 px.
    const int height = kOrgY + 2 * kEndY + std::clamp(rows * 12, 200, 500);
    Figure f;
    f.name = QStringLiteral("map");
    f.title = fronts.empty() ? QStringLiteral("D-map") : QStringLiteral("D-map with the wave fronts");
    f.width = kWidth;
    f.height = height;
    const DataFiles::TrackedData* data = &d;
    // `fronts` is copied into the closure, while the data set is only pointed to.
    f.draw = [data, rows, height, fronts](Graphics& g) {
        const DataFiles::TrackedData& d = *data;
        clear(g, kWidth, height);
        const int32_t first = d.startTrackNr, last = d.stopTrackNr;
        Table3<int32_t> buf(rows, last, 3);
        fillBorderTable(d, buf);
        const int32_t traceKind = WavesTable::wavesTraceKind(d);
        const int32_t notFoundY = Borders::NotFoundY(d.selTopY);
        // The grey range starts from the table's extremes, which skip the not-found value.
        // AutomaticRange may then replace them using the selection's top and bottom.
        const BorderTraces::Extremes e =
            BorderTraces::CalcMaxMin(buf, d.scanBorderType, traceKind, rows, first, last, notFoundY);
        BorderTraces::GreyRange range{e.max, e.min};
        BorderTraces::AutomaticRange(d.scanBorderType, traceKind, d.selTopY, d.selBotY, e, &range);
        BorderTraces::Margins m;
        m.orgX = kOrgX;
        m.orgY = kOrgY;
        m.endX = kEndX;
        m.endY = kEndY;
        const BorderTraces::MapLayout layout = BorderTraces::CalcMapLayout(kWidth, height, m, first, last, rows);
        // The map is rendered at the layout's pixel width (at least 1) and then drawn scaled into
        // the layout's rectangle. A null image is not drawn at all.
        const QImage map = BorderTraces::RenderMap(buf, d.scanBorderType, traceKind, rows, first, last, range, false,
                                                   notFoundY, std::max(layout.width, 1));
        if (!map.isNull())
            g.DrawPicture(map, layout.left, layout.top, layout.width, layout.height, 0, 0, map.width(), map.height());
        g.ForeColor = kBlack;
        // Line labels are spaced by the text height, so labels do not overlap on maps with many
        // lines.
        const int32_t step = layout.LabelStep(g.TextHeight());
        for (int32_t i = 1; i <= layout.rows; i += step)
            g.DrawString(Str(i), kOrgX - 30, layout.LabelY(i));
        // The wave fronts: each wave's onsets, line by line, over the map.
        g.ForeColor = kRed;
        g.PenWidth = g.PenHeight = 2;
        for (const WaveFront& w : fronts) {
            // (-1,-1) means no point yet, so a wave's first kept onset starts its line without
            // drawing a segment.
            QPoint last(-1, -1);
            for (const auto& [line, frame] : w.onsets) {
                // Onsets outside the map's lines or frames are skipped, and the line joins the
                // kept onsets on either side of them.
                if (line < 1 || line > layout.rows || frame < first || frame > d.stopTrackNr)
                    continue;
                // Each onset is placed at the centre of its map cell.
                const QPoint p(layout.CellLeft(frame - first) + int(layout.cw / 2),
                               layout.RowTop(line) + int(layout.rh / 2));
                if (last.x() >= 0)
                    g.DrawLine(last.x(), last.y(), p.x(), p.y());
                last = p;
            }
            // The wave's label, "w" and its number, goes beside its last drawn onset. A wave with
            // no onsets in range gets no label.
            if (last.x() >= 0)
                g.DrawString(QStringLiteral("w") + Str(w.number), last.x() + 4, last.y() + 4);
        }
        // The 2 px pen is set back to 1 px before the range text and the axis are drawn.
        g.PenWidth = g.PenHeight = 1;
        g.ForeColor = kBlack;
        g.DrawString(QStringLiteral("range %1 .. %2").arg(range.min).arg(range.max), kOrgX, 15);
        DotTraces::Scales s;
        const DotTraces::Geometry geo = traceGeometry(first, last, height, rows, &s);
        timeAxis(g, geo, s, first, height, d.fps);
    };
    return f;
}

Figure markerBand(const DataFiles::TrackedData& d, const std::vector<int32_t>& missing)
{
    const int height = 160;
    Figure f;
    f.name = QStringLiteral("marker");
    f.title = QStringLiteral("Marker band (light marker counts; red: the flashes' onsets)");
    f.width = kWidth;
    f.height = height;
    const DataFiles::TrackedData* data = &d;
    // The flash frames are worked out once, when the figure is made, and copied into the closure.
    const std::vector<int32_t> flashes = flashFrames(d, missing);
    f.draw = [data, height, flashes](Graphics& g) {
        const DataFiles::TrackedData& d = *data;
        clear(g, kWidth, height);
        const int32_t first = d.startTrackNr, last = d.stopTrackNr;
        // syncCounts[r] belongs to frame first + r, and the table is indexed by frame number.
        Table1<int32_t> sync(std::max(last, 1));
        for (size_t r = 0; r < d.syncCounts.size(); ++r)
            sync.set(first + int32_t(r), d.syncCounts[r]);
        DotTraces::Scales s;
        const DotTraces::Geometry geo = traceGeometry(first, last, height, 0, &s);
        g.ForeColor = kBlack;
        DotTraces::DrawLedRow(g, geo, sync, first, last, 0, 1.0, 1.0, 10, kOrgY + 50, kOrgY + 30);
        // Each flash's first lit frame, the frame the sync times it by, under the band.
        g.ForeColor = kRed;
        // Flashes outside the run are not marked. Each mark is a short red tick below the band.
        for (int32_t frame : flashes)
            if (frame >= first && frame <= last)
                g.DrawLine(geo.axisX(frame), kOrgY + 56, geo.axisX(frame), kOrgY + 70);
        g.ForeColor = kBlack;
        timeAxis(g, geo, s, first, height, d.fps);
    };
    return f;
}

Figure syncResiduals(const SyncResiduals& r)
{
    const int height = 220;
    Figure f;
    f.name = QStringLiteral("sync");
    // This reads the first and last flash, so `flashes` must not be empty. figuresOf only calls
    // this when it holds at least one flash.
    f.title = QStringLiteral("Sync residual of each matched flash (recording time less the fit's) against video time "
                             "%1 s to %2 s; dashed: the fit's residual bound, %3 ms either way; red: left out of the fit")
                  .arg(Str(r.flashes.front().timeS), Str(r.flashes.back().timeS), Str(r.boundMs));
    f.width = kWidth;
    f.height = height;
    // The fit dialog's own plot, from the numbers as the JSON holds them.
    RecordingSync::SyncResult result;
    // Milliseconds go back to the seconds PlotResiduals expects: a bound of 25 ms becomes 0.025.
    result.fit.residualBound = r.boundMs / 1000.0;
    result.fit.frameInterval = r.frameInterval;
    for (const SyncResiduals::Flash& flash : r.flashes) {
        RecordingSync::MatchedPair p;
        p.videoTime = flash.timeS;
        p.residual = flash.residualMs / 1000.0;
        p.leftOut = flash.leftOut;
        result.pairs.push_back(p);
    }
    f.draw = [result](Graphics& g) { RecordingSync::PlotResiduals(g, result); };
    return f;
}

Figure timeline(const FrameTimeline& t)
{
    const int height = 120;
    Figure f;
    f.name = QStringLiteral("frames");
    f.title = t.lost.empty() ? QStringLiteral("Frames missing (black) and damaged (orange)")
                             : QStringLiteral("Frames missing (black) and damaged (orange); red: frames the camera "
                                              "lost before encoding, between the file's frames");
    f.width = kWidth;
    f.height = height;
    f.draw = [t, height](Graphics& g) {
        clear(g, kWidth, height);
        DotTraces::Scales s;
        const DotTraces::Geometry geo = traceGeometry(t.first, t.last, height, 0, &s);
        // The frame band runs from y = 20 to y = 50.
        const int top = 20, bottom = 50;
        g.DrawRect(kOrgX, top, s.canvasSizeX + 1, bottom - top);
        // Each frame over the columns it covers, at least one pixel wide.
        const auto mark = [&](const std::vector<int32_t>& frames, Color c) {
            g.ForeColor = c;
            for (int32_t fr : frames) {
                if (fr < t.first || fr > t.last)
                    continue;
                // Each frame fills from its own x to the next frame's x, and at least one pixel
                // even when frames are narrower than that.
                const int x0 = geo.axisX(fr), x1 = std::max(geo.axisX(fr + 1), x0 + 1);
                g.FillRect(x0, top + 1, x1 - x0, bottom - top - 2);
            }
        };
        // Damaged frames are drawn first and missing frames after them, so a frame listed as both
        // shows black.
        mark(t.damaged, RGB(255, 140, 0));
        mark(t.missing, kBlack);
        // A camera's lost frames have no place in the file: a mark where the file's frame
        // `after` ends and the next begins, with their count.
        g.ForeColor = kRed;
        for (const LostRun& run : t.lost) {
            // A run after the last frame has no next file frame to sit before, so it is skipped.
            if (run.after < t.first || run.after >= t.last)
                continue;
            // The red bar sits where frame after+1 begins: a run with after 10 and count 3 is
            // drawn at axisX(11) and labelled "3".
            const int x = geo.axisX(run.after + 1);
            g.FillRect(x - 1, top - 6, 3, bottom - top + 12);
            g.DrawString(QString::number(run.count), x + 3, top - 8);
        }
        g.ForeColor = kBlack;
        timeAxis(g, geo, s, t.first, height, t.fps);
    };
    return f;
}

} // namespace

std::vector<int32_t> flashFrames(const DataFiles::TrackedData& d, const std::vector<int32_t>& missing)
{
    // Only frame positions are wanted, so every time is 0.
    RecordingSync::MarkerSignal signal;
    signal.firstFrame = d.startTrackNr;
    signal.counts = d.syncCounts;
    // Only the frames count here, not their times.
    signal.times.assign(signal.counts.size(), 0.0);
    signal.missing.assign(signal.counts.size(), false);
    // Missing frames outside the run are ignored. With the run starting at 10, frame 12 marks
    // index 2.
    for (int32_t frame : missing)
        if (frame >= d.startTrackNr && size_t(frame - d.startTrackNr) < signal.missing.size())
            signal.missing[size_t(frame - d.startTrackNr)] = true;
    std::vector<int32_t> out;
    for (const RecordingSync::FlashOnset& o : RecordingSync::FlashOnsets(signal))
        out.push_back(o.frame);
    return out;
}

SyncResiduals residualsOf(const RecordingFit& fit)
{
    SyncResiduals r;
    // A fit that is not valid gives no flashes, so figuresOf draws no sync figure for it.
    if (!fit.valid)
        return r;
    // The JSON's units, by the JSON's own arithmetic.
    for (const RecordingFit::Residual& p : fit.residuals)
        r.flashes.push_back({p.videoTime, p.residual * 1000.0, p.leftOut});
    // A bound that is zero or less is reported as 0, meaning none was given.
    r.boundMs = fit.residualBound > 0 ? fit.residualBound * 1000.0 : 0.0;
    return r;
}

std::vector<Figure> figuresOf(const std::vector<const DataFiles::TrackedData*>& data,
                              const std::vector<WaveFront>& fronts, const FrameTimeline& frames,
                              const SyncResiduals& sync)
{
    std::vector<Figure> out;
    // Figures are added in this order: dot or area traces for each data set, then border traces
    // and map pairs, then the marker band, then the sync residuals, then the timeline.
    for (const DataFiles::TrackedData* d : data)
        if (d && (d->kind == DataFiles::Kind::Dot || d->kind == DataFiles::Kind::Area) && d->frameCount() > 0
            && d->itemCount > 0)
            out.push_back(dotTraces(*d));
    for (const DataFiles::TrackedData* d : data)
        if (d && d->kind == DataFiles::Kind::Border && d->frameCount() > 0 && d->stepCount > 0) {
            out.push_back(borderTraces(*d));
            out.push_back(borderMap(*d, fronts));
        }
    for (const DataFiles::TrackedData* d : data)
        if (d && d->syncData && d->frameCount() > 0 && d->syncCounts.size() == size_t(d->frameCount())) {
            out.push_back(markerBand(*d, frames.missing));
            break;
        }
    if (!sync.flashes.empty())
        out.push_back(syncResiduals(sync));
    // A timeline needs frames numbered from 1 and a last frame not before the first.
    if (frames.last >= frames.first && frames.first > 0)
        out.push_back(timeline(frames));
    return out;
}

QImage pictureOf(const Figure& f)
{
    // Sizes are floored at 1 px, so a zero-sized figure still gives a valid image.
    QImage image(std::max(f.width, 1), std::max(f.height, 1), QImage::Format_RGB32);
    image.fill(Qt::white);
    Graphics g(&image);
    f.draw(g);
    return image;
}

QByteArray svgOf(const Figure& f)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator svg;
    svg.setOutputDevice(&buffer);
    svg.setSize(QSize(f.width, f.height));
    svg.setViewBox(QRect(0, 0, f.width, f.height));
    svg.setResolution(72);
    svg.setTitle(f.title);
    svg.setDescription(QStringLiteral("Tolvane"));
    // The raster image is still created because Graphics needs a backing image. setVector sends
    // the drawing to the SVG painter instead.
    QImage image(std::max(f.width, 1), std::max(f.height, 1), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter;
    // If the painter cannot start on the generator, the result is empty bytes.
    if (!painter.begin(&svg))
        return QByteArray();
    Graphics g(&image);
    g.setVector(&painter);
    f.draw(g);
    // The vector painter is detached from the Graphics before it ends, so nothing draws through an
    // ended painter.
    g.setVector(nullptr);
    painter.end();
    return bytes;
}

QImage thumbnailOf(const Figure& f, int width)
{
    // The figure is drawn at full size first and then scaled, so the thumbnail shows the same
    // drawing as the full picture.
    return pictureOf(f).scaledToWidth(std::max(width, 1), Qt::SmoothTransformation);
}

QByteArray pngOf(const QImage& picture)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return bytes;
}

std::vector<int32_t> framesOfRanges(const QString& ranges)
{
    std::vector<int32_t> out;
    // Parts are separated by spaces, and each part is "a" or "a-b". "21-23 31" gives 21, 22, 23,
    // 31.
    for (const QString& part : ranges.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        bool okA = false, okB = true;
        const int32_t a = part.section(QLatin1Char('-'), 0, 0).toInt(&okA);
        const int32_t b = part.contains(QLatin1Char('-')) ? part.section(QLatin1Char('-'), 1, 1).toInt(&okB) : a;
        // One bad part empties the whole result: a number that does not parse, a range that runs
        // backwards, or a frame below 1 (as in "0").
        if (!okA || !okB || b < a || a < 1)
            return {};
        // The 64-bit counter cannot overflow when b is the largest int32. The list stops growing
        // at ten million frames.
        for (int64_t f = a; f <= b && out.size() < 10'000'000; ++f)
            out.push_back(int32_t(f));
    }
    return out;
}

} // namespace ReportFigures
