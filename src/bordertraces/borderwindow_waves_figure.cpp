// The waves view's figure: the displacement map with the waves' onset fronts over it, the
// trace of the line chosen with its events, their axes and key; a click on the map picks a
// wave and a line; the figure saved as a picture or printed.
#include "bordertraces/borderwindow_waves.h"
#include "bordertraces/borderwindow_waves_parts.h"

#include "analysis/border_traces.h"
#include "platform/atomicsave.h"
#include "platform/canvas.h"
#include "platform/graphics.h"
#include "platform/numbers.h"
#include "platform/plotexport.h"
#include "platform/plottarget.h"
#include "platform/services.h"
#include "state/init.h"

#include <QFileInfo>
#include <QImageWriter>
#include <QPageLayout>
#include <QPrinter>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace {

// Colours of the fronts: a wave toward the last line, toward the first, one whose lines
// all start at once; a stationary contraction.
constexpr Color kTowardLast = RGB(220, 30, 30);
// Front colours as drawn on the map; kNoDirection and kStationary are chosen per wave in drawMap,
// while kTowardLast and kTowardFirst also give the key its first two swatches.
constexpr Color kTowardFirst = RGB(30, 90, 230);
constexpr Color kNoDirection = RGB(0, 160, 0);
constexpr Color kStationary = RGB(255, 150, 0);
// Marks on the trace: a green tick at each onset, a filled red dot at each peak and a blue tick at
// each end, so the peak and end marks share the colours of the two front directions.
constexpr Color kOnset = RGB(0, 150, 0);
constexpr Color kPeak = RGB(220, 30, 30);
constexpr Color kEnd = RGB(30, 90, 230);

// A tick step of about `pixels` apart for `span` seconds over `width` pixels.
double tickStep(double span, int32_t width, int32_t pixels)
{
    // Returns the first step whose ticks lie at least `pixels` apart: for 60 s over 684 pixels and
    // 70 pixels, 5 s gives 57 pixels and 10 s gives 114, so 10. With no width, or a span too long
    // for every step, the last step, 7200, is returned.
    static const double steps[] = {0.1, 0.2, 0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200};
    for (double s : steps)
        if (width > 0 && s / span * width >= pixels)
            return s;
    return steps[std::size(steps) - 1];
}

} // namespace

using BorderWavesParts::kCaution;
using BorderWavesParts::number;

// Fixed positions on the 760 by 640 figure: the map is 684 wide and 360 high from (56, 52); the
// trace starts at 52 + 360 + 44 = 456 and is 640 - 456 - 58 = 126 high, sharing the map's x range
// so one time axis fits both.
BorderWavesView::Layout BorderWavesView::layout() const
{
    Layout l;
    l.mapLeft = 56;
    l.mapTop = 52;
    l.mapWidth = kCanvasWidth - l.mapLeft - 20;
    l.mapHeight = 360;
    l.traceTop = l.mapTop + l.mapHeight + 44;
    l.traceHeight = kCanvasHeight - l.traceTop - 58;
    return l;
}

int32_t BorderWavesView::xOfTime(double t) const
{
    const Layout l = layout();
    // With fewer than two times there is no span to divide by, so every time falls at the map's
    // left edge.
    if (!m_lines || m_lines->series.times.size() < 2)
        return l.mapLeft;
    const double t0 = m_lines->series.times.front(), t1 = m_lines->series.times.back();
    // Maps the first time to mapLeft and the last to mapLeft + 683, adding a half before Int: over
    // 0 to 100 s, t = 50 gives 56 + Int(342) = 398.
    return l.mapLeft + Int((t - t0) / (t1 - t0) * (l.mapWidth - 1) + 0.5);
}

int32_t BorderWavesView::yOfLine(int32_t line) const
{
    const Layout l = layout();
    const int32_t lines = m_lines ? std::max<int32_t>(int32_t(m_lines->series.values.size()), 1) : 1;
    return l.mapTop + Int((line - 0.5) * l.mapHeight / lines);
}

