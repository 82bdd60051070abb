// "Save as Jpeg", "Save as Picture...", "Page Setup..." and "Print ...": the content of
// the secondary window shown, drawn by that window's own routines into a picture, a vector
// figure or onto a printer page. The routines draw through PlotTarget; these commands
// only redirect them for the length of one call (platform/plotexport.h), so no paint event
// is ever sent anywhere but to its canvas, and the store's flags Init::SaveAsJpeg and
// Init::Print only say that a command runs. A command with nothing to draw in the window
// shown says why and opens no dialog.
#include "app/app.h"

#include "app/export_names.h"
#include "bordertraces/borderwindow.h"
#include "dottraces/dotwindow.h"
#include "mainwindow/mainwindow.h"
#include "platform/atomicsave.h"
#include "platform/canvas.h"
#include "platform/plotexport.h"
#include "platform/plottarget.h"
#include "platform/services.h"
#include "playback/playbackwindow.h"
#include "state/init.h"
#include "tracking/trackingwindow.h"

#include <QFileInfo>
#include <QImageWriter>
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
    // The picture of the frame the window names, whatever was put in its place.
    w.EnsureOwnFrame();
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

// A plot of the dot or border window: its size and the routine that draws it through
// PlotTarget, for a printed page and for a vector figure. `why` tells, when there is no
// plot to draw, what the user sees instead.
struct Plot {
    QSize size;
    std::function<void()> draw;
    QString why;
    explicit operator bool() const { return bool(draw); }
};

const QString kShowAPlotWindow =
    QStringLiteral("Only the plots of the dot and border windows can be printed: show one of them first.");
const QString kNoPlot = QStringLiteral("The window shows no plot: track or open a data file first.");
const QString kShowAWindow = QStringLiteral(
    "There is no picture to save here: show the tracking, dot, border or play-back window first.");
const QString kNoFrame = QStringLiteral("There is no picture to save: open a video first.");

// The plot of the dot or border window shown, as Print draws it.
Plot shownPlot()
{
    if (Init::DotWindowVisible) {
        DotWindow& w = DotWindow::instance();
        if (!Init::DotDataAvailable && !Init::SyncData)
            return {QSize(), {}, kNoPlot};
        return {canvasSize(w.dotCanvas()), [&w] { w.UpdateDotWindow(); }, QString()};
    }
    if (Init::BorderWindowVisible) {
        BorderWindow& w = BorderWindow::instance();
        if (!w.HasPlot())
            return {QSize(), {}, kNoPlot};
        return {canvasSize(w.borderCanvas()), [&w] {
                    // The traces through PlotBorderCanvas, which also titles the window and
                    // shows the traces page's controls.
                    if (Init::BorderPlotMode == 1)
                        w.PlotBorderCanvas();
                    else if (Init::BorderPlotMode == 2)
                        w.PlotDmap();
                },
                QString()};
    }
    return {QSize(), {}, kShowAPlotWindow};
}

// The picture "Save as Jpeg" saves of the window shown; null with `why` set when there is
// none to save.
QImage shownPicture(QString* why)
{
    QImage picture;
    // At most one secondary window is shown.
    if (Init::TrackingWindowVisible) {
        picture = trackingPicture();
        *why = kNoFrame;
    } else if (Init::DotWindowVisible || Init::BorderWindowVisible) {
        if (const Plot plot = shownPlot(); !plot) {
            *why = plot.why;
            return QImage();
        }
        picture = Init::DotWindowVisible ? dotPicture() : borderPicture();
    } else if (Init::PlayBackWindowVisible) {
        picture = playBackPicture();
        *why = kNoFrame;
    } else {
        *why = kShowAWindow;
    }
    return picture;
}

// Writes a picture of one of the kinds "Save as Picture..." offers, by the path's ending:
// the picture as PNG (or JPEG, for a name that asks for it), or the plot as a PDF or an
// SVG figure. A failure is told, naming the file, and leaves a file that was there as it
// was.
bool writePicture(const QString& path, const QImage& picture, const Plot& plot)
{
    const QString kind = QFileInfo(path).suffix().toLower();
    const bool jpeg = kind == QLatin1String("jpg") || kind == QLatin1String("jpeg");
    QString message;
    const bool written = AtomicSave::save(
        path,
        [&](QIODevice& device) {
            if (kind == QLatin1String("pdf") && plot)
                return PlotExport::writePdf(device, plot.size.width(), plot.size.height(), plot.draw);
            if (kind == QLatin1String("svg") && plot)
                return PlotExport::writeSvg(device, plot.size.width(), plot.size.height(), plot.draw);
            QImageWriter writer(&device, jpeg ? "jpeg" : "png");
            if (jpeg)
                writer.setQuality(90);
            return writer.write(picture);
        },
        &message);
    if (!written)
        services().MsgBox(message, 48);
    return written;
}

