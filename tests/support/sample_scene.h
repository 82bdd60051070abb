#pragma once
// A synthetic recording of a moving object: dark dots that wander on known paths over a
// textured light background, a dark band whose upper edge moves up and down, and a light
// marker that blinks. The tracking tests, the benchmark and the README's sample clip all
// draw their frames from here, so the sample a new user opens is the one the tests pass on.
#include <QImage>
#include <QPoint>

namespace SampleScene {

struct Layout {
    int width = 320;
    int height = 240;
    int dots = 3;           // at most kMaxDots
    bool band = true;       // the moving band along the bottom
    bool marker = true;     // the blinking marker at the top right
};

inline constexpr int kMaxDots = 24;
// Radius of a dot in pixels; a dot never moves more than kMaxStep pixels along either
// axis from one frame to the next.
inline constexpr int kDotRadius = 5;
inline constexpr int kMaxStep = 2;

// Centre of dot d (0-based) in frame f, in whole pixels: the discs are drawn around
// whole-pixel centres, so the centroid of a dot's pixels is its centre.
QPoint dotCentre(const Layout& layout, int d, int frame);

// Row of the band's upper edge in frame f (the band fills from there to the bottom).
int bandTop(const Layout& layout, int frame);
// The marker's rectangle and whether it is lit in frame f.
QRect markerRect(const Layout& layout);
bool markerLit(int frame);

// The picture of frame f, Format_RGB32.
QImage frame(const Layout& layout, int f);

} // namespace SampleScene
