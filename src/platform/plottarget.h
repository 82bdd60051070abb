#pragma once
// Where a plot or frame routine draws. A routine takes a PlotTarget on its canvas when it
// starts and draws through it in canvas coordinates. Normally that is the canvas's own
// backing image; while an export, a print or a movie frame is being made, the command
// that makes it installs a Redirect around the call, and every routine drawing during
// that call lands on the command's surface instead. So no routine chooses between the
// canvas and a picture by hand, and nothing outside such a call, a paint event least of
// all, can be sent to the wrong surface.
#include "platform/graphics.h"

#include <QImage>

class Canvas;
class QPainter;

class PlotTarget {
public:
    enum class Kind { Canvas, Picture, Page, MovieFrame };

    // A null canvas is allowed while redirected; otherwise the target is invalid.
    explicit PlotTarget(Canvas* canvas);
    PlotTarget(const PlotTarget&) = delete;
    PlotTarget& operator=(const PlotTarget&) = delete;

    Graphics& graphics() { return *m_graphics; }
    Graphics* operator->() { return m_graphics; }
    Graphics& operator*() { return *m_graphics; }
    Kind kind() const { return m_kind; }
    bool isCanvas() const { return m_kind == Kind::Canvas; }
    bool isValid() const { return m_graphics->isValid(); }
    int width() const { return m_graphics->Width(); }
    int height() const { return m_graphics->Height(); }

    // Sends every PlotTarget taken during its life to `surface`. They all share one
    // Graphics, so the pen is kept from routine to routine as on a canvas. Nests: the
    // innermost wins, and the outer one is back when it ends.
    class Redirect {
    public:
        Redirect(QImage& surface, Kind kind);
        // The same onto a surface of another geometry than the canvas (the tracking
        // window's export picture is the frame at its own size): canvas coordinates are
        // mapped onto it (Graphics::Mapping).
        Redirect(QImage& surface, Kind kind, const Graphics::Mapping& mapping);
        // The same, every figure also drawn onto a vector surface (Graphics::setVector) in
        // the surface's coordinates.
        Redirect(QImage& surface, Kind kind, QPainter* vector);
        ~Redirect();
        Redirect(const Redirect&) = delete;
        Redirect& operator=(const Redirect&) = delete;

    private:
        friend class PlotTarget;
        Graphics m_graphics;
        Kind m_kind;
        Redirect* m_outer;
    };

    // Export pictures and movie frames start white.
    static QImage whitePicture(int w, int h);

private:
    Graphics* m_graphics;
    Kind m_kind;
    static Graphics s_invalid;
};
