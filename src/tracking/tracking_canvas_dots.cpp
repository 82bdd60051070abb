// The tracking window's dots and histogram: the window side of the analyses in
// analysis/dots and analysis/histogram (controls, beeps, messages, redraws).
#include "tracking/trackingwindow.h"

#include "analysis/areas.h"
#include "analysis/dots.h"
#include "analysis/frame_view.h"
#include "analysis/histogram.h"
#include "platform/numbers.h"
#include "platform/plottarget.h"
#include "platform/services.h"
#include "state/init.h"
#include "run/areas_store.h"
#include "run/dots_store.h"
#include "run/histogram_store.h"
#include "run/items_view.h"

namespace {
// The histogram canvas of the layout; used when its graphics are not taken yet.
constexpr int kHistoCanvasHeight = 79;
} // namespace

// ---------------------------------------------------------------------------------------
// Dots

void TrackingWindow::FindDot()
{
    Canvas* canvas = trackingCanvas();
    if (!canvas)
        return;
    // The click searches the frame the window names, as drawn at the zoom and frame origin
    // (the run's gesture); without a picture yet, what the canvas shows.
    const QImage& shown = framePicture();
    // The dots placed before join the new one in the view now.
    ItemsView::BringDataHere(ItemsView::Data::Dots);
    DotsStore::ClickResult result = DotsStore::ClickResult::NotFound;
    const QPoint at(m_state.Cx, m_state.Cy);
    switch (shown.isNull() ? m_run.placeDot(at, canvas->graphics()) : m_run.placeDot(at, canvas->image().size())) {
    case TrackingRun::Placed::Yes: result = DotsStore::ClickResult::Added; break;
    case TrackingRun::Placed::Full: result = DotsStore::ClickResult::Full; break;
    default: break;
    }
    switch (result) {
    case DotsStore::ClickResult::Added:
        setCaption(QStringLiteral("NrOfDotsLabel"), Str(Init::NumberOfDots));
        break;
    case DotsStore::ClickResult::Full:
        services().Beep();
        services().MsgBox(QStringLiteral("Warning! Max nr of Dots = 250"));
        break;
    case DotsStore::ClickResult::NotFound:
        break;
    }
    // The new dot's cross is drawn by the repaint, with the others.
    if (result == DotsStore::ClickResult::Added && !shown.isNull())
        TrackingCanvasRefresh();
    else
        canvas->update();
}

void TrackingWindow::PlotDots()
{
    PlotTarget target(trackingCanvas());
    if (target.isValid())
        DotsStore::PlotDots(m_state, *target);
}

void TrackingWindow::DeleteDot()
{
    const Dots::Deletion d = m_run.removeDot(QPoint(m_state.Cx, m_state.Cy));
    for (int32_t i = 0; i < d.hits; ++i)
        services().Beep();
    setCaption(QStringLiteral("NrOfDotsLabel"), Str(Init::NumberOfDots));
    UpdateFrame();
    RefreshWindow();
}

// ---------------------------------------------------------------------------------------
// Selection and histogram

namespace {

// Shows the selection copy beside the frame while "Show selected area" is on; false when
// there is no copy or the menu item is off.
bool showSelection(TrackingWindow& w)
{
    if (!Init::ShowSelectedPicture)
        return false;
    if (auto* block = w.get<Canvas>(QStringLiteral("NewBlockcanvas"))) {
        block->setCanvasSize(w.state().SelW, w.state().SelH);
        block->graphics().DrawPicture(w.state().SelectedPicture, 0, 0);
        block->update();
    }
    return true;
}

} // namespace

void TrackingWindow::SelectArea(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    if (HistogramStore::SelectArea(m_state, framePicture(), x1, y1, x2, y2))
        ShowSelectionCopy();
}

void TrackingWindow::ShowSelectionCopy()
{
    if (showSelection(*this))
        RefreshWindow();
}

void TrackingWindow::SelectAreaInDrawing(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    if (HistogramStore::SelectArea(m_state, framePicture(), x1, y1, x2, y2))
        showSelection(*this);
}

void TrackingWindow::SwitchCoordinates()
{
    HistogramStore::SwitchCoordinates();
}

void TrackingWindow::SwitchSelCoordinates()
{
    HistogramStore::SwitchSelCoordinates();
}

void TrackingWindow::HandleHistogram()
{
    int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    if (HistogramStore::ChooseRegion(m_state, &x1, &y1, &x2, &y2)) {
        SelectArea(x1, y1, x2, y2);
        CalcHistoGram(x1, y1, x2, y2);
    }
    DrawHistogram();
}

void TrackingWindow::CalcHistoGram(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    HistogramStore::CalcHistoGram(m_state, x1, y1, x2, y2, m_state.h ? m_state.h->Height() : kHistoCanvasHeight);
}

void TrackingWindow::CalcMaxHistoVal()
{
    HistogramStore::CalcMaxHistoVal(m_state, m_state.h ? m_state.h->Height() : kHistoCanvasHeight);
}

void TrackingWindow::DrawHistogram()
{
    if (!m_state.h)
        return;
    HistogramStore::DrawHistogram(m_state, *m_state.h);
    if (Canvas* histo = histoCanvas())
        histo->update();
}

bool TrackingWindow::HistoCanvas_MouseDown(int x, int)
{
    m_state.ThresholdScan = Histogram::ThresholdAt(x);
    DrawHistogram();
    return false;
}

void TrackingWindow::HistoCanvas_Paint(Graphics&)
{
    // The histogram is the run's while it goes on on its worker.
    if (m_onWorker)
        return;
    DrawHistogram();
}

void TrackingWindow::PushIncHisto_Action()
{
    Init::Histoscale = Init::Histoscale / 2.0;
    DrawHistogram();
}

void TrackingWindow::PushDecHisto_Action()
{
    Init::Histoscale = Init::Histoscale * 2.0;
    DrawHistogram();
}

// ---------------------------------------------------------------------------------------
// Areas: the rectangle of a new area

void TrackingWindow::SaveCoordinates()
{
    AreasStore::SaveCoordinates(m_state);
}