void BorderWavesView::PlotWaves()
{
    // PlotTarget tells whether drawing goes to the window's canvas or to an export surface; on the
    // canvas only a repaint is asked for, and none while the canvas is already painting.
    PlotTarget t(m_canvas);
    if (t.isCanvas()) {
        if (!m_canvas->isPainting())
            m_canvas->Refresh(true);
        return;
    }
    if (t.isValid())
        draw(t.graphics());
}

QImage BorderWavesView::PlotPicture()
{
    // Renders the same drawing at the figure's fixed size into an image, PlotWaves then finding a
    // redirected target and drawing through draw.
    return PlotExport::drawPicture(kCanvasWidth, kCanvasHeight, [this] { PlotWaves(); });
}

void BorderWavesView::draw(Graphics& g)
{
    g.ForeColor = RGB(255, 255, 255);
    g.PenWidth = 1;
    g.FillRect(0, 0, kCanvasWidth, kCanvasHeight);
    g.ForeColor = RGB(0, 0, 0);
    g.TextSize = 13;
    // Without lines only the reason is drawn, or a default sentence when m_problem is empty.
    if (!m_lines) {
        g.DrawString(m_problem.isEmpty() ? QStringLiteral("There are no border data.") : m_problem, 20, 40);
        return;
    }
    const Layout l = layout();
    int32_t waves = 0, stationary = 0;
    for (const Waves::Wave& w : m_result.waves)
        (w.stationary ? stationary : waves) += 1;
    g.DrawString(QStringLiteral("Waves on the D-map: %1 (%2)").arg(m_lines->quantity, m_lines->unit), 10, 18);
    g.TextSize = 11;
    QString summary = QStringLiteral("%1 waves, %2 stationary").arg(waves).arg(stationary);
    // The first rhythm entry supplies the summary's rate and dominant frequency; a value that is
    // not finite is left out, and a missing interval SD shows as a dash.
    if (!m_result.rhythm.empty()) {
        const Waves::Rhythm& all = m_result.rhythm.front();
        if (std::isfinite(all.frequencyPerMin))
            summary += QStringLiteral(";  %1 /min (SD %2 s)")
                           .arg(number(all.frequencyPerMin, 2),
                                std::isfinite(all.intervalSdS) ? number(all.intervalSdS, 2) : QStringLiteral("-"));
        if (std::isfinite(all.dominantHz))
            summary += QStringLiteral(";  dominant %1 Hz, %2 % of power").arg(number(all.dominantHz, 3),
                                                                              number(all.powerShare * 100, 0));
    }
    g.DrawString(summary, 10, 36);
    drawMap(g, l);
    drawTrace(g, l);
    drawTimeAxis(g, l, l.traceTop + l.traceHeight);
    // The key.
    const int32_t y = kCanvasHeight - 12;
    int32_t x = 10;
    // Each key entry draws a 14-pixel swatch and its text, then moves x past the text plus 14
    // pixels, so entries follow one another at their own widths.
    const auto key = [&](Color c, const QString& text) {
        g.ForeColor = c;
        g.PenWidth = 3;
        g.DrawLine(x, y - 4, x + 14, y - 4);
        g.PenWidth = 1;
        g.ForeColor = RGB(0, 0, 0);
        g.DrawString(text, x + 18, y);
        x += 18 + int32_t(g.StringWidth(text)) + 14;
    };
    key(kTowardLast, QStringLiteral("front toward last line"));
    key(kTowardFirst, QStringLiteral("toward first line"));
    key(kStationary, QStringLiteral("stationary"));
    key(kOnset, QStringLiteral("onset"));
    key(kPeak, QStringLiteral("peak"));
    key(kEnd, QStringLiteral("end"));
}

