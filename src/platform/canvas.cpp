/*
 * Wraps a widget around an off-screen RGB32 image that a Graphics object draws into; drawing
 * happens in Refresh or RefreshOverlay, and paintEvent only copies the image and fills any
 * uncovered margin with the background. m_painting guards against re-entry, so a refresh asked for
 * mid-paint only schedules a screen copy. Mouse and key events go to optional callbacks.
 */
#include "platform/canvas.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <cstring>

Canvas::Canvas(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    resizeImage(std::max(width(), 1), std::max(height(), 1));
}

void Canvas::resizeImage(int w, int h)
{
    w = std::max(w, 1);
    h = std::max(h, 1);
    if (m_image.width() == w && m_image.height() == h)
        return;
    QImage next(w, h, QImage::Format_RGB32);
    next.fill(m_background.rgb());
    if (!m_image.isNull()) {
        QPainter p(&next);
        p.drawImage(0, 0, m_image);
    }
    // Assigning keeps m_image's address, so m_graphics stays bound to it.
    m_image = next;
    m_graphics.setTarget(&m_image);
}

void Canvas::setCanvasSize(int w, int h)
{
    resizeImage(w, h);
    if (width() != m_image.width() || height() != m_image.height())
        resize(m_image.width(), m_image.height());
}

void Canvas::Refresh(bool erase)
{
    // A Refresh reached from inside onPaint or onOverlay would redraw over the half-drawn image,
    // so it only schedules the copy to the screen.
    if (m_painting) {
        update();
        return;
    }
    m_painting = true;
    if (erase)
        m_image.fill(m_background.rgb());
    if (onPaint)
        onPaint(m_graphics);
    if (onOverlay) {
        // Kept before the overlay runs, so RefreshOverlay can restore the plot without calling
        // onPaint.
        m_plot = m_image.copy();
        onOverlay(m_graphics);
    }
    m_painting = false;
    update();
}

void Canvas::RefreshOverlay()
{
    if (m_painting)
        return;
    // After a resize the kept plot no longer matches the image, so a full Refresh rebuilds it.
    if (!onOverlay || m_plot.size() != m_image.size()) {
        Refresh();
        return;
    }
    m_painting = true;
    // Copying rows into the existing image keeps its address, which m_graphics holds.
    const qsizetype bytes = std::min(m_plot.sizeInBytes(), m_image.sizeInBytes());
    // m_plot is a copy of m_image, and the sizes are equal here, so both byte counts match and the
    // whole image is restored.
    std::memcpy(m_image.bits(), m_plot.constBits(), size_t(bytes));
    onOverlay(m_graphics);
    m_painting = false;
    update();
}

void Canvas::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.drawImage(0, 0, m_image);
    if (m_image.width() < width())
        p.fillRect(m_image.width(), 0, width() - m_image.width(), height(), m_background.qcolor());
    if (m_image.height() < height())
        p.fillRect(0, m_image.height(), width(), height() - m_image.height(), m_background.qcolor());
}

void Canvas::resizeEvent(QResizeEvent*)
{
    if (m_image.width() == width() && m_image.height() == height())
        return;
    resizeImage(width(), height());
    // Skipped mid-paint, where Refresh would only schedule an update; the old content stays at the
    // top left.
    if (!m_painting)
        Refresh(false);
}

void Canvas::mousePressEvent(QMouseEvent* e)
{
    const QPoint p = e->position().toPoint();
    m_pressTaken = onMouseDown ? onMouseDown(p.x(), p.y()) : false;
}

void Canvas::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint p = e->position().toPoint();
    // With a button held, moves count as drags and never reach onMouseMove, even when the press
    // was not taken.
    if (e->buttons() != Qt::NoButton) {
        if (m_pressTaken && onMouseDrag)
            onMouseDrag(p.x(), p.y());
    } else if (onMouseMove) {
        onMouseMove(p.x(), p.y());
    }
}

void Canvas::mouseReleaseEvent(QMouseEvent* e)
{
    const QPoint p = e->position().toPoint();
    if (m_pressTaken && onMouseUp)
        onMouseUp(p.x(), p.y());
    m_pressTaken = false;
}

void Canvas::enterEvent(QEnterEvent*)
{
    if (onMouseEnter)
        onMouseEnter();
}

void Canvas::leaveEvent(QEvent*)
{
    if (onMouseExit)
        onMouseExit();
}

void Canvas::keyPressEvent(QKeyEvent* e)
{
    if (onKeyDown && onKeyDown(e))
        return;
    QWidget::keyPressEvent(e);
}
