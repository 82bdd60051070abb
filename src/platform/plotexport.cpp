#include "platform/plotexport.h"

#include "platform/plottarget.h"

namespace PlotExport {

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

bool printPlot(QPrinter& printer, int w, int h, const std::function<void()>& plot)
{
    QImage page = PlotTarget::whitePicture(w, h);
    {
        const PlotTarget::Redirect toPage(page, PlotTarget::Kind::Page);
        plot();
    }
    return PlotTarget::printPicture(printer, page, 0, 0);
}

} // namespace PlotExport
