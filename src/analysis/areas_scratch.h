#pragma once
// What the areas' block matching keeps from frame to frame of a run: what it takes from an
// area's reference picture, which stays the same for the whole run, and the room its
// trials work in, so that a frame neither measures the reference again nor allocates. A
// run owns one (in its TrackingState); it is never shared between threads.
#include <QtGlobal>

#include <cstdint>
#include <vector>

namespace Areas {

// Runs of samples that show the same frame pixel: offsets of consecutive samples are
// equal while they fall in one frame pixel. Each run by its first sample and its length.
struct SampleBlocks {
    std::vector<int32_t> first, weight;
};

// A run of blocks across that count the same number of samples.
struct WeightRun {
    int32_t begin, end;
    uint64_t weight;
};

// The blocks a trial measures, and the reference's grey over each, for the reference
// picture whose QImage::cacheKey is `key` (a key changes whenever the picture's pixels
// do), measured as a w x h area drawn from sw x sh frame pixels.
struct MeasuredBlocks {
    qint64 key = 0;
    int32_t w = 0, h = 0;
    int64_t sw = 0, sh = 0;
    SampleBlocks bx, by;
    int32_t mx = 0, my = 0;
    std::vector<WeightRun> runs;
    std::vector<int64_t> blockColOff, blockRowOff;
    std::vector<uint8_t> blockRef;
    // Every block one sample and counted once: a trial's sum is the plain sum of its
    // samples' differences, row after row.
    bool plain = false;
};

struct SearchScratch {
    // The latest references' blocks, the most recently made last: a run has up to five
    // areas.
    std::vector<MeasuredBlocks> references;
    // The frame's grey levels the trials read, its even and odd columns apart, a column of
    // trials' samples gathered, and where each trial's rows and columns lie on the plane.
    std::vector<uint8_t> plane, packed;
    std::vector<uint8_t> parity[2];
    std::vector<int64_t> rowAt, colAt;
};

} // namespace Areas