// What the window shown shows, in the name proposed for its picture.
QString shownKind()
{
    if (Init::TrackingWindowVisible)
        return QStringLiteral("frame");
    if (Init::DotWindowVisible)
        return Init::DotPlotMode == 2 ? QStringLiteral("pattern") : QStringLiteral("dots");
    if (Init::BorderWindowVisible)
        return Init::BorderPlotMode == 2 ? QStringLiteral("map") : QStringLiteral("border");
    return QStringLiteral("playback");
}

// The page setup the printer dialog opens with: the last one the user confirmed, else a
// landscape page, which holds a plot wider than high at the largest size.
QPageLayout printerLayout()
{
    if (Init::PrinterOptions && !Init::PageSettings.isEmpty())
        return Init::PrinterOptions->Layout;
    QPageLayout layout = PrinterSetup::FromSetupString(QString()).Layout;
    if (!layout.isValid())
        layout = QPrinter().pageLayout();
    layout.setOrientation(QPageLayout::Landscape);
    return layout;
}

// The one secondary window shown, whose picture the commands export.
Form* shownForm()
{
    if (Init::TrackingWindowVisible && TrackingWindow::exists())
        return &TrackingWindow::instance();
    if (Init::DotWindowVisible && DotWindow::exists())
        return &DotWindow::instance();
    if (Init::BorderWindowVisible && BorderWindow::exists())
        return &BorderWindow::instance();
    if (Init::PlayBackWindowVisible && PlayBackWindow::exists())
        return &PlayBackWindow::instance();
    return nullptr;
}

// Saves the picture of the window shown through `save` (true when saved) and tells the
// outcome, with Init::SaveAsJpeg set meanwhile. With nothing to export no dialog opens:
// the user would choose a file for nothing, so the message says why instead.
void saveShownPicture(const std::function<bool(const QImage&)>& save)
{
    Init::SaveAsJpeg = true;
    QString why;
    const QImage picture = shownPicture(&why);
    if (picture.isNull())
        services().MsgBox(why);
    else if (!save(picture))
        services().MsgBox(QStringLiteral("Your picture was not saved."));
    else if (Form* shown = shownForm())
        // Good news needs no answer: the window's status line tells it.
        shown->showStatus(QStringLiteral("Your picture was saved."));
    Init::SaveAsJpeg = false;
}

} // namespace

bool App::_FileSaveasJpeg_Action()
{
    // A picture taken while a run, replay or movie goes on would show a frame half drawn.
    if (MainWindow::RefusedWhileBusy())
        return true;
    saveShownPicture([](const QImage& picture) {
        Init::SaveJPEG = picture;
        return ExportPicture(picture);
    });
    return true;
}

bool App::_FileSaveToMacPict_Action()
{
    if (MainWindow::RefusedWhileBusy())
        return true;
    saveShownPicture([](const QImage& picture) {
        // A plot can also be a vector figure; a frame is a picture only.
        const Plot plot = Init::DotWindowVisible || Init::BorderWindowVisible ? shownPlot() : Plot();
        QStringList kinds{QStringLiteral("png")};
        if (plot)
            kinds << QStringLiteral("pdf") << QStringLiteral("svg");
        const QString path =
            services().GetPictureFile(kinds, ExportNames::Propose(shownKind(), QStringLiteral(".") + kinds.first()));
        const bool saved = !path.isEmpty() && writePicture(path, picture, plot);
        if (saved)
            ExportNames::Used(path);
        // The plot's routines drew off the canvas: the canvas shows its own plot again.
        if (plot && !path.isEmpty()) {
            if (Canvas* c = Init::DotWindowVisible ? DotWindow::instance().dotCanvas()
                                                   : BorderWindow::instance().borderCanvas())
                c->Refresh(true);
        }
        return saved;
    });
    return true;
}

bool App::_FilePageSetup_Action()
{
    // Made anew from the last confirmed settings, so a cancelled dialog keeps them.
    Init::PrinterOptions = std::make_shared<PrinterSetup>(PrinterSetup::FromSetupString(Init::PageSettings));
    // Nothing confirmed yet: the dialog offers the page a plot prints on.
    QPageLayout layout = Init::PageSettings.isEmpty() ? printerLayout() : Init::PrinterOptions->Layout;
    if (services().PageSetup(layout)) {
        Init::PrinterOptions->Layout = layout;
        Init::PageSettings = Init::PrinterOptions->SetupString();
    }
    return true;
}

bool App::_FilePrint_Action()
{
    if (MainWindow::RefusedWhileBusy())
        return true;
    Init::Print = true;
    // With no plot to print no printer dialog opens: the user is told why.
    if (const Plot plot = shownPlot(); !plot) {
        services().MsgBox(plot.why);
    } else if (std::unique_ptr<QPrinter> printer = services().OpenPrinterDialog(printerLayout())) {
        PlotExport::printPlot(*printer, plot.size.width(), plot.size.height(), plot.draw);
    }
    Init::Print = false;
    return true;
}
