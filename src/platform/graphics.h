#pragma once
// A drawing surface on an image, with the pen (colour, width, font) kept between calls
// as the windows' drawing code expects. No antialiasing anywhere: the analyses read back
// the pixels that were drawn, so every pixel must be exactly where the numbers say.
#include "platform/color.h"

#include <QFont>
#include <QImage>
#include <QRect>
#include <QString>

#include <functional>

class QPainter;

class Graphics {
public:
    Graphics() = default;
    explicit Graphics(QImage* target) : m_image(target) {}

    void setTarget(QImage* target) { m_image = target; }
    QImage* image() const { return m_image; }
    bool isValid() const { return m_image && !m_image->isNull(); }
    // The size in the coordinates the callers draw with (canvas pixels when mapped).
    int Width() const;
    int Height() const;

    // Canvas coordinates onto a picture of another geometry: the canvas point
    // (originX, originY) lands on the picture's (0, 0), and `scale` canvas pixels make one
    // picture pixel. Everything scales alike, positions, sizes, pens and text, so the
    // picture shows what the canvas shows, at the picture's size. A frame drawn zoomed at
    // the frame origin of a canvas, with its overlays, comes out unzoomed at (0, 0).
    struct Mapping {
        double scale = 1.0;
        int originX = 0;
        int originY = 0;
        bool isIdentity() const { return scale == 1.0 && originX == 0 && originY == 0; }
    };
    // A vector surface (a PDF or SVG being written, a printer's page) that receives every
    // figure as well, as lines, areas, text and pictures rather than pixels, in the
    // coordinates of the image. The image is still drawn, so pixel reads and sizes keep
    // working. The painter must outlive the calls; null ends it.
    void setVector(QPainter* painter) { m_vector = painter; }
    QPainter* vector() const { return m_vector; }

    // A scale that is not a positive finite number leaves the mapping as it was.
    void setMapping(const Mapping& m);
    const Mapping& mapping() const { return m_map; }

    // Pen state, kept until changed.
    Color ForeColor;
    int PenWidth = 1;
    int PenHeight = 1;
    QString TextFont;   // empty: the platform's default family
    int TextSize = 0;   // 0: the platform's default size (12 px)
    bool Bold = false;
    bool Italic = false;

    // The pen hangs right and below the points it is drawn through, PenWidth x PenHeight.
    void DrawLine(int x1, int y1, int x2, int y2);
    // Outline on x..x+w-1, y..y+h-1; a wide pen grows inwards.
    void DrawRect(int x, int y, int w, int h);
    void FillRect(int x, int y, int w, int h);
    // Clears to white.
    void ClearRect(int x, int y, int w, int h);
    void DrawOval(int x, int y, int w, int h);
    void FillOval(int x, int y, int w, int h);
    // Text with its baseline at y and its left edge at x.
    void DrawString(const QString& text, int x, int y);
    // Tells every text drawn from now on, with the box it takes on its surface, to
    // `observer` (none: the default); how the layout checks find texts drawn over texts.
    static void setTextObserver(std::function<void(const QString& text, const QRect& box)> observer);
    // Text turned by a quarter turn to read upwards, its baseline on the vertical through
    // x: it starts at (x, y) and runs up, or is centred on (x, y).
    void DrawStringUpwards(const QString& text, int x, int y, bool centred = false);
    double StringWidth(const QString& text) const;
    int TextHeight() const;
    int TextAscent() const;

    // Draws the whole picture at (x, y) in its own size.
    void DrawPicture(const QImage& pic, int x, int y);
    // Draws the source rectangle of the picture into (x, y, w, h), nearest-neighbour.
    void DrawPicture(const QImage& pic, int x, int y, int w, int h, int sx, int sy, int sw, int sh);

    // Reads outside the surface give black; writes outside are ignored.
    Color Pixel(int x, int y) const;
    void SetPixel(int x, int y, Color c);

    QFont font() const;

private:
    class Unmapped;
    int mapX(long long x) const;
    int mapY(long long y) const;
    QRect mapRect(int x, int y, int w, int h) const;
    void stamp(int x, int y, QRgb c);
    void fillClipped(int x, int y, int w, int h, QRgb c);
    QImage* m_image = nullptr;
    QPainter* m_vector = nullptr;
    Mapping m_map;
};