void BorderWavesView::drawMap(Graphics& g, const Layout& l)
{
    const Waves::Series& s = m_lines->series;
    const int32_t lines = int32_t(s.values.size());
    const size_t frames = s.times.size();
    // The map image is built only while m_map is null and is drawn from the cache otherwise, so a
    // redraw does not walk every frame again.
    if (m_map.isNull() && lines > 0 && frames > 0) {
        // One pixel column per map column, each the lowest value of the frames it covers,
        // so a contraction shorter than a column still shows.
        m_low = std::numeric_limits<double>::infinity();
        // The grey range spans every finite value of every line, so rows stay comparable with one
        // another.
        m_high = -m_low;
        for (const auto& v : s.values)
            for (double x : v)
                if (std::isfinite(x)) {
                    m_low = std::min(m_low, x);
                    m_high = std::max(m_high, x);
                }
        // One image row per line and one column per map pixel; DrawPicture stretches the rows to
        // the map's 360-pixel height.
        m_map = QImage(l.mapWidth, lines, QImage::Format_ARGB32);
        for (int32_t c = 0; c < l.mapWidth; ++c) {
            // Column c covers frames k0 to k1 - 1: with 2000 frames over 684 columns, column 0
            // takes frames 0 and 1. When there are fewer frames than columns, k1 is at least k0 +
            // 1, so each column still takes one frame and frames repeat across columns.
            const size_t k0 = size_t(double(c) * double(frames) / l.mapWidth);
            const size_t k1 = std::max(k0 + 1, size_t(double(c + 1) * double(frames) / l.mapWidth));
            for (int32_t i = 0; i < lines; ++i) {
                double low = std::numeric_limits<double>::infinity();
                for (size_t k = k0; k < std::min(k1, frames); ++k)
                    if (std::isfinite(s.values[size_t(i)][k]))
                        low = std::min(low, s.values[size_t(i)][k]);
                // A cell with no finite value in its frames is painted in the map's gap colour
                // rather than in grey.
                QRgb colour = BorderTraces::kMapGapColour;
                if (std::isfinite(low)) {
                    // The lowest value is black and the highest white; a map whose values are all
                    // equal is drawn mid-grey to avoid dividing by zero.
                    const int grey =
                        m_high > m_low ? std::clamp(Int((low - m_low) / (m_high - m_low) * 255), 0, 255) : 128;
                    colour = qRgb(grey, grey, grey);
                }
                m_map.setPixel(c, i, colour);
            }
        }
    }
    if (!m_map.isNull())
        g.DrawPicture(m_map, l.mapLeft, l.mapTop, l.mapWidth, l.mapHeight, 0, 0, m_map.width(), m_map.height());
    g.ForeColor = RGB(0, 0, 0);
    g.PenWidth = 1;
    g.DrawRect(l.mapLeft - 1, l.mapTop - 1, l.mapWidth + 2, l.mapHeight + 2);
    // Line numbers on the left, as many as stand apart.
    g.TextSize = 10;
    const int32_t step = std::max(1, Int(std::ceil(14.0 * lines / std::max(l.mapHeight, 1))));
    for (int32_t i = 1; i <= lines; i += step) {
        const QString label = Str(i);
        g.DrawString(label, l.mapLeft - 6 - int32_t(g.StringWidth(label)), yOfLine(i) + 4);
    }
    g.DrawStringUpwards(QStringLiteral("line"), 12, l.mapTop + l.mapHeight / 2, true);

    // The fronts: each wave's onsets joined line by line; the selected one thicker.
    for (const Waves::Wave& w : m_result.waves) {
        // A wave can hold several events on one line; only the earliest onset of each line is kept
        // for its front.
        std::vector<std::pair<int32_t, double>> onsets;   // line, earliest onset
        for (int32_t e : w.events) {
            const Waves::Event& ev = m_result.events[size_t(e)];
            auto it = std::find_if(onsets.begin(), onsets.end(), [&](const auto& o) { return o.first == ev.line; });
            if (it == onsets.end())
                onsets.emplace_back(ev.line, ev.onsetS);
            else
                it->second = std::min(it->second, ev.onsetS);
        }
        // Sorting by line, then by time, lets the loop below join neighbouring lines in order.
        std::sort(onsets.begin(), onsets.end());
        const bool chosen = w.number == m_selectedWave;
        if (w.stationary) {
            g.ForeColor = kStationary;
            g.PenWidth = chosen ? 3 : 2;
            // A stationary contraction is boxed over the span of its lines at its start time, with
            // no front drawn for it.
            const int32_t top = yOfLine(w.lines.front()) - 6, bottom = yOfLine(w.lines.back()) + 6;
            const int32_t x = xOfTime(w.startS);
            g.DrawRect(x - 5, top, 11, bottom - top + 1);
            continue;
        }
        g.ForeColor = w.direction > 0 ? kTowardLast : w.direction < 0 ? kTowardFirst : kNoDirection;
        g.PenWidth = chosen ? 4 : 2;
        for (size_t i = 0; i < onsets.size(); ++i) {
            const int32_t x = xOfTime(onsets[i].second), y = yOfLine(onsets[i].first);
            // Only lines that follow one another are joined; after a gap in the lines the onset is
            // drawn as a lone point, so a front does not bridge lines where the wave was not
            // found.
            if (i > 0 && onsets[i].first == onsets[i - 1].first + 1)
                g.DrawLine(xOfTime(onsets[i - 1].second), yOfLine(onsets[i - 1].first), x, y);
            else
                g.DrawLine(x, y, x, y);
        }
        if (chosen) {
            g.TextSize = 11;
            g.ForeColor = RGB(0, 0, 0);
            // Only the selected wave gets its number, written at the top of the map beside its
            // start.
            g.DrawString(Str(w.number), xOfTime(w.startS) + 4, l.mapTop + 12);
        }
    }
    // The line whose trace is drawn below.
    g.PenWidth = 1;
    // Short marks on both sides of the map show which line's trace is drawn below.
    g.ForeColor = RGB(255, 200, 0);
    const int32_t y = yOfLine(m_line);
    g.DrawLine(l.mapLeft + l.mapWidth + 2, y, l.mapLeft + l.mapWidth + 10, y);
    g.DrawLine(l.mapLeft - 10, y, l.mapLeft - 2, y);
    g.ForeColor = RGB(0, 0, 0);
    drawTimeAxis(g, l, l.mapTop + l.mapHeight);
}

