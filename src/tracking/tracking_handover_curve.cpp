// A curved border's run on the worker thread: the curve is scanned on the session's own
// surface, as a batch scans it, and the drawing handed over draws the curve's scan of the
// frame as a repaint of the canvas draws it, with the histogram that drawing counted and
// the scan-line count its button tells. Nothing here touches a widget: the run's thread
// owns the store while it goes on.
#include "tracking/trackingwindow.h"

#include "platform/canvas.h"
#include "platform/graphics.h"
#include "platform/numbers.h"
#include "run/bezier_store.h"
#include "run/histogram_store.h"
#include "state/init.h"
#include "tracking/run_handover.h"

#include <algorithm>
#include <utility>

namespace {
// The histogram canvas of the layout; used when its graphics are not taken yet.
constexpr int kHistoCanvasHeight = 79;
} // namespace

bool TrackingWindow::curvedRun()
{
    return Init::TrackMode == 2 && Init::BorderType == 1 && Init::ScanBorderType == 3;
}

void TrackingWindow::curveOnWorker(TrackingRun::StepHooks& hooks)
{
    // What the histogram canvas is, read before the run: its graphics are a widget's.
    m_runHistogram = RunHistogram{};
    m_runCurveDrawn = RunCurveDrawn{};
    m_runHistograms.clear();
    if (m_state.h && m_state.h->isValid()) {
        m_runHistogram.pen = *m_state.h;
        m_runHistogram.size = m_state.h->image()->size();
        m_runHistogram.height = m_state.h->Height();
        m_runHistogram.shown = true;
    }
    // Without a surface the session scans the curve on its own, storing what it finds.
    hooks.curveSurface = nullptr;
    hooks.curveHooks = runCurveHooks();
}

Borders::ScanHooks TrackingWindow::runCurveHooks()
{
    Borders::ScanHooks hooks;
    // What HistogramCounted does to the store, without drawing: the histogram's fit, and
    // an unset threshold's default, which drawing the histogram sets before the scans
    // compare with it.
    hooks.histogramCounted = [this] {
        HistogramStore::CalcMaxHistoVal(m_state,
                                        m_runHistogram.shown ? m_runHistogram.height : kHistoCanvasHeight);
        if (m_state.ThresholdScan == 0 && m_runHistogram.shown && !m_state.SelectedPicture.isNull())
            m_state.ThresholdScan = 50;
    };
    return hooks;
}

void TrackingWindow::drawRunCurve(Graphics& g)
{
    // As the canvas's paint draws a curved border: the drawing scans the frame again,
    // storing nothing.
    BezierStore::PlotBezierMain(m_state, m_run.picture(), g, runCurveHooks(), m_run.taken());
}

void TrackingWindow::keepRunCurve()
{
    m_runCurveDrawn.handles = m_state.HandleNr;
    m_runCurveDrawn.histogram = QImage();
    // A copy: the next frame's scan makes its selection copies in the same picture.
    m_runCurveDrawn.selection = Init::ShowSelectedPicture ? m_state.SelectedPicture.copy() : QImage();
    m_runCurveDrawn.selectionSize = QSize(m_state.SelW, m_state.SelH);
    // As HistogramStore::DrawHistogram, which draws nothing without a selection copy.
    if (!m_runHistogram.shown || m_state.SelectedPicture.isNull())
        return;
    // The histogram as that drawing left it, into a picture the window has let go of.
    auto spare = std::find_if(m_runHistograms.begin(), m_runHistograms.end(),
                              [](const QImage& p) { return p.isDetached(); });
    if (spare == m_runHistograms.end()) {
        m_runHistograms.emplace_back(m_runHistogram.size, QImage::Format_RGB32);
        spare = m_runHistograms.end() - 1;
    }
    Graphics histo = m_runHistogram.pen;
    histo.setTarget(&*spare);
    HistogramStore::DrawHistogram(m_state, histo);
    m_runCurveDrawn.histogram = *spare;
}

void TrackingWindow::handOverCurve(RunHandOver& h)
{
    if (!curvedRun())
        return;
    h.handles = m_runCurveDrawn.handles;
    h.histogram = std::exchange(m_runCurveDrawn.histogram, QImage());
    h.selection = std::exchange(m_runCurveDrawn.selection, QImage());
    h.selectionSize = m_runCurveDrawn.selectionSize;
}

void TrackingWindow::showHandedCurve(const RunHandOver& h)
{
    if (h.handles >= 0)
        setCaption(QStringLiteral("PushNrBorderSteps"), QStringLiteral("Nr Handles: ") + Str(h.handles));
    // As the selection copy is shown beside the frame while "Show selected area" is on.
    if (!h.selection.isNull()) {
        if (auto* block = get<Canvas>(QStringLiteral("NewBlockcanvas"))) {
            block->setCanvasSize(h.selectionSize.width(), h.selectionSize.height());
            block->graphics().DrawPicture(h.selection, 0, 0);
            block->update();
        }
    }
    if (h.histogram.isNull())
        return;
    showHandedPicture(histoCanvas(), h.histogram);
}
