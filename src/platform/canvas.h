#pragma once
// A canvas owns a backing image. Everything is drawn into that image, at any moment, by
// the owner's paint routine; Qt's paint event only copies the image to the screen. So a
// routine can draw and read pixels back immediately, which the analyses rely on.
#include "platform/graphics.h"

#include <QImage>
#include <QWidget>
#include <functional>

class Canvas : public QWidget {
    Q_OBJECT
public:
    explicit Canvas(QWidget* parent = nullptr);

    Graphics& graphics() { return m_graphics; }
    QImage& image() { return m_image; }
    const QImage& image() const { return m_image; }

    // Runs the paint routine into the image now (after clearing it when erase is set),
    // then schedules the copy to the screen.
    void Refresh(bool erase = true);
    // Resizes the control and its image; the old content stays at the top left.
    void setCanvasSize(int w, int h);
    void setBackgroundColor(Color c) { m_background = c; }
    Color backgroundColor() const { return m_background; }
    bool isPainting() const { return m_painting; }

    std::function<void(Graphics&)> onPaint;
    // Drawings that follow the pointer (cursor, read-outs, rubber band) go over a kept copy
    // of the plot, so a pointer move redraws only them: Refresh() runs onPaint, keeps the
    // result, then runs onOverlay over it; RefreshOverlay() puts the kept plot back and runs
    // onOverlay alone. Whatever is drawn straight into the image outside these two is lost
    // at the next RefreshOverlay().
    std::function<void(Graphics&)> onOverlay;
    void RefreshOverlay();
    // The plot without its overlay (the image itself when there is no overlay).
    const QImage& plotImage() const { return onOverlay ? m_plot : m_image; }
    // A press returns true to take the press; only then do drag and release follow.
    std::function<bool(int x, int y)> onMouseDown;
    std::function<void(int x, int y)> onMouseDrag;
    std::function<void(int x, int y)> onMouseUp;
    std::function<void(int x, int y)> onMouseMove;
    std::function<void()> onMouseEnter;
    std::function<void()> onMouseExit;
    // Returns true when the key was handled.
    std::function<bool(QKeyEvent*)> onKeyDown;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void keyPressEvent(QKeyEvent*) override;

private:
    void resizeImage(int w, int h);
    QImage m_image;
    QImage m_plot;
    Graphics m_graphics;
    Color m_background = RGB(255, 255, 255);
    bool m_painting = false;
    bool m_pressTaken = false;
};