void BorderWavesView::drawTrace(Graphics& g, const Layout& l)
{
    const Waves::Series& s = m_lines->series;
    // A trace line outside 1 to the number of lines draws nothing, not even the frame.
    if (m_line < 1 || size_t(m_line) > s.values.size())
        return;
    const std::vector<double>& v = s.values[size_t(m_line - 1)];
    // The smoothing and baseline use the fields' current values, not those m_result was found
    // with, so the grey baseline follows the fields before Find waves is pressed.
    const Waves::Params p = params();
    const std::vector<double> smooth = Waves::Smooth(s.times, v, p.smoothingS);
    const std::vector<double> base = Waves::Baseline(s.times, smooth, p.baselineS, p.baselineWholeRecord);
    // The vertical range comes from the raw values of this line alone.
    double low = std::numeric_limits<double>::infinity(), high = -low;
    for (double x : v)
        if (std::isfinite(x)) {
            low = std::min(low, x);
            high = std::max(high, x);
        }
    g.ForeColor = RGB(0, 0, 0);
    g.PenWidth = 1;
    g.TextSize = 11;
    g.DrawString(QStringLiteral("Line %1 at %2 %3: %4 (%3)")
                     .arg(m_line)
                     .arg(number(s.positions[size_t(m_line - 1)], 2), m_lines->unit, m_lines->quantity),
                 l.mapLeft, l.traceTop - 8);
    g.DrawRect(l.mapLeft - 1, l.traceTop - 1, l.mapWidth + 2, l.traceHeight + 2);
    // A line with no finite value keeps its title and frame but gets no curve or events.
    if (!std::isfinite(low))
        return;
    // A flat line gets a span of 1 so that yOf does not divide by zero.
    if (!(high > low))
        high = low + 1;
    // Puts high at traceTop and low at traceTop + 125 for the trace's 126-pixel height.
    const auto yOf = [&](double x) { return l.traceTop + Int((high - x) / (high - low) * (l.traceHeight - 1) + 0.5); };
    g.TextSize = 10;
    for (double x : {low, high}) {
        const QString label = number(x, 2);
        g.DrawString(label, l.mapLeft - 6 - int32_t(g.StringWidth(label)), yOf(x) + 4);
    }
    // Each pixel column from the lowest to the highest value of its frames, joined.
    const size_t frames = s.times.size();
    // Each pixel column draws a vertical bar from its frames' lowest to highest value, so spikes
    // shorter than a column stay visible; a column with no finite value ends the curve, and it
    // starts again after the gap.
    const auto column = [&](const std::vector<double>& values, Color colour) {
        g.ForeColor = colour;
        int32_t lastY = -1;
        for (int32_t c = 0; c < l.mapWidth; ++c) {
            const size_t k0 = size_t(double(c) * double(frames) / l.mapWidth);
            const size_t k1 = std::max(k0 + 1, size_t(double(c + 1) * double(frames) / l.mapWidth));
            double lo = std::numeric_limits<double>::infinity(), hi = -lo;
            for (size_t k = k0; k < std::min(k1, frames); ++k)
                if (std::isfinite(values[k])) {
                    lo = std::min(lo, values[k]);
                    hi = std::max(hi, values[k]);
                }
            if (!std::isfinite(lo)) {
                lastY = -1;
                continue;
            }
            const int32_t x = l.mapLeft + c, y0 = yOf(hi), y1 = yOf(lo);
            if (lastY >= 0)
                g.DrawLine(x - 1, lastY, x, std::clamp(lastY, y0, y1));
            g.DrawLine(x, y0, x, y1);
            lastY = yOf((lo + hi) / 2);
        }
    };
    // The baseline is drawn first so the black trace lies over it.
    column(base, RGB(170, 170, 170));
    column(v, RGB(0, 0, 0));
    for (const Waves::Event& e : m_result.events) {
        if (e.line != m_line)
            continue;
        // The test on m_selectedWave keeps events whose wave is 0 from being drawn thick when no
        // wave is selected.
        const bool chosen = e.wave == m_selectedWave && m_selectedWave > 0;
        g.PenWidth = chosen ? 2 : 1;
        g.ForeColor = kOnset;
        g.DrawLine(xOfTime(e.onsetS), yOf(e.edd) - 8, xOfTime(e.onsetS), yOf(e.edd) + 8);
        g.ForeColor = kEnd;
        // smooth is indexed from the series' first frame, so the end's frame number is shifted by
        // firstFrame to find its value.
        const double endValue = smooth[size_t(e.endFrame - s.firstFrame)];
        g.DrawLine(xOfTime(e.endS), yOf(endValue) - 8, xOfTime(e.endS), yOf(endValue) + 8);
        g.ForeColor = kPeak;
        g.FillOval(xOfTime(e.peakS) - 3, yOf(e.esd) - 3, 7, 7);
    }
    g.PenWidth = 1;
    g.ForeColor = RGB(0, 0, 0);
}

