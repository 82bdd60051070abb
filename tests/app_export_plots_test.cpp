// "Save as Jpeg" of the dot and border windows exports exactly the plot the canvas shows,
// pixel for pixel, whatever was drawn on the canvas before: the pages shown in turn, the
// pointer's figures over them (which the export leaves out), the trace kinds.
#include "bordertraces/borderwindow.h"
#include "dottraces/dotwindow.h"
#include "platform/canvas.h"
#include "platform/form.h"
#include "recorded_scene_fixture.h"
#include "support/scripted_services.h"
#include "support/status_lines.h"

#include <QComboBox>
#include <QImage>

#include <functional>

namespace {

// "n pixels differ within (x, y, w x h), first at (x, y): canvas #rrggbb, export #rrggbb",
// or empty when the pictures are alike.
std::string difference(const QImage& canvas, const QImage& exported)
{
    if (canvas.size() != exported.size())
        return "the export is " + std::to_string(exported.width()) + " x " + std::to_string(exported.height())
            + ", the canvas " + std::to_string(canvas.width()) + " x " + std::to_string(canvas.height());
    int n = 0;
    QRect where;
    QPoint first;
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x)
            if ((canvas.pixel(x, y) & 0xffffff) != (exported.pixel(x, y) & 0xffffff)) {
                if (n++ == 0)
                    first = QPoint(x, y);
                where |= QRect(x, y, 1, 1);
            }
    if (n == 0)
        return std::string();
    return std::to_string(n) + " pixels differ within (" + std::to_string(where.x()) + ", " + std::to_string(where.y())
        + ", " + std::to_string(where.width()) + " x " + std::to_string(where.height()) + "), first at ("
        + std::to_string(first.x()) + ", " + std::to_string(first.y()) + "): canvas "
        + QColor(canvas.pixel(first)).name().toStdString() + ", export "
        + QColor(exported.pixel(first)).name().toStdString();
}

class PlotExport : public RecordedScene {
protected:
    // The picture "Save as Jpeg" makes of the window shown, saved as a PNG (which keeps
    // every pixel).
    QImage exported()
    {
        scripted().reset();
        scripted().exportFiles.push_back(dir->filePath(QStringLiteral("plot.png")));
        App::instance()._FileSaveasJpeg_Action();
        EXPECT_TRUE(scripted().messages.isEmpty()) << scripted().messages.join("\n").toStdString();
        EXPECT_EQ(StatusLines::shown(), QStringList{"Your picture was saved."});
        return Init::SaveJPEG;
    }

    // Shows each page in turn, the pointer moved over it, then `page`; the export must
    // then be the plot the canvas shows under the pointer's figures.
    template <typename W>
    void expectExportAsShown(W& w, Canvas* canvas, int page, const std::function<void()>& before = nullptr)
    {
        auto* tabs = w.template get<TabPanel>(QStringLiteral("TabPanel1"));
        for (int p = 0; p < tabs->pageCount(); ++p) {
            tabs->setValue(p);
            canvas->onMouseMove(300, 200);
        }
        tabs->setValue(page);
        if (before)
            before();
        canvas->onMouseMove(420, 260);
        const QImage shown = canvas->plotImage().copy();
        EXPECT_EQ(difference(shown, exported()), "");
        // And the canvas shows the same plot after the export.
        EXPECT_EQ(difference(shown, canvas->plotImage()), "");
    }
};

} // namespace

TEST_F(PlotExport, TheDotTracesAreExportedAsTheCanvasShowsThem)
{
    DotWindow& w = open<DotWindow>(MenuItems::MenuDotWindow());
    auto* kinds = w.get<QComboBox>(QStringLiteral("PopupTracingMode"));
    for (int kind : {0, 2, 5, 6}) {
        SCOPED_TRACE(kinds->itemText(kind).toStdString());
        expectExportAsShown(w, w.dotCanvas(), 0, [&] { kinds->setCurrentIndex(kind); });
    }
}

TEST_F(PlotExport, TheDotPatternIsExportedAsTheCanvasShowsIt)
{
    DotWindow& w = open<DotWindow>(MenuItems::MenuDotWindow());
    expectExportAsShown(w, w.dotCanvas(), 1);
}

TEST_F(PlotExport, TheBorderTracesAreExportedAsTheCanvasShowsThem)
{
    BorderWindow& w = open<BorderWindow>(MenuItems::MenuBorderWindow());
    expectExportAsShown(w, w.borderCanvas(), 0);
}

TEST_F(PlotExport, TheDisplacementMapIsExportedAsTheCanvasShowsIt)
{
    BorderWindow& w = open<BorderWindow>(MenuItems::MenuBorderWindow());
    expectExportAsShown(w, w.borderCanvas(), 1);
    // Without marks the map is drawn in the state the traces leave.
    Init::NumberOfBorderMarks = 0;
    expectExportAsShown(w, w.borderCanvas(), 1);
}
