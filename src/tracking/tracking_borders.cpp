// Straight and curved borders of the tracking window: the buttons, the scans and the
// overlays. The work is done by src/analysis/borders.* and bezier.* through their store
// adapters (borders_store.*, bezier_store.*); here the window takes its PlotTarget,
// supplies its repaint, selection copy and histogram, and writes its captions.
#include "tracking/trackingwindow.h"

#include "state/store_events.h"

#include "analysis/bezier.h"
#include "analysis/borders.h"
#include "platform/numbers.h"
#include "platform/plottarget.h"
#include "state/init.h"
#include "run/items_view.h"
#include "run/bezier_store.h"
#include "run/borders_store.h"


namespace {

// The straight scans leave the canvas's pen red and 2 pixels wide for what is drawn
// after them, as a scan of the old desktop did.
void ScanPen(TrackingWindow& w)
{
    PlotTarget target(w.trackingCanvas());
    target->ForeColor = RGB(255, 0, 0);
    target->PenWidth = 2;
}

Borders::ScanHooks Hooks(TrackingWindow& w, bool store = false)
{
    Borders::ScanHooks hooks;
    hooks.store = store;
    hooks.repaint = [&w] { w.TrackingCanvasRefresh(); };
    hooks.selectArea = [&w](int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
        w.SelectAreaInDrawing(x1, y1, x2, y2);
    };
    hooks.histogramCounted = [&w] { w.HistogramCounted(); };
    return hooks;
}

// What both toggles do after changing their setting: back to setting up the selection,
// with the buffer prefilled for the new setting and everything redrawn.
void ToggleTail(TrackingWindow& w)
{
    w.state().Selecting = true;
    w.CleanBuffers();
    w.PlotSelectedArea();
    w.PlotScanBorder();
    w.RefreshWindow();
    w.HandleHistogram();
}

} // namespace

void TrackingWindow::HistogramCounted()
{
    CalcMaxHistoVal();
    // An unset threshold takes its default from the drawing, before the scans compare.
    DrawHistogram();
}

void TrackingWindow::PushButtonTestBorder_Action()
{
    m_state.Selecting = false;
    if (Init::BorderType == 1)
        TestScanBorders();
}

void TrackingWindow::PushLightToDark_Action()
{
    ChangeLightToDark();
}

void TrackingWindow::PushUporDown_Action()
{
    ChangeUpOrDown();
}

void TrackingWindow::ScanSingleBorder(int32_t firstRow, int32_t lastRow, int32_t component, int32_t direction,
                                      bool store)
{
    if (BordersStore::ScanColumns(m_state, firstRow, lastRow, component, direction, store) < 0)
        return;
    TrackingCanvasRefresh();
}

void TrackingWindow::TestScanBorders()
{
    // The test scan stores the frame's points in the view now, beside the others: the
    // map and traces then show the others as brought.
    if (ItemsView::BringDataHere(ItemsView::Data::Borders))
        emit StoreEvents::instance().dataChanged();
    ScanPen(*this);
    BordersStore::ScanStraightFrame(m_state, false, [this](int32_t first, int32_t last, int32_t comp, int32_t dir) {
        ScanSingleBorder(first, last, comp, dir, true);
    });
    PlotScanBorder();
}

void TrackingWindow::CleanBuffers()
{
    BordersStore::CleanBuffers(m_state);
}

void TrackingWindow::ChangeLightToDark()
{
    m_state.LightToDark = !m_state.LightToDark;
    setCaption(QStringLiteral("PushLightToDark"), Borders::LightToDarkCaption(m_state.LightToDark));
    ToggleTail(*this);
}

void TrackingWindow::ChangeUpOrDown()
{
    m_state.UpOrDown = m_state.UpOrDown == 1 ? 2 : 1;
    const QString caption = Borders::UpOrDownCaption(Init::ScanBorderType, m_state.UpOrDown);
    if (!caption.isEmpty())
        setCaption(QStringLiteral("PushUporDown"), caption);
    ToggleTail(*this);
}

void TrackingWindow::PlotScanBorder()
{
    PlotTarget target(trackingCanvas());
    if (target.isValid())
        BordersStore::PlotScanBorder(m_state, *target);
}

void TrackingWindow::PlotSelectedArea()
{
    PlotTarget target(trackingCanvas());
    if (target.isValid())
        BordersStore::PlotSelectedArea(m_state, *target);
}

void TrackingWindow::PlotArrowWings(const QString& direction, int32_t y)
{
    PlotTarget target(trackingCanvas());
    if (target.isValid())
        BordersStore::PlotArrowWings(*target, direction, y);
}

void TrackingWindow::PlotBezierMain(bool store)
{
    PlotTarget target(trackingCanvas());
    PlotBezierMainOn(*target, store);
}

void TrackingWindow::PlotBezierMainOn(Graphics& g, bool store)
{
    BezierStore::PlotBezierMain(m_state, framePicture(), g, Hooks(*this, store));
    // The drawing counts the curve's scan lines: the button tells the count drawn, after
    // a node is placed, moved or deleted as after a handle is dragged.
    if (Init::TrackMode == 2 && Init::ScanBorderType == 3)
        setCaption(QStringLiteral("PushNrBorderSteps"), QStringLiteral("Nr Handles: ") + Str(m_state.HandleNr));
}

void TrackingWindow::PlotBezierCurve()
{
    PlotTarget target(trackingCanvas());
    BezierStore::PlotBezierCurve(m_state, framePicture(), *target, Hooks(*this));
}

void TrackingWindow::DrawHandles(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    PlotTarget target(trackingCanvas());
    BezierStore::DrawHandles(m_state, framePicture(), *target, x1, y1, x2, y2, Hooks(*this));
}

void TrackingWindow::CalcAngle(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    Bezier::CalcAngle(m_state, x1, y1, x2, y2);
}

void TrackingWindow::DeleteNode()
{
    const int32_t before = m_state.NrCoord;
    m_run.deleteNode();
    UpdateFrame();
    PlotBezierMain(m_state.NrCoord != before);
}

void TrackingWindow::InsertNewNodeAt()
{
    // The 'a' key adds a node in every mode; only in curved-border mode is the curve the
    // border being tracked, whose scan of the frame shown the new node changes.
    const bool curved = Init::TrackMode == 2 && Init::BorderType == 1 && Init::ScanBorderType == 3;
    if (m_run.insertNode(QPoint(m_state.Cx, m_state.Cy)))
        PlotBezierMain(curved);
}

void TrackingWindow::LockUnlockNode()
{
    if (m_run.lockNode())
        PlotBezierMain();
}

void TrackingWindow::FindHistoPixels(int32_t side, int32_t xc, int32_t yc, int32_t xe, int32_t ye)
{
    BezierStore::FindHistoPixels(m_state, framePicture(), side, xc, yc, xe, ye, Hooks(*this));
}

void TrackingWindow::CalcBufLine(int32_t x1, int32_t x2, int32_t y1, int32_t y2)
{
    Bezier::CalcBufLine(m_state, x1, x2, y1, y2);
}

void TrackingWindow::ScanSingleCurvedBorderV2(int32_t side, int32_t n, int32_t direction, bool store)
{
    PlotTarget target(trackingCanvas());
    BezierStore::ScanSingleCurvedBorderV2(m_state, framePicture(), *target, side, n, direction, store);
}
