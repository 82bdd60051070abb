#include "support/canvas_mouse.h"

#include "platform/canvas.h"

#include <QApplication>
#include <QMouseEvent>

namespace CanvasMouse {

void send(Canvas* c, QEvent::Type type, int x, int y, Qt::MouseButtons buttons)
{
    const QPointF p(x, y);
    QMouseEvent e(type, p, c->mapToGlobal(p), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                  Qt::NoModifier);
    QApplication::sendEvent(c, &e);
}

void drag(Canvas* c, int x1, int y1, int x2, int y2, int moves)
{
    send(c, QEvent::MouseButtonPress, x1, y1, Qt::LeftButton);
    for (int k = 1; k <= moves; ++k)
        send(c, QEvent::MouseMove, x1 + (x2 - x1) * k / moves, y1 + (y2 - y1) * k / moves, Qt::LeftButton);
    send(c, QEvent::MouseButtonRelease, x2, y2, Qt::NoButton);
}

} // namespace CanvasMouse
