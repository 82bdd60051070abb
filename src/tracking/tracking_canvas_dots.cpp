// The tracking window's dots and histogram: the window side of the analyses in
// analysis/dots and analysis/histogram (controls, beeps, messages, redraws).
#include "tracking/trackingwindow.h"

#include "analysis/areas.h"
#include "analysis/dots.h"
#include "analysis/histogram.h"
#include "platform/numbers.h"
#include "platform/services.h"
#include "state/init.h"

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
    switch (Dots::FindDot(*this, canvas->graphics())) {
    case Dots::ClickResult::Added:
        setCaption(QStringLiteral("NrOfDotsLabel"), Str(Init::NumberOfDots));
        break;
    case Dots::ClickResult::Full:
        services().Beep();
        services().MsgBox(QStringLiteral("Warning! Max nr of Dots = 250"));
        break;
    case Dots::ClickResult::NotFound:
        break;
    }
    // The painted pixels, the cross and the number stay until the next repaint.
    canvas->update();
}

void TrackingWindow::AutoSearchAllDots()
{
    if (Canvas* canvas = trackingCanvas())
        Dots::AutoSearchAllDots(*this, canvas->graphics());
    TrackingCanvasRefresh();
}

void TrackingWindow::PlotDots()
{
    if (Canvas* canvas = trackingCanvas())
        Dots::PlotDots(*this, canvas->graphics());
}

void TrackingWindow::DeleteDot()
{
    const Dots::Deletion d = Dots::DeleteDot(*this);
    for (int32_t i = 0; i < d.hits; ++i)
        services().Beep();
    setCaption(QStringLiteral("NrOfDotsLabel"), Str(Init::NumberOfDots));
    UpdateFrame();
    RefreshWindow();
}

// ---------------------------------------------------------------------------------------
// Selection and histogram

void TrackingWindow::SelectArea(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    if (!Histogram::SelectArea(*this, x1, y1, x2, y2))
        return;
    if (Init::ShowSelectedPicture) {
        if (auto* block = get<Canvas>(QStringLiteral("NewBlockcanvas"))) {
            block->setCanvasSize(SelW, SelH);
            block->graphics().DrawPicture(SelectedPicture, 0, 0);
            block->update();
        }
        RefreshWindow();
    }
}

void TrackingWindow::SwitchCoordinates()
{
    Histogram::SwitchCoordinates();
}

void TrackingWindow::SwitchSelCoordinates()
{
    Histogram::SwitchSelCoordinates();
}

void TrackingWindow::HandleHistogram()
{
    int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    if (Histogram::ChooseRegion(*this, &x1, &y1, &x2, &y2)) {
        SelectArea(x1, y1, x2, y2);
        CalcHistoGram(x1, y1, x2, y2);
    }
    DrawHistogram();
}

void TrackingWindow::CalcHistoGram(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    Histogram::CalcHistoGram(*this, x1, y1, x2, y2, h ? h->Height() : kHistoCanvasHeight);
}

void TrackingWindow::CalcMaxHistoVal()
{
    Histogram::CalcMaxHistoVal(*this, h ? h->Height() : kHistoCanvasHeight);
}

void TrackingWindow::DrawHistogram()
{
    if (!h)
        return;
    Histogram::DrawHistogram(*this, *h);
    if (Canvas* histo = histoCanvas())
        histo->update();
}

bool TrackingWindow::HistoCanvas_MouseDown(int x, int)
{
    ThresholdScan = Histogram::ThresholdAt(x);
    DrawHistogram();
    return false;
}

void TrackingWindow::HistoCanvas_Paint(Graphics&)
{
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
    Areas::SaveCoordinates(*this);
}
