#pragma once
// Real mouse events on a canvas, as Qt delivers them to a window.
#include <QEvent>
#include <Qt>

class Canvas;

namespace CanvasMouse {

void send(Canvas* c, QEvent::Type type, int x, int y, Qt::MouseButtons buttons);
// Press, `moves` moves with the button held along the straight line, release.
void drag(Canvas* c, int x1, int y1, int x2, int y2, int moves = 4);

} // namespace CanvasMouse
