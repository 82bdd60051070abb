#include "bordertraces/borderwindow.h"

#include "platform/services.h"
#include "state/init.h"

#include <algorithm>

namespace {
BorderWindow* g_instance = nullptr;
// Rows 1..2500 of Init::BorderMarksBuf.
constexpr int32_t kLastMarkRow = 2500;
} // namespace

BorderWindow& BorderWindow::instance()
{
    if (!g_instance) {
        g_instance = new BorderWindow();
        g_instance->Event_Open();
    }
    return *g_instance;
}

bool BorderWindow::exists()
{
    return g_instance != nullptr;
}

BorderWindow::BorderWindow() : Form(QStringLiteral("Border Window (#3)"), 1090, 804)
{
    ControlSpec canvas;
    canvas.kind = ControlKind::Canvas;
    canvas.name = QStringLiteral("BorderCanvas");
    canvas.left = 215;
    canvas.top = 10;
    canvas.width = 790;
    canvas.height = 650;
    canvas.factory = [](QWidget* parent) -> QWidget* { return new Canvas(parent); };
    buildControls({canvas});
    if (Canvas* c = borderCanvas())
        c->setCanvasSize(790, 650);
}

Canvas* BorderWindow::borderCanvas() const
{
    return get<Canvas>(QStringLiteral("BorderCanvas"));
}

// Placeholders: the traces and map window is not built yet.
void BorderWindow::Event_Open() {}
void BorderWindow::PlotBorderTraces() {}
void BorderWindow::PlotDmap() {}

void BorderWindow::PlotBorderCanvas()
{
    setWindowTitle(QStringLiteral("Border Window  (#3)      (") + Init::MovieFileName + QStringLiteral(")   (") +
                   Init::BorderFileName + QStringLiteral(")"));
    if (Init::BorderPlotMode == 1)
        PlotBorderTraces();
    else if (Init::BorderPlotMode == 2)
        PlotDmap();
}

void BorderWindow::KillAllBorderMarks()
{
    // A count beyond the table must not beep a billion times or write outside it.
    const int32_t last = std::min(Init::NumberOfBorderMarks, kLastMarkRow);
    for (int32_t i = 1; i <= last; ++i) {
        services().Beep();
        Init::BorderMarksBuf.set(i, 1, -1.0);
    }
    Init::NumberOfBorderMarks = 0;
    PlotBorderCanvas();
}
