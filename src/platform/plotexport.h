#pragma once
// How a window's content becomes an exported picture, a vector figure or a printed page.
//
// A window takes part by drawing its plot and frame routines through PlotTarget, in canvas
// coordinates, and by nothing else: "Save as Jpeg", "Save as Picture..." and "Print ..."
// (src/app/app_export.cpp) call those routines with their drawing redirected
// (PlotTarget::Redirect) into a white picture, and for a PDF, an SVG or a printer's page
// onto a vector surface as well. The routines are the ones each window's services name
// (the dot window's PlotDotTracings and PlotDotPatterns, the border window's
// PlotBorderTraces, PlotDmap and PlotBorderCanvas, the play-back window's
// PlayBackTrackedData, the tracking window's PlotDots, PlotSelectedArea and
// DrawCalibScale); a routine tells a printed page by its target's kind
// (PlotTarget::Kind::Page, e.g. for a wider left margin) and must leave the window's own
// state as it found it when its target is not the canvas. Paint events never draw
// anywhere but on their canvas.
#include "platform/graphics.h"

#include <QImage>
#include <QRectF>
#include <QSize>

#include <functional>

class QIODevice;
class QPaintDevice;
class QPrinter;

namespace PlotExport {

// Runs `plot` with every PlotTarget redirected into a white picture of w x h (at least
// 1 x 1) and returns the picture. With a mapping, canvas coordinates are mapped onto it
// (Graphics::Mapping).
QImage drawPicture(int w, int h, const std::function<void()>& plot);
QImage drawPicture(int w, int h, const Graphics::Mapping& mapping, const std::function<void()>& plot);

// Where a plot of w x h canvas pixels lies on a page whose printable area is `printable`
// (in device pixels, `dpi` of them an inch): as large as the area allows with its
// proportions kept, but never larger than one canvas pixel per 1/72 inch; centred across
// the area, at its top.
QRectF placeOnPage(const QRectF& printable, double dpi, int w, int h);

// Runs `plot` redirected onto a page (PlotTarget::Kind::Page) and draws its figures as
// vectors onto `device` within `printable` (device pixels, placed by placeOnPage), clipped
// to the plot. False when the device cannot be painted on.
bool paintPage(QPaintDevice& device, const QRectF& printable, int w, int h, const std::function<void()>& plot);
// The same on the printer's current page, within its printable area.
bool printPlot(QPrinter& printer, int w, int h, const std::function<void()>& plot);

// Runs `plot` redirected into a picture (PlotTarget::Kind::Picture, as the picture export
// draws) and writes its figures as a one-page PDF of w x h points, or as an SVG of
// w x h, one canvas pixel a unit. False when nothing could be written.
bool writePdf(QIODevice& device, int w, int h, const std::function<void()>& plot);
bool writeSvg(QIODevice& device, int w, int h, const std::function<void()>& plot);

} // namespace PlotExport
