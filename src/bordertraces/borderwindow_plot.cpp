// The border window's plots: the traces page, the displacement map, and what both draw
// (time axis, calibration bar, marker row, marks, header). Each routine draws into the
// PlotTarget it takes on the canvas, so an export or a print gets the same drawing; the
// geometry always comes from the canvas's size.
#include "bordertraces/borderwindow.h"

#include "analysis/border_traces.h"
#include "analysis/dot_traces.h"
#include "platform/frametime.h"
#include "platform/numbers.h"
#include "run/items_view.h"
#include "state/init.h"

#include <QComboBox>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr Color kBlack = RGB(0, 0, 0);
constexpr Color kRed = RGB(255, 0, 0);
constexpr Color kBlue = RGB(0, 0, 255);
constexpr Color kGrey = RGB(100, 100, 100);

// Coordinates near a saturated value (a zoom or scroll typed far out) must not overflow
// when a label is set beside them.
int32_t sat(int64_t v)
{
    return static_cast<int32_t>(
        std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Clears the window's B when a plot routine returns: no routine keeps a surface.
struct SurfaceScope {
    Graphics*& b;
    SurfaceScope(Graphics*& field, Graphics& g) : b(field) { b = &g; }
    ~SurfaceScope() { b = nullptr; }
};

QString printDate()
{
    return QLocale().toString(Init::CurrentDate.date(), QLocale::ShortFormat);
}

} // namespace

// ---------------------------------------------------------------------------------------
// Geometry

int BorderWindow::canvasWidth() const
{
    const Canvas* c = borderCanvas();
    return c ? c->image().width() : 790;
}

int BorderWindow::canvasHeight() const
{
    const Canvas* c = borderCanvas();
    return c ? c->image().height() : 650;
}

BorderTraces::Margins BorderWindow::margins() const
{
    return BorderTraces::Margins{OrgX, OrgY, EndX, EndY};
}

BorderTraces::Geometry BorderWindow::geometry() const
{
    BorderTraces::Geometry g;
    g.orgX = OrgX;
    g.orgY = OrgY;
    g.canvasSizeX = CanvasSizeX;
    g.traceScaleX = TraceScaleX;
    g.traceScaleY = TraceScaleY;
    g.zoomX = ZoomX;
    g.zoomY = ZoomY;
    g.offsetX = OffsetX;
    g.offsetY = OffsetY;
    g.begin = Init::BorderTraceBeginFrame;
    return g;
}

bool BorderWindow::calibrated()
{
    return Init::Calibrated && Init::CalibPixels > 0 && Init::CalibMillimeters > 0;
}

void BorderWindow::CalcBorderScales()
{
    const BorderTraces::Scales s =
        BorderTraces::CalcScales(Init::BorderTraceBeginFrame, Init::BorderTraceWindowFrame, Init::TotalNrFrames,
                                 canvasWidth(), canvasHeight(), margins(), NrBorderTraces);
    BorderTraceEndFrame = s.endFrame;
    Init::BorderTraceWindowFrame = s.windowFrame;
    CanvasSizeX = s.canvasSizeX;
    TraceScaleX = s.traceScaleX;
    CanvasSizeY = s.canvasSizeY;
    TraceScaleY = s.traceScaleY;
}

int32_t BorderWindow::CalcBaseY(int32_t n)
{
    return geometry().BaseY(n);
}

int32_t BorderWindow::CalcFrameNr(int32_t x)
{
    // Past the plot's ends the pointer names its first or last frame.
    const int32_t first = std::max(Init::BorderTraceBeginFrame, 1);
    Init::CurrFrameNr = std::clamp(geometry().FrameAt(x), first, std::max(first, BorderTraceEndFrame));
    return Init::CurrFrameNr;
}

void BorderWindow::CalcBorderMaxMinValues(int32_t first, int32_t last)
{
    const BorderTraces::Extremes e = BorderTraces::CalcMaxMin(Init::BorderBuf, Init::ScanBorderType, TypeBorder,
                                                              NrBorderTraces, first, last, NotFoundY());
    BuffMaxVal = e.max;
    BuffMinVal = e.min;
}

void BorderWindow::DetermineDmapRange()
{
    // A curved border's range is the data's own: BuffMaxVal and BuffMinVal, which the map
    // has just taken over the frames it shows.
    BorderTraces::GreyRange range{CurrMaxVal, CurrMinVal};
    const ItemsView::DataOnCanvas onCanvas(ItemsView::Data::Borders);
    if (BorderTraces::AutomaticRange(Init::ScanBorderType, TypeBorder, onCanvas.selectionTopInData(),
                                     onCanvas.selectionBottomInData(),
                                     BorderTraces::Extremes{BuffMaxVal, BuffMinVal}, &range)) {
        CurrMaxVal = range.max;
        CurrMinVal = range.min;
    }
}

// ---------------------------------------------------------------------------------------
// Dispatch

bool BorderWindow::HasPlot() const
{
    if (Init::BorderPlotMode == 1)
        return Init::BorderDataAvailable || Init::SyncData;
    if (Init::BorderPlotMode == 2)
        return Init::BorderDataAvailable;
    return false;
}

bool BorderWindow::drawNow(const PlotTarget& t)
{
    Canvas* canvas = borderCanvas();
    if (t.isCanvas() && canvas && !canvas->isPainting()) {
        // On the screen every plot goes through the canvas's paint, which keeps the plot
        // for the cursor to be drawn over.
        canvas->Refresh(true);
        return false;
    }
    return t.isValid();
}

void BorderWindow::BorderCanvas_Paint(Graphics&)
{
    PlotBorderCanvas();
}

void BorderWindow::PlotBorderCanvas()
{
    setWindowTitle(QStringLiteral("Border Window  (#3)      (") + Init::MovieFileName + QStringLiteral(")   (") +
                   Init::BorderFileNameOnDisk + QStringLiteral(")"));
    if (Init::BorderPlotMode == 1) {
        BorderScrollBars(true);
        PlotBorderTraces();
    } else if (Init::BorderPlotMode == 2) {
        BorderScrollBars(false);
        PlotDmap();
    }
}

void BorderWindow::BorderScrollBars(bool visible)
{
    for (const char* name : {"PushZoomX", "PushHZoomMin", "PushHZoomPlus", "HScroll", "PushZoomY", "PushVZoomMin",
                             "PushVZoomPlus", "VScroll", "PushIncAmplf", "PushDecAmplf", "RoundRectangle1"}) {
        if (QWidget* w = control(QString::fromLatin1(name)))
            w->setVisible(visible);
    }
}

QImage BorderWindow::PlotPicture(PlotTarget::Kind kind)
{
    QImage picture = PlotTarget::whitePicture(canvasWidth(), canvasHeight());
    {
        const PlotTarget::Redirect onPicture(picture, kind);
        PlotBorderCanvas();
    }
    return picture;
}

QString BorderWindow::headerText() const
{
    if (UserHeader)
        return UserHeaderString;
    if (Init::ScanBorderType == BorderTraces::OneStraight)
        return QStringLiteral("Border");
    switch (TypeBorder) {
    case BorderTraces::UpperBorder: return QStringLiteral("Upper Border");
    case BorderTraces::LowerBorder: return QStringLiteral("Lower Border");
    case BorderTraces::Diameter: return QStringLiteral("Diameter");
    default: return QString();
    }
}

// ---------------------------------------------------------------------------------------
// Traces page

void BorderWindow::PlotBorderTraces()
{
    PlotTarget t(borderCanvas());
    if (drawNow(t))
        drawTraces(t);
}

void BorderWindow::drawTraces(PlotTarget& t)
{
    Graphics& g = t.graphics();
    const SurfaceScope surface(B, g);
    if (!Init::BorderDataAvailable && !Init::SyncData)
        return;
    CalcBorderScales();
    StartTrace = 1;
    StopTrace = NrBorderTraces;
    if (auto* popup = get<QComboBox>(QStringLiteral("PopupTracingMode")))
        popup->setEnabled(Init::ScanBorderType != BorderTraces::OneStraight);

    g.ForeColor = RGB(255, 255, 255);
    g.PenWidth = 1;
    g.FillRect(0, 0, t.width(), t.height());
    g.TextSize = 11;

    // The marker row's "S" and the selected trace's label are always shown; the other
    // trace labels where they overlap neither, so 720 rows of less than a pixel each do
    // not print 720 numbers over one another.
    // With traces so close that the selected one's label comes up to the "S", the "S"
    // moves up beside the marker row.
    m_labels.clear();
    // The "S" beside the bottom of the staircase's band, above the first row.
    m_markerLetterY = OrgY - 3;
    // Rows closer than a label is high get smaller labels (down to 7), so that each finds
    // room: 44 traces on the canvas all keep their numbers.
    const int32_t spacing = NrBorderTraces >= 2 ? std::abs(CalcBaseY(2) - CalcBaseY(1)) : INT32_MAX;
    m_labelTextSize = 11;
    while (m_labelTextSize > 7 && g.TextHeight() >= spacing)
        g.TextSize = --m_labelTextSize;
    if (CurrTraceNr >= StartTrace && CurrTraceNr <= std::min(StopTrace, BorderTraces::kLastTrace) &&
        CurrTraceNr <= Init::NrBorderSteps && !HiddenBorders(CurrTraceNr)) {
        const QPoint at = traceLabelAt(CurrTraceNr);
        const QRect current = LabelSpace::box(g, Str(CurrTraceNr), at.x(), at.y());
        m_labels.reserve(current);
        m_markerLetterY = LabelSpace::baselineAbove(LabelSpace::box(g, QStringLiteral("S"), OrgX - 18, m_markerLetterY),
                                                    m_markerLetterY, current);
    }
    g.TextSize = 11;
    if (Init::SyncData)
        m_labels.reserve(LabelSpace::box(g, QStringLiteral("S"), OrgX - 18, m_markerLetterY));
    reserveHeaders(g, t, 15);
    keepMarkerBand(LabelSpace::box(g, headerText(), OrgX, 15).bottom(), OrgY);
    m_samples = BorderTraces::DrawnSamples(geometry(), BorderTraceEndFrame, SkipDist);
    m_samplesFresh = true;
    const int32_t last = std::min(StopTrace, BorderTraces::kLastTrace);
    for (int32_t n = StartTrace; n <= last; ++n) {
        if (!HiddenBorders(n))
            PlotOneBorderTrace(g, n, n == CurrTraceNr ? QStringLiteral("Red") : QStringLiteral("Blue"));
    }
    m_samplesFresh = false;

    PlotXscale(g);
    DrawCalibScale(g);
    // The headers in the size their places were kept in, whatever the marks left.
    g.TextSize = 11;
    if (Init::PlotBorderHeader) {
        g.ForeColor = kBlack;
        g.DrawString(headerText(), OrgX, 15);
    }
    if (BorderReferenceTime != 0) {
        g.ForeColor = kGrey;
        const int32_t r = Int(FrameNumberAtTime(BorderReferenceTime, Init::newFPS) - Init::BorderTraceBeginFrame);
        const int32_t xr = Int(Int(r / TraceScaleX) * ZoomX - OffsetX + OrgX);
        g.DrawLine(xr, 20, xr, t.height() - 20);
    }
    if (Init::SyncData)
        PlotBorLedSignal();
    if (t.kind() == PlotTarget::Kind::Page) {
        const int32_t x = footerX(g);
        g.DrawString(pageHeader(g, x, g.Width()), x, 15);
    }
}

void BorderWindow::reserveHeaders(const Graphics& g, const PlotTarget& t, int32_t pageHeaderY)
{
    // Drawn last, over the plot, but their places are theirs: marks' texts give way.
    if (Init::PlotBorderHeader)
        m_labels.reserve(LabelSpace::box(g, headerText(), OrgX, 15));
    if (t.kind() == PlotTarget::Kind::Page) {
        const int32_t x = footerX(g);
        m_labels.reserve(LabelSpace::box(g, pageHeader(g, x, g.Width()), x, pageHeaderY));
    }
}

QString BorderWindow::pageHeader(const Graphics& g, int32_t x, int32_t right) const
{
    // Long names are shortened in their middles so that the date always shows whole.
    return LabelSpace::headerWithTail(g, Init::MovieFileName, QStringLiteral("      "), Init::BorderFileNameOnDisk,
                                      QStringLiteral("          Print date: "), printDate(), right - x - 10.0);
}

void BorderWindow::keepMarkerBand(int32_t textsBottom, int32_t rowsTop)
{
    m_markerBand = {textsBottom + 3, rowsTop - 3};
    if (!Init::SyncData || m_markerBand.bottom < m_markerBand.top)
        return;
    // Over the plot's width only: the row labels and the "S" left of it keep their places.
    const int32_t left = OrgX + 3, right = Int(OrgX + static_cast<double>(CanvasSizeX));
    m_labels.reserve(QRect(QPoint(left, m_markerBand.top), QPoint(std::max(left, right), m_markerBand.bottom)));
}

int32_t BorderWindow::footerX(const Graphics& g) const
{
    // Right of a header that reaches past its usual place, never run into it.
    int32_t x = OrgX + 150;
    if (Init::PlotBorderHeader)
        x = std::max(x, Int(OrgX + g.StringWidth(headerText()) + g.StringWidth(QStringLiteral("    "))));
    return x;
}

QPoint BorderWindow::traceLabelAt(int32_t n)
{
    return QPoint(OrgX - 20, sat(CalcBaseY(n) + 3LL));
}

void BorderWindow::PlotOneBorderTrace(Graphics& g, int32_t n, const QString& colour)
{
    g.PenWidth = 1;
    if (n < 0 || n > Init::NrBorderSteps || n > BorderTraces::kLastTrace)
        return;
    g.ForeColor = kBlack;
    const int32_t baseY = CalcBaseY(n);
    if (DrawBaseLine)
        g.DrawLine(OrgX, baseY, Int(OrgX + BorderTraceEndFrame / TraceScaleX), baseY);
    g.ForeColor = colour == QLatin1String("Red") ? kRed : kBlue;
    // The label at its place, else half a line higher, in the size the rows leave room
    // for.
    const int textSize = g.TextSize;
    g.TextSize = m_labelTextSize;
    const QString label = Str(n);
    QPoint at = traceLabelAt(n);
    bool shown = n == CurrTraceNr || m_labels.take(LabelSpace::box(g, label, at.x(), at.y()));
    if (!shown) {
        const QPoint raised(at.x(), at.y() - g.TextHeight() / 2);
        if ((shown = m_labels.take(LabelSpace::box(g, label, raised.x(), raised.y()))))
            at = raised;
    }
    if (shown)
        g.DrawString(label, at.x(), at.y());
    g.TextSize = textSize;

    // Every trace joins the same frames; only their values differ.
    if (!m_samplesFresh)
        m_samples = BorderTraces::DrawnSamples(geometry(), BorderTraceEndFrame, SkipDist);
    // A point that was not found breaks the trace rather than pulling it to a value.
    const std::vector<BorderTraces::Polyline> lines =
        BorderTraces::TracePoints(geometry(), m_samples, BorderTraceEndFrame, baseY, Init::BorderAmplF, Init::BorderBuf,
                                  Init::ScanBorderType, TypeBorder, n, NotFoundY());
    const int32_t oval = Init::OvalSize;
    for (const BorderTraces::Polyline& points : lines) {
        for (size_t i = 0; i < points.size(); ++i) {
            const QPoint& b = points[i];
            if (i > 0)
                g.DrawLine(points[i - 1].x(), points[i - 1].y(), b.x(), b.y());
            // The ovals mark the samples, which lie strictly right of the trace's start: one
            // a column, on the value its first frame has.
            if (Init::PlotBorderOval && b.x() != OrgX && (i == 0 || points[i - 1].x() != b.x()))
                g.FillOval(Int(b.x() - oval / 2.0), Int(b.y() - oval / 2.0), oval, oval);
        }
    }
    if (Init::NumberOfBorderMarks > 0)
        PlotThisTraceMarks(g, n);
    g.PenWidth = 1;
}

// ---------------------------------------------------------------------------------------
// Axis, bar, marker row, marks

void BorderWindow::PlotXscale(Graphics& g)
{
    if (!g.isValid())
        return;
    const BorderTraces::TimeAxis a = BorderTraces::CalcTimeAxis(geometry(), BorderTraceEndFrame,
                                                                Init::BorderTraceWindowFrame, Init::newFPS,
                                                                canvasHeight());
    const int32_t y = a.y, w = g.Width();
    // The axis has its band to itself, from above its seconds to the bottom: a low row's
    // swing that reaches down there is cut off rather than drawn through the labels.
    const Color ground = g.Pixel(0, 0);
    g.ForeColor = ground;
    const int32_t bandTop = y - 5 - g.TextAscent() - 2;
    g.FillRect(OrgX + 1, bandTop, std::max(0, w - OrgX - 1), std::max(0, g.Height() - bandTop));
    g.PenWidth = 1;
    g.ForeColor = kBlack;
    // The end words at both ends; a left one gives way to a row label there (the lowest
    // trace's number), whose row it names, while the right one still names the axis.
    std::vector<DotTraces::AxisLabel> ends;
    for (const DotTraces::AxisLabel& e : {DotTraces::AxisLabel{QStringLiteral("sec"), 1, y - 5},
                                          DotTraces::AxisLabel{QStringLiteral("fr"), 1, y + 15}})
        if (m_labels.fits(LabelSpace::box(g, e.text, e.x, e.y)))
            ends.push_back(e);
    ends.push_back({QStringLiteral("sec"), w - 30, y - 5});
    ends.push_back({QStringLiteral("fr"), w - 30, y + 15});
    std::vector<DotTraces::AxisLabel> labels;
    for (const BorderTraces::AxisTick& t : a.ticks)
        if (t.frameLabel)
            labels.push_back({Str(t.frame), sat(t.x - 8LL), y + 15});
    for (const BorderTraces::AxisTick& t : a.ticks)
        labels.push_back({Str(t.seconds), sat(t.x - 8LL), y - 5});
    DotTraces::DrawAxisLabels(g, ends, labels, [&] {
        g.DrawLine(a.lineX0, y, a.lineX1, y);
        g.DrawLine(a.startTickX, y - 3, a.startTickX, y + 3);
        for (const BorderTraces::AxisTick& t : a.ticks)
            g.DrawLine(t.x, y - 3, t.x, y + 3);
        g.DrawLine(a.endMarkX, y - 3, a.endMarkX, y + 3);
    }, g.Pixel(0, 0));  // the plot's ground: both pages fill the whole surface first
}

void BorderWindow::DrawCalibScale(Graphics& g)
{
    if (!g.isValid())
        return;
    const bool mm = calibrated();
    const int32_t length = mm ? Init::CalibPixels : 50;
    g.ForeColor = kBlack;
    if (Init::BorderPlotMode == 1) {
        const BorderTraces::CalibBar bar = BorderTraces::TracesCalibBar(
            mm, Init::CalibPixels, Init::CalibMillimeters, Init::BorderAmplF, g.Width(), g.Height(), EndX, OrgY);
        const int32_t x = bar.x0;
        g.DrawLine(x, bar.y0, x, bar.y1);
        g.DrawLine(x - 5, bar.y0, x + 10, bar.y0);
        g.DrawLine(x - 5, bar.y1, x + 10, bar.y1);
        for (int32_t y : bar.ticks)
            g.DrawLine(x, y, x + 6, y);
        int32_t labelY = bar.labelAt.y(), botY = Int(OrgY + length * Init::BorderAmplF + 15.0);
        DotTraces::SpreadBarTexts(g, bar.label, bar.labelAt.x(), &labelY, QStringLiteral("top"), x - 15, OrgY - 10,
                                  QStringLiteral("bot"), x - 11, &botY);
        DotTraces::DrawRotatedString(g, bar.label, bar.labelAt.x(), labelY);
        g.DrawString(QStringLiteral("top"), x - 15, OrgY - 10);
        g.DrawString(QStringLiteral("bot"), x - 11, botY);
    } else if (Init::BorderPlotMode == 2) {
        // The traces drawn while the map page is chosen carry the frame view's bar.
        const BorderTraces::CalibBar bar =
            BorderTraces::FrameViewCalibBar(Init::CalibHorizontal, Init::CalibPixels, Init::CalibMillimeters,
                                            Init::OrgXCalib, Init::OrgYCalib, Init::Zoom, OrgX, OrgY);
        g.DrawLine(bar.x0, bar.y0, bar.x1, bar.y1);
        const int64_t x0 = bar.x0, y0 = bar.y0;
        if (bar.horizontal) {
            g.DrawLine(bar.x0, sat(y0 + 10), bar.x0, sat(y0 - 5));
            g.DrawLine(bar.x1, sat(y0 + 10), bar.x1, sat(y0 - 5));
            for (int32_t x : bar.ticks)
                g.DrawLine(x, sat(y0 + 5), x, bar.y0);
        } else {
            g.DrawLine(sat(x0 - 5), bar.y0, sat(x0 + 10), bar.y0);
            g.DrawLine(sat(x0 - 5), bar.y1, sat(x0 + 10), bar.y1);
            for (int32_t y : bar.ticks)
                g.DrawLine(bar.x0, y, sat(x0 + 5), y);
            const QString label =
                mm ? Str(Init::CalibMillimeters) + QStringLiteral(" mm") : Str(length) + QStringLiteral("px");
            DotTraces::DrawRotatedString(g, label, sat(x0 + 6), Int(y0 + Init::CalibPixels / 2.0));
        }
    }
}

void BorderWindow::PlotBorLedSignal()
{
    if (!B)
        return;
    Graphics& g = *B;
    g.PenWidth = 1;
    g.ForeColor = kBlack;
    g.DrawString(QStringLiteral("S"), OrgX - 18, m_markerLetterY);
    for (const QLine& l : BorderTraces::LedStaircase(geometry(), Init::SyncBuffer, BorderTraceEndFrame, Init::LedAmplf,
                                                     Init::BorderAmplF, m_markerBand.top, m_markerBand.bottom))
        g.DrawLine(l.x1(), l.y1(), l.x2(), l.y2());
    g.PenWidth = 1;
}

void BorderWindow::PlotThisTraceMarks(Graphics& g, int32_t n)
{
    const BorderTraces::Geometry geo = geometry();
    for (int32_t m : BorderTraces::VisibleMarks(Init::BorderMarksBuf, Init::NumberOfBorderMarks, n, TypeBorder)) {
        const int32_t kind = Int(Init::BorderMarksBuf(m, MarkRow::Kind));
        const int32_t frame = Int(Init::BorderMarksBuf(m, MarkRow::Frame));
        const double amplitude = Init::BorderMarksBuf(m, MarkRow::Amplitude);
        const int32_t x = geo.XOfFrame(frame);
        const int32_t baseY = geo.BaseY(n);
        const int32_t y = StickMark == 2 ? baseY : Int(baseY - amplitude);
        PlotMark(&g, x, y, frame, amplitude, kind, n == CurrTraceNr ? kRed : kBlue);
    }
}

void BorderWindow::PlotMark(Graphics* g, int32_t x, int32_t y, int32_t frame, double amplitude, int32_t kind,
                            Color colour)
{
    if (!g)
        return;
    const int64_t s = Init::BorOvalSize, x64 = x, y64 = y;
    g->ForeColor = colour;
    g->TextSize = 10;
    if (PlotMarks) {
        g->DrawLine(x, sat(y64 - 10), x, sat(y64 + 10));
        if (kind == MarkRow::Maximum)
            g->FillOval(sat(x64 - s), sat(y64 - 10), sat(2 * s), sat(s));
        else if (kind == MarkRow::Minimum)
            g->FillOval(sat(x64 - s), sat(y64 + 10), sat(2 * s), sat(s));
    }
    DotTraces::MarkTexts texts;
    if (PlotTimes)
        texts.time = Str(FrameNumberTime(frame, Init::newFPS));
    if (PlotFrameNrs)
        texts.frame = Str(frame);
    if (Init::PlotAmplitude) {
        const double shown =
            calibrated() ? amplitude / (static_cast<double>(Init::CalibPixels) / Init::CalibMillimeters) : amplitude;
        texts.amplitude = Format(shown, QStringLiteral("+#.##"));
    }
    // Where they overlap no label, header or other mark's texts.
    DotTraces::DrawMarkTexts(*g, x, y, texts, &m_labels);
    g->PenWidth = 1;
    g->ForeColor = kBlue;
    g->TextSize = 12;
}

// ---------------------------------------------------------------------------------------
// Map page

void BorderWindow::PlotDmap()
{
    PlotTarget t(borderCanvas());
    if (drawNow(t))
        drawMap(t);
}

void BorderWindow::drawMap(PlotTarget& t)
{
    Graphics& g = t.graphics();
    const SurfaceScope surface(B, g);
    if (t.isCanvas())
        m_mapShown = m_mapPointer = false;
    if (!Init::BorderDataAvailable) {
        // Data gone (a new video, a cleared run): the range captions say so, never the
        // extremes of data no longer held.
        if (t.isCanvas()) {
            setCaption(QStringLiteral("StaticMaxVal"), QStringLiteral("Max value:"));
            setCaption(QStringLiteral("StaticMinVal"), QStringLiteral("Min value:"));
        }
        return;
    }
    // A light grey ground on the screen; paper stays white.
    g.ForeColor = t.kind() == PlotTarget::Kind::Page ? RGB(255, 255, 255) : RGB(250, 250, 250);
    g.PenWidth = 1;
    g.FillRect(0, 0, t.width(), t.height());
    // The labels in the traces page's size, set here rather than taken from whatever the
    // surface drew last: the canvas keeps its pen from plot to plot, an exported or
    // printed picture starts afresh, and both must show the same map.
    g.TextSize = 11;

    // The range is taken afresh, so a begin or window just typed in gives its own end frame.
    CalcBorderScales();
    const int32_t begin = Init::BorderTraceBeginFrame, end = BorderTraceEndFrame;
    CalcBorderMaxMinValues(begin, end);
    setCaption(QStringLiteral("StaticMaxVal"), QStringLiteral("Buff Max Val = ") + Str(BuffMaxVal));
    setCaption(QStringLiteral("StaticMinVal"), QStringLiteral("Buff Min Val = ") + Str(BuffMinVal));
    if (!ValuesChanged)
        DetermineDmapRange();
    setCaption(QStringLiteral("EditCurrMaxVal"), Str(CurrMaxVal));
    setCaption(QStringLiteral("EditCurrMinVal"), Str(CurrMinVal));

    const BorderTraces::MapLayout layout =
        BorderTraces::CalcMapLayout(canvasWidth(), canvasHeight(), margins(), begin, end, NrBorderTraces);
    g.ForeColor = kBlack;
    // Row labels where they overlap neither one another nor the marker row's "S".
    m_labels.clear();
    m_markerLetterY = layout.top - 3;
    if (Init::SyncData)
        m_labels.reserve(LabelSpace::box(g, QStringLiteral("S"), OrgX - 18, m_markerLetterY));
    // Every row's label in the size the rows leave room for (down to 7, as on the traces
    // page); where even that is too tall, the labels at size 11 every few rows, at one
    // regular step, so that no two crowd where the rows' places round closer.
    while (g.TextSize > 7 && g.TextHeight() + 1 > layout.rh)
        --g.TextSize;
    if (g.TextHeight() + 1 > layout.rh)
        g.TextSize = 11;
    const int32_t step = layout.LabelStep(g.TextHeight());
    for (int32_t i = 1; i <= layout.rows; i += step) {
        const int32_t y = layout.LabelY(i);
        if (m_labels.take(LabelSpace::box(g, Str(i), OrgX - 18, y)))
            g.DrawString(Str(i), OrgX - 18, y);
    }
    g.TextSize = 11;
    // One pixel per cell, scaled onto the cells' place; more frames than pixel columns are
    // reduced to a column each.
    const QImage map = BorderTraces::RenderMap(Init::BorderBuf, Init::ScanBorderType, TypeBorder, NrBorderTraces,
                                               begin, end, BorderTraces::GreyRange{CurrMaxVal, CurrMinVal},
                                               InvertTones, NotFoundY(), std::max(layout.width, 1));
    if (!map.isNull())
        g.DrawPicture(map, layout.left, layout.top, layout.width, layout.height, 0, 0, map.width(), map.height());
    if (t.isCanvas()) {
        m_mapLayout = layout;
        m_mapShown = !map.isNull();
    }
    const int32_t legendBottom = drawMapLegend(g);
    reserveHeaders(g, t, legendBottom + g.TextHeight());
    // Between the texts of the top margin (on paper the page header below the grey scale)
    // and the map's first row.
    int32_t textsBottom = std::max(legendBottom, LabelSpace::box(g, headerText(), OrgX, 15).bottom());
    if (t.kind() == PlotTarget::Kind::Page)
        textsBottom = LabelSpace::box(g, QStringLiteral("S"), OrgX, legendBottom + g.TextHeight()).bottom();
    keepMarkerBand(textsBottom, layout.top);

    PlotXscale(g);
    if (Init::SyncData)
        PlotBorLedSignal();
    if (Init::NumberOfBorderMarks > 0) {
        for (int32_t i = 1; i <= layout.rows; ++i)
            PlotThisTraceMarks(g, i);
    }
    g.TextSize = 11;
    if (Init::PlotBorderHeader) {
        HeaderString = headerText();
        g.DrawString(HeaderString, OrgX, 15);
    }
    if (t.kind() == PlotTarget::Kind::Page) {
        // The grey scale holds the top line's right half: the printed header takes the
        // line below it, between the scale and the map, with the whole width for its names.
        const int32_t x = footerX(g);
        HeaderString = pageHeader(g, x, g.Width());
        g.DrawString(HeaderString, x, legendBottom + g.TextHeight());
    }
}

int32_t BorderWindow::drawMapLegend(Graphics& g)
{
    const BorderTraces::MapLegend legend =
        BorderTraces::CalcMapLegend(canvasWidth(), BorderTraces::GreyRange{CurrMaxVal, CurrMinVal}, InvertTones);
    for (size_t c = 0; c < legend.greys.size(); ++c) {
        const int grey = legend.greys[c];
        g.ForeColor = RGB(grey, grey, grey);
        const int32_t x = legend.x + 1 + static_cast<int32_t>(c);
        g.DrawLine(x, legend.y + 1, x, legend.y + legend.height - 2);
    }
    g.ForeColor = kBlack;
    g.DrawRect(legend.x, legend.y, legend.width, legend.height);
    const QString low = Str(legend.low), high = Str(legend.high);
    const int32_t baseline = legend.y + legend.height - 1;
    const int32_t lowX = legend.x - 4 - Int(std::ceil(g.StringWidth(low)));
    g.DrawString(low, lowX, baseline);
    g.DrawString(high, legend.x + legend.width + 4, baseline);
    // The gaps' own colour, left of the scale: a swatch and what it means.
    const QString gap = QStringLiteral("not found");
    const int32_t gapX = lowX - 12 - Int(std::ceil(g.StringWidth(gap)));
    const QRgb c = BorderTraces::kMapGapColour;
    g.ForeColor = RGB(qRed(c), qGreen(c), qBlue(c));
    g.FillRect(gapX - 14, legend.y, 10, legend.height);
    g.ForeColor = kBlack;
    g.DrawRect(gapX - 14, legend.y, 10, legend.height);
    g.DrawString(gap, gapX, baseline);
    return std::max(legend.y + legend.height, baseline + g.TextHeight() - g.TextAscent());
}

QString BorderWindow::MapReadOut() const
{
    if (!(Init::BorderPlotMode == 2 && m_mapShown && m_mapPointer))
        return QString();
    const int32_t value = TraceValue(m_mapRow, m_mapFrame);
    return QStringLiteral("Frame ") + Str(m_mapFrame) + QStringLiteral("   Time ")
        + Format(FrameNumberTime(m_mapFrame, Init::newFPS), QStringLiteral("0.00")) + QStringLiteral(" s   Line ")
        + Str(m_mapRow) + QStringLiteral("   Value ")
        + (value == BorderTraces::kGap ? QStringLiteral("not found") : Str(value));
}

void BorderWindow::drawMapReadOut(Graphics& g)
{
    const QString text = MapReadOut();
    g.TextSize = 11;
    const int32_t w = Int(std::ceil(g.StringWidth(text))) + 8, h = 16;
    // Beside the pointer, on the side where the canvas has room for it.
    int32_t x = m_mapX + 12;
    if (x + w > g.Width())
        x = m_mapX - 12 - w;
    const int32_t y = std::max(m_mapY - 8 - h, 0);
    g.PenWidth = 1;
    g.ForeColor = RGB(255, 255, 255);
    g.FillRect(x, y, w, h);
    g.ForeColor = kBlack;
    g.DrawRect(x, y, w, h);
    g.DrawString(text, x + 4, y + h - 4);
}
