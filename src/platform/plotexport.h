#pragma once
// How a window's content becomes an exported picture or a printed page.
//
// A window takes part by drawing its plot and frame routines through PlotTarget, in canvas
// coordinates, and by nothing else: "Save as Jpeg" and "Print ..." (src/app/app_export.cpp)
// call those routines with their drawing redirected (PlotTarget::Redirect) into a white
// picture, and print the picture at one canvas pixel per 1/72 inch. The routines are the
// ones each window's services name (the dot window's PlotDotTracings and
// PlotDotPatterns, the border window's PlotBorderTraces, PlotDmap and PlotBorderCanvas,
// the play-back window's PlayBackTrackedData, the tracking window's PlotDots,
// PlotSelectedArea and DrawCalibScale); a routine tells a printed page by its target's
// kind (PlotTarget::Kind::Page, e.g. for a wider left margin) and must leave the window's
// own state as it found it when its target is not the canvas. Paint events never draw
// anywhere but on their canvas.
#include "platform/graphics.h"

#include <QImage>

#include <functional>

class QPrinter;

namespace PlotExport {

// Runs `plot` with every PlotTarget redirected into a white picture of w x h (at least
// 1 x 1) and returns the picture. With a mapping, canvas coordinates are mapped onto it
// (Graphics::Mapping).
QImage drawPicture(int w, int h, const std::function<void()>& plot);
QImage drawPicture(int w, int h, const Graphics::Mapping& mapping, const std::function<void()>& plot);

// Runs `plot` redirected onto a page (a white picture of w x h, PlotTarget::Kind::Page)
// and prints that on the printer's page, one canvas pixel per 1/72 inch, at the top left
// of the printable area. False when the printer could not be painted on.
bool printPlot(QPrinter& printer, int w, int h, const std::function<void()>& plot);

} // namespace PlotExport
