// "Save as Jpeg", "Page Setup..." and "Print ...": the content of the secondary window
// shown, drawn by that window's own routines into a picture or onto a printer page. The
// routines draw through PlotTarget; these commands only redirect them for the length of
// one call (platform/plotexport.h), so no paint event is ever sent anywhere but to its
// canvas, and the store's flags Init::SaveAsJpeg and Init::Print only say that a command
// runs.
#include "app/app.h"

#include "bordertraces/borderwindow.h"
#include "dottraces/dotwindow.h"
#include "platform/canvas.h"
#include "platform/plotexport.h"
#include "platform/plottarget.h"
#include "platform/services.h"
#include "playback/playbackwindow.h"
#include "state/init.h"
#include "tracking/trackingwindow.h"

#include <QPrinter>

#include <functional>
#include <memory>

namespace {

// The size of what a canvas shows: its backing image, which the plots measure.
QSize canvasSize(const Canvas* canvas)
{
    return canvas ? canvas->image().size() : QSize();
}

// The tracking window's view at the frame's own size: the frame as the window shows it
// (flipped as shown), at (0, 0) unzoomed, and over it the overlays of the mode, drawn by
// the window's routines in canvas coordinates and mapped back through the zoom and the
// frame origin, so each lands on the feature it marks. Null without a frame.
QImage trackingPicture()
{
    if (!Init::MovieAvailable || Init::FrameSizeX <= 0 || Init::FrameSizeY <= 0 || Init::TrackingPicture.isNull())
        return QImage();
    TrackingWindow& w = TrackingWindow::instance();
    const Graphics::Mapping view{Init::Zoom > 0 ? Init::Zoom : 1.0, Init::FrameOrgX, Init::FrameOrgY};
    QImage picture = PlotTarget::whitePicture(Init::FrameSizeX, Init::FrameSizeY);
    Graphics(&picture).DrawPicture(Init::TrackingPicture, 0, 0, Init::FrameSizeX, Init::FrameSizeY, 0, 0,
                                   Init::FrameSizeX, Init::FrameSizeY);
    const PlotTarget::Redirect toPicture(picture, PlotTarget::Kind::Picture, view);
    if (Init::TrackMode == 1) {
        // The dot buffers hold the areas' corners while areas are tracked: crosses there
        // would mark nothing.
        if (Init::DotType == 2)
            w.PlotCorrAreas();
        else
            w.PlotDots();
    } else if (Init::TrackMode == 2) {
        w.PlotSelectedArea();
    } else if (Init::TrackMode == 3) {
        w.PlotLedArea();
    }
    if (Init::Calibrated)
        w.DrawCalibScale();
    return picture;
}

QImage dotPicture()
{
    DotWindow& w = DotWindow::instance();
    const QSize size = canvasSize(w.dotCanvas());
    QImage picture = PlotExport::drawPicture(size.width(), size.height(), [&w] { w.UpdateDotWindow(); });
    if (Canvas* c = w.dotCanvas())
        c->Refresh(true);
    return picture;
}

QImage borderPicture()
{
    BorderWindow& w = BorderWindow::instance();
    const QSize size = canvasSize(w.borderCanvas());
    QImage picture = PlotExport::drawPicture(size.width(), size.height(), [&w] {
        if (Init::BorderPlotMode == 1)
            w.PlotBorderTraces();
        else if (Init::BorderPlotMode == 2)
            w.PlotDmap();
    });
    if (Canvas* c = w.borderCanvas())
        c->Refresh(true);
    return picture;
}

// The play-back view as its canvas shows it; null without a frame to show.
QImage playBackPicture()
{
    if (!Init::MovieAvailable || Init::PlayBackPicture.isNull())
        return QImage();
    PlayBackWindow& w = PlayBackWindow::instance();
    // The routine sizes its canvas first; the picture takes that size.
    w.ReSizePlayBackCanvas();
    const QSize size = canvasSize(w.playBackCanvas());
    return PlotExport::drawPicture(size.width(), size.height(), [&w] { w.PlayBackTrackedData(); });
}

// The page setup the printer dialog opens with: the last confirmed one, else the platform's.
QPageLayout printerLayout()
{
    return Init::PrinterOptions ? Init::PrinterOptions->Layout : PrinterSetup::FromSetupString(QString()).Layout;
}

// The plot the Print command prints, drawn at its canvas's size; empty when neither the
// dot nor the border window is shown.
std::function<bool(QPrinter&)> printablePlot()
{
    if (Init::DotWindowVisible) {
        DotWindow& w = DotWindow::instance();
        return [&w](QPrinter& printer) {
            const QSize size = canvasSize(w.dotCanvas());
            return PlotExport::printPlot(printer, size.width(), size.height(), [&w] { w.UpdateDotWindow(); });
        };
    }
    if (Init::BorderWindowVisible) {
        BorderWindow& w = BorderWindow::instance();
        return [&w](QPrinter& printer) {
            const QSize size = canvasSize(w.borderCanvas());
            return PlotExport::printPlot(printer, size.width(), size.height(), [&w] {
                // The traces through PlotBorderCanvas, which also titles the window and
                // shows the traces page's controls.
                if (Init::BorderPlotMode == 1)
                    w.PlotBorderCanvas();
                else if (Init::BorderPlotMode == 2)
                    w.PlotDmap();
            });
        };
    }
    return {};
}

} // namespace

bool App::_FileSaveasJpeg_Action()
{
    Init::SaveAsJpeg = true;
    // At most one secondary window is shown.
    QImage picture;
    if (Init::TrackingWindowVisible)
        picture = trackingPicture();
    else if (Init::DotWindowVisible)
        picture = dotPicture();
    else if (Init::BorderWindowVisible)
        picture = borderPicture();
    else if (Init::PlayBackWindowVisible)
        picture = playBackPicture();
    // With nothing to export (no window shown, or no frame in the one shown) no dialog
    // opens: the user would choose a file for nothing.
    bool saved = false;
    if (!picture.isNull()) {
        Init::SaveJPEG = picture;
        saved = ExportPicture(picture);
    }
    services().MsgBox(saved ? QStringLiteral("Your picture was saved.") : QStringLiteral("Your picture was not saved."));
    Init::SaveAsJpeg = false;
    return true;
}

bool App::_FilePageSetup_Action()
{
    // Made anew from the last confirmed settings, so a cancelled dialog keeps them.
    Init::PrinterOptions = std::make_shared<PrinterSetup>(PrinterSetup::FromSetupString(Init::PageSettings));
    QPageLayout layout = Init::PrinterOptions->Layout;
    if (services().PageSetup(layout)) {
        Init::PrinterOptions->Layout = layout;
        Init::PageSettings = Init::PrinterOptions->SetupString();
    }
    return true;
}

bool App::_FilePrint_Action()
{
    Init::Print = true;
    // With neither plot window shown there is nothing to print, and no printer dialog.
    if (const std::function<bool(QPrinter&)> print = printablePlot()) {
        if (std::unique_ptr<QPrinter> printer = services().OpenPrinterDialog(printerLayout()))
            print(*printer);
    }
    Init::Print = false;
    return true;
}
