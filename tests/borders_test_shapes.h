#pragma once
// Shapes shared by the border tests: node chains that follow a straight line or a
// circular arc, and frames with a dark band or a dark ring on white.
#include "analysis/tracking_state.h"

#include <QImage>
#include <QPoint>
#include <QPointF>
#include <cmath>
#include <vector>

namespace BorderShapes {

inline void SetNode(TrackingState& st, int n, QPoint p, QPoint first, QPoint second)
{
    const int cols[] = {p.x(), p.y(), first.x(), first.y(), second.x(), second.y(), 1};
    for (int c = 1; c <= 7; ++c)
        st.Coord.set(n, c, cols[c - 1]);
}

// Handles a third of the way to the neighbours: every segment is the straight line.
inline void StraightChain(TrackingState& st, const std::vector<QPoint>& nodes)
{
    st.NrCoord = int32_t(nodes.size());
    for (size_t i = 0; i < nodes.size(); ++i) {
        const QPoint p = nodes[i];
        const QPoint next = i + 1 < nodes.size() ? nodes[i + 1] : p + (p - nodes[i - 1]);
        const QPoint d = (next - p) / 3;
        SetNode(st, int(i) + 1, p, p + d, p - d);
    }
}

// Nodes on the circle (centre c, radius r, screen coordinates) at the angles given in
// degrees, increasing; the handles are tangent with the usual 4/3 tan(phi/4) length, so
// the chain follows the arc within a fraction of a pixel.
inline void ArcChain(TrackingState& st, QPointF c, double r, const std::vector<double>& degrees)
{
    st.NrCoord = int32_t(degrees.size());
    const double phi = (degrees[1] - degrees[0]) * M_PI / 180.0;
    const double k = 4.0 / 3.0 * std::tan(phi / 4.0) * r;
    for (size_t i = 0; i < degrees.size(); ++i) {
        const double a = degrees[i] * M_PI / 180.0;
        const QPointF p = c + r * QPointF(std::cos(a), std::sin(a));
        const QPointF t(-std::sin(a), std::cos(a));
        SetNode(st, int(i) + 1, p.toPoint(), (p + k * t).toPoint(), (p - k * t).toPoint());
    }
}

// White frame with black rows top..bottom-1.
inline QImage BandFrame(int w, int h, int top, int bottom)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(qRgb(255, 255, 255));
    for (int y = std::max(top, 0); y < std::min(bottom, h); ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb(0, 0, 0));
    return img;
}

// White frame with a black ring: pixel centres between radii inner and outer.
inline QImage RingFrame(int w, int h, QPointF c, double inner, double outer)
{
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double d = std::hypot(x + 0.5 - c.x(), y + 0.5 - c.y());
            img.setPixel(x, y, d >= inner && d < outer ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
        }
    return img;
}

} // namespace BorderShapes
