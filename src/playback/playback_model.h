#pragma once
// The play-back window's numbers, free of widgets: the size of a movie frame, the progress
// of a movie run, the encoder setting of the quality slider, and the millimetre read-out
// under the pointer.
#include "platform/movie.h"

#include <QSize>
#include <QString>
#include <cstdint>

namespace PlayBackModel {

// Movies are written at this rate whatever the video's own rate.
inline constexpr double kMovieRate = 25.0;
// The quality the compression dialog offers first.
inline constexpr int kDefaultQuality = 75;

// The movie frame: the zoomed frame with the band of the frame origin above and left of
// it, Int(orgX + width x zoom) by Int(orgY + height x zoom). A side below 1 gives an
// empty size: there is no picture to write.
QSize MovieFrameSize(int32_t orgX, int32_t orgY, int32_t width, int32_t height, double zoom);

// Progress of frame f in first..last, 0 to 100; a range of one frame (or none) shows 100.
int Progress(int32_t f, int32_t first, int32_t last);

// The encoder's own quality number for a slider position 1..100 (100 best): the CRF of
// H.264, the quantiser of Motion JPEG and MPEG-4; 0 (the codec's default) for lossless
// FFV1. The slider's default gives the writer's own defaults (CRF 18, quantiser 2 or 3).
int EncoderQuality(MovieCodec codec, int percent);

// The extension of a new movie's proposed name: a container that holds the codec and
// that ordinary players open (QuickTime, or Matroska for lossless FFV1).
QString MovieExtension(MovieCodec codec);

// Millimetres of a canvas coordinate: back to frame pixels (frame origin, zoom), then the
// calibration. False when uncalibrated or the zoom is not positive.
bool Millimetres(int32_t canvas, int32_t origin, double zoom, int32_t calibPixels, double calibMillimeters,
                 double* mm);

} // namespace PlayBackModel
