#include "dottraces/dotwindow.h"

#include "platform/services.h"
#include "state/init.h"

#include <algorithm>

namespace {
DotWindow* g_instance = nullptr;
// Rows 1..2500 of Init::DotMarksBuf.
constexpr int32_t kLastMarkRow = 2500;
} // namespace

DotWindow& DotWindow::instance()
{
    if (!g_instance) {
        g_instance = new DotWindow();
        g_instance->Event_Open();
    }
    return *g_instance;
}

bool DotWindow::exists()
{
    return g_instance != nullptr;
}

DotWindow::DotWindow() : Form(QStringLiteral("Dot Window (#2)"), 1090, 804)
{
    setBackColor(RGB(114, 114, 140));
    ControlSpec canvas;
    canvas.kind = ControlKind::Canvas;
    canvas.name = QStringLiteral("DotCanvas");
    canvas.left = 215;
    canvas.top = 10;
    canvas.width = 790;
    canvas.height = 650;
    canvas.factory = [](QWidget* parent) -> QWidget* { return new Canvas(parent); };
    buildControls({canvas});
    if (Canvas* c = dotCanvas())
        c->setCanvasSize(790, 650);
}

Canvas* DotWindow::dotCanvas() const
{
    return get<Canvas>(QStringLiteral("DotCanvas"));
}

// Placeholders: the traces window is not built yet.
void DotWindow::Event_Open() {}
void DotWindow::PlotDotTracings() {}
void DotWindow::PlotDotPatterns() {}
void DotWindow::ReadDotList() {}
void DotWindow::ReadChainList() {}

void DotWindow::UpdateDotWindow()
{
    if (Init::DotPlotMode == 1)
        PlotDotTracings();
    else if (Init::DotPlotMode == 2)
        PlotDotPatterns();
}

void DotWindow::KillAllDotMarks()
{
    // A count beyond the table (a corrupt file) must not beep a billion times or write
    // outside it.
    const int32_t last = std::min(Init::NumberOfDotMarks, kLastMarkRow);
    for (int32_t i = 1; i <= last; ++i) {
        services().Beep();
        Init::DotMarksBuf.set(i, 1, -1.0);
    }
    Init::NumberOfDotMarks = 0;
    UpdateDotWindow();
}
