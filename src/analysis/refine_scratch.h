#pragma once
// What the refinements finer than a pixel keep from frame to frame of a run: the room they
// work in, so that no frame allocates, and what they compute from an area's reference
// picture, which stays the same for the whole run. A run owns one (in its TrackingState);
// it is never shared between threads.
#include <QtGlobal>

#include <cstdint>
#include <vector>

namespace Areas {

// A reference picture's grey levels, their gradient (central differences, zero on the
// border; x and y of each pixel side by side) and the gradient's normal matrix, for the picture whose QImage::cacheKey is
// `key` (a key changes whenever the picture's pixels do).
struct ReferenceGradient {
    qint64 key = 0;
    int64_t w = 0, h = 0;
    std::vector<double> grey, gxy;
    double hxx = 0, hxy = 0, hyy = 0;
};

struct RefineScratch {
    // The latest references, the most recently made last: a run has up to five areas.
    std::vector<ReferenceGradient> references;
    // The frame's pixels a match reads, as grey levels, and one row of them as bytes.
    std::vector<double> patch;
    std::vector<uint8_t> greys;
    // A step's frame rows read between columns, and its errors along one row.
    std::vector<double> across, error;
};

} // namespace Areas

namespace Bezier {

struct RefineScratch {
    // The profile along a half line, raw and smoothed.
    std::vector<double> raw, smooth;
    // The grey levels of the pixels that profile is read from (-1: none of the frame's).
    std::vector<int> pixels;
};

} // namespace Bezier
