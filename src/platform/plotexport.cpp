#include "platform/plotexport.h"

#include "platform/plottarget.h"

#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QSvgGenerator>

#include <algorithm>

namespace PlotExport {

namespace {

// Draws `plot` into a white picture of w x h whose figures go onto `painter` as well,
// clipped to the plot as the picture clips them.
void drawOnto(QPainter& painter, PlotTarget::Kind kind, int w, int h, const std::function<void()>& plot)
{
    QImage surface = PlotTarget::whitePicture(w, h);
    painter.setClipRect(QRectF(0, 0, surface.width(), surface.height()));
    const PlotTarget::Redirect onto(surface, kind, &painter);
    plot();
}

} // namespace

QImage drawPicture(int w, int h, const std::function<void()>& plot)
{
    return drawPicture(w, h, Graphics::Mapping(), plot);
}

QImage drawPicture(int w, int h, const Graphics::Mapping& mapping, const std::function<void()>& plot)
{
    QImage picture = PlotTarget::whitePicture(w, h);
    {
        const PlotTarget::Redirect toPicture(picture, PlotTarget::Kind::Picture, mapping);
        plot();
    }
    return picture;
}

QRectF placeOnPage(const QRectF& printable, double dpi, int w, int h)
{
    w = std::max(w, 1);
    h = std::max(h, 1);
    const double fit = std::min(printable.width() / w, printable.height() / h);
    const double scale = std::max(0.0, std::min(fit, dpi / 72.0));
    const double width = w * scale, height = h * scale;
    return QRectF(printable.left() + (printable.width() - width) / 2.0, printable.top(), width, height);
}

bool paintPage(QPaintDevice& device, const QRectF& printable, int w, int h, const std::function<void()>& plot)
{
    QPainter painter;
    if (!painter.begin(&device))
        return false;
    const QRectF place = placeOnPage(printable, device.logicalDpiX(), w, h);
    painter.translate(place.topLeft());
    painter.scale(place.width() / std::max(w, 1), place.height() / std::max(h, 1));
    drawOnto(painter, PlotTarget::Kind::Page, w, h, plot);
    return painter.end();
}

bool printPlot(QPrinter& printer, int w, int h, const std::function<void()>& plot)
{
    // The painter's origin is the printable area's corner.
    const QRectF printable = printer.pageLayout().paintRectPixels(printer.resolution());
    return paintPage(printer, QRectF(QPointF(0, 0), printable.size()), w, h, plot);
}

bool writePdf(QIODevice& device, int w, int h, const std::function<void()>& plot)
{
    w = std::max(w, 1);
    h = std::max(h, 1);
    QPdfWriter pdf(&device);
    pdf.setCreator(QStringLiteral("Tolvane"));
    pdf.setResolution(72);
    pdf.setPageLayout(QPageLayout(QPageSize(QSizeF(w, h), QPageSize::Point), QPageLayout::Portrait, QMarginsF()));
    QPainter painter;
    if (!painter.begin(&pdf))
        return false;
    drawOnto(painter, PlotTarget::Kind::Picture, w, h, plot);
    return painter.end();
}

bool writeSvg(QIODevice& device, int w, int h, const std::function<void()>& plot)
{
    w = std::max(w, 1);
    h = std::max(h, 1);
    QSvgGenerator svg;
    svg.setOutputDevice(&device);
    svg.setSize(QSize(w, h));
    svg.setViewBox(QRect(0, 0, w, h));
    svg.setResolution(72);
    svg.setTitle(QStringLiteral("Tolvane"));
    QPainter painter;
    if (!painter.begin(&svg))
        return false;
    drawOnto(painter, PlotTarget::Kind::Picture, w, h, plot);
    return painter.end() && device.isOpen();
}

} // namespace PlotExport