void BorderWavesView::drawTimeAxis(Graphics& g, const Layout& l, int32_t y)
{
    const Waves::Series& s = m_lines->series;
    if (s.times.size() < 2)
        return;
    const double t0 = s.times.front(), t1 = s.times.back();
    // Ticks are about 70 pixels apart over the map's width.
    const double step = tickStep(t1 - t0, l.mapWidth, 70);
    g.ForeColor = RGB(0, 0, 0);
    g.PenWidth = 1;
    g.TextSize = 10;
    // Starts at the first multiple of step at or after t0: t0 = 3.2 with step 10 gives ceil(0.32)
    // * 10 = 10. The 1e-9 margins keep ticks that land on t0 or t1 despite rounding.
    for (double t = std::ceil(t0 / step - 1e-9) * step; t <= t1 + 1e-9; t += step) {
        const int32_t x = xOfTime(t);
        g.DrawLine(x, y + 1, x, y + 5);
        // Labels are rounded to one decimal, matching the smallest step of 0.1 s.
        const QString label = Str(std::round(t * 10) / 10);
        g.DrawString(label, x - int32_t(g.StringWidth(label) / 2), y + 17);
    }
    g.DrawString(QStringLiteral("s"), l.mapLeft + l.mapWidth + 4, y + 17);
}

