#pragma once
// Frames and time: the one place where a frame meets a time. Frame numbers count from 1
// (frame n is the nth picture); indices count from 0 (index n - 1 is frame n).

#include <cstdint>

// Picture index `index` of a movie at `rate` frames per second is shown from
// index x (1 / rate) seconds on. The reciprocal is formed first, exactly as the frame
// interval Init::IFI is, so that FrameIndexAt(FrameTime(n, rate), rate, count) == n for
// every n below count. 0 for a rate that is not positive.
double FrameTime(int index, double rate);
// The index whose display interval holds `seconds`: floor(seconds x rate + 1e-6), clamped
// to 0..count-1. The 1e-6 absorbs the rounding of n x (1 / rate), which can land a hair
// below n (at 29.97 fps, 3 x (1 / rate) x rate is 2.9999999999999996). NaN gives 0;
// a rate <= 0 or count <= 0 gives 0.
int FrameIndexAt(double seconds, double rate, int count);

// The time of frame number n: (n - 1) x (1 / rate), so frame 1 is at 0 s, as in the main
// window's player and any other. Every time a window shows, plots, prints or exports for
// frame n is this one. 0 for a rate that is not positive.
double FrameNumberTime(int32_t n, double rate);
// The other way round: the frame number whose time is `seconds`, (seconds x rate) + 1,
// unrounded (a place on a time axis may fall between two frames). 0 for a rate that is
// not positive.
double FrameNumberAtTime(double seconds, double rate);
// How long `count` frames last at `rate`: count / rate seconds (the movie's duration for
// its frame count). 0 for a rate that is not positive.
double FramesDuration(int32_t count, double rate);
