#include "platform/plottarget.h"

#include "platform/canvas.h"


namespace {
// The innermost redirect in force. Drawing happens on the event thread only.
PlotTarget::Redirect* g_redirect = nullptr;
} // namespace

Graphics PlotTarget::s_invalid;

PlotTarget::PlotTarget(Canvas* canvas)
{
    if (g_redirect) {
        m_graphics = &g_redirect->m_graphics;
        m_kind = g_redirect->m_kind;
    } else if (canvas) {
        m_graphics = &canvas->graphics();
        m_kind = Kind::Canvas;
    } else {
        m_graphics = &s_invalid;
        m_kind = Kind::Canvas;
    }
}

PlotTarget::Redirect::Redirect(QImage& surface, Kind kind)
    : m_graphics(&surface), m_kind(kind), m_outer(g_redirect)
{
    g_redirect = this;
}

PlotTarget::Redirect::Redirect(QImage& surface, Kind kind, const Graphics::Mapping& mapping)
    : Redirect(surface, kind)
{
    m_graphics.setMapping(mapping);
}

PlotTarget::Redirect::Redirect(QImage& surface, Kind kind, QPainter* vector) : Redirect(surface, kind)
{
    m_graphics.setVector(vector);
}

PlotTarget::Redirect::~Redirect()
{
    g_redirect = m_outer;
}

QImage PlotTarget::whitePicture(int w, int h)
{
    QImage pic(std::max(w, 1), std::max(h, 1), QImage::Format_RGB32);
    pic.fill(Qt::white);
    return pic;
}