bool BorderWavesView::canvasClicked(int32_t x, int32_t y)
{
    const Layout l = layout();
    // Clicks outside the map, or with no data, are left to others by returning false.
    if (!m_lines || x < l.mapLeft || x >= l.mapLeft + l.mapWidth || y < l.mapTop || y >= l.mapTop + l.mapHeight)
        return false;
    const int32_t lines = int32_t(m_lines->series.values.size());
    // Rows are found by integer division: with 12 lines, y = 52 + 95 gives 1 + 95 * 12 / 360 = 4.
    // The clamp keeps the result between 1 and the number of lines.
    const int32_t line = std::clamp(1 + (y - l.mapTop) * lines / std::max(l.mapHeight, 1), 1, lines);
    // The event of that line whose onset lies nearest the click, within a few pixels.
    int32_t best = -1, bestDistance = 8;
    for (size_t i = 0; i < m_result.events.size(); ++i) {
        const Waves::Event& e = m_result.events[i];
        // Events on the clicked line and its two neighbours are weighed, vertical distance
        // counting half; only one nearer than 8 wins.
        if (std::abs(e.line - line) > 1)
            continue;
        const int32_t d = std::abs(xOfTime(e.onsetS) - x) + std::abs(yOfLine(e.line) - y) / 2;
        if (d < bestDistance) {
            bestDistance = d;
            best = int32_t(i);
        }
    }
    // A hit selects the event's wave and shows its line; a miss only moves the trace to the
    // clicked line, leaving the selection as it was.
    if (best >= 0) {
        selectWave(m_result.events[size_t(best)].wave);
        setTraceLine(m_result.events[size_t(best)].line);
    } else {
        setTraceLine(line);
    }
    return true;
}

void BorderWavesView::savePicture()
{
    if (!m_lines) {
        services().MsgBox(m_problem);
        return;
    }
    // Named after the video, as the other exports are.
    const QString video = QFileInfo(Init::MovieFileName).completeBaseName();
    // The default name is the video's base name followed by ".waves.png", or "waves.png" with no
    // video.
    const QString path = services().GetPictureFile({QStringLiteral("png"), QStringLiteral("pdf"), QStringLiteral("svg")},
                                                   (video.isEmpty() ? QString() : video + QLatin1Char('.'))
                                                       + QStringLiteral("waves.png"));
    if (path.isEmpty())
        return;
    // The suffix chooses the writer: pdf and svg are drawn as vectors, and any other suffix is
    // written as PNG.
    const QString kind = QFileInfo(path).suffix().toLower();
    QString message;
    const bool written = AtomicSave::save(
        path,
        [&](QIODevice& device) {
            const auto plot = [this] { PlotWaves(); };
            if (kind == QLatin1String("pdf"))
                return PlotExport::writePdf(device, kCanvasWidth, kCanvasHeight, plot);
            if (kind == QLatin1String("svg"))
                return PlotExport::writeSvg(device, kCanvasWidth, kCanvasHeight, plot);
            QImageWriter writer(&device, "png");
            // PNG is the 760 by 640 bitmap of PlotPicture; AtomicSave reports a failed write
            // through message.
            return writer.write(PlotPicture());
        },
        &message);
    if (!written)
        services().MsgBox(message, kCaution);
}

void BorderWavesView::print()
{
    if (!m_lines) {
        services().MsgBox(m_problem);
        return;
    }
    // Starts from the default printer's page in landscape, which suits the figure being wider than
    // it is high; a cancelled dialog returns no printer and nothing is printed.
    QPageLayout layout = QPrinter().pageLayout();
    layout.setOrientation(QPageLayout::Landscape);
    if (std::unique_ptr<QPrinter> printer = services().OpenPrinterDialog(layout))
        PlotExport::printPlot(*printer, kCanvasWidth, kCanvasHeight, [this] { PlotWaves(); });
}
