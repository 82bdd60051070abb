// The dot window's plots: the traces tab and the pattern tab, the canvas's paint and the
// overlay of pointer figures over the cached plot.
#include "dottraces/dotwindow.h"

#include "analysis/frame_view.h"
#include "analysis/label_space.h"
#include "platform/busy.h"
#include "platform/framesource.h"
#include "platform/numbers.h"
#include "platform/plottarget.h"
#include "platform/services.h"
#include "state/init.h"
#include "state/records.h"

#include <QLocale>

#include <algorithm>

namespace {


constexpr Color kRed = RGB(255, 0, 0);
constexpr Color kBlue = RGB(0, 0, 255);
constexpr Color kBlack = RGB(0, 0, 0);
constexpr Color kGrey = RGB(100, 100, 100);

DotTraces::Positions positions()
{
    return {Init::BufDotX, Init::BufDotY};
}

// The geometry fields a plot sets from its margin. A print lays the plot out with a wider
// margin; afterwards the canvas's own layout is put back, so the pointer reads the plot
// on the screen, not the one on paper.
struct LayoutFields {
    explicit LayoutFields(DotWindow& w)
        : w(w), orgX(w.OrgX), sizeX(w.CanvasSizeX), sizeY(w.CanvasSizeY), scaleX(w.TraceScaleX), scaleY(w.TraceScaleY)
    {
    }
    void restore()
    {
        w.OrgX = orgX;
        w.CanvasSizeX = sizeX;
        w.CanvasSizeY = sizeY;
        w.TraceScaleX = scaleX;
        w.TraceScaleY = scaleY;
    }
    DotWindow& w;
    int32_t orgX, sizeX, sizeY;
    double scaleX;
    int32_t scaleY;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Values and geometry

DotTraces::Geometry DotWindow::geometry() const
{
    DotTraces::Geometry g;
    g.orgX = OrgX;
    g.orgY = OrgY;
    g.canvasSizeX = CanvasSizeX;
    g.traceScaleX = TraceScaleX;
    g.traceScaleY = TraceScaleY;
    g.zoomX = DotZoomX;
    g.zoomY = DotZoomY;
    g.offsetX = OffsetX;
    g.offsetY = OffsetY;
    g.beginFrame = Init::DotTraceBeginFrame;
    return g;
}

void DotWindow::CalcDotScales()
{
    const DotTraces::Scales s =
        DotTraces::CalcDotScales(Init::DotTraceBeginFrame, Init::DotTraceWindowFrame, Init::TotalNrFrames, kCanvasW,
                                 kCanvasH, OrgX, OrgY, EndX, EndY, Range);
    Init::DotTraceEndFrame = s.endFrame;
    Init::DotTraceWindowFrame = s.windowFrames;
    CanvasSizeX = s.canvasSizeX;
    TraceScaleX = s.traceScaleX;
    CanvasSizeY = s.canvasSizeY;
    TraceScaleY = s.traceScaleY;
}

int32_t DotWindow::CalcBaseY(int32_t n) const
{
    return geometry().baseY(n);
}

int32_t DotWindow::CalcFrameNr(int32_t x)
{
    // The plot's left edge lies half a sample before its first frame: it names that frame,
    // never the frame before it (frame 0 at -0.04 s on a plot from frame 1).
    const int32_t first = std::max(Init::DotTraceBeginFrame, 1);
    Init::CurrFrameNr = std::clamp(geometry().frameAt(x), first, std::max(first, Init::DotTraceEndFrame));
    return Init::CurrFrameNr;
}

void DotWindow::CalcBegEndFrame()
{
    BegLocalFr = Init::DotTraceBeginFrame;
    EndLocalFr = Init::NrTrackedFrames;
}

void DotWindow::FillAllDotTraces()
{
    if (Init::DotType == 2)
        Init::NumberOfDots = Init::TotalNrCorrAreas;
    const DotTraces::Rows rows = DotTraces::RowsFor(TypeDotDist, StartTrace, Init::NumberOfDots, Init::NrDotpairs,
                                                    Init::ChainBuf(0));
    StartTrace = rows.start;
    Range = rows.range;
    StopTrace = rows.stop;
    // The traces of the frames there are, and the memory of the rows filled before back.
    if (BufTrace.upper(2) != Init::LastFrame())
        BufTrace.resize(DotTraces::kLastRow, Init::LastFrame());
    for (int32_t n = std::max(StartTrace, 1); n <= StopTrace; ++n) {
        if (TypeDotDist == DotTraces::Chain)
            FillRelativeChain(n);
        else if (DotTraces::isPairKind(TypeDotDist))
            FillDotTrace(Init::DotList(n, 1), Init::DotList(n, 2), n);
        else
            FillDotTrace(n, 0, n);
    }
}

void DotWindow::FillDotTrace(int32_t a, int32_t b, int32_t n)
{
    CalcBegEndFrame();
    BufSamples = DotTraces::FillDotTrace(BufTrace, n, TypeDotDist, a, b, positions(), BegLocalFr, EndLocalFr);
}

void DotWindow::FillRelativeChain(int32_t n)
{
    CalcBegEndFrame();
    BufSamples = DotTraces::FillRelativeChain(BufTrace, n, Init::ChainBuf, positions(), BegLocalFr, EndLocalFr);
}

// ---------------------------------------------------------------------------------------------
// Paint and the two plots

void DotWindow::DotCanvas_Paint(Graphics&)
{
    setWindowTitle(QStringLiteral("Dot Window (#2)  (") + Init::MovieFileName + QStringLiteral(")   (") +
                   Init::DotFileNameOnDisk + QStringLiteral(")"));
    m_shownPlot = Plot::None;
    if (!Init::DotDataAvailable && !Init::SyncData)
        return;
    if (Init::DotPlotMode == 1) {
        DotScrollBars(true);
        // The plot fills the rows itself; filling them here as well would give the same rows.
        PlotDotTracings();
    } else if (Init::DotPlotMode == 2) {
        // The pattern draws the frame picture behind the paths itself.
        DotScrollBars(false);
        PlotDotPatterns();
    }
}

void DotWindow::UpdateDotWindow()
{
    if (Init::DotPlotMode == 1)
        PlotDotTracings();
    else if (Init::DotPlotMode == 2)
        PlotDotPatterns();
}

void DotWindow::plotThrough(Plot plot)
{
    Canvas* canvas = dotCanvas();
    bool redirected = false;
    {
        PlotTarget probe(canvas);
        redirected = !probe.isCanvas();
    }
    if (redirected || !canvas || canvas->isPainting()) {
        if (plot == Plot::Traces)
            drawTracings();
        else
            drawPatterns();
        return;
    }
    // Through the canvas's paint, so the cached image under the pointer figures is this plot.
    m_directPlot = plot;
    canvas->Refresh(true);
    m_directPlot = Plot::None;
}

void DotWindow::PlotDotTracings()
{
    plotThrough(Plot::Traces);
}

void DotWindow::PlotDotPatterns()
{
    plotThrough(Plot::Pattern);
}

void DotWindow::drawTracings()
{
    followVideo();
    if (Init::DotType == 2)
        Init::NumberOfDots = Init::TotalNrCorrAreas;
    Range = Init::NumberOfDots;
    PlotTarget target(dotCanvas());
    if (!target.isValid())
        return;
    LayoutFields layout(*this);
    m_onPaper = target.kind() == PlotTarget::Kind::Page;
    OrgX = m_onPaper ? 50 : 20;
    Graphics& g = *target;
    if (target.isCanvas())
        m_shownPlot = Plot::Traces;

    auto finish = [&] {
        m_cursorColor = g.ForeColor;
        m_onPaper = false;
        if (!target.isCanvas())
            layout.restore();
    };

    g.ForeColor = RGB(255, 255, 255);
    g.PenWidth = g.PenHeight = 1;
    g.FillRect(0, 0, kCanvasW, kCanvasH);
    g.ForeColor = kBlack;

    const DotTraces::Rows rows = DotTraces::RowsFor(DotTraces::Horizontal, StartTrace, Init::NumberOfDots, 0, 0);
    Range = rows.range;
    StopTrace = rows.stop;
    if (DotTraces::isPairKind(TypeDotDist) || TypeDotDist == DotTraces::Chain) {
        const bool pairs = DotTraces::isPairKind(TypeDotDist);
        if (!(pairs ? Init::DotListAvailable : Init::ChainListAvailable)) {
            services().Beep();
            g.DrawString(pairs ? QStringLiteral("Sorry; there is no dot list available")
                               : QStringLiteral("Sorry; there is no chain list available"),
                         OrgX + 200, 15);
            finish();
            return;
        }
        OrgX = 50;
        StartTrace = 1;
        Range = StopTrace = std::clamp(pairs ? Init::NrDotpairs : Init::ChainBuf(0), 0, DotTraces::kLastRow);
    }

    CalcDotScales();
    CalcBegEndFrame();
    FillAllDotTraces();
    // The marker row's "S" and the selected row's label are always shown; the other row
    // labels where they overlap neither.
    // With rows so close that the selected one's label comes up to the "S", the "S" moves
    // up beside the marker row.
    m_labels.clear();
    // The "S" beside the bottom of the staircase's band, above the first row.
    m_markerLetterY = OrgY - 3;
    if (CurrTraceNr >= std::max(StartTrace, 1) && CurrTraceNr <= StopTrace && !Init::HiddenDots(CurrTraceNr)) {
        const QRect current = rowLabelBox(g, CurrTraceNr);
        m_labels.reserve(current);
        m_markerLetterY = LabelSpace::baselineAbove(LabelSpace::box(g, QStringLiteral("S"), OrgX - 18, m_markerLetterY),
                                                    m_markerLetterY, current);
    }
    if (Init::SyncData)
        m_labels.reserve(LabelSpace::box(g, QStringLiteral("S"), OrgX - 18, m_markerLetterY));
    // The headers are drawn last, over the rows, but their places are theirs: a mark's
    // texts at the top of the plot give way to them.
    const QString header =
        UserHeader ? UserHeaderString : DotTraces::HeaderText(TypeDotDist, DotListName, Init::ChainName);
    if (Init::PlotDotHeader)
        m_labels.reserve(LabelSpace::box(g, header, OrgX, 15));
    int32_t pageHeaderX = OrgX + 150;
    QString pageHeader;
    if (m_onPaper) {
        const QString date = QLocale().toString(Init::CurrentDate.date(), QLocale::ShortFormat);
        // Right of a header that reaches past its usual place, never run into it.
        if (Init::PlotDotHeader)
            pageHeaderX =
                std::max(pageHeaderX, Int(OrgX + g.StringWidth(header) + g.StringWidth(QStringLiteral("    "))));
        // Long names are shortened in their middles so that the date always shows whole,
        // before the right margin, where the calibration bar's label may stand this high.
        pageHeader = LabelSpace::headerWithTail(g, Init::MovieFileName, QString(12, QLatin1Char(' ')),
                                                Init::DotFileNameOnDisk,
                                                QString(10, QLatin1Char(' ')) + QStringLiteral("Print date: "), date,
                                                g.Width() - EndX - pageHeaderX - 10.0);
        m_labels.reserve(LabelSpace::box(g, pageHeader, pageHeaderX, 15));
    }
    // The marker staircase keeps to its band, over the plot's width only: the row labels
    // and the "S" left of it keep their places.
    m_markerBand = {LabelSpace::box(g, header, OrgX, 15).bottom() + 3, OrgY - 3};
    if (Init::SyncData && m_markerBand.bottom >= m_markerBand.top)
        m_labels.reserve(QRect(QPoint(OrgX + 3, m_markerBand.top),
                               QPoint(std::max(OrgX + 3, OrgX + CanvasSizeX), m_markerBand.bottom)));
    for (int32_t n = std::max(StartTrace, 1); n <= StopTrace; ++n) {
        if (!Init::HiddenDots(n))
            PlotOneDotTrace(g, n, n == CurrTraceNr ? QStringLiteral("Red") : QStringLiteral("Blue"));
    }
    if (Init::SyncData) {
        // The LED row is drawn hidden or not: its flag only makes the stepping pass it by.
        PlotDotLedSignal(g, CurrTraceNr == 0 ? QStringLiteral("Red") : QStringLiteral("Black"));
        PlotThisTrackMarks(g, 0);
    }
    PlotXScale(g);
    DrawCalibScale(g);

    if (Init::PlotDotHeader) {
        g.ForeColor = kBlack;
        g.DrawString(header, OrgX, 15);
    }
    if (DotReferenceTime != 0) {
        g.ForeColor = kGrey;
        const int32_t xr = geometry().referenceX(DotReferenceTime, Init::newFPS);
        g.PenWidth = g.PenHeight = 1;
        g.DrawLine(xr, 20, xr, target.height() - 20);
    }
    if (m_onPaper)
        g.DrawString(pageHeader, pageHeaderX, 15);
    finish();
}

void DotWindow::PlotOneDotTrace(Graphics& g, int32_t n, const QString& colour)
{
    g.PenWidth = g.PenHeight = 1;
    const DotTraces::Geometry geo = geometry();
    const int32_t base = geo.baseY(n);
    if (Init::DrawBaseLine) {
        // Neither zoom nor scroll: the line shows how far the samples reach at 100 %.
        g.ForeColor = kBlack;
        g.DrawLine(OrgX, base, Int(OrgX + BufSamples / TraceScaleX), base);
    }
    if (colour == QLatin1String("Red"))
        g.ForeColor = kRed;
    else if (colour == QLatin1String("Blue"))
        g.ForeColor = kBlue;
    const DotTraces::RowLabel label = DotTraces::RowLabelFor(TypeDotDist, n, Init::DotList, Init::ChainBuf);
    if (n == CurrTraceNr || m_labels.take(rowLabelBox(g, n)))
        g.DrawString(label.text, OrgX + label.dx, base + 3);
    DotTraces::DrawTraceRow(g, geo, BufTrace, n, BufSamples, Init::DotAmplf, Init::PlotOval ? Init::OvalSize : 0);
    if (Init::NumberOfDotMarks > 0)
        PlotThisTrackMarks(g, n);
    g.PenWidth = g.PenHeight = 1;
}

QRect DotWindow::rowLabelBox(const Graphics& g, int32_t n) const
{
    const DotTraces::RowLabel label = DotTraces::RowLabelFor(TypeDotDist, n, Init::DotList, Init::ChainBuf);
    return LabelSpace::box(g, label.text, OrgX + label.dx, geometry().baseY(n) + 3);
}

void DotWindow::PlotXScale(Graphics& g)
{
    const DotTraces::Geometry geo = geometry();
    const DotTraces::TimeAxis axis = DotTraces::CalcTimeAxis(geo, Init::DotTraceBeginFrame, Init::DotTraceEndFrame,
                                                             Init::DotTraceWindowFrame, kCanvasH, Init::newFPS);
    DotTraces::DrawTimeAxis(g, geo, axis, g.Width());
}

void DotWindow::DrawCalibScale(Graphics& g)
{
    if (Init::DotPlotMode == 1) {
        const DotTraces::CalibBar bar =
            DotTraces::TraceCalibBar(g.Width(), g.Height(), EndX, OrgY, Init::DotAmplf, Init::CalibPixels,
                                     Init::CalibMillimeters, Init::Calibrated);
        DotTraces::DrawCalibBar(g, bar, true, TypeDotDist);
    } else if (Init::DotPlotMode == 2) {
        const DotTraces::CalibBar bar =
            DotTraces::PatternCalibBar(g, OrgX, OrgY, Init::Zoom, Init::OrgXCalib, Init::OrgYCalib,
                                       Init::CalibHorizontal, Init::CalibPixels, Init::CalibMillimeters,
                                       Init::Calibrated);
        DotTraces::DrawCalibBar(g, bar, !Init::CalibHorizontal, -1);
    }
    g.ForeColor = kBlack;
}

void DotWindow::PlotDotLedSignal(Graphics& g, const QString& colour)
{
    g.PenWidth = g.PenHeight = 1;
    if (colour == QLatin1String("Black"))
        g.ForeColor = kBlack;
    else if (colour == QLatin1String("Red"))
        g.ForeColor = kRed;
    if (m_onPaper)
        g.ForeColor = kBlack;
    DotTraces::DrawLedRow(g, geometry(), Init::SyncBuffer, Init::DotTraceBeginFrame, Init::DotTraceEndFrame,
                          Init::SkipTrackNr, Init::LedAmplf, Init::BorderAmplF, m_markerBand.top,
                          m_markerBand.bottom, m_markerLetterY);
}

void DotWindow::PlotThisTrackMarks(Graphics& g, int32_t trace)
{
    const DotTraces::Geometry geo = geometry();
    const int32_t base = geo.baseY(trace);
    const int32_t last = std::min(Init::NumberOfDotMarks, Init::DotMarksBuf.upper(1));
    for (int32_t m = 1; m <= last; ++m) {
        if (Init::DotMarksBuf(m, MarkRow::State) == MarkRow::Deleted || Init::DotMarksBuf(m, MarkRow::Trace) != trace)
            continue;
        const int32_t kind = Int(Init::DotMarksBuf(m, MarkRow::Kind));
        const int32_t frame = Int(Init::DotMarksBuf(m, MarkRow::Frame));
        const double amplitude = Init::DotMarksBuf(m, MarkRow::Amplitude);
        const int32_t x = geo.markX(frame);
        const int32_t y = DotTraces::MarkY(base, amplitude, StickMark, trace, m_markerBand.bottom);
        PlotMark(g, x, y, frame, amplitude, kind, trace == CurrTraceNr ? kRed : kBlue);
    }
}

void DotWindow::PlotMark(Graphics& g, int32_t x, int32_t y, int32_t frame, double amplitude, int32_t kind,
                         Color colour)
{
    if (Init::DotPlotMode == 1) {
        DotTraces::MarkStyle style;
        style.plotMarks = PlotMarks;
        style.plotTimes = PlotTimes;
        style.plotFrameNrs = PlotFrameNrs;
        style.plotAmplitude = Init::PlotAmplitude;
        style.pixelsPerMm = DotTraces::PixelsPerMillimetre(Init::Calibrated, Init::CalibPixels, Init::CalibMillimeters);
        style.fps = Init::newFPS;
        style.ovalSize = Init::OvalSize;
        style.labels = &m_labels;
        DotTraces::DrawMark(g, x, y, frame, amplitude, kind, colour, style);
        return;
    }
    g.PenWidth = g.PenHeight = 1;
    g.ForeColor = kBlue;
    g.TextSize = 12;
}

QImage DotWindow::patternPicture() const
{
    if (!Init::MovieAvailable || Init::TotalNrFrames < 1)
        return QImage();
    // The frame the tracking window shows, as it shows it (turned as it turns its frames).
    const QImage& shown = Init::TrackingPicture;
    if (!shown.isNull() && shown.width() == Init::FrameSizeX && shown.height() == Init::FrameSizeY)
        return shown;
    // No frame picture of this video yet: the tracking window has shown none, so it stands
    // at frame 1, where it opens and where a new video brings it. Seeking the movie under a
    // running tracking run or replay would move its frames.
    if (Busy::busy())
        return QImage();
    QImage picture = FrameSource::PictureOfFrame(1, Init::newFPS, Init::TotalNrFrames);
    if (picture.isNull())
        return picture;
    if (Init::FlipPictureHoriz)
        picture = FrameView::FlipHorizontal(picture, Init::FrameSizeX, Init::FrameSizeY, Init::HorizFlipType,
                                            Init::FlipFrameHeight);
    if (Init::FlipPictureVert)
        picture = FrameView::FlipVertical(picture, Init::FrameSizeX, Init::FrameSizeY);
    return picture;
}

void DotWindow::drawPatterns()
{
    followVideo();
    PlotTarget target(dotCanvas());
    if (!target.isValid())
        return;
    Graphics& g = *target;
    if (target.isCanvas()) {
        m_shownPlot = Plot::Pattern;
        m_hoverDot = 0;
        m_relabelled = false;
        m_clicked = false;
    }
    g.ForeColor = RGB(255, 255, 255);
    g.PenWidth = g.PenHeight = 1;
    if (!Init::PlotFrameBackGround)
        g.FillRect(0, 0, kCanvasW, kCanvasH);
    g.ForeColor = kBlack;
    if (Init::MovieAvailable) {
        const int32_t w = Int(Init::FrameSizeX * Init::Zoom);
        const int32_t h = Int(Init::FrameSizeY * Init::Zoom);
        g.DrawRect(OrgX, OrgY, w, h);
        if (Init::PlotFrameBackGround) {
            const QImage picture = patternPicture();
            if (!picture.isNull())
                g.DrawPicture(picture, OrgX, OrgY, w, h, 0, 0, Init::FrameSizeX, Init::FrameSizeY);
        }
    } else {
        g.DrawRect(OrgX, OrgY, 720, 480);
    }
    CalcBegEndFrame();
    for (int32_t n = std::max(StartTrace, 1); n <= std::min(StopTrace, DotTraces::kLastRow); ++n) {
        if (!Init::HiddenDots(n))
            PlotOneDotPattern(g, n, Init::DotMarkerColor);
    }
    DrawCalibScale(g);
}

void DotWindow::PlotOneDotPattern(Graphics& g, int32_t n, Color c)
{
    g.ForeColor = c;
    if (n >= 1 && n <= Init::NumberOfDots)
        DotTraces::DrawDotPattern(g, n, positions(), OrgX, OrgY, Init::DotTraceBeginFrame, StartPatternFrameNr,
                                  StopPatternFrameNr);
    g.PenWidth = g.PenHeight = 1;
    g.ForeColor = kBlack;
}

// ---------------------------------------------------------------------------------------------
// Pointer figures over the cached plot

void DotWindow::PlotDotCursor(int32_t kind, int32_t x, int32_t y)
{
    Canvas* canvas = dotCanvas();
    if (!canvas)
        return;
    Graphics& g = canvas->graphics();
    g.ForeColor = m_cursorColor;
    if (kind == 1) {
        g.DrawLine(x, y - 6, x, y + 6);
        g.DrawLine(x - 3, y, x + 3, y);
    } else if (kind == 2 || kind == 3) {
        const int32_t w = geometry().bracketWidth(FindWin);
        const int32_t left = Int(x - w / 2.0), right = Int(x + w / 2.0);
        const int32_t tip = kind == 2 ? y + 10 : y - 10;
        g.DrawLine(left, y, right, y);
        g.DrawLine(left, y, left, tip);
        g.DrawLine(right, y, right, tip);
    }
}

void DotWindow::drawOverlay(Graphics& g)
{
    if (Init::DotPlotMode == 1 && m_shownPlot == Plot::Traces) {
        if (!m_cursorShown)
            return;
        // A bracket's figure replaces the cross when a search is chosen.
        if (FindMax)
            PlotDotCursor(2, MouseX, MouseY);
        else if (FindMin)
            PlotDotCursor(3, MouseX, MouseY);
        else
            PlotDotCursor(1, MouseX, MouseY);
    } else if (Init::DotPlotMode == 2 && m_shownPlot == Plot::Pattern) {
        const DotTraces::Positions p = positions();
        if (m_relabelled) {
            // The numbers in their selection colours, where the pointer finds them.
            const int32_t last = std::min(Init::NumberOfDots, DotTraces::kLastRow);
            for (int32_t i = 1; i <= last; ++i) {
                g.ForeColor = SelectedDots(i) == 1 ? kBlue : kBlack;
                const QPoint at = DotTraces::PatternLabelPos(i, p, Init::StartTrackNr, OrgX, OrgY);
                g.DrawString(Str(i), at.x(), at.y());
            }
        }
        if (m_hoverDot != 0 || m_clicked) {
            g.ForeColor = !m_clicked ? kRed : SelectedDots(CurrDotNr) == 1 ? kBlue : kBlack;
            g.DrawString(Str(CurrDotNr), CurrDotX, CurrDotY);
        }
    }
}
